/*
 * Runs the DTMF kick-off of the TCP/IP server method and follows it to its end. dtmf() chooses the
 * address the controller is to call and checks it with parseAdvertise and the link's method. It
 * then loads the engine's DTMF part and posts LINKCMND_DTMFMODEMVOICE, keeping the command id in
 * posted_. poll(), or the blocking run(), waits for that command's outcome, which ended() turns
 * into ServerWaiting or Failed with a reason in why_. dtmf() must come first, because poll() does
 * nothing until the state is Running.
 */
#include "shell/KickOffDtmf.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkModemDtmf.h"
#include "link/LinkTcp.h"
#include "shell/ConnMethod.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

namespace {

constexpr std::size_t kServerSlot = CONNMETHOD_TCPSERVER;
constexpr int kDefaultStartDelay = 15;

// Accepts only text of 1 to 5 characters that from_chars reads to its very end and whose value
// lies in lo..hi: "8080" passes for a port, "80x" stops early and "70000" is out of range.
bool parseNumber(std::string_view text, int lo, int hi, int& out) {
    if (text.empty() || text.size() > 5) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= lo && out <= hi;
}

bool allZero(const std::array<int, 4>& ip) { return ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0; }

}  // namespace

std::string parseAdvertise(std::string_view text, std::array<int, 4>& ip, int& port) {
    // The last colon splits off the port, which is checked before the address.
    const auto colon = text.rfind(':');
    const auto bad = [&] {
        return fmt::format("\"{}\" is not an address and port to tell the controller: give ADDR:PORT, e.g. "
                           "81.2.30.4:8080",
                           text);
    };
    if (colon == std::string_view::npos || !parseNumber(text.substr(colon + 1), 1, 65535, port)) return bad();
    std::string_view addr = text.substr(0, colon);
    for (int i = 0; i < 4; ++i) {
        const auto dot = addr.find('.');
        // A dot must follow each of the first three parts and must not follow the fourth, so
        // "1.2.3" lacks one and "1.2.3.4.5" has one too many.
        if ((i < 3) == (dot == std::string_view::npos)) return bad();
        if (!parseNumber(addr.substr(0, dot), 0, 255, ip[static_cast<std::size_t>(i)])) return bad();
        addr = i < 3 ? addr.substr(dot + 1) : std::string_view{};
    }
    return {};
}

DtmfKickOff::DtmfKickOff(TKrLink& link, const data::TKyRen& settings, IShellUi* ui, std::string advertise,
                         IKickOff* other)
    : link_(link), settings_(settings), ui_(ui), advertise_(std::move(advertise)), other_(other) {}

// Without those kick-offs the server just listens, as with no kick-off at all.
bool DtmfKickOff::httpTest() { return other_ ? other_->httpTest() : link_.AddLinkCommand(LINKCMND_CONNECT); }
bool DtmfKickOff::sms() { return other_ ? other_->sms() : link_.AddLinkCommand(LINKCMND_CONNECT); }

// Returns false so that callers can end with return refuse(...).
bool DtmfKickOff::refuse(const std::string& why) {
    state_ = State::Failed;
    why_ = why;
    if (ui_) ui_->message("DTMF kick-off: " + why);
    return false;
}

bool DtmfKickOff::dtmf() {
    const data::TKyRen& k = settings_;
    // What the controller is told: given, else the public address, else the server's own.
    std::string target = advertise_;
    if (target.empty()) {
        const std::string pub = ipAddressForSocket(normaliseIpAddress(k.sKRcommServerPublicIPaddr));
        if (!pub.empty() && pub != "0.0.0.0" && k.nKRcommServerPublicTCPport > 0)
            target = fmt::format("{}:{}", pub, k.nKRcommServerPublicTCPport);
        else
            target = fmt::format("{}:{}", ipAddressForSocket(normaliseIpAddress(k.sKRcommIFaceServerIPaddr[kServerSlot])),
                                 k.nKRcommIFaceServerTCPport[kServerSlot]);
    }
    std::array<int, 4> ip{};
    int port = 0;
    if (std::string why = parseAdvertise(target, ip, port); !why.empty()) return refuse(why);
    if (allZero(ip))
        return refuse("the controller cannot be told to call 0.0.0.0: give the address it can reach the PC at "
                      "(the public address, or --advertise ADDR:PORT)");
    // This is checked after the address, so address errors are reported first.
    if (link_.LinkType() != CONNMETHOD_TCPSERVER) return refuse("the DTMF kick-off needs the TCP/IP server method");

    auto& d = linkDtmf(link_);
    d.setAdvertised(ip, port);
    d.FnIPsckRetryTime = k.nKRcommServerRetryInterval > 0 ? k.nKRcommServerRetryInterval : kDefaultStartDelay;
    d.FbQuickKickoffByDTMF = k.bKrCommServerQuickKickoffByDTMF;
    d.FbPortKickoffByDTMF = k.bKrCommServerPortOnlyKickoffByDTMF;
    // The result is set before posting so that ended() never reads the result of an earlier
    // kick-off.
    d.result = LINKPROG_DTMFOKPOSTED;
    state_ = State::Running;
    why_.clear();
    posted_ = link_.postCommand(LINKCMND_DTMFMODEMVOICE);
    // A command id of 0 means the engine did not take the command.
    if (posted_ == 0) return refuse("the link engine is busy");
    return true;
}

DtmfKickOff::State DtmfKickOff::poll() {
    if (state_ != State::Running) return state_;
    if (std::optional<LinkOutcome> o = link_.takeOutcome(posted_)) ended(*o);
    return state_;
}

void DtmfKickOff::ended(const LinkOutcome& o) {
    posted_ = 0;
    // After "go now" the call is hung up first; the kick-off is done once the server listens.
    if (o.done()) {
        state_ = State::ServerWaiting;
        return;
    }
    state_ = State::Failed;
    const auto& d = linkDtmf(link_);
    const int result = d.result.load();
    // Only these four error results carry the engine's failure text; any other result means the
    // engine went back to rest without an error event.
    const bool failedEvent = result == LINKPROG_DTMFERRINIT || result == LINKPROG_DTMFERRDIALLING ||
                             result == LINKPROG_DTMFERRANSWERED || result == LINKPROG_DTMFERRLOGGEDIN;
    if (failedEvent)
        why_ = d.failure().empty() ? "the kick-off failed" : d.failure();
    else
        // Back at rest without an event of its own: the port did not open, the user hung up,
        // or the server did not open after a good kick-off.
        why_ = result == LINKPROG_DTMFOKCOMPLETE ? "the controller was kicked off, but the PC's server did not open"
                                                 : "the kick-off ended before the controller was told to call";
}

bool DtmfKickOff::run(std::chrono::milliseconds timeout, const std::function<bool()>& cancelled) {
    if (!dtmf()) return false;
    const AwaitedCommand got = awaitCommand(link_, posted_, {.cancelled = cancelled, .most = timeout});
    if (got.outcome) {
        ended(*got.outcome);
        return state_ == State::ServerWaiting;
    }
    // Given up: the call is hung up before the caller goes on (and stops the engine).
    awaitCommand(link_, link_.postCommand(LINKCMND_DISCONNECT), {.most = std::chrono::minutes(1)});
    posted_ = 0;
    state_ = State::Failed;
    // Seconds are whole: a timeout of 90,500 ms reads as 90 s.
    why_ = got.end == AwaitedCommand::End::Cancelled
               ? "interrupted during the kick-off"
               : fmt::format("the kick-off did not end within {} s", timeout.count() / 1000);
    return false;
}

}  // namespace kr::shell

/*
 * Simulates a modem of three kinds sitting between the PC and a LinePeer. feed() takes the PC's
 * bytes: while online it passes them to the peer, and otherwise it echoes them and collects them
 * into AT commands for command(). Replies wait in out_ as time-stamped chunks, and deferred
 * actions wait as timers. advanceTo() fires due timers in time order, moves the peer's clock,
 * pulls the peer's output into the queue and detects the "+++" escape. read() and available() hand
 * out only chunks whose time has come, and msUntilOutput() tells the transport when to call
 * advanceTo() next.
 */
#include "SimModem.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace kr::sim {

namespace {

constexpr std::int64_t kGuardMs = 1000;   // silence around "+++"
constexpr std::int64_t kDialMs = 1000;    // from a dial to its result
constexpr std::int64_t kNoAnswerMs = 3000;
constexpr std::int64_t kGreetMs = 500;    // from CONNECT to the controller's first words
constexpr std::int64_t kToneMs = 300;
constexpr std::int64_t kScanMs = 400;  // a real scan takes tens of seconds
constexpr std::int64_t kReplyMs = 300;      // from the last tone heard to the controller's first answer
constexpr std::int64_t kReplyToneMs = 150;  // between the controller's answering tones

const char* kOk = "\r\nOK\r\n";
const char* kError = "\r\nERROR\r\n";

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

SimModem::SimModem(LinePeer& line, SimModemConfig config) : line_(line), cfg_(config) {}

// Ten line bits per character: 9600 bps gives 960 characters per second.
int SimModem::lineRateCps() const { return cfg_.lineBps / 10; }

void SimModem::say(const std::string& text, std::int64_t delayMs) {
    // A muted modem queues nothing, and empty text is never queued.
    if (cfg_.mute || text.empty()) return;
    out_.push_back({now_ + delayMs, text});
    // Chunks leave in the order they become ready.
    std::stable_sort(out_.begin(), out_.end(), [](const Chunk& a, const Chunk& b) { return a.at < b.at; });
}

// Timers are stored unsorted; advanceTo() picks the earliest one each time.
void SimModem::later(std::int64_t delayMs, std::function<void()> fn) { timers_.push_back({now_ + delayMs, std::move(fn)}); }

void SimModem::connect() { dtr_ = true; }

// Pending output and timers are dropped so that nothing from this session reaches the next open.
void SimModem::disconnect() {
    hangUp(false);
    dtr_ = false;
    typed_.clear();
    out_.clear();
    timers_.clear();
}

void SimModem::dtr(bool on) {
    // Dropping DTR during a call hangs up and reports NO CARRIER; with no call up, the new level
    // is only stored.
    if (dtr_ && !on && call_ != Call::None) {
        // The modem follows DTR: dropping it ends the call.
        hangUp(false);
        say("\r\nNO CARRIER\r\n");
    }
    dtr_ = on;
}

void SimModem::hangUp(bool) {
    // The bool argument is unused. Clearing timers here cancels any pending CONNECT, greeting or
    // answer, and a hang-up is counted only when a call was up.
    if (call_ == Call::Voice && menu_) menu_->hungUp();
    answered_ = false;
    if (call_ != Call::None) {
        ++hangups_;
        note("call ended");
    }
    if (lineUp_) line_.disconnect();
    lineUp_ = false;
    call_ = Call::None;
    online_ = false;
    escCount_ = 0;
    timers_.clear();
}

void SimModem::lostCarrier() {
    note("carrier lost");
    hangUp(false);
    say("\r\nNO CARRIER\r\n");
}

void SimModem::countData(std::size_t n) {
    dataBytes_ += static_cast<long>(n);
    // A negative limit turns this off. Bytes are counted in both directions, so with a limit of
    // 1000 the byte that brings the total to 1000 drops the call.
    if (cfg_.carrierLostAfter >= 0 && dataBytes_ >= cfg_.carrierLostAfter) lostCarrier();
}

void SimModem::feed(std::uint8_t c) {
    // The silence is measured before the stamp is updated, so it is the gap before this byte.
    const std::int64_t quietMs = now_ - lastPcByteMs_;
    lastPcByteMs_ = now_;
    if (online_) {
        // "+++" counts only after a second of silence; anything else sends held pluses on.
        if (c == '+' && (escCount_ > 0 ? escCount_ < 3 : quietMs >= kGuardMs)) {
            ++escCount_;
            return;
        }
        for (; escCount_ > 0; --escCount_) line_.feed('+');
        line_.feed(c);
        countData(1);
        return;
    }
    // SMS text mode takes every byte, including CR and LF.
    if (smsText_) return smsChar(c);
    // LF is swallowed without an echo; CR is echoed and ends the line.
    if (c == '\n') return;
    say(std::string(1, static_cast<char>(c)));  // echo
    if (c != '\r') {
        // Only the first 256 typed characters are kept; the rest are echoed but lost.
        if (typed_.size() < 256) typed_ += static_cast<char>(c);
        return;
    }
    std::string line;
    line.swap(typed_);
    // Whatever came before the last "AT" (stray "+++", noise) is not part of the command.
    std::string upper = line;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
    // Example: "+++ATi" runs command "I", while commands_ keeps "ATi" as typed. A line without
    // "AT" is dropped silently, and a muted modem records commands without acting on them.
    const std::size_t at = upper.rfind("AT");
    if (at == std::string::npos) return;
    commands_.push_back(line.substr(at));
    note(commands_.back());
    if (!cfg_.mute) command(upper.substr(at + 2));
}

void SimModem::command(const std::string& cmd) {
    const bool landline = cfg_.type == SimModemConfig::Type::Landline;
    const bool sim800 = cfg_.type == SimModemConfig::Type::Sim800;
    const bool gsm = !landline;
    auto ok = [&](bool allowed) { say(allowed ? kOk : kError); };

    // An empty command is a bare "AT".
    if (cmd.empty() || cmd == "&F" || cmd == "E1" || cmd == "Z") return ok(true);
    // Voice commands are tried first on both GSM types; a landline never takes them.
    if (!landline && voiceCommand(cmd)) return;
    if (gsm && (startsWith(cmd, "+CMGF=") || startsWith(cmd, "+CPMS=") || startsWith(cmd, "+CSMP="))) return ok(true);
    if (gsm && startsWith(cmd, "+CMGS=")) {
        const std::size_t q1 = cmd.find('"'), q2 = cmd.find('"', q1 + 1);
        // A non-empty quoted number is required, so AT+CMGS="" answers ERROR.
        if (q1 == std::string::npos || q2 == std::string::npos || q2 == q1 + 1) return ok(false);
        smsNumber_ = cmd.substr(q1 + 1, q2 - q1 - 1);
        smsBody_.clear();
        smsText_ = true;
        return say("\r\n> ");
    }
    if (sim800)
        if (auto scan = netScanAnswer(cmd, cfg_.netScan)) return say(*scan, cmd == "+CNETSCAN" ? kScanMs : 0);
    if (cmd == "I") {
        if (landline) return say("\r\nCX93001-EIS_V0.2013-V92\r\n\r\nOK\r\n");
        if (sim800) return say("\r\nSIM800 R14.18\r\n\r\nOK\r\n");
        return say(
            "\r\nManufacturer: SIMCOM INCORPORATED\r\nModel: SIMCOM_SIM7600G-H\r\nRevision: LE20B04SIM7600G22\r\n"
            "\r\nOK\r\n");
    }
    if (startsWith(cmd, "S11=") || cmd == "&G4" || cmd == "\\N0") return ok(landline);
    if (startsWith(cmd, "+CBST=")) return ok(gsm);
    if (startsWith(cmd, "+CNETLIGHT=") || startsWith(cmd, "+SLEDS=") || startsWith(cmd, "+SGPIO=") ||
        startsWith(cmd, "+MORING="))
        return ok(sim800);
    if (cmd == "+CREG?") {
        if (landline) return ok(false);
        return say(fmt::format("\r\n+CREG: 0,{}\r\n\r\nOK\r\n", cfg_.registration));
    }
    if (cmd == "+CSQ") {
        if (landline) return ok(false);
        return say(fmt::format("\r\n+CSQ: {},0\r\n\r\nOK\r\n", cfg_.signal));
    }
    if (startsWith(cmd, "+SIMTONE=")) {
        if (!sim800) return ok(false);
        say(kOk);
        // The OK comes at once, and the +SIMTONE report follows 300 ms later.
        return say("\r\n+SIMTONE: 0\r\n", kToneMs);
    }
    if (cmd == "+CPAS") {
        if (landline) return ok(false);
        return say(fmt::format("\r\n+CPAS: {}\r\n\r\nOK\r\n", call_ == Call::None ? 0 : 4));
    }
    if (cmd == "H" || cmd == "H0" || cmd == "+CHUP") {
        if (cmd == "+CHUP" && landline) return ok(false);
        // With ignoreHangup set, the hang-up is neither done nor answered.
        if (cfg_.ignoreHangup) return;
        hangUp(true);
        return ok(true);
    }
    // ATO resumes only a data call in command mode; in any other state it falls through to ERROR.
    if (cmd == "O" && call_ == Call::Data) {
        online_ = true;
        return say("\r\nCONNECT\r\n");
    }
    if (!cmd.empty() && cmd[0] == 'D') {
        std::string number = cmd.substr(1);
        // A T or P prefix is dropped, and a trailing ";" marks a voice dial.
        if (!number.empty() && (number[0] == 'T' || number[0] == 'P')) number.erase(0, 1);
        const bool voice = !number.empty() && number.back() == ';';
        if (voice) number.pop_back();
        if (number.empty() || number.find_first_not_of("0123456789+*#,") != std::string::npos) return ok(false);
        if (voice) {
            // This path is reached only when voiceCommand() did not take the dial, for example
            // when there is no menu. From idle it goes off hook; on a voice call already up the
            // digits count as tones.
            if (call_ == Call::None) {
                call_ = Call::Voice;  // off hook, the number dialled
                return say(kOk, kDialMs);
            }
            tones_ += number;  // tones on the call already up
            return say(kOk, kToneMs);
        }
        const DialAnswer answer = dialAnswer_ ? dialAnswer_(number) : DialAnswer::Connect;
        // Only a landline with a voice call up passes its digits on as tones, such as the
        // passcode; without a handler every dial connects.
        return dataCall(landline && call_ == Call::Voice ? number : std::string(), answer);
    }
    ok(false);
}

// A dial without ";": on a landline call the digits go out as tones first (the passcode),
// then the modem answers the far end's carrier; a GSM modem calls the number.
// The SMS text, echoed, up to CTRL-Z (sent) or ESC (dropped).
void SimModem::smsChar(std::uint8_t c) {
    // ESC drops the text and answers OK; CTRL-Z sends it.
    if (c == 0x1B) {
        smsText_ = false;
        return say(kOk);
    }
    if (c != 0x1A) {
        if (smsBody_.size() < 1024) smsBody_ += static_cast<char>(c);
        return say(std::string(1, static_cast<char>(c)));
    }
    smsText_ = false;
    note("SMS to " + smsNumber_);
    if (cfg_.smsSilent) return;
    // With smsSilent there is no reply at all. A refusal or a body over 160 characters answers
    // +CMS ERROR after 500 ms.
    if (cfg_.smsRefused || smsBody_.size() > 160) return say("\r\n+CMS ERROR: 500\r\n", 500);
    sms_.emplace_back(smsNumber_, smsBody_);
    // The reference is the count of sent messages, so the first message gets 1.
    say(fmt::format("\r\n+CMGS: {}\r\n\r\nOK\r\n", sms_.size()), 500);
    if (onSms_) onSms_(smsNumber_, smsBody_);
}

void SimModem::dataCall(const std::string& tones, DialAnswer answer) {
    tones_ += tones;
    // A busy line clears the call at once and reports BUSY a second later. A call with no answer
    // keeps its state for three seconds before NO CARRIER.
    if (cfg_.busy || answer == DialAnswer::Busy) {
        call_ = Call::None;
        return later(kDialMs, [this] { say("\r\nBUSY\r\n"); });
    }
    if (cfg_.noAnswer || answer == DialAnswer::NoAnswer) {
        return later(kNoAnswerMs, [this] {
            call_ = Call::None;
            say("\r\nNO CARRIER\r\n");
        });
    }
    call_ = Call::Data;
    // Data counting restarts at CONNECT, and the escape guard's silence is measured from that
    // moment. With tones, the controller is connected at once and hears the digits; otherwise it
    // connects 500 ms later, and only if the call is still a data call.
    later(kDialMs, [this, tones] {
        say(fmt::format("\r\nCONNECT {}\r\n", cfg_.lineBps));
        online_ = true;
        note("call up");
        dataBytes_ = 0;
        lastPcByteMs_ = now_;
        if (!tones.empty()) {
            line_.connect();
            lineUp_ = true;
            line_.feed(tones);
            return;
        }
        later(kGreetMs, [this] {
            if (call_ != Call::Data) return;
            line_.connect();
            lineUp_ = true;
        });
    });
}

void SimModem::pumpController() {
    // In command mode the controller's output waits in the peer until the modem is online again.
    if (!online_ || !lineUp_) return;
    std::string bytes;
    for (int c; online_ && (c = line_.read()) >= 0;) bytes += static_cast<char>(c);
    if (bytes.empty()) return;
    // Everything read goes out as one chunk stamped now_ and counts toward the carrier-loss limit.
    say(bytes);
    countData(bytes.size());
}

void SimModem::advanceTo(std::int64_t ms) {
    // Time never moves backwards.
    if (ms < now_) ms = now_;
    // Timers fire at their own time, so what they say is stamped with it.
    for (;;) {
        auto due = std::min_element(timers_.begin(), timers_.end(),
                                    [](const Timer& a, const Timer& b) { return a.at < b.at; });
        if (due == timers_.end() || due->at > ms) break;
        // now_ is set to the timer's own time, and the peer is advanced and drained first, so its
        // output at that moment comes before what the timer says. Example: with timers at 1000 and
        // 1500 and advanceTo(2000), they fire at 1000, then at 1500, and only then does now_
        // become 2000.
        now_ = std::max(now_, due->at);
        line_.advanceTo(now_);
        pumpController();
        // The timer is taken out before it runs, because fn may add timers or clear them all
        // through hangUp().
        auto fn = std::move(due->fn);
        timers_.erase(due);
        fn();
    }
    now_ = ms;
    // The escape also needs a full second of silence after the third plus; the call stays up and
    // OK is said.
    if (escCount_ == 3 && online_ && now_ - lastPcByteMs_ >= kGuardMs) {
        escCount_ = 0;
        online_ = false;  // command mode; the call stays up
        note("escape to command mode");
        say(kOk);
    }
    if (lineUp_) line_.advanceTo(now_);
    pumpController();
    // The flag is cleared either way, but only a data call turns it into a lost carrier.
    if (farEndGone_) {
        farEndGone_ = false;
        if (call_ == Call::Data) lostCarrier();
    }
}

// ---- voice calls -------------------------------------------------------------------

// The GSM module's voice and audio commands; false when cmd is none of them.
bool SimModem::voiceCommand(const std::string& cmd) {
    const bool sim800 = cfg_.type == SimModemConfig::Type::Sim800;
    // The lambda returns true, so each branch that uses it reports the command as handled.
    auto ok = [&](bool allowed) {
        say(allowed ? kOk : kError);
        return true;
    };
    if (startsWith(cmd, "+VTD=") || startsWith(cmd, "+DDET=") || startsWith(cmd, "+CLVL=")) return ok(true);
    if (startsWith(cmd, "+CMIC=") || startsWith(cmd, "+DTAM=") || startsWith(cmd, "+CLDTMF=")) return ok(sim800);
    if (startsWith(cmd, "+CMICGAIN=")) return ok(!sim800);
    if (cmd == "A") return ok(call_ == Call::Voice);
    if (startsWith(cmd, "+VTS=")) {
        if (call_ != Call::Voice) return ok(false);
        playTones(cmd.substr(5));
        return true;
    }
    // A voice dial from idle with the menu behind it: the controller's phone rings.
    if (menu_ && call_ == Call::None && cmd.size() > 2 && cmd[0] == 'D' && cmd.back() == ';') {
        const std::string number = cmd.substr(1, cmd.size() - 2);
        if (number.find_first_not_of("0123456789+*#,") != std::string::npos) return ok(false);
        call_ = Call::Voice;
        note("voice call to " + number);
        say(kOk, kDialMs);
        say("\r\nMO RING\r\n", kDialMs + 500);
        if (menu_->answersCalls())
            later(kDialMs + 1500, [this] {
                // The call may have ended before the answer comes, so the timer checks first.
                if (call_ != Call::Voice) return;
                answered_ = true;
                note("voice call answered");
                say("\r\nMO CONNECTED\r\n");
            });
        return true;
    }
    return false;
}

// AT+VTS="1,2,*": "OK" once the tones are played; the controller hears them as they end
// and answers after a moment, one reported tone per line.
void SimModem::playTones(const std::string& arg) {
    std::string tones;
    for (char c : arg)
        if (c != '"' && c != ',') tones += c;
    if (tones.empty()) {
        say(kError);
        return;
    }
    // Example: three tones take 900 ms, so OK comes at 900 ms.
    const std::int64_t playedMs = static_cast<std::int64_t>(tones.size()) * kToneMs;
    say(kOk, playedMs);
    // Without an answered call and a menu, the tones only get their OK.
    if (!answered_ || !menu_) return;
    later(playedMs, [this, tones] {
        if (call_ != Call::Voice) return;
        std::string reply;
        // Tones are heard one by one in order, and all the menu's answers are joined.
        for (char t : tones) reply += menu_->hear(t);
        if (menu_->takeHangUp()) {
            note("the controller hung up");
            hangUp(false);
            say("\r\nNO CARRIER\r\n", kReplyMs);
            return;
        }
        // Example: reply "0#" gives +DTMF: 0 at 300 ms and +DTMF: # at 450 ms after the tones end.
        std::int64_t at = kReplyMs;
        for (char r : reply) {
            say(fmt::format("\r\n+DTMF: {}\r\n", r), at);
            at += kReplyToneMs;
        }
    });
}

std::size_t SimModem::available() const {
    std::size_t n = 0;
    for (const Chunk& c : out_) {
        // out_ is sorted by time, so the first chunk still in the future ends the count.
        if (c.at > now_) break;
        n += c.bytes.size();
    }
    return n;
}

int SimModem::read() {
    // Bytes leave one at a time, and empty chunks are skipped.
    while (!out_.empty() && out_.front().at <= now_) {
        Chunk& c = out_.front();
        if (c.bytes.empty()) {
            out_.pop_front();
            continue;
        }
        const auto b = static_cast<std::uint8_t>(c.bytes.front());
        c.bytes.erase(0, 1);
        if (c.bytes.empty()) out_.pop_front();
        return b;
    }
    return -1;
}

std::int64_t SimModem::msUntilOutput() const {
    std::int64_t next = -1;
    auto take = [&](std::int64_t at) {
        // Overdue output counts as 0 ms; -1 is returned only when no chunk, timer, escape or
        // controller output is pending.
        const std::int64_t d = std::max<std::int64_t>(0, at - now_);
        if (next < 0 || d < next) next = d;
    };
    if (!out_.empty()) take(out_.front().at);
    for (const Timer& t : timers_) take(t.at);
    if (escCount_ == 3 && online_) take(lastPcByteMs_ + kGuardMs);
    if (online_ && lineUp_) {
        const std::int64_t c = line_.msUntilOutput();
        if (c >= 0) take(now_ + c);
    }
    return next;
}

}  // namespace kr::sim

/*
 * Talks to one CAN module over the link's pass-through mode. Requests are queued to one of the
 * module's filter IDs, and each wait pass drains the link's incoming messages. The module's
 * messages become the awaited reply, a key report for onKey, or anything else for onReport.
 * request waits in two phases: first until the link's counters show the message has left the PC,
 * then for a reply within the reply time of the module's kind. A failure stores its text in error_
 * and returns false or empty.
 */
#include "can/CanModule.h"

#include <fmt/format.h>

#include <thread>

#include "link/KrLink.h"
#include "link/LinkCanPass.h"

namespace kr::can {

namespace {

constexpr std::uint64_t kLeavePcTicks = 3000;  // 30 s for a queued request to leave the PC

// Length must be exactly len, and head is only a prefix, so later bytes are not checked.
bool matches(const KYRENpassMsg& m, int len, std::initializer_list<std::uint8_t> head) {
    if (m.LEN != len) return false;
    std::size_t i = 0;
    for (std::uint8_t b : head)
        if (m.DATA[i++] != b) return false;
    return true;
}

}  // namespace

// Two-byte messages whose first byte, with the top bit masked off, is 1, 2, 3, 4 or 16.
bool isKeyReport(const KYRENpassMsg& m) {
    if (m.LEN != 2) return false;
    const std::uint8_t op = m.DATA[0] & 0x7F;
    return op == 1 || op == 2 || op == 3 || op == 4 || op == 16;
}

CanModuleChannel::CanModuleChannel(TKrLink& link, const TDeviceInfo& dv, const CanWait& wait, CanModuleKind kind)
    : link_(&link),
      dv_(dv),
      wait_(wait),
      kind_(kind),
      replyTicks_(kind == CanModuleKind::Keys ? kCanKeyReplyTicks : kCanReplyTicks),
      name_(canModuleName(dv)) {
    // Only a valid module read from the bus opens. Any other module keeps its error text and
    // leaves open_ false.
    if (!dv_.bValid)
        error_ = "no such module in the CAN bus list";
    else if (dv_.bDVfromFile)
        error_ = fmt::format("{} was made from a key-code file, not read from the bus", dv_.sDVfileName);
    else
        open_ = true;
}

bool CanModuleChannel::fail(std::string why) {
    error_ = std::move(why);
    return false;
}

void CanModuleChannel::idle() {
    if (wait_.waitStep)
        wait_.waitStep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool CanModuleChannel::step(const std::string& ended) {
    if (link_->state() != LSTATE_CANPASSTHROUGH) return fail(ended);
    if (wait_.cancelled && wait_.cancelled()) return fail("cancelled");
    return true;
}

// Empties the link's receive queue. It keeps only messages whose low 12 ID bits match the module's
// sender ID. Key reports go to onKey even during a request, and the third field is true when the
// first byte's top bit is clear. Only the first matching message becomes the reply; later matches
// go to onReport.
void CanModuleChannel::drain(const Match& match, std::optional<KYRENpassMsg>* reply) {
    KYRENpassMsg m;
    while (GetCANmessage(*link_, m)) {
        if ((m.ID & 0xFFF) != (dv_.lwDVsenderID & 0xFFF) || dv_.bDVfromFile) continue;  // another module's
        if (kind_ == CanModuleKind::Keys && isKeyReport(m)) {
            if (onKey) onKey({static_cast<std::uint8_t>(m.DATA[0] & 0x7F), m.DATA[1], (m.DATA[0] & 0x80) == 0});
            continue;
        }
        if (reply && !*reply && match && match(m)) {
            *reply = m;
            continue;
        }
        if (onReport) onReport(m);
    }
}

bool CanModuleChannel::queue(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& noFilter,
                             const std::string& unqueued) {
    // Only filters 2..5 are looked up. Any other number, or an entry of 0, fails with noFilter.
    const std::uint32_t target = filter >= 2 && filter <= 5 ? dv_.lwDVfilterID[static_cast<std::size_t>(filter)] : 0;
    if (target == 0) return fail(noFilter);
    std::array<std::uint8_t, 8> data{};
    std::size_t n = 0;
    for (std::uint8_t b : bytes) data[n++] = b;
    if (!SendCANmessage(*link_, target, static_cast<std::uint8_t>(n), data)) return fail(unqueued);
    return true;
}

std::optional<KYRENpassMsg> CanModuleChannel::request(int filter, std::initializer_list<std::uint8_t> bytes,
                                                      const Match& match, const Texts& texts) {
    // Draining first keeps a message that arrived before this request from being taken as its
    // reply.
    drain({}, nullptr);  // what came before the request answers something else
    if (!queue(filter, bytes, texts.noFilter, texts.unqueued)) return std::nullopt;
    // Read after queueing, so the count includes this message; once onWire reaches it, the message
    // is on the bus.
    const std::uint64_t seq = canPassCounters(*link_).queued;
    const std::uint64_t start = link_->tickCount();
    std::uint64_t sentAt = 0;
    std::optional<KYRENpassMsg> reply;
    for (;;) {
        idle();
        // The drain runs before the link-state check, so a reply that arrived just as pass-through
        // ended is still returned.
        drain(match, &reply);
        if (reply) return reply;
        if (!step(texts.ended)) return std::nullopt;
        const std::uint64_t now = link_->tickCount();
        // The reply time counts from when the message reached the wire, so a slow queue does not
        // use it up.
        if (sentAt == 0 && canPassCounters(*link_).onWire >= seq) sentAt = now;
        if (sentAt == 0 && now - start > kLeavePcTicks) {
            fail(texts.stuck);
            return std::nullopt;
        }
        if (sentAt != 0 && now - sentAt > static_cast<std::uint64_t>(replyTicks_)) {
            fail(texts.unanswered);
            return std::nullopt;
        }
    }
}

// ---- requests named by what they ask ----

bool CanModuleChannel::send(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& what) {
    if (!open_) return false;
    return queue(filter, bytes, fmt::format("module {} has no filter {} to send {} to", name_, filter, what),
                 fmt::format("{} for module {} could not be queued (CAN pass-through is not active)", what, name_));
}

std::optional<KYRENpassMsg> CanModuleChannel::ask(int filter, std::initializer_list<std::uint8_t> bytes,
                                                  const Match& match, const std::string& what) {
    if (!open_) return std::nullopt;
    return request(filter, bytes, match,
                   {fmt::format("module {} has no filter {} to send {} to", name_, filter, what),
                    fmt::format("{} for module {} could not be queued (CAN pass-through is not active)", what, name_),
                    fmt::format("{} for module {} did not leave the PC (the line does not move)", what, name_),
                    fmt::format("no reply from module {} to {}", name_, what),
                    fmt::format("CAN pass-through ended before module {} answered {}", name_, what)});
}

// Waits until everything queued so far is on the wire, draining meanwhile so reports still reach
// the callbacks.
bool CanModuleChannel::flush(const std::string& what) {
    const std::uint64_t seq = canPassCounters(*link_).queued;
    const std::uint64_t start = link_->tickCount();
    while (canPassCounters(*link_).onWire < seq) {
        if (link_->tickCount() - start > kLeavePcTicks)
            return fail(fmt::format("{} for module {} did not leave the PC (the line does not move)", what, name_));
        if (!step(fmt::format("CAN pass-through ended before module {} answered {}", name_, what))) return false;
        idle();
        drain({}, nullptr);
    }
    return true;
}

// Only drains for the given ticks so key reports reach onKey. It fails only when pass-through ends
// or the wait is cancelled.
bool CanModuleChannel::listen(std::uint64_t ticks) {
    const std::uint64_t start = link_->tickCount();
    while (link_->tickCount() - start < ticks) {
        idle();
        drain({}, nullptr);
        if (!step(fmt::format("CAN pass-through ended before module {} answered its key reports", name_))) return false;
    }
    return true;
}

// ---- requests named by the value they ask for ----

bool CanModuleChannel::send(int filter, std::initializer_list<std::uint8_t> bytes) {
    return queue(filter, bytes, fmt::format("module {} has no filter {} to send to", name_, filter),
                 fmt::format("the message to module {} could not be queued (CAN pass-through is not active)", name_));
}

std::optional<KYRENpassMsg> CanModuleChannel::ask(int filter, std::initializer_list<std::uint8_t> bytes, int replyLen,
                                                  std::initializer_list<std::uint8_t> head, std::string_view what) {
    return request(
        filter, bytes, [&](const KYRENpassMsg& m) { return matches(m, replyLen, head); },
        {fmt::format("module {} has no filter {} to send to", name_, filter),
         fmt::format("the message to module {} could not be queued (CAN pass-through is not active)", name_),
         fmt::format("the request for the {} of module {} did not leave the PC (the line does not move)", what, name_),
         fmt::format("no reply from module {} to the request for its {}", name_, what),
         fmt::format("CAN pass-through ended before module {} answered", name_)});
}

// Sends nothing and waits for a message the module sends on its own. error_ is cleared first, so
// empty with no error means time ran out. A ticks of 0 still takes a report already waiting.
std::optional<KYRENpassMsg> CanModuleChannel::awaitReport(int replyLen, std::initializer_list<std::uint8_t> head,
                                                          int ticks) {
    error_.clear();
    std::optional<KYRENpassMsg> got;
    const std::uint64_t start = link_->tickCount();
    for (;;) {
        drain([&](const KYRENpassMsg& m) { return matches(m, replyLen, head); }, &got);
        if (got || link_->tickCount() - start >= static_cast<std::uint64_t>(ticks)) return got;
        idle();
        if (!step(fmt::format("CAN pass-through ended before module {} answered", name_))) return std::nullopt;
    }
}

// Returns false on timeout or end of pass-through without setting error_, and does not drain while
// waiting.
bool CanModuleChannel::flush(int ticks) {
    const std::uint64_t seq = canPassCounters(*link_).queued;
    const std::uint64_t start = link_->tickCount();
    while (canPassCounters(*link_).onWire < seq) {
        if (link_->state() != LSTATE_CANPASSTHROUGH || link_->tickCount() - start > static_cast<std::uint64_t>(ticks))
            return false;
        idle();
    }
    return true;
}

// Waits out the ticks, checking the link before each drain.
bool CanModuleChannel::pause(int ticks) {
    const std::uint64_t start = link_->tickCount();
    while (link_->tickCount() - start < static_cast<std::uint64_t>(ticks)) {
        idle();
        if (!step(fmt::format("CAN pass-through ended before module {} answered", name_))) return false;
        drain({}, nullptr);
    }
    return true;
}

}  // namespace kr::can

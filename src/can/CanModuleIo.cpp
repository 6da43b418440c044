/*
 * Talks to one listed CAN module through the engine's pass-through queue. send turns a filter
 * number into the module's filter identifier and queues the bytes. ask, awaitReport and pause then
 * poll in 10 ms steps, and each step checks that pass-through still holds and that the wait was
 * not cancelled. Every poll runs drain, which reads all received frames, keeps only those from the
 * module's own sender identifier, offers each to the caller's matcher and hands the rest to
 * onReport. ask and flush compare the engine's queued and on-wire counters, so a reply's clock
 * starts only once the request has left the PC.
 */
#include "can/CanModuleIo.h"

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkCanPass.h"

namespace kr::can {

namespace {

// Used by ask while the request is not yet seen on the wire: 3000 ticks of 10 ms. After that, the
// failure blames the line rather than the module.
constexpr std::uint64_t kLeavePcTicks = 3000;  // 30 s for a queued frame to leave the PC

// A frame fits when its length equals len exactly and its first bytes equal head, in order; an
// empty head accepts any frame of that length. Example: len 3 with head {0x21} accepts 21 05 10
// but not 21 05.
bool matches(const KYRENpassMsg& m, int len, std::initializer_list<std::uint8_t> head) {
    if (m.LEN != len) return false;
    std::size_t i = 0;
    for (std::uint8_t b : head)
        if (m.DATA[i++] != b) return false;
    return true;
}

}  // namespace

CanModuleIo::CanModuleIo(TKrLink& link, const TDeviceInfo& dv, const CanWait& wait)
    : link_(link), dv_(dv), wait_(wait), name_(canModuleName(dv)) {}

bool CanModuleIo::fail(std::string why) {
    error_ = std::move(why);
    return false;
}

bool CanModuleIo::send(int filter, std::initializer_list<std::uint8_t> bytes) {
    // Only filters 2 to 5 are request filters. Any other number, or a filter whose identifier the
    // list holds as 0, is refused before anything is queued.
    const std::uint32_t id = (filter >= 2 && filter <= 5) ? dv_.lwDVfilterID[filter] : 0;
    if (id == 0) return fail(fmt::format("module {} has no filter {} to send to", name_, filter));
    // Unused bytes stay zero, and n, the count of bytes given, becomes the frame length.
    std::array<std::uint8_t, 8> data{};
    std::size_t n = 0;
    for (std::uint8_t b : bytes) data[n++] = b;
    if (!SendCANmessage(link_, id, static_cast<std::uint8_t>(n), data))
        return fail(fmt::format("the message to module {} could not be queued (CAN pass-through is not active)", name_));
    return true;
}

// One poll interval comes first, then the two reasons to stop. Pass-through being gone is checked
// before cancellation, so it wins when both hold; either one sets error_ and returns false.
bool CanModuleIo::step() {
    if (wait_.waitStep)
        wait_.waitStep();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (link_.state() != LSTATE_CANPASSTHROUGH) return fail("CAN pass-through ended before module " + name_ + " answered");
    if (wait_.cancelled && wait_.cancelled()) return fail("cancelled");
    return true;
}

void CanModuleIo::drain(const std::function<bool(const KYRENpassMsg&)>& take) {
    KYRENpassMsg m;
    while (GetCANmessage(link_, m)) {
        // Only the low 12 bits of the identifiers are compared. For an entry with bDVfromFile set,
        // every frame is skipped.
        if ((m.ID & 0xFFF) != (dv_.lwDVsenderID & 0xFFF) || dv_.bDVfromFile) continue;
        // A frame the matcher takes is consumed. With an empty matcher, every frame of the module
        // goes to onReport.
        if (take && take(m)) continue;
        if (onReport) onReport(m);
    }
}

std::optional<KYRENpassMsg> CanModuleIo::ask(int filter, std::initializer_list<std::uint8_t> bytes, int replyLen,
                                                  std::initializer_list<std::uint8_t> head, std::string_view what) {
    // Frames already waiting were sent before this request, so they go to onReport and are never
    // taken as its reply.
    drain({});  // what came before the request answers something else
    if (!send(filter, bytes)) return std::nullopt;
    // The queued counter just after send is this request's sequence; once onWire reaches it, the
    // request has left the PC.
    const std::uint64_t seq = canPassCounters(link_).queued;
    const std::uint64_t start = link_.tickCount();
    // Zero means not yet on the wire; the reply clock runs from the tick recorded here.
    std::uint64_t sentAt = 0;
    std::optional<KYRENpassMsg> got;
    for (;;) {
        if (!step()) return std::nullopt;
        drain([&](const KYRENpassMsg& m) {
            // Only the first matching frame is taken; later matches in the same drain go to
            // onReport.
            if (got || !matches(m, replyLen, head)) return false;
            got = m;
            return true;
        });
        if (got) return got;
        const std::uint64_t now = link_.tickCount();
        if (sentAt == 0 && canPassCounters(link_).onWire >= seq) sentAt = now;
        if (sentAt == 0 && now - start > kLeavePcTicks) {
            fail(fmt::format("the request for the {} of module {} did not leave the PC (the line does not move)", what,
                             name_));
            return std::nullopt;
        }
        // Example: the request leaves at tick 1000 and no matching frame has come by tick 1201
        // (more than 200 ticks later), so ask fails. A reply arriving after that reaches only
        // onReport.
        if (sentAt != 0 && now - sentAt > static_cast<std::uint64_t>(kCanReplyTicks)) {
            fail(fmt::format("no reply from module {} to the request for its {}", name_, what));
            return std::nullopt;
        }
    }
}

std::optional<KYRENpassMsg> CanModuleIo::awaitReport(int replyLen, std::initializer_list<std::uint8_t> head,
                                                          int ticks) {
    // Cleared so that a time-out, which returns nullopt, can be told apart through error() from a
    // failed step.
    error_.clear();
    std::optional<KYRENpassMsg> got;
    const std::uint64_t start = link_.tickCount();
    for (;;) {
        drain([&](const KYRENpassMsg& m) {
            if (got || !matches(m, replyLen, head)) return false;
            got = m;
            return true;
        });
        // Draining happens before the first step, so a report already received returns at once;
        // with ticks 0 the call only drains.
        if (got || link_.tickCount() - start >= static_cast<std::uint64_t>(ticks)) return got;
        if (!step()) return std::nullopt;
    }
}

bool CanModuleIo::flush(int ticks) {
    const std::uint64_t seq = canPassCounters(link_).queued;
    const std::uint64_t start = link_.tickCount();
    // Waits for the queued counter as it stood on entry, so frames queued during the wait are not
    // awaited. Cancellation is not checked in this loop.
    while (canPassCounters(link_).onWire < seq) {
        if (link_.state() != LSTATE_CANPASSTHROUGH || link_.tickCount() - start > static_cast<std::uint64_t>(ticks))
            return false;
        if (wait_.waitStep)
            wait_.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool CanModuleIo::pause(int ticks) {
    const std::uint64_t start = link_.tickCount();
    while (link_.tickCount() - start < static_cast<std::uint64_t>(ticks)) {
        // The module's frames that arrive during the pause go to onReport.
        if (!step()) return false;
        drain({});
    }
    return true;
}

}  // namespace kr::can

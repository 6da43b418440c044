#include "can/CanModule.h"

#include <fmt/format.h>

#include <thread>

#include "link/KrLink.h"
#include "link/LinkCanPass.h"

namespace kr::can {

namespace {

constexpr std::uint64_t kLeavePcTicks = 3000;  // 30 s for a queued request to leave the PC

}  // namespace

bool isKeyReport(const KYRENpassMsg& m) {
    if (m.LEN != 2) return false;
    const std::uint8_t op = m.DATA[0] & 0x7F;
    return op == 1 || op == 2 || op == 3 || op == 4 || op == 16;
}

CanModuleChannel::CanModuleChannel(TKrCAN& can, TKrLink& link, int item, const CanWait& wait)
    : can_(can), link_(link), wait_(wait), item_(item), dv_(can.DVitem(item)) {
    name_ = canModuleName(dv_);
    if (item < 0 || item >= can.nNumberOfDVitems() || !dv_.bValid) {
        error_ = "no such module in the CAN bus list";
        return;
    }
    if (dv_.bDVfromFile) {
        error_ = fmt::format("{} was made from a key-code file, not read from the bus", dv_.sDVfileName);
        return;
    }
    can_.setKyRenLink(&link_);
    previous_ = can_.onOtherMessage;
    can_.onOtherMessage = [this](const KYRENpassMsg& m) { take(m); };
    open_ = true;
}

CanModuleChannel::~CanModuleChannel() {
    if (open_) can_.onOtherMessage = previous_;
}

void CanModuleChannel::take(const KYRENpassMsg& m) {
    if ((m.ID & 0xFFF) != (dv_.lwDVsenderID & 0xFFF)) return;  // another module's
    if (isKeyReport(m)) {
        if (onKey) onKey({static_cast<std::uint8_t>(m.DATA[0] & 0x7F), m.DATA[1], (m.DATA[0] & 0x80) == 0});
        return;
    }
    if (pending_ && !reply_ && (*pending_)(m)) reply_ = m;
}

bool CanModuleChannel::alive(const std::string& what) {
    if (link_.state() != LSTATE_CANPASSTHROUGH) {
        error_ = fmt::format("CAN pass-through ended before module {} answered {}", name_, what);
        return false;
    }
    if (wait_.cancelled && wait_.cancelled()) {
        error_ = "cancelled";
        return false;
    }
    return true;
}

bool CanModuleChannel::sendRaw(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& what) {
    if (!open_) return false;
    const std::uint32_t target = filter >= 2 && filter <= 5 ? dv_.lwDVfilterID[static_cast<std::size_t>(filter)] : 0;
    if (target == 0) {
        error_ = fmt::format("module {} has no filter {} to send {} to", name_, filter, what);
        return false;
    }
    std::array<std::uint8_t, 8> data{};
    std::size_t n = 0;
    for (std::uint8_t b : bytes) data[n++] = b;
    if (!SendCANmessage(link_, target, static_cast<std::uint8_t>(n), data)) {
        error_ = fmt::format("{} for module {} could not be queued (CAN pass-through is not active)", what, name_);
        return false;
    }
    return true;
}

bool CanModuleChannel::send(int filter, std::initializer_list<std::uint8_t> bytes, const std::string& what) {
    return sendRaw(filter, bytes, what);
}

std::optional<KYRENpassMsg> CanModuleChannel::ask(int filter, std::initializer_list<std::uint8_t> bytes,
                                                  const std::function<bool(const KYRENpassMsg&)>& match,
                                                  const std::string& what) {
    // Whatever arrived before this request is not its reply.
    can_.ProcessCANmessages();
    reply_.reset();
    if (!sendRaw(filter, bytes, what)) return std::nullopt;
    pending_ = &match;
    struct Clear {
        const std::function<bool(const KYRENpassMsg&)>*& p;
        ~Clear() { p = nullptr; }
    } clear{pending_};
    const std::uint64_t seq = canPassCounters(link_).queued;
    const std::uint64_t start = link_.tickCount();
    std::uint64_t sentAt = 0;
    for (;;) {
        if (wait_.waitStep)
            wait_.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        can_.ProcessCANmessages();
        if (reply_) {
            auto r = reply_;
            reply_.reset();
            return r;
        }
        if (!alive(what)) return std::nullopt;
        const std::uint64_t now = link_.tickCount();
        if (sentAt == 0 && canPassCounters(link_).onWire >= seq) sentAt = now;
        if (sentAt == 0 && now - start > kLeavePcTicks) {
            error_ = fmt::format("{} for module {} did not leave the PC (the line does not move)", what, name_);
            return std::nullopt;
        }
        if (sentAt != 0 && now - sentAt > static_cast<std::uint64_t>(kCanModuleReplyTicks)) {
            error_ = fmt::format("no reply from module {} to {}", name_, what);
            return std::nullopt;
        }
    }
}

bool CanModuleChannel::flush(const std::string& what) {
    const std::uint64_t seq = canPassCounters(link_).queued;
    const std::uint64_t start = link_.tickCount();
    while (canPassCounters(link_).onWire < seq) {
        if (link_.tickCount() - start > kLeavePcTicks) {
            error_ = fmt::format("{} for module {} did not leave the PC (the line does not move)", what, name_);
            return false;
        }
        if (!alive(what)) return false;
        if (wait_.waitStep)
            wait_.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        can_.ProcessCANmessages();
    }
    return true;
}

bool CanModuleChannel::listen(std::uint64_t ticks) {
    const std::uint64_t start = link_.tickCount();
    while (link_.tickCount() - start < ticks) {
        if (wait_.waitStep)
            wait_.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        can_.ProcessCANmessages();
        if (!alive("its key reports")) return false;
    }
    return true;
}

}  // namespace kr::can

// The PC-menu commands of the flash memory, from the controller's side:
//
//   2003 "\r" value "\r"   "\r\nVA[", then the slave address in decimal, or "0xFF" and the
//                          start sector in two hexadecimal digits; "\r\nPC["
//   2004 "\r0xFF" hh "\r"  end sector
//   2005 / 2006            start address / byte count in decimal
//   2011 "\r0x3C6B\r"      "\r\nVA[", then the unlock code: the sectors from start to end of
//                          the selected memory are erased (0xFF), "\r\nPC["; a wrong code
//                          gets "\r\nInvalid code\r\nPC["
//   2001                   "\r\n2001\r\n", then exactly `count` raw bytes, programmed at the
//                          address (a flash bit only goes from 1 to 0: a region written
//                          without its erase comes out wrong), "\r\nPC["
//   2002                   "\r\n2002\r\n", `count` raw bytes from the address, "\r\nPC["
//   2007                   "\r\nQFCRC:<crc>,<count>]\r\nPC[": CRC-16/XMODEM of the region
//   13                     "\r\nS:<serial>;\r\nPC["
//
// A value the memory cannot hold (an address or count beyond it) gets
// "\r\nInvalid entry\r\nPC[" and changes nothing.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "Controller.h"
#include "EntryTask.h"
#include "PcCommands.h"
#include "common/Crc16.h"

namespace kr::sim {

namespace {

bool decimal(const std::string& s, long long& out) {
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    out = std::stoll(s);
    return true;
}

bool sector(const std::string& s, int& out) {
    if (s.size() != 6 || s.compare(0, 4, "0xFF") != 0) return false;
    for (std::size_t i = 4; i < 6; ++i)
        if (std::isxdigit(static_cast<unsigned char>(s[i])) == 0) return false;
    out = std::stoi(s.substr(4), nullptr, 16);
    return true;
}

bool setSlaveOrStart(Controller& ctl, const std::string& v) {
    SimFlashStore& f = ctl.state().flash;
    if (v.compare(0, 4, "0xFF") == 0) return sector(v, f.startSector);
    long long n = 0;
    if (!decimal(v, n)) return false;
    f.slave = n;
    return true;
}

bool setEnd(Controller& ctl, const std::string& v) { return sector(v, ctl.state().flash.endSector); }

bool setAddress(Controller& ctl, const std::string& v) {
    long long n = 0;
    if (!decimal(v, n) || n >= static_cast<long long>(kSimFlashBytes)) return false;
    ctl.state().flash.address = n;
    return true;
}

bool setCount(Controller& ctl, const std::string& v) {
    long long n = 0;
    if (!decimal(v, n) || n < 1 || n > static_cast<long long>(kSimFlashBytes)) return false;
    ctl.state().flash.count = n;
    return true;
}

bool erase(Controller& ctl, const std::string& code) {
    if (code != "0x3C6B") {
        ctl.say("\r\nInvalid code");
        return true;
    }
    SimFlashStore& f = ctl.state().flash;
    if (f.endSector < f.startSector) return false;
    auto& m = f.memory(f.slave);
    const std::size_t from = static_cast<std::size_t>(f.startSector) * kSimFlashSector;
    const std::size_t to = std::min(m.size(), static_cast<std::size_t>(f.endSector + 1) * kSimFlashSector);
    if (from < to) std::fill(m.begin() + static_cast<std::ptrdiff_t>(from), m.begin() + static_cast<std::ptrdiff_t>(to), 0xFF);
    ctl.holdAnswer(static_cast<std::int64_t>(ctl.config().flash.eraseMsPerSector) *
                   (f.endSector - f.startSector + 1));
    return true;
}

// The region selected, or false when it does not fit in the memory.
bool region(Controller& ctl, std::size_t& from, std::size_t& len) {
    const SimFlashStore& f = ctl.state().flash;
    if (f.count < 1 || f.address + f.count > static_cast<long long>(kSimFlashBytes)) return false;
    from = static_cast<std::size_t>(f.address);
    len = static_cast<std::size_t>(f.count);
    return true;
}

void invalid(Controller& ctl) {
    ctl.say("\r\nInvalid entry");
    ctl.pcPrompt();
}

// "2001": the region's bytes arrive raw and are programmed.
class WriteTask final : public Task {
public:
    void start(Controller& ctl) override {
        if (!region(ctl, from_, len_)) {
            invalid(ctl);
            finish();
            return;
        }
        ctl.say("\r\n2001\r\n");
    }
    bool takesRawBytes() const override { return !finished(); }
    void input(Controller& ctl, std::uint8_t c) override {
        SimFlashStore& f = ctl.state().flash;
        auto& m = f.memory(f.slave);
        if (static_cast<int>(got_) == ctl.config().flash.flipByte) c = static_cast<std::uint8_t>(~c);
        m[from_ + got_] &= c;
        if (++got_ < len_) return;
        ctl.pcPrompt();
        finish();
    }

private:
    std::size_t from_ = 0, len_ = 0, got_ = 0;
};

std::string readRegion(Controller& ctl) {
    std::size_t from = 0, len = 0;
    if (!region(ctl, from, len)) return "\r\nInvalid entry";
    SimFlashStore& f = ctl.state().flash;
    const auto& m = f.memory(f.slave);
    std::string out = "\r\n2002\r\n";
    out.reserve(out.size() + len);
    for (std::size_t i = 0; i < len; ++i)
        if (static_cast<int>(i) != ctl.config().flash.loseByte) out += static_cast<char>(m[from + i]);
    return out;
}

std::string regionCrc(Controller& ctl) {
    if (ctl.config().flash.noCrc) return {};
    std::size_t from = 0, len = 0;
    if (!region(ctl, from, len)) return "\r\nInvalid entry";
    SimFlashStore& f = ctl.state().flash;
    const auto& m = f.memory(f.slave);
    return fmt::format("\r\nQFCRC:{},{}]", crc16Xmodem(m.data() + from, len), len);
}

// A value after "\r\nVA["; `apply` decides what it means.
template <bool (*Apply)(Controller&, const std::string&)>
TaskFactory entry() {
    return [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<EntryTask>("\r\nVA[", "", Apply); };
}

}  // namespace

void registerPcFlash(PcCommandTable& table) {
    table.add(2003, entry<setSlaveOrStart>());
    table.add(2004, entry<setEnd>());
    table.add(2005, entry<setAddress>());
    table.add(2006, entry<setCount>());
    table.add(2011, entry<erase>());
    table.add(2001, [](Controller&) -> std::unique_ptr<Task> { return std::make_unique<WriteTask>(); });
    table.addAnswer(2002, readRegion);
    table.addAnswer(2007, regionCrc);
    table.addAnswer(13, [](Controller& ctl) {
        const std::string& s = ctl.config().flash.serial;
        return fmt::format("\r\nS:{};", s.empty() ? ctl.state().serial : s);
    });
}

}  // namespace kr::sim

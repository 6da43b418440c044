// kyren-sim's CAN pass-through byte by byte: entering from the main menu, flow-control
// bytes as data, damaged frames counted, module answers, the exit frame, bus files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/Crc16.h"
#include "sim/CanBus.h"
#include "sim/CanPass.h"
#include "support/SimSession.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

// Frames built by hand here, so the simulator is checked against the wire format itself.
std::string frame(std::uint16_t id, std::string data) {
    std::string f;
    f += '\x02';
    f += static_cast<char>(id >> 8);
    f += static_cast<char>(id & 0xFF);
    f += static_cast<char>(data.size());
    f += data;
    const std::uint16_t crc = crc16Xmodem(f);
    f += static_cast<char>(crc >> 8);
    f += static_cast<char>(crc & 0xFF);
    return f;
}

TEST(SimCanPass, FramesBothWaysAndTheExit) {
    TempDir dir;
    const std::string bus = (dir.path / "bus.txt").string();
    // A type 0 module at panel 2 index 1 has identifier 0x011: its filter requests go to
    // 0x1011, whose low byte is XON.
    std::ofstream(bus) << "# one module\n0 3 1 1.07 2 1\n";
    sim::SimConfig cfg;
    cfg.start = "main";
    cfg.can.busFile = bus;
    SimSession s(cfg);

    s.send("14784\r");
    EXPECT_EQ(s.send(frame(0, "\x80")), "");
    EXPECT_EQ(s.after(5), frame(0x011, std::string("\x80\x00\x03\x01\x01\x07\x10\x11", 8)));
    s.send(frame(0x1011, "\x72"));
    EXPECT_EQ(s.after(5), frame(0x011, std::string("\x72\x00\x00\x20\x11", 5)));

    std::string bad = frame(0x1011, "\x73");
    bad.back() = static_cast<char>(bad.back() ^ 1);
    s.send(bad);
    EXPECT_EQ(s.after(5), "");
    EXPECT_EQ(s.c.state().can.badCrc, 1);

    EXPECT_NE(s.send(std::string("\x02\x00\x00\x01\x7F\xF8\xCA", 7)).find("MAIN MENU"), std::string::npos);
    EXPECT_NE(s.send("60743\r").find("PC["), std::string::npos) << "the text menus have the line again";
}

TEST(SimCanPass, PanelChangeNeedsUnlockAndTheRightHardware) {
    sim::SimConfig cfg;
    cfg.start = "main";
    SimSession s(cfg);
    s.send("14784\r");
    // The default bus's keypad: type 13, hardware 1, panel 1 index 0, identifier 0x348,
    // command filter F2 = 0x2348.
    s.send(frame(0x2348, "\x77\xA5\x01\x03"));
    EXPECT_EQ(s.after(5), frame(0x348, "\x77\xFF\xFF")) << "locked";
    s.send(frame(0x2348, "\x69\xA5\x0F"));
    s.send(frame(0x2348, "\x77\xA5\x02\x03"));
    EXPECT_EQ(s.after(5), frame(0x348, "\x77\xFF\xFF")) << "another hardware version";
    s.send(frame(0x2348, "\x69\xA5\x0F"));
    s.send(frame(0x2348, std::string("\x77\xA5\x01\x03", 4)));
    EXPECT_EQ(s.after(5), frame(0x358, std::string("\x77\x00\x03", 3))) << "answered from the new identifier";
    EXPECT_EQ(s.c.state().can.bus.modules()[0].id, 0x358);
}

TEST(SimCanBusFile, ErrorsNameTheLine) {
    TempDir dir;
    const std::string path = (dir.path / "bus.txt").string();
    const std::pair<const char*, const char*> cases[] = {
        {"13 1 3 1.05 1\n", ":1: wrong number of fields"},
        {"# c\n13 1 3 105 1 1\n", ":2: firmware must be V.RR"},
        {"13 1 3 1.05 8 1\n", ":1: panel and index are 0 to 7"},
        {"13 x 3 1.05 1 1\n", ":1: not a number"},
        {"13 1 3 1.05 1 1 late=5\n", ":1: unknown field"},
    };
    for (auto [text, error] : cases) {
        std::ofstream(path) << text;
        sim::CanBus bus;
        std::string why;
        EXPECT_FALSE(bus.load(path, why)) << text;
        EXPECT_NE(why.find(error), std::string::npos) << why;
    }
    std::string why;
    sim::CanBus bus;
    EXPECT_FALSE(bus.load((dir.path / "missing.txt").string(), why));
}

}  // namespace
}  // namespace kr::test

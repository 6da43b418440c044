// Module operations of keypads and button boards against the simulated bus, in-process and
// tick by tick: the layout table, the key-code, touch, gain and LED chains (each with a lost
// and a late reply), key-code files written to the module's own positions, live key
// presses, and the sub-type dialogs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "can/CanKeys.h"
#include "can/CanOps.h"
#include "can/CanSubType.h"
#include "link/KrLink.h"
#include "sim/CanModuleKeys.h"
#include "support/SimLinkBench.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::can;

// Modules of the bench's bus, in list order (the lowest identifier answers first).
constexpr const char* kBus =
    "13 1 3 1.05 1 0\n"   // 0: 8 call inputs (the last holds INPUT 1), 6 x 3 matrix
    "13 45 1 1.00 1 1\n"  // 1: norvix mkII: matrix rows from 2, beeper
    "13 48 1 1.00 1 2\n"  // 2: 10 buttons in a 6 x 3 matrix
    "13 6 1 1.02 1 3\n"   // 3: touch, 7 x 3 piezo gains
    "13 27 1 1.00 1 4\n"; // 4: indicator LEDs
constexpr int kBusModules = 5;

struct ModuleBench {
    explicit ModuleBench(sim::SimCanConfig bus = {}) : sim(config(dir, std::move(bus))), ctl(sim.ctl), link(sim.link) {
        wait.waitStep = [this] { sim.step(); };
        EXPECT_TRUE(enterCanPass(*link, wait).ok);
        const CanScanResult r = scanCanBus(can, *link, wait);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(can.nNumberOfDVitems(), kBusModules);
    }
    static sim::SimConfig config(TempDir& dir, sim::SimCanConfig bus) {
        writeBytes(dir.path / "bus.txt", kBus);
        sim::SimConfig cfg;
        cfg.start = "pc";
        cfg.can = std::move(bus);
        cfg.can.busFile = (dir.path / "bus.txt").string();
        return cfg;
    }
    std::unique_ptr<CanModuleChannel> open(int item) { return std::make_unique<CanModuleChannel>(*link, can.DVitem(item), wait, CanModuleKind::Keys); }
    sim::CanModule& simModule(int item) { return ctl.state().can.bus.modules().at(static_cast<std::size_t>(item)); }
    sim::CanKeyModuleState& simKeys(int item) { return sim::keyModuleState(simModule(item)); }
    const ModuleLayout& layout(int item) { return moduleLayout(can.DVitem(item).cDVhwVer); }

    TempDir dir;
    SimLinkBench sim;
    sim::Controller& ctl;
    std::unique_ptr<TKrLink>& link;
    TKrCAN can;
    CanWait wait;
};

std::vector<std::string> places(const std::vector<CanKey>& keys) {
    std::vector<std::string> out;
    for (const CanKey& k : keys) out.push_back(k.matrix ? std::to_string(k.row) + "," + std::to_string(k.col) : std::to_string(k.input));
    return out;
}

TEST(CanModuleLayout, GoldenRows) {
    struct Row {
        int hw, rows, startRow, cols, buttons;
        bool inMatrix, touch, leds, beeper;
    };
    const Row golden[] = {
        {1, 6, 1, 3, 8, false, false, false, false},  {5, 5, 1, 4, 12, false, false, false, false},
        {6, 7, 1, 3, 0, false, true, false, false},    {12, 0, 1, 0, 1, false, true, false, false},
        {27, 4, 1, 3, 8, false, false, true, false},   {31, 5, 1, 3, 1, false, false, false, false},
        {45, 6, 2, 3, 0, false, false, false, true},   {48, 6, 1, 3, 10, true, false, false, false},
        {50, 0, 1, 0, 8, false, false, false, false},  {54, 0, 1, 0, 0, false, false, false, false},
    };
    for (const Row& g : golden) {
        const ModuleLayout& l = moduleLayout(g.hw);
        EXPECT_EQ((std::vector<int>{l.nRows, l.nStartRow, l.nCols, l.nButtons}),
                  (std::vector<int>{g.rows, g.startRow, g.cols, g.buttons}))
            << g.hw;
        EXPECT_EQ((std::vector<bool>{l.bBtnsInMatrix, hasTouch(l), l.leds, l.beeper}),
                  (std::vector<bool>{g.inMatrix, g.touch, g.leds, g.beeper}))
            << g.hw;
    }
    // Chain order: a norvix mkII reads module rows 1..5; buttons in the matrix read only theirs.
    EXPECT_EQ(places(matrixPositions(moduleLayout(45))).front(), "1,0");
    EXPECT_EQ(matrixPositions(moduleLayout(45)).size(), 15u);
    EXPECT_EQ(places(matrixPositions(moduleLayout(48))),
              (std::vector<std::string>{"0,0", "0,1", "0,2", "1,0", "1,1", "1,2", "2,0", "2,1", "2,2", "3,0"}));
    EXPECT_TRUE(inputPositions(moduleLayout(48)).empty());
    EXPECT_EQ(touchLimits(moduleLayout(12), TouchParam::Separation).settable(), false);
}

TEST(CanKeyChains, ReadsEveryKeyAndAnswersAnInputCode) {
    ModuleBench b;
    struct Case {
        int item;
        std::size_t inputs, matrix;
        std::string firstMatrix;
    };
    const Case cases[] = {{0, 8, 18, "1:\r\n02, 31"}, {1, 0, 15, "1:\r\n02, 31"}, {2, 10, 0, ""}};
    for (const Case& c : cases) {
        auto ch = b.open(c.item);
        CanKeySet codes;
        const CanOutcome o = readKeyCodes(*ch, b.layout(c.item), codes);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(codes.inputs.size(), c.inputs) << c.item;
        EXPECT_EQ(codes.matrix.size(), c.matrix) << c.item;
        if (!codes.matrix.empty()) {
            EXPECT_EQ(codes.matrix.front().code.sKCkeyname, c.firstMatrix);
        }
        // Keys the module has no code for read as empty (its reply has bit 7 set).
        if (c.item == 0) {
            EXPECT_EQ(codes.matrix.back().code, (TKeyCode{255, 255, ""}));
        }
    }
    // Input 8 of the first module holds INPUT 1: the module was told so, once.
    EXPECT_EQ(b.simKeys(0).inputsMet, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(b.simKeys(0).inputs[7], (sim::SimKeyCode{1, 7}));
}

TEST(CanKeyChains, WritesAreCheckedAndLoadedFilesGoToTheirOwnPositions) {
    ModuleBench b;
    auto ch = b.open(1);  // norvix mkII: rows from module row 1
    // A key-code file's codes: row 0 (which this keypad does not have) and row 1.
    TDeviceInfo loaded;
    loaded.kcDVMatrix[0][0] = {2, '9', ""};
    loaded.kcDVMatrix[1][0] = {16, 3, ""};
    loaded.kcDVMatrix[5][2] = {3, 7, ""};
    const std::vector<CanKey> keys = loadedKeys(b.layout(1), loaded);
    int written = 0;
    const CanOutcome o = writeKeys(*ch, keys, written);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(written, 15);
    EXPECT_EQ(b.simKeys(1).matrix[1][0], (sim::SimKeyCode{16, 3})) << "the first key gets the file's code for it";
    EXPECT_EQ(b.simKeys(1).matrix[5][2], (sim::SimKeyCode{3, 7}));
    EXPECT_EQ(b.simKeys(1).matrix[0][0], (sim::SimKeyCode{})) << "a row the keypad lacks is never written";

    ch.reset();  // one module open at a time

    // Buttons in the matrix: button 5 is matrix row 1, column 1.
    auto bm = b.open(2);
    CanKey k = buttonInMatrix(b.layout(2), 4);
    k.code = {1, 42, ""};
    ASSERT_TRUE(writeKey(*bm, k).ok);
    EXPECT_EQ(b.simKeys(2).matrix[1][1], (sim::SimKeyCode{1, 42}));
    bm.reset();
    ch = b.open(1);

    // The module answers with another code than the one written: the write is an error.
    CanKey odd;
    odd.matrix = true;
    odd.row = 1;
    odd.col = 0;
    odd.code = {0x85, 1, ""};
    CanOutcome bad = writeKey(*ch, odd);
    EXPECT_EQ(bad.error,
              "matrix key row 2 column 1 of module Switch inputs (5row 3col norvix mkII) (ID 0349) reads back (ff, ff), not "
              "(85, 01)");

    // A key the module does not have is not answered: the chain ends naming it.
    b.simKeys(0).buttons = 0;
    ch.reset();
    auto first = b.open(0);
    CanKey in;
    in.input = 2;
    in.code = {1, 12, ""};
    bad = writeKey(*first, in);
    EXPECT_EQ(bad.error, "no reply from module Switch inputs (buttons/codepad) (ID 0348) to the write of call input 2");
}

TEST(CanKeyChains, LostAndLateRepliesEndTheChainNamingTheValue) {
    // The bus's 5 x 5 scan replies, then the 3rd reply of the chain is lost.
    sim::SimCanConfig lose;
    lose.loseReply = kBusModules * 5 + 3;
    ModuleBench b(lose);
    auto ch = b.open(0);
    CanKeySet codes;
    CanOutcome o = readKeyCodes(*ch, b.layout(0), codes);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "no reply from module Switch inputs (buttons/codepad) (ID 0348) to the read of call input 3");
    EXPECT_EQ(codes.inputs.size(), 2u) << "what was read before stays";

    // A module answering 1.5 s late: the request is given up after 1 s; the late answer is
    // not taken as the answer to anything asked later.
    ModuleBench late;
    late.simModule(3).delayMs = 1500;
    auto t = late.open(3);
    CanTouch touch;
    o = readTouch(*t, late.layout(3), touch);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "no reply from module Switch inputs (5row 3col touch buttons) (ID 034b) to the read of the touch sensitivity");
    late.simModule(3).delayMs = 0;
    late.simKeys(3).sensitivity = 77;
    o = readTouch(*t, late.layout(3), touch);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(touch.sensitivity, 77);
    EXPECT_EQ(touch.gains.size(), 7u);

    // A reply of the same shape from another module, arriving first, is not taken.
    t.reset();
    auto keypad = late.open(0);
    late.simModule(0).delayMs = 300;
    sim::CanBus& bus = late.ctl.state().can.bus;
    bus.reply(late.simModule(1), {0x51, 1, 0x01, 0x63}, late.ctl.nowMs(), 50);
    CanKey in;
    in.input = 1;
    in.code = {1, 1, ""};
    o = writeKey(*keypad, in);
    EXPECT_TRUE(o.ok) << o.error;
}

TEST(CanTouchChains, WritesAreReadBackAndKeptInRange) {
    ModuleBench b;
    auto ch = b.open(3);
    const ModuleLayout& l = b.layout(3);
    ASSERT_TRUE(writeTouch(*ch, l, TouchParam::Sensitivity, 120).ok);
    ASSERT_TRUE(writeTouch(*ch, l, TouchParam::Debounce, 0).ok);
    ASSERT_TRUE(writeGain(*ch, l, 6, 2, 250).ok);
    EXPECT_FALSE(writeTouch(*ch, l, TouchParam::Separation, 51).ok) << "above its limit: nothing sent";
    EXPECT_FALSE(writeGain(*ch, l, 7, 0, 100).ok);
    EXPECT_FALSE(writeGain(*ch, l, 0, 0, 1000).ok);
    CanTouch t;
    ASSERT_TRUE(readTouch(*ch, l, t).ok);
    EXPECT_EQ((std::vector<int>{t.sensitivity, t.separation, t.debounce}), (std::vector<int>{120, 10, 0}));
    EXPECT_EQ(t.gains[6][2], 250);
    EXPECT_EQ(b.simKeys(3).separation, 10);

    // A module that keeps another value than the one written: the read-back says so.
    b.simKeys(3).sensMax = 100;
    const CanOutcome o = writeTouch(*ch, l, TouchParam::Sensitivity, 140);
    EXPECT_EQ(o.error, "the touch sensitivity of module Switch inputs (5row 3col touch buttons) (ID 034b) reads back 100, not 140");
}

TEST(CanLedChains, ModesAreSetReadBackAndReported) {
    ModuleBench b;
    auto ch = b.open(4);
    ASSERT_TRUE(setLed(*ch, 2, LedMode::Blink, 500).ok);
    ASSERT_TRUE(setLed(*ch, 4, LedMode::On, 0).ok);
    EXPECT_FALSE(setLed(*ch, 1, LedMode::Blink, 19).ok);
    EXPECT_FALSE(setLed(*ch, 5, LedMode::On, 0).ok);
    std::array<CanLed, kLedCount> leds{};
    ASSERT_TRUE(readLeds(*ch, leds).ok);
    EXPECT_EQ(leds[1].mode, LedMode::Blink);
    EXPECT_EQ(leds[3].mode, LedMode::On);
    EXPECT_TRUE(leds[3].lit);
    EXPECT_FALSE(leds[0].lit);
    EXPECT_EQ(b.simKeys(4).ledPeriod[1], 500);

    // The beeper sends and waits until the message has left; the keypad counts it.
    auto norvix = b.open(1);
    ASSERT_TRUE(beep(*norvix).ok);
    norvix->listen(5);
    EXPECT_EQ(b.simKeys(1).beeps, 1);

    // Key presses are taken from the open module only, at any time.
    std::vector<std::string> seen;
    norvix->onKey = [&](const CanKeyEvent& e) { seen.push_back(KCgetKeyName(e.opcode, e.number, false) + (e.pressed ? "+" : "-")); };
    sim::pressKey(b.ctl.state().can.bus, b.simModule(0), 1, 3, b.ctl.nowMs());
    sim::pressKey(b.ctl.state().can.bus, b.simModule(1), 2, '5', b.ctl.nowMs());
    ASSERT_TRUE(norvix->listen(30));
    EXPECT_EQ(seen, (std::vector<std::string>{"5+", "5-"}));
}

TEST(CanSubTypeDialogs, GroupsByVersion) {
    struct Case {
        CanModuleIdentity id;
        const char* dialog;  // nullptr: none
    };
    const Case cases[] = {
        {{15, 34, 1, 1, 0}, "TfrmKrEngineeringCANchangeSubType"},
        {{7, 4, 3, 1, 2}, "TfrmKrEngineeringCANsatelliteSubType"},
        {{7, 4, 2, 1, 2}, nullptr},  // PCB 2: no sub-type button
        {{9, 17, 1, 4, 0}, "TfrmKrEngineeringCANchangeLCDCsubType"},
        {{9, 17, 1, 3, 0}, nullptr},
        {{13, 17, 3, 3, 0}, nullptr},  // a button offered but no group holds it: nothing
        {{9, 3, 1, 5, 0}, "TfrmKrEngineeringCANchangeOLEDsubType"},
        {{9, 46, 1, 2, 0}, "TfrmKrEngineeringCANchangeOLEDsubType"},
        {{13, 1, 3, 1, 1}, "TfrmKrEngineeringCANchangeQFKEY17subType"},
        {{13, 49, 1, 1, 0}, "TfrmKrEngineeringCANchangeQFsubType"},
        {{15, 53, 1, 1, 0}, "TfrmKrEngineeringCANchangeQFSATIOsubType"},
    };
    for (const Case& c : cases) {
        const SubTypeDialog* d = subTypeDialogFor(c.id);
        EXPECT_EQ(d ? std::string(d->name) : std::string("none"), c.dialog ? c.dialog : "none") << int(c.id.hwVer);
    }
    const SubTypeDialog& sat = *subTypeDialogFor({7, 28, 3, 1, 0});
    EXPECT_EQ(subTypeList(sat), "4, 28 or 33");
    EXPECT_EQ(subTypeChoice(sat, 33)->position, 2);
    EXPECT_EQ(subTypeChoice(sat, 34), nullptr);
    EXPECT_STREQ(subTypeChoice(*subTypeDialogFor({9, 47, 1, 5, 0}), 47)->explanation,
                 "Sub Type 47: OLED in Winstar  4x20 mode");
}

}  // namespace
}  // namespace kr::test

// The production board seen from its own side: the test images on the lead, and a blank
// board taking its serial number.
#include <gtest/gtest.h>

#include <string>

#include "sim/Controller.h"
#include "sim/SimBoard.h"

namespace {

using kr::sim::Controller;
using kr::sim::SimBoardConfig;
using kr::sim::SimConfig;
using kr::sim::TestImageBoard;

std::string drain(TestImageBoard& b) {
    std::string out;
    for (int c; (c = b.read()) >= 0;) out += static_cast<char>(c);
    return out;
}

TEST(SimBoardImage, AnnouncesUntilStartedThenDotsAndItsResult) {
    SimBoardConfig cfg;
    cfg.kind = SimBoardConfig::Kind::DImage;
    cfg.result = 8;
    cfg.dots = 3;
    cfg.dotMs = 10;
    TestImageBoard b(cfg);
    EXPECT_EQ(drain(b), "");  // nothing before the lead is opened
    b.connect();
    EXPECT_EQ(drain(b), "\r\nK:250~;\r\n");
    b.advanceTo(1000);
    EXPECT_EQ(drain(b), "\r\nK:250~;\r\n");
    b.feed("\rE:1\r");  // the other image's start is not this one's
    b.advanceTo(1500);
    EXPECT_FALSE(b.started());
    b.feed("\rD:1\r");
    b.advanceTo(1600);
    EXPECT_EQ(drain(b), "...\r\nF:8\r\n");
    b.advanceTo(5000);
    EXPECT_EQ(drain(b), "");  // a finished image says nothing more
}

TEST(SimBoardImage, FaultsSilenceNoResultAndSplitAnnouncement) {
    SimBoardConfig cfg;
    cfg.kind = SimBoardConfig::Kind::EImage;
    cfg.silent = true;
    TestImageBoard silent(cfg);
    silent.connect();
    silent.advanceTo(10000);
    EXPECT_EQ(drain(silent), "");

    cfg.silent = false;
    cfg.splitAnnouncement = true;
    cfg.noResult = true;
    cfg.dots = 2;
    TestImageBoard b(cfg);
    b.connect();
    EXPECT_EQ(drain(b), "\r\nM:2");
    b.advanceTo(60);
    EXPECT_EQ(drain(b), "50~;\r\n");
    b.feed("E:1\r");
    b.advanceTo(10000);
    EXPECT_EQ(drain(b), "..");
    EXPECT_TRUE(b.finished());
}

TEST(SimBoardInit, BlankBoardTakesItsSerialAndRestartsAsThatController) {
    SimConfig cfg;
    cfg.blank = true;
    cfg.board.initWidth = 4;
    cfg.board.initDotMs = 5;
    Controller c(cfg);
    c.feed("3608159027461\r\r60743\r");
    c.readAll();
    c.feed("87\r");
    EXPECT_EQ(c.readAll(), "\r\nVA[");
    c.feed("12x\b3\r");
    EXPECT_EQ(c.readAll(), "\r\n0%|    |100%\r\n");
    c.advance(100);
    EXPECT_EQ(c.readAll(), "....\r\nRestart... \r\n");
    EXPECT_EQ(c.mode(), Controller::Mode::LoggedOut);
    // The prefix and the new serial number log in now; the board is no longer blank.
    c.feed("12123");
    EXPECT_EQ(c.mode(), Controller::Mode::Menu);
}

TEST(SimBoardInit, InitialisedBoardIsNotBlankAndAStalledInitNeverRestarts) {
    Controller done;
    done.feed("12123456\r60743\r");
    done.readAll();
    done.feed("87\r");
    EXPECT_EQ(done.readAll(), "\r\nPC[");

    SimConfig cfg;
    cfg.blank = true;
    cfg.board.initWidth = 10;
    cfg.board.initDotMs = 1;
    cfg.board.initStall = true;
    Controller c(cfg);
    c.feed("3608159027461\r\r60743\r87\r555\r");
    c.readAll();
    c.advance(10000);
    EXPECT_EQ(c.readAll(), ".....");
}

}  // namespace

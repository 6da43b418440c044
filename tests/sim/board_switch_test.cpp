// The production board changing its image when the programmer rewrites the
// control file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sim/Controller.h"
#include "sim/SimBoardSwitch.h"

namespace {

namespace fs = std::filesystem;
using kr::sim::Controller;
using kr::sim::SimBoardConfig;
using kr::sim::SimConfig;
using kr::sim::SwitchingBoard;
using Kind = SimBoardConfig::Kind;

class SimBoardSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kr-board-switch-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        file_ = (dir_ / "board.img").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // As the programmer does: a new file renamed over the old one.
    void program(const std::string& image) {
        const std::string tmp = file_ + ".tmp";
        std::ofstream(tmp) << image << "\n";
        fs::rename(tmp, file_);
    }
    std::unique_ptr<SwitchingBoard> makeBoard(Kind start) {
        SimBoardConfig b;
        b.kind = start;
        b.dots = 2;
        b.dotMs = 10;
        b.initWidth = 3;
        b.initDotMs = 5;
        auto make = [b](bool blank, const std::string& serial) {
            SimConfig c;
            c.blank = blank;
            c.board = b;
            if (!serial.empty()) c.serial = serial;
            return std::make_unique<Controller>(c);
        };
        return std::make_unique<SwitchingBoard>(b, "123456", file_, make);
    }
    static std::string drain(SwitchingBoard& b) {
        std::string out;
        for (int c; (c = b.read()) >= 0;) out += static_cast<char>(c);
        return out;
    }
    // Moves the board's clock on past its next look at the file.
    void step(SwitchingBoard& b) {
        now_ += SwitchingBoard::kLookEveryMs;
        b.advanceTo(now_);
    }

    fs::path dir_;
    std::string file_;
    std::int64_t now_ = 0;
};

TEST_F(SimBoardSwitch, EachProgrammedImageStartsAfreshOnTheOpenLine) {
    auto board = makeBoard(Kind::None);
    board->connect();
    step(*board);
    EXPECT_EQ(drain(*board), "");  // nothing on the board yet

    program("d");
    step(*board);
    EXPECT_EQ(board->kind(), Kind::DImage);
    EXPECT_EQ(drain(*board),
              "\r\nK:250~;\r\n");  // the new image announces at once
    board->feed("\rD:1\r");
    step(*board);
    EXPECT_EQ(drain(*board), "..\r\nF:3\r\n");

    program("e");
    step(*board);
    EXPECT_EQ(drain(*board), "\r\nM:250~;\r\n");

    // The blank RUN image takes its serial number and comes back as that
    // controller.
    program("run-blank");
    step(*board);
    ASSERT_EQ(board->kind(), Kind::RunBlank);
    board->feed("3608159027461\r\r60743\r87\r654321\r");
    for (int i = 0; i < 3; ++i) step(*board);
    EXPECT_NE(drain(*board).find("Restart... "), std::string::npos);
    board->feed("12654321");
    EXPECT_EQ(board->controller()->mode(), Controller::Mode::Menu);

    // Programmed again with the finished image, the board keeps the serial number
    // it was given.
    program("run");
    step(*board);
    ASSERT_EQ(board->kind(), Kind::Run);
    EXPECT_EQ(board->controller()->state().serial, "654321");
    EXPECT_EQ(board->controller()->mode(), Controller::Mode::LoggedOut);
}

TEST_F(SimBoardSwitch, SameImageAgainRestartsAndNonsenseIsIgnored) {
    program("run-blank");
    auto board = makeBoard(Kind::Run);  // the file present at start says what is on the board
    ASSERT_EQ(board->kind(), Kind::RunBlank);
    board->connect();
    board->feed("3608159027461\r");
    ASSERT_EQ(board->controller()->mode(), Controller::Mode::Blank);

    program("run-blank");  // written again: a fresh start, logged out
    step(*board);
    EXPECT_EQ(board->controller()->mode(), Controller::Mode::LoggedOut);

    program("flash");
    step(*board);
    EXPECT_EQ(board->kind(), Kind::RunBlank);
    fs::remove(file_);
    step(*board);
    EXPECT_EQ(board->kind(), Kind::RunBlank);
}

}  // namespace

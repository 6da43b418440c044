#pragma once
// What answers on the lead of a board that does not run the controller's program yet:
// nothing at all (SimBoardConfig::Kind::None), or a test image (D or E).
//
// A test image announces itself as soon as the lead is opened and again every second,
// "\r\nK:<max>~;\r\n" (E: "M:"), until it is told to start: "D:1" and CR (E: "E:1"). It then
// prints one "." per unit of work and ends with "\r\nF:<result>\r\n" (E: "E:<result>"),
// after which it prints nothing more. Everything else it is sent is ignored.
#include <cstdint>
#include <string>

#include "SimBoardConfig.h"
#include "SimLine.h"

namespace kr::sim {

class SilentBoard final : public LinePeer {
public:
    void feed(std::uint8_t) override {}
    void connect() override {}
    void disconnect() override {}
    void advanceTo(std::int64_t) override {}
    std::size_t available() const override { return 0; }
    int read() override { return -1; }
    std::int64_t msUntilOutput() const override { return -1; }
    int lineRateCps() const override { return 0; }
};

class TestImageBoard final : public LinePeer {
public:
    // cfg.kind must be DImage or EImage.
    explicit TestImageBoard(SimBoardConfig cfg);

    using LinePeer::feed;
    void feed(std::uint8_t c) override;
    void connect() override;
    void disconnect() override { open_ = false; }
    void advanceTo(std::int64_t ms) override;
    std::size_t available() const override { return out_.size() - readPos_; }
    int read() override;
    std::int64_t msUntilOutput() const override;
    int lineRateCps() const override { return 0; }

    // For tests.
    bool started() const { return started_; }
    bool finished() const { return finished_; }
    int dotsPrinted() const { return dotsPrinted_; }

private:
    std::int64_t nextEvent() const;  // -1 when nothing is scheduled
    void say(const std::string& text) { out_ += text; }

    SimBoardConfig cfg_;
    char key_;        // 'K' or 'M'
    char runLetter_;  // 'D' or 'E'
    char resultKey_;  // 'F' or 'E'
    std::int64_t now_ = 0;
    bool open_ = false;
    bool started_ = false, finished_ = false;
    std::int64_t nextAnnounce_ = -1, splitRestAt_ = -1, nextDot_ = -1;
    int dotsPrinted_ = 0;
    std::string line_;
    std::string out_;
    std::size_t readPos_ = 0;
};

}  // namespace kr::sim

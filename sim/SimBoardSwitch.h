#pragma once
// A board on the production line whose image changes when the chip programmer
// writes a new one. The programmer (kyren-fake-programmer) writes the image's
// name to a control file: "none", "d", "e", "run-blank" or "run". Each new
// writing of the file (another file, content or time) makes the board that
// image, started afresh as after a reset, even when the name is the same as
// before. The file is looked at a few times a second.
//
// The RUN images are the controller: "run-blank" a blank one, "run" a finished
// one with the serial number the board was last given (by a memory
// initialisation), else the configured one. The E image ends with pass or fail
// only: a D-only result passes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SimBoardConfig.h"
#include "SimLine.h"

namespace kr::sim {

class Controller;

class SwitchingBoard final : public LinePeer {
public:
    // Makes the controller of a RUN image: blank or finished with `serial`.
    using ControllerFactory = std::function<std::unique_ptr<Controller>(bool blank, const std::string& serial)>;
    using Log = std::function<void(const std::string&)>;

    SwitchingBoard(const SwitchingBoard&) = delete;
    SwitchingBoard& operator=(const SwitchingBoard&) = delete;
    SwitchingBoard(SimBoardConfig board, std::string serial, std::string controlFile, ControllerFactory make,
                   int lineRateCps = 0, Log log = {});
    ~SwitchingBoard() override;

    using LinePeer::feed;
    void feed(std::uint8_t c) override;
    void connect() override;
    void disconnect() override;
    void dtr(bool on) override;
    void advanceTo(std::int64_t ms) override;
    std::size_t available() const override;
    int read() override;
    std::int64_t msUntilOutput() const override;
    int lineRateCps() const override { return lineRateCps_; }

    SimBoardConfig::Kind kind() const { return kind_; }
    Controller* controller() const { return controller_.get(); }  // for tests; null on a bare board

    static constexpr std::int64_t kLookEveryMs = 100;

private:
    void look();  // reads the control file when it is due
    void become(SimBoardConfig::Kind kind);

    SimBoardConfig board_;
    std::string serial_;
    std::string file_;
    ControllerFactory make_;
    int lineRateCps_;
    Log log_;
    SimBoardConfig::Kind kind_;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<LinePeer> peer_;
    bool open_ = false;
    std::int64_t now_ = 0, nextLook_ = 0;
    std::string stamp_;  // what the file was when last read (inode, time, size)
    int held_ = -1;      // the file last read, kept open
};

}  // namespace kr::sim

// Memory initialisation of a blank board, at the PC menu:
//   87    on a blank board: "\r\nVA[", then the new serial number (digits) and CR;
//         "\r\n0%|" + one blank per unit of work + "|100%\r\n", a dot per unit (paced),
//         then "\r\nRestart... \r\n": the board restarts as a controller with that serial
//         number, logged out. An entry that is not 1 to 12 digits is "Invalid entry".
//         On a board that already has its serial number: the prompt alone (it is not blank).
// Fault (SimBoardConfig::initStall): the dots stop half-way and the board says nothing more.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "Chars.h"
#include "Controller.h"
#include "PcCommands.h"
#include "Task.h"

namespace kr::sim {

namespace {

class InitMemoryTask final : public Task {
public:
    void start(Controller& ctl) override { ctl.say("\r\nVA["); }

    void input(Controller& ctl, std::uint8_t c) override {
        if (initialising_) return;  // the board is busy: what is typed now is lost
        if (c == kCr) {
            const bool digits = !entry_.empty() && entry_.size() <= 12 &&
                                std::all_of(entry_.begin(), entry_.end(), [](unsigned char d) { return std::isdigit(d); });
            if (!digits) {
                ctl.say("\r\nInvalid entry");
                ctl.pcPrompt();
                finish();
                return;
            }
            const SimBoardConfig& b = ctl.config().board;
            ctl.say("\r\n0%|" + std::string(static_cast<std::size_t>(std::max(0, b.initWidth)), ' ') + "|100%\r\n");
            initialising_ = true;
            nextDot_ = ctl.nowMs() + b.initDotMs;
        } else if (c == kEsc) {
            ctl.pcPrompt();
            finish();
        } else if (c == kBs || c == kDel) {
            if (!entry_.empty()) entry_.pop_back();
        } else if (c >= 0x20 && c <= 0x7E && entry_.size() < 16) {
            entry_ += static_cast<char>(c);
        }
    }

    void poll(Controller& ctl) override {
        if (!initialising_) return;
        const SimBoardConfig& b = ctl.config().board;
        const int stallAt = b.initStall ? b.initWidth / 2 : -1;
        while (ctl.nowMs() >= nextDot_ && dots_ < b.initWidth && dots_ != stallAt) {
            ctl.say(".");
            ++dots_;
            nextDot_ += std::max(1, b.initDotMs);
        }
        if (dots_ == stallAt) return;  // hangs for good
        if (dots_ >= b.initWidth && ctl.nowMs() >= nextDot_) {
            ctl.state().blank = false;
            ctl.state().serial = entry_;
            ctl.logout("\r\nRestart... \r\n");
            finish();
        }
    }

private:
    std::string entry_;
    bool initialising_ = false;
    int dots_ = 0;
    std::int64_t nextDot_ = 0;
};

}  // namespace

void registerPcBoardInit(PcCommandTable& table) {
    table.add(87, [](Controller& ctl) -> std::unique_ptr<Task> {
        if (ctl.state().blank) return std::make_unique<InitMemoryTask>();
        ctl.pcPrompt();
        return nullptr;
    });
}

}  // namespace kr::sim

#pragma once
// FlashRunner: runs a flash table, or asks for the flash serial number, against a logged-in
// engine, for every front end (kyrenctl now, the window's page through the same sequencer).
//
// The sequencer's row outcomes that need no controller are fed back to it at once; a
// command for the controller is posted once the engine idles at the PC menu, and the end
// event its outcome brings (or the engine's failure signal, when it ended without one) is
// fed back. The engine must run on its own thread (or, in tests, be ticked by the wait step).
#include <chrono>
#include <functional>
#include <string>

#include "link/KrLink.h"
#include "shell/Flash.h"
#include "shell/Job.h"

namespace kr::shell {

struct FlashWait {
    // Called while waiting: the current row and the bytes of it done so far.
    std::function<void(int row, int position, int max)> onProgress;
    // True stops the run after the current row.
    std::function<bool()> cancelled;
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // The engine not back at its PC menu this long after a command has failed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
};

class FlashRunner {
public:
    explicit FlashRunner(TKrLink& link) : link_(link) {}

    // Runs every ticked row of `table`; false (with error) when the link failed or the run
    // was stopped. The rows hold each one's result either way.
    bool run(TKrFlash& table, FlashSequencer::Mode mode, const FlashWait& wait, std::string& error);
    // The flash serial number (digits; it also becomes the link's passcode); false with
    // error when no answer came.
    bool serial(std::string& digits, const FlashWait& wait, std::string& error);

private:
    bool waitIdle(const FlashWait& wait);
    void pause(const FlashWait& wait);

    TKrLink& link_;
};

// A flash run as a job: the rows of `table` are worked through (their results land in the
// table); a cancel stops the run after the current row. `onRow` hears each row's progress
// (the job's thread); the job's progress is "Row <r>: <position> of <max> bytes". Failed
// when the link failed or the run was stopped.
Job flashJob(TKrFlash& table, FlashSequencer::Mode mode, std::function<void(int row, int position, int max)> onRow = {});
// Asks the flash serial number into `digits`; failed with "flash serial: <why>".
Job flashSerialJob(std::string& digits);

}  // namespace kr::shell

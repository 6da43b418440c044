#pragma once
// The test images a new controller board runs on the production line, before it holds its
// real program: the D file flashes the voice chip, the E file loads the memory. Neither logs
// in: with manufacturing mode on (TKrLink::FbManufacturingMode, FbManfDFileRequired picks the
// D file) the engine opens the port and waits for the image to announce itself ("K:<max>~;"
// for D, "M:<max>~;" for E), starts its run ("\rD:1\r" / "\rE:1\r"), counts the dots it
// prints as progress and takes its result ("F:3" passed, "F:4" failed, "F:7" / "F:8" / "F:9"
// voice chip detect / erase / flash failure; "E:3" / "E:4"). The result is left in
// nManfResult (TManfResult) and the engine logs out to IDLE.
//
// Three readings differ from a plain transcription of the dialogue, all for the caller's sake:
//  - the announced maximum is kept only as the progress maximum: written into nManfResult it
//    would read as a result code (an announced 6 as "port not opened");
//  - an announcement that arrives in two pieces ("K:250" now, "~;" a tick later) is waited
//    for without clearing what came, so the board's one announcement is not thrown away;
//  - for the same reason the wait for the announcement keeps what arrived since the port
//    opened: a board that announces itself the moment the lead opens is heard.
//
// The progress of these runs, and of a blank controller's memory initialisation, is
// published for other threads by BoardProgress (position and maximum, relaxed atomics that
// a front end only shows). The initialisation's outcome is also kept (initOutcome): the
// engine's own report of it does not last, as the logout after the board's restart takes
// both the progress event and the result code back to their resting values.
#include <atomic>

#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

struct BoardProgress {
    int position = 0;
    int max = 0;  // 0 while the board has not said how much work there is
};

class LinkBoardRunPart : public LinkPartContext {
public:
    BoardProgress progress() const { return {position_.load(), max_.load()}; }

    // The last memory initialisation's end as the engine reported it: LINKPROG_NOSNONBLANK,
    // or LINKPROG_GETNOSCOMPLETED with its result (12 done, 13 timed out); LINKPROG_IDLE
    // while none has ended since clearInitOutcome.
    struct InitOutcome {
        TLinkProg event = LINKPROG_IDLE;
        int result = 0;
    };
    InitOutcome initOutcome() const {
        const TLinkProg e = initEvent_.load(std::memory_order_acquire);
        return {e, initResult_.load(std::memory_order_relaxed)};
    }
    void clearInitOutcome() { initEvent_.store(LINKPROG_IDLE, std::memory_order_release); }

    // ---- link thread ----
    std::uint64_t contactStartTick = 0;  // when the wait for the announcement began
    void publish(int position, int max) {
        position_.store(position);
        max_.store(max);
    }
    void noteInitEnd(TLinkProg event, int result) {
        initResult_.store(result, std::memory_order_relaxed);
        initEvent_.store(event, std::memory_order_release);
    }

private:
    std::atomic<int> position_{0}, max_{0};
    std::atomic<TLinkProg> initEvent_{LINKPROG_IDLE};
    std::atomic<int> initResult_{0};
};

LinkBoardRunPart& linkBoardRun(TKrLink& link);

}  // namespace kr

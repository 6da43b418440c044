#pragma once
// Setting the controller's clock, for every front end (kyrenctl set-clock, the window's
// "Set Clock/Date").
//
// The controller takes the time and the date as two entries, time first. When midnight
// passes between the two (23:59:59 set over a slow link), the time rolls the controller's
// date on and the date entry then puts it back a day: the controller ends on the right
// time of the wrong day. So the clock is read back after the date is set and compared
// with what was set as one instant (date and time together, with a little slack for the
// minutes the reading takes). A controller exactly a day behind, just after midnight, has
// crossed midnight between the two entries: its date is set again, to the day after the
// one it shows, and read back once more. Only a reading that still differs is a failure.
//
// The engine must be logged in at the PC menu and running (on its own thread, or ticked
// by the request's wait step in tests).
#include <chrono>
#include <functional>
#include <string>

#include "link/InfoDecode.h"
#include "link/KrLink.h"
#include "shell/Job.h"

namespace kr::shell {

struct ClockSetRequest {
    info::DateTime when;  // the local date and time to set
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // True stops the wait (the setting is reported as failed).
    std::function<bool()> cancelled;
    // Longest wait for each entry and its read-back.
    std::chrono::milliseconds stepTimeout = std::chrono::minutes(1);
};

struct ClockSetOutcome {
    bool ok = false;            // set, and read back as set
    bool dateSetAgain = false;  // midnight passed between the time and the date entries
    std::string time, date;     // the controller's reading, "hh:mm" and "dd/mm/yyyy"
    std::string error;          // why it failed
};

ClockSetOutcome setClock(TKrLink& link, const ClockSetRequest& request);

// setClock as a job (Job.h), for the window and kyrenctl alike: paced by the engine's ticks
// and stopped by the job's cancel. `result` (which must outlive the run) holds the
// controller's reading; the outcome fails with its error.
Job clockJob(const info::DateTime& when, ClockSetOutcome& result);

// How a reading of the controller's clock compares with what was set.
enum class ClockReading {
    AsSet,      // the same instant, up to slackMinutes later
    DayBehind,  // a day behind, just after midnight: midnight passed between the entries
    Differs,    // anything else, or a reading that cannot be read
};
inline constexpr int kClockSlackMinutes = 2;
ClockReading judgeClockReading(const info::DateTime& set, const std::string& time, const std::string& date,
                               int slackMinutes = kClockSlackMinutes);

// "dd/mm/yyyy" as a date, for the day after it; false when it does not read.
bool dayAfter(const std::string& date, info::DateTime& next);

}  // namespace kr::shell

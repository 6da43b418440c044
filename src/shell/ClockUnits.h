#pragma once
// The list of GSM clock units on a site and setting their clocks, for every front end
// (kyrenctl clock-units, the window's "Vimcor Clock" page).
//
// The list holds up to 100 units: a tick (set this one), the number the PC's GSM modem
// dials, the unit's access pin, and the unit's clock as read before and after the last
// setting. It is kept as comma-separated text:
//
//   Enable,Phone Number,Access Pin,Before,After
//   1,07700900001,4321,,
//   0,07700900002,8765,01/01/20 00:00,05/03/24 07:03
//
// A field holding a comma or a quote is quoted ("..." with "" for a quote). The file holds
// access pins, so it is written for its owner only, and atomically.
//
// runClockUnits dials each ticked unit in turn through the engine (a GSM modem link),
// reports each start and each result, and writes the readings into the list. A unit that
// was set loses its tick, so running the list again retries only the units that failed.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings/KyRen.h"
#include "link/InfoDecode.h"
#include "shell/Job.h"

namespace kr {
class TKrLink;
}

namespace kr::shell {

inline constexpr std::size_t kClockUnitMax = 100;
inline constexpr std::size_t kClockUnitPinMax = 16;
inline constexpr const char* kClockUnitCsvHeading = "Enable,Phone Number,Access Pin,Before,After";

struct ClockUnitRow {
    bool enable = false;
    std::string phone, pin, before, after;
    bool operator==(const ClockUnitRow&) const = default;
};

// Why a row cannot be dialled ("" when it can): a number the modem dials (digits, +, *, #)
// and a pin of 1..16 printable characters without blanks or commas. Only ticked rows need
// to pass; an unticked row may be incomplete.
std::string clockUnitRowProblem(const ClockUnitRow& row);

struct ClockUnitsRead {
    bool ok = false;
    std::vector<ClockUnitRow> rows;
    std::string error;  // "FILE: line N: reason" when !ok
};
// The text of a list (lines without their ends); source names it in errors.
ClockUnitsRead parseClockUnits(const std::vector<std::string>& lines, const std::string& source);
ClockUnitsRead loadClockUnits(const std::string& path);
std::vector<std::string> clockUnitsLines(const std::vector<ClockUnitRow>& rows);
// Atomic; "" or why not.
std::string saveClockUnits(const std::string& path, const std::vector<ClockUnitRow>& rows);

// "Enable all": ticks each row whose number and pin both hold digits and which has no
// readings yet. "Clear before and after": empties the readings of every row.
void enableAllClockUnits(std::vector<ClockUnitRow>& rows);
void clearClockUnitReadings(std::vector<ClockUnitRow>& rows);

struct ClockUnitOutcome {
    std::size_t row = 0;  // index in the list
    std::string phone;
    bool set = false;
    std::string before, after;
    std::string error;  // why not, when !set
};

struct ClockUnitRunRequest {
    // The date and time each unit is set to, asked just before it is dialled.
    std::function<info::DateTime()> now = [] { return info::DateTime::localNow(); };
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // True ends the run at once: the unit being set is hung up and no other is dialled
    // (an interrupt, a window closing).
    std::function<bool()> cancelled;
    // True lets the unit being set finish, then ends the run (a Stop button).
    std::function<bool()> stopAfterUnit;
    std::function<void(const ClockUnitOutcome& unitStarting, std::size_t nth, std::size_t count)> onStart;
    std::function<void(const ClockUnitOutcome& result)> onResult;
    // Longest wait for one unit (dial, dialogue and hang-up take well under 2 minutes).
    std::chrono::milliseconds unitTimeout = std::chrono::minutes(4);
};

// Points the engine at the GSM modem of the settings' GSM modem method (its port and serial
// settings), which the clock units are reached through; "" or why not. The engine must be
// idle (no controller connected).
std::string prepareClockUnitLink(TKrLink& link, const data::TKyRen& settings);

// Sets every ticked row's unit through link (a GSM modem link whose thread runs, or which
// waitStep ticks). Rows that cannot be dialled are not dialled; they get an outcome with
// the reason. Returns one outcome per ticked row, in list order.
std::vector<ClockUnitOutcome> runClockUnits(TKrLink& link, std::vector<ClockUnitRow>& rows,
                                            const ClockUnitRunRequest& request);

class Session;
// prepareClockUnitLink on a connection's engine.
std::string prepareClockUnitLink(Session& session, const data::TKyRen& settings);

// runClockUnits as a job, with the job's pacing and cancel (request.waitStep and
// request.cancelled are the job's). No controller is logged in to: the engine dials the
// units itself, and its thread is started for the run when it is not running yet, and
// stopped again afterwards. The outcomes land in `outcomes`; the job is done when it ran.
Job clockUnitsJob(std::vector<ClockUnitRow>& rows, ClockUnitRunRequest request, std::vector<ClockUnitOutcome>& outcomes);

}  // namespace kr::shell

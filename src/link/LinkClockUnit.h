#pragma once
// The GSM clock unit: a sibling product with no PC menu. The engine dials it with a GSM
// data call on the PC's modem, logs in with its access pin, reads its clock, sets it to the
// date and time it was given and hangs up (LINKCMND_SETVIMCORCLOCK on link type 2).
//
// The data call is set up by the same modem steps as a controller's, run as the clock
// unit's own states; every end of the dialogue passes through EXITVC_4, which publishes
// LINKPROG_SETVIMCORCLOCKCOMPLETED. The result (set or not, why not, the unit's clock
// before and after) is read after that event.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

// Rounds of the modem hang-up cycle (pause, escape, ATH) before the port is simply closed:
// a modem that never answers ATH must not hold the list of units up for ever.
inline constexpr int kClockUnitHangupRounds = 3;

struct ClockUnitResult {
    bool set = false;      // the unit took the new date and time
    std::string failure;   // why not ("ERR: ..." as logged); empty when set
    std::string before;    // the unit's clock as it showed it before and after the setting
    std::string after;
};

class LinkClockUnitPart : public LinkPartContext {
public:
    // ---- set by the caller before posting LINKCMND_SETVIMCORCLOCK (any thread) ----
    // The date and time to give the unit; a value out of range gives "100101" / "0000".
    void setDateTime(int year, int month, int day, int hour, int minute);
    std::string dateSet() const;  // yyMMdd
    std::string timeSet() const;  // hhmm

    // ---- read after LINKPROG_SETVIMCORCLOCKCOMPLETED (any thread) ----
    ClockUnitResult result() const;

    // ---- link thread ----
    void begin();                         // a new unit: results emptied
    void setBefore(const std::string& v);
    void setAfter(const std::string& v);
    void markSet();
    void failOnce(const std::string& why);  // keeps the first reason
    bool connected = false;   // the data call reached the unit
    bool dialled = false;     // the number was dialled
    bool running = false;     // between the command and EXITVC_4
    // The time-out message of a modem step whose time-out ends in IDLE (the modem could not
    // be set up), while that step waits.
    std::string idleTimeoutMessage;
    int hangupRounds = 0;

private:
    mutable std::mutex m_;
    std::string date_ = "100101", time_ = "0000";
    ClockUnitResult result_;
};

LinkClockUnitPart& linkClockUnit(TKrLink& link);

// The unit's clock as it prints it in front of key: the text before the key less the one
// character just before it, begun two characters before its first "/" (or at a "/" in the
// first two places), line ends removed. nullopt when the key is missing or stands in the
// first two places.
std::optional<std::string> clockUnitTextBefore(std::string_view rx, std::string_view key);

void registerLinkClockUnit(LinkRegistry& reg);

}  // namespace kr

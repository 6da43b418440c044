/*
 * Sets the controller's clock through the link engine and checks the result by reading the clock
 * back. setClock queues the time entry, then Waiter posts the date entry and waits until the
 * engine's served count for date entries has moved. The engine's info snapshot then gives the time
 * and date, and judgeClockReading compares them with what was set, both counted as minutes since
 * 1970. A reading a day behind just after midnight leads to a second date entry, for the following
 * day, and one more read-back. clockJob runs the same sequence as a job, paced and cancelled by
 * its context.
 */
#include "shell/ClockSet.h"

#include <fmt/core.h>

#include <cstdio>

#include "link/FirmwareFeatures.h"
#include "link/LinkInfo.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

namespace {

constexpr long kMinutesPerDay = 24 * 60;

// Days since 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(int y, int m, int d) {
    using namespace std::chrono;
    // std::chrono's civil calendar handles the month lengths and leap years, so 1970-01-02 gives
    // 1.
    return sys_days{year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}}
        .time_since_epoch()
        .count();
}

// Both instants are put on one minute scale, so a difference across midnight or a month end is a
// plain subtraction: 23:59 to 00:01 of the next day is 2.
long minutesOf(const info::DateTime& t) { return daysFromCivil(t.year, t.month, t.day) * kMinutesPerDay + t.hour * 60 + t.minute; }

// The controller's "hh:mm" and "dd/mm/yyyy"; false when either does not read.
bool readClock(const std::string& time, const std::string& date, info::DateTime& t) {
    char tail = 0;
    // The %c catches any character after the numbers, so "12:30x" scans three fields and is
    // refused. Only an exact "hh:mm" returns 2.
    if (std::sscanf(time.c_str(), "%d:%d%c", &t.hour, &t.minute, &tail) != 2) return false;
    if (std::sscanf(date.c_str(), "%d/%d/%d%c", &t.day, &t.month, &t.year, &tail) != 3) return false;
    t.second = 0;
    return t.validDate() && t.validTime();
}

class Waiter {
public:
    Waiter(TKrLink& link, const ClockSetRequest& r, ClockSetOutcome& out) : link_(link), r_(r), out_(out) {}

    // Posts the date entry and waits for it: the command is over once the entry and the
    // information the engine reads again after it (the time among it) have been served.
    bool setDateAndReadBack(const info::DateTime& date) {
        LinkInfoPart& info = linkInfo(link_);
        // The count is taken before posting. If it has not moved afterwards, the date entry was
        // never served, even when the wait itself ended.
        const std::uint32_t datesBefore = info.served(LINKMACH_PCMENUSETDATE);
        using End = AwaitedCommand::End;
        const auto o = awaitCommand(link_, link_.postCommand(LINKCMND_SETDATE, info::clockParam(date)),
                                    {.pace = r_.waitStep,
                                     .cancelled = r_.cancelled,
                                     .most = r_.stepTimeout});
        // The ways the wait can end are checked in order: a full queue, a cancel, a dropped link,
        // and only then a missing answer.
        if (o.end == End::Refused) return failed("the engine's command queue is full");
        if (o.end == End::Cancelled) return failed("cancelled");
        if (!link_.IsKrLinked()) return failed("the link ended while setting the date");
        if (!o || info.served(LINKMACH_PCMENUSETDATE) == datesBefore) return failed("no answer while setting the date");
        return true;
    }

private:
    bool failed(std::string why) {
        out_.error = std::move(why);
        return false;
    }

    TKrLink& link_;
    const ClockSetRequest& r_;
    ClockSetOutcome& out_;
};

}  // namespace

ClockReading judgeClockReading(const info::DateTime& set, const std::string& time, const std::string& date,
                               int slackMinutes) {
    info::DateTime read;
    if (!set.validDate() || !set.validTime() || !readClock(time, date, read)) return ClockReading::Differs;
    const long ahead = minutesOf(read) - minutesOf(set);
    // Up to slackMinutes ahead allows for the time the read-back took. A reading earlier than the
    // set instant is never taken as set.
    if (ahead >= 0 && ahead <= slackMinutes) return ClockReading::AsSet;
    // A day behind with a midnight between the time set and the time read: the date entry
    // followed the midnight and put the controller back onto the day before.
    const bool pastMidnight = read.hour * 60 + read.minute < set.hour * 60 + set.minute;
    // Example: 23:59 is set on day 10 and 00:00 is read on day 10. ahead is -1439, plus 1440 gives
    // 1, within the slack of 2. Since 00:00 is before 23:59, the result is DayBehind.
    if (pastMidnight && ahead + kMinutesPerDay >= 0 && ahead + kMinutesPerDay <= slackMinutes)
        return ClockReading::DayBehind;
    return ClockReading::Differs;
}

bool dayAfter(const std::string& date, info::DateTime& next) {
    info::DateTime d;
    if (!readClock("00:00", date, d)) return false;
    using namespace std::chrono;
    // The day count one past the date shown is turned back into a year, month and day, so the last
    // day of a month rolls over to the first of the next.
    const year_month_day ymd{sys_days{days{daysFromCivil(d.year, d.month, d.day) + 1}}};
    next = d;
    next.year = static_cast<int>(ymd.year());
    next.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    next.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return true;
}

ClockSetOutcome setClock(TKrLink& link, const ClockSetRequest& request) {
    ClockSetOutcome out;
    const info::DateTime& when = request.when;
    if (!when.validDate() || !when.validTime()) {
        out.error = "not a valid date and time";
        return out;
    }
    Waiter wait(link, request, out);
    LinkInfoPart& info = linkInfo(link);
    // Each read-back keeps the raw reading in out, so both the failure message and the caller see
    // what the controller showed.
    auto readBack = [&] {
        const LinkInfoValues v = info.snapshot(link);
        out.time = v.sTime;
        out.date = v.sDate;
        return judgeClockReading(when, v.sTime, v.sDate);
    };

    // Firmware with TimeWithSeconds gets the LINKCMND_SETTIME6 time command; all other firmware
    // gets LINKCMND_SETTIME.
    const bool withSeconds = firmwareHas(FirmwareFeature::TimeWithSeconds, link.FirmVer(), link.FirmRev());
    // The time entry is only queued, with no wait of its own. Only the date entry posted after it
    // is awaited.
    if (!link.AddLinkCommandParamStr(withSeconds ? LINKCMND_SETTIME6 : LINKCMND_SETTIME, info::clockParam(when))) {
        out.error = "the engine's command queue is full";
        return out;
    }
    if (!wait.setDateAndReadBack(when)) return out;
    ClockReading reading = readBack();

    info::DateTime today;
    // dayAfter starts from the date the controller shows, not from the date that was set, so the
    // second entry moves the controller one day on from where it now is.
    if (reading == ClockReading::DayBehind && dayAfter(out.date, today)) {
        // The time is right and the date a day behind: midnight passed between the two
        // entries. Its date is the day after the one it shows.
        out.dateSetAgain = true;
        if (!wait.setDateAndReadBack(today)) return out;
        reading = readBack();
    }
    // A second reading that is still a day behind, or that differs in any other way, is a failure.
    out.ok = reading == ClockReading::AsSet;
    if (!out.ok)
        out.error = fmt::format("the controller did not take the new time: it reads {} {} after "
                                "{:04}-{:02}-{:02} {:02}:{:02}:{:02} was set",
                                out.time.empty() ? "no time" : out.time, out.date.empty() ? "no date" : out.date,
                                when.year, when.month, when.day, when.hour, when.minute, when.second);
    return out;
}

Job clockJob(const info::DateTime& when, ClockSetOutcome& result) {
    Job job;
    job.name = "clock setting";
    // The pacer and the canceller come from the job's context when the job runs, so the engine's
    // ticks pace the waits and the job's cancel ends them.
    job.work = [when, &result](JobContext& ctx) {
        ClockSetRequest request;
        request.when = when;
        request.waitStep = ctx.pacer();
        request.cancelled = ctx.canceller();
        result = setClock(ctx.link(), request);
        return result.ok ? JobOutcome::done() : JobOutcome::failed(result.error);
    };
    return job;
}

}  // namespace kr::shell

/*
 * Keeps a list of clock units as a five-column CSV file and sets the clock of each ticked unit
 * over a GSM modem call. Each unit has a phone number, an access pin, an enable flag and its
 * before and after readings. parseClockUnits checks the heading and every row, and fails the whole
 * file on the first bad line. clockUnitsLines writes rows with the quoting that splitCsvLine
 * reads. prepareClockUnitLink must set the link up before runClockUnits dials the ticked rows one
 * at a time. Each call writes its readings back into the rows and unticks a unit that was set.
 * clockUnitsJob runs that loop as a job.
 */
#include "shell/ClockUnits.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include <fmt/format.h>

#include "data/DataTextFile.h"
#include "link/KrLink.h"
#include "link/LinkClockUnit.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "shell/ConnMethod.h"
#include "shell/Session.h"

namespace kr::shell {

namespace {

bool hasDigit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// One line split at commas, with "..." quoting ("" inside is a quote); false when a quote
// is left open.
bool splitCsvLine(std::string_view line, std::vector<std::string>& fields) {
    // Starts with one empty field, so an empty line gives one field and "a,,b" gives three.
    fields.assign(1, std::string());
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += '"', ++i;
            else
                quoted = false;
        } else if (c == '"' && fields.back().empty()) {
            // A quote opens quoting only at the start of a field; anywhere else it is kept as
            // text, so ab"c stays ab"c.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    // An open quote runs to the end of the line, because a field never spans lines.
    return !quoted;
}

std::string csvField(const std::string& v) {
    // Only fields that hold a comma or a quote are quoted, with each quote doubled: a"b is written
    // as "a""b".
    if (v.find_first_of(",\"") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string trimmed(std::string s) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

std::string withoutErrPrefix(const std::string& s) { return s.rfind("ERR: ", 0) == 0 ? s.substr(5) : s; }

}  // namespace

std::string clockUnitRowProblem(const ClockUnitRow& row) {
    if (row.phone.empty()) return "no phone number";
    // A comma is refused here whatever isDialString allows.
    if (!isDialString(row.phone) || row.phone.find(',') != std::string::npos)
        return fmt::format("phone number \"{}\" cannot be dialled: only digits, +, * and # are allowed", row.phone);
    if (row.pin.empty()) return "no access pin";
    if (row.pin.size() > kClockUnitPinMax) return fmt::format("the access pin is longer than {} characters", kClockUnitPinMax);
    // Only printable characters from '!' to '~' are allowed, except the comma.
    if (!std::all_of(row.pin.begin(), row.pin.end(),
                     [](unsigned char c) { return c > ' ' && c < 0x7F && c != ','; }))
        return "the access pin holds a blank, a comma or a character that cannot be typed";
    return {};
}

ClockUnitsRead parseClockUnits(const std::vector<std::string>& lines, const std::string& source) {
    ClockUnitsRead r;
    // Any failure clears the rows read so far, so a caller never gets part of a file. Line numbers
    // count from 1.
    const auto fail = [&](std::size_t line, const std::string& why) {
        r.rows.clear();
        r.error = fmt::format("{}: line {}: {}", source, line, why);
        return r;
    };
    std::size_t first = 0;
    while (first < lines.size() && trimmed(lines[first]).empty()) ++first;
    if (first == lines.size()) return fail(1, fmt::format("empty; the first line must be \"{}\"", kClockUnitCsvHeading));
    std::vector<std::string> f;
    if (!splitCsvLine(lines[first], f) || f.size() != 5 || trimmed(f[0]) != "Enable" ||
        trimmed(f[1]) != "Phone Number" || trimmed(f[2]) != "Access Pin" || trimmed(f[3]) != "Before" ||
        trimmed(f[4]) != "After")
        return fail(first + 1, fmt::format("the heading must be \"{}\"", kClockUnitCsvHeading));
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        const std::size_t lineNo = i + 1;
        if (trimmed(lines[i]).empty()) continue;
        if (!splitCsvLine(lines[i], f)) return fail(lineNo, "a quoted field is not closed");
        if (f.size() != 5) return fail(lineNo, fmt::format("{} fields; a unit has 5 ({})", f.size(), kClockUnitCsvHeading));
        const std::string enable = trimmed(f[0]);
        if (enable != "1" && enable != "0") return fail(lineNo, fmt::format("Enable is \"{}\"; use 1 or 0", enable));
        // The check comes before the row is added. Only non-blank data rows count towards the
        // limit, and the first row past it fails the file.
        if (r.rows.size() == kClockUnitMax) return fail(lineNo, fmt::format("more than {} units", kClockUnitMax));
        // Phone and pin are trimmed; the before and after readings are kept as they stand.
        ClockUnitRow row{enable == "1", trimmed(f[1]), trimmed(f[2]), f[3], f[4]};
        // A ticked unit must be dialable; an unticked one may be incomplete, but what it
        // holds must be well-formed.
        const std::string why = clockUnitRowProblem(row);
        // An unticked row fails only for a problem that is not a missing value (the messages
        // starting "no "). So an unticked row with no pin loads, but one with a blank inside its
        // pin does not.
        if (!why.empty() && (row.enable || why.rfind("no ", 0) != 0)) return fail(lineNo, why);
        r.rows.push_back(std::move(row));
    }
    r.ok = true;
    return r;
}

ClockUnitsRead loadClockUnits(const std::string& path) {
    const TextFileLoad file = loadTextFile(path);
    if (!file.ok) {
        ClockUnitsRead r;
        r.error = file.error.text();
        return r;
    }
    return parseClockUnits(file.lines, path);
}

std::vector<std::string> clockUnitsLines(const std::vector<ClockUnitRow>& rows) {
    std::vector<std::string> lines{kClockUnitCsvHeading};
    for (const ClockUnitRow& r : rows)
        lines.push_back(fmt::format("{},{},{},{},{}", r.enable ? 1 : 0, csvField(r.phone), csvField(r.pin),
                                    csvField(r.before), csvField(r.after)));
    return lines;
}

std::string saveClockUnits(const std::string& path, const std::vector<ClockUnitRow>& rows) {
    const std::vector<std::string> lines = clockUnitsLines(rows);
    const TextFileSave saved = saveTextFile(path, lines, kPrivateFileMode);
    return saved.ok ? std::string() : saved.error.text();
}

void enableAllClockUnits(std::vector<ClockUnitRow>& rows) {
    for (ClockUnitRow& r : rows)
        if (hasDigit(r.phone) && hasDigit(r.pin) && r.before.empty() && r.after.empty()) r.enable = true;
}

void clearClockUnitReadings(std::vector<ClockUnitRow>& rows) {
    for (ClockUnitRow& r : rows) r.before.clear(), r.after.clear();
}

std::string prepareClockUnitLink(TKrLink& link, const data::TKyRen& settings) {
    if (!link.isIdle()) return "disconnect from the controller first";
    // Each unit's number and pin are given per call; the method needs only the modem.
    data::TKyRen k = settings;
    k.sKRcommPhoneNo = "0";
    const LoginPrefix prefix = defaultLoginPrefix();
    const LinkSetupResult r = SetLinkFromConnMethod(CONNMETHOD_MOBILE, k, prefix.j1, prefix.modem, false);
    // A missing login is not a failure here, because each call sets its own passcode.
    if (r.error != CONNERR_NONE && r.error != CONNERR_NOLOGIN)
        return std::string(connErrorText(r.error).message) + " (the GSM modem connection method)";
    applyLinkSetup(link, r.setup);
    return {};
}

std::vector<ClockUnitOutcome> runClockUnits(TKrLink& link, std::vector<ClockUnitRow>& rows,
                                            const ClockUnitRunRequest& request) {
    // The ticked rows are collected before any dialling, so the total passed to onStart stays
    // fixed while rows are unticked during the run.
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].enable) due.push_back(i);
    std::vector<ClockUnitOutcome> outcomes;
    for (std::size_t n = 0; n < due.size(); ++n) {
        // Both stops are checked only between units. A call in progress is ended through
        // cancelled, inside its own wait.
        if ((request.cancelled && request.cancelled()) || (request.stopAfterUnit && request.stopAfterUnit())) break;
        ClockUnitRow& row = rows[due[n]];
        ClockUnitOutcome out;
        out.row = due[n];
        out.phone = row.phone;
        if (request.onStart) request.onStart(out, n + 1, due.size());
        const auto finish = [&] {
            if (request.onResult) request.onResult(out);
            outcomes.push_back(out);
        };
        // A ticked row that cannot be dialled is reported and skipped, and the run goes on.
        if (std::string why = clockUnitRowProblem(row); !why.empty()) {
            out.error = why + "; not dialled";
            finish();
            continue;
        }
        CommandWait rest{.pace = request.waitStep, .cancelled = request.cancelled, .most = std::chrono::seconds(60)};
        // A link that will not come free stops the whole run, because every later call needs it.
        if (!awaitRest(link, rest).outcome || !link.isIdle()) {
            out.error = "the link did not become free";
            finish();
            break;
        }
        linkModem(link).setPhoneNumber(row.phone);
        linkLogin(link).setPasscode(row.pin);
        // The time is read just before each call, so every unit gets the time of its own call, to
        // the minute.
        const info::DateTime t = request.now();
        linkClockUnit(link).setDateTime(t.year, t.month, t.day, t.hour, t.minute);
        // The setting's outcome comes when the call is over and the port closed.
        const bool ended = awaitCommand(link, link.postCommand(LINKCMND_SETVIMCORCLOCK),
                                        {.pace = request.waitStep,
                                         .cancelled = request.cancelled,
                                         .most = request.unitTimeout})
                               .outcome.has_value();
        if (!ended) {
            // Cancelled or stuck: the engine hangs up and closes the port on a disconnect.
            // Not waited for when the caller stops the run: it may be a window closing.
            awaitCommand(link, link.postCommand(LINKCMND_DISCONNECT), rest);
        }
        // The result is read even after a failed call, so any readings the unit gave are kept in
        // its row.
        const ClockUnitResult res = linkClockUnit(link).result();
        out.set = ended && res.set;
        out.before = res.before;
        out.after = res.after;
        // Only a call that ended in time and reported the clock set counts as set. A call that
        // ended but did not set keeps the engine's failure text, or the modem message when that
        // text is empty.
        if (!out.set) {
            out.error = withoutErrPrefix(res.failure);
            if (!ended)
                out.error = (request.cancelled && request.cancelled()) ? "stopped by the user"
                                                                       : "no result in time; the call was ended";
            else if (out.error.empty())
                out.error = "the modem did not set up the data call";
        }
        row.before = out.before;
        row.after = out.after;
        // A unit that was set is unticked, so running the list again dials only the units left.
        if (out.set) row.enable = false;
        finish();
    }
    return outcomes;
}

std::string prepareClockUnitLink(Session& session, const data::TKyRen& settings) {
    return prepareClockUnitLink(session.link(), settings);
}

Job clockUnitsJob(std::vector<ClockUnitRow>& rows, ClockUnitRunRequest request, std::vector<ClockUnitOutcome>& outcomes) {
    Job job;
    job.name = "clock units";
    // Each unit is reached by its own call with its own pin, so the job asks for no login first.
    job.needsLogin = false;
    job.work = [&rows, request = std::move(request), &outcomes](JobContext& ctx) mutable {
        request.waitStep = ctx.pacer();
        request.cancelled = ctx.canceller();
        TKrLink& link = ctx.link();
        // The engine is started only when it was found stopped, and the job stops only an engine
        // it started.
        const bool started = !link.running();
        if (started) link.start();
        outcomes = runClockUnits(link, rows, request);
        if (started) link.stop();
        // The job reports done whatever each unit's result; the failures are in outcomes.
        return JobOutcome::done();
    };
    return job;
}

}  // namespace kr::shell

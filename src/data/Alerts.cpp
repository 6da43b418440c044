/*
 * Holds fifteen alerts in a 1-based table and moves them between the file text, the grid and the
 * editor. A read clears a copy of the table and fills one working alert per row through fillAlert.
 * It places each alert at its named number or at the highest free slot, and swaps the copy in only
 * when the scan succeeds. Writing produces a title line, column titles sized to the widest send
 * list, one row per valid alert and an end line; a successful save clears every modified flag. The
 * injected clock dates defaults, undated recurring alerts and the sample alert.
 */
#include "data/Alerts.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

namespace kr {

namespace {

// A type's word in the TYPE column and its label in the grid.
struct AlTypeTexts {
    std::string_view exchange;
    std::string_view grid;
};
// Entries must follow the TAlType numbering, because the read and both text lookups index this
// array by the enum value.
constexpr std::array<AlTypeTexts, kAlTypes> kAlTypeTexts = {{
    {"NONE", "Not set"},
    {"RECUR", "Recurring"},
    {"AUX=", "Aux input"},
    {"BADCODE", "Code lockout"},
    {"BALANCE", "PAYG balance"},
    {"EVCALLP", "Call event"},
    {"EVCODE", "Code event"},
    {"EVCLI", "Authorised event"},
    {"LOWVOLT", "Low battery"},
}};

// SEND1 precedes SEND10 so that the title "SEND1" designates position 1.
constexpr std::array<DataColumn, KrAlerts::kMaxFields> kAlColumns = {{
    {"ALERT", ALCOL_ALERT},   {"TYPE", ALCOL_TYPE},       {"DELAY", ALCOL_DELAY},     {"DATE", ALCOL_DATE},
    {"TIME", ALCOL_TIME},     {"IVALM/D", ALCOL_IVAL},    {"QUOTA", ALCOL_QUOTA},     {"DISCARD", ALCOL_DISCARD},
    {"HOLD", ALCOL_HOLD},     {"FOLLOW", ALCOL_FOLLOW},   {"SEND1", ALCOL_SEND1},     {"SEND10", ALCOL_SEND1 + 9},
    {"SEND2", ALCOL_SEND1 + 1}, {"SEND3", ALCOL_SEND1 + 2}, {"SEND4", ALCOL_SEND1 + 3}, {"SEND5", ALCOL_SEND1 + 4},
    {"SEND6", ALCOL_SEND1 + 5}, {"SEND7", ALCOL_SEND1 + 6}, {"SEND8", ALCOL_SEND1 + 7}, {"SEND9", ALCOL_SEND1 + 8},
    {"TEXT", ALCOL_TEXT},
}};

const DataSetFormat kAlFormat{"alerts", kAlColumns, KrAlerts::kMaxFields, KrAlerts::kAlerts, EndLineRule::Skip,
                              true, false};

// Bounds shared by the read's clamps and ValidateAlert's hints.
constexpr int kMaxDelay = 65535, kMaxMonths = 120, kMaxDays = 3650, kMaxQuota = 2000;

// Only these three types carry a follow-on alert, both in the file and in the grid.
bool isEventType(TAlType t) { return t == ALTYPE_CALLPOINT || t == ALTYPE_ENTRYCODE || t == ALTYPE_CLIACCEPT; }

std::string formatAlTime(const TpTime& t) { return formatTpTime(t); }

// "dd/mm/yyyy": three parts, a part without digits gives 1, 1 or 2010; a real date.
std::optional<TpDate> parseAlDate(std::string_view f) { return parseTpDate(f); }

// "hh:mm": two parts, a part without digits gives 0; a real time of day.
std::optional<TpTime> parseAlTime(std::string_view f) {
    const auto parts = splitFields(f, ':');
    if (parts.size() != 2) return std::nullopt;
    // A missing hour or minute counts as 0. ok() then decides whether the pair is a real time of
    // day.
    const TpTime t{numberOf(parts[0]).value_or(0), numberOf(parts[1]).value_or(0)};
    if (!t.ok()) return std::nullopt;
    return t;
}

// Fills one working alert from a row; answers the alert number the row named (0: none usable).
int fillAlert(const DataRow& row, TAlData& a, bool& haveDate, bool& haveTime, AlDateTime& when, DataIssues& issues) {
    // Empty fields and undesignated fields are skipped, so any setting the row leaves out keeps
    // the default the caller put into the alert.
    int number = 0;
    const auto warn = [&](std::size_t i, std::string what) {
        issues.warn(row.lineNumber(), fmt::format("field {} \"{}\" {}", i + 1, row.field(i), what));
    };
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string_view f = row.field(i);
        const std::uint8_t d = row.designation(i);
        if (f.empty() || d == kNoColumn) continue;
        if (d == ALCOL_ALERT) {
            const std::int32_t v = numberOf(f).value_or(0);
            // A number outside 1..15 leaves number at 0, which makes the caller take the highest
            // free alert.
            if (v >= 1 && v <= KrAlerts::kAlerts)
                number = v;
            else
                warn(i, "is not an alert number 1 to 15: the highest free alert is used");
        } else if (d == ALCOL_TYPE) {
            // The field matches a type when its upper-cased text contains that type's word
            // anywhere. The first match in table order wins, so "NONE" anywhere in the field
            // selects the unused type.
            const std::string up = upperAscii(f);
            bool found = false;
            for (int t = 0; t < kAlTypes && !found; ++t)
                if (up.find(kAlTypeTexts[static_cast<std::size_t>(t)].exchange) != std::string::npos) {
                    a.AlType = static_cast<TAlType>(t);
                    found = true;
                }
            if (!found) warn(i, "is not an alert type");
            // An unmatched or NONE type leaves the alert invalid, and the caller then drops the
            // whole row.
            a.bValid = a.AlType != ALTYPE_UNUSED;
        } else if (d == ALCOL_DELAY) {
            // A field without digits gives 1. Other values are clamped, so 70000 becomes 65535 and
            // -5 becomes 0.
            a.nAuxTrigDelay = std::clamp(numberOf(f).value_or(1), 0, kMaxDelay);
        } else if (d == ALCOL_DATE) {
            if (const auto date = parseAlDate(f)) {
                when.date = *date;
                haveDate = true;
            } else {
                warn(i, "is not a date (dd/mm/yyyy)");
            }
        } else if (d == ALCOL_TIME) {
            if (const auto t = parseAlTime(f)) {
                when.time = *t;
                haveTime = true;
            } else {
                warn(i, "is not a time (hh:mm)");
            }
        } else if (d == ALCOL_IVAL) {
            const auto parts = splitFields(f, '/');
            // "2/7" gives 2 months and 7 days, and a part without digits gives 6 or 0. Any other
            // count of parts gives -1, which forces the 6/0 fallback below.
            const std::int32_t m = parts.size() == 2 ? numberOf(parts[0]).value_or(6) : -1;
            const std::int32_t dd = parts.size() == 2 ? numberOf(parts[1]).value_or(0) : -1;
            if (m < 0 || m > kMaxMonths || dd < 0 || dd > kMaxDays) {
                warn(i, "is not an interval months/days within 0..120/0..3650: 6/0 is used");
                a.nRecurMonths = 6;
                a.nRecurDays = 0;
            } else {
                a.nRecurMonths = m;
                a.nRecurDays = dd;
            }
        } else if (d == ALCOL_QUOTA) {
            // A quota without digits gives 10. 2500 is clamped to 2000.
            a.nQuota = std::clamp(numberOf(f).value_or(10), 0, kMaxQuota);
        } else if (d == ALCOL_DISCARD) {
            parseTimesText(f, a.bTimes, a.DayNight);
        } else if (d == ALCOL_FOLLOW) {
            // A field without digits gives -1, so an unreadable follow-on is warned about and none
            // is used.
            const std::int32_t v = numberOf(f).value_or(-1);
            if (v >= 0 && v <= KrAlerts::kAlerts)
                a.nFollowOn = v;
            else
                warn(i, "is not a follow-on alert 0 to 15: none is used");
        } else if (d >= ALCOL_SEND1 && d < ALCOL_SEND1 + kAlSends) {
            // SEND1..SEND10 map to indices 0..9. Only non-empty fields get this far, so bSend
            // marks positions that hold a number.
            const auto k = static_cast<std::size_t>(d - ALCOL_SEND1);
            a.sSend[k] = std::string(f);
            a.bSend[k] = true;
        } else if (d == ALCOL_TEXT) {
            a.sMessage = std::string(f);
        }
    }
    return number;
}

}  // namespace

std::string_view alTypeExchangeText(TAlType t) {
    // A value outside the table gives an empty text rather than reading past the array.
    return t < kAlTypes ? kAlTypeTexts[t].exchange : std::string_view{};
}
std::string_view alTypeGridText(TAlType t) { return t < kAlTypes ? kAlTypeTexts[t].grid : std::string_view{}; }
std::string alertName(int n) { return n >= 1 && n <= KrAlerts::kAlerts ? fmt::format("Alert {}", n) : "None"; }

AlDateTime alSystemNow() {
    const std::time_t t = std::time(nullptr);
    // localtime_r fills tm with the local time; tm_year counts from 1900 and tm_mon from 0, hence
    // the offsets.
    std::tm tm{};
    ::localtime_r(&t, &tm);
    AlDateTime d;
    d.date = TpDate{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                    std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
    d.time = TpTime{tm.tm_hour, tm.tm_min};
    return d;
}

const DataSetFormat& KrAlerts::format() { return kAlFormat; }

namespace {
constexpr const char* kSampleMessage = "This is a test message which spans several rows in the message area";
}  // namespace

KrAlerts::KrAlerts(KrDataShared& shared, AlClock clock) : shared_(shared), clock_(std::move(clock)) {
    // All fifteen alerts are cleared first; this also sets nAlertsIdx_ to 15.
    ClearAlDataArray(1, kAlerts);
    // The sample alert a new store shows until the first alert file is read.
    TAlData& a = alerts_[3];
    a.bValid = true;
    a.AlType = ALTYPE_RECUR;
    a.bTimes[2] = a.bTimes[3] = true;
    a.DayNight = DAYNIGHT_DAY;
    a.nAuxTrigDelay = 1;
    // Dated by the injected clock, so a test can fix the sample's start.
    a.RecurDateTime = clock_();
    a.nRecurMonths = 2;
    a.nRecurDays = 7;
    a.bRepeat = a.bRePrime = true;
    a.nQuota = 6;
    a.nFollowOn = 0;
    const std::array<const char*, 3> numbers = {"07700900123", "07700900456", "07700900789"};
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        a.sSend[k] = numbers[k];
        a.bSend[k] = true;
    }
    // HoldsOnlySample compares against this exact text to recognise the untouched sample.
    a.sMessage = kSampleMessage;
}

// Any other valid alert, a different message in alert 3, or any modified flag means the store
// holds more than the sample.
bool KrAlerts::HoldsOnlySample() const {
    for (int i = 1; i <= kAlerts; ++i)
        if (i != 3 && alerts_[static_cast<std::size_t>(i)].bValid) return false;
    return alerts_[3].bValid && alerts_[3].sMessage == kSampleMessage && !IsAlModified();
}

// Resets every setting but leaves the grid rows and the valid, modified and insert flags alone.
// Each caller sets those itself.
void KrAlerts::SetAlToDefaults(TAlData& a, const AlDateTime& now) {
    a.AlType = ALTYPE_UNUSED;
    a.Relays = TKrRelays{};
    a.bTimes = TimePeriods{};
    a.DayNight = DAYNIGHT_ALL;
    a.nAuxTrigDelay = 1;
    a.RecurDateTime = now;
    a.nRecurMonths = 6;
    a.nRecurDays = 0;
    a.bRepeat = a.bRePrime = false;
    a.nQuota = 10;
    a.nFollowOn = 0;
    a.sSend.fill(std::string());
    a.bSend.fill(false);
    a.sMessage.clear();
}

void KrAlerts::ClearAlDataArray(int nStart, int nEnd) {
    // Taken once, so every alert cleared in this call gets the same recurrence start.
    const AlDateTime now = clock_();
    // The range is clipped to 1..15: (0, 20) clears all fifteen, and (5, 3) clears none.
    for (int n = std::max(nStart, 1); n <= std::min(nEnd, kAlerts); ++n) {
        TAlData& a = alerts_[static_cast<std::size_t>(n)];
        const std::int32_t months = a.nRecurMonths, days = a.nRecurDays;  // kept, as the editor left them
        SetAlToDefaults(a, now);
        a.nRecurMonths = months;
        a.nRecurDays = days;
        a.bValid = a.bModified = a.bInsert = false;
        a.nAsgStartRow = a.nAsgEndRow = -1;
    }
    // nAlertsIdx_ bounds the rows written and the send-column count. Every assignment to it sets
    // 15.
    nAlertsIdx_ = kAlerts;
}

// An index outside 1..15 yields a fresh default alert. With bDefault, a held alert of unused type
// comes back reset and dated now; otherwise the held copy is returned as it is.
TAlData KrAlerts::GetAlDataFromIdx(int nIdx, bool bDefault) const {
    if (nIdx < 1 || nIdx > kAlerts) {
        TAlData a;
        SetAlToDefaults(a, clock_());
        return a;
    }
    TAlData a = alerts_[static_cast<std::size_t>(nIdx)];
    if (bDefault && a.AlType == ALTYPE_UNUSED) SetAlToDefaults(a, clock_());
    return a;
}

bool KrAlerts::AlReplace(const TAlData& a, int nIdx) {
    if (nIdx < 1 || nIdx > kAlerts) return false;
    TAlData& held = alerts_[static_cast<std::size_t>(nIdx)];
    held = a;
    // Validity follows the type, so replacing with an unused-type alert removes it. The modified
    // flag is set either way.
    held.bValid = a.AlType != ALTYPE_UNUSED;
    held.bModified = true;
    return true;
}

int KrAlerts::MaxAlIndex() const {
    // Counts valid alerts rather than finding the highest one: with only alerts 2 and 9 valid the
    // result is 2.
    int n = 0;
    for (int i = 1; i <= kAlerts; ++i) n += alerts_[static_cast<std::size_t>(i)].bValid ? 1 : 0;
    return n;
}

int KrAlerts::CountSecDialsInAlData(const TAlData& a) {
    // Scanning down from position 10 finds the last used one. A number only at index 3 gives 4,
    // because the empty positions before it are counted too.
    if (!a.bValid) return 0;
    for (int k = kAlSends; k > 0; --k)
        if (a.bSend[static_cast<std::size_t>(k - 1)] || !a.sSend[static_cast<std::size_t>(k - 1)].empty()) return k;
    return 0;
}

int KrAlerts::CountMaxSecDialsInAlerts() const {
    int n = 0;
    for (int i = 1; i <= nAlertsIdx_; ++i) n = std::max(n, CountSecDialsInAlData(alerts_[static_cast<std::size_t>(i)]));
    return n;
}

void KrAlerts::AlDeleteSec(TAlData& a, int nSec) {
    // Indices at or beyond the used count are ignored. Later positions shift down one and the last
    // is emptied: deleting index 0 from numbers at 0, 1 and 2 leaves the old 1 and 2 at 0 and 1.
    if (nSec < 0 || nSec >= CountSecDialsInAlData(a)) return;
    for (auto k = static_cast<std::size_t>(nSec); k + 1 < kAlSends; ++k) {
        a.sSend[k] = a.sSend[k + 1];
        a.bSend[k] = a.bSend[k + 1];
    }
    a.sSend[kAlSends - 1].clear();
    a.bSend[kAlSends - 1] = false;
    a.bModified = true;
}

int KrAlerts::FindAlEmptyIndex() const {
    for (int n = kAlerts; n >= 1; --n)
        if (!alerts_[static_cast<std::size_t>(n)].bValid) return n;
    return -1;
}

// Copies the settings only. The destination keeps its grid rows and its valid, modified and insert
// flags, so the caller decides those.
void KrAlerts::CopyAlert(const TAlData& src, TAlData& dest) {
    const TAlData keep = dest;
    dest = src;
    dest.nAsgStartRow = keep.nAsgStartRow;
    dest.nAsgEndRow = keep.nAsgEndRow;
    dest.bValid = keep.bValid;
    dest.bModified = keep.bModified;
    dest.bInsert = keep.bInsert;
}

bool KrAlerts::IsAlModified() const {
    // Index 0 of the table is never used and is skipped.
    return std::any_of(alerts_.begin() + 1, alerts_.end(), [](const TAlData& a) { return a.bModified; });
}

void KrAlerts::AlUnmodified() {
    for (TAlData& a : alerts_) a.bModified = false;
}

// ---------------------------------------------------------------- reading

KrReadResult KrAlerts::InterpretAlToKrData(std::span<const std::string> lines, const std::string& source) {
    // Records is the count of valid alerts after the read, not the count of rows accepted.
    KrReadResult res;
    // The rows go into a copy of a cleared table; the store changes only when the read succeeds.
    std::array<TAlData, kAlerts + 1> read = alerts_;
    const AlDateTime now = clock_();
    // Every alert in the copy is cleared, so a held alert the file does not name does not survive
    // the read.
    for (int n = 1; n <= kAlerts; ++n) {
        TAlData& a = read[static_cast<std::size_t>(n)];
        SetAlToDefaults(a, now);
        a.bValid = a.bModified = a.bInsert = false;
        a.nAsgStartRow = a.nAsgEndRow = -1;
    }
    // Looks at the copy, so alerts placed by earlier rows of the same file are no longer free.
    const auto highestFree = [&read]() {
        for (int n = kAlerts; n >= 1; --n)
            if (!read[static_cast<std::size_t>(n)].bValid) return n;
        return -1;
    };
    DataSetFormat fmtAll = kAlFormat;
    // Every row is offered to the handler: a row that names a held alert replaces it, so the
    // count of rows is not bounded by the fifteen alerts (the handler bounds the numbers).
    fmtAll.capacity = SIZE_MAX;
    // The handler returns true only when a row filled a free alert. A dropped row or one that
    // replaces an earlier row returns false.
    const ScanOutcome scan =
        scanDataText(lines, fmtAll, shared_.readContext(source), [&](const DataRow& row, std::size_t, DataIssues& issues) {
            TAlData work;
            SetAlToDefaults(work, now);
            bool haveDate = false, haveTime = false;
            AlDateTime when = now;
            const int named = fillAlert(row, work, haveDate, haveTime, when, issues);
            if (!work.bValid) {
                issues.warn(row.lineNumber(), "no alert type (or NONE): the row is not read");
                return false;
            }
            // DATE and TIME must both be readable. With only one of them, the start falls back
            // wholly to now.
            work.RecurDateTime = (haveDate && haveTime) ? when : now;
            // A row naming no usable alert takes the highest alert still free in the copy, so two
            // such rows in an empty file take 15, then 14.
            const int n = named > 0 ? named : highestFree();
            if (n < 0) {
                issues.warn(row.lineNumber(), "all 15 alerts are in use: the row is not read");
                return false;
            }
            TAlData& dest = read[static_cast<std::size_t>(n)];
            if (dest.bValid)
                issues.warn(row.lineNumber(), fmt::format("alert {} appears again; this row replaces the earlier one", n));
            const bool fresh = !dest.bValid;
            // CopyAlert keeps the destination's flags, so bValid is set afterwards. fresh was
            // taken beforehand, so a replacement still reports false.
            CopyAlert(work, dest);
            dest.bValid = true;
            return fresh;
        });
    res.issues = scan.issues;
    // A failed scan returns its issues and leaves alerts_ and the title fields as they were.
    if (!scan.ok) return res;
    shared_.clearTitleFields(true);
    shared_.takeTitle(scan.title);
    alerts_ = read;
    nAlertsIdx_ = kAlerts;
    res.ok = true;
    res.records = static_cast<std::size_t>(MaxAlIndex());
    return res;
}

KrReadResult KrAlerts::ReadAlFromFile(const std::filesystem::path& path) {
    return readDataFileWith(path, [this](auto lines, const std::string& src) { return InterpretAlToKrData(lines, src); });
}

KrReadResult KrAlerts::ReadAlFromStorage() { return ReadAlFromFile(shared_.fileName(DataSetId::Alerts)); }

// ---------------------------------------------------------------- writing

std::string KrAlerts::CreateAlColumnTitles(int nMaxSec) {
    // Fixed columns come first, then SEND1..SENDn with n clipped to 0..10, then TEXT. Alerts using
    // at most three positions give SEND1..SEND3.
    RowBuilder b;
    for (std::string_view t : {"ALERT", "TYPE", "DELAY", "DATE", "TIME", "IVALM/D", "QUOTA", "DISCARD", "HOLD", "FOLLOW"})
        b.add(t);
    for (int k = 1; k <= std::clamp(nMaxSec, 0, kAlSends); ++k) b.add(fmt::format("SEND{}", k));
    b.add("TEXT");
    return b.take();
}

// Writes one row per valid alert in column order. Fields that do not apply to the alert's type are
// left empty. Appends the end line and returns the number of rows written.
int KrAlerts::MakeAlRows(std::vector<std::string>& out, int nMaxSec, int nStart, int nEnd) const {
    nMaxSec = std::clamp(nMaxSec, 0, kAlSends);
    int rows = 0;
    RowBuilder b;
    // Clipped to alerts 1..nAlertsIdx_.
    for (int n = std::max(nStart, 1); n <= std::min(nEnd, nAlertsIdx_); ++n) {
        const TAlData& a = alerts_[static_cast<std::size_t>(n)];
        if (!a.bValid) continue;
        b.add(n);
        b.add(alTypeExchangeText(a.AlType));
        if (a.AlType == ALTYPE_AUXILIARY)
            b.add(a.nAuxTrigDelay);
        else
            b.addEmpty();
        // Only a recurring alert writes its date, time and months/days interval; other types get
        // three empty fields.
        if (a.AlType == ALTYPE_RECUR) {
            b.add(formatTpDate(a.RecurDateTime.date));
            b.add(formatAlTime(a.RecurDateTime.time));
            b.add(fmt::format("{}/{}", a.nRecurMonths, a.nRecurDays));
        } else {
            b.addEmpty().addEmpty().addEmpty();
        }
        b.add(a.nQuota);
        b.add(timesText(a.bTimes, a.DayNight));
        b.addEmpty();  // HOLD
        if (isEventType(a.AlType))
            b.add(a.nFollowOn);
        else
            b.addEmpty();
        // A position not marked present is written empty even if it holds text.
        for (int k = 0; k < nMaxSec; ++k) {
            const auto i = static_cast<std::size_t>(k);
            b.add(a.bSend[i] ? std::string_view(a.sSend[i]) : std::string_view{});
        }
        b.add(a.sMessage);
        out.push_back(b.take());
        ++rows;
    }
    // The end line is appended even when no alert row was written.
    out.emplace_back(kDataEndLine);
    return rows;
}

// Send columns are sized by CountMaxSecDialsInAlerts, so no valid alert's last used position is
// cut off.
std::vector<std::string> KrAlerts::MakeAlFileLines(std::size_t* rows) const {
    std::vector<std::string> lines;
    lines.push_back(shared_.titleLine(true, "SER:"));
    const int sec = CountMaxSecDialsInAlerts();
    lines.push_back(CreateAlColumnTitles(sec));
    const int n = MakeAlRows(lines, sec, 1, kAlerts);
    if (rows) *rows = static_cast<std::size_t>(n);
    return lines;
}

KrWriteResult KrAlerts::WriteAlToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeAlFileLines(&rows);
    // Only a successful save clears the modified flags, so after a failed write the changes still
    // show as unsaved.
    KrWriteResult r = saveDataFile(path, lines, rows);
    if (r.ok) AlUnmodified();
    return r;
}

KrWriteResult KrAlerts::WriteAlFromStorage() { return WriteAlToFile(shared_.fileName(DataSetId::Alerts)); }

// ---------------------------------------------------------------- grid

std::vector<std::string> KrAlerts::AlGridHeadings() {
    // Twenty-two headings; the line breaks stack each heading's words within its column.
    std::vector<std::string> h(kAlGridColumns);
    h[0] = "Alert";
    h[1] = "Alert\r\nType";
    h[2] = "Aux\r\nTrigger\r\nDelay";
    h[3] = "Recur\r\nDate and Time";
    h[4] = "Recur interval\r\nMonths";
    h[5] = "Recur interval\r\nDays";
    h[6] = "Daily\r\nSMS\r\nQuota";
    h[7] = "Follow\r\non\r\nAlert";
    // Columns 8 to 16 hold time periods 1 to 9.
    for (int p = 1; p <= 9; ++p) h[static_cast<std::size_t>(7 + p)] = fmt::format("Time periods\r\n{}", p);
    h[17] = "Day/Night";
    h[18] = "S\r\ne\r\nc";
    h[19] = "Send\r\nto";
    // Column 20 is left without a heading.
    h[21] = "SMS\r\nMessage";
    return h;
}

// Every alert gets at least one row, even when unused. A valid alert gets one row per used send
// position, with its settings on the first row only; three numbers give three rows.
std::vector<AlGridRow> KrAlerts::AlStorageToAsg() const {
    std::vector<AlGridRow> rows;
    for (int n = 1; n <= kAlerts; ++n) {
        const TAlData& a = alerts_[static_cast<std::size_t>(n)];
        const int sends = std::max(1, CountSecDialsInAlData(a));
        for (int k = 0; k < sends; ++k) {
            AlGridRow r;
            r.alert = n;
            r.send = k;
            r.mainRow = k == 0;
            r.cells.assign(kAlGridColumns, std::string());
            if (k == 0) {
                r.cells[0] = alertName(n);
                r.cells[1] = std::string(alTypeGridText(a.AlType));
                if (a.AlType == ALTYPE_RECUR) {
                    r.cells[3] = formatTpDate(a.RecurDateTime.date) + " " + formatAlTime(a.RecurDateTime.time);
                    r.cells[4] = std::to_string(a.nRecurMonths);
                    r.cells[5] = std::to_string(a.nRecurDays);
                }
                if (a.AlType == ALTYPE_AUXILIARY) r.cells[2] = std::to_string(a.nAuxTrigDelay);
                if (isEventType(a.AlType)) r.cells[7] = alertName(a.nFollowOn);
                // Quota, time periods and day/night are shown only for an alert with a type set.
                if (a.AlType != ALTYPE_UNUSED) {
                    r.cells[6] = std::to_string(a.nQuota);
                    // A set period shows as "X", an unset one as an empty cell.
                    for (std::size_t p = 0; p < a.bTimes.size(); ++p) r.cells[8 + p].assign(a.bTimes[p] ? 1 : 0, 'X');
                    r.cells[17] = std::string(dayNightText(a.DayNight));
                }
                r.cells[21] = a.sMessage;
            }
            // Only valid alerts show a send label and number. An unused alert's single row leaves
            // both cells empty.
            if (a.bValid) {
                r.cells[18] = fmt::format("{}:", k + 1);
                r.cells[19] = a.sSend[static_cast<std::size_t>(k)];
            }
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

// Gives one hint per field outside the bounds the read clamps to. The months and the days can each
// add a hint under IVALM/D.
std::vector<KrFieldHint> KrAlerts::ValidateAlert(const TAlData& a) {
    std::vector<KrFieldHint> h;
    if (a.nAuxTrigDelay < 0 || a.nAuxTrigDelay > kMaxDelay) h.push_back({"DELAY", "The delay is 0 to 65535", true});
    if (a.nRecurMonths < 0 || a.nRecurMonths > kMaxMonths) h.push_back({"IVALM/D", "The months are 0 to 120", true});
    if (a.nRecurDays < 0 || a.nRecurDays > kMaxDays) h.push_back({"IVALM/D", "The days are 0 to 3650", true});
    if (a.nQuota < 0 || a.nQuota > kMaxQuota) h.push_back({"QUOTA", "The quota is 0 to 2000", true});
    if (a.nFollowOn < 0 || a.nFollowOn > KrAlerts::kAlerts) h.push_back({"FOLLOW", "The follow-on alert is 0 to 15", true});
    if (a.AlType == ALTYPE_RECUR && (!a.RecurDateTime.date.ok() || !a.RecurDateTime.time.ok()))
        h.push_back({"DATE", "The recurrence start is not a date and time", true});
    return h;
}

}  // namespace kr

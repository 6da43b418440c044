/*
 * Keeps the nine time periods in a fixed array indexed by period number minus one, and converts
 * them to and from the text used for files, streams and exchange with the controller. Every read
 * goes through interpret. It parses into a copy of the table with all use flags cleared and
 * replaces periods_ and the title only when the scan succeeds. It then sets the not-saved and
 * not-uploaded flags according to whether the text came from a file or a download. File lines,
 * upload lists and MaxTpIndex all go through MakeTpRows. SetTpDataByIdx raises both flags on a
 * real change, and ClearTpDataArray lowers them.
 */
#include "data/TimePeriods.h"

#include <algorithm>

#include <fmt/format.h>

namespace kr {

namespace {

// Each value equals the column's position in kTpColumns, which is the designation the reader
// switches on.
enum TTpColumn : std::uint8_t {
    TPCOL_PERIOD = 0, TPCOL_STARTTIME = 1, TPCOL_ENDTIME = 2, TPCOL_WEEKDAYS = 3, TPCOL_STARTDATE = 4,
    TPCOL_ENDDATE = 5,
};

constexpr std::array<DataColumn, KrTimePeriods::kMaxFields> kTpColumns = {{
    {"PERIOD", TPCOL_PERIOD},
    {"START TIME", TPCOL_STARTTIME},
    {"END TIME", TPCOL_ENDTIME},
    {"WEEK DAYS", TPCOL_WEEKDAYS},
    {"START DATE", TPCOL_STARTDATE},
    {"END DATE", TPCOL_ENDDATE},
}};

// The titles only locate the line: the fields are always read in the fixed order. Every
// row ends with a separator, so a row has a seventh, empty field, read and ignored.
const DataSetFormat kTpFormat{"time periods", kTpColumns, KrTimePeriods::kMaxFields + 1,
                              static_cast<std::size_t>(KrTimePeriods::kPeriods), EndLineRule::Stop, true, true};

// Monday comes first, matching the bWeekDays indexes and the weekday digits '1' to '7' in the
// text.
constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

bool anyWeekday(const TTpData& p) { return std::any_of(p.bWeekDays.begin(), p.bWeekDays.end(), [](bool b) { return b; }); }

// Only the use flags and weekdays are cleared; the times and dates keep their values and return
// when a flag is set again.
void clearUse(TTpData& p) {
    p.bStartTimeUse = p.bEndTimeUse = p.bStartDateUse = p.bEndDateUse = false;
    p.bWeekDays.fill(false);
}

std::optional<std::int32_t> partValue(std::string_view part) { return numberOf(part); }

}  // namespace

bool TTpData::inUse() const {
    return bStartTimeUse || bEndTimeUse || bStartDateUse || bEndDateUse || anyWeekday(*this);
}

// Values are zero-padded; for example, {7, 5} gives "07:05".
std::string formatTpTime(const TpTime& t) { return fmt::format("{:02}:{:02}", t.hour, t.minute); }

// For example, 1 March 2024 gives "01/03/2024".
std::string formatTpDate(const TpDate& d) {
    return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(d.day()), static_cast<unsigned>(d.month()),
                       static_cast<int>(d.year()));
}

// The placeholder "-1-1" has no ':', so it gives one part and no time. "24:00" splits cleanly but
// fails ok().
std::optional<TpTime> parseTpTime(std::string_view field) {
    const auto parts = splitFields(field, ':');
    if (parts.size() != 2) return std::nullopt;
    const auto h = partValue(parts[0]);
    const auto m = partValue(parts[1]);
    if (!h || !m) return std::nullopt;
    const TpTime t{*h, *m};
    if (!t.ok()) return std::nullopt;
    return t;
}

std::optional<TpDate> parseTpDate(std::string_view field) {
    const auto parts = splitFields(field, '/');
    if (parts.size() != 3) return std::nullopt;
    const std::int32_t d = partValue(parts[0]).value_or(1);
    const std::int32_t m = partValue(parts[1]).value_or(1);
    const std::int32_t y = partValue(parts[2]).value_or(2010);
    // The ranges are checked before the unsigned casts, so a negative part cannot wrap into a
    // large month or day.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const TpDate date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                      std::chrono::day{static_cast<unsigned>(d)}};
    // This rejects dates that pass the ranges but do not exist, such as 31/02/2024.
    if (!date.ok()) return std::nullopt;
    return date;
}

const DataSetFormat& KrTimePeriods::format() { return kTpFormat; }

KrTimePeriods::KrTimePeriods(KrDataShared& shared) : shared_(shared) {}

// ---------------------------------------------------------------- periods

void KrTimePeriods::ClearTpDataArray(int nMin, int nMax) {
    // The range is clipped; for example, (0, 20) clears periods 1 to 9. Both flags are lowered
    // even when the clipped range is empty.
    for (int n = std::max(nMin, 1); n <= std::min(nMax, kPeriods); ++n) clearUse(periods_[static_cast<std::size_t>(n - 1)]);
    FbTpNotSaved = false;
    FbTpNotUploaded = false;
}

TTpData KrTimePeriods::GetTpDataFromIdx(int nIdx) const {
    // A copy is returned. An out-of-range index yields a default period with nothing in use.
    if (nIdx >= 1 && nIdx <= kPeriods) return periods_[static_cast<std::size_t>(nIdx - 1)];
    return TTpData{};
}

bool KrTimePeriods::SetTpDataByIdx(int nIdx, const TTpData& period) {
    if (nIdx < 1 || nIdx > kPeriods) return false;
    TTpData& held = periods_[static_cast<std::size_t>(nIdx - 1)];
    // An unchanged period leaves the flags alone, so an edit that changes nothing does not mark
    // the table unsaved.
    if (held == period) return false;
    held = period;
    FbTpNotSaved = true;
    FbTpNotUploaded = true;
    return true;
}

// Counts periods in use rather than giving the highest number; periods 2 and 7 in use give 2.
int KrTimePeriods::MaxTpIndex() const { return MakeTpRows(nullptr, 1, kPeriods, false); }

// ---------------------------------------------------------------- reading

void KrTimePeriods::BlankTpStorage() {
    ClearTpDataArray(1, kPeriods);
    shared_.clearTitleFields(false);
}

KrReadResult KrTimePeriods::interpret(std::span<const std::string> lines, const std::string& source, bool fromFile) {
    KrReadResult res;
    // Values are carried over while all flags are cleared, so a period that the text does not name
    // ends up unused.
    std::array<TTpData, kPeriods> read = periods_;
    for (TTpData& p : read) clearUse(p);
    // Marks the periods named by earlier rows, to warn about repeats and to count each period
    // once.
    std::array<bool, kPeriods> seen{};
    const ScanOutcome scan = scanDataText(lines, kTpFormat, shared_.readContext(source),
                                          [&](const DataRow& row, std::size_t, DataIssues& issues) {
        int period = -1;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string_view f = row.field(i);
            const std::uint8_t d = row.designation(i);
            if (d == TPCOL_PERIOD) {
                const std::int32_t v = numberOf(f).value_or(-1);
                // "0", "10" or a field without a number rejects the whole row.
                period = (v >= 1 && v <= kPeriods) ? v : -1;
                if (period == -1) {
                    issues.warn(row.lineNumber(), fmt::format("period \"{}\" is not 1 to 9: the row is not read", f));
                    return false;
                }
                TTpData& p = read[static_cast<std::size_t>(period - 1)];
                if (seen[static_cast<std::size_t>(period - 1)])
                    issues.warn(row.lineNumber(),
                                fmt::format("period {} appears again; this row replaces the earlier one", period));
                // A repeated period is cleared before its fields are read, so the later row
                // replaces the earlier one rather than merging with it.
                clearUse(p);
                continue;
            }
            // Fields before the period number, and empty fields such as the trailing seventh one,
            // change nothing.
            if (period == -1 || f.empty()) continue;
            TTpData& p = read[static_cast<std::size_t>(period - 1)];
            if (d == TPCOL_STARTTIME || d == TPCOL_ENDTIME) {
                const auto t = parseTpTime(f);
                const bool start = d == TPCOL_STARTTIME;
                // The value is overwritten only by a good parse, but the flag always follows the
                // parse, so "-1-1" turns the time off without a warning.
                if (t) (start ? p.StartTime : p.EndTime) = *t;
                (start ? p.bStartTimeUse : p.bEndTimeUse) = t.has_value();
                if (!t && f != "-1-1")
                    issues.warn(row.lineNumber(), fmt::format("field {} \"{}\" is not a time (hh:mm); not used", i + 1, f));
            } else if (d == TPCOL_WEEKDAYS) {
                // Digits 1 to 7 set days and other characters are ignored; for example, "135" sets
                // Monday, Wednesday and Friday.
                for (char c : f)
                    if (c >= '1' && c <= '7') p.bWeekDays[static_cast<std::size_t>(c - '1')] = true;
            } else if (d == TPCOL_STARTDATE || d == TPCOL_ENDDATE) {
                const auto date = parseTpDate(f);
                const bool start = d == TPCOL_STARTDATE;
                if (date) (start ? p.StartDate : p.EndDate) = *date;
                (start ? p.bStartDateUse : p.bEndDateUse) = date.has_value();
                if (!date)
                    issues.warn(row.lineNumber(),
                                fmt::format("field {} \"{}\" is not a date (dd/mm/yyyy); not used", i + 1, f));
            }
        }
        if (period == -1) {
            issues.warn(row.lineNumber(), "no period number: the row is not read");
            return false;
        }
        // A period counts once however many rows name it.
        const bool first = !seen[static_cast<std::size_t>(period - 1)];
        seen[static_cast<std::size_t>(period - 1)] = true;
        // Only the first row naming a period counts, so scan.records is the number of distinct
        // periods.
        return first;
    });
    res.issues = scan.issues;
    if (!scan.ok) return res;
    // This lowers both flags and clears the held periods before the parsed table replaces them.
    // The branches below then raise the flags according to the source.
    ClearTpDataArray(1, kPeriods);
    shared_.clearTitleFields(false);
    shared_.takeTitle(scan.title);
    periods_ = read;
    res.ok = true;
    res.records = scan.records;
    // A file read with no periods leaves both flags lowered, as ClearTpDataArray left them.
    if (fromFile && res.records > 0) {
        FbTpNotUploaded = true;
        FbTpNotSaved = false;
    } else if (!fromFile) {
        // Downloaded periods are held only here until they are saved: closing the window
        // or opening another file asks about them.
        FbTpNotSaved = true;
        FbTpNotUploaded = false;
    }
    return res;
}

KrReadResult KrTimePeriods::InterpretTpToKrData(std::span<const std::string> lines, const std::string& source) {
    return interpret(lines, source, false);
}

KrReadResult KrTimePeriods::ReadTpFromFile(const std::filesystem::path& path) {
    return readDataFileWith(path, [this](auto lines, const std::string& src) { return interpret(lines, src, true); });
}

KrReadResult KrTimePeriods::ReadTpFromStorage() { return ReadTpFromFile(shared_.fileName(DataSetId::TimePeriods)); }

KrReadResult KrTimePeriods::ReadTpFromStream(std::istream& in, const std::string& source) {
    const std::vector<std::string> lines = readStreamLines(in);
    // A stream is treated like a file read, not like a download.
    return interpret(lines, source, true);
}

// ---------------------------------------------------------------- writing

std::string KrTimePeriods::CreateTpColumnTitles() {
    RowBuilder b;
    for (const DataColumn& c : kTpColumns) b.add(c.name);
    return b.take();
}

int KrTimePeriods::MakeTpRows(std::vector<std::string>* out, int nMin, int nMax, bool bAdd) const {
    // A reversed range collapses to nMax alone; for example, (5, 3) covers only period 3. Periods
    // are counted even when nothing is written.
    nMin = std::min(nMin, nMax);
    int used = 0;
    RowBuilder b;
    for (int n = std::max(nMin, 1); n <= std::min(nMax, kPeriods); ++n) {
        const TTpData& p = periods_[static_cast<std::size_t>(n - 1)];
        if (!p.inUse()) continue;
        ++used;
        if (!bAdd || !out) continue;
        const bool dates = p.bStartDateUse || p.bEndDateUse;
        const bool days = anyWeekday(p);
        std::string weekdays;
        for (std::size_t k = 0; k < p.bWeekDays.size(); ++k)
            if (p.bWeekDays[k]) weekdays += static_cast<char>('1' + k);
        b.add(n);
        // "-1-1" holds a time's position when a later field is used. For example, with only
        // weekdays 6 and 7 set, the row is 2, -1-1, -1-1, 67, then empty dates. The start time
        // also needs a placeholder when only the end time is used.
        b.add(p.bStartTimeUse ? formatTpTime(p.StartTime) : (p.bEndTimeUse || days || dates) ? "-1-1" : "");
        b.add(p.bEndTimeUse ? formatTpTime(p.EndTime) : (days || dates) ? "-1-1" : "");
        b.add(weekdays);
        b.add(p.bStartDateUse ? formatTpDate(p.StartDate) : "");
        b.add(p.bEndDateUse ? formatTpDate(p.EndDate) : "");
        b.addEmpty();  // every row ends with a separator
        out->push_back(b.take());
    }
    // END is added whenever rows are written, even with no period in use.
    if (bAdd && out) out->emplace_back(kDataEndLine);
    return used;
}

std::vector<std::string> KrTimePeriods::MakeTpFileLines(std::size_t* rows) const {
    std::vector<std::string> lines;
    lines.push_back(shared_.titleLine(true, "SER:"));
    lines.push_back(CreateTpColumnTitles());
    const int n = MakeTpRows(&lines, 1, kPeriods, true);
    if (rows) *rows = static_cast<std::size_t>(n);
    return lines;
}

KrWriteResult KrTimePeriods::WriteTpToFile(const std::filesystem::path& path) {
    std::size_t rows = 0;
    const std::vector<std::string> lines = MakeTpFileLines(&rows);
    KrWriteResult r = saveDataFile(path, lines, rows);
    // Only the not-saved flag is cleared; a saved table can still be waiting for upload.
    if (r.ok) FbTpNotSaved = false;
    return r;
}

KrWriteResult KrTimePeriods::WriteTpFromStorage() { return WriteTpToFile(shared_.fileName(DataSetId::TimePeriods)); }

KrUploadList KrTimePeriods::BuildTpUploadList(bool bErase) const {
    auto list = makeExchangeList();
    list->push_back(shared_.titleLine(bErase, "SER:"));
    // The upload carries the same title, column titles and rows as the file, with the title's
    // first argument set by bErase.
    list->push_back(CreateTpColumnTitles());
    const int rows = MakeTpRows(list.get(), 1, kPeriods, true);
    return finishUploadList(std::move(list), static_cast<std::size_t>(rows), kUploadProgressMax);
}

KrUploadList KrTimePeriods::BuildTpBulkEraseList(bool bErase) const {
    return makeBulkEraseList(shared_, bErase, kBulkEraseProgressMax);
}

// ---------------------------------------------------------------- descriptions

std::string KrTimePeriods::TpDescription(const TTpData& p) {
    std::vector<std::string> lines;
    if (p.bStartTimeUse) lines.push_back("Start time: " + formatTpTime(p.StartTime));
    if (p.bEndTimeUse) lines.push_back("End time: " + formatTpTime(p.EndTime));
    if (anyWeekday(p)) {
        std::string s = "Weekdays: ";
        for (std::size_t k = 0; k < kDayNames.size(); ++k)
            if (p.bWeekDays[k]) (s += kDayNames[k]) += ' ';
        lines.push_back(std::move(s));
    }
    if (p.bStartDateUse) lines.push_back("Start date: " + formatTpDate(p.StartDate));
    if (p.bEndDateUse) lines.push_back("End date: " + formatTpDate(p.EndDate));
    if (lines.empty()) return "--- Not set ---";
    std::string out;
    for (const std::string& l : lines) {
        // Lines are joined with CR LF, without a trailing separator.
        if (!out.empty()) out += "\r\n";
        out += l;
    }
    return out;
}

std::string KrTimePeriods::TpDescriptionTitle(int n) { return fmt::format("Time period {}", n); }

std::vector<KrFieldHint> KrTimePeriods::ValidateTpPeriod(const TTpData& p) {
    std::vector<KrFieldHint> h;
    // Only limits whose use flag is set are checked. Field errors carry true in the last member,
    // and the date order hint carries false.
    if (p.bStartTimeUse && !p.StartTime.ok()) h.push_back({"START TIME", "The start time is not a time of day", true});
    if (p.bEndTimeUse && !p.EndTime.ok()) h.push_back({"END TIME", "The end time is not a time of day", true});
    if (p.bStartDateUse && !p.StartDate.ok()) h.push_back({"START DATE", "The start date is not a date", true});
    if (p.bEndDateUse && !p.EndDate.ok()) h.push_back({"END DATE", "The end date is not a date", true});
    // The order of the dates is compared only when both are used and real, so a bad date is
    // reported once.
    if (p.bStartDateUse && p.bEndDateUse && p.StartDate.ok() && p.EndDate.ok() && p.EndDate < p.StartDate)
        h.push_back({"END DATE", "The end date is before the start date", false});
    return h;
}

}  // namespace kr

#pragma once
// The nine time periods of the controller. Dials, incoming numbers, entry codes and
// alerts name them (their TIMES texts) to limit when they apply. A period may limit the
// time of day (start, end), the days of the week and a range of dates; each limit applies
// only when its use flag is set.
//
// Text form (files and exchange with the controller):
//   KY-REN  SER:102345  ERASE  Main Street
//   PERIOD  START TIME  END TIME  WEEK DAYS  START DATE  END DATE
//   1       07:30       18:00     12345      01/03/2024  31/10/2024   <- every row ends with a tab
//   2       -1-1        -1-1      67                                   <- "-1-1": time not used
//   END
// Times are hh:mm, dates dd/mm/yyyy, always; they never depend on the machine's locale.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/KrDataExchange.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"
#include "data/RelayRecords.h"

namespace kr {

// A time of day to the minute.
struct TpTime {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    bool operator==(const TpTime&) const = default;
    bool ok() const { return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59; }
};

using TpDate = std::chrono::year_month_day;
inline constexpr TpDate kTpDefaultDate{std::chrono::year{2010}, std::chrono::January, std::chrono::day{1}};

struct TTpData {
    TpTime StartTime;
    TpTime EndTime;
    bool bStartTimeUse = false;
    bool bEndTimeUse = false;
    TpDate StartDate = kTpDefaultDate;
    TpDate EndDate = kTpDefaultDate;
    bool bStartDateUse = false;
    bool bEndDateUse = false;
    std::array<bool, 7> bWeekDays{};  // Monday (0) to Sunday (6)
    bool operator==(const TTpData&) const = default;
    // In use when a time, a weekday or a date limit is used.
    bool inUse() const;
};

// "hh:mm" and "dd/mm/yyyy".
std::string formatTpTime(const TpTime& t);
std::string formatTpDate(const TpDate& d);
// A time field: split at ':', exactly two parts, each with digits, a valid time.
std::optional<TpTime> parseTpTime(std::string_view field);
// A date field: split at '/', exactly three parts; a part without digits gives day 1,
// month 1 or year 2010; the result must be a real date with a year 1..9999.
std::optional<TpDate> parseTpDate(std::string_view field);

class KrTimePeriods {
public:
    static constexpr int kPeriods = 9;  // numbered 1..9
    static constexpr std::size_t kMaxFields = 6;
    static constexpr int kUploadProgressMax = 8;
    static constexpr int kDownloadProgressMax = 8;
    static constexpr int kBulkEraseProgressMax = 3;
    static const DataSetFormat& format();

    explicit KrTimePeriods(KrDataShared& shared);
    KrTimePeriods(const KrTimePeriods&) = delete;
    KrTimePeriods& operator=(const KrTimePeriods&) = delete;

    // Changed since the last save / upload (see the setters and readers).
    bool bTpNotSaved() const { return FbTpNotSaved; }
    bool bTpNotUploaded() const { return FbTpNotUploaded; }
    void setTpNotSaved(bool v) { FbTpNotSaved = v; }
    void setTpNotUploaded(bool v) { FbTpNotUploaded = v; }

    // Periods nMin..nMax (clipped to 1..9): use flags and weekdays cleared, the values
    // left; both flags cleared.
    void ClearTpDataArray(int nMin, int nMax);
    // A copy of period nIdx (1..9); for another number a period with nothing in use.
    TTpData GetTpDataFromIdx(int nIdx) const;
    // Stores period nIdx (1..9) when it differs from the held one, and then raises both
    // flags. False when nIdx is outside or nothing changed.
    bool SetTpDataByIdx(int nIdx, const TTpData& period);
    // Periods in use.
    int MaxTpIndex() const;

    // ---- Files, streams and exchange lists. A read parses into a temporary table; only a
    // successful one replaces the periods and the title fields.
    void BlankTpStorage();
    // After a successful file read that gave a period: not uploaded, saved.
    KrReadResult ReadTpFromStorage();
    KrReadResult ReadTpFromFile(const std::filesystem::path& path);
    KrReadResult ReadTpFromStream(std::istream& in, const std::string& source = "stream");
    // After a download: not saved (held only in memory), not to be uploaded. records =
    // distinct periods read.
    KrReadResult InterpretTpToKrData(std::span<const std::string> lines, const std::string& source = "download");

    // Title line with ERASE, column titles, the rows of the periods in use, END (written
    // also with no period in use, so that no stale file is left). On success the
    // "not saved" flag is cleared.
    KrWriteResult WriteTpFromStorage();
    KrWriteResult WriteTpToFile(const std::filesystem::path& path);
    std::vector<std::string> MakeTpFileLines(std::size_t* rows = nullptr) const;

    // Upload: empty when no period is in use; progress maximum 8.
    KrUploadList BuildTpUploadList(bool bErase) const;
    // Bulk erase: the title line and END; progress maximum 3.
    KrUploadList BuildTpBulkEraseList(bool bErase) const;

    // ---- List level.
    static std::string CreateTpColumnTitles();
    // Appends the rows of the periods nMin..nMax in use and END when bAdd; returns the
    // number of periods in use.
    int MakeTpRows(std::vector<std::string>* out, int nMin, int nMax, bool bAdd) const;

    // ---- Descriptions shown beside other data sets' TIMES cells.
    // Lines joined by CR LF: "Start time: hh:mm", "End time: hh:mm", "Weekdays: Mon Tue ",
    // "Start date: dd/mm/yyyy", "End date: dd/mm/yyyy"; "--- Not set ---" when nothing is used.
    static std::string TpDescription(const TTpData& period);
    static std::string TpDescriptionTitle(int n);  // "Time period n"

    // ---- Validation for the editor.
    static std::vector<KrFieldHint> ValidateTpPeriod(const TTpData& period);

private:
    KrReadResult interpret(std::span<const std::string> lines, const std::string& source, bool fromFile);

    KrDataShared& shared_;
    std::array<TTpData, kPeriods> periods_{};
    bool FbTpNotSaved = false;
    bool FbTpNotUploaded = false;
};

}  // namespace kr

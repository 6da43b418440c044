#pragma once
// Alerts: the fifteen SMS messages the controller sends to up to ten telephone numbers when
// something happens (a recurring schedule, an auxiliary input, a code lockout, a low PAYG
// balance, a call point / entry code / authorised caller event, a low supply). Call
// points, incoming numbers and entry codes name one of them as their event alert.
//
// Text form (files only; alerts have no controller transfer of their own):
//   KY-REN  SER:102345  ERASE  Main Street
//   ALERT TYPE DELAY DATE TIME IVALM/D QUOTA DISCARD HOLD FOLLOW SEND1 .. SENDn TEXT
//   3     RECUR      01/03/2024  08:15  1/0  6  34 D    07700900123 ... message
//   END
//
// Alert numbers never overrun the table: a row naming no usable number (none, or outside
// 1..15) takes the highest free alert and is dropped when all fifteen are in use.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataText.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"
#include "data/Relay.h"
#include "data/RelayRecords.h"
#include "data/TimePeriods.h"

namespace kr {

enum TAlType : std::uint8_t {
    ALTYPE_UNUSED = 0,
    ALTYPE_RECUR = 1,
    ALTYPE_AUXILIARY = 2,
    ALTYPE_BADCODELOCK = 3,
    ALTYPE_BALANCE = 4,
    ALTYPE_CALLPOINT = 5,
    ALTYPE_ENTRYCODE = 6,
    ALTYPE_CLIACCEPT = 7,
    ALTYPE_LOWVOLTAGE = 8,
};
inline constexpr int kAlTypes = 9;
// "NONE", "RECUR", "AUX=", ... as written in the TYPE column.
std::string_view alTypeExchangeText(TAlType t);
// "Not set", "Recurring", "Aux input", ... as the grid shows them.
std::string_view alTypeGridText(TAlType t);
// "None" for 0, "Alert 1" .. "Alert 15" (how other grids name an alert).
std::string alertName(int n);

// A civil date and time to the minute (the controller's local time; no time zone).
struct AlDateTime {
    TpDate date = kTpDefaultDate;
    TpTime time{};
    bool operator==(const AlDateTime&) const = default;
};
// "Now", injected so that the sample alert and undated recurring alerts are testable.
using AlClock = std::function<AlDateTime()>;
AlDateTime alSystemNow();

inline constexpr int kAlSends = 10;

struct TAlData {
    std::int32_t nAsgStartRow = -1;
    std::int32_t nAsgEndRow = -1;
    bool bValid = false;
    bool bModified = false;
    bool bInsert = false;
    TAlType AlType = ALTYPE_UNUSED;
    TKrRelays Relays{};  // held and cleared with the alert, never written
    TimePeriods bTimes{};
    TDayNight DayNight = DAYNIGHT_ALL;
    std::int32_t nAuxTrigDelay = 1;  // 0..65535
    AlDateTime RecurDateTime{};
    std::int32_t nRecurMonths = 6;   // 0..120
    std::int32_t nRecurDays = 0;     // 0..3650
    bool bRepeat = false, bRePrime = false;  // held, never written
    std::int32_t nQuota = 10;        // 0..2000
    std::int32_t nFollowOn = 0;      // 0 none, 1..15
    std::array<std::string, kAlSends> sSend{};  // send positions 1..10 at index 0..9
    std::array<bool, kAlSends> bSend{};
    std::string sMessage;
};

// Column designations.
enum TAlColumn : std::uint8_t {
    ALCOL_ALERT = 0, ALCOL_TYPE = 1, ALCOL_DELAY = 2, ALCOL_DATE = 3, ALCOL_TIME = 4, ALCOL_IVAL = 5,
    ALCOL_QUOTA = 6, ALCOL_DISCARD = 7, ALCOL_HOLD = 8, ALCOL_FOLLOW = 9, ALCOL_SEND1 = 10, ALCOL_TEXT = 20,
};

// The alert grid as texts, for any front end: fifteen alerts, one main row each and one row
// per further send position.
struct AlGridRow {
    int alert = 0;       // 1..15
    int send = 0;        // send position shown on this row, from 0
    bool mainRow = true;
    std::vector<std::string> cells;  // kAlGridColumns texts
};
inline constexpr int kAlGridColumns = 22;

class KrAlerts {
public:
    static constexpr int kAlerts = 15;
    static constexpr std::size_t kMaxFields = 21;
    static const DataSetFormat& format();

    // Creation puts the sample recurring alert into alert 3, dated clock().
    explicit KrAlerts(KrDataShared& shared, AlClock clock = alSystemNow);
    KrAlerts(const KrAlerts&) = delete;
    KrAlerts& operator=(const KrAlerts&) = delete;

    // Alerts nStart..nEnd (clipped to 1..15) cleared as unused; nAlertsIdx = 15.
    void ClearAlDataArray(int nStart, int nEnd);
    static void SetAlToDefaults(TAlData& a, const AlDateTime& now);
    TAlData GetAlDataFromIdx(int nIdx, bool bDefault) const;
    bool AlReplace(const TAlData& a, int nIdx);
    int MaxAlIndex() const;  // valid alerts
    int nAlertsIdx() const { return nAlertsIdx_; }
    // Send positions up to the last one holding a number or marked present; 0 when invalid.
    static int CountSecDialsInAlData(const TAlData& a);
    int CountMaxSecDialsInAlerts() const;
    static void AlDeleteSec(TAlData& a, int nSec);
    int FindAlEmptyIndex() const;  // highest alert not in use, -1 when all are
    static void CopyAlert(const TAlData& src, TAlData& dest);
    bool IsAlModified() const;
    void AlUnmodified();
    // The alerts are still the sample a new store starts with: alert 3 as made, the rest
    // unused (no file was read, nothing was entered).
    bool HoldsOnlySample() const;

    // ---- files. A read parses into a copy; only a successful one replaces the alerts.
    KrReadResult ReadAlFromStorage();
    KrReadResult ReadAlFromFile(const std::filesystem::path& path);
    KrReadResult InterpretAlToKrData(std::span<const std::string> lines, const std::string& source);
    KrWriteResult WriteAlFromStorage();
    KrWriteResult WriteAlToFile(const std::filesystem::path& path);
    std::vector<std::string> MakeAlFileLines(std::size_t* rows = nullptr) const;

    // ---- list level.
    static std::string CreateAlColumnTitles(int nMaxSec);
    int MakeAlRows(std::vector<std::string>& out, int nMaxSec, int nStart, int nEnd) const;

    // ---- grid and editor.
    static std::vector<std::string> AlGridHeadings();
    std::vector<AlGridRow> AlStorageToAsg() const;
    static std::vector<KrFieldHint> ValidateAlert(const TAlData& a);

private:
    KrDataShared& shared_;
    AlClock clock_;
    std::array<TAlData, kAlerts + 1> alerts_{};  // 1..15 used
    int nAlertsIdx_ = kAlerts;
};

}  // namespace kr

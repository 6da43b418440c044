#pragma once
// Incoming numbers: the callers the controller recognises by their calling line number.
// Each has a reference text, an answer delay (while the call rings unanswered, hanging up
// operates the relays), a tone match, an SMS authorisation level, an event alert, time
// periods with a day/night condition and up to sixteen relay operations.
//
// Text form (files, clipboard, exchange with the controller):
//   KY-REN  SER:102345  ERASE  Main Street
//   CLI NAME DELAY MATCH SMSAUTH ALERT TIMES P0S1RA P0S1RB P0S2RA P0S2RB [PnS1RA PnS1RB...]
//   rows...     (relay fields only on rows whose answer delay is above 0)
//   END
//
// Controllers before firmware revision 116 hold only 900 numbers; an upload of more is
// refused until the caller agrees to send the first 900.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/Clipboard.h"
#include "data/DataText.h"
#include "data/KrDataExchange.h"
#include "data/KrDataRecords.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"
#include "data/Relay.h"
#include "data/RelayRecords.h"

namespace kr {

struct TIcData {
    std::int32_t nAsgRow = -1;
    bool bValid = false;
    bool bModified = false;
    bool bInsert = false;
    std::string sPhone;              // the calling number, dial characters only; the key
    std::string sName;               // reference text ("Display Message")
    std::int32_t nAnsDelay = 0;      // seconds; relays act only when above 0
    std::int32_t nMatch = 0;         // tone match 0..7
    std::int32_t nSMSauthLvl = 7;    // SMS authorisation level 0..7
    std::int32_t nEvent = 0;         // event alert 0..15 (0 none)
    TKrRelays Relays{};
    TimePeriods bTimes{};
    TDayNight DayNight = DAYNIGHT_ALL;
};

enum TIcColumn : std::uint8_t {
    ICCOL_CLI = 0, ICCOL_NAME = 1, ICCOL_DELAY = 2, ICCOL_TIMES = 3, ICCOL_MATCH = 4, ICCOL_SMSAUTH = 5,
    ICCOL_ALERT = 6, ICCOL_P0S1RA = 7, ICCOL_P7S1RB = 24,
};

// The controller's firmware as the information queries report it; -1 when not known.
struct KrFirmware {
    int version = -1;
    int revision = -1;
};

// What an incoming-number upload request comes to.
enum class IcUploadStatus {
    Ready,        // the list is built (KrUploadList::list)
    Empty,        // nothing to send
    MaxExceeded,  // the unit holds fewer numbers than the list; nothing built
};
struct IcUpload {
    IcUploadStatus status = IcUploadStatus::Empty;
    KrUploadList upload;
    std::size_t recordsSent = 0;  // held records the list was built from (900 when limited)
};

class KrIncomingNumbers {
public:
    static constexpr std::size_t kCapacity = 1300;
    static constexpr std::size_t kInsertLimit = 1299;
    static constexpr std::size_t kMaxFields = 25;
    static constexpr std::size_t kOldUnitCapacity = 900;  // firmware revision below 116
    static constexpr int kFullCapacityRevision = 116;
    static constexpr std::int32_t kMaxAnswerDelay = 300;
    static const DataSetFormat& format();

    // Texts of the capacity warning and its confirmation.
    static constexpr std::string_view kCapacityWarning =
        "Warning: incoming numbers list exceeds the capacity of the connected unit";
    static std::string capacityConfirmCaption();  // "Confirm continue upload with the first 900 incoming numbers"
    static constexpr std::string_view kCapacityConfirmMessage =
        "Looks like the incoming numbers list\r\nexceeds the capacity of the remote unit";

    explicit KrIncomingNumbers(KrDataShared& shared);
    KrIncomingNumbers(const KrIncomingNumbers&) = delete;
    KrIncomingNumbers& operator=(const KrIncomingNumbers&) = delete;

    const KrRecordStore<TIcData>& records() const { return store_; }
    std::size_t MaxIcIndex() const { return store_.size(); }

    // ---- Capacity of the connected unit. Only the revision decides; an unknown revision
    // counts as an old unit.
    static std::size_t unitCapacity(const KrFirmware& fw);
    // True when more numbers are held than the unit holds: the window shows kCapacityWarning.
    bool exceedsUnitCapacity(const KrFirmware& fw) const { return store_.size() > unitCapacity(fw); }

    // ---- Files, streams and exchange lists (see KrEntryCodes for the rules).
    void BlankIcStorage();
    KrReadResult ReadIcFromStorage();
    KrReadResult ReadIcFromFile(const std::filesystem::path& path);
    KrReadResult ReadIcFromStream(std::istream& in, const std::string& source = "stream");
    KrReadResult InterpretIcToKrData(std::span<const std::string> lines, const std::string& source = "download");

    KrWriteResult WriteIcFromStorage();
    KrWriteResult WriteIcToFile(const std::filesystem::path& path);
    std::vector<std::string> MakeIcFileLines(std::size_t* rows = nullptr) const;

    // Upload: nothing held gives Empty; more than the unit holds without bLimitUpload
    // gives MaxExceeded and builds nothing; with bLimitUpload only the first records up
    // to the unit's capacity are sent. Progress maximum 2 x rows + 4.
    IcUpload BuildIcUploadList(bool bErase, const KrFirmware& fw, bool bLimitUpload) const;
    // Bulk erase: the title line and END; progress maximum 3.
    KrUploadList BuildIcBulkEraseList(bool bErase) const;

    // ---- Clipboard.
    bool SendIcToClipboard(IClipboard& clipboard, long long nStartIdx, long long nEndIdx) const;
    KrPasteResult PasteIcFromClipboard(IClipboard& clipboard, long long nIdx);

    // ---- List level.
    static std::string CreateIcColumnTitles(int nMaxPanel);
    std::size_t MakeIcRows(std::vector<std::string>& out, int nMaxPanel, long long nStart, long long nEnd) const;
    // Highest relay panel among the records of the range with a number and an answer delay.
    int CountMaxRelayPanelInIncoming(long long nStart, long long nEnd) const;

    // ---- Records.
    TIcData GetIcDataFromIdx(long long nIdx, bool bDefault) const;
    bool IcInsert(const TIcData& record, long long nInsert) { return store_.insert(record, nInsert, true); }
    bool IcReplace(const TIcData& record, long long nIdx) { return store_.replace(record, nIdx); }
    bool IcDelete(long long nDelete) { return store_.erase(nDelete); }
    bool IcAdd(const TIcData& record) { return store_.add(record); }
    bool InsertIcIntoKrData(const TIcData& record, int nARow) { return insertFromEditor(store_, record, nARow); }
    TIcData FindIcInKrData(const TIcData& record, bool bDefault) const;
    long long IsIcInKrData(const TIcData& record) const { return findValidAtAsgRow(store_, record); }
    static TIcData SetIcToDefaults(TIcData record);
    bool IsIcModified() const { return store_.isModified(); }
    void IcUnmodified(long long nStart, long long nEnd) { store_.unmodified(nStart, nEnd); }
    void setAsgRow(long long nIdx, int row);

    static int CountRelayOpsInIcData(const TIcData& r) { return CountRelayOps(r.Relays); }
    static TIcData IcDeleteRlyOp(TIcData r, int nOp);

    // ---- Validation for the editor and before an upload.
    static std::vector<KrFieldHint> ValidateIcRecord(const TIcData& r);

private:
    KrDataShared& shared_;
    KrRecordStore<TIcData> store_;
};

}  // namespace kr

#pragma once
// Entry codes, access tones and special functions: each record ties a trigger (a key
// sequence on a panel keypad, tones from a telephone keypad, a word in a received SMS or
// one of the controller's own events) to up to sixteen relay operations, with a display
// message, time periods, a day/night condition and the keypads on which it applies.
//
// Text form (files, clipboard, exchange with the controller):
//   KY-REN  SER:102345  ERASE  Main Street
//   TONE CODE SPECIAL NAME MATCH ALERT TIMES P0S1RA P0S1RB P0S2RA P0S2RB [PnS1RA PnS1RB...] [KEYPAD] [TRIGGER]
//   rows...
//   END
// KEYPAD is written when a record needs it (an entry code, an SMS or network function,
// or keypads restricted to some panels); TRIGGER when an SMS function is held.
#include <array>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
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

enum TEcFunc : std::uint8_t {
    ECFUNC_NONE = 0,
    ECFUNC_ACCESSTONE = 1,
    ECFUNC_ENTRYCODE = 2,
    ECFUNC_EXITRELEASE = 3,
    ECFUNC_PANELUSE = 4,
    ECFUNC_CALLPROG = 5,
    ECFUNC_ALARM = 6,
    ECFUNC_SPEAKNOW = 7,
    ECFUNC_ENTER = 8,
    ECFUNC_1STBUTTON = 9,
    ECFUNC_2NDBUTTON = 10,
    ECFUNC_TRADE = 11,
    ECFUNC_1STTIMED = 12,
    ECFUNC_2NDTIMED = 13,
    ECFUNC_CONCIERGE = 14,
    ECFUNC_TEMPLATE = 15,
    ECFUNC_1STSECDIAL = 16,
    ECFUNC_2NDSECDIAL = 17,
    ECFUNC_CAMERALIGHT = 18,
    ECFUNC_NETWORK = 19,
    ECFUNC_MIKEBLOWER = 20,
    ECFUNC_SMS1 = 21,
    ECFUNC_SMS2 = 22,
    ECFUNC_SMS3 = 23,
    ECFUNC_SMS4 = 24,
    ECFUNC_SMS5 = 25,
    ECFUNC_SMS6 = 26,
    ECFUNC_SMS7 = 27,
};
inline constexpr std::size_t kEcFuncs = 28;

// The exchange text of a function ("NONE", "TONE", "CODE", "EXIT", ... "SMS-7") and the
// editor's text ("Select", "Access tone", ...); empty for a value outside the list.
std::string_view ecFuncExchangeText(TEcFunc f);
std::string_view ecFuncGridText(TEcFunc f);
inline bool isSmsFunc(TEcFunc f) { return f >= ECFUNC_SMS1 && f <= ECFUNC_SMS7; }

inline constexpr std::size_t kEcKeypads = 8;       // keypads (panels) 0..7
inline constexpr std::size_t kEcKeypadSlots = 10;  // array slots

struct TEcData {
    std::int32_t nAsgRow = -1;
    bool bValid = false;
    bool bModified = false;
    bool bInsert = false;
    TEcFunc Func = ECFUNC_NONE;
    std::string sName;      // display message, one display line (20 characters in the editor)
    std::int32_t nMatch = 0;  // tone match, written for access tones only
    std::string sSequence;  // key sequence, or the trigger word of an SMS function
    std::int32_t nEvent = 0;  // event alert 0..15 (0 none)
    TKrRelays Relays{};
    TimePeriods bTimes{};
    TDayNight DayNight = DAYNIGHT_ALL;
    std::array<bool, kEcKeypadSlots> bKeypads{};  // none set: all keypads
    std::int32_t nOption = 0;  // network function: 0 Master, 1 Backup, 2 Relay only
};

// Column designations.
enum TEcColumn : std::uint8_t {
    ECCOL_TONE = 0, ECCOL_CODE = 1, ECCOL_SPECIAL = 2, ECCOL_NAME = 3, ECCOL_MATCH = 4, ECCOL_ALERT = 5,
    ECCOL_TIMES = 6, ECCOL_P0S1RA = 7, ECCOL_P7S1RB = 24, ECCOL_KEYPAD = 25, ECCOL_TRIGGER = 26,
};

class KrEntryCodes {
public:
    static constexpr std::size_t kCapacity = 500;
    static constexpr std::size_t kInsertLimit = 499;
    static constexpr std::size_t kMaxFields = 27;
    static constexpr std::size_t kNameLength = 20;   // one display line
    static constexpr std::size_t kSequenceMax = 8;
    static const DataSetFormat& format();

    explicit KrEntryCodes(KrDataShared& shared);
    KrEntryCodes(const KrEntryCodes&) = delete;
    KrEntryCodes& operator=(const KrEntryCodes&) = delete;

    const KrRecordStore<TEcData>& records() const { return store_; }
    std::size_t MaxEcIndex() const { return store_.size(); }

    // ---- Files, streams and exchange lists. A read parses into a temporary array; only
    // a successful one replaces the records and the title fields.
    void BlankEcStorage();
    KrReadResult ReadEcFromStorage();
    KrReadResult ReadEcFromFile(const std::filesystem::path& path);
    KrReadResult ReadEcFromStream(std::istream& in, const std::string& source = "stream");
    KrReadResult InterpretEcToKrData(std::span<const std::string> lines, const std::string& source = "download");

    // Title line with ERASE, column titles, rows, END (an empty set too, so that no stale
    // file is left behind). On success the modification flags are cleared.
    KrWriteResult WriteEcFromStorage();
    KrWriteResult WriteEcToFile(const std::filesystem::path& path);
    std::vector<std::string> MakeEcFileLines(std::size_t* rows = nullptr) const;

    // Upload: title, column titles, rows, END and a line holding one CR; empty when no
    // record or no row. Progress maximum 2 x rows + 4.
    KrUploadList BuildEcUploadList(bool bErase) const;
    // Bulk erase: the title line and END; progress maximum 3.
    KrUploadList BuildEcBulkEraseList(bool bErase) const;

    // ---- Clipboard.
    bool SendEcToClipboard(IClipboard& clipboard, long long nStartIdx, long long nEndIdx) const;
    // Never changes the title fields; counts the records placed and reports refused ones.
    KrPasteResult PasteEcFromClipboard(IClipboard& clipboard, long long nIdx);

    // ---- List level.
    struct Columns {
        int nMaxPanel = 0;
        bool bKeypad = false;
        bool bTrigger = false;
    };
    // The optional columns of a text holding records nStart..nEnd.
    Columns EcColumnsFor(long long nStart, long long nEnd) const;
    static std::string CreateEcColumnTitles(const Columns& c);
    std::size_t MakeEcRows(std::vector<std::string>& out, const Columns& c, long long nStart, long long nEnd) const;
    int CountMaxRelayPanelInEntryCodes(long long nStart, long long nEnd) const;
    // The KEYPAD field of a record: "M"/"B"/"R" (network), "SILENT" or digits (SMS),
    // "ALL" or digits (others).
    static std::string KeypadText(const TEcData& r);

    // ---- Records.
    TEcData GetEcDataFromIdx(long long nIdx, bool bDefault) const;
    bool EcInsert(const TEcData& record, long long nInsert) { return store_.insert(record, nInsert, true); }
    bool EcReplace(const TEcData& record, long long nIdx) { return store_.replace(record, nIdx); }
    bool EcDelete(long long nDelete) { return store_.erase(nDelete); }
    bool EcAdd(const TEcData& record) { return store_.add(record); }
    bool InsertEcIntoKrData(const TEcData& record, int nARow) { return insertFromEditor(store_, record, nARow); }
    TEcData FindEcInKrData(const TEcData& record, bool bDefault) const;
    long long IsEcInKrData(const TEcData& record) const { return findValidAtAsgRow(store_, record); }
    static TEcData SetEcToDefaults(TEcData record);
    bool IsEcModified() const { return store_.isModified(); }
    void EcUnmodified(long long nStart, long long nEnd) { store_.unmodified(nStart, nEnd); }
    void setAsgRow(long long nIdx, int row);

    static int CountRelayOpsInEcData(const TEcData& r) { return CountRelayOps(r.Relays); }
    // Removes relay operation nOp and marks the record modified (unchanged when nOp is outside).
    static TEcData EcDeleteRlyOp(TEcData r, int nOp);

    // ---- Validation for the editor and before an upload.
    static std::vector<KrFieldHint> ValidateEcRecord(const TEcData& r);
    // Records shown for an upload whose sequence is a lone "*": older controllers read it
    // as an empty field and lose the record's relay operations.
    std::size_t CountLoneBlankSequences() const;
    // An upload to a Device of this firmware revision (-1 unknown) loses a record: it holds a
    // lone "*" sequence and the Device reads "*" as an empty field. The user is asked first,
    // with kLoneBlankCaption and kLoneBlankMessage.
    bool LoneBlankUploadNeedsConfirm(int firmwareRevision) const {
        return firmwareRevision < kBlankFieldCharFromRevision && CountLoneBlankSequences() > 0;
    }
    static constexpr std::string_view kLoneBlankCaption = "Confirm relay operations upload";
    static constexpr std::string_view kLoneBlankMessage =
        "The upload contains a lone * which the remote\r\nDevice will interpret as a blank field.\r\n"
        "This will cause the relay operation to be lost.\r\nContinue with upload?";

private:
    KrDataShared& shared_;
    KrRecordStore<TEcData> store_;
};

}  // namespace kr

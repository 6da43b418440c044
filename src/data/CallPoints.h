#pragma once
// Call points: the directory of the door-entry system. Each call point has a number (the
// speed dial or button a visitor uses), a name, up to ten telephone numbers dialled in
// turn with their ringing time, time periods, day/night condition and media, and may
// carry a display tag that binds it to a page of a panel's display ("@45 P:3" in its name).
//
// Text form (files, clipboard, exchange with the controller):
//   KY-REN  SER:102345  ERASE  Main Street
//   GROUP ID NAME SMS MATCH ALERT DIAL1 RING1 TIMES1 MEDIA1 ... [DTAGL1 DTAGL2]
//   rows...
//   END
#include <array>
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

namespace kr {

inline constexpr int kCpDials = 10;      // dial positions in use
inline constexpr int kCpDialSlots = 11;  // array slots (one spare)

struct TDtag {
    std::array<std::string, 3> sDtagLine{};  // two used
    std::int32_t nDtagPanel = 1;             // 0..7
    std::int32_t nDtagPage = -1;             // 40..63, -1 none
    bool bDtagValid = false;
};

struct TCpData {
    TCpData() { nRing.fill(30); }
    std::int32_t nAsgRow = -1;
    std::int32_t nAsgBlkRow = -1;
    bool bValid = false;
    bool bContracted = false;
    bool bModified = false;
    bool bInsert = false;
    std::int32_t nBlock = 0;  // group
    std::string sCallPoint;   // number, the key; empty for a group header
    std::string sName;
    std::int32_t nSMS = 0;    // 0..8
    std::int32_t nMatch = 0;  // 0..7
    TDtag dTag;
    std::int32_t nEvent = 0;  // 0 none, 1..15 alert
    std::array<std::string, kCpDialSlots> sPhone{};
    std::array<bool, kCpDialSlots> bPhone{};
    std::array<std::uint8_t, kCpDialSlots> Media{};  // 0 audio, 1 video
    std::array<std::int32_t, kCpDialSlots> nRing{};  // 10..240, 30 by default
    std::array<TimePeriods, kCpDialSlots> bTimes{};
    std::array<TDayNight, kCpDialSlots> DayNight{};
};

// Column designations (also the order of a full column-title line).
enum TCpColumn : std::uint8_t {
    CPCOL_GROUP = 0, CPCOL_ID = 1, CPCOL_NAME = 2, CPCOL_SMS = 3, CPCOL_MATCH = 4, CPCOL_ALERT = 5,
    CPCOL_DIAL1 = 6, CPCOL_RING1 = 16, CPCOL_TIMES1 = 26, CPCOL_MEDIA1 = 36,
    CPCOL_DTAGL1 = 46, CPCOL_DTAGL2 = 47,
};

struct CpReadResult : KrReadResult {
    bool bDtagInUse = false;  // at least one record read has a valid display tag
};

struct CpPasteResult : KrReadResult {
    std::size_t parsed = 0;  // records found on the clipboard
    std::size_t placed = 0;  // records that went into the store
};

class KrCallPoints {
public:
    static constexpr std::size_t kCapacity = 2000;
    static constexpr std::size_t kInsertLimit = 1999;  // an insert is refused once this many are held
    static constexpr std::size_t kMaxFields = 48;
    static const DataSetFormat& format();

    explicit KrCallPoints(KrDataShared& shared);
    KrCallPoints(const KrCallPoints&) = delete;
    KrCallPoints& operator=(const KrCallPoints&) = delete;

    const KrRecordStore<TCpData>& records() const { return store_; }
    std::size_t MaxCpIndex() const { return store_.size(); }
    bool bCpFileChanged = false;  // cleared with the title flags by CpUnmodified(.., true)

    // ---- Files, streams and exchange lists. Every read parses into a temporary array
    // first; only a successful read replaces the records and the title fields. Before a
    // read the caller sets the expected system title (the read may change it to the
    // title text found in the file).
    void BlankCpStorage();
    CpReadResult ReadCpFromStorage();  // the file named by CpFileName
    CpReadResult ReadCpFromFile(const std::filesystem::path& path);
    CpReadResult ReadCpFromStream(std::istream& in, const std::string& source = "stream");
    // A file's bytes, in any of the encodings files are read in; its lines are parsed
    // where they stand, never copied.
    CpReadResult ReadCpFromText(std::string_view bytes, const std::string& source);
    // Parses lines (a downloaded exchange list, a loaded file) into the store.
    CpReadResult InterpretCpToKrData(std::span<const std::string> lines, const std::string& source = "download");
    CpReadResult InterpretCpToKrData(std::span<const std::string_view> lines, const std::string& source);

    // Writes the file named by CpFileName: title line with ERASE, column titles, rows,
    // END. An empty set is written in that form with no rows. On success the modification
    // flags are cleared; on failure the old file and the flags are left as they were.
    KrWriteResult WriteCpFromStorage();
    KrWriteResult WriteCpToFile(const std::filesystem::path& path);
    // The text a file holds (also used by the generator of site file sets).
    std::vector<std::string> MakeCpFileLines(std::size_t* rows = nullptr) const;

    // Files and the clipboard carry the DTAGL columns when the last text read had them, or
    // when display tags are in use (DtagIPEenable) and a held record has a valid tag.
    // The list of an upload (title, column titles without display tags, rows, END and a
    // line holding one CR); empty when no record or no row would be sent.
    KrUploadList BuildCpUploadList(bool bErase) const;
    // The list of a bulk erase: the title line and END.
    KrUploadList BuildCpBulkEraseList(bool bErase) const;

    // ---- Clipboard.
    bool SendCpToClipboard(IClipboard& clipboard, long long nStartIdx, long long nEndIdx) const;
    // Pastes at nIdx (-2: at the end). Never changes the title fields. The result counts
    // the records placed; records refused because the store is full are reported.
    CpPasteResult PasteCpFromClipboard(IClipboard& clipboard, long long nIdx);

    // ---- List level.
    std::string CreateCpColumnTitles(int nMaxDials, bool bNoDtag) const;
    // Appends one row per written record and END; returns the rows made. alignHeaders
    // writes a group header with later dials or a tag with empty RING/TIMES/MEDIA fields
    // so that every field stays under its title (files and clipboard).
    std::size_t MakeCpRows(std::vector<std::string>& out, int nMaxDials, long long nStart, long long nEnd,
                           bool bNoDtag, bool alignHeaders) const;
    int CountMaxDialsInCallPoints(long long nStart, long long nEnd) const;
    bool writesDtagColumns(bool bNoDtag) const;

    // ---- Records.
    TCpData GetCpDataFromIdx(long long nIdx, bool bDefault) const;
    bool CpInsert(TCpData record, long long nInsert, bool bInsFlag);
    bool CpReplace(const TCpData& record, long long nIdx) { return store_.replace(record, nIdx); }
    bool CpDelete(long long nDelete) { return store_.erase(nDelete); }
    bool CpAdd(const TCpData& record) { return store_.add(record); }
    bool InsertCpIntoKrData(const TCpData& record, int nARow, bool bInsFlag);
    TCpData FindCpInKrData(const TCpData& record, bool bDefault) const;
    long long IsCpInKrData(const TCpData& record) const;
    static TCpData SetCpToDefaults(TCpData record);
    bool IsCpModified() const { return store_.isModified(); }
    void CpUnmodified(long long nStart, long long nEnd, bool bClear);
    void setAsgRow(long long nIdx, int row);  // grid presentation records where a record is shown

    // ---- Call point operations.
    static int CountSecDialsInCpData(const TCpData& record);
    static TCpData CpDeleteSec(TCpData record, int nSec);
    std::string FindNextAvailableCpNumber(std::string_view sStart) const;
    void CpNodeContract(bool bContracted, long long nIdx);

    // ---- Display tags.
    static void ClearDtag(TDtag& tag);
    static void CopyDtag(const TDtag& src, TDtag& dest) { dest = src; }
    static bool DtagNameToPageAndPanel(TCpData& record);
    static void DtagPageAndPanelToName(TCpData& record);
    int GetEmptyDtagPage(int nPanel) const;
    int CountValidDtags() const;
    // The two tag lines of a call point whose name carries a valid tag ("@45 P:3"); false
    // when there is no such record. A change marks the record modified.
    bool setDtagLines(long long nIdx, std::string_view line1, std::string_view line2);
    // The last text read carried the DTAGL columns: files keep them (writesDtagColumns).
    bool dtagColumnsRead() const { return dtagColumnsRead_; }

private:
    bool dtagColumnsRead_ = false;
    KrDataShared& shared_;
    KrRecordStore<TCpData> store_;
};

}  // namespace kr

#pragma once
// Display messages: the pages that panels with a text display show (the idle welcome, the
// text shown when a call point is not found, relay messages, user pages; the pages
// "USER 40" to "USER 63" are filled from the display tags of call points). A message
// names its page and carries four display lines for one panel.
//
// Store: 8 panels of 64 message slots. Each panel numbers its own slots from 0; a message
// read or stored takes the next free slot of its panel.
//
// Text form (files and exchange with the controller):
//   KY-REN  SER:102345  ERASE  Main Street
//   PANEL  MESSAGE  LINE1  LINE2  LINE3  LINE4
//   0      WELCOME (IDLE)  "  Welcome to    "  ...
//   END
// Stored lines are padded with blanks to at least 20 characters; the editor's up and down
// arrows are stored as the four-character escapes "\x01" and "\x02".
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/CallPoints.h"
#include "data/KrDataExchange.h"
#include "data/KrDataSetIo.h"
#include "data/KrDataShared.h"
#include "data/RelayRecords.h"

namespace kr {

struct TDmData {
    bool bDmValid = false;
    bool bDmModified = false;
    std::int32_t nDmPanel = 0;    // 0..7
    std::int32_t nDmNumber = -1;  // 1..64: position of the name in the message name list; -1 unknown name
    std::int32_t nDmGvRow = -1;   // row in the editor grid
    std::string sDmDescription;   // message name
    std::array<std::string, 4> sDmLCDCline{};
};

// One row of the message editor: what it shows and where the message is stored.
struct DmGridRow {
    std::int32_t nNumber = -1;
    std::int32_t nPanel = 0;
    std::string sName;
    std::string sText;          // the four lines joined by CR LF, escapes shown as arrows
    std::int32_t nFromPanel = -1;  // the message the row was made from; -1 for a new row
    std::int32_t nFromSlot = -1;
};

// What an upload hands to the engine: the list and the display bank to select first.
struct DmUpload {
    KrUploadList upload;  // empty: nothing to send
    int nBank = 0;
};
// What a download needs: an empty list for the engine to fill, and the bank, panel and
// first message number to ask for.
struct DmDownloadRequest {
    KrExchangeListPtr list;
    int nBank = 0;
    int nPanel = 0;
    int nNumber = 0;
};

inline constexpr std::string_view kDmUpArrow = "\u2191";    // shown for "\x01"
inline constexpr std::string_view kDmDownArrow = "\u2193";  // shown for "\x02"

// The message name list: numbers 1..64.
std::int32_t DmNameToNumber(std::string_view name);  // -1 when not in the list
std::string DmNumberToName(std::int32_t n);          // empty outside 1..64

// Editor text of stored lines: joined by CR LF, "\x01" shown as an up arrow, "\x02" as a
// down arrow, any other "\x" escape with two hexadecimal digits dropped; a backslash not
// starting such an escape is shown as it is.
std::string DmLinesToEditorText(const std::array<std::string, 4>& lines);
// Stored lines of an editor text: arrows become the escapes; CR, LF or CR LF end a line;
// each line is padded with blanks to 20 characters (longer lines are kept whole); lines
// after the fourth are dropped; display lines the text no longer has become blank, so a
// line deleted in the editor stays deleted.
std::array<std::string, 4> DmEditorTextToLines(std::string_view text);

class KrDisplayMessages {
public:
    static constexpr int kPanels = 8;
    static constexpr int kSlots = 64;
    static constexpr std::size_t kMaxFields = 6;
    static constexpr std::size_t kLineWidth = 20;
    static constexpr int kMessageNames = 64;
    // Display banks of the controller: 13 "Standard LCD 4L x 20C", 30..32 COG 1L..3L x 16C.
    static constexpr int kBankStandard = 13;
    static constexpr int kBankCog2x16 = 31;  // "COG LCD 2L x 16C": where display tags' messages go
    static const DataSetFormat& format();

    explicit KrDisplayMessages(KrDataShared& shared);
    KrDisplayMessages(const KrDisplayMessages&) = delete;
    KrDisplayMessages& operator=(const KrDisplayMessages&) = delete;

    // The message at panel 0..7, slot 0..63; nullptr outside.
    const TDmData* message(int nPanel, int nSlot) const;
    // Messages held (valid) on a panel, and in all.
    int CountMessages(int nPanel) const;
    int CountMessages() const;

    // ---- Files and exchange lists. A read parses into a temporary table; only a
    // successful one replaces the messages and the title fields.
    KrReadResult ReadDmFromStorage();
    KrReadResult ReadDmFromFile(const std::filesystem::path& path);
    // Every panel is replaced by the messages of the lines.
    KrReadResult ScanDmFromLines(std::span<const std::string> lines, const std::string& source);
    // After a download of one panel: that panel is replaced; rows of other panels are
    // ignored (with a warning), so other panels are never overwritten.
    KrReadResult InterpretDmToKrData(int nPanel, std::span<const std::string> lines,
                                     const std::string& source = "download");

    // Title line with ERASE, column titles, every valid message, END (also with none, so
    // that no stale file is left).
    KrWriteResult WriteDmFromStorage();
    KrWriteResult WriteDmToFile(const std::filesystem::path& path);
    std::vector<std::string> MakeDmFileLines(std::size_t* rows = nullptr) const;

    // Upload of panels nStartPanel..nEndPanel: with bErase every valid message, without it
    // only the modified ones; empty when there is no row. Progress maximum 2 x rows.
    DmUpload BuildDmUploadList(int nBank, int nStartPanel, int nEndPanel, bool bErase) const;
    // Download of one panel (0..7); nullopt for another panel.
    static std::optional<DmDownloadRequest> BuildDmDownloadRequest(int nBank, int nPanel, int nNumber);

    // ---- List level.
    static std::string CreateDmColumnTitles();
    // Rows of panels nStartPnl..nEndPnl (clamped to 0..7) and slots nStart..nEnd (at most
    // 63, a start above the end lowered to it), then END.
    std::size_t MakeDmRows(std::vector<std::string>& out, int nStartPnl, int nEndPnl, bool bErase, int nStart,
                           int nEnd) const;

    // ---- Messages.
    // Clears slots nStart..nEnd of a panel (clipped) and their modified flags.
    void ClearDmDataArray(int nPanel, int nStart, int nEnd);
    void ClearAll();
    // Marks a message modified; false when panel or slot is outside.
    bool DmStorageModified(int nPnl, int nIdx);
    bool IsDmModified() const;
    void DmUnmodified();
    // Messages of a panel that are valid (bErase) or modified (!bErase).
    int CountValidDispMsgs(int nPanel, bool bErase) const;
    // Stores an editor text as the message at a panel and slot; false (nothing stored)
    // when panel or slot is outside.
    bool DisplayPageToDmStorage(int nPanel, int nIdx, std::string_view sLCDC, std::string_view sDesc);

    // ---- The editor grid.
    // One row per held message, panels 0 to 7, slots in order; records each row in nDmGvRow.
    std::vector<DmGridRow> DmStorageToGridView();
    struct GridResult {
        int stored = 0;
        int skippedPanel = 0;  // rows naming a panel outside 0..7
        int skippedFull = 0;   // rows of a panel whose 64 slots are taken
    };
    // The grid becomes the held messages: each panel is rebuilt from its rows in grid
    // order, so a message is never left behind in a slot the grid no longer shows.
    // A row keeps the modified flag of the message it came from unless it changed;
    // changed and new rows are marked modified.
    GridResult GridViewToDmStorage(std::span<const DmGridRow> rows);

    // Messages from the display tags of call points: nothing (0) when no call point has a
    // valid tag; otherwise every panel is cleared and each tag gives a message of its
    // panel named after its page, lines 1 and 2 from the tag, marked modified. Returns
    // the number of messages made.
    int DtagBuildDms(std::span<const TCpData> callPoints);

    // ---- Validation for the editor.
    static std::vector<KrFieldHint> ValidateDmMessage(const TDmData& m);

private:
    using Table = std::array<std::array<TDmData, kSlots>, kPanels>;
    static void storePage(TDmData& m, int nPanel, std::string_view sLCDC, std::string_view sDesc);
    KrReadResult scan(std::span<const std::string> lines, const std::string& source, int onlyPanel);
    static int freeSlot(const std::array<TDmData, kSlots>& panel);

    KrDataShared& shared_;
    Table table_{};
};

}  // namespace kr

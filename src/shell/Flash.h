#pragma once
// TKrFlash: the flash table and its row procedures, toolkit-free, for every front end.
//
// The table has 27 rows (numbered 2 to 28 as in the window, rows 0 and 1 being headings)
// of 16 columns: three check boxes (enable, erase, S file), the block size of the S file,
// slave address, start and end sector, start address, byte count, file name (relative to
// the table file's folder), packet size, and what the tool writes: the PC file's CRC, the
// controller's CRC, the progress, a message and an error code.
//
// A table is kept in a text file: one line of the column headings, then one line per row,
// fields separated by TAB, the check boxes as 0/1. It is read strictly: a bad line is
// reported with its number and nothing is loaded.
//
// The row procedures post their commands through a FlashPort (the engine in the program,
// a recorder in tests). FlashSequencer drives them from the engine's progress events:
//   write: erase (when ticked) -> write -> the controller's CRC -> next row
//   read:  read -> save the file and compare the CRCs -> next row
// Where the table could program the wrong thing, it takes the safe course:
//  - a row found further down becomes the current row, so no region is done twice;
//  - an erase that cannot be made (a sector missing) skips the write of that row;
//  - a byte count above 67 584 transfers 67 584 bytes and the controller is told so;
//    a count of 0 or less is refused (code 6);
//  - a row file shorter than its byte count is refused (code 9), nothing stale is sent;
//  - a read saves only the bytes received;
//  - a row is green only when the controller's CRC came and equals the PC's.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkEnums.h"
#include "link/LinkFlash.h"

namespace kr {

class TKrLink;
using LinkCommandId = std::uint64_t;  // as link/KrLink.h names it

inline constexpr int kFlashFirstRow = 2;
inline constexpr int kFlashLastRow = 28;
inline constexpr int kFlashRows = kFlashLastRow - kFlashFirstRow + 1;
inline constexpr int kFlashColumns = 16;
inline constexpr int kFlashTableColumns = 11;  // the columns a table file keeps (0 to 10)
inline constexpr int kFlashInitMemoryMax = 71;

// Column headings as the window shows them.
extern const std::array<const char*, kFlashColumns> kFlashHeadings;
// The heading line of a table file (the headings of columns 0 to 10, line breaks as spaces).
std::string flashTableHeadingLine();

// Error codes of a row and their texts (code 9 is this tool's own: a short row file).
enum FlashRowError : int {
    FLASHERR_NONE = 0,
    FLASHERR_FILENOTFOUND = 1,
    FLASHERR_SLAVE = 2,
    FLASHERR_STARTSECT = 3,
    FLASHERR_ENDSECT = 4,
    FLASHERR_STARTADDR = 5,
    FLASHERR_SIZE = 6,
    FLASHERR_FILENAME = 7,
    FLASHERR_PACKET = 8,
    FLASHERR_FILESHORT = 9,
};
const char* flashErrorText(int code);

enum class FlashColour : std::uint8_t { Normal, Current, Green, Red };

struct FlashRow {
    bool enable = false, erase = false, sfile = false;
    std::string lcdpSize, slaveAddr, startSect, endSect, startAddr, byteCount, fileName, packetSize;
    // Written by the tool.
    std::string fileCrc, flashCrc;  // four upper-case hexadecimal digits, or empty
    int progress = 0, progressMax = 0;
    std::string message;
    int errorCode = FLASHERR_NONE;
    bool erased = false;            // its erase completed in this run
    std::optional<FlashColour> sfileColour;  // set by the S-file generation

    // Text of column c (0..15); check boxes as "0"/"1".
    std::string cell(int c) const;
};

// A numeric cell is given when it holds at least one digit.
bool flashCellGiven(std::string_view cell);
// The value of a numeric cell: decimal, or hexadecimal after "0x" or "$"; nothing when it
// is not a number that fits in 32 signed bits.
std::optional<int> flashCellValue(std::string_view cell);

// What the row procedures need of the engine.
struct FlashPort {
    LinkFlashPart* part = nullptr;
    std::function<void(TLinkCmnd)> post;
};
FlashPort flashPortOf(TKrLink& link);

class TKrFlash {
public:
    TKrFlash();

    // ---- the table ----
    std::array<FlashRow, kFlashRows> rows{};
    FlashRow& row(int r) { return rows[static_cast<std::size_t>(r - kFlashFirstRow)]; }
    const FlashRow& row(int r) const { return rows[static_cast<std::size_t>(r - kFlashFirstRow)]; }
    std::string FsFcFileName;  // the table file; its folder holds the row files
    bool FbFlashAbort = false;
    int nCurrentFlashRow = kFlashFirstRow;

    bool IsFcFileNameValid() const { return !FsFcFileName.empty(); }
    // The folder of the table file (empty: the current folder).
    std::string folder() const;
    // Empties every row.
    void ClearFlashAsg();
    // Clears what the tool wrote (CRCs, message, progress, error code, colours); first row.
    void InitFlashTransfer();
    // Next row; true while it is a table row.
    bool NextFlashRow();
    FlashColour colour(int r) const;

    // ---- row procedures (each posts one command or outcome) ----
    void EraseFlashRow(FlashPort& port);
    void UploadFlashRow(FlashPort& port);
    // False when no enabled row is left (nothing posted).
    bool DownloadFlashRow(FlashPort& port);
    void SaveFlashRow(FlashPort& port);
    void CRCcurrentRow(FlashPort& port);
    // Posts the memory initialisation of a blank board with its new serial number; the id
    // of its outcome (0 when the engine's queue refused it).
    LinkCommandId InitMemory(TKrLink& link, const std::string& serial);

    // ---- table files ----
    // Loads a table file; false with "line N: why" when any line is bad (the table is
    // then left as it was).
    bool load(const std::string& path, std::string& error);
    bool save(const std::string& path, std::string& error) const;
    std::string text() const;  // the file's contents
    bool parse(std::string_view text, std::string& error);

    // ---- S files ----
    // Writes an assembler source per row whose S-file box is ticked and "lengths.h" into
    // `folder`; false with a reason when a file cannot be written.
    bool GenerateSfiles(const std::string& folder, std::string& error);

private:
    // The first row from the current one whose enable (or erase) box is ticked; it
    // becomes the current row. Without one the current row moves past the table.
    bool findRow(bool eraseCounts);
    void setError(int code);
    // Checks the current row's byte count, slave and start address, and the packet size
    // (writing) or file name (reading), and hands them to the engine; the error code of
    // the first one missing, or FLASHERR_NONE.
    int prepareRegion(LinkFlashPart& p, bool writing);
    std::string rowPath(const FlashRow& r) const;
};

// Assembler source of one row file (`path`, its bytes) with block size `blockSize`;
// `written` gets the number of data bytes written.
std::string flashSfileText(const std::string& path, std::string_view bytes, int blockSize, int& written);

// Runs the table on progress events.
class FlashSequencer {
public:
    enum class Mode { Write, Read };
    FlashSequencer(TKrFlash& table, FlashPort& port) : table_(table), port_(port) {}

    void start(Mode mode);
    // Acts on one progress event; events that are no row outcome are ignored.
    void onProgress(TLinkProg p);
    bool finished() const { return finished_; }
    // The link ended (or the run was stopped) with the current row unfinished.
    bool aborted() const { return aborted_; }

private:
    void nextRow();
    // The run is over: no row is current any more.
    void finish() {
        finished_ = true;
        table_.nCurrentFlashRow = kFlashLastRow + 1;
    }

    TKrFlash& table_;
    FlashPort& port_;
    Mode mode_ = Mode::Write;
    bool finished_ = true;
    bool aborted_ = false;
};

}  // namespace kr

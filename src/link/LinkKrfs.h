#pragma once
// The controller's flash file system (KRFS) through the PC menu: formatting a partition,
// listing a partition's files, and uploading a PC file page by page with every page
// checked against the CRC the controller reports.
//
// Hand-over between threads: the caller (the shell) fills the properties, the upload
// bookkeeping (KrfsClearTrans, KrfsUploadFile) and the list (krfsClearKrfsKyRenArray) on
// its own thread and then posts the command; the command ring's lock publishes what it
// wrote to the link thread. The caller reads the results after the procedure's final
// progress event (complete or failed), which the engine publishes with release order.
// Nobody touches these fields while a procedure runs. Only lastFailure() and progress()
// may be read at any time.
//
// Where the controller's dialogue can mislead, the engine takes the safe reading:
//  - a node is decoded only up to its own "~\r", never with tags of the next node;
//  - nodes that arrive before "PC[" in the same tick make a list, not a blank one;
//  - at 510 files the list stops storing, still reads to "PC[", completes and logs
//    that it was truncated;
//  - the format's progress reports are read in order and the last one is kept even when
//    the final prompt arrives with it;
//  - a page that still differs after its third send fails the upload at once, naming it;
//  - pages go out only while the line holds less than a couple of pages, so no backlog
//    builds up behind the controller's answers and nothing is dropped;
//  - a text name with CR, LF, ";" or "~" is refused before anything is sent, and a PC
//    file is measured before it is read;
//  - the download command (there is no such procedure) is taken and does nothing.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/KrfsNode.h"
#include "link/LinkRegistry.h"

namespace kr {

class TKrLink;

inline constexpr int kKrfsPageSize = 512;
inline constexpr std::int64_t kKrfsMaxFileBytes = 4 * 1024 * 1024;
inline constexpr int kKrfsMaxPages = static_cast<int>(kKrfsMaxFileBytes / kKrfsPageSize);
inline constexpr int kKrfsListMax = 510;      // files a list holds
inline constexpr int kKrfsListEntries = 513;  // entries of the list (0..512)
inline constexpr int kKrfsSendsPerPage = 3;
inline constexpr int kKrfsRetries = 3;        // waits for missing page CRCs after the first
inline constexpr int kKrfsListMask = 63;
inline constexpr int kKrfsUploadMask = 643;
inline constexpr int kKrfsUploadPartition = 1;

enum TkrfsDiff : std::uint8_t { KRFSDIFF_IGNORE, KRFSDIFF_EQUAL, KRFSDIFF_PCTOKYREN, KRFSDIFF_KYRENTOPC };
enum TkrfsTransPhase : std::uint8_t {
    KRFSTRANSPHASE_IDLE,
    KRFSTRANSPHASE_OPENWRITE,
    KRFSTRANSPHASE_SENDPAGES,
    KRFSTRANSPHASE_RESENDPAGES
};

// One row of the controller's file list and of the comparison with the PC's files.
struct TkrfsFile {
    int nAsgRow = -1;
    bool bPcValid = false;
    std::string sPcFilePathName;
    int nPcNumName = -1;
    std::uint16_t wPcCRC = 65535;
    std::string sPcTextName;
    std::int64_t nPcLength = 0;
    KrfsDateTime PcTime;
    bool bKrfsValid = false;
    int nKrfsPartition = 1;
    int nKrfsNumName = -1;  // -1: an empty entry
    std::uint16_t wKrfsCRC = 65535;
    std::string sKrfsTextName;
    std::int64_t nKrfsLength = 0;
    KrfsDateTime KrfsTime;  // the node's date and time
    int nKrfsVersion = 257;
    int nKrfsPage = -1;
    int nKrfsPosition = 0;
    TkrfsDiff tDiff = KRFSDIFF_IGNORE;
};

// The upload's bookkeeping: the whole file and, per page, its CRC, the CRC the controller
// reported and the sends left.
struct TkrfsFileTrans {
    TkrfsTransPhase tPhase = KRFSTRANSPHASE_IDLE;
    bool bFile = false;
    std::int64_t nLength = 0;
    std::vector<std::uint8_t> cKrfsBuf;
    TkrfsFile krfsFile;  // sPcFilePathName: the file to upload
    int krfsTransPage = -1;
    int krfsTransMaxPage = 0;
    std::vector<std::uint16_t> wPcPageCRC, wKrfsPageCRC;
    std::vector<bool> bPcPageCRC, bKrfsPageCRC;
    std::vector<std::uint8_t> cReSendCount;
    std::uint8_t cReTryCount = kKrfsRetries;
};

class LinkKrfsPart : public LinkPartContext {
public:
    // ---- node fields and the attributes sent before an operation ----
    int FnKrfsPartNumName = -1, FnKrfsPartSize = 0, FnKrfsPartMaxFiles = -1;
    std::string FsKrfsPartTextName;
    int FnKrfsFileNumName = -1;
    std::uint16_t FnKrfsCRC = 65535;
    std::string FsKrfsFileTextName;
    std::int64_t FnKrfsLength = 0;
    KrfsDateTime FnKrfsDateTime;
    int FnKrfsVersion = 0, FnKrfsPage = -1, FnKrfsPosition = 0;
    int FnKrfsOpenMode = -1;
    int FnKrfsPartition = 1;
    int FnKrfsFindListMask = kKrfsListMask;
    bool FbKrfsFiles = false;  // decoded nodes are added to the list
    bool FbKrfsCRCs = false;   // decoded nodes are page CRCs of the upload

    // ---- the list ----
    std::vector<TkrfsFile> krfsFileList = std::vector<TkrfsFile>(kKrfsListEntries);
    int FnKrfsFilesIdx = 0;
    bool bListTruncated = false;  // more than kKrfsListMax files were reported
    void krfsClearKrfsKyRenArray();
    void setnKrfsFileArrayIdx(int n) { FnKrfsFilesIdx = n >= 0 && n <= 511 ? n : 511; }
    // A copy of entry i; outside the filled entries, a zeroed entry with nKrfsNumName -1.
    TkrfsFile GetKrfsFile(int i) const;

    // ---- the upload ----
    TkrfsFileTrans krfsFileTransfer;
    void KrfsClearTrans();
    // Reads the file named by krfsFileTransfer.krfsFile.sPcFilePathName and computes its
    // page CRCs. False (nothing read) for a file above 4 MiB or one that cannot be read.
    bool KrfsUploadFile();

    // ---- results, any thread ----
    std::string lastFailure() const;
    void setFailure(std::string text);
    struct Progress {
        int position = 0, max = 0;
    };
    Progress progress() const { return {pos_.load(), max_.load()}; }
    void publishProgress(int position, int max) {
        pos_ = position;
        max_ = max;
    }

    // ---- link thread: the line clock that paces the pages ----
    double wireFreeUs = 0;  // when the last page queued is on the wire (tick clock)
    int stalledTicks = 0;   // ticks the pacing waited without the line moving
    std::size_t lastBacklog = 0;

private:
    mutable std::mutex m_;
    std::string failure_;
    std::atomic<int> pos_{0}, max_{0};
};

LinkKrfsPart& linkKrfs(TKrLink& link);

// A textual name the controller can be given: no CR, LF, ";" or "~" (they would end the
// entry or break its node).
bool krfsTextNameAllowed(std::string_view name);

void registerLinkKrfs(LinkRegistry& reg);

namespace krfs {
// The upload's states (LinkKrfsUpload.cpp).
void registerUpload(LinkRegistry& reg);
// Applies a node to the fields (and the list or the page CRCs); the node text is taken off
// the front of the receive buffer. Returns the state that follows.
TLinkState decodeNode(TKrLink& link, TLinkState from);
void raise(TKrLink& link, TLinkProg p);
}  // namespace krfs

}  // namespace kr

// The file system's bookkeeping, the attribute queries, the format and the list, node
// decoding and the command rows. The upload's states are in LinkKrfsUpload.cpp.
//
// Attribute queries are rows of one shape ("<entry>\r<value>\r", then "PC["); the format
// and the list are exchanges whose next state is chosen by the controller's answer.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/Crc16.h"
#include "link/KrLink.h"
#include "link/LinkKrfs.h"

namespace kr {

// ---- bookkeeping --------------------------------------------------------------------

void LinkKrfsPart::krfsClearKrfsKyRenArray() {
    // Each slot from 0 to 511 gets the empty-slot values below. A numeric name of -1 and
    // bKrfsValid false are what GetKrfsFile callers see for an unused entry.
    for (int i = 0; i <= 511; ++i) {
        TkrfsFile& f = krfsFileList[i];
        f.nAsgRow = -1;
        f.bKrfsValid = false;
        f.nKrfsPartition = 1;
        f.nKrfsNumName = -1;
        f.wKrfsCRC = 65535;
        f.sKrfsTextName.clear();
        f.nKrfsLength = 0;
        f.nKrfsVersion = 257;
        f.nKrfsPage = -1;
        f.nKrfsPosition = 0;
        f.tDiff = KRFSDIFF_IGNORE;
    }
    // decodeNode only ever sets this flag, so it stays set until this clear.
    bListTruncated = false;
}

// An index outside 0..FnKrfsFilesIdx-1 gets a zeroed record with numeric name -1 instead of a
// table entry. For example, with 3 entries decoded, index 3 and index -1 both return that blank
// record.
TkrfsFile LinkKrfsPart::GetKrfsFile(int i) const {
    if (i >= 0 && i < FnKrfsFilesIdx) return krfsFileList[i];
    TkrfsFile z;
    z.nAsgRow = 0;
    z.nPcNumName = 0;
    z.wPcCRC = 0;
    z.PcTime = z.KrfsTime = KrfsDateTime{0, 0, 0, 0, 0};
    z.nKrfsPartition = 0;
    z.wKrfsCRC = 0;
    z.nKrfsVersion = 0;
    z.nKrfsPage = 0;
    z.nKrfsNumName = -1;
    return z;
}

// Sizes every per-page vector to kKrfsMaxPages + 1 entries, so page indices 0..kKrfsMaxPages can
// be used. Each page gets the full kKrfsSendsPerPage resends and the transfer gets kKrfsRetries
// retries. Page -1 with the idle phase means no page is under way, and the open mode returns to -1
// until a decoded node reports one.
void LinkKrfsPart::KrfsClearTrans() {
    TkrfsFileTrans& t = krfsFileTransfer;
    t.bPcPageCRC.assign(kKrfsMaxPages + 1, false);
    t.bKrfsPageCRC.assign(kKrfsMaxPages + 1, false);
    t.wPcPageCRC.assign(kKrfsMaxPages + 1, 0);
    t.wKrfsPageCRC.assign(kKrfsMaxPages + 1, 0);
    t.cReSendCount.assign(kKrfsMaxPages + 1, kKrfsSendsPerPage);
    t.cReTryCount = kKrfsRetries;
    t.krfsTransMaxPage = 0;
    t.krfsTransPage = -1;
    t.tPhase = KRFSTRANSPHASE_IDLE;
    FnKrfsOpenMode = -1;
}

// Loads the PC file into cKrfsBuf and computes one XMODEM CRC-16 per kKrfsPageSize page. It
// returns false, with bFile false and the buffer empty, when the path is not a regular file, its
// size cannot be read or exceeds kKrfsMaxFileBytes, it cannot be opened, or fewer bytes arrive
// than the size said.
bool LinkKrfsPart::KrfsUploadFile() {
    TkrfsFileTrans& t = krfsFileTransfer;
    t.bFile = false;
    t.nLength = 0;
    t.cKrfsBuf.clear();
    t.krfsTransMaxPage = 0;
    // The vectors are indexed by page below, so they are brought to full size first when their
    // size differs.
    if (t.bPcPageCRC.size() != static_cast<std::size_t>(kKrfsMaxPages + 1)) KrfsClearTrans();
    const std::string& path = t.krfsFile.sPcFilePathName;
    std::error_code ec;
    // Measured before anything is read: a file above the limit is never loaded.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > static_cast<std::uintmax_t>(kKrfsMaxFileBytes)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    t.cKrfsBuf.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(t.cKrfsBuf.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        t.cKrfsBuf.clear();
        return false;
    }
    t.nLength = static_cast<std::int64_t>(size);
    int pages = 0;
    // Pages are counted by stepping through the buffer. A file of 2·kKrfsPageSize + 1 bytes gives
    // pages 0, 1 and 2, with the last CRC covering one byte. An empty file gives no pages, so
    // krfsTransMaxPage is 0 while bFile is still set true.
    for (std::int64_t at = 0; at < t.nLength; at += kKrfsPageSize, ++pages) {
        const std::size_t len = static_cast<std::size_t>(std::min<std::int64_t>(kKrfsPageSize, t.nLength - at));
        t.wPcPageCRC[pages] = crc16Xmodem(t.cKrfsBuf.data() + at, len);
        t.bPcPageCRC[pages] = true;
    }
    t.krfsTransMaxPage = pages;
    t.bFile = true;
    return true;
}

// The text is copied under m_, so a reader on another thread never sees it mid-assignment.
std::string LinkKrfsPart::lastFailure() const {
    std::lock_guard lk(m_);
    return failure_;
}

void LinkKrfsPart::setFailure(std::string text) {
    std::lock_guard lk(m_);
    failure_ = std::move(text);
}

LinkKrfsPart& linkKrfs(TKrLink& link) { return link.part<LinkKrfsPart>(); }

// A name is refused if it holds CR, LF, ';' or '~'; an empty name passes. The format and upload
// commands check the text name with this before anything is queued.
bool krfsTextNameAllowed(std::string_view name) { return name.find_first_of("\r\n;~") == std::string_view::npos; }

namespace krfs {

// Every progress event of the file system goes through this one call to the engine's data
// progress.
void raise(TKrLink& link, TLinkProg p) { link.setDataProgress(p); }

namespace {

// ---- attribute queries ----------------------------------------------------------------

struct AttributeRow {
    TLinkMach mach;
    const char* entry;
    const char* what;  // "partition number": "OK: set <what>", "OK: <what> set"
    // Called when the machine runs, so the value sent is the part's field at that moment, not at
    // the time the command was queued.
    std::string (*value)(const LinkKrfsPart&);
};

// Each row becomes one machine in registerLinkKrfs. The entry is sent before the value: the
// partition row with FnKrfsPartition 2 sends "40", CR, "2", CR.
const AttributeRow kAttributes[] = {
    {LINKMACH_PCMENUKRFSSETPARTITION, "40", "partition number",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsPartition); }},
    {LINKMACH_PCMENUKRFSSETNUMNAME, "41", "file numeric name",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsFileNumName); }},
    {LINKMACH_PCMENUKRFSSETCRC, "42", "file CRC", [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsCRC); }},
    {LINKMACH_PCMENUKRFSSETTEXTNAME, "43", "file textual name",
     [](const LinkKrfsPart& p) { return p.FsKrfsFileTextName; }},
    {LINKMACH_PCMENUKRFSSETLEN, "44", "file length",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsLength); }},
    {LINKMACH_PCMENUKRFSSETVERSION, "47", "file krfs version",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsVersion); }},
    {LINKMACH_PCMENUKRFSSETPAGE, "48", "file krfs page",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsPage); }},
    {LINKMACH_PCMENUKRFSSETPOSITION, "49", "file krfs position",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsPosition); }},
    {LINKMACH_PCMENUKRFSSETFINDLISTMASK, "50", "krfs find/list mask",
     [](const LinkKrfsPart& p) { return std::to_string(p.FnKrfsFindListMask); }},
};

// The exchange is built on each call so its texts carry the row's words. For the partition row it
// logs "OK: set partition number" and waits for "PC[", then reports "OK: partition number set" and
// goes to the menu idle state. After 1000 ticks it leaves the main menu with "ERR: no response to
// set partition number".
void startAttribute(TKrLink& link, const AttributeRow& row) {
    const LinkExchange ex{
        .request = fmt::format("OK: set {}", row.what),
        .send = "",  // the entry and its value, below
        .answers = {{"PC[", fmt::format("OK: {} set", row.what), LSTATE_PCMENUIDLE}},
        .timeoutTicks = 1000,
        .timeoutState = LSTATE_EXITMAINMENU,
        .timeoutMessage = fmt::format("ERR: no response to set {}", row.what),
        .waitState = LSTATE_WAITRESPONSE,
    };
    link.startExchange(ex, fmt::format("{}\r{}\r", row.entry, row.value(linkKrfs(link))));
}

// The file's date and time go through the controller's own date and time entries.
const LinkExchange kSetDate{
    .request = "OK: file date set request",
    .send = "602\r",
    .answers = {{"Enter date (dd/mm/yyyy) [", "OK: file date set request accepted", LSTATE_SETDATE}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: no response to set file date request",
    .waitState = LSTATE_WAITRESPONSE,
};
const LinkExchange kSetTime{
    .request = "OK: file time set request",
    .send = "601\r",
    .answers = {{"Enter time (hh:mm) [", "OK: file time set request accepted", LSTATE_SETTIME}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: no response to set file time request",
    .waitState = LSTATE_WAITRESPONSE,
};

// ---- format -------------------------------------------------------------------------------

const LinkExchange kFormatRequest{
    .request = "OK: requesting krfs format partition",
    .send = "60\r",
    .answers = {{"VA[", "OK: krfs format request received", LSTATE_PCMENUKRFSFORMATUNLOCK1}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSFORMATFAILED,
    .timeoutMessage = "ERR: no response to krfs format request",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};
// The format takes three steps, each answered by the controller. The request "60" and the first
// code are each acknowledged by "VA[", and the second code by the first ";60," report. A time-out
// at any step goes to the format failure state instead of leaving the menu.
const LinkExchange kFormatUnlock1{
    .request = "OK: sending krfs format unlock code 1",
    .send = "0x3C6B\r",
    .answers = {{"VA[", "OK: krfs format unlock code 1 received", LSTATE_PCMENUKRFSFORMATUNLOCK2}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSFORMATFAILED,
    .timeoutMessage = "ERR: no response to krfs format unlock code 1",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};
const LinkExchange kFormatUnlock2{
    .request = "OK: sending krfs format unlock code 2",
    .send = "0x2E9B\r",
    .answers = {{";60,", "OK: krfs format unlock code 2 received", LSTATE_KRFSFORMATPROGRESS}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSFORMATFAILED,
    .timeoutMessage = "ERR: no response to krfs format unlock code 2",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};
// Reports (";60,<page>;\r") are taken before the final prompt and nothing is cleared, so
// a prompt that arrives with the last report is not lost and the last report is shown.
const LinkExchange kFormatProgress{
    .request = "",
    .send = "",
    .answers = {{";\r", "", LSTATE_WAITKRFSFORMATPAGES},
                {"PC[", "OK: finished remote krfs formatting", LSTATE_REPORTKRFSFORMATCOMPLETE}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSFORMATFAILED,
    .timeoutMessage = "ERR: remote krfs formattting failed",
    .waitState = LSTATE_WAITRESPONSENORXCLEAR,
};

// formatPage returns here after each batch of reports, so the exchange restarts and
// LINKPROG_KRFSFORMATBEGUN is raised again each time. The request and transmit buffers are emptied
// so the restarted exchange sends nothing; the receive buffer is left alone.
void formatProgress(TKrLink& link) {
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    link.sKrLinkRequest.clear();
    link.sKrLinkTxBuf.clear();
    raise(link, LINKPROG_KRFSFORMATBEGUN);
    link.startExchange(kFormatProgress);
}

// Every complete report that has arrived is taken at once (a controller that formats
// faster than one page a tick is not slowed down); the last one sets the position.
void formatPage(TKrLink& link) {
    std::string& rx = link.sKrLinkRxBuf;
    int page = -1;
    std::size_t taken = 0;
    // Example: rx ";60,12;\r;60,13;\r;60,1" yields reports ";60,12" and ";60,13" and ends with
    // taken 16 and page 13. The partial ";60,1" is left for the next pass.
    for (std::size_t end; (end = rx.find(";\r", taken)) != std::string::npos; taken = end + 2) {
        const std::string_view report = std::string_view(rx).substr(taken, end - taken);
        const std::size_t at = report.find(";60,");
        if (at == std::string_view::npos) continue;
        // The value runs from after ";60," to the next ';' in the report, or to the report's end.
        // Non-digits are dropped, and more than 9 digits are ignored so std::stoi stays within
        // int.
        const std::string_view value = report.substr(at + 4, report.substr(at + 4).find(';'));
        std::string digits;
        for (char c : value)
            if (c >= '0' && c <= '9') digits += c;
        if (!digits.empty() && digits.size() <= 9) page = std::stoi(digits);
    }
    // Only complete reports are removed; a report without ";60," is removed without being shown.
    rx.erase(0, taken);
    if (page >= 0) {
        link.setProgressPosition(page);
        linkKrfs(link).publishProgress(page, link.nKrProgMax);
        link.statusLine(fmt::format("Formatting remote krfs... {}", page));
        link.reloadIdleTimeout();
    }
    // Returns to the progress state even when no page was read, so the wait resumes with the bytes
    // still held.
    link.setState(LSTATE_KRFSFORMATPROGRESS);
}

// A failure's words: the one recorded on the way, else the time-out of the last exchange.
void recordFailure(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    if (p.lastFailure().empty()) p.setFailure(link.sKrLinkTimeoutMsg);
}

// ---- list ---------------------------------------------------------------------------------

// A node seen before the prompt makes a list, however fast the whole reply arrived.
const LinkExchange kListRequest{
    .request = "OK: requesting krfs file list",
    .send = "52\r",
    .answers = {{";", "OK: receiving krfs file list", LSTATE_KRFSLISTPROGRESS},
                {"PC[", "OK: krfs file list is blank", LSTATE_REPORTKRFSLISTEMPTY}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: no response to krfs file list request",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};
// Each node end sends the node through decodeNode, which comes back to LSTATE_KRFSLISTPROGRESS;
// only the prompt ends the list. A silence of 1000 ticks goes to the list failure state.
const LinkExchange kListProgress{
    .request = "",
    .send = "",
    .answers = {{std::string(kKrfsNodeEnd), "", LSTATE_DECODEKRFSFILENODE},
                {"PC[", "OK: finished receiving krfs file list", LSTATE_REPORTKRFSLISTCOMPLETE}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSLISTFAILED,
    .timeoutMessage = "ERR: receiving krfs list failed (timeout)",
    .waitState = LSTATE_WAITRESPONSENORXCLEAR,
};
// A single node, asked for with "51" and taken once the prompt follows, is decoded by the same
// state as list nodes. decodeNode stores it as a list entry only while FbKrfsFiles is set.
const LinkExchange kGetNode{
    .request = "OK: requesting krfs file node",
    .send = "51\r",
    .answers = {{"PC[", "OK: krfs file node received", LSTATE_DECODEKRFSFILENODE}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSLISTFAILED,
    .timeoutMessage = "ERR: no response to krfs file node request",
    .waitState = LSTATE_WAITRESPONSE,
};

// Re-entered after every decoded node, so LINKPROG_KRFSLISTBEGUN is raised once per node as well
// as at the start.
void listProgress(TKrLink& link) {
    raise(link, LINKPROG_KRFSLISTBEGUN);
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    link.sKrLinkRequest.clear();
    link.sKrLinkTxBuf.clear();
    link.startExchange(kListProgress);
}

// The slot is reset to a default record first, so no field of an earlier list remains. The caller
// has checked FnKrfsFilesIdx against kKrfsListMax, and the index then moves to the next free slot.
void storeListEntry(LinkKrfsPart& p) {
    TkrfsFile& f = p.krfsFileList[p.FnKrfsFilesIdx];
    f = TkrfsFile{};
    f.bKrfsValid = true;
    f.nKrfsPartition = p.FnKrfsPartition;
    f.nKrfsNumName = p.FnKrfsFileNumName;
    f.wKrfsCRC = p.FnKrfsCRC;
    f.sKrfsTextName = p.FsKrfsFileTextName;
    f.nKrfsLength = p.FnKrfsLength;
    f.KrfsTime = p.FnKrfsDateTime;
    f.nKrfsVersion = p.FnKrfsVersion;
    f.nKrfsPage = p.FnKrfsPage;
    f.nKrfsPosition = p.FnKrfsPosition;
    ++p.FnKrfsFilesIdx;
}

// The current state is passed so that decodeNode chooses the follow-on for whichever decode state
// was entered.
void decodeState(TKrLink& link) { link.setState(decodeNode(link, link.state())); }

// ---- commands -------------------------------------------------------------------------

void formatCommand(TKrLink& link, const std::string&) {
    LinkKrfsPart& p = linkKrfs(link);
    // The previous failure is cleared, so recordFailure later keeps only a text set during this
    // run.
    p.setFailure({});
    if (!link.isLoggedIn()) {
        p.setFailure("ERR: not logged in");
        raise(link, LINKPROG_KRFSFORMATFAILED);
        return;
    }
    // The partition name goes out through the text-name row queued below, so it is checked first.
    if (!krfsTextNameAllowed(p.FsKrfsFileTextName)) {
        p.setFailure("ERR: a krfs partition name may not hold CR, LF, \";\" or \"~\"");
        link.log(p.lastFailure(), 5);
        raise(link, LINKPROG_KRFSFORMATFAILED);
        return;
    }
    // The progress range's upper end is taken from FnKrfsCRC; formatPage later moves the position
    // to each reported page.
    link.nKrProgPosition = 0;
    link.setProgressRange(0, p.FnKrfsCRC);
    p.publishProgress(0, p.FnKrfsCRC);
    // Pending machines are dropped, so the five attributes are set in this order and the format
    // request goes out only after all of them.
    link.clearMachineQueue();
    for (TLinkMach m : {LINKMACH_PCMENUKRFSSETPARTITION, LINKMACH_PCMENUKRFSSETNUMNAME, LINKMACH_PCMENUKRFSSETCRC,
                        LINKMACH_PCMENUKRFSSETTEXTNAME, LINKMACH_PCMENUKRFSSETLEN, LINKMACH_PCMENUKRFSFORMAT})
        link.AddMachineCommand(m);
}

void listCommand(TKrLink& link, const std::string&) {
    LinkKrfsPart& p = linkKrfs(link);
    p.setFailure({});
    if (!link.isLoggedIn()) {
        p.setFailure("ERR: not logged in");
        raise(link, LINKPROG_KRFSLISTFAILED);
        return;
    }
    // The find/list mask row runs before the list request and sends FnKrfsFindListMask as it
    // stands at that moment.
    link.clearMachineQueue();
    link.AddMachineCommand(LINKMACH_PCMENUKRFSSETFINDLISTMASK);
    link.AddMachineCommand(LINKMACH_PCMENUKRFSGETFILELIST);
}

void uploadCommand(TKrLink& link, const std::string&) {
    LinkKrfsPart& p = linkKrfs(link);
    p.setFailure({});
    const char* refusal = nullptr;
    // The refusals are checked in order and only the first one applies. bFile is set only by a
    // successful KrfsUploadFile, which must run before this command.
    if (!link.isLoggedIn())
        refusal = "ERR: not logged in";
    else if (!p.krfsFileTransfer.bFile)
        refusal = "ERR: no PC file read for the krfs upload";
    else if (!krfsTextNameAllowed(p.FsKrfsFileTextName))
        refusal = "ERR: a krfs file name may not hold CR, LF, \";\" or \"~\"";
    if (refusal) {
        p.setFailure(refusal);
        link.log(refusal, 5);
        raise(link, LINKPROG_KRFSUPLOADFAILED);
        return;
    }
    // Progress is counted in pages: 0 of the krfsTransMaxPage pages computed when the file was
    // read.
    p.publishProgress(0, p.krfsFileTransfer.krfsTransMaxPage);
    link.clearMachineQueue();
    // The mask and the partition and name attributes go out first, and the open request goes out
    // last.
    for (TLinkMach m : {LINKMACH_PCMENUKRFSSETFINDLISTMASK, LINKMACH_PCMENUKRFSSETPARTITION,
                        LINKMACH_PCMENUKRFSSETNUMNAME, LINKMACH_PCMENUKRFSSETTEXTNAME,
                        LINKMACH_PCMENUKRFSOPENUPLOADFILE})
        link.AddMachineCommand(m);
}

}  // namespace

// Decodes one complete node from the front of the receive buffer into the part's fields and
// returns the next state. The upload's decode states map to their follow-on states, a list node
// returns to list progress, and any other state goes to the menu idle state.
TLinkState decodeNode(TKrLink& link, TLinkState from) {
    LinkKrfsPart& p = linkKrfs(link);
    std::string& rx = link.sKrLinkRxBuf;
    const std::size_t len = krfsNodeLength(rx);
    TLinkState next = LSTATE_PCMENUIDLE;
    // Entered from LSTATE_DECODEKRFSFILECRC, this returns LSTATE_KRFSUPLOADNEXTPAGE even when no
    // complete node has arrived yet. Only list-node decoding with FbKrfsFiles set keeps waiting
    // instead.
    switch (from) {
        case LSTATE_DECODEKRFSFILEOPEN: next = LSTATE_KRFSUPLOADOPENED; break;
        case LSTATE_DECODEKRFSFILECRC: next = LSTATE_KRFSUPLOADNEXTPAGE; break;
        case LSTATE_DECODEKRFSREMAININGCRCS: next = LSTATE_KRFSWAITPAGECRCS; break;
        default: break;
    }
    // A node still on its way is decoded when its end has arrived.
    if (len == 0) return p.FbKrfsFiles && from == LSTATE_DECODEKRFSFILENODE ? LSTATE_KRFSLISTPROGRESS : next;

    const KrfsNode n = decodeKrfsNode(std::string_view(rx).substr(0, len));
    // The node is logged without its last character. Any value the decoder rejected is then logged
    // by its tag.
    link.log("DEC: " + rx.substr(0, len - 1), 0);
    for (int tag : n.rejected) link.log(fmt::format("ERR: krfs node value of tag {} out of range, ignored", tag), 5);
    // Only this node's bytes are removed, so a following node stays for the next pass.
    rx.erase(0, len);
    link.reloadIdleTimeout();  // a long list or upload is activity
    // Each decoded value replaces the part's field; the open mode alone keeps its earlier value
    // when the node carried none.
    p.FnKrfsPartNumName = n.partNumName;
    p.FnKrfsPartSize = n.partSize;
    p.FsKrfsPartTextName = n.partTextName;
    p.FnKrfsPartMaxFiles = n.partMaxFiles;
    p.FnKrfsFileNumName = n.fileNumName;
    p.FnKrfsCRC = n.crc;
    p.FsKrfsFileTextName = n.fileTextName;
    p.FnKrfsLength = n.length;
    p.FnKrfsDateTime = n.dateTime;
    p.FnKrfsVersion = n.version;
    p.FnKrfsPage = n.page;
    p.FnKrfsPosition = n.position;
    if (n.openMode) p.FnKrfsOpenMode = *n.openMode;

    if (p.FbKrfsFiles) {
        // Past the limit the rest is still read up to the prompt, but not kept.
        if (p.FnKrfsFilesIdx < kKrfsListMax)
            storeListEntry(p);
        else
            p.bListTruncated = true;
        return LSTATE_KRFSLISTPROGRESS;
    }
    TkrfsFileTrans& t = p.krfsFileTransfer;
    // A page CRC is kept only while CRCs are being collected and the page belongs to the file.
    // With krfsTransMaxPage 3, pages 0 to 2 are stored, and page 3 or -1 is dropped.
    if (p.FbKrfsCRCs && p.FnKrfsPage >= 0 && p.FnKrfsPage < t.krfsTransMaxPage) {
        t.wKrfsPageCRC[p.FnKrfsPage] = p.FnKrfsCRC;
        t.bKrfsPageCRC[p.FnKrfsPage] = true;
    }
    return next;
}

}  // namespace krfs

void registerLinkKrfs(LinkRegistry& reg) {
    using namespace krfs;
    reg.addContext<LinkKrfsPart>();
    for (const AttributeRow& row : kAttributes)
        reg.addMach(row.mach, [&row](TKrLink& link) { startAttribute(link, row); });
    reg.addMachExchange(LINKMACH_PCMENUKRFSSETDATE, kSetDate);
    reg.addMachExchange(LINKMACH_PCMENUKRFSSETTIME, kSetTime);

    reg.addMachExchange(LINKMACH_PCMENUKRFSFORMAT, kFormatRequest);
    // LINKPROG_KRFSFORMATREQUESTED is raised once "60" has been acknowledged, just before the
    // first code goes out.
    reg.addState(LSTATE_PCMENUKRFSFORMATUNLOCK1, [](TKrLink& link) {
        raise(link, LINKPROG_KRFSFORMATREQUESTED);
        link.startExchange(kFormatUnlock1);
    });
    reg.addExchangeState(LSTATE_PCMENUKRFSFORMATUNLOCK2, kFormatUnlock2);
    reg.addState(LSTATE_KRFSFORMATPROGRESS, formatProgress);
    reg.addState(LSTATE_WAITKRFSFORMATPAGES, formatPage);
    // Both the end and the failure of a format return to LSTATE_PCMENUGETINFO. A failure first
    // keeps the text recorded on the way, or else the last time-out message.
    reg.addState(LSTATE_REPORTKRFSFORMATCOMPLETE, [](TKrLink& link) {
        raise(link, LINKPROG_KRFSFORMATCOMPLETE);
        link.statusLine("Remote krfs format completed");
        link.setState(LSTATE_PCMENUGETINFO);
    });
    reg.addState(LSTATE_REPORTKRFSFORMATFAILED, [](TKrLink& link) {
        recordFailure(link);
        raise(link, LINKPROG_KRFSFORMATFAILED);
        link.setState(LSTATE_PCMENUGETINFO);
    });

    reg.addMach(LINKMACH_PCMENUKRFSGETFILELIST, [](TKrLink& link) {
        raise(link, LINKPROG_KRFSLISTREQUESTED);
        link.startExchange(kListRequest);
    });
    reg.addMachExchange(LINKMACH_PCMENUKRFSGETFILENODE, kGetNode);
    reg.addState(LSTATE_KRFSLISTPROGRESS, listProgress);
    // A range of just the one state: list nodes and single nodes share decodeState.
    reg.addStates(LSTATE_DECODEKRFSFILENODE, LSTATE_DECODEKRFSFILENODE, decodeState);
    // Truncation is only logged; the entries kept are still reported as a completed list.
    reg.addState(LSTATE_REPORTKRFSLISTCOMPLETE, [](TKrLink& link) {
        LinkKrfsPart& p = linkKrfs(link);
        if (p.bListTruncated) link.log(fmt::format("krfs file list truncated at {} files", kKrfsListMax), 0);
        raise(link, LINKPROG_KRFSLISTCOMPLETE);
        link.statusLine("Remote krfs file list completed");
        link.setState(LSTATE_PCMENUGETINFO);
    });
    reg.addState(LSTATE_REPORTKRFSLISTEMPTY, [](TKrLink& link) {
        raise(link, LINKPROG_KRFSLISTEMPTY);
        link.setState(LSTATE_PCMENUGETINFO);
    });
    reg.addState(LSTATE_REPORTKRFSLISTFAILED, [](TKrLink& link) {
        recordFailure(link);
        raise(link, LINKPROG_KRFSLISTFAILED);
        link.setState(LSTATE_PCMENUGETINFO);
    });

    registerUpload(reg);

    reg.addCommand(LINKCMND_KRFSFORMATPARTITION, formatCommand);
    reg.addCommand(LINKCMND_KRFSLISTFILES, listCommand);
    reg.addCommand(LINKCMND_KRFSUPLOADFILE, uploadCommand);
    // There is no download procedure: the command is taken and the link stays as it is.
    reg.addCommand(LINKCMND_KRFSDOWNLOADFILE,
                   [](TKrLink& link, const std::string&) { link.log("ERR: krfs download is not available", 5); });
}

}  // namespace kr

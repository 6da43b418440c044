// The file system upload: open the file on the controller, stream its pages, collect the
// CRC the controller reports for each page, re-send the pages that differ at their offset,
// close the file.
//
// Problem: pages are streamed without waiting for their answers (the answers are collected
// as they come), and the engine can queue a page far faster than a serial lead carries it.
// Queued blindly, a 4 MiB file would sit for minutes in the port's queue and the
// controller's answers would trail far behind their time-outs. So the upload keeps a clock
// of the line, as the data set upload does: each page queued advances the time at which
// the line is free again, and the next page goes out only while less than kPagesAhead
// pages are still on their way (by that clock and by the port's own queue). The line stays
// busy, and what waits behind it stays small.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "link/KrLink.h"
#include "link/LinkKrfs.h"
#include "platform/SerialPort.h"

namespace kr::krfs {

namespace {

constexpr std::size_t kPageHeaderMax = 16;  // "67\r4193792\r512\r"
constexpr std::size_t kPagesAhead = 2;
// A line whose queue does not shrink for this long (10 s) has stopped.
constexpr int kStalledTicks = 1000;

// Time one character takes on the serial lead, in microseconds (0 when unknown).
double serialCharMicros(const TKrLink& link) {
    if (!link.FbPortOpen.load()) return 0;
    const int code = link.BaudRate();
    const std::string text = code >= 0 && code <= 9 ? baudCodeText(code) : std::to_string(code);
    const int rate = text.empty() ? 0 : std::atoi(text.c_str());
    if (rate <= 0) return 0;
    const int data = link.DataBits() >= 0 && link.DataBits() <= 3 ? link.DataBits() + 5 : 8;
    const int bits = 1 + data + (link.Parity() != 0 ? 1 : 0) + (link.StopBits() == 2 ? 2 : 1);
    return bits * 1e6 / rate;
}

double nowUs(const TKrLink& link) { return static_cast<double>(link.tickCount()) * 10000.0; }

// Characters of the upload still on their way along the serial lead, by the line's speed.
std::size_t wireBacklog(TKrLink& link) {
    const double cu = serialCharMicros(link);
    if (cu <= 0) return 0;
    const double left = linkKrfs(link).wireFreeUs - nowUs(link);
    return left <= 0 ? 0 : static_cast<std::size_t>(std::ceil(left / cu));
}

void accountSent(TKrLink& link, std::size_t bytes) {
    LinkKrfsPart& p = linkKrfs(link);
    const double cu = serialCharMicros(link);
    if (cu > 0) p.wireFreeUs = std::max(p.wireFreeUs, nowUs(link)) + static_cast<double>(bytes) * cu;
}

int pageLength(const TkrfsFileTrans& t, int page) {
    return static_cast<int>(std::min<std::int64_t>(kKrfsPageSize, t.nLength - std::int64_t{kKrfsPageSize} * page));
}

void fail(TKrLink& link, const std::string& text) {
    linkKrfs(link).setFailure(text);
    link.fail(text, text);
    link.setState(LSTATE_REPORTKRFSUPLOADFAILED);
}

// ---- rows -----------------------------------------------------------------------------

const TLinkResponse kLostCarrier{"NO CARRIER", "OK: connection lost", LSTATE_LOSTCARRIER};

const LinkExchange kOpen{
    .request = "OK: open krfs file for upload",
    .send = "65\r",
    .answers = {{std::string(kKrfsNodeEnd), "", LSTATE_DECODEKRFSFILEOPEN},
                {"PC[", "OK: finished opening krfs file", LSTATE_KRFSUPLOADOPENED},
                kLostCarrier},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_REPORTKRFSUPLOADFAILED,
    .timeoutMessage = "ERR: opening krfs file failed (timeout)",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};
const LinkExchange kWaitCrcs{
    .request = "",
    .send = "",
    .answers = {{std::string(kKrfsNodeEnd), "", LSTATE_DECODEKRFSREMAININGCRCS}, kLostCarrier},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_KRFSRETRYUPLOADNEXTPAGE,
    .timeoutMessage = "ERR: upload krfs file, missing CRCs (timeout)",
    .waitState = LSTATE_WAITRESPONSENORXCLEAR,
};
const LinkExchange kClose{
    .request = "OK: closing krfs file",
    .send = "68\r",
    .answers = {{"PC[", "OK: krfs file closed", LSTATE_PCMENUGETINFO}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: no response to krfs close file",
    .waitState = LSTATE_WAITRESPONSE,
};

// ---- states ---------------------------------------------------------------------------

void openFile(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    p.wireFreeUs = 0;
    p.stalledTicks = 0;
    p.lastBacklog = 0;
    raise(link, LINKPROG_KRFSUPLOADREQUESTED);
    link.startExchange(kOpen);
}

void opened(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    if (p.FnKrfsOpenMode != 1) {
        fail(link, "ERR: the controller did not open the krfs file for write");
        return;
    }
    raise(link, LINKPROG_KRFSUPLOADFILEOPENED);
    link.statusLine("Remote krfs file opened for write");
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    p.krfsFileTransfer.krfsTransPage = -1;
    p.krfsFileTransfer.tPhase = KRFSTRANSPHASE_SENDPAGES;
    link.setProgressRange(0, p.krfsFileTransfer.krfsTransMaxPage);
    link.setProgressPosition(0);
    link.setState(LSTATE_KRFSUPLOADNEXTPAGE);
}

// True while more than kPagesAhead pages are still on their way: this tick sends nothing.
bool lineBusy(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    std::size_t pending = link.txPending();
    for (const auto& backlog : link.registry().txBacklogs()) pending = std::max(pending, backlog(link));
    if (pending <= kPagesAhead * (kKrfsPageSize + kPageHeaderMax)) {
        p.stalledTicks = 0;
        p.lastBacklog = pending;
        return false;
    }
    p.stalledTicks = pending < p.lastBacklog ? 0 : p.stalledTicks + 1;
    p.lastBacklog = pending;
    link.reloadIdleTimeout();
    return true;
}

void uploadBytes(TKrLink& link);

void nextPage(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    TkrfsFileTrans& t = p.krfsFileTransfer;
    if (lineBusy(link)) {
        if (p.stalledTicks >= kStalledTicks) {
            fail(link, "ERR: upload krfs file, the line does not carry the pages");
            return;
        }
        // Meanwhile the answers that came are read, one per visit.
        link.setState(LSTATE_DECODEKRFSFILECRC);
        return;
    }
    int& page = t.krfsTransPage;
    ++page;
    while (page < t.krfsTransMaxPage && (t.cReSendCount[page] == 0 || t.bKrfsPageCRC[page])) ++page;
    if (page >= t.krfsTransMaxPage) {
        link.setState(LSTATE_KRFSWAITPAGECRCS);
        return;
    }
    const int len = pageLength(t, page);
    raise(link, LINKPROG_KRFSUPLOADBEGUN);
    link.statusLine(fmt::format("Upload krfs file. Page: {} Len: {}", page, len));
    --t.cReSendCount[page];
    p.FbKrfsCRCs = true;
    if (t.tPhase == KRFSTRANSPHASE_RESENDPAGES) {
        link.sKrLinkRequest = fmt::format("OK: krfs re-upload Page: {} Len: {}", page, len);
        link.sKrLinkTxBuf = fmt::format("67\r{}\r{}\r", std::int64_t{kKrfsPageSize} * page, len);
    } else {
        link.sKrLinkRequest = fmt::format("OK: krfs upload Page: {} Len: {}", page, len);
        link.sKrLinkTxBuf = fmt::format("66\r{}\r", len);
    }
    link.setState(LSTATE_KRFSUPLOADBYTES);
    uploadBytes(link);  // in the same tick
}

void uploadBytes(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    TkrfsFileTrans& t = p.krfsFileTransfer;
    const int page = t.krfsTransPage;
    const int len = pageLength(t, page);
    link.log(link.sKrLinkRequest, 0);
    // The header and the page's bytes leave together in binary use: on a TCP/IP link they
    // are one line, so a page is never cut at a CR among its bytes or held for one.
    link.log(link.sKrLinkTxBuf, 1);
    std::string wire = link.sKrLinkTxBuf;
    const char* bytes = reinterpret_cast<const char*>(t.cKrfsBuf.data()) + std::int64_t{kKrfsPageSize} * page;
    wire.append(bytes, static_cast<std::size_t>(len));
    const std::size_t refused = link.putBinary(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size());
    accountSent(link, link.sKrLinkTxBuf.size() + static_cast<std::size_t>(len));
    link.sKrLinkRequest.clear();
    link.sKrLinkTxBuf.clear();
    link.reloadIdleTimeout();
    link.setProgressPosition(page + 1);
    p.publishProgress(page + 1, t.krfsTransMaxPage);
    if (refused > 0) {
        // The page is incomplete on the controller's side and it would read the next
        // header as data: nothing sent after this can be trusted.
        fail(link, fmt::format("ERR: upload krfs file, transmit queue full, page {} not sent", page));
        return;
    }
    link.setState(LSTATE_DECODEKRFSFILECRC);
}

void waitPageCrcs(TKrLink& link) {
    TkrfsFileTrans& t = linkKrfs(link).krfsFileTransfer;
    link.sKrLinkRequest.clear();
    link.sKrLinkTxBuf.clear();
    if (std::all_of(t.bKrfsPageCRC.begin(), t.bKrfsPageCRC.begin() + t.krfsTransMaxPage, [](bool b) { return b; })) {
        link.setState(LSTATE_KRFSUPLOADCHECKCRCS);
        return;
    }
    link.startExchange(kWaitCrcs);
}

void retry(TKrLink& link) {
    TkrfsFileTrans& t = linkKrfs(link).krfsFileTransfer;
    if (t.cReTryCount == 0) {
        linkKrfs(link).setFailure("ERR: upload krfs file, missing CRCs (timeout)");
        link.setState(LSTATE_REPORTKRFSUPLOADFAILED);
        return;
    }
    --t.cReTryCount;
    link.log("krfs upload trying again...", 0);
    link.setState(LSTATE_KRFSUPLOADNEXTPAGE);
}

void checkCrcs(TKrLink& link) {
    TkrfsFileTrans& t = linkKrfs(link).krfsFileTransfer;
    bool all = true;
    for (int i = 0; i < t.krfsTransMaxPage; ++i) {
        if (!t.bPcPageCRC[i] || !t.bKrfsPageCRC[i]) continue;
        if (t.wPcPageCRC[i] == t.wKrfsPageCRC[i]) {
            t.cReSendCount[i] = 0;
        } else {
            t.bKrfsPageCRC[i] = false;
            all = false;
        }
    }
    if (all) {
        link.log("krfs all CRCs match", 0);
        link.setState(LSTATE_REPORTKRFSUPLOADCOMPLETED);
        return;
    }
    for (int i = 0; i < t.krfsTransMaxPage; ++i) {
        // A page that differs after its last send cannot be put right: the upload fails now.
        if (!t.bKrfsPageCRC[i] && t.cReSendCount[i] == 0) {
            fail(link,
                 fmt::format("ERR: upload krfs file, page {} CRC mismatch after {} sends", i, kKrfsSendsPerPage));
            return;
        }
    }
    for (int i = 0; i < t.krfsTransMaxPage; ++i) {
        if (t.cReSendCount[i] > 0 && !t.bKrfsPageCRC[i]) {
            t.krfsTransPage = i - 1;
            link.log(fmt::format("krfs begin re-upload from page: {}", i), 0);
            t.tPhase = KRFSTRANSPHASE_RESENDPAGES;
            break;
        }
    }
    link.setState(LSTATE_KRFSUPLOADNEXTPAGE);
}

void reportFailed(TKrLink& link) {
    LinkKrfsPart& p = linkKrfs(link);
    if (p.lastFailure().empty()) p.setFailure(link.sKrLinkTimeoutMsg);
    p.FbKrfsCRCs = false;
    raise(link, LINKPROG_KRFSUPLOADFAILED);
    link.setState(LSTATE_KRFSUPLOADCLOSEFILE);
}

}  // namespace

void registerUpload(LinkRegistry& reg) {
    reg.addMach(LINKMACH_PCMENUKRFSOPENUPLOADFILE, openFile);
    reg.addStates(LSTATE_DECODEKRFSFILEOPEN, LSTATE_DECODEKRFSFILEOPEN,
                  [](TKrLink& link) { link.setState(decodeNode(link, LSTATE_DECODEKRFSFILEOPEN)); });
    reg.addState(LSTATE_DECODEKRFSFILECRC,
                 [](TKrLink& link) { link.setState(decodeNode(link, LSTATE_DECODEKRFSFILECRC)); });
    reg.addState(LSTATE_DECODEKRFSREMAININGCRCS,
                 [](TKrLink& link) { link.setState(decodeNode(link, LSTATE_DECODEKRFSREMAININGCRCS)); });
    reg.addState(LSTATE_KRFSUPLOADOPENED, opened);
    reg.addState(LSTATE_KRFSUPLOADNEXTPAGE, nextPage);
    reg.addState(LSTATE_KRFSUPLOADBYTES, uploadBytes);
    reg.addState(LSTATE_KRFSWAITPAGECRCS, waitPageCrcs);
    reg.addState(LSTATE_KRFSRETRYUPLOADNEXTPAGE, retry);
    reg.addState(LSTATE_KRFSUPLOADCHECKCRCS, checkCrcs);
    reg.addState(LSTATE_REPORTKRFSUPLOADCOMPLETED, [](TKrLink& link) {
        linkKrfs(link).FbKrfsCRCs = false;
        raise(link, LINKPROG_KRFSUPLOADCOMPLETE);
        link.statusLine("Remote krfs file upload completed");
        link.setState(LSTATE_KRFSUPLOADCLOSEFILE);
    });
    reg.addState(LSTATE_REPORTKRFSUPLOADFAILED, reportFailed);
    reg.addExchangeState(LSTATE_KRFSUPLOADCLOSEFILE, kClose);
    reg.addTxBacklog(wireBacklog);
}

}  // namespace kr::krfs

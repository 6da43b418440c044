// Data set uploads: the request, the line transmission (with the line's own speed as a
// limit), the controller's processing echoes after CTRL-Z, and the report.
//
// Problem: the engine puts lines into a queue far faster than a 9600 baud lead carries
// them, and a pseudo-terminal or a USB adapter holds what it was given where the port's
// queue cannot see it. The controller's processing time-out after CTRL-Z must not start
// while the data is still on its way, or a long upload would be judged while the
// controller is still reading it. So the transmission also keeps a clock of the serial
// line: every line queued advances the time at which the line is free again, and the
// list waits (and CTRL-Z waits) on the larger of that and the port's own queue.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/CodePage.h"
#include "link/KrLink.h"
#include "link/LinkTransferSets.h"
#include "platform/SerialPort.h"

namespace kr::transfer {

namespace {

constexpr const char* kEndOfFile = "End of file...";
constexpr const char* kEndFound = "END found (in data)...";
constexpr const char* kBeginErase = "Begin erase...";
constexpr const char* kScanning = "Scanning...";
constexpr const char* kNoCarrier = "NO CARRIER";

const std::array<UploadDesc, 5> kUploads{{
    {.info = &transferSetInfo(TransferSet::CallPoints),
     .mach = LINKMACH_SENDCALLPOINTDATA,
     .entry = "101\r",
     .requested = LINKPROG_SENDCPREQUESTED,
     .request = "OK: send call point data request",
     .ready = "OK: Device ready for call point data",
     .noResponse = "ERR: no response to send call point data",
     .process = LSTATE_GETCPTRANSMITPROCESS,
     .erase = LSTATE_WAITCPERASEPROCESS,
     .echoState = LSTATE_WAITCPTRANSMITPROCESS,
     .report = LSTATE_REPORTCPDATASENT,
     .echo = "CP:",
     .finished = "OK: finished remote processing call point data",
     .eraseDone = "Call point erase completed",
     .uploadDone = "Call point upload completed"},
    {.info = &transferSetInfo(TransferSet::IncomingNumbers),
     .mach = LINKMACH_SENDINCOMINGNUMBERSDATA,
     .entry = "1101\r",
     .requested = LINKPROG_SENDICREQUESTED,
     .request = "OK: send incoming numbers data request",
     .ready = "OK: Device ready for incoming numbers data",
     .noResponse = "ERR: no response to send incoming numbers data",
     .process = LSTATE_GETICTRANSMITPROCESS,
     .erase = LSTATE_WAITICERASEPROCESS,
     .echoState = LSTATE_WAITICTRANSMITPROCESS,
     .report = LSTATE_REPORTICDATASENT,
     .echo = "CLI:",
     .finished = "OK: finished remote processing incoming numbers data",
     .eraseDone = "Incoming calls erase completed",
     .uploadDone = "Incoming calls upload completed"},
    {.info = &transferSetInfo(TransferSet::EntryCodes),
     .mach = LINKMACH_SENDENTRYCODEDATA,
     .entry = "201\r",
     .requested = LINKPROG_SENDECREQUESTED,
     .request = "OK: send entry code data request",
     .ready = "OK: Device ready for entry code data",
     .noResponse = "ERR: no response to send entry code data",
     .process = LSTATE_GETECTRANSMITPROCESS,
     .erase = LSTATE_WAITECERASEPROCESS,
     .echoState = LSTATE_WAITECTRANSMITPROCESS,
     .report = LSTATE_REPORTECDATASENT,
     .echo = "EC:",
     .clearRxAfterList = true,
     .finished = "OK: finished remote processing relay operations data",
     .eraseDone = "Relay operations erase completed",
     .uploadDone = "Relay operations upload completed"},
    {.info = &transferSetInfo(TransferSet::DisplayMessages),
     .mach = LINKMACH_SENDDISPLAYMSGDATA,
     .entry = "1001\r",
     .requested = LINKPROG_SENDDMREQUESTED,
     .request = "OK: send display messages data request",
     .ready = "OK: Device ready for display messages data",
     .noResponse = "ERR: no response to send display messages data",
     .process = LSTATE_GETDMTRANSMITPROCESS,
     .erase = LSTATE_WAITDMERASEPROCESS,
     .echoState = LSTATE_WAITDMTRANSMITPROCESS,
     .report = LSTATE_REPORTDMDATASENT,
     .echo = "DMP:",
     .finished = "OK: finished remote processing display messages data",
     .uploadDone = "Display messages upload completed"},
    {.info = &transferSetInfo(TransferSet::TimePeriods),
     .mach = LINKMACH_SENDTIMEPERIODSDATA,
     .entry = "301\r",
     .requested = LINKPROG_SENDTPREQUESTED,
     .request = "OK: send time periods data request",
     .ready = "OK: Device ready for time periods data",
     .noResponse = "ERR: no response to send time periods data",
     .process = LSTATE_GETTPTRANSMITPROCESS,
     .erase = LSTATE_WAITTPERASEPROCESS,
     .echoState = LSTATE_WAITTPTRANSMITPROCESS,
     .report = LSTATE_REPORTTPDATASENT,
     .echo = kScanning,
     .countsEchoes = false,
     .finished = "OK: finished remote processing time period data",
     .eraseDone = "Time periods erase completed",
     .uploadDone = "Time periods upload completed",
     .fixedPosition = 8},
}};

// ---- the request ----------------------------------------------------------------------

void startUpload(TKrLink& link, const UploadDesc& d) {
    const auto* list = link.DataList();
    if (!list) {
        failTransfer(link, "ERR: internal error, no transmit buffer", "ERR: no Tx buffer");
        return;
    }
    if (list->empty()) {
        // Nothing to send is not an upload: the controller is not asked to erase its set.
        link.log(fmt::format("ERR: no {} data to send", d.info->name), 5);
        if (d.info->sendEmpty != LINKPROG_IDLE)
            raise(link, d.info->sendEmpty);
        else
            failTransfer(link, fmt::format("ERR: no {} data to send", d.info->name), "Nothing to upload");
        return;
    }
    LinkTransferPart& p = part(link);
    p.current = d.info;
    p.dataPhase = true;
    p.up = {};
    raise(link, d.requested);
    LinkExchange ex;
    ex.request = d.request;
    ex.answers = {{"Send file now...", d.ready, LSTATE_LISTTRANSMIT}};
    ex.timeoutTicks = 1000;
    ex.timeoutState = LSTATE_EXITMAINMENU;
    ex.timeoutMessage = d.noResponse;
    ex.waitState = LSTATE_WAITRESPONSE;
    link.startExchange(ex, d.entry);
}

// ---- line transmission --------------------------------------------------------------------

void listTransmit(TKrLink& link) {
    if (!link.sKrLinkRequest.empty()) link.log(link.sKrLinkRequest, 0);
    link.sKrLinkRxBuf.clear();
    const auto* list = link.DataList();
    const UploadDesc* d = uploadDesc(link.tCurrentLinkMach);
    if (!list || !d) {
        link.fail("ERR: internal error, no transmit buffer", "ERR: no Tx buffer");
        link.setState(LSTATE_PCMENUIDLE);
        return;
    }
    link.statusLine("Uploading...");
    link.clearResponses();
    link.setResponse(0, "PC[", "OK: Device data transfer complete", d->report);
    link.tKrLinkTimeoutNext = LSTATE_EXITMAINMENU;
    link.sKrLinkTimeoutMsg = "ERR: timeout sending data";
    link.nKrLinkRespTmr = 1000;
    link.nKrLinkTxLine = 0;
    LinkTransferPart& p = part(link);
    p.up = {};
    p.up.transmitting = true;
    for (int i = static_cast<int>(list->size()) - 1; i >= 0; --i)
        if (isDataEndLine((*list)[i])) {
            p.up.endLine = i;
            break;
        }
    if (p.up.endLine < 0) p.up.endLine = static_cast<int>(list->size()) - 1;
    raise(link, LINKPROG_SENDCPBEGUN);
    link.setState(LSTATE_WAITLISTTRANSMIT);
}

// Time one character takes on the serial line, in microseconds (0 when unknown).
double charMicros(const TKrLink& link) {
    const int code = link.BaudRate();
    int rate = code;
    if (code >= 0 && code <= 9) {
        const std::string text = baudCodeText(code);
        rate = text.empty() ? 0 : std::stoi(text);
    }
    if (rate <= 0) return 0;
    int data = link.DataBits();
    if (data >= 0 && data <= 3) data += 5;
    if (data < 5 || data > 8) data = 8;
    const int bits = 1 + data + (link.Parity() != 0 ? 1 : 0) + (link.StopBits() == 2 ? 2 : 1);
    return bits * 1e6 / rate;
}

// Characters of the list still on their way along the serial line, by the line's speed.
// Ticks are the clock (10 ms each), so tests that drive ticks see the same pacing.
std::size_t wireBacklog(TKrLink& link) {
    LinkTransferPart& p = part(link);
    auto& u = p.up;
    const auto* list = link.DataList();
    if (!u.transmitting || !list || !link.FbPortOpen.load()) return 0;
    const double cu = charMicros(link);
    if (cu <= 0) return 0;
    const double now = static_cast<double>(link.tickCount()) * 10000.0;
    // The lines counted here were queued during the previous tick.
    const double queuedAt = now - 10000.0;
    const int sent = std::min<int>(link.nKrLinkTxLine, static_cast<int>(list->size()));
    for (; u.accountedLines < sent; ++u.accountedLines) {
        const std::size_t bytes = utf8ToCp1252((*list)[u.accountedLines]).size() + 1;
        u.wireFreeUs = std::max(u.wireFreeUs, queuedAt) + static_cast<double>(bytes) * cu;
    }
    if (u.wireFreeUs <= now) return 0;
    return static_cast<std::size_t>(std::ceil((u.wireFreeUs - now) / cu));
}

// ---- remote processing ------------------------------------------------------------------

// The controller's processing time-out restarts with every sign of progress.
void rearm(TKrLink& link) { part(link).up.deadlineTick = link.tickCount() + link.UpDnldResponeTime().count(); }

void processState(TKrLink& link, const UploadDesc& d) {
    LinkTransferPart& p = part(link);
    if (p.up.transmitting) {
        // First entry, right after CTRL-Z left: the controller now has the whole list.
        p.up.transmitting = false;
        rearm(link);
    }
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    const std::uint64_t now = link.tickCount();
    LinkExchange ex;
    ex.answers = {{kEndOfFile, d.finished, d.report},
                  {kEndFound, d.finished, d.report},
                  {kBeginErase, "OK: remote erasing", d.erase},
                  {d.echo, "", d.echoState},
                  {kNoCarrier, "", d.report}};
    ex.timeoutTicks = p.up.deadlineTick > now ? static_cast<int>(p.up.deadlineTick - now) : 1;
    ex.timeoutState = d.report;
    ex.timeoutMessage = d.finished;
    // Nothing is cleared: an answer that came with the previous marker is still to be read.
    ex.waitState = LSTATE_WAITRESPONSENORXCLEAR;
    link.startExchange(ex);
}

void eraseState(TKrLink& link, const UploadDesc& d) {
    std::string& rx = link.sKrLinkRxBuf;
    const std::size_t pos = rx.find(kBeginErase);
    if (pos != std::string::npos) {
        link.statusLine("Remote erasing...");
        rearm(link);
        rx.erase(0, pos + std::char_traits<char>::length(kBeginErase));
    }
    link.setState(d.process);
}

std::string echoNumber(std::string_view text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') out += c;
    return out;
}

void echoState(TKrLink& link, const UploadDesc& d) {
    std::string& rx = link.sKrLinkRxBuf;
    if (!d.countsEchoes) {
        const std::size_t pos = rx.find(kScanning);
        link.statusLine("Remote processing...");
        link.setProgressPosition(8);
        if (pos != std::string::npos) rx.erase(0, pos + std::char_traits<char>::length(kScanning));
        rearm(link);
        link.setState(d.process);
        return;
    }
    if (d.info->set == TransferSet::CallPoints && rx.find(kEndFound) != std::string::npos) {
        link.setState(d.report);
        return;
    }
    const std::size_t echoLen = std::char_traits<char>::length(d.echo);
    for (;;) {
        const std::size_t pos = rx.find(d.echo);
        if (pos == std::string::npos) break;
        const std::size_t cr = rx.find('\r', pos + echoLen);
        // An echo whose line has not ended yet is counted when it has.
        if (cr == std::string::npos) break;
        link.statusLine("Remote processing... " + echoNumber(std::string_view(rx).substr(pos + echoLen, cr - pos - echoLen)));
        rx.erase(0, cr + 1);
        rearm(link);
        ++link.nKrProgPosition;
    }
    link.setProgressPosition(link.nKrProgPosition);
    link.setState(d.process);
}

// ---- the report ---------------------------------------------------------------------------

void dropUnsent(TKrLink& link) {
    for (int i = 0; i < static_cast<int>(LinkCarrier::Count); ++i)
        if (IPort* port = link.carrier(static_cast<LinkCarrier>(i))) port->txClear();
}

void reportSent(TKrLink& link, const UploadDesc& d) {
    LinkTransferPart& p = part(link);
    const auto* list = link.DataList();
    const int lines = list ? static_cast<int>(list->size()) : 0;
    const std::string& rx = link.sKrLinkRxBuf;
    if (p.up.transmitting) {
        // "PC[" while lines were still going out: the controller left its upload early.
        // Only when everything up to END has left the PC did it get the whole set.
        const bool delivered = link.nKrLinkTxLine > p.up.endLine && link.txPending() == 0;
        if (!delivered) {
            const int sent = link.nKrLinkTxLine;
            // What is still queued would reach the PC menu as commands.
            dropUnsent(link);
            failTransfer(link,
                         fmt::format("ERR: the controller ended the {} upload after {} of {} lines: upload incomplete",
                                     d.info->name, sent, lines),
                         "ERR: upload incomplete");
            link.setState(LSTATE_PCMENUSETIDLE);
            return;
        }
        p.up.transmitting = false;
    } else if (p.up.probed) {
        // The answer to the CR typed after the silence: only the PC menu's prompt shows a
        // controller that is done with the data.
        if (rx.find("PC[") == std::string::npos) {
            failTransfer(link,
                         fmt::format("ERR: the controller did not confirm the {} upload and does not answer",
                                     d.info->name),
                         "ERR: upload not confirmed");
            link.setState(LSTATE_EXITMAINMENU);
            return;
        }
    } else if (rx.find(kEndOfFile) == std::string::npos && rx.find(kEndFound) == std::string::npos) {
        // Silence counts as success only while the controller can still be heard, and
        // only when it answers at its PC menu: a controller that hung is not done.
        if (!carrierUp(link) || rx.find(kNoCarrier) != std::string::npos) {
            failTransfer(link,
                         fmt::format("ERR: the connection was lost before the controller confirmed the {} upload",
                                     d.info->name),
                         "ERR: connection lost");
            link.setState(LSTATE_IDLE);
            return;
        }
        p.up.probed = true;
        LinkExchange ex;
        ex.request = "OK: checking that the controller is back at its menu";
        ex.answers = {{"PC[", "OK: controller back at its menu", d.report}};
        ex.timeoutTicks = 1000;
        ex.timeoutState = d.report;
        ex.timeoutMessage = "ERR: no answer from the controller after the upload";
        ex.waitState = LSTATE_WAITRESPONSE;
        link.startExchange(ex, "\r");
        return;
    }
    p.dataPhase = false;
    link.setProgressPosition(d.fixedPosition ? d.fixedPosition : 2 * lines);
    link.statusLine(lines < 3 && d.eraseDone ? d.eraseDone : d.uploadDone);
    raise(link, d.info->sendComplete);
    link.setState(LSTATE_PCMENUSETIDLE);
}

}  // namespace

const UploadDesc* uploadDesc(TLinkMach m) {
    for (const auto& d : kUploads)
        if (d.mach == m) return &d;
    return nullptr;
}

const UploadDesc* uploadDescByReport(TLinkState s) {
    for (const auto& d : kUploads)
        if (d.report == s) return &d;
    return nullptr;
}

const UploadDesc& uploadDescOf(TransferSet set) {
    for (const auto& d : kUploads)
        if (d.info->set == set) return d;
    return kUploads[0];
}

void registerUpload(LinkRegistry& reg) {
    reg.addState(LSTATE_LISTTRANSMIT, listTransmit);
    for (const auto& d : kUploads) {
        reg.addMach(d.mach, [&d](TKrLink& link) { startUpload(link, d); });
        reg.setListTransmitEnd(d.mach, d.process, d.clearRxAfterList);
        reg.addState(d.process, [&d](TKrLink& link) { processState(link, d); });
        reg.addState(d.erase, [&d](TKrLink& link) { eraseState(link, d); });
        reg.addState(d.echoState, [&d](TKrLink& link) { echoState(link, d); });
        reg.addState(d.report, [&d](TKrLink& link) { reportSent(link, d); });
    }
    reg.addTxBacklog(wireBacklog);
}

}  // namespace kr::transfer

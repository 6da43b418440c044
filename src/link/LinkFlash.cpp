// Flash regions through the PC menu: the parameter entries, the sector erase, the two raw
// byte streams, the region CRC and the flash serial number.
//
// Problem: the region travels as raw bytes inside a text dialogue. Reading, the bytes
// follow the controller's echo of "2002" at once, often in the same read; the text
// reception would drop NUL and LF and keep the rest as text, so the region would come out
// shifted. The read therefore waits for the echo with its own receiver, byte by byte, and
// takes every byte after the echo's line end as data, stopping at the count so that the
// prompt behind the region is read as text again. Writing, the controller takes exactly
// the count it was told, so the count told is the count sent, and the CRC request goes
// out only once the last byte has left.
#include "link/LinkFlash.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "platform/SerialPort.h"

namespace kr {

namespace {
constexpr int kParamTicks = 1000;
constexpr int kEraseTicks = 2000;
constexpr int kCrcTicks = 1000;
constexpr int kPacketGapTicks = 2;  // a packet leaves at most every third tick (30 ms)
constexpr int kStalledTicks = 1000; // a line that takes nothing for 10 s has stopped
constexpr std::size_t kEchoMax = 256;
constexpr std::uint8_t kXon = 0x11;
}  // namespace

// ---- the part's fields ----------------------------------------------------------------

std::uint8_t LinkFlashPart::ReadNextSectorByte() {
    if (FnFlashSectorIdx < 0 || FnFlashSectorIdx >= kFlashBufBytes) return 0;
    return ucFlashSectorBuf[static_cast<std::size_t>(FnFlashSectorIdx++)];
}

void LinkFlashPart::WriteNextSectorByte(std::uint8_t b) {
    if (FnFlashSectorIdx < 0 || FnFlashSectorIdx >= kFlashBufBytes) return;
    ucFlashSectorBuf[static_cast<std::size_t>(FnFlashSectorIdx++)] = b;
}

std::string LinkFlashPart::lastFailure() const {
    std::lock_guard lk(m_);
    return failure_;
}

void LinkFlashPart::setFailure(std::string text) {
    std::lock_guard lk(m_);
    failure_ = std::move(text);
}

std::string LinkFlashPart::flashSerial() const {
    std::lock_guard lk(m_);
    return flashSerial_;
}

void LinkFlashPart::setFlashSerial(std::string digits) {
    std::lock_guard lk(m_);
    flashSerial_ = std::move(digits);
}

LinkFlashPart& linkFlash(TKrLink& link) { return link.part<LinkFlashPart>(); }

int flashTransferCount(int requested) { return requested >= 1 && requested <= kFlashMaxBytes ? requested : 0; }

bool decodeFlashCrc(std::string_view reply, int& crc) {
    const std::size_t at = reply.find("QFCRC:");
    if (at == std::string_view::npos) return false;
    std::string_view value = reply.substr(at + 6);
    value = value.substr(0, value.find(','));
    std::string digits;
    for (char c : value)
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) digits += c;
    if (digits.empty() || digits.size() > 5) return false;
    const int v = std::stoi(digits);
    if (v > 65535) return false;
    crc = v;
    return true;
}

std::string decodeFlashSerial(std::string_view reply) {
    const std::size_t at = reply.find("S:");
    if (at == std::string_view::npos) return {};
    std::string_view value = reply.substr(at + 2);
    value = value.substr(0, value.find(';'));
    std::string digits;
    for (char c : value)
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) digits += c;
    return digits;
}

namespace {

// ---- parameter entries ----------------------------------------------------------------

struct ParamRow {
    TLinkMach mach;
    const char* request;
    const char* entry;
    const char* message;
    const char* timeoutMessage;
    std::string (*value)(const LinkFlashPart&);
};

std::string sectorText(int sector) { return fmt::format("0xFF{:02X}", sector & 0xFF); }

const ParamRow kParams[] = {
    {LINKMACH_PCMENUSETFLSLVADDR, "OK: FLSLVADDR", "2003", "OK: FLSLVADDR set", "ERR: no response to set FLSLVADDR",
     [](const LinkFlashPart& p) { return std::to_string(p.FnFlslvAddr); }},
    {LINKMACH_PCMENUSETSTARTSECT, "OK: set start real sector", "2003", "OK: start real sector set",
     "ERR: no response to set start real sector", [](const LinkFlashPart& p) { return sectorText(p.FnFlStartSect); }},
    {LINKMACH_PCMENUSETENDSECT, "OK: set end real sector", "2004", "OK: end real sector set",
     "ERR: no response to set end real sector", [](const LinkFlashPart& p) { return sectorText(p.FnFlEndSect); }},
    {LINKMACH_PCMENUSETSTARTADDR, "OK: set start address", "2005", "OK: start address set",
     "ERR: no response to set start address", [](const LinkFlashPart& p) { return std::to_string(p.FnFlStartAddr); }},
    // The count told is the count the buffer carries (the command refused any other).
    {LINKMACH_PCMENUSETTRANSBYTES, "OK: set bytes to transfer", "2006", "OK: start bytes to transfer",
     "ERR: no response to set bytes to transfer",
     [](const LinkFlashPart& p) { return std::to_string(flashTransferCount(p.FnFlTransBytes)); }},
};

void startParam(TKrLink& link, const ParamRow& row) {
    const LinkExchange ex{
        .request = row.request,
        .send = "",
        .answers = {{"PC[", row.message, LSTATE_PCMENUIDLE}},
        .timeoutTicks = kParamTicks,
        .timeoutState = LSTATE_EXITMAINMENU,
        .timeoutMessage = row.timeoutMessage,
        .waitState = LSTATE_WAITRESPONSE,
    };
    link.startExchange(ex, fmt::format("{}\r{}\r", row.entry, row.value(linkFlash(link))));
}

// ---- erase -----------------------------------------------------------------------------

void startErase(TKrLink& link) {
    link.statusLine("Flash sector erase...");
    link.setDataProgress(LINKPROG_FLASHSECERASEREQUESTED);
    const LinkExchange ex{
        .request = "OK: begin flash sector erase",
        .send = fmt::format("2011\r{}\r", kFlashUnlockCode),
        .answers = {{"PC[", "OK: flash sector erase complete", LSTATE_REPORTSECERASECOMPLETE}},
        .timeoutTicks = kEraseTicks,
        .timeoutState = LSTATE_EXITMAINMENU,
        .timeoutMessage = "ERR: no response to flash sector erase",
        .waitState = LSTATE_WAITRESPONSE,
    };
    link.startExchange(ex);
}

// ---- failures --------------------------------------------------------------------------

void recordFailure(TKrLink& link, const std::string& text) {
    LinkFlashPart& p = linkFlash(link);
    if (p.lastFailure().empty()) p.setFailure(text);
}

// A failure inside a stream: the user sees it, and the engine leaves the PC menu.
void streamFailed(TKrLink& link, const std::string& text) {
    recordFailure(link, text);
    link.fail(text, text);
    link.setState(LSTATE_EXITMAINMENU);
}

// ---- read (controller to PC) ---------------------------------------------------------------

constexpr std::string_view kReadEcho = "2002\r";
constexpr const char* kReadTimeout = "ERR: flash download not responding";

void startRead(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    link.log("OK: begin flash download", 0);
    p.FnFlashSectorIdx = 0;
    p.echo.clear();
    p.skipLf = false;
    p.publishProgress(0, flashTransferCount(p.FnFlTransBytes));
    link.sKrLinkRxBuf.clear();
    if (link.bKrLinkRxOFF) {
        // The controller must not be held back by an earlier XOFF while it streams.
        link.KrIoPutc(kXon);
        link.bKrLinkRxOFF = false;
    }
    link.sendText("2002\r", 1);
    link.setDataProgress(LINKPROG_FLASHREADREQUESTED);
    link.nKrLinkRespTmr = link.FnUpDnRespTime.load();
    link.sKrLinkTimeoutMsg = kReadTimeout;
    link.setState(LSTATE_FLASHREADREQUESTED);
}

void echoReceived(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    link.log("OK: flash download request received", 0);
    link.statusLine("Flash downloading...");
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    link.setDataProgress(LINKPROG_FLASHREADBEGUN);
    link.setProgressRange(0, flashTransferCount(p.FnFlTransBytes));
    link.setProgressPosition(0);
    link.nKrLinkRespTmr = link.FnUpDnRespTime.load();
    p.skipLf = true;
    link.setState(LSTATE_FLASHRECEIVEBYTES);
}

// Takes one received byte; false when the region is complete and the rest is text again.
bool takeReadByte(TKrLink& link, std::uint8_t c) {
    LinkFlashPart& p = linkFlash(link);
    if (link.state() == LSTATE_FLASHREADREQUESTED) {
        link.offerReceived(c);
        if (c != '\n' && c != 0) p.echo.push_back(static_cast<char>(c));
        if (p.echo.size() > kEchoMax) p.echo.erase(0, p.echo.size() - kEchoMax / 2);
        if (p.echo.find(kReadEcho) != std::string::npos) {
            echoReceived(link);
        } else if (p.echo.find("PC[") != std::string::npos) {
            // The controller went back to its prompt without the echo: it did not start.
            streamFailed(link, "ERR: flash download refused by the controller");
            return false;
        }
        return true;
    }
    if (p.skipLf) {
        p.skipLf = false;
        if (c == '\n') return true;
    }
    p.WriteNextSectorByte(c);
    return p.FnFlashSectorIdx < flashTransferCount(p.FnFlTransBytes);
}

// Replaces the text reception while the read waits for its echo and takes the region.
void readReceiver(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    const int before = p.FnFlashSectorIdx;
    bool more = p.FnFlashSectorIdx < flashTransferCount(p.FnFlTransBytes);
    while (more && link.KrIoRxQue() > 0) {
        const int c = link.KrIoGetc();
        if (c < 0) break;
        more = takeReadByte(link, static_cast<std::uint8_t>(c));
        if (link.state() == LSTATE_EXITMAINMENU) return;
    }
    if (p.FnFlashSectorIdx != before) {
        link.nKrLinkRespTmr = link.FnUpDnRespTime.load();
        link.reloadIdleTimeout();
        link.setProgressPosition(p.FnFlashSectorIdx);
        p.publishProgress(p.FnFlashSectorIdx, flashTransferCount(p.FnFlTransBytes));
    }
}

void readWaiting(TKrLink& link) {
    if (link.nKrLinkRespTmr == 0) streamFailed(link, kReadTimeout);
}

void readBytes(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    if (p.FnFlashSectorIdx >= flashTransferCount(p.FnFlTransBytes)) {
        link.log(fmt::format("OK: flash download received {} bytes", p.FnFlashSectorIdx), 0);
        link.setState(LSTATE_RETURNTOIDLE);
        return;
    }
    if (link.nKrLinkRespTmr == 0) streamFailed(link, kReadTimeout);
}

// ---- write (PC to controller) --------------------------------------------------------------

const LinkExchange kWriteRequest{
    .request = "OK: begin flash upload",
    .send = "2001\r",
    .answers = {{"2001", "OK: flash upload request received", LSTATE_FLASHWRITEREQUESTED},
                {"PC[", "ERR: flash upload refused by the controller", LSTATE_EXITMAINMENU}},
    .timeoutTicks = 4000,  // replaced by the upload/download response time
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: flash upload not responding",
    .waitState = LSTATE_WAITRESPONSE,
};

void startWrite(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    p.FnFlashSectorIdx = 0;
    p.publishProgress(0, flashTransferCount(p.FnFlTransBytes));
    link.setDataProgress(LINKPROG_FLASHWRITEREQUESTED);
    LinkExchange ex = kWriteRequest;
    ex.timeoutTicks = link.FnUpDnRespTime.load();
    link.startExchange(ex);
}

void writeRequested(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    link.statusLine("Uploading flash...");
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    link.setDataProgress(LINKPROG_FLASHWRITEBEGUN);
    link.setProgressRange(0, flashTransferCount(p.FnFlTransBytes));
    link.setProgressPosition(0);
    p.packetWait = 0;
    p.wireFreeUs = 0;
    p.stalledTicks = 0;
    p.lastBacklog = 0;
    link.setState(LSTATE_FLASHTRANSMITBYTES);
}

// Microseconds one character takes on the serial lead (0 when the rate is unknown).
double charMicros(const TKrLink& link) {
    if (!link.FbPortOpen.load()) return 0;
    const int code = link.BaudRate();
    const int rate = code >= 0 && code <= 9 ? std::atoi(baudCodeText(code).c_str()) : code;
    const int data = link.DataBits() >= 0 && link.DataBits() <= 3 ? link.DataBits() + 5 : 8;
    return rate > 0 ? (2 + data + (link.Parity() != 0) + (link.StopBits() == 2)) * 1e6 / rate : 0;
}

double nowMicros(const TKrLink& link) { return static_cast<double>(link.tickCount()) * 10000.0; }

// The stream's own clock of the line: bytes queued but, at the line's speed, not yet
// carried. A pseudo-terminal or an adapter can swallow many kilobytes at once that the
// port's queue no longer shows.
std::size_t streamBacklog(TKrLink& link) {
    const double cu = charMicros(link);
    const double left = linkFlash(link).wireFreeUs - nowMicros(link);
    return cu <= 0 || left <= 0 ? 0 : static_cast<std::size_t>(std::ceil(left / cu));
}

std::size_t lineBacklog(TKrLink& link) {
    std::size_t pending = std::max(link.txPending(), streamBacklog(link));
    for (const auto& backlog : link.registry().txBacklogs()) pending = std::max(pending, backlog(link));
    return pending;
}

// True (and the upload failed) when the line has not moved for kStalledTicks.
bool lineStalled(TKrLink& link, std::size_t pending) {
    LinkFlashPart& p = linkFlash(link);
    p.stalledTicks = pending < p.lastBacklog ? 0 : p.stalledTicks + 1;
    p.lastBacklog = pending;
    if (p.stalledTicks < kStalledTicks) return false;
    streamFailed(link, "ERR: flash upload, the line does not carry the bytes");
    return true;
}

void transmitBytes(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    link.reloadIdleTimeout();
    const int total = flashTransferCount(p.FnFlTransBytes);
    const std::size_t pending = lineBacklog(link);
    if (p.FnFlashSectorIdx >= total) {
        // The CRC request waits until the stream has left the PC: its time-out then
        // measures the controller, not the line.
        if (pending == 0) {
            link.log(fmt::format("OK: flash upload sent {} bytes", p.FnFlashSectorIdx), 0);
            link.setState(LSTATE_RETURNTOIDLE);
        } else {
            lineStalled(link, pending);
        }
        return;
    }
    if (p.packetWait > 0) {
        --p.packetWait;
        return;
    }
    const int packet = std::clamp(p.FnFlPacketSize, 1, kFlashMaxBytes);
    // The next packet leaves only when the line has nearly sent the last one.
    if (pending > static_cast<std::size_t>(packet)) {
        lineStalled(link, pending);
        return;
    }
    p.stalledTicks = 0;
    p.lastBacklog = pending;
    // The packet leaves in binary use: on a TCP/IP link as one line, sent at once.
    const int count = std::min(packet, total - p.FnFlashSectorIdx);
    const std::size_t refused =
        link.putBinary(p.ucFlashSectorBuf.data() + p.FnFlashSectorIdx, static_cast<std::size_t>(count));
    if (refused > 0) {
        // The controller is left waiting for bytes: nothing sent after this is trusted.
        streamFailed(link, fmt::format("ERR: flash upload, transmit queue full at byte {}",
                                       p.FnFlashSectorIdx + count - static_cast<int>(refused)));
        return;
    }
    p.FnFlashSectorIdx += count;
    p.nFlashPacketIdx = count;
    if (const double cu = charMicros(link); cu > 0)
        p.wireFreeUs = std::max(p.wireFreeUs, nowMicros(link)) + p.nFlashPacketIdx * cu;
    link.setProgressPosition(p.FnFlashSectorIdx);
    p.publishProgress(p.FnFlashSectorIdx, total);
    p.packetWait = kPacketGapTicks;
}

// ---- region CRC ------------------------------------------------------------------------------

void startCrc(TKrLink& link, const char* answer, TLinkState next) {
    linkFlash(link).setCrc(0, false);
    link.statusLine("Calculating CRC...");
    const LinkExchange ex{
        .request = "OK: requesting flash CRC",
        .send = "2007\r",
        .answers = {{answer, "OK: flash CRC received", next}},
        .timeoutTicks = kCrcTicks,
        .timeoutState = LSTATE_EXITMAINMENU,
        .timeoutMessage = "ERR: no response to flash CRC request",
        .waitState = LSTATE_WAITRESPONSETIMEOUT,
    };
    link.startExchange(ex);
}

void waitCrcEnd(TKrLink& link, TLinkState next) {
    const LinkExchange ex{
        .request = "",
        .send = "",
        .answers = {{"]", "", next}},
        .timeoutTicks = kCrcTicks,
        .timeoutState = LSTATE_EXITMAINMENU,
        .timeoutMessage = "ERR: no response to flash CRC request",
        .waitState = LSTATE_WAITRESPONSENORXCLEAR,
    };
    link.startExchange(ex);
}

void decodeCrc(TKrLink& link, TLinkState next) {
    LinkFlashPart& p = linkFlash(link);
    int crc = 0;
    const bool valid = decodeFlashCrc(link.sKrLinkRxBuf, crc);
    if (!valid) link.log("ERR: flash CRC reply without a valid CRC", 5);
    p.setCrc(valid ? crc : 0, valid);
    link.setState(next);
}

// ---- flash serial number ---------------------------------------------------------------------

const LinkExchange kSerial{
    .request = "OK: requesting flash serial number",
    .send = "13\r",
    .answers = {{"PC[", "OK: flash serial number received", LSTATE_GETFLASHSERNO}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_PCMENUIDLE,
    .timeoutMessage = "ERR: no response to flash serial number request",
    .waitState = LSTATE_WAITRESPONSETIMEOUT,
};

void decodeSerial(TKrLink& link) {
    LinkFlashPart& p = linkFlash(link);
    std::string digits;
    if (link.sKrLinkRxBuf.find("S:") != std::string::npos) {
        link.statusLine("Retrieving flash serial...");
        digits = decodeFlashSerial(link.sKrLinkRxBuf);
        // The serial number is the passcode of this controller.
        if (!digits.empty()) linkLogin(link).setPasscode(digits);
    }
    p.setFlashSerial(digits);
    p.countSerialAnswer();
    // The answer ends the posted request with the digits as its data (none when the answer
    // held no serial number).
    if (link.runningCommand() == LINKCMND_GETFLASHSERIAL) {
        if (auto* list = link.DataList(); list && !digits.empty()) list->push_back(digits);
        link.endCommand(true, {});
    }
    link.setState(LSTATE_RETURNTOIDLE);
}

// ---- commands ----------------------------------------------------------------------------------

// Refuses a command before anything is sent: the reason is logged and the row's failure
// outcome is raised, so a caller waiting on it moves on.
void refuse(TKrLink& link, const std::string& why, TLinkProg outcome) {
    linkFlash(link).setFailure(why);
    link.log(why, 5);
    link.setDataProgress(outcome);
}

bool ready(TKrLink& link, TLinkProg outcome) {
    linkFlash(link).setFailure({});
    if (link.isLoggedIn()) return true;
    refuse(link, "ERR: not logged in", outcome);
    return false;
}

bool countAllowed(TKrLink& link, TLinkProg outcome) {
    const LinkFlashPart& p = linkFlash(link);
    if (flashTransferCount(p.FnFlTransBytes) > 0) return true;
    refuse(link, fmt::format("ERR: flash byte count {} outside 1..{}", p.FnFlTransBytes, kFlashMaxBytes), outcome);
    return false;
}

void queue(TKrLink& link, std::initializer_list<TLinkMach> machs) {
    link.clearMachineQueue();
    for (TLinkMach m : machs) link.AddMachineCommand(m);
}

void eraseCommand(TKrLink& link, const std::string&) {
    if (!ready(link, LINKPROG_FLASHERASEFAILED)) return;
    queue(link, {LINKMACH_PCMENUSETSTARTSECT, LINKMACH_PCMENUSETENDSECT, LINKMACH_PCMENUSECERASE});
}

void writeCommand(TKrLink& link, const std::string&) {
    if (!ready(link, LINKPROG_FLASHUPLOADFAILED) || !countAllowed(link, LINKPROG_FLASHUPLOADFAILED)) return;
    if (linkFlash(link).FnFlPacketSize < 1) {
        refuse(link, "ERR: flash packet size must be 1 or more", LINKPROG_FLASHUPLOADFAILED);
        return;
    }
    queue(link, {LINKMACH_PCMENUSETFLSLVADDR, LINKMACH_PCMENUSETSTARTADDR, LINKMACH_PCMENUSETTRANSBYTES,
                 LINKMACH_PCMENUQFSEND, LINKMACH_PCMENUGETFLASHCRCQFSEND});
}

void readCommand(TKrLink& link, const std::string&) {
    if (!ready(link, LINKPROG_FLASHDOWNLOADFAILED) || !countAllowed(link, LINKPROG_FLASHDOWNLOADFAILED)) return;
    queue(link, {LINKMACH_PCMENUSETFLSLVADDR, LINKMACH_PCMENUSETSTARTADDR, LINKMACH_PCMENUSETTRANSBYTES,
                 LINKMACH_PCMENUQFRECEIVE, LINKMACH_PCMENUGETFLASHCRCQFRECEIVE});
}

void serialCommand(TKrLink& link, const std::string&) {
    if (!link.isLoggedIn()) {
        link.log("ERR: not logged in", 5);
        return;
    }
    queue(link, {LINKMACH_GETFLASHSERIAL});
}

}  // namespace

void registerLinkFlash(LinkRegistry& reg) {
    reg.addContext<LinkFlashPart>();
    for (const ParamRow& row : kParams) reg.addMach(row.mach, [&row](TKrLink& link) { startParam(link, row); });

    reg.addMach(LINKMACH_PCMENUSECERASE, startErase);
    reg.addState(LSTATE_REPORTSECERASECOMPLETE, [](TKrLink& link) {
        link.setDataProgress(LINKPROG_FLASHSECERASECOMPLETED);
        link.setState(LSTATE_RETURNTOIDLE);
    });

    reg.addMach(LINKMACH_PCMENUQFRECEIVE, startRead);
    reg.addReceiver(LSTATE_FLASHREADREQUESTED, LSTATE_FLASHREADREQUESTED, readReceiver);
    reg.addReceiver(LSTATE_FLASHRECEIVEBYTES, LSTATE_FLASHRECEIVEBYTES, readReceiver);
    reg.addState(LSTATE_FLASHREADREQUESTED, readWaiting);
    reg.addState(LSTATE_FLASHRECEIVEBYTES, readBytes);

    reg.addMach(LINKMACH_PCMENUQFSEND, startWrite);
    reg.addState(LSTATE_FLASHWRITEREQUESTED, writeRequested);
    reg.addState(LSTATE_FLASHTRANSMITBYTES, transmitBytes);

    reg.addMach(LINKMACH_PCMENUGETFLASHCRCQFRECEIVE,
                [](TKrLink& link) { startCrc(link, "QFCRC:", LSTATE_WAITFLASHCRCQFRECEIVE); });
    reg.addMach(LINKMACH_PCMENUGETFLASHCRCQFSEND,
                [](TKrLink& link) { startCrc(link, "QFCRC", LSTATE_WAITFLASHCRCQFSEND); });
    reg.addState(LSTATE_WAITFLASHCRCQFRECEIVE,
                 [](TKrLink& link) { waitCrcEnd(link, LSTATE_DECODEFLASHCRCQFRECEIVE); });
    reg.addState(LSTATE_WAITFLASHCRCQFSEND, [](TKrLink& link) { waitCrcEnd(link, LSTATE_DECODEFLASHCRCQFSEND); });
    reg.addState(LSTATE_DECODEFLASHCRCQFRECEIVE,
                 [](TKrLink& link) { decodeCrc(link, LSTATE_REPORTQFRECEIVECOMPLETE); });
    reg.addState(LSTATE_DECODEFLASHCRCQFSEND, [](TKrLink& link) { decodeCrc(link, LSTATE_REPORTQFSENDCOMPLETE); });
    reg.addState(LSTATE_REPORTQFRECEIVECOMPLETE, [](TKrLink& link) {
        link.setDataProgress(LINKPROG_FLASHREADCOMPLETED);
        link.setState(LSTATE_RETURNTOIDLE);
    });
    reg.addState(LSTATE_REPORTQFSENDCOMPLETE, [](TKrLink& link) {
        link.setDataProgress(LINKPROG_FLASHWRITECOMPLETED);
        link.setState(LSTATE_RETURNTOIDLE);
    });

    reg.addMachExchange(LINKMACH_GETFLASHSERIAL, kSerial);
    reg.addState(LSTATE_GETFLASHSERNO, decodeSerial);

    reg.addCommand(LINKCMND_QFERASE, eraseCommand);
    reg.addCommand(LINKCMND_QFSEND, writeCommand);
    reg.addCommand(LINKCMND_QFRECEIVE, readCommand);
    reg.addCommand(LINKCMND_GETFLASHSERIAL, serialCommand);
}

}  // namespace kr

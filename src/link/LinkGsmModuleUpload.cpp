// Raw uploads to the module: a picture or a wav file by AT+CFTRANRX, a module firmware by
// AT+LFOTA (announce, pause, announce again, stream). The data goes out paced by the tick
// after the module's ">" prompt; the upload is done only when the module answers "OK"
// once the last byte has left the PC, and the length announced is the length sent.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "link/KrLink.h"
#include "link/LinkGsmModule.h"

namespace kr::gsm {

namespace {

constexpr int kPictureBytesPerTick = 128;
constexpr int kFotaPauseTicks = 500;
// The line has not moved for this long while the upload drains: no answer.
constexpr int kDrainStallTicks = 1000;

LinkGsmModulePart& part(TKrLink& link) { return linkGsmModule(link); }

bool isPicture(const LinkGsmModulePart& p) { return p.upload == LINKCMND_MODEMUPLOADPIC; }

// Takes the bytes to send when the operation's first command goes out, so the length
// announced and the bytes streamed are the same ones.
void takeUploadData(LinkGsmModulePart& p) {
    p.uploadData = isPicture(p) ? p.picture() : p.moduleData();
    p.uploadPos = 0;
}

std::string uploadCommand(TKrLink&, LinkGsmModulePart& p) {
    const std::size_t len = p.uploadData.size();
    switch (p.upload) {
        case LINKCMND_MODEMUPLOADLFOTA: return fmt::format("AT+LFOTA=1,{}\r", len);
        case LINKCMND_MODEMUPLOADPIC:
            return fmt::format("AT+CFTRANRX=\"C:/Picture/{}\",{}\r", p.PictureFileName(), len);
        default:
            return fmt::format("AT+CFTRANRX=\"{}{}/{}\",{}\r", p.sModuleDrive(), p.sModuleFolder(), p.sModuleFile(),
                               len);
    }
}

const ModuleCommand kUploadFolder{
    "OK: switching to module folder",
    [](TKrLink&, LinkGsmModulePart& p) {
        takeUploadData(p);
        return isPicture(p) ? std::string("AT+FSCD=C:/Picture\r") : "AT+FSCD=" + p.sModuleDrive() + p.sModuleFolder() + "\r";
    },
    "OK", LSTATE_J1MODEMUPLOADPICTURE, "OK: module folder selected",
    LSTATE_J1MODEMCMDERR, "ERR: error switching to module folder",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response when switching to module folder"};
const ModuleCommand kFota0{
    "OK: sending module firmware update command 0",
    [](TKrLink&, LinkGsmModulePart& p) {
        takeUploadData(p);
        return fmt::format("AT+LFOTA=0,{}\r", p.uploadData.size());
    },
    "OK", LSTATE_J1MODEMFOTA_2, "OK: firmware update command 0 accepted",
    LSTATE_J1MODEMCMDERR, "ERR: error with firmware update command 0",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response to firmware update command 0"};
const ModuleCommand kUploadRequest{
    "OK: sending file upload command", uploadCommand,
    ">", LSTATE_J1MODEMUPBEGINSENDPICTUREFILE, "OK: upload file request received",
    LSTATE_J1MODEMCMDERR, "ERR: error upload file request rejected",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response to upload file request"};
// Nothing is sent: the module answers the last byte of the data.
const ModuleCommand kUploadAnswer{
    "", nullptr,
    "OK", LSTATE_J1MODEMCMDOK, "OK: upload accepted by the module",
    LSTATE_J1MODEMCMDERR, "ERR: error upload refused by the module",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response to the uploaded file"};

// What may be refused before the module is asked anything.
bool uploadRefused(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    const bool empty = isPicture(p) ? !p.IsPictureLoaded() : p.moduleData().empty();
    std::string why;
    if (empty)
        why = isPicture(p) ? "There is no picture in memory to upload." : "ERR: no file loaded to upload";
    else if (!moduleNameAllowed(isPicture(p) ? p.PictureFileName() : p.sModuleFile()) && p.upload != LINKCMND_MODEMUPLOADLFOTA)
        why = "ERR: the file name may not hold quotes or control characters";
    if (why.empty()) return false;
    link.fail(why, why);
    p.setOutcome(kModuleResultError, why);
    go(link, LSTATE_J1MODEMCMDERR);
    return true;
}

void beginUpload(TKrLink& link, const ModuleCommand& first) {
    if (!part(link).wait.row && uploadRefused(link)) return;
    runCommand(link, first);
}

void fotaPause(TKrLink& link) {
    link.log("FOTA 1-2 Pause...", 0);
    link.statusLine("FOTA 1-2 Pause...");
    link.nKrLinkRespTmr = kFotaPauseTicks;
    go(link, LSTATE_J1MODEMFOTA_3);
}

void fotaWait(TKrLink& link) {
    if (link.nKrLinkRespTmr < 1) go(link, LSTATE_J1MODEMUPLOADPICTURE);
}

void beginSend(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    link.statusLine("Uploading file data...");
    link.log("OK: uploading file data", 0);
    link.nKrLinkRespTmr = -1;
    p.rx.clear();
    p.line.clear();
    p.lines.clear();
    p.uploadPos = 0;
    p.dumpInLine = 0;
    link.setProgressRange(0, static_cast<int>(p.uploadData.size()));
    link.setProgressPosition(0);
    p.publishProgress(0, static_cast<int>(p.uploadData.size()));
    go(link, LSTATE_J1MODEMUPSENDPICTUREFILE);
}

void dumpByte(TKrLink& link, LinkGsmModulePart& p, std::size_t pos, std::uint8_t b) {
    std::string text;
    if (p.dumpInLine == 0) {
        text = p.upload == LINKCMND_MODEMUPLOADLFOTA ? fmt::format("\r\nTx: {:06X}  {:02X}", pos, b)
                                                     : fmt::format("\r\nTx: {:04X}  {:02X}", pos, b);
    } else {
        text = fmt::format(" {:02X}", b);
    }
    p.dumpInLine = (p.dumpInLine + 1) % 8;
    for (char c : text) p.showChar(link, static_cast<std::uint8_t>(c));
}

void sendStep(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    if (!link.bKrLinkPortActive.load()) {
        link.fail("ERR: the port went away during the upload", "ERR: the port went away during the upload");
        p.setOutcome(kModuleResultNoAnswer, "the port went away during the upload");
        link.setnManfResult(kModuleResultNoAnswer);
        go(link, LSTATE_SETJ1MODEMPASSTHROUGH);
        return;
    }
    if (p.uploadPos >= p.uploadData.size()) {
        link.statusLine("Upload complete...");
        link.log("OK: upload complete", 0);
        link.nKrLinkRespTmr = kDrainStallTicks;
        p.lastBacklog = link.txPending();
        go(link, LSTATE_J1MODEMUPSENDFILECOMPLETE);
        return;
    }
    const bool picture = isPicture(p);
    const int perTick = picture ? kPictureBytesPerTick : p.PacketSize();
    if (!picture && p.PacketDelay() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.PacketDelay()));
    const bool show = !picture && p.bKrModuleShow();
    for (int sent = 0; sent < perTick && p.uploadPos < p.uploadData.size(); ++sent) {
        const std::uint8_t b = p.uploadData[p.uploadPos];
        if (link.KrIoPutc(b) != 1) break;  // the queue is full: the rest goes next tick
        if (show) dumpByte(link, p, p.uploadPos, b);
        ++p.uploadPos;
    }
    link.reloadIdleTimeout();
    link.setProgressPosition(static_cast<int>(p.uploadPos));
    p.publishProgress(static_cast<int>(p.uploadPos), static_cast<int>(p.uploadData.size()));
}

// The module answers once it has the last byte, so its time starts when the line is empty.
void sendComplete(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    if (p.wait.row) {
        watchCommand(link);
        return;
    }
    const std::size_t pending = link.txPending();
    if (pending > 0) {
        if (pending < p.lastBacklog) link.nKrLinkRespTmr = kDrainStallTicks;  // the line moves
        p.lastBacklog = pending;
        if (link.nKrLinkRespTmr == 0) {
            link.fail("ERR: the upload did not leave the PC", "ERR: the upload did not leave the PC");
            p.setOutcome(kModuleResultNoAnswer, "the upload did not leave the PC");
            go(link, LSTATE_J1MODEMCMDTOUT);
        }
        return;
    }
    link.nKrLinkRespTmr = 1000;
    p.wait.row = &kUploadAnswer;
    watchCommand(link);
}

}  // namespace

void registerUpload(LinkRegistry& reg) {
    reg.addState(LSTATE_J1MODEMBEGINPICUPLOAD, [](TKrLink& link) { beginUpload(link, kUploadFolder); });
    reg.addState(LSTATE_J1MODEMFOTA_1, [](TKrLink& link) { beginUpload(link, kFota0); });
    reg.addState(LSTATE_J1MODEMFOTA_2, fotaPause);
    reg.addState(LSTATE_J1MODEMFOTA_3, fotaWait);
    reg.addState(LSTATE_J1MODEMUPLOADPICTURE, [](TKrLink& link) { runCommand(link, kUploadRequest); });
    reg.addState(LSTATE_J1MODEMUPBEGINSENDPICTUREFILE, beginSend);
    reg.addState(LSTATE_J1MODEMUPSENDPICTUREFILE, sendStep);
    reg.addState(LSTATE_J1MODEMUPSENDFILECOMPLETE, sendComplete);
}

}  // namespace kr::gsm

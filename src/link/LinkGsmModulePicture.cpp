// The module's camera: take a picture, read its name from the module's answer, fetch it by
// XMODEM into the picture buffer, write it to the PC file, and delete it on the module
// whatever happened once it had a name.
//
// The receiver answers each packet as soon as its last byte is in: the receive states are
// registered for prompt receive (LinkGsmModule.cpp), so the engine thread feeds the receiver
// between ticks too and a packet costs its line time, not a whole tick. The states here only
// start the transfer, watch the silence and take the outcome.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "link/KrLink.h"
#include "link/LinkGsmModule.h"

namespace kr::gsm {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPictureFolder = "C:/Picture/";
// A packet cut short: after this much silence in the middle of a packet it is refused.
constexpr int kPacketSilenceTicks = 100;

LinkGsmModulePart& part(TKrLink& link) { return linkGsmModule(link); }

const ModuleCommand kTakePicture{
    "OK: taking picture",
    [](TKrLink&, LinkGsmModulePart& p) { return fmt::format("AT+CCAMTPEXT={}\r", p.PictureQuality()); },
    "OK", LSTATE_J1MODEMGETPICTURENAME, "OK: picture taken",
    LSTATE_SETJ1MODEMPASSTHROUGH, "ERR: cannot take picture",
    LSTATE_SETJ1MODEMPASSTHROUGH, "ERR: no response to take picture"};
const ModuleCommand kPictureFolderCd{
    "OK: switching to module picture folder",
    [](TKrLink&, LinkGsmModulePart&) { return std::string("AT+FSCD=C:/Picture\r"); },
    "OK", LSTATE_J1MODEMDOWNLOADPICTURE, "OK: module picture folder selected",
    LSTATE_SETJ1MODEMPASSTHROUGH, "ERR: error switching to module picture folder",
    LSTATE_SETJ1MODEMPASSTHROUGH, "ERR: no response when switching to module picture folder"};
const ModuleCommand kDownloadRequest{
    "OK: sending file download request",
    [](TKrLink&, LinkGsmModulePart& p) { return "AT+CTXFILE=\"" + p.pictureName + "\",0,0\r"; },
    "OK", LSTATE_J1MODEMXDOWNSTART, "OK: download file request received",
    LSTATE_J1MODEMDELETEPICTURE, "ERR: error download file request rejected",
    LSTATE_J1MODEMDELETEPICTURE, "ERR: no response to download file request"};
const ModuleCommand kDeletePicture{
    "OK: sending file delete request",
    [](TKrLink&, LinkGsmModulePart& p) { return "AT+FSDEL=" + p.pictureName + "\r"; },
    "OK", LSTATE_SETJ1MODEMPASSTHROUGH, "OK: delete file request received",
    LSTATE_SETJ1MODEMPASSTHROUGH, "ERR: error delete file request failed",
    LSTATE_SETJ1MODEMPASSTHROUGH, "ERR: no response to delete file request",
    /*keepsOutcome=*/true};

void takePicture(TKrLink& link) {
    if (!part(link).wait.row) {
        link.setLampMode(LINKLAMPMODE_CANNPASSON);
        link.statusLine("Taking picture");
    }
    runCommand(link, kTakePicture);
}

// The module answers with the picture's path, "C:/Picture/<name>".
void pictureName(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    const std::size_t at = p.rx.find(kPictureFolder);
    if (at == std::string::npos) {
        p.setOutcome(kModuleResultError, "the module did not name the picture");
        go(link, LSTATE_SETJ1MODEMPASSTHROUGH);
        return;
    }
    std::string name = p.rx.substr(at + std::string_view(kPictureFolder).size());
    name = name.substr(0, name.find('\r'));
    link.statusLine("Picture file name: " + name);
    if (!moduleNameAllowed(name)) {
        const std::string why = name.empty() ? "the module named no picture"
                                             : "ERR: picture file name refused (quotes or control characters)";
        link.fail(why, why);
        p.setOutcome(kModuleResultError, why);
        go(link, LSTATE_SETJ1MODEMPASSTHROUGH);
        return;
    }
    p.pictureName = name;
    link.log("OK: picture file name: " + name, 0);
    go(link, LSTATE_J1MODEMBEGINPICDOWNLOAD);
}

void downloadStart(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    link.statusLine("Starting file download...");
    link.log("OK: starting xmodem file download", 0);
    p.rx.clear();
    p.xmodem = XmodemReceiver(kXmodemPictureMax);
    p.lastByteTick = link.tickCount();
    link.nKrLinkRespTmr = 1000;
    link.KrIoPutc(kXmodemCrcRequest);
    go(link, LSTATE_J1MODEMXDOWNRXPACKET);
}

// The bytes are taken by the receive step; here the outcome is read and silence watched.
void downloadWatch(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    using S = XmodemReceiver::Status;
    auto failWith = [&](const char* status, const std::string& logText) {
        link.fail(logText, status);
        p.setOutcome(kModuleResultError, logText);
        go(link, LSTATE_J1MODEMDELETEPICTURE);
    };
    switch (p.xmodem.status()) {
        case S::Receiving: break;
        case S::Complete:
            link.statusLine("Download complete...");
            link.log(fmt::format("OK: Download completed ({} packets, {} repeated, {} refused)", p.xmodem.packets(),
                                 p.xmodem.duplicates(), p.xmodem.refused()),
                     0);
            go(link, LSTATE_J1MODEMXDOWNCOMPLETE);
            return;
        case S::SenderCancelled: return failWith("Module cancelled download...", "ERR: GSM module cancelled the download");
        case S::TooBig: return failWith("Download too big...", "ERR: Download exceeded buffer size - cancelled");
        case S::TooManyErrors:
            return failWith("Download failed...", "ERR: Xmodem packets kept arriving damaged - cancelled");
        case S::OutOfSequence: return failWith("Download failed...", "ERR: Xmodem packet out of sequence - cancelled");
    }
    if (p.xmodem.inPacket() && link.tickCount() - p.lastByteTick >= kPacketSilenceTicks) {
        const XmodemReceiver::Step step = p.xmodem.silence();
        if (step.reply >= 0) link.KrIoPutc(static_cast<std::uint8_t>(step.reply));
        return;
    }
    if (link.nKrLinkRespTmr == 0) {
        link.nKrLinkRespTmr = -1;
        failWith("Receive packet timeout...", fmt::format("ERR: Xmodem packet timeout. Rx bytes: {}",
                                                          p.xmodem.data().size()));
    }
}

// Written beside the target and renamed, so the file is either the whole picture or absent.
bool writePicture(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const fs::path temp = target.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            error = path + ": cannot be written";
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        error = path + ": cannot be written (" + ec.message() + ")";
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

void downloadComplete(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    const std::vector<std::uint8_t>& bytes = p.xmodem.data();
    if (bytes.empty()) {
        p.setOutcome(kModuleResultError, "the module sent an empty picture");
    } else {
        p.storePicture(bytes, p.pictureName);
        const std::string path = p.JpegFileName();
        std::string error;
        if (!path.empty() && !writePicture(path, bytes, error)) {
            link.fail("ERR: " + error, "ERR: " + error);
            p.setOutcome(kModuleResultError, error);
        } else {
            p.setOutcome(kModuleResultDone, {});
        }
    }
    go(link, LSTATE_J1MODEMDELETEPICTURE);
}

}  // namespace

void registerPicture(LinkRegistry& reg) {
    reg.addState(LSTATE_J1MODEMTAKEPICTURE, takePicture);
    reg.addState(LSTATE_J1MODEMGETPICTURENAME, pictureName);
    reg.addState(LSTATE_J1MODEMBEGINPICDOWNLOAD, [](TKrLink& link) { runCommand(link, kPictureFolderCd); });
    reg.addState(LSTATE_J1MODEMDOWNLOADPICTURE, [](TKrLink& link) { runCommand(link, kDownloadRequest); });
    reg.addState(LSTATE_J1MODEMXDOWNSTART, downloadStart);
    reg.addState(LSTATE_J1MODEMXDOWNRXPACKETSTART, downloadWatch);
    reg.addState(LSTATE_J1MODEMXDOWNRXPACKET, downloadWatch);
    reg.addState(LSTATE_J1MODEMXDOWNDECODEPACKET, downloadWatch);
    reg.addState(LSTATE_J1MODEMXDOWNCOMPLETE, downloadComplete);
    reg.addState(LSTATE_J1MODEMDELETEPICTURE, [](TKrLink& link) { runCommand(link, kDeletePicture); });
}

}  // namespace kr::gsm

// GSM module pass-through: entering and leaving, the resting state with the module
// terminal, the receiver of the pass-through states, the module exchanges and the
// file-system commands. The picture and the uploads have their own files. See
// LinkGsmModule.h.
#include "link/LinkGsmModule.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "link/KrLink.h"
#include "link/LinkInfo.h"

namespace kr {

namespace {

namespace fs = std::filesystem;

// The resting state keeps this much of what the module said (for "Goodbye").
constexpr std::size_t kRestRxMax = 4096;
// Longest text kept in p.line. Characters past it are dropped from the line but still go to rx, so
// a stream without any CR cannot make the line grow without bound.
constexpr std::size_t kLineMax = 4096;

// Checks the size with file_size before reading: a missing, empty or oversized file is refused
// without being opened. For example, with limit 100 a 101-byte file gives "<path>: larger than 100
// bytes". The bytes are then read in binary mode, so CR and LF arrive unchanged, and the count
// read must equal that size. out is assigned only on success, so a caller's earlier data survives
// any failure.
bool readWholeFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out, std::string& error) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = path + ": cannot be read";
        return false;
    }
    if (size == 0) {
        error = path + ": the file is empty";
        return false;
    }
    if (size > limit) {
        error = fmt::format("{}: larger than {} bytes", path, limit);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A short read, such as a file that shrank after file_size or a stream that failed partway, is
    // reported like an unreadable file rather than passed on truncated.
    if (bytes.size() != size) {
        error = path + ": cannot be read";
        return false;
    }
    out = std::move(bytes);
    return true;
}

// Strips only spaces and tabs at both ends; "  OK\t" gives "OK", and a line of blanks gives an
// empty string. CR never reaches here, because it ends the line in receiveText.
std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// rfind with position 0 is a prefix test, so any line starting with "+CME ERROR" counts, as does
// an exact "ERROR". Callers pass trimmed lines.
bool isErrorLine(const std::string& l) { return l == "ERROR" || l.rfind("+CME ERROR", 0) == 0; }

}  // namespace

// Refuses an empty name and any name with a byte below 0x20, DEL or a double quote. A CR, for
// instance, would end the AT command line that carries the name. Because of the unsigned cast,
// bytes 0x80 and above are allowed.
bool moduleNameAllowed(std::string_view name) {
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '"';
    });
}

// ---- the part's record ----------------------------------------------------------------

std::string LinkGsmModulePart::JpegFileName() const {
    // Each accessor copies the value under m_, so the caller's thread and the link thread never
    // see a string that is half assigned.
    std::lock_guard lk(m_);
    return jpegFile_;
}
void LinkGsmModulePart::setJpegFileName(std::string path) {
    std::lock_guard lk(m_);
    jpegFile_ = std::move(path);
}
std::string LinkGsmModulePart::sModuleDrive() const {
    std::lock_guard lk(m_);
    return drive_;
}
void LinkGsmModulePart::setsModuleDrive(std::string drive) {
    std::lock_guard lk(m_);
    drive_ = std::move(drive);
}
std::string LinkGsmModulePart::sModuleFolder() const {
    std::lock_guard lk(m_);
    return folder_;
}
void LinkGsmModulePart::setsModuleFolder(std::string folder) {
    std::lock_guard lk(m_);
    folder_ = std::move(folder);
}
std::string LinkGsmModulePart::sModuleFile() const {
    std::lock_guard lk(m_);
    return file_;
}
void LinkGsmModulePart::setsModuleFile(std::string name) {
    std::lock_guard lk(m_);
    file_ = std::move(name);
}

// The file is read before m_ is taken, so a slow disk never blocks the link thread's readers. The
// data and the bare file name ("/x/y/a.wav" gives "a.wav") are then replaced together under the
// lock. On failure both keep their previous values.
bool LinkGsmModulePart::ModuleFileOpen(const std::string& path, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, kModuleFileMax, bytes, error)) return false;
    std::lock_guard lk(m_);
    moduleData_ = std::move(bytes);
    file_ = fs::path(path).filename().string();
    return true;
}

// Same as ModuleFileOpen, but with the picture's own size limit, and it fills picture_ and
// pictureFile_.
bool LinkGsmModulePart::CameraPicOpen(const std::string& path, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, kModulePictureFileMax, bytes, error)) return false;
    std::lock_guard lk(m_);
    picture_ = std::move(bytes);
    pictureFile_ = fs::path(path).filename().string();
    return true;
}

std::vector<std::uint8_t> LinkGsmModulePart::picture() const {
    std::lock_guard lk(m_);
    return picture_;
}
std::string LinkGsmModulePart::PictureFileName() const {
    std::lock_guard lk(m_);
    return pictureFile_;
}
// True as soon as any picture is stored, whether it came from a file or from storePicture.
bool LinkGsmModulePart::IsPictureLoaded() const {
    std::lock_guard lk(m_);
    return !picture_.empty();
}
std::vector<std::uint8_t> LinkGsmModulePart::moduleData() const {
    std::lock_guard lk(m_);
    return moduleData_;
}
// Replaces the bytes and the name in one locked step, so picture() and PictureFileName() never
// pair one picture with another's name.
void LinkGsmModulePart::storePicture(std::vector<std::uint8_t> bytes, std::string name) {
    std::lock_guard lk(m_);
    picture_ = std::move(bytes);
    pictureFile_ = std::move(name);
}

// The tap has its own mutex, separate from m_. showChar calls the tap while holding tapMutex_, so
// a tap that called setTerminalTap would lock the same non-recursive mutex twice on one thread.
void LinkGsmModulePart::setTerminalTap(std::function<void(std::uint8_t)> tap) {
    std::lock_guard lk(tapMutex_);
    tap_ = std::move(tap);
}

// The notifier gets each byte first, then the tap if one is set. An empty std::function is
// skipped.
void LinkGsmModulePart::showChar(TKrLink& link, std::uint8_t c) {
    link.notify().moduleTerminalChar(c);
    std::lock_guard lk(tapMutex_);
    if (tap_) tap_(c);
}

LinkGsmModulePart::Outcome LinkGsmModulePart::outcome() const {
    std::lock_guard lk(m_);
    return outcome_;
}

// Resets progress and the link-thread result fields, then marks the operation running. publish
// does nothing until opRunning is set, so this must come before any outcome is published.
void LinkGsmModulePart::beginOp() {
    publishProgress(0, 0);
    opRunning = true;
    result = MANFRESULT_NONE;
    failure.clear();
}

// Only the link thread's working copy changes here. Other threads see the code and reason through
// outcome() after publish copies them.
void LinkGsmModulePart::setOutcome(int code, std::string why) {
    result = code;
    failure = std::move(why);
}

// Runs at most once per operation: clearing opRunning first makes later calls no-ops, such as
// setPassThrough after a command or the IdleReset hook after passOffStep. The running command ends
// before outcome_ is stored. The done_ counter rises last, with release order, after outcome_ is
// set.
void LinkGsmModulePart::publish(TKrLink& link) {
    if (!opRunning) return;
    opRunning = false;
    // The command that started the operation ends with it, its listing handed back.
    link.endCommand(result == kModuleResultDone, failure);
    {
        std::lock_guard lk(m_);
        outcome_ = {result, failure};
    }
    done_.fetch_add(1, std::memory_order_release);
}

// Returns the part that registerLinkGsmModule adds with addContext.
LinkGsmModulePart& linkGsmModule(TKrLink& link) { return link.part<LinkGsmModulePart>(); }

namespace gsm {

namespace {

LinkGsmModulePart& part(TKrLink& link) { return linkGsmModule(link); }

// Echoes text sent to the module into the module terminal byte by byte, so the user sees each
// command as it was typed.
void toModuleTerminal(TKrLink& link, std::string_view text) {
    for (char c : text) part(link).showChar(link, static_cast<std::uint8_t>(c));
}

}  // namespace

// wait is cleared before the state changes. That way the next state's runCommand sends its own
// command instead of watching the previous row.
void go(TKrLink& link, TLinkState s) {
    part(link).wait = {};
    link.setState(s);
}

// Called on every tick of a command's state. On the first call wait.row is empty, so the command
// is sent; on later calls the row is set, so only its answer is watched. rx, line and lines are
// cleared before sending, so only text arriving after this command can match.
void runCommand(TKrLink& link, const ModuleCommand& row) {
    LinkGsmModulePart& p = part(link);
    if (p.wait.row) {
        watchCommand(link);
        return;
    }
    const std::string text = row.send(link, p);
    link.log(row.request, 0);
    p.rx.clear();
    p.line.clear();
    p.lines.clear();
    link.sendText(text, 1);
    // The built commands end in "\r", so adding "\n" gives the terminal a complete line.
    toModuleTerminal(link, text + "\n");
    // watchCommand reads this timer reaching 0 as no answer; -1 means it is stopped.
    link.nKrLinkRespTmr = 1000;
    p.wait.row = &row;
}

// Checks each tick in a fixed order: "Goodbye" first, then a match or an error line, then the
// time-out. So an answer that arrives in the same tick as the time-out still counts as an answer.
void watchCommand(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    const ModuleCommand* row = p.wait.row;
    if (!row) return;
    // The controller's own "Goodbye" line: it has dropped the pass-through and logged out,
    // so no answer can come. The operation ends now instead of after its time-out (in a
    // listing the line may be a file's name, so it counts only outside one). The state is
    // IDLE before the outcome is published, so its reader sees the link gone.
    if (link.state() != LSTATE_GETJ1MODEMLISTRESP &&
        std::any_of(p.lines.begin(), p.lines.end(), [](const std::string& l) { return trimmed(l) == "Goodbye"; })) {
        link.nKrLinkRespTmr = -1;
        link.log("ERR: the controller said Goodbye during GSM module pass-through", 5);
        p.setOutcome(kModuleResultNoAnswer, "the controller left GSM module pass-through (it said Goodbye)");
        link.setnManfResult(kModuleResultNoAnswer);
        p.wait = {};
        link.setState(LSTATE_IDLE);
        p.publish(link);
        return;
    }
    // A prompt row is matched against p.line, the line still being received. A '>' then counts
    // without waiting for a CR to end it.
    const bool prompt = std::string_view(row->expect) == ">";
    bool yes = prompt && trimmed(p.line).rfind('>', 0) == 0;
    bool no = false;
    // Scans the finished lines in arrival order and stops at the first match or error line. For
    // example, lines {"AT+FSMKDIR=A", "OK"} with expect "OK" give yes. The error text is kept in
    // moduleWords for the failure message.
    for (const std::string& l : p.lines) {
        const std::string t = trimmed(l);
        if (!prompt && t == row->expect) yes = true;
        if (isErrorLine(t)) {
            no = true;
            p.wait.moduleWords = t;
        }
        if (yes || no) break;
    }
    if (yes) {
        link.nKrLinkRespTmr = -1;
        link.log(row->okMessage, 0);
        go(link, row->ok);
        return;
    }
    if (no) {
        link.nKrLinkRespTmr = -1;
        link.fail(row->errorMessage, row->errorMessage);
        // A row with keepsOutcome keeps an outcome recorded earlier; any other row overwrites it.
        // The message reads, for example, `ERR: error deleting file(s) in module (the module said
        // "ERROR")`.
        if (!row->keepsOutcome || p.result == MANFRESULT_NONE)
            p.setOutcome(kModuleResultError, fmt::format("{} (the module said \"{}\")", row->errorMessage,
                                                         p.wait.moduleWords));
        go(link, row->error);
        return;
    }
    // Only exactly 0 is a time-out. A timer already set to -1 by an answer never reaches this
    // branch.
    if (link.nKrLinkRespTmr == 0) {
        link.nKrLinkRespTmr = -1;
        link.fail(row->timeoutMessage, row->timeoutMessage);
        if (!row->keepsOutcome || p.result == MANFRESULT_NONE)
            p.setOutcome(kModuleResultNoAnswer, row->timeoutMessage);
        go(link, row->timeout);
    }
}

}  // namespace gsm

namespace {

using gsm::go;
using gsm::ModuleCommand;
LinkGsmModulePart& part(TKrLink& link) { return linkGsmModule(link); }

// The modem name from the info snapshot picks both the PC-menu entry ("6" or "7") and the speed
// code (8 or 9) when entering.
bool isSilabs(TKrLink& link) { return linkInfo(link).snapshot(link).sModem == kSilabsModemName; }

// Reopens the serial port with these speed and stop-bit codes, leaving the configured
// ones as the user set them.
bool reopenSerial(TKrLink& link, int baud, int stop) {
    // The configured speed and stop bits are set only while the port opens, then restored whether
    // the open worked or not. The user's settings therefore stay unchanged. The link flags are
    // cleared first, so no state from the old port carries over.
    link.closeSerialPort();
    link.bKrLinkOk = false;
    link.bKrLinkErr = false;
    const int savedBaud = link.BaudRate(), savedStop = link.StopBits();
    link.setBaudRate(baud);
    link.setStopBits(stop);
    const bool ok = link.openSerialPort(false, true);
    link.setBaudRate(savedBaud);
    link.setStopBits(savedStop);
    return ok;
}

// Drains the receive side one byte at a time until getc returns a negative value, then clears the
// transmit side. Without a serial carrier it does nothing.
void clearPortQueues(TKrLink& link) {
    if (IPort* serial = link.carrier(LinkCarrier::Serial)) {
        while (serial->getc() >= 0) {
        }
        serial->txClear();
    }
}

// ---- receiving in pass-through ---------------------------------------------------------

void takeLine(TKrLink& link, LinkGsmModulePart& p) {
    // The line is copied and cleared first, so the next byte starts a new line even if this one is
    // dropped. An empty line (two CRs in a row) is ignored. During a listing, each line other than
    // OK or an error goes raw into DataList, and the response timer is reloaded. A long listing
    // therefore runs on as long as lines keep arriving. At most 4096 lines are kept for
    // watchCommand.
    const std::string l = p.line;
    p.line.clear();
    if (l.empty()) return;
    if (link.state() == LSTATE_GETJ1MODEMLISTRESP) {
        const std::string t = trimmed(l);
        if (t != "OK" && !isErrorLine(t)) {
            if (auto* list = link.DataList()) list->push_back(l);
        }
        link.nKrLinkRespTmr = link.FnUpDnRespTime.load();
        link.reloadIdleTimeout();
    }
    link.log(l, 1);
    if (p.lines.size() < 4096) p.lines.push_back(l);
}

// Bytes 1 to 127 are shown in the terminal, except during the picture upload. NUL and LF never
// enter line or rx. A CR ends the line and is kept in rx. When rx passes 4096 bytes, the oldest
// are cut so that 2048 remain: at 4097 bytes, 2049 are erased.
void receiveText(TKrLink& link, LinkGsmModulePart& p, std::uint8_t c) {
    const TLinkState s = link.state();
    if (s != LSTATE_J1MODEMUPSENDPICTUREFILE && c >= 1 && c <= 127) p.showChar(link, c);
    if (c == 0 || c == '\n') return;
    if (c == '\r') {
        takeLine(link, p);
        p.rx.push_back('\r');
    } else {
        if (p.line.size() < kLineMax) p.line.push_back(static_cast<char>(c));
        p.rx.push_back(static_cast<char>(c));
    }
    if (p.rx.size() > kRestRxMax) p.rx.erase(0, p.rx.size() - kRestRxMax / 2);
}

// Each byte goes to the XMODEM receiver. Any reply it returns is sent back at once, and the
// response timer is reset to 1000 so a transfer in progress does not time out.
void receiveXmodem(TKrLink& link, LinkGsmModulePart& p, std::uint8_t c) {
    const XmodemReceiver::Step step = p.xmodem.feed(c);
    if (step.reply >= 0) {
        link.KrIoPutc(static_cast<std::uint8_t>(step.reply));
        link.nKrLinkRespTmr = 1000;
    }
}

// The outer loop reads the queue count again after each batch, so bytes that arrive while a batch
// is handled are taken in the same call. The state is read for every byte, which routes it to the
// XMODEM or text receiver.
void receiveModule(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    for (int n = link.KrIoRxQue(); n > 0; n = link.KrIoRxQue()) {
        for (int i = 0; i < n; ++i) {
            const int c = link.KrIoGetc();
            if (c < 0) break;
            p.lastByteTick = link.tickCount();
            const TLinkState s = link.state();
            if (s == LSTATE_J1MODEMXDOWNRXPACKETSTART || s == LSTATE_J1MODEMXDOWNRXPACKET)
                receiveXmodem(link, p, static_cast<std::uint8_t>(c));
            else
                receiveText(link, p, static_cast<std::uint8_t>(c));
        }
    }
}

// ---- entering ---------------------------------------------------------------------------

const LinkExchange kToModem{
    .request = "OK: switching to modem pass through",
    .send = "2015\r",
    .answers = {{"VA[", "OK: modem pass through request sent", LSTATE_PCMENUSETJ1TOMODEMBAUD}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: no response to modem pass through",
    .waitState = LSTATE_WAITRESPONSE,
};

// Used both as the log line and as the user's failure text.
constexpr const char* kPassNeedsJ1 = "ERR: GSM module pass-through needs the J1 serial link";

// Both ways in: refused unless logged in on the J1 serial link and not yet in pass-through.
void passOn(TKrLink& link, bool netScan) {
    // Only LinkType 0 is accepted. A plain request made while logged out, or while already in
    // pass-through, is dropped silently; the net-scan variant reports an error progress instead.
    // The machine queue is cleared, so the switch to the modem is the only pending machine
    // command.
    if (link.LinkType() != 0) {
        link.fail(kPassNeedsJ1, kPassNeedsJ1);
        link.setDataProgress(LINKPROG_MODEMPASSERROR);
        return;
    }
    if (!link.isLoggedIn() || link.IsKrModemPass()) {
        if (netScan) link.setDataProgress(LINKPROG_MODEMPASSERROR);
        return;
    }
    part(link).netScan = netScan;
    part(link).leaveWhenResting = false;
    link.clearMachineQueue();
    link.AddMachineCommand(LINKMACH_PCMENUMAINTOMODEM);
}

// No answer is awaited: after 100 ticks the exchange moves on to switching the port to the
// module's speed.
void setToModemBaud(TKrLink& link) {
    const std::string entry = isSilabs(link) ? "6\r" : "7\r";
    LinkExchange ex{
        .request = "OK: setting baud rate and J1 to modem pass through",
        .send = entry,
        .answers = {},
        .timeoutTicks = 100,
        .timeoutState = LSTATE_J1MODEMPASSSWITCHBAUD,
        .timeoutMessage = "",
        .waitState = LSTATE_WAITRESPONSETIMEOUT,
    };
    link.log(ex.request, 0);
    link.sKrLinkRxBuf.clear();
    link.sendText(entry, 1);
    link.startExchange(ex);
}

// Reopens with speed code 8 or 9 and stop code 0. If that fails, the engine goes to IDLE. All
// buffers are emptied, so no leftover text from the PC-menu dialogue reaches the module receiver.
void switchToModemBaud(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    const bool silabs = isSilabs(link);
    if (!reopenSerial(link, silabs ? 8 : 9, 0)) {
        link.setState(LSTATE_IDLE);
        return;
    }
    clearPortQueues(link);
    link.sKrLinkRxBuf.clear();
    link.sKrLinkTxBuf.clear();
    p.rx.clear();
    p.line.clear();
    p.lines.clear();
    link.notify().connecting();
    link.setLampMode(LINKLAMPMODE_CANNPASSON);
    link.statusLine("Connected to GSM module");
    link.setState(LSTATE_SETJ1MODEMPASSTHROUGH);
}

// Every module operation returns here. Any running operation is published, a pending pass-on
// command is ended, and the engine goes either to rest or, when a settled leave was requested, to
// leaving. std::exchange clears the request, so it is used only once.
void setPassThrough(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    p.rx.clear();
    p.publish(link);
    // Entering the pass-through is done once the module's resting state is reached.
    if (link.runningCommand() == LINKCMND_MODEMPASSON) link.endCommand(true, {});
    go(link, std::exchange(p.leaveWhenResting, false) ? LSTATE_MODEMPASSOFF : LSTATE_J1MODEMPASSTHROUGH);
}

// Runs each tick at rest. lines is cleared every tick, so "Goodbye" is looked for only in newly
// arrived lines.
void restStep(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    if (p.netScan && link.DataProgress() == LINKPROG_MODEMPASSPOSTED) link.setDataProgress(LINKPROG_MODEMPASSENABLED);
    // Only the controller's own line counts: a module file named "Goodbye.wav" does not.
    const bool goodbye = std::any_of(p.lines.begin(), p.lines.end(),
                                     [](const std::string& l) { return trimmed(l) == "Goodbye"; });
    p.lines.clear();
    if (goodbye) {
        link.log("ERR: the controller said Goodbye during GSM module pass-through", 5);
        link.setState(LSTATE_IDLE);
    }
}

// ---- leaving ----------------------------------------------------------------------------

void passOffStep(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    if (p.opRunning) p.setOutcome(kModuleResultNoAnswer, "GSM module pass-through was left during the operation");
    p.publish(link);
    link.statusLine("Sending break signal...");
    std::string warning;
    if (IPort* serial = link.carrier(LinkCarrier::Serial); serial && !serial->setBreak(true, warning) &&
                                                           !warning.empty())
        link.log(warning + "; the line is kept silent instead", 0);
    link.sKrLinkRxBuf.clear();
    clearPortQueues(link);
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.startExchange({.request = "",
                        .send = "",
                        .answers = {},
                        .timeoutTicks = 150,
                        .timeoutState = LSTATE_J1MODEMUNLINKBREAKEND,
                        .timeoutMessage = "",
                        .waitState = LSTATE_WAITRESPONSETIMEOUT});
}

// Releases the break and sets up 8 carriage-return attempts to reach the PC menu.
void breakEndStep(TKrLink& link) {
    std::string warning;
    if (IPort* serial = link.carrier(LinkCarrier::Serial)) serial->setBreak(false, warning);
    link.statusLine("Send CR");
    link.sKrLinkRxBuf.clear();
    clearPortQueues(link);
    link.nKrLinkRetryCount = 8;
    link.startExchange({.request = "",
                        .send = "",
                        .answers = {},
                        .timeoutTicks = 50,
                        .timeoutState = LSTATE_J1MODEMUNLINKSENDCR,
                        .timeoutMessage = "",
                        .waitState = LSTATE_WAITRESPONSETIMEOUT});
}

// Each attempt sends one CR and waits 40 ticks for "PC[". Counting from 8 down to 0 gives eight
// CRs; on the next entry the count is below 1 and the engine exits the main menu. The error
// message is used only for the attempt that leaves the count at 0.
void sendCrStep(TKrLink& link) {
    if (link.nKrLinkRetryCount < 1) {
        link.setState(LSTATE_EXITMAINMENU);
        return;
    }
    --link.nKrLinkRetryCount;
    link.startExchange({.request = "OK: sending carriage return",
                        .send = "\r",
                        .answers = {{"PC[", "OK: machine menu responding", LSTATE_J1MODEMUNLINKSWITCHBAUD}},
                        .timeoutTicks = 40,
                        .timeoutState = LSTATE_J1MODEMUNLINKSENDCR,
                        .timeoutMessage = link.nKrLinkRetryCount < 1 ? "ERR: no response from machine menu" : "Send CR",
                        .waitState = LSTATE_WAITRESPONSETIMEOUT});
}

const LinkExchange kToNormal{
    .request = "OK: returning to normal J1 link",
    .send = "2016\r",
    .answers = {{"VA[", "OK: normal J1 link request sent", LSTATE_J1MODEMUNLINKBAUDRATE}},
    .timeoutTicks = 1000,
    .timeoutState = LSTATE_EXITMAINMENU,
    .timeoutMessage = "ERR: no response to normal J1 link",
    .waitState = LSTATE_WAITRESPONSE,
};

// Menu entry "3" takes no answer. After 50 ticks the port itself is switched back.
void unlinkBaudStep(TKrLink& link) {
    const LinkExchange ex{.request = "OK: setting baud rate and J1 to normal",
                          .send = "3\r",
                          .answers = {},
                          .timeoutTicks = 50,
                          .timeoutState = LSTATE_J1COMPORTSWITCHBAUD,
                          .timeoutMessage = "",
                          .waitState = LSTATE_WAITRESPONSETIMEOUT};
    link.log(ex.request, 0);
    link.sKrLinkRxBuf.clear();
    link.sendText(ex.send, 1);
    link.startExchange(ex);
}

// Reopens with the user's configured speed and stop bits, then rereads the controller's info from
// the PC menu.
void comPortSwitchBackStep(TKrLink& link) {
    if (!reopenSerial(link, link.BaudRate(), link.StopBits())) {
        link.setState(LSTATE_IDLE);
        return;
    }
    clearPortQueues(link);
    link.sKrLinkRxBuf.clear();
    link.sKrLinkTxBuf.clear();
    link.notify().connecting();
    link.statusLine("Disconnected from GSM module");
    link.setState(LSTATE_PCMENUGETINFO);
}

// ---- file-system commands ---------------------------------------------------------------

std::string driveFolder(LinkGsmModulePart& p) { return p.sModuleDrive() + p.sModuleFolder(); }

// The row's fields go, in order: the log text, the command builder, the expected answer, then the
// state and message for success, error and time-out. With drive "C:/" and folder "User" the
// command is "AT+FSCD=C:/User\r".
const ModuleCommand kFsCd{
    "OK: switching drive/folder in module",
    [](TKrLink&, LinkGsmModulePart& p) { return "AT+FSCD=" + driveFolder(p) + "\r"; },
    "OK", LSTATE_J1MODEMCMDOK, "OK: module drive/folder selected",
    LSTATE_J1MODEMCMDERR, "ERR: error drive/folder not found",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response when switching module drive/folder"};
// Unlike the change-directory rows, this builder uses the folder alone, without the drive.
const ModuleCommand kFsMkdir{
    "OK: creating folder in module",
    [](TKrLink&, LinkGsmModulePart& p) { return "AT+FSMKDIR=" + p.sModuleFolder() + "\r"; },
    "OK", LSTATE_J1MODEMCMDOK, "OK: module folder created",
    LSTATE_J1MODEMCMDERR, "ERR: error creating folder in module",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response to create module folder"};
const ModuleCommand kFsDel{
    "OK: deleting file(s) in module",
    [](TKrLink&, LinkGsmModulePart& p) { return "AT+FSDEL=" + p.sModuleFolder() + "\r"; },
    "OK", LSTATE_J1MODEMCMDOK, "OK: module file(s) deleted",
    LSTATE_J1MODEMCMDERR, "ERR: error deleting file(s) in module",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response to delete module file(s)"};
// Sends the same change-directory command as kFsCd, but on success it goes on to the listing
// instead of ending.
const ModuleCommand kFsLsFolder{
    "OK: switching to module folder",
    [](TKrLink&, LinkGsmModulePart& p) { return "AT+FSCD=" + driveFolder(p) + "\r"; },
    "OK", LSTATE_J1MODEMLIST, "OK: module folder selected",
    LSTATE_J1MODEMCMDERR, "ERR: error switching to module folder",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response when switching to module folder"};
const ModuleCommand kFsList{
    "OK: listing file(s) in module",
    [](TKrLink&, LinkGsmModulePart&) { return std::string("AT+FSLS=0\r"); },
    "OK", LSTATE_J1MODEMCMDOK, "OK: module file(s) listed",
    LSTATE_J1MODEMCMDERR, "ERR: error listing file(s) in module",
    LSTATE_J1MODEMCMDTOUT, "ERR: no response to list module file(s)"};

// If there is no list to fill, the operation fails before anything is sent. Otherwise the list is
// cleared, kFsList is sent, and then the state is set directly rather than with go. This keeps
// wait.row, so watchCommand goes on watching kFsList while takeLine collects the lines.
void listStep(TKrLink& link) {
    LinkGsmModulePart& p = part(link);
    auto* list = link.DataList();
    if (!list) {
        link.fail("ERR: internal error, no receive buffer", "ERR: no Rx buffer");
        p.setOutcome(kModuleResultError, "no list to fill");
        go(link, LSTATE_J1MODEMCMDERR);
        return;
    }
    list->clear();
    gsm::runCommand(link, kFsList);
    link.setState(LSTATE_GETJ1MODEMLISTRESP);
}

// An outcome recorded earlier, such as one with the module's words, is kept. Only when none exists
// does the code get a plain outcome. The engine then returns to setPassThrough, which publishes
// it.
void cmdEnd(TKrLink& link, int code) {
    LinkGsmModulePart& p = part(link);
    if (code == kModuleResultDone && p.result == MANFRESULT_NONE) p.setOutcome(code, {});
    if (code != kModuleResultDone && p.result == MANFRESULT_NONE) p.setOutcome(code, "the module refused");
    link.setnManfResult(code);
    go(link, LSTATE_SETJ1MODEMPASSTHROUGH);
}

// A module command row: accepted only while resting, consumed without effect otherwise.
void addModuleCommand(LinkRegistry& reg, TLinkCmnd c, TLinkState to, TLinkCmnd upload) {
    // Posted while another operation still runs, it waits for the module's resting state.
    reg.holdWhile(c, [](const TKrLink& link) {
        return link.IsKrModemPass() && link.state() != LSTATE_J1MODEMPASSTHROUGH;
    });
    reg.addCommand(c, [to, upload](TKrLink& link, const std::string&) {
        if (link.state() != LSTATE_J1MODEMPASSTHROUGH) {
            link.refuseCommand("the GSM module is busy or not in pass-through");
            return;
        }
        LinkGsmModulePart& p = part(link);
        p.beginOp();
        link.setnManfResult(kModuleResultPending);
        if (upload != LINKCMND_NONE) p.upload = upload;
        go(link, to);
    });
}

}  // namespace

void registerLinkGsmModule(LinkRegistry& reg) {
    reg.addContext<LinkGsmModulePart>();
    reg.addCommand(LINKCMND_MODEMPASSON, [](TKrLink& link, const std::string&) { passOn(link, false); });
    reg.addCommand(LINKCMND_MODEMPASSONNETSCAN, [](TKrLink& link, const std::string&) { passOn(link, true); });
    // Leaving is done once the engine is back at rest in the PC menu.
    reg.endAtRest(LINKCMND_MODEMPASSOFF);
    // With a parameter ("settled"), an operation under way is let finish first; without,
    // leaving interrupts it.
    reg.addCommand(LINKCMND_MODEMPASSOFF, [](TKrLink& link, const std::string& when) {
        // Any non-empty parameter counts as the settled form. Outside pass-through the command
        // does nothing.
        if (!when.empty() && link.IsKrModemPass() && link.state() != LSTATE_J1MODEMPASSTHROUGH) {
            part(link).leaveWhenResting = true;
            return;
        }
        if (!link.GetIsKrInModemPass()) return;
        go(link, LSTATE_MODEMPASSOFF);
    });
    reg.addMachExchange(LINKMACH_PCMENUMAINTOMODEM, kToModem);
    reg.addState(LSTATE_PCMENUSETJ1TOMODEMBAUD, setToModemBaud);
    reg.addState(LSTATE_J1MODEMPASSSWITCHBAUD, switchToModemBaud);
    reg.addState(LSTATE_SETJ1MODEMPASSTHROUGH, setPassThrough);
    reg.addState(LSTATE_J1MODEMPASSTHROUGH, restStep);
    reg.addRestState(LSTATE_J1MODEMPASSTHROUGH);
    // One receiver serves every state in this range, so the text and XMODEM routing in
    // receiveModule applies to all module operations.
    reg.addReceiver(LSTATE_J1MODEMPASSTHROUGH, LSTATE_J1MODEMDELETEPICTURE, receiveModule);
    // The picture's packets are acknowledged as soon as their last byte is in.
    reg.addPromptReceive(LSTATE_J1MODEMXDOWNRXPACKETSTART, LSTATE_J1MODEMXDOWNRXPACKET);

    addModuleCommand(reg, LINKCMND_MODEMFSCD, LSTATE_J1MODEMFSCD, LINKCMND_MODEMUPLOADWAV);
    addModuleCommand(reg, LINKCMND_MODEMFSMKDIR, LSTATE_J1MODEMFSMKDIR, LINKCMND_MODEMUPLOADWAV);
    addModuleCommand(reg, LINKCMND_MODEMFSDEL, LSTATE_J1MODEMFSDEL, LINKCMND_MODEMUPLOADWAV);
    addModuleCommand(reg, LINKCMND_J1MODEMFSLS, LSTATE_J1MODEMFSLS, LINKCMND_MODEMUPLOADWAV);
    addModuleCommand(reg, LINKCMND_MODEMTAKEPIC, LSTATE_J1MODEMTAKEPICTURE, LINKCMND_NONE);
    addModuleCommand(reg, LINKCMND_MODEMUPLOADPIC, LSTATE_J1MODEMBEGINPICUPLOAD, LINKCMND_MODEMUPLOADPIC);
    addModuleCommand(reg, LINKCMND_MODEMUPLOADWAV, LSTATE_J1MODEMBEGINPICUPLOAD, LINKCMND_MODEMUPLOADWAV);
    addModuleCommand(reg, LINKCMND_MODEMUPLOADLFOTA, LSTATE_J1MODEMFOTA_1, LINKCMND_MODEMUPLOADLFOTA);

    reg.addState(LSTATE_J1MODEMFSCD, [](TKrLink& link) { gsm::runCommand(link, kFsCd); });
    reg.addState(LSTATE_J1MODEMFSMKDIR, [](TKrLink& link) { gsm::runCommand(link, kFsMkdir); });
    reg.addState(LSTATE_J1MODEMFSDEL, [](TKrLink& link) { gsm::runCommand(link, kFsDel); });
    reg.addState(LSTATE_J1MODEMFSLS, [](TKrLink& link) { gsm::runCommand(link, kFsLsFolder); });
    reg.addState(LSTATE_J1MODEMLIST, listStep);
    reg.addState(LSTATE_GETJ1MODEMLISTRESP, gsm::watchCommand);
    reg.addState(LSTATE_J1MODEMCMDOK, [](TKrLink& link) { cmdEnd(link, kModuleResultDone); });
    reg.addState(LSTATE_J1MODEMCMDERR, [](TKrLink& link) { cmdEnd(link, kModuleResultError); });
    reg.addState(LSTATE_J1MODEMCMDTOUT, [](TKrLink& link) { cmdEnd(link, kModuleResultNoAnswer); });
    // These keep their places among the states and have nothing to do.
    for (TLinkState s : {LSTATE_J1MODEMXUPLOADPICTURE, LSTATE_J1MODEMXUPSTART, LSTATE_J1MODEMXUPWAITPACKETSTART})
        reg.addState(s, [](TKrLink& link) { go(link, LSTATE_SETJ1MODEMPASSTHROUGH); });

    reg.addState(LSTATE_MODEMPASSOFF, passOffStep);
    reg.addState(LSTATE_J1MODEMUNLINKBREAKEND, breakEndStep);
    reg.addState(LSTATE_J1MODEMUNLINKSENDCR, sendCrStep);
    reg.addState(LSTATE_J1MODEMUNLINKSWITCHBAUD, [](TKrLink& link) { link.startExchange(kToNormal); });
    reg.addState(LSTATE_J1MODEMUNLINKBAUDRATE, unlinkBaudStep);
    reg.addState(LSTATE_J1COMPORTSWITCHBAUD, comPortSwitchBackStep);
    // Whatever ended the link ends the operation with it.
    reg.addHook(LinkTickPoint::IdleReset, [](TKrLink& link) {
        LinkGsmModulePart& p = part(link);
        if (p.opRunning) p.setOutcome(kModuleResultNoAnswer, "the link ended during the operation");
        p.publish(link);
        p.wait = {};
        p.leaveWhenResting = false;
    });

    gsm::registerPicture(reg);
    gsm::registerUpload(reg);
}

}  // namespace kr

// The manual terminal, the terminal emulator feed, the typed-line echo and the debug
// terminal (see LinkTerminal.h).
#include "link/LinkTerminal.h"

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"

namespace kr {

namespace {

constexpr std::uint8_t kBs = 0x08, kTab = 0x09, kLf = 0x0A, kCr = 0x0D, kCtrlZ = 0x1A;

bool isCaptureLocation(int loc) { return loc >= LINKLOC_RECFILE && loc <= LINKLOC_RECINFO; }

// Each transfer event first hands the list back: neither a send nor a capture is running.
// A capture's lines go with the event, so the shell need not read the list while the
// engine may fill it again.
void raise(TKrLink& link, TLinkTermEvent event) {
    auto& term = linkTerminal(link);
    term.setTermSendFlag(false);
    term.setTermReceiveFlag(false);
    std::vector<std::string> lines;
    if (const auto* list = term.TermSendList(); list && event != TLinkTermEvent::FileWanted) lines = *list;
    link.notify().terminalTransfer(event, lines);
}

// Does the line, up to and including its first "8", read as the number 8? That choice of
// the test menu restarts the controller.
bool isRestartChoice(const std::string& line) {
    const std::size_t eight = line.find('8');
    if (eight == std::string::npos) return false;
    for (std::size_t i = 0; i < eight; ++i)
        if (line[i] != '0') return false;
    return true;
}

// ---- manual terminal ------------------------------------------------------------------

void manualSetIdle(TKrLink& link) {
    link.statusLine("Manual terminal mode");
    link.setLampMode(LINKLAMPMODE_TERMINAL);
    link.notify().transferControlsOff();
    auto& term = linkTerminal(link);
    term.setTermSendFlag(false);
    term.setTermReceiveFlag(false);
    // A connection made for the terminal is made once the terminal is reached.
    if (link.runningCommand() == LINKCMND_CONNECT) link.endCommand(true, {});
    link.setState(LSTATE_MANUALTERMINALIDLE);
}

// The checks every manual terminal state starts with; true when the state was changed.
bool leftManualTerminal(TKrLink& link) {
    if (!link.terminalModeOn()) {
        link.setState(LSTATE_LOGINPCMENU);  // step back out and re-enter the PC menu
        return true;
    }
    if (linkLogin(link).FnLinkLocNum.load() == LINKLOC_OFF) {
        link.setState(LSTATE_LOGOUT);
        return true;
    }
    return false;
}

void manualIdle(TKrLink& link) {
    if (leftManualTerminal(link)) return;
    auto& login = linkLogin(link);
    auto& term = linkTerminal(link);
    const int loc = login.FnLinkLocNum.load();
    if (loc == LINKLOC_SENDFILE) {
        login.FnLinkLocNum = LINKLOC_TRANSFER;
        raise(link, TLinkTermEvent::FileWanted);
    } else if (isCaptureLocation(loc) && term.TermSendList()) {
        if (!term.TermReceiveFlag()) {
            term.TermSendList()->clear();
            term.setTermReceiveFlag(true);
        }
        static constexpr const char* kStatus[] = {"Manual terminal receive file", "Manual terminal receive log",
                                                  "Manual terminal receive info"};
        static constexpr TLinkState kNext[] = {LSTATE_MANUALTERMINALRECFILE, LSTATE_MANUALTERMINALRECLOG,
                                               LSTATE_MANUALTERMINALRECINFO};
        link.statusLine(kStatus[loc - LINKLOC_RECFILE]);
        link.setState(kNext[loc - LINKLOC_RECFILE]);
        return;
    } else if (loc == LINKLOC_DATA) {
        term.setTermSendFlag(false);
        term.setTermReceiveFlag(false);
    }
    if (term.TermSendFlag()) {
        term.setTermSendFlag(false);
        link.statusLine("Manual terminal send file");
        term.nKrTermLineIdx = 0;
        link.setState(LSTATE_MANUALTERMINALSENDFILE);
    }
}

void manualReceive(TKrLink& link, int loc, TLinkTermEvent done) {
    auto& term = linkTerminal(link);
    if (!term.TermSendList()) {
        link.setState(LSTATE_MANUALTERMINALSETIDLE);
        return;
    }
    if (leftManualTerminal(link)) return;
    if (term.TermReceiveFlag() && linkLogin(link).FnLinkLocNum.load() != loc) {
        raise(link, done);
        link.setState(LSTATE_MANUALTERMINALSETIDLE);
    }
}

void manualSend(TKrLink& link) {
    auto& term = linkTerminal(link);
    const std::vector<std::string>* list = term.TermSendList();
    if (!list) {
        link.setState(LSTATE_MANUALTERMINALSETIDLE);
        return;
    }
    if (leftManualTerminal(link)) return;
    if (term.nKrTermLineIdx >= 0 && static_cast<std::size_t>(term.nKrTermLineIdx) < list->size()) {
        link.sendText((*list)[static_cast<std::size_t>(term.nKrTermLineIdx)] + "\r", 1);
        ++term.nKrTermLineIdx;
        link.reloadIdleTimeout();
        return;
    }
    link.sendText(std::string(1, static_cast<char>(kCtrlZ)), 1);
    link.setState(LSTATE_MANUALTERMINALSETIDLE);
}

// Capture: each complete line received while capturing goes into the transfer list. The
// capture starts here when a printout begins in MANUALTERMINALIDLE; the rest of this
// tick's input then stays queued, so the state step sees the new location first.
bool captureLine(TKrLink& link, const std::string& line) {
    auto& term = linkTerminal(link);
    std::vector<std::string>* list = term.TermSendList();
    if (!list) return false;
    bool started = false;
    if (link.state() == LSTATE_MANUALTERMINALIDLE && isCaptureLocation(linkLogin(link).FnLinkLocNum.load()) &&
        !term.TermReceiveFlag()) {
        list->clear();
        term.bCaptureFull = false;
        term.setTermReceiveFlag(true);
        started = true;
    }
    if (term.TermReceiveFlag()) {
        if (list->size() < kTermCaptureMaxLines) {
            list->push_back(line);
        } else if (!term.bCaptureFull) {
            term.bCaptureFull = true;
            link.log(fmt::format("ERR: capture stopped at {} lines, the rest is not kept", kTermCaptureMaxLines), 5);
        }
    }
    return started;
}

// ---- debug terminal ---------------------------------------------------------------------

void setDebug(TKrLink& link) {
    linkTerminal(link).bManualModeBeforeDebug = link.FbTerminalManualMode.load();
    link.FbTerminalManualMode = true;
    link.statusLine("Direct connection to terminal");
    link.setLampMode(LINKLAMPMODE_TERMINAL);
    link.notify().connecting();
    link.notify().transferControlsOff();
    link.setState(LSTATE_DEBUG);
}

// Is any carrier still there to talk through? A TCP/IP carrier is attached while its
// socket is connected; the serial port while it is open.
bool debugCarrierUp(TKrLink& link) {
    if (!link.bKrLinkPortActive.load()) return false;
    const IPort* serial = link.carrier(LinkCarrier::Serial);
    if (link.FbPortOpen.load() && serial && serial->isOpen()) return true;
    for (LinkCarrier c : {LinkCarrier::TcpServer, LinkCarrier::TcpClient, LinkCarrier::JoIP}) {
        const IPort* p = link.carrier(c);
        if (p && p->isOpen()) return true;
    }
    return false;
}

void debugStep(TKrLink& link) {
    const int c = link.KrIoGetc();
    if (c >= 1 && c <= 255) feedTerminalEmulator(link, static_cast<std::uint8_t>(c));
    if (!debugCarrierUp(link)) link.setState(LSTATE_ENDDEBUG);
}

void endDebug(TKrLink& link) {
    // Debug mode borrowed the manual terminal flag; the next connection gets it back.
    link.FbTerminalManualMode = linkTerminal(link).bManualModeBeforeDebug;
    link.setState(LSTATE_IDLE);
}

}  // namespace

LinkTerminalPart& linkTerminal(TKrLink& link) { return link.part<LinkTerminalPart>(); }

// ---- typed-line echo ------------------------------------------------------------------------

void EchoLine(TKrLink& link) {
    auto& term = linkTerminal(link);
    term.sELstring = term.sELtermString + kEchoCursor;
    link.notify().echoLine(term.sELstring);
}

void ClearTermString(TKrLink& link) {
    auto& term = linkTerminal(link);
    term.sELtermString.clear();
    term.nELlastEdirec = 0;
    term.bELwaitForSqB = true;
    EchoLine(link);
}

void AddPromptedLineToTermString(TKrLink& link, const std::string& s) {
    linkTerminal(link).sELtermString = s;
    EchoLine(link);
}

void AddTypedCharToTermString(TKrLink& link, std::uint8_t c, int nEdirec) {
    auto& term = linkTerminal(link);
    std::string& line = term.sELtermString;
    bool used = true;
    if (nEdirec == 1)
        used = term.nELlastEdirec != 2 && !term.bELwaitForSqB;  // the controller echoing what was typed
    else
        term.nELlastEdirec = nEdirec;
    const std::size_t before = line.size();
    switch (c) {
        case kBs:
            if (used && !line.empty()) line.pop_back();
            break;
        case kTab:
            if (used) line.append(8 - line.size() % 8, ' ');
            break;
        case kLf: break;
        case kCr:
            if (line.empty()) break;
            if (linkLogin(link).FnLinkLocNum.load() == LINKLOC_TEST && isRestartChoice(line)) {
                // The controller restarts on this choice: the link is over.
                link.setState(LSTATE_LOGOUT);
            }
            ClearTermString(link);
            return;
        case '[': term.bELwaitForSqB = false; break;
        default:
            if (used && c >= 0x20 && c < 127) line.push_back(static_cast<char>(c));
            break;
    }
    if (line.size() != before) EchoLine(link);
}

void feedTerminalEmulator(TKrLink& link, std::uint8_t c) {
    if (!link.terminalModeOn() || c < 1 || c > 127) return;
    link.notify().terminalChar(c);
    if (c == kCr) ClearTermString(link);
    AddTypedCharToTermString(link, c, 1);
}

void registerLinkTerminal(LinkRegistry& reg) {
    reg.addContext<LinkTerminalPart>();
    reg.addContext<LinkLoginPart>();

    reg.addState(LSTATE_MANUALTERMINALSETIDLE, manualSetIdle);
    reg.addState(LSTATE_MANUALTERMINALIDLE, manualIdle);
    reg.addState(LSTATE_MANUALTERMINALRECFILE,
                 [](TKrLink& link) { manualReceive(link, LINKLOC_RECFILE, TLinkTermEvent::FileCaptured); });
    reg.addState(LSTATE_MANUALTERMINALRECLOG,
                 [](TKrLink& link) { manualReceive(link, LINKLOC_RECLOG, TLinkTermEvent::LogCaptured); });
    reg.addState(LSTATE_MANUALTERMINALRECINFO,
                 [](TKrLink& link) { manualReceive(link, LINKLOC_RECINFO, TLinkTermEvent::InfoCaptured); });
    reg.addState(LSTATE_MANUALTERMINALSENDFILE, manualSend);
    reg.addLineHook(LinkLinePoint::AfterLog, captureLine);

    reg.addCharHook(feedTerminalEmulator);
    reg.addTypedCharHook([](TKrLink& link, std::uint8_t c) { AddTypedCharToTermString(link, c, 2); });

    reg.addState(LSTATE_SETDEBUG, setDebug);
    reg.addState(LSTATE_DEBUG, debugStep);
    reg.addState(LSTATE_ENDDEBUG, endDebug);
    // The debug terminal reads its characters itself, one per tick.
    reg.addReceiver(LSTATE_DEBUG, LSTATE_DEBUG, [](TKrLink&) {});
}

}  // namespace kr

// Memory initialisation of a blank controller: "87" asks whether the device is blank, the
// new serial number (the login passcode) is typed, and the controller prints a progress bar
// of dots, then restarts.
#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkTransferSets.h"

namespace kr::transfer {

namespace {

constexpr int kInitTicks = 3000;

void sendSerialNumber(TKrLink& link) {
    link.setLampMode(LINKLAMPMODE_TRANSFERRING);
    LinkExchange ex;
    ex.answers = {{"|100%", "OK: remote initialising memory", LSTATE_WAITNOSERIALPROCESS}};
    ex.timeoutTicks = 1000;
    ex.timeoutState = LSTATE_REPORTNOSERIALNOTDONE;
    ex.timeoutMessage = "ERR: memory initialisation timeout";
    ex.waitState = LSTATE_WAITRESPONSE;
    link.startExchange(ex, linkLogin(link).Passcode() + "\r");
}

// The controller draws "0%|" ... "|100%" first; the width between is the number of dots.
void measureProcess(TKrLink& link) {
    link.setDataProgress(LINKPROG_NOSBEGUN);
    link.nKrLinkRespTmr = kInitTicks;
    const std::string& rx = link.sKrLinkRxBuf;
    const std::size_t from = rx.find("0%|"), to = rx.find("|100%");
    if (from != std::string::npos && to != std::string::npos && to > from + 3) {
        const int width = static_cast<int>(to - from - 3);
        link.setProgressRange(link.nKrProgMin, width);
        link.statusLine(fmt::format("Remote initialising ({})...", width));
    } else {
        link.statusLine("Remote initialising...");
    }
    link.setState(LSTATE_GETNOSERIALPROCESS);
}

void waitRestart(TKrLink& link) {
    LinkExchange ex;
    ex.answers = {{"Restart...", "OK: restart after memory initialisation", LSTATE_REPORTNOSERIALDONE}};
    ex.timeoutTicks = kInitTicks;
    ex.timeoutState = LSTATE_REPORTNOSERIALNOTDONE;
    ex.timeoutMessage = "ERR: memory initialisation timeout";
    // The dots and a quick "Restart..." may already be here: nothing is cleared.
    ex.waitState = LSTATE_WAITRESPONSENORXCLEAR;
    link.startExchange(ex);
}

}  // namespace

void registerBlankInit(LinkRegistry& reg) {
    LinkExchange check;
    check.request = "OK: checking for blank...";
    check.send = "87\r";
    check.answers = {{"PC[", "ERR: Device is not blank", LSTATE_REPORTNOSNONBLANK},
                     {"VA[", "OK: sending new serial number", LSTATE_SENDNOSERIALNUMBER}};
    check.timeoutTicks = 1000;
    check.timeoutState = LSTATE_EXITMAINMENU;
    check.timeoutMessage = "ERR: no response to blank device check";
    check.waitState = LSTATE_WAITRESPONSETIMEOUT;
    reg.addMachExchange(LINKMACH_PCMENUNOSERIAL, check);
    reg.addDotProgressMach(LINKMACH_PCMENUNOSERIAL);
    // The progress bar's width comes with the command (setProgressMax), so the poster never
    // writes the engine's bar itself.
    // A production run's initialisation brings the board's serial number as the command's
    // parameter: the engine takes it as the number to type and marks the initialisation as
    // the run's own (the board's restart then ends the login), on its own thread.
    reg.addCommand(LINKCMND_NOSERIAL, [](TKrLink& link, const std::string& serial) {
        const int max = part(link).takeProgressMax();
        if (!link.isLoggedIn()) return;
        if (!serial.empty()) {
            linkLogin(link).setPasscode(serial);
            link.FnManfResult = MANFRESULT_NOSERIALRUNNING;
        }
        if (max >= 0) {
            link.nKrProgPosition = 0;
            link.setProgressRange(0, max);
        }
        link.clearMachineQueue();
        link.AddMachineCommand(LINKMACH_PCMENUNOSERIAL);
    });

    reg.addState(LSTATE_SENDNOSERIALNUMBER, sendSerialNumber);
    reg.addState(LSTATE_WAITNOSERIALPROCESS, measureProcess);
    reg.addState(LSTATE_GETNOSERIALPROCESS, waitRestart);
    reg.addState(LSTATE_REPORTNOSERIALDONE, [](TKrLink& link) {
        if (link.FnManfResult.load() == MANFRESULT_NOSERIALRUNNING) {
            link.FbKyRenLoggedIn = false;
            link.setState(LSTATE_EXITNOLOGIN);
        } else {
            link.setState(LSTATE_EXITMAINMENUNOPROG);
        }
        link.FnManfResult = MANFRESULT_NOSERIALDONE;
        link.setDataProgress(LINKPROG_GETNOSCOMPLETED);
        link.tCurrentLinkMach = LINKMACH_NONE;
    });
    reg.addState(LSTATE_REPORTNOSERIALNOTDONE, [](TKrLink& link) {
        link.FnManfResult = MANFRESULT_NOSERIALNOTDONE;
        link.setDataProgress(LINKPROG_GETNOSCOMPLETED);
        link.tCurrentLinkMach = LINKMACH_NONE;
        link.setState(LSTATE_EXITMAINMENUNOPROG);
    });
    reg.addState(LSTATE_REPORTNOSNONBLANK, [](TKrLink& link) {
        link.setDataProgress(LINKPROG_NOSNONBLANK);
        link.setState(LSTATE_PCMENUGETINFO);
    });
}

}  // namespace kr::transfer

// The core's own states (IDLE, WAITIDLE, the serial open states, the PC-menu idle loop)
// and command rows (terminal clear requests, CONNECT, DISCONNECT).
#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "platform/PortName.h"

namespace kr {

namespace {

// What the disconnect notification carries about a refused passcode: the controller's
// words, with any echo of the passcode masked.
std::optional<std::string> passcodeRefusal(TKrLink& link) {
    const LinkLoginPart& login = linkLogin(link);
    // When the login part reports no refused passcode, disconnected() gets nullopt and the
    // notification carries no text at all; otherwise it gets the controller's reply after masking.
    if (!login.passcodeRefused()) return std::nullopt;
    return link.masked(login.passcodeReply());
}

// ---- IDLE: one-tick clean-up after every disconnect, failure and completion --------

void idleStep(TKrLink& link) {
    // Starts empty and gets the closed-port text only when closeSerialPort reports that the serial
    // port was the link's open port; it is then handed to each registered idle close.
    std::string status;
    const std::string device = portDevicePath(link.PortName());
    if (link.closeSerialPort()) status = portClosedText(device);
    for (const auto& close : link.registry().idleCloses()) close(link, status);
    // Cleared only after closeSerialPort, which reads FbPortOpen to decide whether the port was
    // the link's; clearing it first would leave status empty even when the link port was closed.
    link.FbPortOpen = false;

    // An error lamp stays until the next open, so the user sees why the link ended.
    if (link.lampMode() != LINKLAMPMODE_ERR) {
        link.statusLine(status);
        link.setLampMode(LINKLAMPMODE_OFF);
    }

    // Results the shell still has to collect survive; anything else is over.
    switch (const TLinkProg p = link.DataProgress()) {
        case LINKPROG_SETVIMCORCLOCKCOMPLETED:
        case LINKPROG_GETNOSCOMPLETED:
        case LINKPROG_GETBVTMDMGSMNETSCANCOMPLETE:
        case LINKPROG_GETSIM800GSMNETSCANCOMPLETE:
        case LINKPROG_GETBVTMDMGSMNETSCANERROR: break;
        // A modem passcode still posted when the link falls idle becomes MODEMPASSERROR, so
        // whoever posted it finds a failure rather than plain idle.
        case LINKPROG_MODEMPASSPOSTED: link.setDataProgress(LINKPROG_MODEMPASSERROR); break;
        default:
            // Written only when it differs, so a progress already idle is not set again.
            if (p != LINKPROG_IDLE) link.setDataProgress(LINKPROG_IDLE);
            break;
    }

    link.FbModemActive = false;
    link.FbKyRenLoggedIn = false;
    // Logged only when there is text, that is when the link's serial port was closed or an idle
    // close supplied some.
    if (!status.empty()) link.log(status, 0);
    ILinkNotify& n = link.notify();
    n.loggedInControls();
    n.transferControlsOff();
    // The refusal is read here, before the IdleReset hooks below run.
    n.disconnected(passcodeRefusal(link));
    n.informationReset();

    // -1 in both, so no firmware version or revision from the last controller carries over to the
    // next link.
    link.FnFirmVer = -1;
    link.FnFirmRev = -1;
    link.resetMachineQueue();
    link.tCurrentLinkMach = LINKMACH_NONE;
    link.nKrLinkRetryCount = 0;
    link.nKrLinkRespTmr = 0;
    link.bKrLinkRxOFF = false;
    link.sKrLinkLine.clear();
    for (const auto& reset : link.registry().hooks(LinkTickPoint::IdleReset)) reset(link);

    // A registered idleNext that returns true has chosen what follows: the held commands are then
    // kept and the state is not moved to WAITIDLE.
    if (const auto& next = link.registry().idleNext(); next && next(link)) return;
    link.clearHeld();
    link.setState(LSTATE_WAITIDLE);
}

void waitIdleStep(TKrLink& link) {
    // A queued state counts only when it lies above WAITIDLE in the state order; the DTMF queue is
    // served before the SMS queue, and each is reset to IDLE once taken so it runs only once.
    if (link.tKrLinkDTMFnext > LSTATE_WAITIDLE) {
        link.setState(link.tKrLinkDTMFnext);
        link.tKrLinkDTMFnext = LSTATE_IDLE;
    } else if (link.tKrLinkSMSnext > LSTATE_WAITIDLE) {
        link.setState(link.tKrLinkSMSnext);
        link.tKrLinkSMSnext = LSTATE_IDLE;
    }
}

void carryOutClearRequests(TKrLink& link) {
    if (link.bClearLogRequested) link.notify().clearConnectionLog();
    if (link.bClearTermRequested) link.notify().clearTerminal();
    // Both flags drop together after acting, so each request is carried out once.
    link.bClearLogRequested = link.bClearTermRequested = false;
}

// ---- OPENPORT, OPENPORTVC, OPENPORTSMS, OPENPORTVOICE ------------------------------

TLinkState openedNextState(TKrLink& link, TLinkState from) {
    const bool sim800 = link.isSim800Link();
    switch (link.LinkType()) {
        case 0: link.notify().connecting(); return link.loginEntryState();
        case 1: link.notify().connecting(); return LSTATE_INITLANDMODEM;
        // GSM: an SMS open goes straight to sending without connecting(); a VC open gets the VC
        // initialisation. On SIM800 the start beep plays first, e.g. OPENPORTVC gives
        // SIM800PLAYLOCALSTARTBEEP with FpostBeepNextState = INITGSMMODEMVC.
        case 2:
            if (from == LSTATE_OPENPORTSMS) return LSTATE_SENDGSMSMSMESSAGE;
            link.notify().connecting();
            {
                const TLinkState init = from == LSTATE_OPENPORTVC ? LSTATE_INITGSMMODEMVC : LSTATE_INITGSMMODEM;
                if (!sim800) return init;
                link.FpostBeepNextState = init;
                return LSTATE_SIM800PLAYLOCALSTARTBEEP;
            }
        // Link type 3 only leads somewhere from the SMS and voice opens; any other open, like any
        // other link type, returns IDLE.
        case 3:
            if (from == LSTATE_OPENPORTSMS) return LSTATE_SENDGSMSMSMESSAGE;
            if (from == LSTATE_OPENPORTVOICE) {
                link.notify().connecting();
                return LSTATE_SETGSMDTMFPARAMS;
            }
            return LSTATE_IDLE;
        default: return LSTATE_IDLE;
    }
}

void openPortStep(TKrLink& link) {
    const TLinkState from = link.state();
    link.reloadIdleTimeout();
    // Both flags are cleared before openSerialPort, which sets bKrLinkOk on success and bKrLinkErr
    // on failure.
    link.bKrLinkOk = link.bKrLinkErr = false;
    carryOutClearRequests(link);

    const bool sim800 = link.isSim800Link();
    // SIM800 links open with hardware flow; report is true, so a failure reaches the status line
    // and the log.
    if (!link.openSerialPort(sim800, true)) {
        link.setLampMode(LINKLAMPMODE_ERR);
        // A failed VC open still goes to EXITVC_4, so the clock unit's dialogue ends there as
        // every other end of it does; the cleared DTMF next state keeps WAITIDLE from starting it
        // after the failure.
        link.setState(from == LSTATE_OPENPORTVC ? LSTATE_EXITVC_4 : LSTATE_IDLE);
        link.tKrLinkDTMFnext = LSTATE_IDLE;
        link.FnManfResult = MANFRESULT_PORTNOTOPENED;
        link.notify().disconnected(passcodeRefusal(link));
        return;
    }
    if (sim800) {
        // serialSettingsText reads this flag, so the label built below shows "hw" flow.
        link.FbKrLinkIFaceFlow = true;
        const char* model = link.FmodemType.load() == COMMODEMTYPE_GSM_SIM7500 ? "GSM (SIM76xx)" : "GSM (SIM800)";
        link.notify().modemPortLabel(fmt::format("{} ({} {})", model, portDevicePath(link.PortName()),
                                                 link.serialSettingsText()));
    }
    // Set only after a successful open; KrIoPutc and receivingCarrier use FbPortOpen to decide
    // whether the serial carrier counts as open.
    link.FbPortOpen = true;
    // Debug mode takes over every open except an SMS one, and then the lamp is not set to
    // connecting.
    if (link.bDebug() && from != LSTATE_OPENPORTSMS) {
        link.setState(LSTATE_SETDEBUG);
        return;
    }
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.setState(openedNextState(link, from));
}

// ---- OPENPORTQUERYMODEMTYPE and the one-shot modem operations: a silent open -------

TLinkState modemOperationState(TKrLink& link, TLinkState from) {
    // Any state not listed, including LSTATE_OPENPORTSIM800GSMNETSCAN at the end of the registered
    // range, runs the network scan.
    switch (from) {
        case LSTATE_OPENPORTQUERYMODEMTYPE: return LSTATE_QUERYGSMMODEMTYPE;
        case LSTATE_OPENPORTSIM800GETNETWORKREG: return LSTATE_SIM800GETNETWORKREG;
        case LSTATE_OPENPORTSIM800RSSILIGHTSOUT: return LSTATE_SIM800RSSILIGHTSOUT;
        case LSTATE_OPENPORTSIM800PLAYDTMFTONE: return LSTATE_PLAYSIM800DTMFTONE;
        case LSTATE_OPENPORTSIM800SETAUDIOLEVELS: return LSTATE_SIM800SETSPEAKERLEVEL;
        case LSTATE_OPENPORTSIM800INCOMINGVOICECALL: return LSTATE_SIM800ANSWERVOICECALL;
        case LSTATE_OPENPORTSIM800OUTGOINGVOICECALL: return LSTATE_SIM800BEGINVOICECALL;
        case LSTATE_OPENPORTHANGUPVOICECALL: return LSTATE_HANGUPVOICECALL;
        case LSTATE_OPENPORTPLAYLOCALENDBEEP:
            // After the end beep the engine goes back to IDLE.
            link.FpostBeepNextState = LSTATE_IDLE;
            return LSTATE_SIM800PLAYLOCALENDBEEP;
        case LSTATE_OPENPORTSTATLEDNORMAL: return LSTATE_SIM800STATLEDNORMAL;
        default: return LSTATE_SIM800GSMNETSCAN;
    }
}

void openModemPortStep(TKrLink& link) {
    const TLinkState from = link.state();
    // The open is silent (report false) and keeps the current flow setting; on failure the modem
    // is marked not connected and the engine idles.
    if (!link.openSerialPort(link.FbKrLinkIFaceFlow.load(), false)) {
        link.FmodemType = COMMODEMTYPE_NOTCONNECTED;
        link.setState(LSTATE_IDLE);
        return;
    }
    link.FbPortOpen = true;
    link.setState(modemOperationState(link, from));
}

// ---- the PC-menu idle loop ---------------------------------------------------------

void pcMenuIdleStep(TKrLink& link) {
    link.setLampMode(LINKLAMPMODE_LOGGEDIN);
    LinkMachSlot slot;
    // With nothing queued, the terminal mode queues the move to the manual menu; otherwise each
    // timer that has reached zero is reloaded (1000 for the time check, 6000 for the full refresh)
    // even when transfers are off, and queries are queued only when they are on.
    if (!link.popMachineCommand(slot)) {
        if (link.terminalModeOn()) {
            link.AddMachineCommand(LINKMACH_PCMENUMAINTOMANUAL);
            return;
        }
        const bool periodic = !link.NoKrTransferOn();
        if (link.nKrLinkCheckTmr == 0) {
            if (periodic) link.AddMachineCommand(LINKMACH_GETTIMEDATE);
            link.nKrLinkCheckTmr = 1000;
        }
        if (link.nKrLinkRefreshTmr == 0) {
            if (periodic)
                for (TLinkMach m : {LINKMACH_GETTIMEDATE, LINKMACH_GETACTIVETP, LINKMACH_GETINOUTTP,
                                    LINKMACH_GETPSUVOLTAGE, LINKMACH_GETSYSTEMTEMP, LINKMACH_GETSYSTEMHUMIDITY,
                                    LINKMACH_GETGSMOPERATOR, LINKMACH_GETGSMSIGNAL})
                    link.AddMachineCommand(m);
            link.nKrLinkRefreshTmr = 6000;
        }
        return;
    }
    const auto& setup = link.registry().mach(slot.mach);
    // A query with no registered setup is logged and dropped; tCurrentLinkMach stays as it was.
    if (!setup) {
        link.log(fmt::format("ERR: internal error, query {} is not available", linkMachName(slot.mach)), 5);
        return;
    }
    // The current query and its gi input are set before setup runs, so setup sees them; the slot's
    // gi is moved out.
    link.tCurrentLinkMach = slot.mach;
    link.tCurrentGiInput = std::move(slot.gi);
    setup(link);
}

// ---- commands ----------------------------------------------------------------------

void connectRow(TKrLink& link, const std::string&) {
    // Link types 3, 4 and 5 start their TCP/IP states; 0, 1, 2 and any other type open the serial
    // port.
    switch (link.LinkType()) {
        case 3: link.startOrHold(LSTATE_OPENTCPIPSERVER); break;
        case 4: link.startOrHold(LSTATE_OPENTCPIPCLIENT); break;
        case 5: link.startOrHold(LSTATE_OPENTCPJOIP); break;
        default: link.startOrHold(LSTATE_OPENPORT); break;
    }
}

void disconnectRow(TKrLink& link, const std::string&) {
    const TLinkState s = link.state();
    const TLinkProg p = link.DataProgress();
    // The order matters: debug first, then the DTMF progress groups (still initialising goes
    // straight to IDLE, dialling or answered hangs up, logged in leaves the DTMF menu), each
    // clearing the DTMF next state so WAITIDLE cannot restart it.
    if (s == LSTATE_SETDEBUG || s == LSTATE_DEBUG) {
        link.setState(LSTATE_ENDDEBUG);
    } else if (p == LINKPROG_DTMFOKINIT || p == LINKPROG_DTMFERRINIT) {
        link.tKrLinkDTMFnext = LSTATE_IDLE;
        link.setState(LSTATE_IDLE);
    } else if (p == LINKPROG_DTMFOKDIALLING || p == LINKPROG_DTMFOKANSWERED || p == LINKPROG_DTMFERRDIALLING ||
               p == LINKPROG_DTMFERRANSWERED) {
        link.tKrLinkDTMFnext = LSTATE_IDLE;
        link.setState(LSTATE_HANGUPDTMFMENU);
    } else if (p == LINKPROG_DTMFOKLOGGEDIN || p == LINKPROG_DTMFOKCOMPLETE || p == LINKPROG_DTMFERRLOGGEDIN) {
        link.tKrLinkDTMFnext = LSTATE_IDLE;
        link.setState(LSTATE_EXITDTMFMENU);
    } else if ((s < LSTATE_PCMENUIDLE && !link.onWayToPcMenu()) || link.terminalModeOn()) {
        // Not logged in, or in the terminal: out by the manual menu's exit. (Logged in and on
        // the way back to the PC menu's idle, the logout queued below is its "991" there.)
        if (link.isIdle()) return;  // nothing is connected: nothing to end
        // TCP/IP server states simply idle, the HTTP test states close the test, and any other
        // state leaves by the manual menu.
        if (linkStateIn(s, LSTATE_OPENTCPIPSERVER, LSTATE_WAITTCPIPCLIENTCONNECT))
            link.setState(LSTATE_IDLE);
        else if (linkStateIn(s, LSTATE_OPENHTTPTEST, LSTATE_WAITHTTPCONNECT))
            link.setState(LSTATE_CLOSEHTTPTEST);
        else
            link.setState(LSTATE_EXITMANUALMENU);
    } else if (link.tCurrentLinkMach != LINKMACH_NONE || link.FbKyRenLoggedIn.load()) {
        // The queue is emptied first so the logout runs next instead of after the queries still
        // waiting.
        link.clearMachineQueue();
        link.AddMachineCommand(LINKMACH_LOGOUT);
    } else {
        // Past the PC menu with no query running and not logged in: the no-login exit.
        link.setState(LSTATE_EXITNOLOGIN);
    }
}

// Used for the wait and list states whose work is done after the state step.
void noop(TKrLink&) {}

}  // namespace

void registerLinkCore(LinkRegistry& reg) {
    reg.addState(LSTATE_IDLE, idleStep);
    reg.addState(LSTATE_WAITIDLE, waitIdleStep);
    // Every open from OPENPORT to OPENPORTVOICE shares openPortStep, which tells them apart by the
    // state it was entered from.
    reg.addStates(LSTATE_OPENPORT, LSTATE_OPENPORTVOICE, openPortStep);
    reg.addStates(LSTATE_OPENPORTQUERYMODEMTYPE, LSTATE_OPENPORTSIM800GSMNETSCAN, openModemPortStep);
    reg.addState(LSTATE_RETURNTOIDLE, [](TKrLink& link) {
        // Reloading both timers means the periodic queries are not queued until they run down
        // again; the engine then passes one state per step through PCMENUIDLEMSG and PCMENUSETIDLE
        // to PCMENUIDLE.
        link.nKrLinkRefreshTmr = 6000;
        link.nKrLinkCheckTmr = 1000;
        link.setState(LSTATE_PCMENUIDLEMSG);
    });
    reg.addState(LSTATE_PCMENUIDLEMSG, [](TKrLink& link) {
        link.statusLine("Connected");
        link.setState(LSTATE_PCMENUSETIDLE);
    });
    reg.addState(LSTATE_PCMENUSETIDLE, [](TKrLink& link) {
        // The transfer controls are offered only when transfers are on.
        if (!link.NoKrTransferOn()) link.notify().transferControlsOn();
        link.notify().loggedInControls();
        link.setState(LSTATE_PCMENUIDLE);
    });
    reg.addState(LSTATE_PCMENUIDLE, pcMenuIdleStep);
    // The generic wait and list states do their work after the state step.
    reg.addStates(LSTATE_WAITLISTTRANSMIT, LSTATE_WAITRESPONSEJOIPLOGIN, noop);

    reg.addCommand(LINKCMND_NONE, [](TKrLink&, const std::string&) {});
    reg.addCommand(LINKCMND_ENABLETERMINALCLEAR, [](TKrLink& link, const std::string&) {
        link.bClearLogRequested = link.bClearTermRequested = true;
    });
    // Only the log flag is cleared; a pending terminal clear stays requested.
    reg.addCommand(LINKCMND_DISABLETERMINALCLEAR,
                   [](TKrLink& link, const std::string&) { link.bClearLogRequested = false; });
    // The clear is carried out at once, with whichever flags are set at that moment.
    reg.addCommand(LINKCMND_CLEARTERMINAL, [](TKrLink& link, const std::string&) { carryOutClearRequests(link); });
    reg.addCommand(LINKCMND_CONNECT, connectRow);
    reg.addCommand(LINKCMND_DISCONNECT, disconnectRow);
    // Posted with an outcome: a connection is made once the login's own queries are served
    // (or the terminal is reached); a disconnection once the link is gone; a settle once the
    // engine is back at rest, whatever it was doing.
    reg.endAtRest(LINKCMND_CONNECT);
    reg.endUnlinked(LINKCMND_DISCONNECT);
    reg.addCommand(LINKCMND_SETTLE, [](TKrLink&, const std::string&) {});
    // The settle gets its outcome only once the engine is back at rest.
    reg.endAtRest(LINKCMND_SETTLE);
    // A command under way keeps its outcome: the settle is taken after it has ended.
    reg.holdWhile(LINKCMND_SETTLE, [](const TKrLink& link) { return link.runningCommand() != LINKCMND_NONE; });
    // The EE operations run as machine queries; their commands only raise
    // LINKPROG_EEOPERATIONPOSTED when posted, and taking one changes nothing.
    for (TLinkCmnd c : {LINKCMND_EELABELTOADDR, LINKCMND_READINTEEBYLABELADDR, LINKCMND_WRITEINTEEBYLABELADDR,
                        LINKCMND_READEESTRINGBYLABELADDR, LINKCMND_WRITEEESTRINGBYLABELADDR})
        reg.addCommand(c, [](TKrLink&, const std::string&) {});
}

}  // namespace kr

// Leaving the controller: logout from the PC menu, the exits taken when a login fails or
// the link is lost, leaving the text menus after manual terminal use, and the PC-menu
// queries of the menu dialogue (link check, back to the main menu, logout).
#include "link/KrLink.h"
#include "link/LinkLogin.h"

namespace kr {

namespace {

// The controller is given the rest of this many ticks after "991" before the port closes.
constexpr int kLogoutTicks = 400;

const LinkExchange kExitMainMenu{
    "", "0\r", {}, 1000, LSTATE_COMMAND, "Exit configuration", LSTATE_WAITRESPONSETIMEOUT};

const LinkExchange kExitManualMenu{
    "OK: exit manual menu",
    std::string(10, '\r'),
    {{"NO CARRIER", "OK: modem hangup on exit (No carrier)", LSTATE_LOGOUT},
     {"Goodbye", "OK: menu exit", LSTATE_LOGOUT}},
    800,
    LSTATE_LOGOUT,
    "ERR: no response to menu exit",
    LSTATE_WAITRESPONSETIMEOUT};

const LinkExchange kCheckLink{
    "", "\r", {{"PC[", "", LSTATE_CHECKLINK}}, 1000, LSTATE_EXITMAINMENU, "ERR: link lost", LSTATE_WAITRESPONSETIMEOUT};

const LinkExchange kMainToManual{
    "OK: requesting logout to main menu",
    "\r990\r",
    {{"MAIN MENU", "OK: logged out to main menu", LSTATE_MANUALTERMINALSETIDLE}},
    1000,
    LSTATE_IDLE,
    "ERR: no response to logout to main menu",
    LSTATE_WAITRESPONSE};

bool csdUp(TKrLink& link) {
    const auto& login = linkLogin(link);
    return login.FbGSMmdmInCSDCall.load() && login.FbGSMmdmInCSDConnection.load();
}

void clearFollowOns(TKrLink& link) {
    link.tKrLinkSMSnext = LSTATE_IDLE;
    link.tKrLinkDTMFnext = LSTATE_IDLE;
}

void exitNoLogin(TKrLink& link) {
    link.tKrLinkSMSnext = LSTATE_IDLE;
    const int type = link.LinkType();
    if (type == 1 || type == 2) {
        if (link.FbModemActive.load()) {
            if (csdUp(link))
                link.setState(LSTATE_COMMAND);
            else
                link.setState(link.isSim800Link() ? LSTATE_HANGUPVOICECALL : LSTATE_CMDMODE_1);
        } else {
            link.nKrLinkRespTmr = -1;
            link.setState(LSTATE_COMMAND);
        }
        return;
    }
    if (link.FbKyRenLoggedIn.load()) {
        link.setState(LSTATE_EXITMAINMENU);
    } else {
        link.nKrLinkRespTmr = -1;
        link.setState(LSTATE_LOGOUT);
    }
}

// EXITMAINMENU and its twin that leaves a pending result for the caller to collect.
void exitMainMenu(TKrLink& link, bool raiseIdle) {
    link.notify().transferControlsOff();
    if (raiseIdle) link.setDataProgress(LINKPROG_IDLE);
    clearFollowOns(link);
    link.startExchange(kExitMainMenu);
}

void logoutStep(TKrLink& link) {
    link.notify().transferControlsOff();
    link.setDataProgress(LINKPROG_IDLE);
    clearFollowOns(link);
    const int manf = link.FnManfResult.load();
    if (link.runAbandoned() || manf == MANFRESULT_NOSERIALDONE) {
        link.clearAbandon();
        link.FnManfResult = MANFRESULT_NONE;
        link.setState(LSTATE_IDLE);
        return;
    }
    // The rest of the logout delay, or at once when no timer runs.
    if (link.nKrLinkRespTmr < 1) link.setState(LSTATE_IDLE);
}

void lostCarrier(TKrLink& link) {
    auto& login = linkLogin(link);
    login.FbGSMmdmInCSDCall = false;
    login.FbGSMmdmInCSDConnection = false;
    link.setLampMode(LINKLAMPMODE_ERR);
    link.statusLine("Connection lost...");
    link.setState(LSTATE_LOGOUT);
}

// LINKMACH_LOGOUT: no answer is awaited; the timer only holds the port open a while.
void logoutQuery(TKrLink& link) {
    link.statusLine("Logging out...");
    link.log("OK: requesting logout", 0);
    link.sKrLinkRxBuf.clear();
    link.sendText("991\r", 1);
    link.nKrLinkRespTmr = kLogoutTicks;
    link.setState(LSTATE_COMMAND);
}

}  // namespace

void registerLinkLoginExits(LinkRegistry& reg) {
    reg.addContext<LinkLoginPart>();
    reg.addState(LSTATE_EXITNOLOGIN, exitNoLogin);
    reg.addState(LSTATE_EXITMAINMENU, [](TKrLink& link) { exitMainMenu(link, true); });
    reg.addState(LSTATE_EXITMAINMENUNOPROG, [](TKrLink& link) { exitMainMenu(link, false); });
    reg.addState(LSTATE_COMMAND,
                 [](TKrLink& link) { link.setState(csdUp(link) ? LSTATE_CMDDROPDTR : LSTATE_LOGOUT); });
    reg.addState(LSTATE_LOGOUT, logoutStep);
    reg.addState(LSTATE_EXITMANUALMENU, [](TKrLink& link) {
        link.setLampMode(LINKLAMPMODE_CONNECTING);
        link.startExchange(kExitManualMenu);
    });
    reg.addState(LSTATE_LOSTCARRIER, lostCarrier);

    reg.addMachExchange(LINKMACH_CHECKLINK, kCheckLink);
    reg.addState(LSTATE_CHECKLINK, [](TKrLink& link) {
        linkLogin(link).setCheckLink(true);
        link.setState(LSTATE_PCMENUIDLE);
    });
    reg.addMachExchange(LINKMACH_PCMENUMAINTOMANUAL, kMainToManual);
    reg.addMach(LINKMACH_LOGOUT, logoutQuery);
}

}  // namespace kr

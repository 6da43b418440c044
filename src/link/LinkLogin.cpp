// Logging in: the passcode or a blank controller's access code, stepping back out of
// menus, the machine-menu code, and the information queries queued once "PC[" is seen.
//
// Each exchange is a row (text sent, answers in order, time-out); the few states that
// choose between rows or fill in a next state at run time copy a row and patch it.
#include <cctype>

#include <fmt/format.h>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkTcp.h"
#include "link/LinkTerminal.h"

namespace kr {

namespace {

constexpr const char* kNoCarrier = "NO CARRIER";
constexpr const char* kConnectionLost = "OK: connection lost";
constexpr const char* kEsc = "\x1b";

TLinkResponse lostCarrier() { return {kNoCarrier, kConnectionLost, LSTATE_LOSTCARRIER}; }

// ---- rows ---------------------------------------------------------------------------

const LinkExchange kCheckAlreadyLoggedIn{
    "OK: sending carriage return",
    "\r",
    {{"PC[", "OK: already logged in", LSTATE_PCMENUGETALLINFO},
     {"*", "OK: not logged in yet", LSTATE_LOGINMAINMENU},
     lostCarrier()},
    300,
    LSTATE_LOGINMAINMENU,
    "OK: logging in",
    LSTATE_WAITRESPONSE};

const LinkExchange kBeginLoginMainMenu{
    "",
    "",
    {{"Passcode:", "OK: passcode prompt received", LSTATE_LOGINMAINMENU},
     {"MAIN MENU", "OK: logged in (main menu)", LSTATE_LOGINPCMENU},
     {"PC[", "OK: already logged in", LSTATE_PCMENUGETALLINFO},
     lostCarrier()},
    1500,
    LSTATE_LOGINMAINMENU,
    "ERR: no login prompt received",
    LSTATE_WAITRESPONSE};

const LinkExchange kUninitialisedLogin{
    "OK: connecting to uninitialised...",
    kUninitialisedAccessCode,
    {{"[        ]", "OK: connected (uninitialised)", LSTATE_CRUNDECODEDIAG}},
    1000,
    LSTATE_SENDPASSCODE,
    "ERR: no response to uninitialised",
    LSTATE_WAITRESPONSE};

const LinkExchange kSendPasscode{
    "OK: sending passcode",
    "",  // the passcode, filled in when sent
    {{"MAIN MENU", "OK: logged in (main menu)", LSTATE_PCMENULOGINBEEP},
     {"PC[", "OK: already logged in", LSTATE_PCMENUGETALLINFO},
     lostCarrier()},
    1000,
    LSTATE_LOGINPCMENU,
    "ERR: no response to login",
    LSTATE_WAITRESPONSE};

const LinkExchange kCrUninitPcMenu{
    "OK: sending CR CR to uninitialised...",
    "\r\r",
    {{"[ ]", "OK: connected (empty)", LSTATE_SENDLOGINPCMENU}},
    1000,
    LSTATE_SENDLOGINPCMENU,
    "ERR: no response to CR CR",
    LSTATE_WAITRESPONSE};

// The next state of both the answer and the time-out is filled in per step.
const LinkExchange kMenuStepBack{
    "OK: sending menu back",
    kEsc,
    {{"[ ]", "OK: backed out of menu by 1 step", LSTATE_IDLE}, lostCarrier()},
    300,
    LSTATE_IDLE,
    "ERR: no response to menu back out",
    LSTATE_WAITRESPONSETIMEOUT};

const LinkExchange kSendLoginPcMenu{
    "OK: sending machine menu login",
    std::string(kPcMenuLoginCode) + "\r",
    {{"PC[", "OK: connected to machine menu", LSTATE_PCMENUGETALLINFO}, lostCarrier()},
    1000,
    LSTATE_RETRYLOGINPCMENU,
    "ERR: no response to machine menu",
    LSTATE_WAITRESPONSE};

// The TCP/IP links take longer: the text travels as lines through the translation queue.
constexpr int kTcpIpLoginTicks = 1500;

// ---- states -------------------------------------------------------------------------

// After a data call (GSM or landline modem): the controller's connection is made.
void markCsdConnection(TKrLink& link) {
    auto& login = linkLogin(link);
    if (login.FbGSMmdmInCSDCall.load()) login.FbGSMmdmInCSDConnection = true;
}

void beginLoginMainMenu(TKrLink& link) {
    LinkExchange ex = kBeginLoginMainMenu;
    if (tcpIpLinkOpen(link)) ex.waitState = LSTATE_WAITRESPONSENORXCLEAR;
    // A controller calling the PC's server may connect without a greeting: after the wait
    // the passcode goes to it anyway, and the log names who got it. When a prompt is
    // required, a silent peer is dropped instead and gets nothing.
    if (const std::string peer = tcpServerPeer(link); !peer.empty()) {
        if (linkTcp(link).active.requirePrompt) {
            ex.timeoutState = LSTATE_IDLE;
            ex.timeoutMessage = fmt::format(
                "ERR: no login prompt received from {}: connection dropped, no passcode sent (a prompt is required)", peer);
        } else {
            ex.timeoutMessage = fmt::format("ERR: no login prompt received from {}: sending the passcode anyway", peer);
        }
    }
    link.startExchange(ex);
}

void loginMainMenu(TKrLink& link) {
    linkLogin(link).passcodeRefused_ = false;
    link.notify().connecting();
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    link.nKrLinkRetryCount = 1;
    if (linkLogin(link).bUninitialised())
        link.startExchange(kUninitialisedLogin);
    else
        link.setState(LSTATE_SENDPASSCODE);
}

void sendPasscode(TKrLink& link) {
    link.notify().connecting();
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    LinkExchange ex = kSendPasscode;
    // The controller's passcode entry ends without Enter; the TCP/IP links need the CR to
    // end the line they carry.
    const bool tcp = tcpIpLinkOpen(link);
    if (tcp) ex.timeoutTicks = kTcpIpLoginTicks;
    ex.maskSent = true;  // the connection log never shows the passcode
    auto& login = linkLogin(link);
    login.setPasscodeReply({});
    login.awaitingPasscodeReply = true;
    link.startExchange(ex, login.Passcode() + (tcp ? "\r" : ""));
}

// The controller's own words after a passcode it did not take: its printable lines, without
// the echo of the typed characters ("*") and the prompt.
std::string passcodeReplyText(const std::string& rx) {
    std::string out, line;
    auto flush = [&] {
        const auto b = line.find_first_not_of(" *[]");
        if (b != std::string::npos) {
            const auto e = line.find_last_not_of(" *[]");
            out += (out.empty() ? "" : " ") + line.substr(b, e - b + 1);
        }
        line.clear();
    };
    for (const char c : rx) {
        if (c == '\r' || c == '\n')
            flush();
        else if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
            line += c;
    }
    flush();
    return out;
}

void decodeDiagnostics(TKrLink& link) {
    const bool found = link.sKrLinkRxBuf.find("D:") != std::string::npos;
    if (found) link.statusLine("Picking up diagnostics...");
    linkLogin(link).manfRunDiag_ = found ? decodeRunDiag(link.sKrLinkRxBuf) : -1;
    link.setState(LSTATE_CRUNINITPCMENU);
}

void loginBeep(TKrLink& link) {
    linkLogin(link).awaitingPasscodeReply = false;
    if (linkLogin(link).TCPloginBeep() && tcpIpLinkOpen(link)) link.notify().loginBeep();
    link.setState(LSTATE_LOGINPCMENU);
}

void loginPcMenu(TKrLink& link) {
    if (auto& login = linkLogin(link); login.awaitingPasscodeReply) {
        // The passcode's wait ran out: keep what the controller said to it.
        login.awaitingPasscodeReply = false;
        login.setPasscodeReply(passcodeReplyText(link.sKrLinkRxBuf));
        login.passcodeRefused_ = true;
    }
    if (link.terminalModeOn()) {
        link.setState(LSTATE_MANUALTERMINALSETIDLE);
        return;
    }
    auto& login = linkLogin(link);
    login.nStepBackBudget = kStepBackBudget;
    const int back = login.FnLinkLocBack.load();
    if (back != 0) {
        login.nLinkLocBackCount = back;
        link.setState(LSTATE_SENDMENUSTEPBACK);
    } else {
        link.setState(LSTATE_SENDLOGINPCMENU);
    }
}

void sendMenuStepBack(TKrLink& link) {
    auto& login = linkLogin(link);
    TLinkState next = LSTATE_IDLE;
    if (login.nStepBackBudget <= 0) {
        // Still inside a menu after every step back this login may take: give up.
        link.log(fmt::format("ERR: still inside a controller menu after {} steps back", kStepBackBudget), 5);
    } else {
        --login.nStepBackBudget;
        --login.nLinkLocBackCount;
        next = login.nLinkLocBackCount != 0 ? LSTATE_SENDMENUSTEPBACK : LSTATE_SENDLOGINPCMENU;
    }
    link.statusLine("Re-linking after terminal use...");
    link.setLampMode(LINKLAMPMODE_CONNECTING);
    LinkExchange ex = kMenuStepBack;
    ex.answers[0].tNextState = next;
    ex.timeoutState = next;
    link.startExchange(ex);
}

void sendLoginPcMenu(TKrLink& link) {
    auto& login = linkLogin(link);
    // The code only works from the main menu (or a blank controller's prompt); from
    // anywhere deeper, step back once more first.
    if (login.FnLinkLocNum.load() < LINKLOC_PCMENU || login.bUninitialised()) {
        link.setLampMode(LINKLAMPMODE_LOGGEDIN);
        LinkExchange ex = kSendLoginPcMenu;
        if (tcpIpLinkOpen(link)) ex.timeoutTicks = kTcpIpLoginTicks;
        link.startExchange(ex);
    } else {
        ++login.nLinkLocBackCount;
        link.setState(LSTATE_SENDMENUSTEPBACK);
    }
}

void retryLoginPcMenu(TKrLink& link) {
    if (link.nKrLinkRetryCount > 0) {
        --link.nKrLinkRetryCount;
        link.setState(LSTATE_SENDPASSCODE);
    } else {
        link.setState(LSTATE_EXITNOLOGIN);
    }
}

void reloadInfoTimers(TKrLink& link) {
    link.nKrLinkRefreshTmr = 6000;
    link.nKrLinkCheckTmr = 1000;
}

void pcMenuGetAllInfo(TKrLink& link) {
    linkLogin(link).awaitingPasscodeReply = false;
    link.FbKyRenLoggedIn = true;
    reloadInfoTimers(link);
    if (linkLogin(link).bUninitialised()) {
        link.FnManfResult = MANFRESULT_UNINITIALISEDLOGIN;
    } else {
        link.AddMachineCommand(LINKMACH_GETVERSIONINFO);
        link.AddMachineCommand(LINKMACH_GETBRIDGETYPE);
        link.AddMachineCommand(LINKMACH_GETGSMOPERATOR);
        if (link.LinkType() != 0) link.AddMachineCommand(LINKMACH_GETGSMSIGNAL);
        // Asked only where the engine can read relay modules; otherwise every login
        // would end its information round with an internal error.
        if (link.registry().mach(LINKMACH_GETRELAYLIST)) link.AddMachineCommand(LINKMACH_GETRELAYLIST);
    }
    link.setState(LSTATE_PCMENUGETINFO);
}

void pcMenuGetInfo(TKrLink& link) {
    reloadInfoTimers(link);
    if (!linkLogin(link).bUninitialised()) {
        for (TLinkMach m : {LINKMACH_GETTIMEDATE, LINKMACH_GETACTIVETP, LINKMACH_GETINOUTTP, LINKMACH_GETPSUVOLTAGE,
                            LINKMACH_GETSYSTEMTEMP, LINKMACH_GETSYSTEMHUMIDITY})
            link.AddMachineCommand(m);
        if (link.LinkType() == 0) link.AddMachineCommand(LINKMACH_GETGSMSIGNAL);
    }
    link.setState(LSTATE_PCMENUIDLEMSG);
}

}  // namespace

// ---- the part's record ------------------------------------------------------------------

std::string LinkLoginPart::Passcode() const {
    std::lock_guard lk(m_);
    return passcode_;
}

void LinkLoginPart::setPasscode(const std::string& passcode) {
    std::lock_guard lk(m_);
    passcode_ = passcode;
}

std::string LinkLoginPart::passcodeReply() const {
    std::lock_guard lk(m_);
    return passcodeReply_;
}

void LinkLoginPart::setPasscodeReply(std::string text) {
    std::lock_guard lk(m_);
    passcodeReply_ = std::move(text);
}

std::string LinkLoginPart::KRlinkSysTitle() const {
    std::lock_guard lk(m_);
    return sysTitle_;
}

void LinkLoginPart::setKRlinkSysTitle(const std::string& title) {
    std::lock_guard lk(m_);
    sysTitle_ = title;
}

LinkLoginPart& linkLogin(TKrLink& link) { return link.part<LinkLoginPart>(); }

bool tcpIpLinkOpen(const TKrLink& link) {
    const IPort* server = link.carrier(LinkCarrier::TcpServer);
    const IPort* client = link.carrier(LinkCarrier::TcpClient);
    return (server && server->isOpen()) || (client && client->isOpen());
}

int decodeRunDiag(const std::string& rx) {
    const std::size_t d = rx.find("D:");
    if (d == std::string::npos) return -1;
    const std::size_t from = d + 2;
    const std::size_t to = rx.find('[', from);
    std::string digits;
    for (std::size_t i = from; i < (to == std::string::npos ? rx.size() : to); ++i)
        if (std::isdigit(static_cast<unsigned char>(rx[i]))) digits += rx[i];
    // More digits than an int holds is no diagnostics word.
    if (digits.empty() || digits.size() > 9) return -1;
    return std::stoi(digits);
}

void registerLinkLogin(LinkRegistry& reg) {
    reg.addContext<LinkLoginPart>();

    reg.addExchangeState(LSTATE_CHECKALREADYLOGGEDIN, kCheckAlreadyLoggedIn);
    reg.addState(LSTATE_GSMCSDLOGINMAINMENU, [](TKrLink& link) {
        markCsdConnection(link);
        link.setState(LSTATE_GSMBEGINLOGINMAINMENU);
    });
    reg.addState(LSTATE_CSDLOGINMAINMENU, [](TKrLink& link) {
        markCsdConnection(link);
        link.setState(LSTATE_LOGINMAINMENU);
    });
    reg.addState(LSTATE_IPLOGINMAINMENU, [](TKrLink& link) { link.setState(LSTATE_GSMBEGINLOGINMAINMENU); });
    reg.addState(LSTATE_GSMBEGINLOGINMAINMENU, beginLoginMainMenu);
    reg.addState(LSTATE_LOGINMAINMENU, loginMainMenu);
    reg.addState(LSTATE_CRUNDECODEDIAG, decodeDiagnostics);
    reg.addExchangeState(LSTATE_CRUNINITPCMENU, kCrUninitPcMenu);
    reg.addState(LSTATE_SENDPASSCODE, sendPasscode);
    reg.addState(LSTATE_PCMENULOGINBEEP, loginBeep);
    reg.addState(LSTATE_LOGINPCMENU, loginPcMenu);
    reg.addState(LSTATE_SENDMENUSTEPBACK, sendMenuStepBack);
    reg.addState(LSTATE_SENDLOGINPCMENU, sendLoginPcMenu);
    reg.addState(LSTATE_RETRYLOGINPCMENU, retryLoginPcMenu);
    reg.addState(LSTATE_PCMENUGETALLINFO, pcMenuGetAllInfo);
    reg.addState(LSTATE_PCMENUGETINFO, pcMenuGetInfo);

    registerLinkLoginTrack(reg);
    registerLinkLoginExits(reg);
    registerLinkTerminal(reg);
}

}  // namespace kr

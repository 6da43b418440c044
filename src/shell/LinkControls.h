#pragma once
// What a front end sets and reads on a session's engine outside the jobs: the engine's
// thread, the terminal's switches and keys, the connection log's classes, and a few
// values it shows. The window and kyrenctl use these instead of the engine itself, so
// they hold no engine object and include nothing of it.
//
// The notification interfaces a front end implements (ILinkNotify, ILinkInfoNotify) and
// the terminal screen it draws are the engine's own types, named here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/ILinkNotify.h"
#include "link/LinkInfo.h"
#include "link/LinkTerminalScreen.h"
#include "shell/KickOffDtmf.h"
#include "shell/Session.h"
#include "shell/VoiceCall.h"

namespace kr::shell {

using LinkNotify = kr::ILinkNotify;
using LinkInfoNotify = kr::ILinkInfoNotify;
using InfoValues = kr::LinkInfoValues;
using TerminalScreen = kr::TerminalScreen;

class LinkControls {
public:
    explicit LinkControls(Session& session) : session_(session) {}

    // ---- the engine's thread ----
    void start();
    void stop();

    // ---- the terminal ----
    void setTheme(int theme);
    // The classes of the connection log shown (bit n: class n).
    void setLogClasses(std::uint8_t mask);
    // The manual terminal's transfer list: the engine fills it during a capture and sends
    // from it when the controller waits for a file. It must outlive the engine's thread.
    void setTerminalSendList(std::vector<std::string>* list);
    // The list is ready: the engine sends it when the controller waits.
    void sendTerminalList();
    void setTerminalEmulatorOn(bool on);
    // "Connect port directly to terminal" and "Manual mode", for the next connection.
    void setPortDebug(bool on);
    void setTerminalManualMode(bool on);
    // One typed key to the controller (written at the engine's next tick).
    void sendKey(std::uint8_t c);
    void clearTerminal();

    // ---- values shown ----
    // The serial port's name; empty on a network link.
    std::string portName() const;
    // True when the last connection failed because the port could not be opened (a
    // production run names the port instead of retrying the login).
    bool portNotOpened() const;
    // The diagnostics word an uninitialised controller reported at the login.
    int diagnosticsWord() const;
    // Everything the controller reported about itself, as read now.
    InfoValues information() const;

private:
    Session& session_;
};

// The TCP/IP server method's kick-offs on this session's engine (the HTTP test and SMS
// ones are `other`'s, when the front end has them).
std::unique_ptr<DtmfKickOff> makeKickOff(Session& session, const data::TKyRen& settings, IShellUi* ui,
                                         IKickOff* other = nullptr);

// The Voice/DTMF page's calls through the PC's GSM modem on this session's engine.
VoiceCall voiceCallOn(Session& session);

// A telephone number or passcode a modem can dial: digits, +, *, # and , only.
bool isDialable(std::string_view text);

}  // namespace kr::shell

/*
 * Passes each front-end control and reading straight to the session's TKrLink, reaching its
 * terminal, login and information parts through linkTerminal, linkLogin and linkInfo. Only
 * clearTerminal goes through the engine's command queue instead. The free functions build the
 * kick-off and voice-call objects on the same link.
 */
#include "shell/LinkControls.h"

#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "link/LinkTerminal.h"

namespace kr::shell {

void LinkControls::start() { session_.link().start(); }
void LinkControls::stop() { session_.link().stop(); }
void LinkControls::setTheme(int theme) { session_.link().setTheme(theme); }
void LinkControls::setLogClasses(std::uint8_t mask) { session_.link().setTermMsgDisp(mask); }
void LinkControls::setTerminalSendList(std::vector<std::string>* list) { linkTerminal(session_.link()).setTermSendList(list); }
// Only raises the flag; what gets sent is the list given earlier to setTerminalSendList.
void LinkControls::sendTerminalList() { linkTerminal(session_.link()).setTermSendFlag(true); }
void LinkControls::setTerminalEmulatorOn(bool on) { session_.link().setbTerminalEmulatorOn(on); }
void LinkControls::setPortDebug(bool on) { session_.link().setbDebug(on); }
void LinkControls::setTerminalManualMode(bool on) { session_.link().setbTerminalManualMode(on); }
void LinkControls::sendKey(std::uint8_t c) { session_.link().SendSerialChar(c); }
// Queued as an engine command, not called on the link, so it runs when the engine takes it from
// its queue.
void LinkControls::clearTerminal() { session_.engine().post(LINKCMND_CLEARTERMINAL); }

std::string LinkControls::portName() const { return session_.link().PortName(); }
bool LinkControls::portNotOpened() const { return session_.link().nManfResult() == MANFRESULT_PORTNOTOPENED; }
int LinkControls::diagnosticsWord() const { return linkLogin(session_.link()).nManfRunDiag(); }
// The information part reads its values from the link it was taken from, so the link is passed
// twice.
InfoValues LinkControls::information() const { return linkInfo(session_.link()).snapshot(session_.link()); }

std::unique_ptr<DtmfKickOff> makeKickOff(Session& session, const data::TKyRen& settings, IShellUi* ui,
                                         IKickOff* other) {
    return std::make_unique<DtmfKickOff>(session.link(), settings, ui, std::string(), other);
}

VoiceCall voiceCallOn(Session& session) { return VoiceCall(session.link()); }

bool isDialable(std::string_view text) { return isDialString(text); }

}  // namespace kr::shell

/*
 * Adapts ILinkEngine's set-up, command, login and transfer calls to TKrLink, mostly by reaching
 * the link's login, information and transfer parts.
 */
#include "shell/LinkEngine.h"

#include "link/LinkInfo.h"
#include "link/LinkLogin.h"

namespace kr::shell {

void TKrLinkEngine::applySetup(const LinkSetup& setup, const std::string& sysTitle, bool uninitialised) {
    applyLinkSetup(link_, setup);
    auto& login = linkLogin(link_);
    login.setbUninitialised(uninitialised);
    login.setKRlinkSysTitle(sysTitle);
}

bool TKrLinkEngine::post(TLinkCmnd cmnd, const std::string& param) {
    // An empty param picks the plain command, and any other text goes with the command as its
    // string parameter, so an empty string is never sent as a parameter.
    return param.empty() ? link_.AddLinkCommand(cmnd) : link_.AddLinkCommandParamStr(cmnd, param);
}

std::string TKrLinkEngine::validSerialNumber() const { return linkInfo(link_).validSerialNumber(); }

std::optional<std::string> TKrLinkEngine::passcodeRefusal() const {
    const LinkLoginPart& login = linkLogin(link_);
    if (!login.passcodeRefused()) return std::nullopt;
    return link_.masked(login.passcodeReply());  // an echo of the passcode stays masked
}

void TKrLinkEngine::setProgressMax(int max) { linkTransfer(link_).setProgressMax(max); }
TransferProgress TKrLinkEngine::transferProgress() const { return linkTransfer(link_).progress(); }
std::string TKrLinkEngine::lastTransferFailure() const { return linkTransfer(link_).lastFailure(); }
void TKrLinkEngine::setDisplayBank(int bank) { linkTransfer(link_).FnDispMsgBank = bank; }
void TKrLinkEngine::setDisplayPanel(int panel) { linkTransfer(link_).FnDispMsgPanel = panel; }
void TKrLinkEngine::setLogRange(const LogRange& range) { linkTransfer(link_).setLogRange(range); }
// The whole seconds become a std::chrono::seconds duration for the link's upload and download
// response time; for example, 30 gives 30s.
void TKrLinkEngine::setResponseSeconds(int seconds) { link_.setUpDnldResponeTime(std::chrono::seconds(seconds)); }

}  // namespace kr::shell

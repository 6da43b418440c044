#include "shell/LinkEngine.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
    return param.empty() ? link_.AddLinkCommand(cmnd) : link_.AddLinkCommandParamStr(cmnd, param);
}

std::string TKrLinkEngine::validSerialNumber() const { return linkInfo(link_).validSerialNumber(); }

std::optional<std::string> TKrLinkEngine::passcodeRefusal() const {
    const LinkLoginPart& login = linkLogin(link_);
    if (!login.passcodeRefused()) return std::nullopt;
    return link_.masked(login.passcodeReply());  // an echo of the passcode stays masked
}

std::optional<LinkOutcome> awaitOutcome(TKrLink& link, LinkCommandId id, std::chrono::milliseconds most,
                                        const std::function<void()>& pace) {
    if (link.running()) return link.waitOutcome(id, most);
    if (auto o = link.takeOutcome(id)) return o;
    if (pace)
        pace();
    else
        std::this_thread::sleep_for(std::min(most, std::chrono::milliseconds(10)));  // nothing ticks it: no hot loop
    return link.takeOutcome(id);
}

AwaitedCommand awaitCommand(TKrLink& link, LinkCommandId id, const CommandWait& w) {
    using Clock = std::chrono::steady_clock;
    using End = AwaitedCommand::End;
    AwaitedCommand r;
    if (id == 0) return r;
    const auto posted = Clock::now();
    const auto giveUp = [&](End end) {
        link.cancelCommand(id);
        r.end = end;
        return r;
    };
    for (;;) {
        // A stop is seen before the look: a command that ends quickly does not outrun it.
        if (w.cancelled && w.cancelled()) return giveUp(End::Cancelled);
        if ((r.outcome = awaitOutcome(link, id, std::chrono::milliseconds(50), w.pace))) break;
        if (w.holds && !w.holds()) {
            // The command ends with what it needed; its outcome follows within a tick.
            if ((r.outcome = awaitOutcome(link, id, std::chrono::milliseconds(500), w.pace))) break;
            return giveUp(End::Lost);
        }
        const auto waited = Clock::now() - posted;
        if (w.startWithin.count() > 0 && waited > w.startWithin && !link.commandStarted(id))
            return giveUp(End::NotStarted);
        if (w.most.count() > 0 && waited > w.most) return giveUp(End::TimedOut);
        if (w.between) w.between();
    }
    r.end = End::Outcome;
    return r;
}

void TKrLinkEngine::setProgressMax(int max) { linkTransfer(link_).setProgressMax(max); }
TransferProgress TKrLinkEngine::transferProgress() const { return linkTransfer(link_).progress(); }
std::string TKrLinkEngine::lastTransferFailure() const { return linkTransfer(link_).lastFailure(); }
void TKrLinkEngine::setDisplayBank(int bank) { linkTransfer(link_).FnDispMsgBank = bank; }
void TKrLinkEngine::setDisplayPanel(int panel) { linkTransfer(link_).FnDispMsgPanel = panel; }
void TKrLinkEngine::setLogRange(const LogRange& range) { linkTransfer(link_).setLogRange(range); }
void TKrLinkEngine::setResponseSeconds(int seconds) { link_.setUpDnldResponeTime(std::chrono::seconds(seconds)); }

}  // namespace kr::shell

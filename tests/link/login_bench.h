#pragma once
// An engine on the simulated controller, in process: the controller's clock follows the
// engine's ticks (10 ms each), every byte the engine writes is recorded, and every
// notification is kept. Tests of the menu dialogue and of the manual terminal use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkTerminal.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/RecordingNotify.h"

namespace kr::test {

// Records what the engine writes on its way to the controller.
class TapPort final : public IPort {
public:
    TapPort(IPort& inner, std::string& wire) : inner_(inner), wire_(wire) {}
    bool open(const SerialSettings& s, std::string& e) override { return inner_.open(s, e); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    std::size_t rxCount() override { return inner_.rxCount(); }
    int getc() override { return inner_.getc(); }
    bool putc(std::uint8_t c) override {
        wire_ += static_cast<char>(c);
        return inner_.putc(c);
    }
    std::size_t txPending() override { return inner_.txPending(); }
    void txClear() override { inner_.txClear(); }
    bool setDtr(bool on, std::string& w) override { return inner_.setDtr(on, w); }
    bool setRts(bool on, std::string& w) override { return inner_.setRts(on, w); }
    bool sendBreak(int ms, std::string& w) override { return inner_.sendBreak(ms, w); }

private:
    IPort& inner_;
    std::string& wire_;
};

// The recording notifier plus the notifications of the menu dialogue.
class DialogueNotify : public RecordingNotify {
public:
    void echoLine(const std::string& text) override { echoes.push_back(text); }
    void terminalTransfer(TLinkTermEvent e, const std::vector<std::string>&) override { transfers.push_back(e); }
    void loginBeep() override { ++beeps; }
    void terminalChar(std::uint8_t c) override { screenText += static_cast<char>(c); }
    std::vector<std::string> echoes;
    std::vector<TLinkTermEvent> transfers;
    std::string screenText;
    int beeps = 0;
};

struct SimBench {
    explicit SimBench(sim::SimConfig cfg = {}, bool terminal = false)
        : ctl(std::move(cfg)), simPort(ctl, [this] { return nowMs; }) {
        TKrLink::Options o;
        o.portFactory = [this] { return std::unique_ptr<IPort>(new TapPort(simPort, wire)); };
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM0");
        link->setbTerminalManualMode(terminal);
        linkLogin(*link).setPasscode(ctl.config().effectivePasscode());
        linkLogin(*link).setKRlinkSysTitle(ctl.config().systemTitle);
        ticks(1);  // IDLE's clean-up
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            nowMs += 10;
            link->tick();
        }
    }
    // Ticks until cond holds; false when it did not within maxTicks.
    bool until(const std::function<bool()>& cond, int maxTicks = 20000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (cond()) return true;
            ticks(1);
        }
        return cond();
    }
    void connect() {
        link->AddLinkCommand(LINKCMND_CONNECT);
        ticks(1);
    }
    bool idle() const { return link->state() == LSTATE_WAITIDLE; }
    bool inPcMenu() const { return link->state() == LSTATE_PCMENUIDLE && link->FbKyRenLoggedIn.load(); }
    // Logged in with the login's information queries served.
    bool loggedInAndQuiet() const { return inPcMenu() && link->pendingMachineCommands().empty(); }
    void type(const std::string& text) {
        for (char c : text) link->SendSerialChar(static_cast<std::uint8_t>(c));
    }
    int count(const std::string& needle) const {
        int n = 0;
        for (auto p = wire.find(needle); p != std::string::npos; p = wire.find(needle, p + needle.size())) ++n;
        return n;
    }

    sim::Controller ctl;
    std::int64_t nowMs = 0;
    sim::SimPort simPort;
    std::string wire;  // every byte the engine wrote
    DialogueNotify notify;
    std::unique_ptr<TKrLink> link;
};

}  // namespace kr::test

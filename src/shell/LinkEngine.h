#pragma once
// ILinkEngine: what the shell uses of the link engine, so that the orchestration can be
// driven by a scripted engine in tests. TKrLinkEngine adapts the real TKrLink.
//
// A command the caller waits for is posted with postCommand; the engine gives it an id and
// publishes its outcome (done, failed with the engine's words, cancelled) and its data list
// when it ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "data/IncomingNumbers.h"
#include "data/KrDataExchange.h"
#include "link/KrLink.h"
#include "link/LinkAwait.h"
#include "link/LinkTransfer.h"
#include "shell/ConnMethod.h"

namespace kr::shell {

class ILinkEngine {
public:
    virtual ~ILinkEngine() = default;

    // ---- preparing and the commands ----
    // Copies a connection method's properties and the login into the engine.
    virtual void applySetup(const LinkSetup& setup, const std::string& sysTitle, bool uninitialised) = 0;
    virtual bool post(TLinkCmnd cmnd, const std::string& param = {}) = 0;
    // The engine can make links of this method (the J1 lead today; the modem and network
    // links come with their own engine parts).
    virtual bool supportsLinkType(int method) const = 0;
    virtual TLinkProg dataProgress() const = 0;
    virtual void clearDataProgress() = 0;

    // ---- state ----
    virtual bool linked() const = 0;        // connected (any state past the idle ones)
    virtual bool loggedIn() const = 0;      // logged in to the controller's PC menu
    virtual bool atPcMenuIdle() const = 0;  // in the PC menu's idle state (or past it)
    virtual bool idleInPcMenu() const = 0;  // exactly in the PC menu's idle, nothing queued
    virtual bool inCanPass() const = 0;
    virtual bool inModemPass() const = 0;
    virtual KrFirmware firmware() const = 0;
    virtual std::string validSerialNumber() const = 0;  // the serial number the controller reported
    // When the last login's passcode was not taken: what the controller said to it (may be
    // empty); nothing when the passcode was taken or never sent.
    virtual std::optional<std::string> passcodeRefusal() const { return std::nullopt; }

    // ---- commands with an outcome ----
    // Posts a command with the data list it works on (the lines an upload sends; empty for
    // a download, which fills it). 0 when the engine's queue refused it.
    virtual LinkCommandId postCommand(TLinkCmnd cmnd, KrExchangeList list = {}) = 0;
    // The command's outcome once it has ended, waiting at most `most` for it (handed over
    // once).
    virtual std::optional<LinkOutcome> outcome(LinkCommandId id, std::chrono::milliseconds most) = 0;
    // The caller gives the command up (see TKrLink::cancelCommand).
    virtual void cancel(LinkCommandId id) = 0;
    // The engine has taken the command from its queue.
    virtual bool started(LinkCommandId id) const = 0;

    // ---- transfers ----
    virtual void setProgressMax(int max) = 0;
    virtual TransferProgress transferProgress() const = 0;
    virtual std::string lastTransferFailure() const = 0;
    virtual void setDisplayBank(int bank) = 0;
    virtual void setDisplayPanel(int panel) = 0;
    virtual void setLogRange(const LogRange& range) = 0;
    virtual void setResponseSeconds(int seconds) = 0;
    virtual void setNoKrTransferOn(bool v) = 0;
};

// The waits for a posted command's outcome live beside the engine (link/LinkAwait.h); the
// shell's code names them as its own.
using kr::AwaitedCommand;
using kr::awaitCommand;
using kr::awaitOutcome;
using kr::awaitPcMenu;
using kr::awaitRest;
using kr::CommandWait;

class TKrLinkEngine final : public ILinkEngine {
public:
    explicit TKrLinkEngine(TKrLink& link) : link_(link) {}

    void applySetup(const LinkSetup& setup, const std::string& sysTitle, bool uninitialised) override;
    bool post(TLinkCmnd cmnd, const std::string& param = {}) override;
    bool supportsLinkType(int method) const override {
        return method == CONNMETHOD_J1 || method == CONNMETHOD_LANDLINE || method == CONNMETHOD_MOBILE ||
               method == CONNMETHOD_TCPSERVER || method == CONNMETHOD_TCPCLIENT ||
               method == CONNMETHOD_JOIP;
    }
    TLinkProg dataProgress() const override { return link_.DataProgress(); }
    void clearDataProgress() override { link_.ClearDataProgress(); }
    bool linked() const override { return link_.IsKrLinked(); }
    bool loggedIn() const override { return link_.FbKyRenLoggedIn.load(); }
    bool atPcMenuIdle() const override { return link_.state() >= LSTATE_PCMENUIDLE; }
    bool idleInPcMenu() const override {
        return link_.state() == LSTATE_PCMENUIDLE && link_.pendingMachineCommands().empty();
    }
    bool inCanPass() const override { return link_.IsKrCanPass(); }
    bool inModemPass() const override { return link_.IsKrModemPass(); }
    KrFirmware firmware() const override { return KrFirmware{link_.FirmVer(), link_.FirmRev()}; }
    std::string validSerialNumber() const override;
    std::optional<std::string> passcodeRefusal() const override;
    LinkCommandId postCommand(TLinkCmnd cmnd, KrExchangeList list = {}) override {
        return link_.postCommand(cmnd, {}, std::move(list));
    }
    std::optional<LinkOutcome> outcome(LinkCommandId id, std::chrono::milliseconds most) override {
        return most.count() > 0 ? link_.waitOutcome(id, most) : link_.takeOutcome(id);
    }
    void cancel(LinkCommandId id) override { link_.cancelCommand(id); }
    bool started(LinkCommandId id) const override { return link_.commandStarted(id); }
    void setProgressMax(int max) override;
    TransferProgress transferProgress() const override;
    std::string lastTransferFailure() const override;
    void setDisplayBank(int bank) override;
    void setDisplayPanel(int panel) override;
    void setLogRange(const LogRange& range) override;
    void setResponseSeconds(int seconds) override;
    void setNoKrTransferOn(bool v) override { link_.setNoKrTransferOn(v); }

    TKrLink& link() { return link_; }

private:
    TKrLink& link_;
};

}  // namespace kr::shell

#pragma once
// Session: one connection to a controller, for every front end.
//
//   shell::Session s(setup);
//   if (!s.connect()) { show(s.failure()); return; }    // logged in, or why not
//   ... TransferJob / Orchestrator / queries on s.engine() ...
//   s.logout();                                          // "991" reaches the controller
//
// - connect() starts the engine's thread, posts LINKCMND_CONNECT and waits for its outcome:
//   the controller logged in and the login's own queries answered (the PC menu; or the
//   main menu in terminal mode), the link failed, the time is up or the caller cancels. A failure is described in the engine's
//   own words (its "ERR: " log lines) with a hint at the likely cause.
// - logout() posts LINKCMND_DISCONNECT and waits for its outcome: the engine logs out by
//   the PC menu's "991" (also when it is still on its way back to the PC menu's idle), and
//   the outcome comes when the port is closed; then it stops the thread. The destructor
//   does the same for a session still open.
// - The connection log goes to the setup's log sink, one line each, with the time; control
//   characters show as <0D>. The passcode is never in it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/settings/KyRen.h"
#include "link/KrLink.h"
#include "shell/ConnMethod.h"
#include "shell/Job.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

class SessionNotify;
class CanBus;

struct SessionSetup {
    LinkSetup link;                 // from SetLinkFromConnMethod
    std::string sysTitle;           // the system title the controller heads its printouts with
    bool terminal = false;          // stay in the text menus (manual terminal) instead of the PC menu
    bool uninitialised = false;     // a blank controller: log in with its access code, no passcode
    // Characters the controller sends while a terminal mode is on (called on the link thread).
    std::function<void(std::uint8_t)> onTerminalChar;
    // Each connection log line, time-stamped and printable (called on the link thread).
    std::function<void(const std::string&)> logSink;
    // Every notification is also passed on here (a window's adapter); may be null.
    ILinkNotify* forward = nullptr;
    // True asks every wait to stop (SIGINT, a window's Stop).
    std::function<bool()> cancelled;
    PortFactory portFactory;        // the port to use; empty: the real serial port
    // The TCP/IP server method's kick-off, run once the engine runs and before the
    // connection: the PC tells the controller (by a DTMF call or an SMS from its GSM modem)
    // to call the PC's server at `advertise` ("ADDR:PORT"); the connection fails with why
    // when that cannot be done within `time` (or `cancelled` says stop). The link is up when
    // the controller has called in and logged in.
    enum class KickOffKind : std::uint8_t { Dtmf, Sms };
    struct KickOffRequest {
        KickOffKind kind = KickOffKind::Dtmf;
        data::TKyRen settings;
        std::string advertise;
        std::chrono::milliseconds time{std::chrono::minutes(3)};
        // The SMS kick-off by "Copy to clipboard": where the text to copy is shown.
        std::function<void(const std::string& to, const std::string& text)> showSms;
    };
    std::optional<KickOffRequest> kickOff;
    // The engine's clock runs this many times faster (see TKrLink::setTimeScale); 0 takes
    // KYREN_TIME_SCALE from the environment (tests set it), else 1.
    int timeScale = 0;
};

// KYREN_TIME_SCALE as a whole number 1..50; 1 when unset or not such a number.
int timeScaleFromEnvironment();

class Session {
public:
    explicit Session(SessionSetup setup);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects and logs in, the login's own queries answered; false with failure() set when
    // it did not.
    bool connect(std::chrono::milliseconds timeout = std::chrono::minutes(2));
    // Opens the line without logging in, for a board that does not run the controller's
    // program yet: the engine waits for the board's D file (dFile) or E file test image to
    // announce itself and runs it (link/LinkBoardRun.h); nManfResult starts at 0 and holds
    // the run's result, and the run is over when linked() turns false. False, with
    // failure() set, when this engine cannot make the configured link.
    bool openBoardLine(bool dFile);
    // The command that opened the board's line: its outcome comes when the run is over.
    LinkCommandId boardLine() const { return boardLine_; }
    bool loggedIn() const;
    // True while the engine is still connected (logged in or in the manual terminal).
    bool linked() const;

    // Waits until the engine is back at rest: in the PC menu's idle with no query queued (or
    // with no link, which fails the wait).
    bool waitQueriesServed(std::chrono::milliseconds timeout = std::chrono::minutes(1));

    // Logs out, closes, stops; false when the link had failed or did not end in time.
    bool logout(std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Records why the work failed (the first reason is kept).
    void setFailure(std::string why);
    // The engine's account of why the link or the last step failed.
    std::string engineFailure(bool duringLogin) const;

    TKrLink& link() { return *link_; }
    ILinkEngine& engine() { return engine_; }
    // The engine's ticks, which pace the jobs run over this session.
    EngineTicks& ticks() { return ticks_; }
    // What every front end starts its operations through: one job at a time.
    JobRunner& jobs() { return jobs_; }
    // The controller's CAN bus list and the module chosen in it, shared by every page that
    // works on the bus (shell/CanBus.h); made when first wanted.
    CanBus& canBus();
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    bool cancelled() const { return setup_.cancelled && setup_.cancelled(); }

private:
    bool linkEnded() const;

    SessionSetup setup_;
    EngineTicks ticks_;
    std::unique_ptr<SessionNotify> notify_;
    std::unique_ptr<TKrLink> link_;
    TKrLinkEngine engine_;
    JobRunner jobs_;  // after the link, the engine and the ticks it uses
    std::unique_ptr<CanBus> canBus_;
    int disconnectsAtConnect_ = 0;
    long rxAtConnect_ = 0;
    bool connected_ = false;  // CONNECT was posted and the link has not been logged out yet
    LinkCommandId boardLine_ = 0;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace kr::shell

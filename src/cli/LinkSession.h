#pragma once
// LinkSession: one connection to a controller for a kyrenctl command.
//
// Every command that talks to a controller goes the same way:
//
//   int code = 0;
//   auto s = LinkSession::fromOptions(ctx.opts, {}, code);   // settings + -p/-b/-c
//   if (!s) return code;                                      // 2: usage error, printed
//   if ((code = s->connect()) != kExitOk) return code;        // 1: failure printed
//   s->post(LINKCMND_SETTIME);                                // the command's work ...
//   if (!s->waitProgress([](TLinkProg p) { return p == LINKPROG_...; })) return s->fail();
//   return s->logout();                                       // 0, or 1 when it failed
//
// - fromOptions loads the user's settings, lets -p/--port, -b/--baud and -c/--passcode
//   override the stored J1 values, and prints a usage error (exit code 2) when no link can
//   be made (no port, an unknown baud rate, no passcode).
// - connect() starts the engine's thread, posts LINKCMND_CONNECT and waits until the
//   controller is logged in (the PC menu; or the main menu in terminal mode), the link
//   fails, the time is up or SIGINT arrives. On failure it prints "kyrenctl: <why>" to
//   stderr in the engine's own words (its "ERR: " log lines), leaves nothing open and
//   returns kExitLinkFailed.
// - post() and waitProgress() let the command use the engine; waitQueriesServed() waits
//   until the queries queued so far are answered. While waiting, a lost link or SIGINT ends
//   the wait with false; fail() then prints why, logs out and returns kExitLinkFailed.
// - logout() logs out (LINKCMND_DISCONNECT), waits until the engine has closed the port,
//   stops the thread and returns kExitOk (or kExitLinkFailed when the link had failed). The
//   destructor does the same for a session still open.
// - The connection log goes to stderr with -v and to --log-file (appended), one line each,
//   with the time; control characters show as <0D>. The passcode is never in it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "data/settings/SerialLink.h"
#include "link/KrLink.h"

namespace kr::cli {

class SessionNotify;

struct LinkSessionOptions {
    bool terminal = false;       // stay in the text menus (manual terminal) instead of the PC menu
    bool uninitialised = false;  // a blank controller: log in with its access code, no passcode
    // Characters the controller sends while a terminal mode is on (called on the link thread).
    std::function<void(std::uint8_t)> onTerminalChar;
};

struct LinkSessionSetup {
    data::J1SerialLink link;     // port, line settings, passcode, idle timeout
    std::string sysTitle;        // the system title the controller heads its printouts with
    LinkSessionOptions options;
    bool verbose = false;        // connection log to stderr
    std::string logFile;         // connection log appended to this file (empty: none)
    PortFactory portFactory;     // the port to use; empty: the real serial port
};

class LinkSession {
public:
    // Settings and options into a session; nullptr (and exitCode = 2) after printing why not.
    static std::unique_ptr<LinkSession> fromOptions(const GlobalOptions& opts, LinkSessionOptions options,
                                                    int& exitCode);

    // The opening every controller command shares: settings and options, signal handlers,
    // connect and log in, and wait until the login's own information queries are answered
    // (the firmware revision and the rest are then known). nullptr with exitCode set (and
    // the reason printed) when any step fails.
    static std::unique_ptr<LinkSession> openLoggedIn(const GlobalOptions& opts, LinkSessionOptions options,
                                                     int& exitCode);

    explicit LinkSession(LinkSessionSetup setup);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Connects and logs in; kExitOk or kExitLinkFailed (why is printed and in failure()).
    int connect(std::chrono::milliseconds timeout = std::chrono::minutes(2));
    bool loggedIn() const;
    // True while the engine is still connected (logged in or in the manual terminal).
    bool linked() const;

    bool post(TLinkCmnd cmnd, const std::string& param = {});
    // Waits until done(DataProgress()) holds. False when the link ended, SIGINT arrived or
    // the time ran out first (failure() says which).
    bool waitProgress(const std::function<bool(TLinkProg)>& done,
                      std::chrono::milliseconds timeout = std::chrono::minutes(5));
    // Waits until the engine idles in the PC menu with no query queued.
    bool waitQueriesServed(std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Waits until cond() holds, the link ends, SIGINT arrives or the time is up.
    bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

    // Logs out, closes, stops; kExitOk unless the link had failed.
    int logout(std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Prints failure() to stderr, logs out and returns kExitLinkFailed.
    int fail();

    TKrLink& link() { return *link_; }
    const std::string& failure() const { return failure_; }
    // SIGINT (or SIGTERM) arrived since the session was made.
    static bool interrupted();
    // Catch SIGINT and SIGTERM so a session can log out before the program ends.
    static void installSignalHandlers();

private:
    bool linkEnded() const;
    std::string engineFailure(bool duringLogin) const;
    void setFailure(std::string why);

    LinkSessionSetup setup_;
    std::unique_ptr<SessionNotify> notify_;
    std::unique_ptr<TKrLink> link_;
    int disconnectsAtConnect_ = 0;
    long rxAtConnect_ = 0;
    bool connected_ = false;  // CONNECT was posted and the link has not been logged out yet
    bool failed_ = false;
    std::string failure_;
};

}  // namespace kr::cli

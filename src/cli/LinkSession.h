#pragma once
// LinkSession: kyrenctl's side of a shell session: the settings and the command line's
// options into a session, failures printed to stderr, exit codes.
//
//   int code = 0;
//   auto s = LinkSession::openLoggedIn(ctx.opts, {}, code);   // 2: usage, 1: link failed
//   if (!s) return code;
//   ... jobs run on s->session() (shell::JobRunner), or the shell's orchestrator ...
//   return s->logout();                                       // 0, or 1 when it failed
//
// - fromOptions loads the user's settings; -p/--port, -b/--baud, -c/--passcode (or
//   KYREN_PASSCODE, or a prompt without echo on a terminal) and -s/--serial override the
//   stored J1 values. The link is prepared by the shell's SetLinkFromConnMethod; its
//   message is printed as a usage error (exit code 2) when no link can be made.
// - The connection log goes to stderr with -v and to --log-file (appended).
// - SIGINT and SIGTERM ask the session to log out; a second one ends the program at once.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/Job.h"
#include "shell/Session.h"

namespace kr {
using data::TKyRen;
}
namespace kr::data {
struct LoadedSettings;
}

namespace kr::cli {

struct LinkSessionOptions {
    bool terminal = false;       // stay in the text menus (manual terminal) instead of the PC menu
    bool uninitialised = false;  // a blank controller: log in with its access code, no passcode
    // Characters the controller sends while a terminal mode is on (called on the link thread).
    std::function<void(std::uint8_t)> onTerminalChar;
};

// What the options make of the settings, with no session: the settings (with the command
// line's overrides) and the setup of a session. For work that opens sessions of its own
// (a production run's steps). The log file, when one is named, is written while this
// lives.
struct LinkLine {
    TKyRen settings;
    shell::SessionSetup setup;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile{nullptr, &std::fclose};
};

class LinkSession {
public:
    // The settings (read now, unless `loaded` gives them) and options into a line; nothing
    // (and exitCode = 2) after printing why not.
    static std::optional<LinkLine> lineFromOptions(const GlobalOptions& opts, LinkSessionOptions options,
                                                   int& exitCode, const data::LoadedSettings* loaded = nullptr);
    // Settings and options into a session; nullptr (and exitCode = 2) after printing why not.
    static std::unique_ptr<LinkSession> fromOptions(const GlobalOptions& opts, LinkSessionOptions options,
                                                    int& exitCode);
    // fromOptions, signal handlers, connect and log in, and wait until the login's own
    // information queries are answered. nullptr with exitCode set (and the reason printed)
    // when any step fails.
    static std::unique_ptr<LinkSession> openLoggedIn(const GlobalOptions& opts, LinkSessionOptions options,
                                                     int& exitCode);

    LinkSession(shell::SessionSetup setup, TKyRen settings, std::FILE* logFile, std::string reportFile = {});
    ~LinkSession();

    // Signal handlers, connect and log in, and wait until the login's own information
    // queries are answered; kExitOk or kExitLinkFailed (why is printed).
    int open();
    // Connects and logs in; kExitOk or kExitLinkFailed (why is printed).
    int connect(std::chrono::milliseconds timeout = std::chrono::minutes(2));
    bool linked() const { return session_->linked(); }

    // Logs out, closes, stops; kExitOk unless the link had failed.
    int logout();
    // Prints why (the given reason, or the session's), logs out and returns kExitLinkFailed.
    int fail(const std::string& why = {});

    shell::Session& session() { return *session_; }
    // The setup the session was made from, for work that opens sessions of its own (a
    // production run's steps); its log sink writes while this object lives.
    const shell::SessionSetup& setup() const { return setup_; }
    // The user's settings as read (with the command line's overrides).
    const TKyRen& settings() const { return settings_; }
    // Gives a data store the stored system title and lone blank character.
    void configureDataStore(TKrData& data) const;

    static bool interrupted();
    static void installSignalHandlers();

private:
    TKyRen settings_;
    std::FILE* logFile_;
    std::string reportFile_;  // --session-report
    shell::SessionSetup setup_;
    std::unique_ptr<shell::Session> session_;
};

// What a job kyrenctl runs hears of the user: an interrupt (SIGINT, SIGTERM) stops it.
shell::JobEvents jobEvents();

}  // namespace kr::cli

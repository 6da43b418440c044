/*
 * Builds a shell session from the user's settings and the command line, and tracks the interrupt
 * flag that cancels it. lineFromOptions is the core path. It copies the settings, applies a
 * connection file, the --method family's options, the J1 -p/-b overrides and the passcode. It then
 * prepares the link with SetLinkFromConnMethod and opens the log file. Finally it fills a
 * SessionSetup whose log sink and cancel check use that file and the signal flag. fromOptions
 * wraps the result in a LinkSession, which owns the settings, the log FILE and the shell::Session.
 * Callers then use open or connect, and finally logout or fail; the destructor writes the optional
 * report before closing the log.
 */
#include "cli/LinkSession.h"

#include "cli/LinkMethods.h"

#include <fmt/core.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "data/settings/SerialLink.h"
#include <nlohmann/json.hpp>
#include "data/settings/SettingsFiles.h"
#include "shell/ConnFile.h"
#include "shell/PlatformServices.h"

namespace kr::cli {

namespace {

// Set by the signal handler and polled by every cancelled callback here; nothing in this file
// clears it.
std::atomic<bool> gInterrupted{false};
// Only a lock-free atomic may be touched from a signal handler, so the build fails rather than run
// with one that is not.
static_assert(std::atomic<bool>::is_always_lock_free);

// The first signal asks the session to log out; a second one ends the program at once.
extern "C" void onInterrupt(int sig) {
    // exchange returns the old value: the first signal only sets the flag, while a second finds it
    // already true, restores the default action and re-raises, so the process ends as it would
    // without a handler.
    if (gInterrupted.exchange(true)) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

// The passcode typed at a prompt without echo; nullopt when standard input is no terminal.
std::optional<std::string> promptPasscode() {
    // Piped or redirected input gets no prompt; the caller then goes on without a new passcode.
    if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
    termios old{};
    if (::tcgetattr(STDIN_FILENO, &old) != 0) return std::nullopt;
    termios quiet = old;
    // Only ECHO is cleared; canonical line input stays, so getline still reads up to Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The prompt goes to stderr so stdout stays free for the command's output.
    std::fprintf(stderr, "Passcode: ");
    std::fflush(stderr);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    std::getline(std::cin, line);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The Enter key was not echoed, so the line break is written here.
    std::fprintf(stderr, "\n");
    return line;
}

// The command line's -p names the J1 lead; otherwise the method the settings select (the
// first offered one when that is not offered), and the J1 lead when none is.
int connMethodFor(const TKyRen& k, bool portGiven) {
    // -p always means the J1 lead, whatever method the settings store.
    if (portGiven) return shell::CONNMETHOD_J1;
    const int m = shell::GetConnMethodFromIndex(k.nKRcommIFace, k);
    // A negative result (no usable method) falls back to J1.
    return m < 0 ? shell::CONNMETHOD_J1 : m;
}

}  // namespace

// True from the first SIGINT or SIGTERM for the rest of the program.
bool LinkSession::interrupted() { return gInterrupted.load(); }

shell::JobEvents jobEvents() {
    shell::JobEvents events;
    events.cancelled = [] { return LinkSession::interrupted(); };
    return events;
}

void LinkSession::installSignalHandlers() {
    // sa_flags stays zero, so there is no SA_RESTART: a blocking call interrupted by the signal
    // returns with EINTR instead of waiting on.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    // Installed by open, not by fromOptions: a session built otherwise and driven through connect
    // gets no handlers unless its caller installs them.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

std::unique_ptr<LinkSession> LinkSession::fromOptions(const GlobalOptions& opts, LinkSessionOptions options,
                                                      int& exitCode) {
    // On failure lineFromOptions has already printed why and set exitCode.
    std::optional<LinkLine> line = lineFromOptions(opts, std::move(options), exitCode);
    if (!line) return nullptr;
    // The FILE leaves the LinkLine's unique_ptr; the LinkSession now owns it and closes it in its
    // destructor.
    return std::make_unique<LinkSession>(std::move(line->setup), std::move(line->settings), line->logFile.release(),
                                         opts.sessionReport);
}

std::optional<LinkLine> LinkSession::lineFromOptions(const GlobalOptions& opts, LinkSessionOptions options,
                                                     int& exitCode, const data::LoadedSettings* given) {
    // Set to the usage code first, so every early return below reports 2; only the successful end
    // sets kExitOk.
    exitCode = kExitUsage;
    std::optional<data::LoadedSettings> read;
    // `read` owns settings loaded here, keeping `loaded` valid for the whole function when none
    // were given.
    if (!given) read = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    const data::LoadedSettings& loaded = given ? *given : *read;
    // Unreadable settings only warn; the defaults are used.
    if (!loaded.status.ok)
        std::fprintf(stderr, "kyrenctl: warning: settings not read, defaults used: %s\n", loaded.status.error.c_str());
    // A copy: the overrides below never touch the loaded settings.
    TKyRen k = loaded.state.kr;

    // A connection file says how to reach the site; the options given below override it.
    std::optional<int> fileMethod;
    if (!opts.connectionFile.empty()) {
        // The connection file writes into k; its message is printed even when it loaded.
        const shell::ConnFileLoad c = shell::loadConnectionFile(opts.connectionFile, k);
        if (!c.message.empty()) std::fprintf(stderr, "%s\n", c.message.c_str());
        if (!c.ok) {
            std::fprintf(stderr, "kyrenctl: %s: not a usable connection file\n", opts.connectionFile.c_str());
            return std::nullopt;
        }
        fileMethod = k.nKRcommIFace;
    }

    // The command line's lead: -p, -b, -c and -s stand for the J1 method's fields.
    int method = (fileMethod && !opts.portGiven) ? *fileMethod : connMethodFor(k, opts.portGiven);
    // nullopt both for no --method and for a name not known; the else branch tells them apart by
    // whether the option was empty.
    if (const std::optional<int> named = methodFromOption(opts.method)) {
        // --method: the family's own options (a modem's -p, addresses and ports) go into
        // that method's settings; -p is then not the J1 lead.
        method = *named;
        std::string why;
        // Modems take the modem options; every other non-J1 method goes to applyTcpOptions, which
        // refuses methods that are not TCP/IP.
        if (method == shell::CONNMETHOD_LANDLINE || method == shell::CONNMETHOD_MOBILE)
            why = applyModemOptions(opts, method, k);
        else if (method != shell::CONNMETHOD_J1)
            why = applyTcpOptions(opts, method, k);
        // An empty string from either helper means the options were applied.
        if (!why.empty()) {
            std::fprintf(stderr, "kyrenctl: %s\n", why.c_str());
            return std::nullopt;
        }
    } else if (!opts.method.empty()) {
        std::fprintf(stderr, "kyrenctl: unknown method %s\n", opts.method.c_str());
        return std::nullopt;
    }
    const auto j1 = static_cast<std::size_t>(shell::CONNMETHOD_J1);
    // With --method naming a modem, -p already went to that modem's slot, so it is not taken as
    // the J1 port.
    if (opts.portGiven && method == shell::CONNMETHOD_J1) {
        if (opts.port.empty()) {
            std::fprintf(stderr, "kyrenctl: the serial port given is empty\n");
            return std::nullopt;
        }
        k.sKRcommIFacePort[j1] = opts.port;
    }
    // -b always sets the J1 baud here, and an unlisted rate is refused; for example, 9600 maps to
    // its index while 14400 stops with this message.
    if (opts.baudGiven) {
        const auto index = data::baudIndexFromRate(opts.baud);
        if (!index) {
            std::fprintf(stderr,
                         "kyrenctl: baud rate %d is not supported (use 110, 300, 1200, 2400, 4800, 9600, 19200, "
                         "38400, 57600 or 115200)\n",
                         opts.baud);
            return std::nullopt;
        }
        k.nKRcommIFaceBaud[j1] = *index;
    }
    std::optional<std::string> passcode;
    // Precedence: -c, then a non-empty KYREN_PASSCODE, then (below) a prompt.
    if (opts.passcodeGiven)
        passcode = opts.passcode;
    else if (const char* env = std::getenv("KYREN_PASSCODE"); env && *env)
        passcode = env;
    // -s sets both serial fields; otherwise a new passcode clears the remembered serial so the
    // login uses the passcode.
    if (opts.serialGiven) {
        k.sKRcommSerialNo = k.sKRcommDialSerialNo = opts.serial;
    } else if (passcode) {
        k.sKRcommSerialNo.clear();  // a passcode given now wins over a remembered serial number
        k.sKRcommDialSerialNo.clear();
    }
    // A blank controller or a terminal session needs no login, so no prompt is shown for them.
    const bool loginNeeded = !options.uninitialised && !options.terminal;
    // Any of a new passcode, a stored serial or a stored passcode counts as a login.
    const bool haveLogin = passcode || !k.sKRcommSerialNo.empty() || !k.sKRcommPasscode.empty();
    if (!haveLogin && loginNeeded) passcode = promptPasscode();
    // When the prompt returned nullopt, the stored passcodes stay as they were.
    if (passcode) k.sKRcommPasscode = k.sKRcommDialPasscode = *passcode;

    const shell::LoginPrefix prefix =
        options.uninitialised ? shell::defaultLoginPrefix() : shell::GetLoginPrefix(k.sKRcommSysTitle);
    shell::LinkSetupResult r = shell::SetLinkFromConnMethod(method, k, prefix.j1, prefix.modem, true);
    // A missing login is no error where none is needed.
    if (r.error == shell::CONNERR_NOLOGIN && !loginNeeded) r.error = shell::CONNERR_NONE;
    if (r.error != shell::CONNERR_NONE) {
        std::string hint;
        switch (r.error) {
            case shell::CONNERR_NOPORT: hint = " (give -p/--port, or set Communication/J1/Port)"; break;
            case shell::CONNERR_NOLOGIN: hint = " (give -c/--passcode, KYREN_PASSCODE or -s/--serial)"; break;
            default:
                hint = fmt::format(" (the {} method in {})", shell::connMethodName(method),
                                   fileMethod ? opts.connectionFile : std::string("the settings"));
                break;
        }
        std::fprintf(stderr, "kyrenctl: %s%s\n", shell::connErrorText(r.error).message, hint.c_str());
        return std::nullopt;
    }

    std::FILE* logFile = nullptr;
    if (!opts.logFile.empty()) {
        // Found out now, as a usage error, rather than after the controller was reached.
        // Created readable by the user only: the log quotes what the controller said.
        const int fd = ::open(opts.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        logFile = fd < 0 ? nullptr : ::fdopen(fd, "a");
        // fdopen failed: the descriptor is closed, with errno saved and restored around close so
        // the message reports fdopen's reason.
        if (fd >= 0 && !logFile) {
            const int why = errno;
            ::close(fd);
            errno = why;
        }
        if (!logFile) {
            std::fprintf(stderr, "kyrenctl: cannot write the log file %s: %s\n", opts.logFile.c_str(),
                         std::strerror(errno));
            return std::nullopt;
        }
    }
    shell::SessionSetup setup;
    setup.link = r.setup;
    setup.sysTitle = k.sKRcommSysTitle;
    setup.terminal = options.terminal;
    setup.uninitialised = options.uninitialised;
    setup.onTerminalChar = std::move(options.onTerminalChar);
    const bool verbose = opts.verbose;
    // The sink holds the raw FILE*; whoever owns the file must keep it open as long as the sink
    // may run.
    setup.logSink = [verbose, logFile](const std::string& line) {
        if (verbose) std::fprintf(stderr, "%s\n", line.c_str());
        if (logFile) {
            std::fprintf(logFile, "%s\n", line.c_str());
            // Flushed on each line so the log is complete up to the last line even if the program
            // is ended.
            std::fflush(logFile);
        }
    };
    // The session's cancel check is the signal flag.
    setup.cancelled = [] { return interrupted(); };
    // Only the TCP server method takes a kick-off; tcpKickOff returns nullopt when --kick-off
    // names none.
    if (method == shell::CONNMETHOD_TCPSERVER) setup.kickOff = tcpKickOff(opts, k);  // --kick-off
    exitCode = kExitOk;
    LinkLine line{std::move(k), std::move(setup)};
    // The log file is opened after every check that can fail, so no failing return leaves it open.
    line.logFile.reset(logFile);
    return line;
}

LinkSession::LinkSession(shell::SessionSetup setup, TKyRen settings, std::FILE* logFile, std::string reportFile)
    : settings_(std::move(settings)),
      logFile_(logFile),
      reportFile_(std::move(reportFile)),
      setup_(setup),
      session_(std::make_unique<shell::Session>(std::move(setup))) {}

LinkSession::~LinkSession() {
    if (!reportFile_.empty()) {
        // The report path logs out first, within 30 seconds, so the report's error includes a
        // logout failure.
        session_->logout(std::chrono::seconds(30));  // its failure belongs in the report too
        // What a fleet run or a script needs to know of this session; never the passcode.
        const nlohmann::json report = {{"serial", session_->engine().validSerialNumber()},
                                       {"error", session_->failure()}};
        // The report is written atomically with mode 0600.
        if (const auto st = shell::writeFileAtomic(reportFile_, report.dump() + "\n", 0600); !st.ok)
            std::fprintf(stderr, "kyrenctl: %s: %s\n", reportFile_.c_str(), st.error.c_str());
    }
    // The session goes before the file: logging out still writes through the log sink, which uses
    // logFile_.
    session_.reset();  // logs out when still linked; the log sink writes to the file until then
    if (logFile_) std::fclose(logFile_);
}

std::unique_ptr<LinkSession> LinkSession::openLoggedIn(const GlobalOptions& opts, LinkSessionOptions options,
                                                       int& exitCode) {
    auto session = fromOptions(opts, std::move(options), exitCode);
    if (!session) return nullptr;
    // open prints why on failure; its code becomes the caller's exit code.
    if ((exitCode = session->open()) != kExitOk) return nullptr;
    return session;
}

int LinkSession::open() {
    // Handlers are installed on every open, before connecting, so an interrupt during the login is
    // seen.
    installSignalHandlers();
    if (session_->connect()) return kExitOk;
    std::fprintf(stderr, "kyrenctl: %s\n", session_->failure().c_str());
    return kExitLinkFailed;
}

int LinkSession::connect(std::chrono::milliseconds timeout) {
    // Unlike open, connect installs no signal handlers.
    if (session_->connect(timeout)) return kExitOk;
    std::fprintf(stderr, "kyrenctl: %s\n", session_->failure().c_str());
    return kExitLinkFailed;
}

int LinkSession::logout() { return session_->logout() ? kExitOk : kExitLinkFailed; }

int LinkSession::fail(const std::string& why) {
    // Priority of the reason: the given one, then a failure the session already holds, then the
    // engine's own.
    if (!why.empty()) session_->setFailure(why);
    if (session_->failure().empty()) session_->setFailure(session_->engineFailure(false));
    std::fprintf(stderr, "kyrenctl: %s\n", session_->failure().c_str());
    // The logout result is not checked: fail always returns kExitLinkFailed.
    session_->logout(std::chrono::seconds(60));
    return kExitLinkFailed;
}

void LinkSession::configureDataStore(TKrData& data) const {
    // An empty stored title leaves the data store's own title as it was.
    if (!settings_.sKRcommSysTitle.empty()) data.setSystemTitle(settings_.sKRcommSysTitle);
    data.setLoneBlankChar(settings_.sKRcommCfgFileLoneBlankChar);
}

}  // namespace kr::cli

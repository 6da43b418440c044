// `kyrenctl terminal`: the controller's text menus on standard input and output.
//
// Logs in with the passcode and stays in the main menu (manual terminal mode). Standard
// input goes to the controller (a line feed is sent as the CR the controller expects);
// what the controller prints goes to standard output (its CR LF line ends as "\n"). At the
// end of input, once the controller has been quiet for a moment, the session leaves the
// menus and logs out. The session also ends when the controller logs out (for example on
// "0" in the main menu).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/Cli.h"
#include "common/VisibleText.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/TerminalJob.h"

namespace {

using namespace kr::cli;
using Clock = std::chrono::steady_clock;

// The controller's output as lines for standard output: CR LF, CR and LF each end a line.
class TerminalOut {
public:
    void put(std::uint8_t c) {
        last_.store(Clock::now().time_since_epoch().count());
        if (c == '\n' && lastWasCr_) {
            lastWasCr_ = false;
            return;
        }
        lastWasCr_ = (c == '\r');
        // The controller's escape sequences are shown, never obeyed by the user's terminal.
        std::fputs(kr::visibleByte(c == '\r' ? '\n' : c).c_str(), stdout);
        std::fflush(stdout);
    }
    Clock::time_point lastOutput() const { return Clock::time_point(Clock::duration(last_.load())); }

private:
    bool lastWasCr_ = false;
    std::atomic<Clock::rep> last_{Clock::now().time_since_epoch().count()};
};

// Reads what is waiting on standard input into `typed`, as the controller takes it; false
// at its end (or on an error).
bool readInput(std::string& typed, bool& lastWasCr) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return true;
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return n < 0 && errno == EINTR;
    for (ssize_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(buf[i]);
        // Both CR LF and a lone LF end a line with one CR.
        if (c == '\n' && lastWasCr) {
            lastWasCr = false;
            continue;
        }
        lastWasCr = (c == '\r');
        typed += static_cast<char>(c == '\n' ? '\r' : c);
    }
    return true;
}

int runTerminal(const CliContext& ctx, int quietMs) {
    int code = kExitOk;
    auto out = std::make_shared<TerminalOut>();
    LinkSessionOptions options;
    options.terminal = true;
    options.onTerminalChar = [out](std::uint8_t c) { out->put(c); };
    auto session = LinkSession::fromOptions(ctx.opts, options, code);
    if (!session) return code;
    LinkSession::installSignalHandlers();
    if ((code = session->connect()) != kExitOk) return code;

    bool lastWasCr = false;
    kr::shell::TerminalTyping typing;
    typing.input = [&lastWasCr](std::string& typed) { return readInput(typed, lastWasCr); };
    typing.linked = [&session] { return session->linked(); };
    // Let the controller answer the last input before leaving its menus.
    typing.lastOutput = [out] { return out->lastOutput(); };
    typing.quiet = std::chrono::milliseconds(quietMs);
    runCliJob(*session, kr::shell::terminalJob(std::move(typing)), nullptr);
    if (LinkSession::interrupted()) return session->fail();
    return session->logout();
}

void setupTerminal(CLI::App& app, CliContext& ctx) {
    auto* cmd = app.add_subcommand(
        "terminal", "Type into the controller's menus: standard input to the controller, its output to standard output");
    auto quietMs = std::make_shared<int>(1000);
    cmd->add_option("--quiet-ms", *quietMs,
                    "At the end of input, wait until the controller has been quiet this long before logging out")
        ->capture_default_str()
        ->check(CLI::Range(0, 60000));
    cmd->footer(
        "A line feed is sent as CR. At the end of input the session leaves the menus (CRs until\n"
        "\"Goodbye\") and closes the port.\n"
        "Exit codes: 0 done; 1 the link or the controller failed (stderr says why); 2 a usage error.");
    cmd->callback([&ctx, quietMs] { ctx.exitCode = runTerminal(ctx, *quietMs); });
}

KR_CLI_COMMAND(setupTerminal);

}  // namespace

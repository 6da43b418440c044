/*
 * Gives kyrenctl a terminal face for the shell's transfers: a percent bar on stderr, and a user
 * interface that prints messages and answers every question with the fixed yes or no it was built
 * with. runOrchestrated builds an orchestrator over the session's engine and both data stores,
 * runs it as a job on the session's runner, then logs out and turns the outcome into an exit code.
 */
#include "cli/CliShell.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "cli/CliJobs.h"

namespace kr::cli {

// The bar draws only when stderr is a terminal.
ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), shown_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::label(std::string text) {
    finish();
    label_ = std::move(text);
    // Resetting last_ makes the next update draw even when its percentage equals the old label's.
    last_ = -1;
}

void ProgressBar::update(const TransferProgress& p) {
    if (!shown_) return;
    const int span = p.max - p.min;
    // Example: min 0, max 200, position 50 gives 25%, so filled is 25 * 30 / 100 = 7 '#' and 23
    // '.'; a zero or negative span shows 0%.
    const int percent = span > 0 ? std::clamp((p.position - p.min) * 100 / span, 0, 100) : 0;
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    // Ends the bar's line only when something was drawn, so plain messages never leave blank
    // lines.
    if (drawn_) std::fprintf(stderr, "\n");
    drawn_ = false;
}

namespace {

// The window's line ends as one line for a terminal.
std::string oneLine(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR LF pair becomes ": "; a lone CR or LF is copied as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ": ";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

void CliUi::message(const std::string& text) {
    bar_.finish();
    // A failed transfer was reported with its set and direction when it ended.
    if (text.rfind(shell::kTransferProblems, 0) == 0) return;
    std::fprintf(stderr, "kyrenctl: %s\n", oneLine(text).c_str());
}

shell::IShellUi::Answer CliUi::ask(const std::string& text, const std::string& title, bool) {
    bar_.finish();
    std::fprintf(stderr, "kyrenctl: %s (%s): %s\n", oneLine(text).c_str(), title.c_str(),
                 yes_ ? ("yes (" + yesOption_ + ")").c_str() : ("no (" + yesOption_ + " answers yes)").c_str());
    return yes_ ? Answer::Yes : Answer::No;
}

void CliUi::status(const std::string& text) {
    bar_.finish();
    std::fprintf(stderr, "kyrenctl: %s\n", text.c_str());
}

void CliUi::transferEnded(TransferSet set, shell::TransferJob::Direction d, const shell::TransferOutcome& o) {
    bar_.finish();
    // A set with nothing to send or over capacity is not printed as a failure here.
    if (!o.ok && !o.nothingToSend && !o.overCapacity)
        std::fprintf(stderr, "kyrenctl: %s of %s failed: %s\n",
                     d == shell::TransferJob::Direction::Upload ? "upload" : "download", shell::transferSetName(set),
                     o.error.c_str());
    // The label for the next transfer's progress is verb_ followed by the set name.
    bar_.label(fmt::format("{} {}", verb_, shell::transferSetName(set)));
    for (const auto& w : o.warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
}

OrchestratedRun runOrchestrated(LinkSession& session, TKrData& data, TKrData& remote, bool yes,
                                const std::string& yesOption, const std::function<bool(shell::Orchestrator&)>& start) {
    OrchestratedRun run;
    CliUi ui(yes, yesOption);
    shell::PolledTimer timer, closeTimer;
    // Both stores are configured before the orchestrator is built over them.
    session.configureDataStore(data);
    session.configureDataStore(remote);
    shell::Orchestrator orch(session.session().engine(), data, remote, ui, timer, closeTimer, session.settings());
    // A job on the session's runner, paced by the engine's ticks; an interrupt cancels it.
    const shell::JobOutcome out =
        session.session().jobs().run(shell::chainJob(orch, timer, "transfer", start), cliJobEvents(nullptr));
    // Any end other than Refused counts as started, including a cancelled or failed job.
    const bool started = out.end != shell::JobEnd::Refused;
    if (!started && !out.error.empty()) std::fprintf(stderr, "kyrenctl: %s\n", out.error.c_str());
    run.results = orch.results();
    if (!started || !orch.succeeded()) {
        bool nothingSent = !started;
        // A failed set sets nothingSent to whether it had nothing to send or was over capacity, so
        // the last failed set in the results decides between exit codes 2 and 1.
        for (const auto& [set, out] : run.results)
            if (!out.ok) nothingSent = out.nothingToSend || out.overCapacity;
        session.logout();
        run.exitCode = nothingSent ? kExitUsage : kExitLinkFailed;
        return run;
    }
    // On success the exit code is whatever logout returns.
    run.exitCode = session.logout();
    return run;
}

}  // namespace kr::cli

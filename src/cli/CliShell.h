#pragma once
// kyrenctl's face for the shell's orchestrator: messages to stderr, a progress bar when
// stderr is a terminal, questions answered by the command's options, and the transfer
// timer run from a loop until the chain has ended.
#include <functional>
#include <string>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "shell/Orchestrator.h"

namespace kr::cli {

// A progress bar on standard error, only when it is a terminal; redrawn when it changes.
class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar() { finish(); }
    void label(std::string text);
    void update(const TransferProgress& p);
    void finish();

private:
    std::string label_;
    bool shown_;
    bool drawn_ = false;
    int last_ = -1;
};

class CliUi final : public shell::IShellUi {
public:
    // Questions are answered yes when the option that says so (`yesOption`) was given.
    CliUi(bool yes, std::string yesOption) : yes_(yes), yesOption_(std::move(yesOption)), bar_("") {}
    void message(const std::string& text) override;
    Answer ask(const std::string& text, const std::string& title, bool withCancel) override;
    void status(const std::string& text) override;
    void progress(const TransferProgress& p) override { bar_.update(p); }
    void transferEnded(TransferSet set, shell::TransferJob::Direction d, const shell::TransferOutcome& o) override;
    // The first step's label; each step that starts relabels the bar.
    void setAction(const std::string& verb) { verb_ = verb; }

private:
    bool yes_;
    std::string yesOption_;
    ProgressBar bar_;
    std::string verb_;
};

struct OrchestratedRun {
    int exitCode = kExitOk;
    std::vector<std::pair<TransferSet, shell::TransferOutcome>> results;
};

// Runs what start() begins on the orchestrator to its end, then logs out. The exit code:
// 0 done, 1 the link or a transfer failed, 2 nothing could be sent (bad input).
// Questions are answered yes when `yes` (the option named `yesOption` was given).
OrchestratedRun runOrchestrated(LinkSession& session, TKrData& data, TKrData& remote, bool yes,
                                const std::string& yesOption, const std::function<bool(shell::Orchestrator&)>& start);

}  // namespace kr::cli

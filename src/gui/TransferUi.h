#pragma once
// The orchestrator's UI seam for the window. The window's transfers run as jobs on a
// worker thread, so the orchestrator talks to the window from there: each call made off the
// window's thread is queued to it, in order with the engine's notifications, and the
// worker goes on. Questions do not come this way while a transfer job runs: they go
// through the job's question channel (JobHost), which waits for the answer. Calls made on
// the window's thread (connecting, the Disconnect button, closing) go straight through.
#include <functional>

#include "shell/Orchestrator.h"

namespace kr::gui {

class UiNotify;

class TransferUi final : public shell::IShellUi {
public:
    TransferUi(shell::IShellUi& window, UiNotify& queue);

    void message(const std::string& text) override;
    Answer ask(const std::string& text, const std::string& title, bool withCancel) override;
    void status(const std::string& text) override;
    void progress(const TransferProgress& p) override;
    void connectControls(bool enabled) override;
    void showConnectPage(shell::ConnPage page) override;
    void transferControls(bool enabled) override;
    void disconnectPurpose(shell::DisconnectPurpose p) override;
    void dataChanged(TransferSet set) override;
    void transferEnded(TransferSet set, shell::TransferJob::Direction d, const shell::TransferOutcome& o) override;
    void chainEnded(bool ok) override;
    void launchCompare(TransferSet set, const std::string& local, const std::string& remote) override;
    bool saveSet(TransferSet set) override;
    void closeWindow() override;

private:
    // Runs f now on the window's thread, else queues it there.
    void on(std::function<void()> f);
    // Runs f on the window's thread and waits for it (a question asked outside a job).
    template <class R>
    R waitFor(std::function<R()> f);

    shell::IShellUi& window_;
    UiNotify& queue_;
};

}  // namespace kr::gui

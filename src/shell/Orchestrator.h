#pragma once
// Orchestrator: a user's connection and transfer actions turned into engine work, the same
// way for the desktop window and for kyrenctl.
//
// It owns no thread and no widget. A front end gives it the engine (ILinkEngine), the
// working store and a store for the controller's copy (verify), a UI seam (messages,
// questions, control groups, the Disconnect button's purpose) and two timers. Each call of
// onTransferTimer() reads the engine's progress event once (through the running
// TransferJob) and moves the chain on. Both front ends run a transfer action as a job
// (chainJob below), which calls it at each of the engine's ticks while the transfer timer
// is marked running; the window's job runs off its thread, so the window's seam queues
// what it is told and the chain's questions go through the job's question channel.
//
// Chains:
//  - A call-point upload (alone or in "Upload all") with display tags handled automatically
//    (bKRcommDtagIPEauto) and at least one valid tag first builds the tags' display
//    messages (replacing the working store's messages of panels 0..7) and uploads them to
//    the COG 2 x 16 bank without erasing; when there are none to send it goes straight on.
//  - "Upload all": call points, incoming numbers, entry codes, time periods; a set with
//    nothing to send is passed over; incoming numbers over an old unit's capacity are cut
//    to what it holds (and the user is told). Any failed step ends the chain with
//    "Problems occurred during data transfer with Device".
//  - "Download all": the same four sets from the controller into the working store.
//  - verify: the working copy is written to the local temporary file, the controller's copy
//    is downloaded into the remote store and written to the remote temporary file, and the
//    compare program is started on the two.
// No failure leaves a chain waiting: every job ends Done or Failed, and the job itself
// notices a transfer the engine refused or dropped.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/KyRen.h"
#include "shell/ConnMethod.h"
#include "shell/Job.h"
#include "shell/Transfer.h"

namespace kr::shell {

using data::TKyRen;

inline constexpr const char* kTransferProblems = "Problems occurred during data transfer with Device";
inline constexpr const char* kAppClosing = "App closing, one moment please...";
// Why a login ended before the controller's menus: the passcode was not taken, with the
// controller's own words when it said any.
std::string passcodeRefusedText(const std::string& controllerWords);

// What the Disconnect button does now (its caption follows).
enum class DisconnectPurpose { Disabled = 0, Logout = 1, CanBus = 2, GsmModule = 3, Terminal = 4, VoiceCall = 5, Programmer = 6 };
const char* disconnectCaption(DisconnectPurpose p);  // lines separated by CR LF

class ITimer {
public:
    virtual ~ITimer() = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

// A timer a loop polls: kyrenctl and the tests fire it themselves.
class PolledTimer final : public ITimer {
public:
    void start(std::chrono::milliseconds interval) override { active_ = true, interval_ = interval; }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    std::chrono::milliseconds interval() const { return interval_; }

private:
    bool active_ = false;
    std::chrono::milliseconds interval_{0};
};

class IShellUi {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~IShellUi() = default;
    virtual void message(const std::string& text) = 0;  // an information or problem box
    virtual Answer ask(const std::string& text, const std::string& title, bool withCancel) = 0;
    virtual void status(const std::string& /*text*/) {}
    virtual void progress(const TransferProgress& /*p*/) {}
    // Connect controls (connect button, method selector, kick-off buttons) usable or not.
    virtual void connectControls(bool /*enabled*/) {}
    // The Connect topic's page for a preparation error.
    virtual void showConnectPage(ConnPage /*page*/) {}
    // KrTransferOn / KrTransferDisable: the transfer buttons usable or not.
    virtual void transferControls(bool /*enabled*/) {}
    virtual void disconnectPurpose(DisconnectPurpose /*p*/) {}
    // A set in the working store changed (a download arrived): refresh its page.
    virtual void dataChanged(TransferSet /*set*/) {}
    // A transfer ended; the front end may report it.
    virtual void transferEnded(TransferSet /*set*/, TransferJob::Direction /*d*/, const TransferOutcome& /*o*/) {}
    // A chain or single transfer ended (succeeded(), results() and lastError() tell how).
    virtual void chainEnded(bool /*ok*/) {}
    // A verify of `set` wrote the PC's copy to `local` and the controller's to `remote`
    // (the orchestrator's remote store holds it): the front end shows how they compare.
    virtual void launchCompare(TransferSet /*set*/, const std::string& /*local*/, const std::string& /*remote*/) {}
    // Saves one set before the window closes; false when it could not be saved.
    virtual bool saveSet(TransferSet /*set*/) { return true; }
    virtual void closeWindow() {}
};

// The kick-offs of the TCP/IP server method: each tells the controller to call the PC's
// server (or starts the HTTP test page) and returns true when it posted its engine command.
// A kick-off that returns false has shown its own message.
class IKickOff {
public:
    virtual ~IKickOff() = default;
    virtual bool httpTest() = 0;
    virtual bool sms() = 0;
    virtual bool dtmf() = 0;
    // False when this front end cannot send the SMS kick-off: the DTMF kick-off is tried
    // instead, or the user is told that none was sent.
    virtual bool smsAvailable() const { return true; }
};

// The sets a closing window holds unsaved changes of, in the order they are asked about.
struct UnsavedSets {
    bool callPoints = false, incoming = false, entryCodes = false, timePeriods = false, activityLog = false;
};

// Per-action details of one set: display bank and panel, the log's range.
struct SetOptions {
    int dmBank = KrDisplayMessages::kBankStandard;
    int dmPanel = -1;  // -1: all panels
    // Display message uploads: only the changed messages, without the erase mark, so the
    // controller keeps the others.
    bool changedOnly = false;
    LogRange logRange;
};

class Orchestrator {
public:
    Orchestrator(ILinkEngine& engine, TKrData& data, TKrData& remote, IShellUi& ui, ITimer& transferTimer,
                 ITimer& closeTimer, const TKyRen& settings);
    ~Orchestrator();

    // ---- connecting (the window's "Connect and login") ----
    // Prepares the engine for the selected method and posts CONNECT; the error number of
    // the preparation otherwise (its message shown, the connect controls usable again).
    int connLogin(bool uninitialised);
    // The server method's kick-offs; without them that method only listens.
    void setKickOff(IKickOff* kickOff) { kickOff_ = kickOff; }
    // The front end's rule for refusing a transfer's start ("" allows it; the words are
    // shown otherwise).
    void setGate(std::function<std::string()> gate) { gate_ = std::move(gate); }
    // Where the chain's questions go instead of the UI seam's ask() (chainJob sets the
    // job's question channel here while it runs).
    using Asker = std::function<IShellUi::Answer(const std::string& text, const std::string& title, bool withCancel)>;
    void setAsker(Asker asker) { asker_ = std::move(asker); }

    // ---- transfers ----
    bool upload(TransferSet set, const SetOptions& options = {});
    bool download(TransferSet set, const SetOptions& options = {});
    // Empties the controller's set after the user confirms it.
    bool bulkErase(TransferSet set);
    // Stops a running chain; the running transfer is reported as failed.
    void cancel(const std::string& why);
    // Local and remote temporary files of a verify; refused when either names the set's
    // own data file (it would be overwritten).
    bool verify(TransferSet set, const std::string& localFile, const std::string& remoteFile,
                const std::string& dataFile = {});
    bool uploadAll();
    bool downloadAll();
    // The transfer timer's tick.
    void onTransferTimer();
    // Waits at most `most` for the outcome of the step under way (an engine with its thread),
    // so that the timer's next tick finds it; false at once when no step waits for one.
    bool awaitStep(std::chrono::milliseconds most);
    // Something runs (a job or a chain), or a chain job was handed to a runner and has not
    // ended yet (setQueued). Safe from any thread.
    bool busy() const { return running_.load() || queued_.load(); }
    // A chain is under way (begun and not ended).
    bool chainRunning() const { return running_.load(); }
    // A front end that runs a chain job on another thread marks it from the moment it hands
    // the job over until the job's outcome is back, so busy() holds all that time.
    void setQueued(bool queued) { queued_ = queued; }
    // The last chain or single transfer ended without a failure.
    bool succeeded() const { return !failed_; }
    const std::string& lastError() const { return lastError_; }
    // Per set of the last chain: the outcome of each step that ran.
    const std::vector<std::pair<TransferSet, TransferOutcome>>& results() const { return results_; }
    // After "Upload all" or "Download all": what became of each set, in one line (the
    // status shows it too); empty after any other chain.
    const std::string& summary() const { return summary_; }
    TKrData& remote() { return remote_; }

    // ---- the Disconnect button ----
    void setDisconnectPurpose(DisconnectPurpose p);
    DisconnectPurpose disconnectPurpose() const { return purpose_; }
    void disconnectClicked();

    // ---- closing ----
    // True: the window may close now. Otherwise the close goes on in onCloseTimer().
    bool closeQuery(const UnsavedSets& unsaved);
    void onCloseTimer();
    int closingState() const { return closingState_; }

    // Response time of the controller's processing, in seconds (the settings' value).
    int responseSeconds() const;

private:
    struct Step {
        TransferSet set;
        TransferJob::Direction direction;
        SetOptions options{};
        bool limitIncoming = false;
        bool erase = false;
        bool replace = true;         // an upload replaces the controller's set
        bool passOverEmpty = false;  // nothing to send is no failure, also alone
    };
    enum class Chain { None, Single, UploadAll, DownloadAll, Verify };

    bool begin(Chain chain, std::deque<Step> steps);
    // Puts the display tags' messages ahead of a call-point upload when they are wanted.
    void addDtagMessages(std::deque<Step>& steps);
    void startNext();
    void finishJob();
    void endChain(bool ok, const std::string& error);
    void settleDownload(TransferSet set, TransferOutcome& out);
    void prepareStore(TKrData& store);
    IShellUi::Answer ask(const std::string& text, const std::string& title, bool withCancel);

    ILinkEngine& engine_;
    TKrData& data_;
    TKrData& remote_;
    IShellUi& ui_;
    ITimer& timer_;
    ITimer& closeTimer_;
    const TKyRen& settings_;

    Chain chain_kind_ = Chain::None;
    std::deque<Step> chain_;
    std::unique_ptr<TransferJob> job_;
    bool passOverEmpty_ = false;  // the running step's
    std::vector<std::pair<TransferSet, TransferOutcome>> results_;
    std::string summary_;
    std::string allSummary() const;
    bool failed_ = false;
    std::string lastError_;
    std::string verifyLocal_, verifyRemote_;

    IKickOff* kickOff_ = nullptr;
    std::function<std::string()> gate_;
    Asker asker_;
    std::atomic<bool> running_{false}, queued_{false};
    DisconnectPurpose purpose_ = DisconnectPurpose::Disabled;
    int closeCountdown_ = 40;
    int closingState_ = 0;
};

// A transfer action as a job on the session's runner, so it never runs beside another job
// on the engine: `start` begins it on `orch` (a single transfer, an "all" chain, a verify
// or a bulk erase; false when it did not start, the orchestrator having said why), then
// the job moves the chain on at each of the engine's ticks while `timer` (the
// orchestrator's transfer timer) runs, until the chain ends. A cancel stops the chain (the
// running transfer is reported as failed). Outcome: Done when the chain succeeded, Failed
// with its last error, Refused when `start` did not start it (with no words: the
// orchestrator has said why) or the runner refused it, Cancelled when stopped. The
// job checks the login itself, in the orchestrator's words.
Job chainJob(Orchestrator& orch, const ITimer& timer, std::string name,
             std::function<bool(Orchestrator&)> start);

}  // namespace kr::shell

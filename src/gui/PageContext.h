#pragma once
// What a page of the window works with, each through a narrow interface instead of the
// window itself:
//   - hub: the notifications every page may follow (transfer controls, the engine's
//     progress, a data set changed in the store, the window closing);
//   - dialogs: messages, questions and the status line;
//   - store / remote: the PC's data store and the controller's copy read back for compares;
//   - settings: the settings record and the settings state (base folders);
//   - jobs: where the user's operations on the controller start;
//   - frame: the few things of the frame a page needs (the topic shown, the login's serial
//     number, the window a page watches for its close).
// The window builds one PageContext and hands it to every page it registers; a page added
// later needs nothing else from the window.
#include <QObject>

#include <functional>
#include <string>

#include "data/KrData.h"
#include "data/settings/SettingsFiles.h"
#include "shell/Job.h"
#include "shell/Orchestrator.h"

class QWidget;

namespace kr::shell {
class Session;
}

namespace kr::gui {

class PageHub final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Transfer controls usable (logged in, nothing running) or not.
    void transferControlsEnabled(bool enabled);
    // The engine's progress (position within min..max).
    void progressChanged(int position, int min, int max);
    // A data set in the store was replaced or edited from outside its page (a
    // shell::TransferSet, or the change id of a file-only set).
    void dataSetChanged(int set);
    // The transfers' chain (or single transfer) ended; the orchestrator tells how.
    void transfersEnded(bool ok);
    // The window is shutting down: pages end their work before the engine is stopped.
    void closing();
};

class IPageDialogs {
public:
    virtual ~IPageDialogs() = default;
    virtual void message(const std::string& text) = 0;
    virtual shell::IShellUi::Answer ask(const std::string& text, const std::string& title, bool withCancel) = 0;
    virtual void status(const std::string& text) = 0;
    // Takes `text` off the status line when it is still shown there (the problem it told of
    // is gone): the link's own line comes back.
    virtual void clearStatus(const std::string& text) { (void)text; }
};

// The user's operations on the controller that pages start.
class IPageJobs {
public:
    virtual ~IPageJobs() = default;
    // Runs a job (shell/Job.h) off the window's thread; `progress` and `done` follow on the
    // window's thread (a refusal is a `done` too). False, with nothing started, while
    // another job runs.
    virtual bool run(shell::Job job, std::function<void(const shell::JobProgress&)> progress,
                     std::function<void(const shell::JobOutcome&)> done) = 0;
    // The orchestrator of the transfers: what runs, how the last chain ended.
    virtual shell::Orchestrator& transfers() = 0;
    // Starts a transfer action (`start` calls an upload, a download, an "all" chain, a
    // verify or an erase on the orchestrator) as a job off the window's thread, like every
    // other operation; its questions are asked on the window's thread. False, with a
    // message, while another transfer or operation runs; `refused` follows on the window's
    // thread when the action did not start after all (the user was told why).
    virtual bool transfer(std::function<bool(shell::Orchestrator&)> start, std::function<void()> refused = {}) = 0;
    // The connection the jobs run on.
    virtual shell::Session& session() = 0;
    // Logs out and ends the connection (as the Logout button does).
    virtual void logout() = 0;
};

class IPageFrame {
public:
    virtual ~IPageFrame() = default;
    virtual int currentTopic() const = 0;
    virtual int currentPage() const = 0;
    // Shows a page of a topic (a page may send the engineer to another).
    virtual void showPage(int topic, int page) = 0;
    // The serial number the selected connection method logs in with (the Connect topic's
    // fields); empty when none is given.
    virtual std::string loginSerial() const = 0;
    // The serial number the controller reported at its login (the status strip's); empty
    // before any controller reported one.
    virtual std::string controllerSerial() const = 0;
    // The top-level window (a page may watch its close).
    virtual QWidget& windowWidget() = 0;
    // Turns the transfer controls off (a page's work runs) or on again; the hub tells
    // every page.
    virtual void transferControls(bool enabled) = 0;
    // The communication method selected on the Connect topic (the window's fields are read
    // into the settings first).
    virtual int connectionMethod() = 0;
    // Puts `serial` into the Connect topic's serial number field and connects and logs in
    // as the Connect button does.
    virtual void loginWithSerial(const std::string& serial) = 0;
};

struct PageContext {
    PageHub& hub;
    IPageDialogs& dialogs;
    TKrData& store;
    TKrData& remote;
    data::TKyRen& settings;
    data::SettingsState& settingsState;
    IPageJobs& jobs;
    IPageFrame& frame;
    // The settings store the window makes durable at exit, for settings a page keeps in
    // folders of its own (none in tests that build a page alone).
    platform::SettingsStore* settingsStore = nullptr;
};

}  // namespace kr::gui

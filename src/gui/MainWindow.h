#pragma once
// The main window: topic buttons down the side, a page set per topic, the status strip
// with the link lamp, the connection log and the Connect topic. It adapts the shell: the
// connection and close logic is the Orchestrator's, the topic rules are shell/Topics.h, and
// the engine's notifications arrive through UiNotify on this window's thread.
#include <QMainWindow>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "data/settings/SettingsFiles.h"
#include "gui/PageContext.h"
#include "gui/SettingsDialogs.h"
#include "shell/LinkControls.h"
#include "shell/NewAll.h"
#include "shell/Orchestrator.h"
#include "shell/Session.h"
#include "shell/SmsActions.h"
#include "gui/TransferUi.h"

class QAction;
class QActionGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolBar;

class QAbstractItemModel;

namespace kr::gui {
class GridPrinter;
}

namespace kr::shell {
class DtmfKickOff;
}

namespace kr::gui {

class ConnectPages;
class ConnectionFileActions;
class ConnectionLogFileActions;
class FilePage;
class JobHost;
class LinkLamp;
class StoreSetFileActions;
class TerminalCapturePage;
class PortWatcher;
class QtTimer;
class UiNotify;

// What the command line sets for this run only.
struct RunOptions {
    std::optional<std::string> port, passcode;
    std::optional<int> baudIndex;
    std::string file;  // a data set file to open
};

// A page in the scroll area that holds it in its tab: it scrolls inside the tab when the
// screen is smaller than the page, so the window itself always fits and the tab row, the
// status strip and the buttons stay in view.
QWidget* scrollingPage(QWidget* page);

// The frame: topics, menus, status strip and the wiring between the shell and the pages.
// Pages get a PageContext (PageContext.h), whose interfaces the window implements.
class MainWindow final : public QMainWindow,
                         public shell::LinkNotify,
                         public shell::LinkInfoNotify,
                         public shell::IShellUi,
                         public IPageDialogs,
                         public IPageJobs,
                         public IPageFrame {
    Q_OBJECT
public:
    MainWindow(data::LoadedSettings settings, RunOptions run, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows topic n on page p (-1 keeps the page).
    void showTopic(int n, int p = -1);
    int currentTopic() const override { return topic_; }
    int currentPage() const override { return pages_[static_cast<std::size_t>(topic_)]; }
    void showPage(int topic, int page) override { showTopic(topic, page); }
    const data::SettingsState& settings() const { return state_; }
    data::SettingsState& settingsState() { return state_; }
    ConnectPages& connectPages() { return *connect_; }
    // The status strip's field texts by name ("status", "serial", "firmware", "time",
    // "psu", "temperature", "humidity", "menu"), and the lamp's state.
    QString stripText(const QString& field) const;
    int lampMode() const;
    QString openedFile() const { return openedFile_; }
    // The messages shown to the user so far, oldest first.
    const QStringList& shownMessages() const { return shownMessages_; }
    // What carries the engine's notifications to this window's thread.
    UiNotify& notifier() { return *notify_; }
    // What the pages work on: the PC's data store, the controller's copy read back for
    // compares, the shell's orchestrator and session, and the settings record.
    TKrData& data() { return data_; }
    TKrData& remote() { return remote_; }
    shell::Orchestrator& orchestrator() { return *orch_; }
    shell::Session& session() override { return *session_; }
    // What every page is built with.
    PageContext& pageContext() { return *context_; }
    PageHub& hub() { return *hub_; }
    data::TKyRen& settingsRecord() { return k_; }
    // Tells every page that data set `set` (a shell::TransferSet) changed in the store.
    void notifyDataSetChanged(int set) { emit hub_->dataSetChanged(set); }

    // The File menu: the page shown as the menu sees it (nullptr when it has no file), the
    // page showing topic/page, and the entries' state brought up to date.
    FilePage* currentFilePage() const;
    FilePage* filePageAt(int topic, int page) const;
    void refreshFileMenu();
    // New all: every set of the store emptied after one question per set with unsaved
    // changes; false when the user cancelled.
    bool newAll();
    // Saves one store set through its page (Save As when `asNew`, else Save); false when
    // cancelled or failed (it said why).
    bool saveStoreSet(DataSetId set, bool asNew);
    // The save-before questions of every page of the window (before Open All); false on Cancel.
    bool settlePages(std::span<const DataSetId> sets);

    // Actions.
    void connectAndLogin(bool smsKickOff = false);
    void logoutAndDisconnect();
    void saveSettingsNow();
    // A settings dialog's OK went into the record (from the Settings menu or a Preferences
    // page): what depends on it follows, and the settings are saved.
    void settingsApplied(SettingsDialogKind kind);

    // ---- IShellUi ----
    void message(const std::string& text) override;
    Answer ask(const std::string& text, const std::string& title, bool withCancel) override;
    void status(const std::string& text) override;
    void clearStatus(const std::string& text) override;
    // One set's transfer ended: its result in the status line.
    void transferEnded(TransferSet set, shell::TransferJob::Direction d, const shell::TransferOutcome& o) override;
    // ---- IPageJobs, IPageFrame ----
    shell::Orchestrator& transfers() override { return *orch_; }
    bool transfer(std::function<bool(shell::Orchestrator&)> start, std::function<void()> refused = {}) override;
    bool run(shell::Job job, std::function<void(const shell::JobProgress&)> progress,
             std::function<void(const shell::JobOutcome&)> done) override;
    void logout() override { logoutAndDisconnect(); }
    std::string loginSerial() const override;
    std::string controllerSerial() const override;
    QWidget& windowWidget() override { return *this; }
    void connectControls(bool enabled) override;
    void showConnectPage(shell::ConnPage page) override;
    void disconnectPurpose(shell::DisconnectPurpose p) override;
    void transferControls(bool enabled) override;
    int connectionMethod() override;
    void loginWithSerial(const std::string& serial) override;
    void closeWindow() override;
    void chainEnded(bool ok) override { emit hub_->transfersEnded(ok); }
    bool saveSet(TransferSet set) override { return saveStoreSet(shell::dataSet(set).id, false); }
    // A download replaced a set in the store: its page shows it again.
    void dataChanged(TransferSet set) override { notifyDataSetChanged(static_cast<int>(set)); }
    // A verify's outcome: the settings' compare program on the two files, else the
    // record-level report in a window (VerifyResult.cpp).
    void launchCompare(TransferSet set, const std::string& local, const std::string& remote) override;

    // ---- engine notifications (this window's thread) ----
    void statusLine(const std::string& text, bool linked) override;
    // One line of the connection log, as the session's log sink writes it.
    void logLine(const std::string& text, int cls) override;
    void lamp(TLinkLampMode mode, bool lit) override;
    void progress(int position, int min, int max) override;
    // A transfer step's own progress (its bar starts empty at each step).
    void progress(const TransferProgress& p) override { progress(p.position, p.min, p.max); }
    void connecting() override;
    void disconnected(const std::optional<std::string>& passcodeRefusal) override;
    void transferControlsOn() override { transferControls(true); }
    void transferControlsOff() override { transferControls(false); }
    void informationReset() override;
    void menuLocation(const std::string& label) override;
    void clearConnectionLog() override;
    void clearTerminal() override;
    void terminalChar(std::uint8_t c) override;
    void echoLine(const std::string& text) override;
    void terminalTransfer(TLinkTermEvent event, const std::vector<std::string>& lines) override;
    void serialNumber(const std::string& v) override;
    void firmware(const std::string& v) override;
    void bridgeType(const std::string& v) override;
    void timeAndDate(const std::string& line, const std::string& time, const std::string& date) override;
    void voltages(const std::string& v) override;
    void temperature(const std::string& v) override;
    void humidity(const std::string& v) override;
    void gsmOperator(const std::string& v) override;
    void gsmSignalBars(int bars) override;
    // Connect pages: the PC modem's reports, shown on its panel.
    void modemPortLabel(const std::string& text) override;
    void modemMessage(const std::string& text) override;
    void modemSignal(const std::string& level, int bars) override;

signals:
    // A data set in the store was replaced or edited from outside its page.
    void dataSetChanged(int set);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    FilePage* pageWidgetFile(int topic, int page) const;
    // The page of a tab (inside the scroll area that holds it).
    QWidget* pageAt(int topic, int page) const;
    void buildTopics();
    void buildMenus();
    void buildStatusStrip();
    void buildMasterButtons();
    QWidget* terminalPage();
    void applyRunOptions();
    void openFile(const QString& path);
    void chooseTheme();
    void appendLog(const QString& line);
    void flushLog();
    void repaintTerminal();
    void collectSettings();
    void shutdown();
    void setTitle();

    data::LoadedSettings loaded_;
    data::SettingsState& state_;
    data::TKyRen& k_;
    RunOptions run_;
    data::TKyRen beforeRun_;  // the command line's fields as they were stored
    bool userSaved_ = false;

    TKrData data_, remote_;
    std::unique_ptr<UiNotify> notify_;
    std::unique_ptr<shell::Session> session_;
    std::unique_ptr<shell::LinkControls> controls_;
    std::unique_ptr<shell::PolledTimer> transferTimer_;
    std::unique_ptr<QtTimer> closeTimer_;
    std::unique_ptr<TransferUi> transferUi_;  // before orch_, which talks through it
    std::unique_ptr<shell::SmsSender> smsSender_;  // the SMS kick-off and command SMS; before kickOff_
    std::unique_ptr<shell::DtmfKickOff> kickOff_;  // before orch_, which keeps a pointer to it
    std::unique_ptr<shell::Orchestrator> orch_;
    std::unique_ptr<JobHost> jobs_;  // the pages' jobs, stopped before the engine
    PageHub* hub_ = nullptr;
    std::unique_ptr<PageContext> context_;

    int topic_ = 0;
    std::array<int, 11> pages_{};  // the page each topic was last on
    QStackedWidget* stack_ = nullptr;
    std::array<QTabWidget*, 11> tabs_{};
    std::array<QAction*, 11> topicActions_{};
    QActionGroup* topicGroup_ = nullptr;
    QToolBar* topicBar_ = nullptr;
    QToolBar* pageBar_ = nullptr;
    QAction *openAct_ = nullptr, *exitAct_ = nullptr, *connectAct_ = nullptr, *logoutAct_ = nullptr;
    QAction *newAct_ = nullptr, *newAllAct_ = nullptr, *saveAct_ = nullptr, *saveAsAct_ = nullptr,
            *importAct_ = nullptr, *exportAct_ = nullptr;
    QAction *printLayoutAct_ = nullptr, *printerSetupAct_ = nullptr, *printPreviewAct_ = nullptr, *printAct_ = nullptr;
    std::unique_ptr<GridPrinter> printer_;
    GridPrinter& gridPrinter();
    // Only the page shown counts for the page area's size (MainWindow.cpp).
    void sizeToShownPage();
    // The grid the page shown prints, with its title; nullptr when it prints nothing now.
    const QAbstractItemModel* printGrid(QString* title = nullptr) const;
    bool closeAsked_ = false;  // the pages' questions of this close were answered
    // A login is under way, and whether it reached the controller's menus.
    bool loginPending_ = false, loginReached_ = false;
    bool transfersOn_ = false;  // the transfer controls as last set
    std::string linkStatus_;  // the engine's last status line, shown again when a page's status is cleared
    bool messageShown_ = false;
    bool framed_ = false;  // the window was fitted on its screen with its frame  // the status shows what an action did (not the engine's line)
    QStringList shownMessages_;
    // The File menu's side of pages that are no FilePage themselves.
    std::unique_ptr<StoreSetFileActions> logFileActions_;
    std::unique_ptr<ConnectionLogFileActions> progressFileActions_;
    std::unique_ptr<ConnectionFileActions> connectionFileActions_;
    std::array<QAction*, 8> logClassActs_{};
    ConnectPages* connect_ = nullptr;
    PortWatcher* ports_ = nullptr;
    QPushButton *masterConnect_ = nullptr, *masterLogout_ = nullptr, *masterUpload_ = nullptr,
                *masterDownload_ = nullptr;

    QSplitter* strip_ = nullptr;
    std::map<QString, QLabel*> fields_;
    LinkLamp* lamp_ = nullptr;

    TerminalScreen screen_;
    TerminalCapturePage* termPage_ = nullptr;
    // The manual terminal's transfer list: the engine fills it during a capture and sends
    // from it when the controller waits for a file.
    std::vector<std::string> termList_;
    QPlainTextEdit* terminal_ = nullptr;
    QLabel* echo_ = nullptr;
    bool terminalDirty_ = false;
    QStringList pendingLog_;
    QString openedFile_;
    bool shutDown_ = false;
};

}  // namespace kr::gui

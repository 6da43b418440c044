/*
 * Builds the application's main window and carries out the shell's user-interface calls on it. The
 * constructor sets up the theme, the two data stores and the session with its link controls. It
 * then adds the orchestrator with its timers, the SMS sender and kick-off, and the job host,
 * followed by the topic tabs, menus and status strip that use them. The engine's notifications
 * update the status strip, lamp, terminal and connection log, while connectAndLogin(), transfer()
 * and run() start work through the orchestrator and the job host. Closing asks the pages and the
 * orchestrator about unsaved sets. shutdown() then stops the engine before freeing what it touches
 * and saves the settings, putting back command-line values the user never saved.
 */
#include "gui/MainWindow.h"
#include "gui/WindowPlacement.h"
#include "shell/SiteArchive.h"
#include "shell/KickOffDtmf.h"
#include "gui/KrfsPage.h"
#include "gui/PageRegistry.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <fmt/core.h>

#include "gui/ConnectModemPanel.h"  // Connect pages: the PC modem panel
#include "gui/ConnectPages.h"
#include "gui/ControllerInfoFields.h"
#include "gui/DataSetPage.h"
#include "gui/FileDialogs.h"
#include "gui/FilePage.h"
#include "gui/GridPrint.h"
#include "gui/JobHost.h"
#include "gui/JournalPage.h"
#include "gui/PortWatcher.h"
#include "gui/PreferencesPages.h"
#include "gui/SettingsDialogs.h"
#include "gui/SiteFileActions.h"
#include "gui/StripFit.h"
#include "gui/TerminalCapturePage.h"
#include "gui/TerminalLook.h"
#include "gui/UiNotify.h"
#include "gui/ThemeStyle.h"
#include "gui/WheelGuard.h"
#include "gui/WindowFileActions.h"
#include "shell/FileSets.h"
#include "shell/HttpTest.h"  // Connect pages: the HTTP test button
#include "shell/OpenFile.h"
#include "shell/Topics.h"

namespace kr::gui {

namespace {

// Converts a UTF-8 std::string for the widgets; every text the shell hands over passes through it.
QString q(const std::string& s) { return QString::fromStdString(s); }
// The system's texts separate lines with CR LF; a label wants LF.
QString lines(const char* s) { return QString(s).replace("\r\n", "\n"); }

// Shown on a tab for which neither a built-in nor a registered page exists.
constexpr const char* kNotAvailable = "This page is not available yet.";

// The link lamp's colours per mode (lit, dark).
QColor lampColour(TLinkLampMode m, bool lit) {
    // Ten colours indexed by lamp mode, with modes above 9 drawn in the last one. An unlit lamp
    // uses darker(300), a third of the lit colour's brightness.
    static const QColor kLit[] = {QColor(150, 150, 150), Qt::red,      QColor(255, 200, 0), QColor(255, 140, 0),
                                  QColor(0, 220, 0),     QColor(0, 140, 255), QColor(190, 0, 255), Qt::cyan,
                                  Qt::magenta,           Qt::magenta};
    const QColor c = kLit[std::min<int>(m, 9)];
    return lit ? c : c.darker(300);
}

}  // namespace

// The link lamp: repainted only when its mode or light changes.
class LinkLamp final : public QWidget {
public:
    // A fixed 18 by 18 pixels, so the lamp never changes the strip's height.
    LinkLamp() { setFixedSize(18, 18); }
    void set(TLinkLampMode m, bool lit) {
        // Repeated reports of the same state cost no repaint.
        if (m == mode_ && lit == lit_) return;
        mode_ = m, lit_ = lit;
        update();
    }
    int mode() const { return mode_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(lampColour(mode_, lit_));
        p.setPen(QPen(Qt::black, 1));
        // The circle is inset 2 pixels on each side, so its 1-pixel black outline is not clipped.
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }

private:
    TLinkLampMode mode_ = LINKLAMPMODE_OFF;
    bool lit_ = false;
};

// A QTimer behind the shell's timer seam.
class QtTimer final : public shell::ITimer {
public:
    // The callback is connected to the owned QTimer, so it can fire only while this object lives;
    // the shell drives it through start, stop and active.
    explicit QtTimer(std::function<void()> fire) { QObject::connect(&t_, &QTimer::timeout, std::move(fire)); }
    void start(std::chrono::milliseconds interval) override { t_.start(interval); }
    void stop() override { t_.stop(); }
    bool active() const override { return t_.isActive(); }

private:
    QTimer t_;
};

// Construction order matters. The stores come before the session, the session before the controls,
// timers and orchestrator that take it, and the job host before the page context. The context and
// connect pages come before the topics, menus and strip that use them.
MainWindow::MainWindow(data::LoadedSettings settings, RunOptions run, QWidget* parent)
    : QMainWindow(parent), loaded_(std::move(settings)), state_(loaded_.state), k_(state_.kr), run_(std::move(run)) {
    WheelGuard::install(*qApp);  // no setting changes by a stray wheel turn
    ThemeStyle::install();       // tick boxes visible on every row colour
    // Window settings and the theme, fixed for this run.
    k_.nCurrentAppTheme = k_.nSavedAppTheme;
    // Theme 1 gets a dark palette plus a style sheet for the tool bar and link panel. Any other
    // value keeps the platform palette and only darkens its disabled texts.
    if (k_.nCurrentAppTheme == 1) {
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(45, 48, 56));
        pal.setColor(QPalette::WindowText, QColor(230, 230, 230));
        pal.setColor(QPalette::Base, QColor(30, 32, 38));
        pal.setColor(QPalette::AlternateBase, QColor(55, 58, 66));
        pal.setColor(QPalette::Text, QColor(230, 230, 230));
        pal.setColor(QPalette::Button, QColor(60, 64, 74));
        pal.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        // Selections and progress in blue: red says something failed (white text reads on it,
        // and a full bar stands out from the groove).
        pal.setColor(QPalette::Highlight, QColor(40, 120, 200));
        // Disabled text still readable: at least 4.5:1 against the window and the buttons.
        pal.setColor(QPalette::Disabled, QPalette::Text, QColor(170, 170, 170));
        pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(175, 175, 175));
        pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 160, 160));
        pal.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
        qApp->setPalette(pal);
        // The tool bar gradient and the light link panel apply only to the dark theme; #linkPanel
        // is the strip panel named in buildStatusStrip.
        qApp->setStyleSheet("QToolBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7a2418, "
                            "stop:1 #2d3038); border: none; } #linkPanel { background: #e8e8e8; } "
                            "#linkPanel QLabel { color: #202020; }");
    } else {
        // The default light palette greys disabled text out below 2:1; keep it readable.
        QPalette pal = qApp->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(QPalette::Disabled, role, QColor(0x60, 0x60, 0x60));
        qApp->setPalette(pal);
    }
    setWindowIcon(QIcon(QString::fromStdString(data::installShareFolder()) + "/icons/hicolor/64x64/apps/kyrenlink.png"));
    // The snapshot is taken before applyRunOptions changes the record, so shutdown() can restore
    // what the command line replaced.
    beforeRun_ = k_;
    applyRunOptions();

    hub_ = new PageHub(this);
    // A set changed by a page is the window's news too.
    connect(hub_, &PageHub::dataSetChanged, this, &MainWindow::dataSetChanged);
    // The master buttons must exist before anything calls transferControls or connectControls,
    // which enable them.
    buildMasterButtons();
    connect_ = new ConnectPages(k_, this);
    connect(connect_, &ConnectPages::connectClicked, this, [this] { connectAndLogin(); });
    connect(connect_, &ConnectPages::logoutClicked, this, &MainWindow::logoutAndDisconnect);

    // The stores, then the engine with its thread started, then the orchestration over both.
    for (TKrData* store : {&data_, &remote_}) {
        // An empty system title leaves each store's own title unchanged.
        if (!k_.sKRcommSysTitle.empty()) store->setSystemTitle(k_.sKRcommSysTitle);
        store->setLoneBlankChar(k_.sKRcommCfgFileLoneBlankChar);
        store->DtagIPEenable = k_.bKRcommDtagIPEauto;  // display tags in use: files carry them
    }
    // notify_ carries calls onto the window's thread; the session's forwarding and both log sinks
    // go through it.
    notify_ = std::make_unique<UiNotify>(*this, *this);
    shell::SessionSetup setup;
    setup.sysTitle = k_.sKRcommSysTitle;
    setup.forward = notify_.get();
    // The sink runs on the engine's side, so the line is posted and logLine runs later on the
    // window's thread.
    setup.logSink = [n = notify_.get(), this](const std::string& line) { n->post([this, line] { logLine(line, 0); }); };
    session_ = std::make_unique<shell::Session>(std::move(setup));
    controls_ = std::make_unique<shell::LinkControls>(*session_);
    controls_->setTheme(k_.nCurrentAppTheme);
    // 0b100011 sets classes 0, 1 and 5, the same three entries the View menu starts checked.
    controls_->setLogClasses(0b100011);
    controls_->setTerminalSendList(&termList_);
    controls_->start();
    // The transfers run as jobs: their job paces the chain at the engine's ticks (the
    // transfer timer is only the orchestrator's mark that a step waits). The close runs on
    // the window's own timer.
    transferTimer_ = std::make_unique<shell::PolledTimer>();
    // The lambda reaches orch_ only when the timer fires, which happens after orch_ is created
    // below.
    closeTimer_ = std::make_unique<QtTimer>([this] { orch_->onCloseTimer(); });
    transferUi_ = std::make_unique<TransferUi>(*this, *notify_);
    orch_ = std::make_unique<shell::Orchestrator>(session_->engine(), data_, remote_, *transferUi_, *transferTimer_,
                                                  *closeTimer_, k_);
    // The TCP/IP server method's kick-offs, by SMS or by a DTMF call (the other methods
    // connect straight away); the SMS sender also sends the Connect page's command SMS.
    shell::SmsSender::Hooks smsHooks;
    smsHooks.ui = this;
    // jobs_ is created only after the sender, so until then the hook returns false instead of
    // starting a job.
    smsHooks.runJob = [this](shell::Job job, std::function<void(const shell::JobOutcome&)> done) {
        return jobs_ && jobs_->start(std::move(job), {}, std::move(done));
    };
    smsHooks.copyField = [this](const std::string& text) { connect_->setSmsCopy(text); };
    smsHooks.log = [n = notify_.get(), this](const std::string& line) { n->post([this, line] { logLine(line, 0); }); };
    smsSender_ = std::make_unique<shell::SmsSender>(*session_, k_, std::move(smsHooks));
    kickOff_ = shell::makeKickOff(*session_, k_, this, smsSender_.get());
    orch_->setKickOff(kickOff_.get());

    // The pages' jobs and the transfers run one at a time on the session's job runner; a
    // job's questions are asked here, on the window's thread.
    jobs_ = std::make_unique<JobHost>(*session_, nullptr);
    // Any answer other than Yes or No, such as closing the box, becomes Cancel.
    jobs_->setAsk([this](const shell::JobQuestion& q) {
        switch (ask(q.text, q.title, q.withCancel)) {
            case Answer::Yes: return shell::JobAnswer::Yes;
            case Answer::No: return shell::JobAnswer::No;
            default: return shell::JobAnswer::Cancel;
        }
    });
    // The context gives every page references to this window's hub, stores, settings and state, so
    // pages and window work on the same records.
    context_ = std::make_unique<PageContext>(PageContext{*hub_, *this, data_, remote_, k_, state_, *this, *this});
    context_->settingsStore = loaded_.store.get();

    // These handlers serve the File menu for pages that are not FilePages: the activity log's
    // page, the progress page and the connect pages, as filePageAt picks them.
    logFileActions_ = std::make_unique<StoreSetFileActions>(*this, DataSetId::ActivityLog);
    progressFileActions_ = std::make_unique<ConnectionLogFileActions>(*this);
    connectionFileActions_ = std::make_unique<ConnectionFileActions>(*this);
    // buildTopics uses connect_ and context_, both made above; buildStatusStrip also uses context_
    // for the controller info fields.
    buildTopics();
    buildMenus();
    buildStatusStrip();
    ports_ = new PortWatcher(this);
    // The port lists are refreshed on every change and also filled once now, since no change may
    // come for a while.
    connect(ports_, &PortWatcher::portsChanged, this, [this] { connect_->setPorts(PortWatcher::ports()); });
    connect_->setPorts(PortWatcher::ports());
    connect_->fromSettings(k_);
    // Connect pages: typed serial numbers are looked up in the base folders; the HTTP test.
    connect_->setSite(&state_, [this](const std::string& picked) { openAllFrom(*this, picked); });
    connect(connect_, &ConnectPages::smsKickOffClicked, this, [this] { connectAndLogin(true); });
    // The fields are collected into the settings first, so the SMS is built from what the page
    // shows.
    connect(connect_, &ConnectPages::smsCommandClicked, this, [this](int item) {
        collectSettings();
        smsSender_->send(static_cast<shell::SmsItem>(item));
    });
    connect(connect_, &ConnectPages::httpTestClicked, this, [this] {
        // The HTTP test reads only the connect pages' fields. When it was posted and is not
        // stopping, page 3 of the Connect topic, the progress page, is shown.
        connect_->toSettings(k_);
        const shell::HttpTestToggle r = shell::toggleHttpTest(session_->engine(), k_);
        if (!r.error.empty()) message(r.error);
        if (r.posted && !r.stopping) showTopic(shell::TOPIC_CONNECT, 3);
    });
    // The logout controls start disabled; connecting() later sets the Logout purpose.
    disconnectPurpose(shell::DisconnectPurpose::Disabled);

    // The start topic on its page.
    pages_ = std::array<int, 11>{0, k_.nKRcommPage, k_.nKRphonePage, k_.nKRrelayPage, k_.nKRperPage, 0, k_.nKRadditionalPage,
              state_.engineering.page, 0, 0, 0};
    // -1 lets selectTopic choose the topic's remembered page from pages_.
    showTopic(state_.startTopic, -1);

    // The stored placement, brought onto the screen it opens on (the screen under its
    // middle, else the primary one).
    const data::WindowPlacement& w = state_.window;
    // A stored size below 640 by 480 is raised to that minimum before placing.
    const QRect stored(w.left, w.top, std::max(w.width, 640), std::max(w.height, 480));
    QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all, the stored rectangle is used as it is; the third argument says
    // whether the placement is still the default one.
    setGeometry(screen ? placeOnScreen(stored, screen->availableGeometry(), w == data::WindowPlacement{}) : stored);
    // State 2 is maximised, as collectSettings records it; 1 is minimised and 0 normal.
    if (w.state == 2) setWindowState(Qt::WindowMaximized);
    setTitle();
    // A command-line file is opened from the event loop after the constructor returns, so its
    // messages appear over a built window.
    if (!run_.file.empty()) QTimer::singleShot(0, this, [this] { openFile(q(run_.file)); });
}

// shutdown() returns at once if closeEvent already ran it.
MainWindow::~MainWindow() { shutdown(); }

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // framed_ limits the frame check to the first show.
    if (framed_) return;
    framed_ = true;
    // The window manager's frame is known only once the window is mapped: then the window
    // is moved (and shrunk) so that its title bar is on the screen too.
    QTimer::singleShot(300, this, [this] {
        const QRect client = geometry(), frame = frameGeometry();
        const QScreen* s = screen();
        // Equal frame and client rectangles mean no frame has been reported yet. Nothing is moved
        // then, nor for a maximised or full-screen window.
        if (!s || isMaximized() || isFullScreen() || frame == client) return;
        // The frame's thickness on each side: left and top from the corners, right and bottom from
        // the far edges.
        const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
        const QRect fitted = fitWithFrame(client, m, s->availableGeometry());
        if (fitted != client) setGeometry(fitted);
    });
}

void MainWindow::applyRunOptions() {
    // The command line's lead and login stand for the J1 method this run; they reach the
    // settings file only when the user saves the settings.
    const std::size_t j1 = shell::CONNMETHOD_J1;
    // A port on the command line also selects the J1 method and switches it on.
    if (run_.port) {
        k_.sKRcommIFacePort[j1] = *run_.port;
        k_.nKRcommIFace = shell::CONNMETHOD_J1;
        k_.bKRcommMethodJ1 = true;
    }
    if (run_.baudIndex) k_.nKRcommIFaceBaud[j1] = *run_.baudIndex;
    if (run_.passcode) {
        k_.sKRcommSerialNo.clear();  // a passcode given now wins over a remembered serial number
        k_.sKRcommPasscode = k_.sKRcommDialPasscode = *run_.passcode;
    }
}

// The title names only the file, not its folder.
void MainWindow::setTitle() {
    setWindowTitle(openedFile_.isEmpty() ? "Ky-Ren Link" : "Ky-Ren Link - " + QFileInfo(openedFile_).fileName());
}

void MainWindow::buildMasterButtons() {
    auto* bar = addToolBar("Master");
    bar->setObjectName("masterBar");
    bar->setMovable(false);
    // Theme 1 uses coloured 66 by 56 buttons with white text; other themes use plain 90 by 40
    // buttons.
    const bool coloured = k_.nCurrentAppTheme == 1;
    auto make = [&](const char* caption, const char* colour, auto slot) {
        auto* b = new QPushButton(lines(caption));
        b->setMinimumSize(coloured ? 66 : 90, coloured ? 56 : 40);
        if (coloured)
            b->setStyleSheet(QString("QPushButton { background: %1; color: white; font-family: Arial; border-radius: 4px; }"
                                     "QPushButton:disabled { background: #555; color: #e0e0e0; }")
                                 .arg(colour));
        connect(b, &QPushButton::clicked, this, slot);
        // The QAction returned by addWidget is kept on the button as a property, to show or hide
        // the button later.
        b->setProperty("barAction", QVariant::fromValue(bar->addWidget(b)));
        return b;
    };
    masterConnect_ = make("Connect\r\nand\r\nlogin", "#267a31", [this] { connectAndLogin(); });
    // Each master transfer goes through transfer(), which refuses while a transfer or another job
    // runs.
    masterUpload_ = make("Upload\r\nall", "#2a5db0", [this] { transfer([](shell::Orchestrator& o) { return o.uploadAll(); }); });
    masterDownload_ = make("Download\r\nall", "#8f6020",
                           [this] { transfer([](shell::Orchestrator& o) { return o.downloadAll(); }); });
    masterLogout_ = make("Logout\r\nand\r\ndisconnect", "#b0302a", &MainWindow::logoutAndDisconnect);
    // A widget in a tool bar is shown and hidden through its action.
    masterUpload_->property("barAction").value<QAction*>()->setVisible(k_.bKrOptionUploadAll);
    masterDownload_->property("barAction").value<QAction*>()->setVisible(k_.bKrOptionDownloadAll);
    // The transfer and logout buttons stay off until transferControls and disconnectPurpose enable
    // them.
    masterUpload_->setEnabled(false);
    masterDownload_->setEnabled(false);
    masterLogout_->setEnabled(false);
}

QWidget* MainWindow::terminalPage() {
    // The page is also kept in termPage_ for file sending and captures; the layout is installed on
    // it directly.
    auto* w = termPage_ = new TerminalCapturePage(*context_);
    auto* l = new QVBoxLayout(w);
    auto* row = new QHBoxLayout;
    auto* manual = new QCheckBox("Manual mode");
    manual->setChecked(k_.bKRcommTerminalManual);
    connect(manual, &QCheckBox::toggled, this, [this](bool on) { k_.bKRcommTerminalManual = on; });
    auto* debug = new QCheckBox("Connect port directly to terminal");
    debug->setChecked(k_.bKrCommTerminalDebug);
    connect(debug, &QCheckBox::toggled, this, [this](bool on) { k_.bKrCommTerminalDebug = on; });
    auto* clear = new QPushButton("Clear");
    connect(clear, &QPushButton::clicked, this, [this] { controls_->clearTerminal(); });
    row->addWidget(manual);
    row->addWidget(debug);
    row->addStretch(1);
    row->addWidget(clear);
    l->addLayout(row);
    terminal_ = new QPlainTextEdit;
    terminal_->setObjectName("terminal");
    terminal_->setReadOnly(true);
    terminal_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Key presses on the read-only view are taken by eventFilter and sent to the controller.
    terminal_->installEventFilter(this);
    echo_ = new QLabel;
    echo_->setObjectName("echoLine");
    // The font size and the colours, from the settings; the choosers act at once.
    auto* look = new TerminalLook(k_, *terminal_, *echo_);
    // Index 2 places the look choosers after the two tick boxes and before the stretch and the
    // Clear button.
    row->insertWidget(2, look);
    connect(look, &TerminalLook::fontChanged, this, [this] { sizeToShownPage(); });
    l->addWidget(terminal_, 1);
    l->addWidget(echo_);
    return w;
}

// Every key press on the terminal view is consumed, even keys with no ASCII text, so the view's
// own navigation keys do nothing. Only characters 1 to 127 are sent, one byte each.
bool MainWindow::eventFilter(QObject* o, QEvent* e) {
    if (o == terminal_ && e->type() == QEvent::KeyPress) {
        // Typed keys go to the controller; the link thread writes them at its next tick.
        const QString t = static_cast<QKeyEvent*>(e)->text();
        for (QChar c : t)
            if (c.unicode() > 0 && c.unicode() < 128) controls_->sendKey(static_cast<std::uint8_t>(c.unicode()));
        return true;
    }
    return QMainWindow::eventFilter(o, e);
}

void MainWindow::buildTopics() {
    // Stack index 0 is shown when no topic is selected. Topics fill tabs_ and topicActions_ by
    // their number, starting at 1.
    stack_ = new QStackedWidget;
    stack_->addWidget(new QWidget);  // no topic shown
    topicBar_ = new QToolBar("Topics");
    topicBar_->setObjectName("topicBar");
    topicBar_->setMovable(false);
    topicBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    topicBar_->setIconSize(QSize(k_.nCurrentAppTheme == 1 ? 60 : 34, k_.nCurrentAppTheme == 1 ? 60 : 34));
    addToolBar(Qt::LeftToolBarArea, topicBar_);
    topicGroup_ = new QActionGroup(this);
    for (int n = 1; n <= shell::kTopicCount; ++n) {
        const shell::TopicInfo& t = shell::topicInfo(n);
        auto* tabs = new QTabWidget;
        tabs->setObjectName(QString("topic%1").arg(n));
        for (std::size_t p = 0; p < t.pages.size(); ++p) {
            QWidget* page = nullptr;
            // The connect and terminal pages are built here. A registered page for the same topic
            // and page replaces them when it has a make function, and the last such registration
            // wins.
            if (n == shell::TOPIC_CONNECT && p == 0) page = connect_->methodsPage();
            if (n == shell::TOPIC_CONNECT && p == 1) page = connect_->loginPage();
            if (n == shell::TOPIC_CONNECT && p == 3) page = connect_->progressPage();
            if (n == shell::TOPIC_TERMINAL && p == 0) page = terminalPage();
            for (const PageEntry& e : registeredPages())
                if (e.topic == n && e.page == static_cast<int>(p))
                    page = e.make ? e.make(*context_) : page;
            // A page with no builder shows the centred placeholder label.
            if (!page) {
                page = new QLabel(kNotAvailable);
                static_cast<QLabel*>(page)->setAlignment(Qt::AlignCenter);
            }
            tabs->addTab(scrollingPage(page), t.pages[p]);
            // Hidden tabs stay in the widget, so page indexes keep matching the topic's page list.
            tabs->setTabVisible(static_cast<int>(p), shell::pageShown(n, static_cast<int>(p), k_));
        }
        // The preferences pages are added after the topic's listed pages, so their indexes follow
        // on.
        if (n == shell::TOPIC_PREFERENCES) addPreferencesPages(*this, *tabs);
        connect(tabs, &QTabWidget::currentChanged, this, [this, n](int p) {
            // The page is remembered only while this topic is shown; -1 comes from a tab widget
            // with no tabs.
            if (topic_ == n && p >= 0) pages_[static_cast<std::size_t>(n)] = p;
            sizeToShownPage();
            if (topic_ == n) refreshFileMenu();
        });
        tabs_[static_cast<std::size_t>(n)] = tabs;
        stack_->addWidget(tabs);
        QAction* a = topicBar_->addAction(t.name, this, [this, n] { showTopic(n, -1); });
        a->setCheckable(true);
        // A topic disabled by the settings still has its tabs, but its button is hidden.
        a->setVisible(shell::topicEnabled(n, k_));
        topicGroup_->addAction(a);
        topicActions_[static_cast<std::size_t>(n)] = a;
    }
    pageBar_ = addToolBar("Pages");
    pageBar_->setObjectName("pageBar");
    pageBar_->setMovable(false);
    setCentralWidget(stack_);
}

// The name pageArea marks the wrapper, so pageAt can hand back the page inside it.
QWidget* scrollingPage(QWidget* page) {
    auto* area = new QScrollArea;
    area->setObjectName("pageArea");
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

QWidget* MainWindow::pageAt(int topic, int page) const {
    // A topic out of range or without tabs gives null, and so does a page index the tab widget
    // lacks.
    if (topic < 1 || topic > shell::kTopicCount || !tabs_[static_cast<std::size_t>(topic)]) return nullptr;
    QWidget* w = tabs_[static_cast<std::size_t>(topic)]->widget(page);
    auto* area = qobject_cast<QScrollArea*>(w);
    return area && area->objectName() == "pageArea" ? area->widget() : w;
}

void MainWindow::settingsApplied(SettingsDialogKind kind) {
    if (kind == SettingsDialogKind::Files) {
        // Only the Files dialog needs the store's lone-blank character and the Journaling tab
        // updated; every kind is saved.
        data_.setLoneBlankChar(k_.sKRcommCfgFileLoneBlankChar);
        // The Journaling page follows the journaling switch at once.
        tabs_[shell::TOPIC_CONNECT]->setTabVisible(
            shell::kConnectJournalingPage, shell::pageShown(shell::TOPIC_CONNECT, shell::kConnectJournalingPage, k_));
    }
    saveSettingsNow();
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("fileMenu");
    // Each page entry runs on the page shown; the menu's state follows what it did.
    auto entry = [this, file](const char* caption, const char* name, const char* keys, bool (FilePage::*action)()) {
        // Runs on the FilePage shown, if there is one, then refreshes the menu, since the action
        // may change what is enabled.
        QAction* a = file->addAction(caption, this, [this, action] {
            if (FilePage* p = currentFilePage()) (p->*action)();
            refreshFileMenu();
        });
        a->setObjectName(name);
        // An empty key string leaves the entry without a shortcut.
        if (*keys) a->setShortcut(QKeySequence(keys));
        return a;
    };
    newAct_ = entry("&New", "fileNew", "Ctrl+N", &FilePage::fileNew);
    newAllAct_ = file->addAction("New all", this, [this] {
        newAll();
        refreshFileMenu();
    });
    newAllAct_->setObjectName("fileNewAll");
    newAllAct_->setShortcut(QKeySequence("Ctrl+Alt+N"));
    openAct_ = entry("&Open...", "fileOpen", "Ctrl+O", &FilePage::fileOpen);
    addOpenAllAction(*this, file);
    saveAct_ = entry("&Save", "fileSave", "Ctrl+S", &FilePage::fileSave);
    saveAsAct_ = entry("Save As...", "fileSaveAs", "Ctrl+Shift+S", &FilePage::fileSaveAs);
    addSaveAllAction(*this, file);
    file->addSeparator();
    importAct_ = entry("Import...", "fileImport", "", &FilePage::fileImport);
    exportAct_ = entry("Export...", "fileExport", "", &FilePage::fileExport);
    file->addSeparator();
    printLayoutAct_ = file->addAction("Print layout...", this, [this] { gridPrinter().pageLayout(this); });
    printLayoutAct_->setObjectName("filePrintLayout");
    printerSetupAct_ = file->addAction("Printer setup...", this, [this] { gridPrinter().printerSetup(this); });
    printerSetupAct_->setObjectName("filePrinterSetup");
    printPreviewAct_ = file->addAction("Print preview...", this, [this] {
        QString title;
        if (const QAbstractItemModel* m = printGrid(&title)) {
            gridPrinter().preview(this, *m, title, k_);
            // The settings are saved after the preview, which was handed the settings record.
            saveSettingsNow();
        }
    });
    printPreviewAct_->setObjectName("filePrintPreview");
    printAct_ = file->addAction("&Print...", this, [this] {
        QString title;
        // Printing needs a grid with at least one row; printGrid also builds the title.
        if (const QAbstractItemModel* m = printGrid(&title)) gridPrinter().print(this, *m, title);
    });
    printAct_->setObjectName("filePrint");
    printAct_->setShortcut(QKeySequence("Ctrl+P"));
    file->addSeparator();
    exitAct_ = file->addAction("E&xit", this, &QWidget::close);
    exitAct_->setObjectName("fileExit");
    exitAct_->setShortcut(QKeySequence("Ctrl+Q"));
    // The menu's state is recomputed each time it opens and whenever a data set changes.
    connect(file, &QMenu::aboutToShow, this, &MainWindow::refreshFileMenu);
    connect(this, &MainWindow::dataSetChanged, this, &MainWindow::refreshFileMenu);

    QMenu* conn = menuBar()->addMenu("&Connection");
    connectAct_ = conn->addAction("Connect and login", this, [this] { connectAndLogin(); });
    connectAct_->setShortcut(QKeySequence("Ctrl+L"));
    logoutAct_ = conn->addAction("Logout and disconnect", this, &MainWindow::logoutAndDisconnect);
    logoutAct_->setShortcut(QKeySequence("Ctrl+Shift+L"));

    // One entry per page the topic's tool buttons reach; the topic entry itself keeps the page.
    QMenu* topics = menuBar()->addMenu("&Topics");
    // Disabled topics get no entry. A topic without tool pages gets one entry that opens its
    // remembered page.
    for (int n = 1; n <= shell::kTopicCount; ++n) {
        const shell::TopicInfo& t = shell::topicInfo(n);
        if (!shell::topicEnabled(n, k_)) continue;
        if (t.toolPages.empty()) {
            topics->addAction(t.name, this, [this, n] { showTopic(n, -1); });
            continue;
        }
        QMenu* sub = topics->addMenu(t.name);
        for (int p : t.toolPages)
            if (shell::pageShown(n, p, k_))
                sub->addAction(t.pages[static_cast<std::size_t>(p)], this, [this, n, p] { showTopic(n, p); });
        if (n == shell::TOPIC_ENGINEERING) {
            // The partition format's dialog, run by the KRFS page that shows its progress.
            sub->addSeparator();
            // The page is shown first so the format's progress is seen on it; formatKrfsPartition
            // does nothing if that tab holds no KRFS page.
            QAction* fmt = sub->addAction("Format krfs partition...", this, [this] {
                showTopic(shell::TOPIC_ENGINEERING, shell::kEngKrfsPage);
                formatKrfsPartition(pageAt(shell::TOPIC_ENGINEERING, shell::kEngKrfsPage));
            });
            fmt->setObjectName("formatKrfsAction");
        }
    }

    QMenu* view = menuBar()->addMenu("&View");
    QAction* bar = view->addAction("Show/Hide button bar", this, [this] { topicBar_->setVisible(!topicBar_->isVisible()); });
    bar->setShortcut(QKeySequence("Ctrl+B"));
    QMenu* log = view->addMenu("Connection log shows");
    // Class 2 has no entry, so its bit stays clear every time the mask is rebuilt.
    const std::pair<int, const char*> classes[] = {
        {0, "Protocol progress"}, {1, "Text sent and received"}, {3, "Flow control"}, {4, "CAN frames"}, {5, "Errors"}};
    for (const auto& [cls, name] : classes) {
        QAction* a = log->addAction(name);
        a->setCheckable(true);
        // Checked when the class's bit in 0b100011 is set: classes 0, 1 and 5 on, 3 and 4 off,
        // matching the mask the controls got at construction.
        a->setChecked((0b100011 >> cls) & 1);
        logClassActs_[static_cast<std::size_t>(cls)] = a;
        connect(a, &QAction::toggled, this, [this] {
            // Rebuilt from every entry on each toggle, with null slots counting as unchecked. With
            // Protocol progress and Errors checked, the mask is 0b100001, which is 33.
            std::uint8_t mask = 0;
            for (std::size_t c = 0; c < logClassActs_.size(); ++c)
                if (logClassActs_[c] && logClassActs_[c]->isChecked()) mask |= static_cast<std::uint8_t>(1u << c);
            controls_->setLogClasses(mask);
        });
    }
    view->addAction("Clear connection log", this, [this] { connect_->log()->clear(); });

    QMenu* settings = menuBar()->addMenu("&Settings");
    settings->addAction("Configure application...", this, [this] {
        // The settings are applied and saved only when the dialog returns true.
        if (editSettings(SettingsDialogKind::App, this, k_, state_.basePaths)) settingsApplied(SettingsDialogKind::App);
    });
    addSettingsDialogActions(*this, settings);
    settings->addAction("Save settings now", this, &MainWindow::saveSettingsNow);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("About", this, [this] {
        const QString version = QCoreApplication::applicationVersion();
        // The version is added only when the application has one set.
        QMessageBox::about(this, "About Ky-Ren Link",
                           "Ky-Ren Link" + (version.isEmpty() ? QString() : " version " + version) +
                               "\nConfiguration of Ky-Ren door-entry controllers.");
    });
}

void MainWindow::buildStatusStrip() {
    strip_ = new QSplitter(Qt::Horizontal);
    auto* panel = new QWidget;
    panel->setObjectName("linkPanel");
    panel->setAutoFillBackground(true);
    panel->setMinimumWidth(26);
    auto* l = new QHBoxLayout(panel);
    l->setContentsMargins(4, 1, 4, 1);
    lamp_ = new LinkLamp;
    l->addWidget(lamp_);
    // Each field is stored in fields_ under its name; the notification handlers below update it
    // through that name.
    auto add = [&](const QString& name, const char* caption, const char* text) {
        if (caption) l->addWidget(new QLabel(caption));
        auto* f = new QLabel(text);
        f->setObjectName(name);
        fields_[name] = f;
        l->addWidget(f);
    };
    add("status", nullptr, shell::StatusPlaceholders::status);
    // A minimum width keeps short messages from shifting the fields after the status.
    fields_["status"]->setMinimumWidth(150);
    add("serial", "Ser:", shell::StatusPlaceholders::serial);
    add("firmware", "Firmware:", shell::StatusPlaceholders::firmware);
    add("bridge", nullptr, "");
    add("time", nullptr, shell::StatusPlaceholders::time);
    add("psu", nullptr, shell::StatusPlaceholders::psu);
    add("temperature", nullptr, shell::StatusPlaceholders::temperature);
    add("humidity", nullptr, shell::StatusPlaceholders::humidity);
    add("menu", nullptr, "");
    add("gsm", nullptr, "");
    add("bars", nullptr, "");
    l->addWidget(makeControllerInfoFields(*context_));
    l->addStretch(1);
    // On a narrow window the least needed fields make room rather than overlap.
    new StripFit(panel, {fields_["menu"], fields_["gsm"], fields_["bars"], fields_["humidity"],
                         fields_["temperature"], fields_["bridge"]});
    // The panel is the splitter's first part; collectSettings stores its width.
    strip_->addWidget(panel);
    // The PC modem's panel, to the right when its bar is enabled.
    auto* modem = new QWidget;
    auto* ml = new QHBoxLayout(modem);
    ml->setContentsMargins(4, 1, 4, 1);
    ml->addWidget(new QLabel("GSM"));
    ml->addWidget(new QLabel("IDLE"));
    // The modem panel is always in the splitter but hidden unless its bar is enabled.
    modem->setVisible(k_.bKRbvtModemBar);
    strip_->addWidget(modem);
    // A stored width of 26 or less counts as unset, and the panel starts 300 wide; collectSettings
    // never stores less than 26.
    strip_->setSizes(QList<int>{k_.nKRlinkWidth > 26 ? k_.nKRlinkWidth : 300, 120});
    statusBar()->addWidget(strip_, 1);
}

void MainWindow::showTopic(int n, int p) {
    // The time-period grid goes back to the store when Periods (or nothing) was shown; it
    // has no grid in this window yet.
    const shell::TopicView v = shell::selectTopic(topic_, n >= 1 && n <= 10 ? pages_[static_cast<std::size_t>(n)] : 0,
                                                  n, p, k_);
    // selectTopic decides the topic and page; an n outside 1 to 10 passes 0 as the remembered
    // page.
    topic_ = v.topic;
    if (v.shown) {
        QTabWidget* tabs = tabs_[static_cast<std::size_t>(n)];
        // The page is remembered for this topic, so a later showTopic(n, -1) returns to it.
        pages_[static_cast<std::size_t>(n)] = v.page;
        tabs->setCurrentIndex(v.page);
        stack_->setCurrentWidget(tabs);
    } else {
        // With nothing to show, the empty widget at stack index 0 is shown.
        stack_->setCurrentIndex(0);
    }
    sizeToShownPage();
    // The terminal emulator runs only while the Terminal topic is shown.
    controls_->setTerminalEmulatorOn(topic_ == shell::TOPIC_TERMINAL);
    // Only the shown topic's button is checked; none is checked when no topic is shown.
    for (int t = 1; t <= shell::kTopicCount; ++t)
        topicActions_[static_cast<std::size_t>(t)]->setChecked(v.shown && t == topic_);
    // The page tool buttons of the shown topic.
    pageBar_->clear();
    // The page bar is rebuilt from the shown topic's tool pages that the settings allow; each
    // button calls showTopic again with its page.
    if (v.shown)
        for (int pg : shell::topicInfo(topic_).toolPages)
            if (shell::pageShown(topic_, pg, k_))
                pageBar_->addAction(shell::topicInfo(topic_).pages[static_cast<std::size_t>(pg)], this,
                                    [this, t = topic_, pg] { showTopic(t, pg); });
    // The File menu follows the page now shown.
    refreshFileMenu();
}

void MainWindow::sizeToShownPage() {
    // A stack is as large as its largest page; pages not shown ignore their size, so the page
    // area scrolls only when the page shown needs it.
    auto policy = [](QWidget* w, bool shown) {
        // Ignored lets a widget that is not shown shrink to nothing, so only the current tab
        // widget and its current page set the stack's size.
        const auto p = shown ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        w->setSizePolicy(p, p);
    };
    for (int t = 1; t <= shell::kTopicCount; ++t) {
        QTabWidget* tabs = tabs_[static_cast<std::size_t>(t)];
        if (!tabs) continue;
        policy(tabs, stack_->currentWidget() == tabs);
        for (int pg = 0; pg < tabs->count(); ++pg) policy(tabs->widget(pg), pg == tabs->currentIndex());
    }
    // The stack's size hint is recomputed after the policies change.
    stack_->updateGeometry();
}

// ---- the File menu ------------------------------------------------------------------------

FilePage* MainWindow::pageWidgetFile(int topic, int page) const {
    // dynamic_cast gives null for pages that are not FilePages.
    return dynamic_cast<FilePage*>(pageAt(topic, page));
}

FilePage* MainWindow::filePageAt(int topic, int page) const {
    // A page that is itself a FilePage comes first; the fallbacks below serve the pages that are
    // not.
    if (FilePage* p = pageWidgetFile(topic, page)) return p;
    // The activity log's handler serves the Periods page that holds the detailed log.
    if (topic == shell::TOPIC_PERIODS && page == pageOfSet(TransferSet::DetailedLog).second) return logFileActions_.get();
    if (topic == shell::TOPIC_CONNECT && page == shell::kConnectProgressPage) return progressFileActions_.get();
    if (topic == shell::TOPIC_CONNECT && (page == shell::kConnectMethodsPage || page == shell::kConnectLoginPage))
        return connectionFileActions_.get();
    return nullptr;
}

FilePage* MainWindow::currentFilePage() const {
    // With no topic, or with a topic whose tabs are not on the stack, there is no current file
    // page.
    if (topic_ < 1 || topic_ > shell::kTopicCount) return nullptr;
    QTabWidget* tabs = tabs_[static_cast<std::size_t>(topic_)];
    if (!tabs || stack_->currentWidget() != tabs) return nullptr;
    return filePageAt(topic_, tabs->currentIndex());
}

void MainWindow::refreshFileMenu() {
    // refreshFileMenu can run from the tabs' page changes during buildTopics, before buildMenus
    // has made the actions.
    if (!newAct_) return;
    const bool shown = topic_ >= 1 && topic_ <= shell::kTopicCount &&
                       stack_->currentWidget() == tabs_[static_cast<std::size_t>(topic_)];
    const shell::FileMenuState fm =
        shell::fileMenuFor(shown ? topic_ : 0, shown ? tabs_[static_cast<std::size_t>(topic_)]->currentIndex() : 0);
    const FilePage* p = currentFilePage();
    newAct_->setEnabled(fm.newFile && p && p->canNew());
    newAllAct_->setEnabled(fm.newAll);
    openAct_->setEnabled(fm.open && p && p->canOpen());
    saveAct_->setEnabled(fm.save && p && p->canSave());
    saveAsAct_->setEnabled(fm.saveAs && p && p->canSave());
    importAct_->setEnabled(fm.importFile && p && p->canImport());
    exportAct_->setEnabled(fm.exportFile && p && p->canExport());
    printLayoutAct_->setEnabled(fm.printSetup);
    printerSetupAct_->setEnabled(fm.printSetup);
    // printGrid() returns null for a missing or empty grid, so Print is off for empty tables.
    printPreviewAct_->setEnabled(fm.print && printGrid());
    printAct_->setEnabled(fm.print && printGrid());
    exitAct_->setEnabled(fm.exit);
    // The title follows the shown page's file; a view without a FilePage keeps the last name.
    if (p) openedFile_ = p->currentFile();
    setTitle();
}

GridPrinter& MainWindow::gridPrinter() {
    // Made on first use: finding the printers asks the print system, which a window that
    // never prints need not wait for.
    if (!printer_) printer_ = std::make_unique<GridPrinter>();
    return *printer_;
}

const QAbstractItemModel* MainWindow::printGrid(QString* title) const {
    const FilePage* p = currentFilePage();
    const QAbstractItemModel* m = p ? p->printModel() : nullptr;
    // A grid with no rows counts as nothing to print.
    if (!m || m->rowCount() == 0) return nullptr;
    if (title) {
        const QTabWidget* tabs = tabs_[static_cast<std::size_t>(topic_)];
        *title = tabs->tabText(tabs->currentIndex());
        // The title is the tab's caption, plus the file name when the page has a file.
        if (!p->currentFile().isEmpty()) *title += " - " + QFileInfo(p->currentFile()).fileName();
    }
    return m;
}

namespace {
std::pair<int, int> pageOfStoreSet(DataSetId s) { return {shell::dataSet(s).topic, shell::dataSet(s).page}; }
}  // namespace

bool MainWindow::saveStoreSet(DataSetId set, bool asNew) {
    const auto [topic, page] = pageOfStoreSet(set);
    // A page with its own File handling saves the set itself, Save As included.
    if (FilePage* p = pageWidgetFile(topic, page)) return asNew ? p->fileSaveAs() : p->fileSave();
    // A set whose page has no File menu of its own is saved here.
    const shell::DataSetDesc& info = shell::dataSet(set);
    QString f = QString::fromStdString(data_.fileName(set));
    // The dialog opens for Save As and for a set with no file name yet; cancelling it returns
    // false.
    if (asNew || f.isEmpty()) f = askSaveFile(pageContext(), this, info.saveAsTitle, f, set);
    if (f.isEmpty()) return false;
    const shell::SaveOutcome r = shell::saveSetTo(data_, set, f.toStdString());
    // A failed save is reported and returns false.
    if (!r.ok) message(r.error);
    return r.ok;
}

bool MainWindow::newAll() {
    // Every page's edits are committed first, so the save questions and the emptied sets include
    // unfinished edits.
    for (int t = 1; t <= shell::kTopicCount; ++t)
        for (int pg = 0; tabs_[static_cast<std::size_t>(t)] && pg < tabs_[static_cast<std::size_t>(t)]->count(); ++pg)
            if (FilePage* p = filePageAt(t, pg)) p->commitEdits();
    // The questions offer Cancel, and a save from them always asks for a file, as Save As does.
    const shell::SaveBeforeUi ui{
        [this](const std::string& text, const std::string& caption) { return ask(text, caption, true); },
        [this](DataSetId s) { return saveStoreSet(s, true); }};
    const shell::NewResult r = shell::newSets(data_, shell::kNewAllOrder, ui);
    // A cancel returns false before the connection log is cleared or any change is announced.
    if (r.cancelled) return false;
    clearConnectionLog();
    // Each emptied set is announced by its change id. The system parameters use their file-only
    // id, the activity log counts as both the summary and the detailed log, and the rest use their
    // transfer id.
    for (DataSetId s : r.emptied) {
        if (s == DataSetId::SystemParameters) {
            notifyDataSetChanged(fileOnlyChangeId(DataSetId::SystemParameters));
        } else if (s == DataSetId::ActivityLog) {
            notifyDataSetChanged(static_cast<int>(TransferSet::SummaryLog));
            notifyDataSetChanged(static_cast<int>(TransferSet::DetailedLog));
        } else {
            notifyDataSetChanged(static_cast<int>(*shell::dataSet(s).transfer));
        }
    }
    openedFile_.clear();
    setTitle();
    status("All data cleared");
    return true;
}

bool MainWindow::settlePages(std::span<const DataSetId> sets) {
    for (DataSetId s : sets) {
        const auto [topic, page] = pageOfStoreSet(s);
        FilePage* p = filePageAt(topic, page);
        // Sets whose page has no FilePage are skipped.
        if (!p) continue;
        p->commitEdits();
        // Stops at the first page whose save question was not settled, returning false.
        if (p->fileModified() && !p->saveBefore()) return false;
    }
    return true;
}

// ---- actions ------------------------------------------------------------------------------

void MainWindow::connectAndLogin(bool smsKickOff) {
    // Every entry point checks the connect button, so the menu entry, shortcut and master button
    // cannot start a second login.
    if (!connect_->connectButton()->isEnabled()) return;
    collectSettings();
    if (smsKickOff) {
        // "Send SMS kickoff then start server listening": the SMS kick-off, whatever the list says.
        k_.bKrCommServerSendLoginBySMS = true;
        // The SMS kick-off sends by SMS and not by DTMF, and takes the dialled passcode when one
        // is set.
        k_.bKrCommServerSetLoginByDTMF = false;
        if (!k_.sKRcommDialPasscode.empty()) k_.sKRcommPasscode = k_.sKRcommDialPasscode;
    }
    // The dialled passcode mirrors the main one when that is set. Passcode 1234 is copied into the
    // dial field, while an empty passcode leaves the dial field as it was.
    k_.sKRcommDialPasscode = k_.sKRcommPasscode.empty() ? k_.sKRcommDialPasscode : k_.sKRcommPasscode;
    controls_->setPortDebug(k_.bKrCommTerminalDebug);
    controls_->setTerminalManualMode(k_.bKRcommTerminalManual);
    // The progress page is shown unless the terminal is in front.
    if (topic_ != shell::TOPIC_TERMINAL && shell::topicEnabled(shell::TOPIC_CONNECT, k_))
        showTopic(shell::TOPIC_CONNECT, shell::kConnectProgressPage);
    orch_->connLogin(false);
}

int MainWindow::connectionMethod() {
    // Asking for the method also collects the pages' fields into the settings.
    collectSettings();
    return connect_->selectedMethod();
}

void MainWindow::loginWithSerial(const std::string& serial) {
    const int m = connect_->selectedMethod();
    // The field the selected method logs in with: the dialled methods have their own.
    QLineEdit* field =
        shell::loginSerialForMethod(m, "a", "") == "a" ? connect_->serialEdit() : connect_->dialSerialEdit();
    // The field is picked by probing loginSerialForMethod with "a" for the lead serial and "" for
    // the dialled one: getting "a" back means the method logs in with the lead field.
    field->setText(q(serial));
    // The login then reads the serial number just written into the field.
    connectAndLogin();
}

void MainWindow::logoutAndDisconnect() {
    // The button and menu entry do nothing while the disconnect purpose is Disabled.
    if (orch_->disconnectPurpose() != shell::DisconnectPurpose::Disabled) orch_->disconnectClicked();
}

bool MainWindow::run(shell::Job job, std::function<void(const shell::JobProgress&)> progress,
                     std::function<void(const shell::JobOutcome&)> done) {
    // A transfer is a job too and holds the runner; the page hears why it cannot start.
    if (orch_->busy()) {
        // While a transfer runs, the refusal reaches done from the event loop and true is
        // returned, so the caller handles it as a finished job with an error.
        if (done)
            QTimer::singleShot(0, this, [done] { done(shell::JobOutcome::refused("A transfer is already running.")); });
        return true;
    }
    // Otherwise the job host decides whether the job starts.
    return jobs_->start(std::move(job), std::move(progress), std::move(done));
}

bool MainWindow::transfer(std::function<bool(shell::Orchestrator&)> start, std::function<void()> refused) {
    if (orch_->busy()) {
        // Two checks: a transfer in progress, then any job on the host or on the session's runner.
        message("A transfer is already running.");
        return false;
    }
    if (jobs_->running() || session_->jobs().running()) {
        message("Another operation is running.");
        return false;
    }
    // The transfer controls are off from the click on, not from when the job's worker
    // gets to it, and busy() holds until the job's outcome is back here.
    orch_->setQueued(true);
    // The controls go off at the click, before the worker starts the chain.
    transferControls(false);
    // Not started after all: the controls come back as after a page's work.
    const auto giveBack = [this] {
        // giveBack clears the queued mark. It enables the controls only when the engine is logged
        // in, idle at the PC menu and inCanPass() is false.
        orch_->setQueued(false);
        const shell::ILinkEngine& e = session_->engine();
        transferControls(e.loggedIn() && e.atPcMenuIdle() && !e.inCanPass());
    };
    const bool started = jobs_->start(
        shell::chainJob(*orch_, *transferTimer_, "transfer", std::move(start)), {},
        [this, giveBack, refused = std::move(refused)](const shell::JobOutcome& out) {
            // A job that ran, whatever its result, restores the controls to the state
            // transferControls last recorded.
            if (out.end != shell::JobEnd::Refused) {
                // The pages hear the controls' state again now that nothing runs (a grid
                // is read-only while a transfer is busy).
                orch_->setQueued(false);
                transferControls(transfersOn_);
                return;
            }
            // The orchestrator has said why it did not start; the runner's words are shown.
            if (!out.error.empty()) message(out.error);
            // A refusal also calls the caller's refused callback once the controls are back.
            giveBack();
            if (refused) refused();
        });
    if (!started) {
        // The host refusing the job takes the same path as a refusal, with its own message.
        giveBack();
        message("Another operation is running.");
    }
    return started;
}

std::string MainWindow::loginSerial() const {
    // Both fields are trimmed; loginSerialForMethod picks the one the selected method uses.
    return shell::loginSerialForMethod(connect_->selectedMethod(),
                                       connect_->serialEdit()->text().trimmed().toStdString(),
                                       connect_->dialSerialEdit()->text().trimmed().toStdString());
}

std::string MainWindow::controllerSerial() const {
    // Empty once shutdown() has reset the session.
    return session_ ? session_->engine().validSerialNumber() : std::string();
}

void MainWindow::openFile(const QString& path) {
    const shell::OpenedFile r = shell::openDataSetFile(data_, path.toStdString(), k_);
    // A file no reader accepts is reported, with the note and the read message added when they
    // hold text.
    if (!r.set) {
        message("The file " + path.toStdString() + " is not a data set file this program reads." +
                (r.note.empty() ? "" : "\n" + r.note) + (r.read.message().empty() ? "" : "\n" + r.read.message()));
        return;
    }
    openedFile_ = path;
    // The page's Save writes back to the file it came from.
    data_.setFileName(r.set->id, path.toStdString());
    // After the set takes the file's name, the title, pages and matching topic follow; a set with
    // no page (topic 0) leaves the view as it is.
    setTitle();
    notifyDataSetChanged(static_cast<int>(*r.set->transfer));
    if (const auto [topic, page] = pageOfSet(*r.set->transfer); topic > 0) showTopic(topic, page);
    // The status line names the set and counts the records read.
    status(fmt::format("{} read: {} records", r.set->title, r.read.records));
    if (!r.note.empty()) message(r.note);
}

void MainWindow::chooseTheme() {
    QDialog d(this);
    d.setWindowTitle("Configure application");
    auto* f = new QFormLayout(&d);
    auto* splash = new QCheckBox("Show splash screen");
    splash->setChecked(k_.bKRcommShowSplash);
    auto* theme = new QComboBox;
    theme->addItems({shell::kThemeNames[0], shell::kThemeNames[1]});
    theme->setCurrentIndex(k_.nCurrentAppTheme == 1 ? 1 : 0);
    f->addRow(splash);
    f->addRow("Theme:", theme);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    f->addRow(buttons);
    // Cancel leaves the settings unchanged.
    if (d.exec() != QDialog::Accepted) return;
    k_.bKRcommShowSplash = splash->isChecked();
    k_.nSavedAppTheme = theme->currentIndex();
    // Only the saved theme changes; the current theme was fixed at construction, so the user is
    // told the change waits for the next start.
    if (k_.nSavedAppTheme != k_.nCurrentAppTheme) message(shell::kThemeChanged);
}

void MainWindow::collectSettings() {
    connect_->toSettings(k_);
    // Each topic's remembered page goes back into the settings.
    k_.nKRcommPage = pages_[shell::TOPIC_CONNECT];
    k_.nKRphonePage = pages_[shell::TOPIC_PHONE];
    k_.nKRrelayPage = pages_[shell::TOPIC_TONES];
    k_.nKRperPage = pages_[shell::TOPIC_PERIODS];
    k_.nKRadditionalPage = pages_[shell::TOPIC_FUNCTIONS];
    state_.engineering.page = pages_[shell::TOPIC_ENGINEERING];
    state_.startTopic = topic_;
    const QList<int> sizes = strip_->sizes();
    // The status panel's width is stored, never less than 26.
    if (!sizes.isEmpty()) k_.nKRlinkWidth = std::max(26, sizes.first());
    // normalGeometry keeps the restored size and place of a maximised or minimised window; the
    // state is stored separately.
    const QRect g = normalGeometry();
    state_.window = {g.top(), g.left(), g.width(), g.height(), isMaximized() ? 2 : (isMinimized() ? 1 : 0)};
}

void MainWindow::saveSettingsNow() {
    collectSettings();
    // A failed save leaves userSaved_ as it was.
    const data::StoreStatus st = data::saveUserSettings(loaded_, state_);
    if (!st.ok) {
        message("The settings could not be saved: " + st.error);
        return;
    }
    // userSaved_ tells shutdown() to keep the command line's values in the settings.
    userSaved_ = true;
    status("Settings saved");
}

// ---- closing ------------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* e) {
    // After shutdown() has run, the close is accepted with no further questions.
    if (shutDown_) {
        e->accept();
        return;
    }
    // Edits held by pages count, and pages whose sets the orchestrator does not ask about
    // ask their own question (the journal settles itself before this runs).
    const bool quiet = qEnvironmentVariableIsSet("KYRENLINK_NO_DIALOGS");
    shell::UnsavedSets unsaved;
    // With KYRENLINK_NO_DIALOGS set, or once the questions were asked for this close, no page is
    // asked and the unsaved list stays empty.
    if (!closeAsked_ && !quiet) {
        // These five pages get no question of their own, because the orchestrator asks about their
        // sets through the unsaved list below.
        const std::pair<int, int> asked[] = {pageOfSet(TransferSet::CallPoints), pageOfSet(TransferSet::IncomingNumbers),
                                             pageOfSet(TransferSet::EntryCodes), pageOfSet(TransferSet::TimePeriods),
                                             pageOfSet(TransferSet::DetailedLog)};
        for (int t = 1; t <= shell::kTopicCount; ++t)
            for (int pg = 0; tabs_[static_cast<std::size_t>(t)] && pg < tabs_[static_cast<std::size_t>(t)]->count(); ++pg) {
                FilePage* p = filePageAt(t, pg);
                // The journal page is skipped, as it settles itself.
                if (!p || dynamic_cast<JournalPage*>(p)) continue;
                p->commitEdits();
                // Edits are committed on every page, including the five whose question is left to
                // the orchestrator.
                if (std::find(std::begin(asked), std::end(asked), std::pair{t, pg}) != std::end(asked)) continue;
                if (p->fileModified() && !p->saveBefore()) {
                    // Declining a page's save question cancels the close.
                    e->ignore();
                    return;
                }
            }
        using S = DataSetId;
        // The five flags follow the order of the sets in `asked`.
        unsaved = {shell::setUnsaved(data_, S::CallPoints), shell::setUnsaved(data_, S::IncomingNumbers),
                   shell::setUnsaved(data_, S::EntryCodes), shell::setUnsaved(data_, S::TimePeriods),
                   shell::setUnsaved(data_, S::ActivityLog)};
    }
    // The orchestrator logs out first when linked and comes back through closeWindow(); its
    // questions are asked once per close.
    if (!orch_->closeQuery(unsaved)) {
        // A nonzero closing state means the orchestrator is mid-close, so its questions are not
        // repeated when it closes the window later.
        closeAsked_ = orch_->closingState() != 0;
        e->ignore();
        return;
    }
    // The settings are saved in shutdown() before the window goes.
    shutdown();
    e->accept();
}

void MainWindow::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    collectSettings();
    // The port watcher goes first, so no port change reaches the connect pages during shutdown.
    delete ports_;
    ports_ = nullptr;
    // The engine is stopped and joined with its notifications neutralised before anything
    // it touches is freed: a link thread waiting for room in the queue is let go first.
    notify_->neutralise();
    // Pages hear closing before the job host and the link controls stop.
    emit hub_->closing();
    jobs_->shutdown();
    controls_->stop();
    // The orchestrator goes before the controls and the session it was built on.
    orch_.reset();
    controls_.reset();
    session_.reset();
    // What the command line set for this run is written only when the user saved it.
    const std::size_t j1 = shell::CONNMETHOD_J1;
    // A command-line value is restored from the snapshot only while it still holds what the
    // command line gave, so a port the user changed in the window stays.
    if (!userSaved_) {
        if (run_.port && k_.sKRcommIFacePort[j1] == *run_.port) {
            k_.sKRcommIFacePort[j1] = beforeRun_.sKRcommIFacePort[j1];
            k_.nKRcommIFace = beforeRun_.nKRcommIFace;
            k_.bKRcommMethodJ1 = beforeRun_.bKRcommMethodJ1;
        }
        if (run_.baudIndex && k_.nKRcommIFaceBaud[j1] == *run_.baudIndex)
            k_.nKRcommIFaceBaud[j1] = beforeRun_.nKRcommIFaceBaud[j1];
        // The serial number cleared for a command-line passcode comes back only if nothing has
        // filled it since.
        if (run_.passcode && k_.sKRcommSerialNo.empty()) k_.sKRcommSerialNo = beforeRun_.sKRcommSerialNo;
    }
    const data::StoreStatus st = data::saveUserSettings(loaded_, state_);
    // Errors go to standard error, since the window may already be gone.
    if (!st.ok) std::fprintf(stderr, "kyrenlink: the settings were not saved: %s\n", st.error.c_str());
}

// "Upload all" and "Download all" are the transfer controls this window has so far.
void MainWindow::transferControls(bool enabled) {
    // The Progress page's bar: busy while the login runs, full once it went through.
    QProgressBar* bar = connect_->progressBar();
    // A maximum of 0 is the busy bar set by connecting(). The first enabling after a login fills
    // it, and later enablings leave the bar alone.
    if (enabled && !loginReached_ && bar->maximum() == 0) {
        bar->setRange(0, 1);
        bar->setValue(1);
    }
    if (enabled) loginReached_ = true;
    transfersOn_ = enabled;
    // The master transfer buttons also need their option switched on.
    masterUpload_->setEnabled(enabled && k_.bKrOptionUploadAll);
    masterDownload_->setEnabled(enabled && k_.bKrOptionDownloadAll);
    // The pages hear the same state through the hub.
    emit hub_->transferControlsEnabled(enabled);
}

void MainWindow::closeWindow() {
    // The close is deferred to the event loop, so the orchestrator's call returns before
    // closeEvent runs.
    QTimer::singleShot(0, this, &QWidget::close);
}

// ---- IShellUi -----------------------------------------------------------------------------

void MainWindow::message(const std::string& text) {
    // Every message is recorded, even when dialogs are off.
    shownMessages_ << q(text);
    if (qEnvironmentVariableIsSet("KYRENLINK_NO_DIALOGS")) {
        std::fprintf(stderr, "kyrenlink: %s\n", text.c_str());
        return;
    }
    QMessageBox::information(this, "Ky-Ren Link", lines(text.c_str()));
}

shell::IShellUi::Answer MainWindow::ask(const std::string& text, const std::string& title, bool withCancel) {
    auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    // Any answer other than Yes or No, such as closing the box, is Cancel.
    switch (QMessageBox::question(this, q(title), lines(text.c_str()), buttons)) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return Answer::Cancel;
    }
}

void MainWindow::status(const std::string& text) {
    fields_["status"]->setText(q(text));
    // While messageShown_ is set, shell::statusLineReplaces decides whether a link status may
    // overwrite the message.
    messageShown_ = true;
}

void MainWindow::clearStatus(const std::string& text) {
    // Only a message still on show is cleared. The field then shows the last link status, or the
    // placeholder when there is none and no link.
    if (text.empty() || fields_["status"]->text() != q(text)) return;
    fields_["status"]->setText(q(linkStatus_.empty() && !session_->engine().linked()
                                     ? std::string(shell::StatusPlaceholders::status)
                                     : linkStatus_));
    messageShown_ = false;
}

void MainWindow::transferEnded(TransferSet set, shell::TransferJob::Direction d, const shell::TransferOutcome& o) {
    // After a download, the archive comparison replaces the end text when it has something to say.
    status(shell::transferEndedText(set, d == shell::TransferJob::Direction::Upload, o));
    // After a download, what it changed since the site's last visit in the archive.
    if (!o.ok || d != shell::TransferJob::Direction::Download) return;
    const std::string since = shell::archive::changesSinceLastVisit(k_, state_.basePaths, session_->engine().validSerialNumber(),
                                                                    {&shell::dataSet(set)}, data_)
                                  .statusText();
    if (!since.empty()) status(since);
}

void MainWindow::connectControls(bool enabled) {
    connect_->setConnectEnabled(enabled);
    // The connect page's button, the master button and the menu entry stay in step.
    masterConnect_->setEnabled(enabled);
    connectAct_->setEnabled(enabled);
}

void MainWindow::showConnectPage(shell::ConnPage page) {
    showTopic(shell::TOPIC_CONNECT,
              page == shell::ConnPage::Login ? shell::kConnectLoginPage : shell::kConnectMethodsPage);
}

void MainWindow::disconnectPurpose(shell::DisconnectPurpose p) {
    const bool on = p != shell::DisconnectPurpose::Disabled;
    // The caption follows the purpose, and all three logout controls are off while it is Disabled.
    masterLogout_->setText(lines(shell::disconnectCaption(p)));
    masterLogout_->setEnabled(on);
    connect_->logoutButton()->setEnabled(on);
    logoutAct_->setEnabled(on);
}

// ---- engine notifications -----------------------------------------------------------------

// The engine clears the line when its port is closed; with no link that reads "Not connected".
void MainWindow::statusLine(const std::string& text, bool linked) {
    // linkStatus_ keeps the status even when it is not shown, for clearStatus to fall back on.
    linkStatus_ = shell::statusLineShown(text, k_.bKRcommTerminalManual);
    connect_->httpTestState(text);  // Connect pages: the HTTP test's state
    if (!shell::statusLineReplaces(text, messageShown_)) return;
    messageShown_ = false;
    // An empty line with no link shows the placeholder instead of nothing.
    fields_["status"]->setText(q(text.empty() && !linked ? shell::StatusPlaceholders::status : linkStatus_));
}

// Connect pages: the PC modem's reports go to the modem panel.
void MainWindow::modemPortLabel(const std::string& text) { connect_->modemPanel().modemPortLabel(text); }
void MainWindow::modemMessage(const std::string& text) { connect_->modemPanel().modemMessage(text); }
void MainWindow::modemSignal(const std::string& level, int bars) { connect_->modemPanel().modemSignal(level, bars); }

// The log class is not used; lines are batched through appendLog.
void MainWindow::logLine(const std::string& text, int) { appendLog(q(text)); }

void MainWindow::lamp(TLinkLampMode mode, bool lit) { lamp_->set(mode, lit); }

void MainWindow::progress(int position, int min, int max) {
    connect_->progressBar()->setRange(min, max);
    connect_->progressBar()->setValue(position);
    // The pages get the same progress through the hub.
    emit hub_->progressChanged(position, min, max);
}

void MainWindow::connecting() {
    // loginReached_ is reset only by the first connecting report of a login; later reports in the
    // same attempt keep it.
    if (!loginPending_) loginReached_ = false;
    loginPending_ = true;
    // A range of 0..0 makes the bar a busy indicator until the login gets through.
    if (!loginReached_) connect_->progressBar()->setRange(0, 0);
    connectControls(false);
    orch_->setDisconnectPurpose(shell::DisconnectPurpose::Logout);
}

// The passcode message is shown only for a pending login that never reached the menus, and never
// during shutdown.
void MainWindow::disconnected(const std::optional<std::string>& passcodeRefusal) {
    // A login that never reached the menus because the passcode was not taken says so.
    if (loginPending_ && !loginReached_ && !shutDown_ && passcodeRefusal)
        message(shell::passcodeRefusedText(*passcodeRefusal));
    loginPending_ = false;
    if (connect_->progressBar()->maximum() == 0) {  // the login never got through
        connect_->progressBar()->setRange(0, 1);
        connect_->progressBar()->setValue(0);
    }
    connectControls(true);
    orch_->setDisconnectPurpose(shell::DisconnectPurpose::Disabled);
    transferControls(false);
    // Without "remember login", the login fields and the stored phone, serial, passcode and panel
    // numbers are forgotten at every disconnect.
    if (!k_.bKRcommCfgLoginRemember) {
        connect_->clearLogin();
        k_.sKRcommPhoneNo.clear(), k_.sKRcommSerialNo.clear(), k_.sKRcommPasscode.clear();
        k_.sKRcommDialSerialNo.clear(), k_.sKRcommDialPasscode.clear(), k_.sKRcommPanelNo.clear();
    }
}

void MainWindow::informationReset() {
    using P = shell::StatusPlaceholders;
    // Fields that have a placeholder get it back; the others are emptied.
    for (const auto& [name, text] : {std::pair{"serial", P::serial}, {"firmware", P::firmware}, {"time", P::time},
                                     {"psu", P::psu}, {"temperature", P::temperature}, {"humidity", P::humidity}})
        fields_[name]->setText(text);
    for (const char* name : {"bridge", "menu", "gsm", "bars"}) fields_[name]->clear();
}

void MainWindow::menuLocation(const std::string& label) { fields_["menu"]->setText(q(label)); }
void MainWindow::serialNumber(const std::string& v) { fields_["serial"]->setText(q(v)); }
void MainWindow::firmware(const std::string& v) { fields_["firmware"]->setText(q(v)); }
void MainWindow::bridgeType(const std::string& v) { fields_["bridge"]->setText(q(v)); }
void MainWindow::timeAndDate(const std::string& line, const std::string&, const std::string&) {
    fields_["time"]->setText(q(line));
}
void MainWindow::voltages(const std::string& v) { fields_["psu"]->setText(q(v)); }
void MainWindow::temperature(const std::string& v) { fields_["temperature"]->setText(q(v)); }
void MainWindow::humidity(const std::string& v) {
    fields_["humidity"]->setText(q(v));
    // The humidity field is hidden while the controller reports none.
    fields_["humidity"]->setVisible(!v.empty());
}
void MainWindow::gsmOperator(const std::string& v) { fields_["gsm"]->setText(q(v)); }
void MainWindow::gsmSignalBars(int bars) {
    // A value from 0 to 4 repeats the character 0x2582 + bars, bars times: 3 gives three copies of
    // U+2585, 0 an empty field. Other values leave the field as it was.
    if (bars >= 0 && bars <= 4) fields_["bars"]->setText(QString(bars, QChar(0x2582 + bars)));
}

QString MainWindow::stripText(const QString& field) const {
    auto it = fields_.find(field);
    // An unknown field name gives an empty string.
    return it == fields_.end() ? QString() : it->second->text();
}

int MainWindow::lampMode() const { return lamp_->mode(); }

// Log lines arrive one by one; they are shown in batches so a busy link does not redraw
// the view for every line.
void MainWindow::appendLog(const QString& line) {
    pendingLog_ << line;
    // Only the first pending line schedules the flush, 30 ms later; lines that arrive meanwhile
    // join the same batch.
    if (pendingLog_.size() == 1) QTimer::singleShot(30, this, &MainWindow::flushLog);
}

void MainWindow::flushLog() {
    if (pendingLog_.isEmpty()) return;
    // The batch is appended as one block of lines.
    connect_->log()->appendPlainText(pendingLog_.join('\n'));
    pendingLog_.clear();
}

void MainWindow::clearConnectionLog() {
    // Pending lines are dropped too, so a flush already scheduled adds nothing back.
    pendingLog_.clear();
    connect_->log()->clear();
}

void MainWindow::clearTerminal() {
    screen_.clear();
    repaintTerminal();
}

void MainWindow::terminalChar(std::uint8_t c) {
    // Characters enter the screen model at once, but the view is redrawn at most once per 30 ms.
    screen_.put(c);
    if (!terminalDirty_) {
        terminalDirty_ = true;
        QTimer::singleShot(30, this, &MainWindow::repaintTerminal);
    }
}

void MainWindow::repaintTerminal() {
    terminalDirty_ = false;
    // terminal_ is null until terminalPage() has built the view.
    if (terminal_) terminal_->setPlainText(q(screen_.text()));
}

void MainWindow::echoLine(const std::string& text) { echo_->setText(q(text)); }

// The engine is done with the transfer list: a capture's lines come with the event, and the
// user is asked a second later, as the controller's menu settles.
void MainWindow::terminalTransfer(TLinkTermEvent event, const std::vector<std::string>& captured) {
    // Each event is handled one second later.
    constexpr int kSettle = 1000;
    if (event == TLinkTermEvent::FileWanted) {
        QTimer::singleShot(kSettle, this, [this] {
            // The timer can fire after shutdown(), when the controls are gone.
            if (shutDown_) return;
            if (auto lines = termPage_->fileToSend()) {
                // termList_ is the list whose address the controls got at construction, so filling
                // it and calling sendTerminalList sends these lines.
                termList_ = std::move(*lines);
                controls_->sendTerminalList();
            }
        });
        return;
    }
    // An info capture is kept only when its setting is on.
    if (event == TLinkTermEvent::InfoCaptured && !k_.bKRcommCfgTermEsave71) return;
    const shell::CaptureKind kind = event == TLinkTermEvent::FileCaptured ? shell::CaptureKind::DataSet
                                    : event == TLinkTermEvent::LogCaptured ? shell::CaptureKind::Log
                                                                           : shell::CaptureKind::Info;
    // The captured lines are copied into the lambda, since the caller's vector need not live
    // another second.
    QTimer::singleShot(kSettle, this, [this, kind, lines = captured] {
        if (shutDown_) return;
        termPage_->captured(kind, lines);
        refreshFileMenu();
    });
}

}  // namespace kr::gui

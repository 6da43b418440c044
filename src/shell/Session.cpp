/*
 * Runs one controller link for a front end. SessionNotify stands between the engine and the
 * caller: it keeps the status line, the "ERR: " lines and counts of connects and disconnects,
 * forwards every event to the window's adapter, and its lamp tick paces waiting jobs. Session
 * builds the link from its setup; connect or openBoardLine then records the disconnect and
 * received-character counts and marks the error list, so later failures judge only this
 * connection. connect, waitQueriesServed and logout each wait on the engine and turn how the wait
 * ended into a failure text, of which the first is kept. logout always stops the engine, and the
 * destructor logs out first while connected.
 */
#include "shell/Session.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "link/LinkInfo.h"
#include "shell/CanBus.h"
#include "common/VisibleText.h"
#include "shell/KickOffDtmf.h"
#include "shell/KickOffSms.h"
#include "link/LinkLogin.h"

namespace kr::shell {

namespace {

// Local wall-clock time as HH:MM:SS.mmm for log lines; the milliseconds are the epoch count modulo
// 1000, so 1234567 ms since the epoch gives ".567".
std::string timeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

}  // namespace

// What the engine reports, kept for the session, written to the connection log and passed
// on to a window's adapter.
class SessionNotify final : public ILinkNotify, public ILinkInfoNotify {
public:
    // info_ is the forward adapter seen as an ILinkInfoNotify; the dynamic_cast gives null when
    // the adapter lacks that interface or forward is null, and the information calls are then
    // dropped.
    SessionNotify(const SessionSetup& s, EngineTicks& ticks)
        : ticks_(ticks), sink_(s.logSink), onChar_(s.onTerminalChar), fwd_(s.forward), info_(dynamic_cast<ILinkInfoNotify*>(s.forward)) {}

    // The status is stored under the lock, but the adapter is called after the lock is released,
    // so the adapter is never called while m_ is held.
    void statusLine(const std::string& text, bool linked) override {
        {
            std::lock_guard lk(m_);
            status_ = text;
        }
        if (fwd_) fwd_->statusLine(text, linked);
    }
    void logLine(const std::string& text, int cls) override {
        {
            std::lock_guard lk(m_);
            // Failure messages quote the controller: its control characters made visible.
            if (cls == 5 && text.rfind("ERR: ", 0) == 0) errors_.push_back(visibleText(text));
        }
        // Control characters as <0D>, so a line stays one line and no escape reaches a terminal.
        if (sink_) sink_(timeStamp() + " " + visibleText(text));
        // The adapter gets the raw text; only the log sink and the kept errors see the visible
        // form.
        if (fwd_) fwd_->logLine(text, cls);
    }
    void connecting() override {
        // engineFailure adds its login hints only when this count shows that a connection was
        // attempted.
        connecting_.fetch_add(1);
        if (fwd_) fwd_->connecting();
    }
    void disconnected(const std::optional<std::string>& passcodeRefusal) override {
        // Session compares this count with the one taken when connecting: any rise means the link
        // ended.
        disconnected_.fetch_add(1);
        if (fwd_) fwd_->disconnected(passcodeRefusal);
    }
    void terminalChar(std::uint8_t c) override {
        if (onChar_) onChar_(c);
        if (fwd_) fwd_->terminalChar(c);
    }
    // Called every tick: it also paces the jobs waiting on the engine.
    void lamp(TLinkLampMode mode, bool lit) override {
        ticks_.tick();
        if (fwd_) fwd_->lamp(mode, lit);
    }
    void progress(int position, int min, int max) override { if (fwd_) fwd_->progress(position, min, max); }
    void transferControlsOff() override { if (fwd_) fwd_->transferControlsOff(); }
    void transferControlsOn() override { if (fwd_) fwd_->transferControlsOn(); }
    void loggedInControls() override { if (fwd_) fwd_->loggedInControls(); }
    void informationReset() override { if (fwd_) fwd_->informationReset(); }
    void idleStateChanged(bool idle) override { if (fwd_) fwd_->idleStateChanged(idle); }
    void menuLocation(const std::string& label) override { if (fwd_) fwd_->menuLocation(label); }
    void modemPortLabel(const std::string& text) override { if (fwd_) fwd_->modemPortLabel(text); }
    void modemMessage(const std::string& text) override { if (fwd_) fwd_->modemMessage(text); }
    void clearConnectionLog() override { if (fwd_) fwd_->clearConnectionLog(); }
    void clearTerminal() override { if (fwd_) fwd_->clearTerminal(); }
    void moduleTerminalChar(std::uint8_t c) override { if (fwd_) fwd_->moduleTerminalChar(c); }
    void echoLine(const std::string& text) override { if (fwd_) fwd_->echoLine(text); }
    void loginBeep() override { if (fwd_) fwd_->loginBeep(); }
    void terminalTransfer(TLinkTermEvent event, const std::vector<std::string>& lines) override {
        if (fwd_) fwd_->terminalTransfer(event, lines);
    }
    void stopRfidReadPhaseTimer() override { if (fwd_) fwd_->stopRfidReadPhaseTimer(); }
    void debugOutput(const std::string& text) override { if (fwd_) fwd_->debugOutput(text); }

    // The controller's information goes on to an adapter that shows it.
    void serialNumber(const std::string& v) override { if (info_) info_->serialNumber(v); }
    void firmware(const std::string& v) override { if (info_) info_->firmware(v); }
    void bridgeType(const std::string& v) override { if (info_) info_->bridgeType(v); }
    void timeAndDate(const std::string& line, const std::string& time, const std::string& date) override {
        if (info_) info_->timeAndDate(line, time, date);
    }
    void activeTimePeriodsHidden() override { if (info_) info_->activeTimePeriodsHidden(); }
    void activeTimePeriods(const std::array<bool, 10>& v) override { if (info_) info_->activeTimePeriods(v); }
    void inOutPeriodStates(const std::array<bool, 10>& v) override { if (info_) info_->inOutPeriodStates(v); }
    void voltages(const std::string& v) override { if (info_) info_->voltages(v); }
    void temperature(const std::string& v) override { if (info_) info_->temperature(v); }
    void humidity(const std::string& v) override { if (info_) info_->humidity(v); }
    void gsmOperator(const std::string& v) override { if (info_) info_->gsmOperator(v); }
    void gsmSignal(const std::string& v) override { if (info_) info_->gsmSignal(v); }
    void gsmSignalBars(int bars) override { if (info_) info_->gsmSignalBars(bars); }

    int disconnects() const { return disconnected_.load(); }
    int connects() const { return connecting_.load(); }
    std::string status() const {
        std::lock_guard lk(m_);
        return status_;
    }
    // The "ERR: " lines since mark(), each once, in order.
    std::vector<std::string> errorsSinceMark() const {
        std::lock_guard lk(m_);
        std::vector<std::string> out;
        // A linear search keeps first-seen order while dropping repeats, so A, B, A gives A, B.
        for (std::size_t i = mark_; i < errors_.size(); ++i)
            if (std::find(out.begin(), out.end(), errors_[i]) == out.end()) out.push_back(errors_[i]);
        return out;
    }
    // Later errorsSinceMark calls skip every error logged before this point; errors_ itself keeps
    // growing.
    void mark() {
        std::lock_guard lk(m_);
        mark_ = errors_.size();
    }

private:
    EngineTicks& ticks_;
    std::function<void(const std::string&)> sink_;
    std::function<void(std::uint8_t)> onChar_;
    ILinkNotify* fwd_;
    ILinkInfoNotify* info_;
    // Guards status_, errors_ and mark_, which the notification calls write while Session's const
    // readers read them; mutable so those readers can lock it.
    mutable std::mutex m_;
    std::string status_;
    std::vector<std::string> errors_;
    std::size_t mark_ = 0;
    // Atomic, so disconnects() and connects() read them without taking m_.
    std::atomic<int> connecting_{0}, disconnected_{0};
};

namespace {

// Builds the link with the setup's port factory and this session's notifier, applies the link
// settings and manual-terminal mode, and takes the time scale from the setup when positive, else
// from the environment.
std::unique_ptr<TKrLink> makeLink(const SessionSetup& s, ILinkNotify* notify) {
    TKrLink::Options o;
    o.portFactory = s.portFactory;
    o.notify = notify;
    auto link = std::make_unique<TKrLink>(std::move(o));
    TKrLinkEngine(*link).applySetup(s.link, s.sysTitle, s.uninitialised);
    link->setbTerminalManualMode(s.terminal);
    link->setTimeScale(s.timeScale > 0 ? s.timeScale : timeScaleFromEnvironment());
    return link;
}

}  // namespace

// KYREN_TIME_SCALE must be a whole decimal number in 1..kMaxTimeScale with nothing after it;
// unset, empty, "3x", "0" or too large all give 1, while "4" gives 4.
int timeScaleFromEnvironment() {
    const char* v = std::getenv("KYREN_TIME_SCALE");
    if (!v || !*v) return 1;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 1 || n > TKrLink::kMaxTimeScale) return 1;
    return static_cast<int>(n);
}

// notify_ and link_ read setup_ after it has been moved in, and link_ needs notify_'s pointer, so
// these members must keep this order of declaration.
Session::Session(SessionSetup setup)
    : setup_(std::move(setup)),
      notify_(std::make_unique<SessionNotify>(setup_, ticks_)),
      link_(makeLink(setup_, notify_.get())),
      engine_(*link_),
      jobs_(*this) {}

// A session still connected sends its disconnect first (up to 30 s); stop then runs in either
// case.
Session::~Session() {
    if (connected_) logout(std::chrono::seconds(30));
    link_->stop();
}

// Created on first use and kept for the session's life.
CanBus& Session::canBus() {
    if (!canBus_) canBus_ = std::make_unique<CanBus>();
    return *canBus_;
}

bool Session::loggedIn() const {
    const TLinkState s = link_->state();
    // In terminal mode, logged in means the state lies in the manual-terminal range of TLinkState;
    // otherwise the engine's own logged-in flag decides.
    if (setup_.terminal) return s >= LSTATE_MANUALTERMINALSETIDLE && s <= LSTATE_MANUALTERMINALSENDFILE;
    return link_->FbKyRenLoggedIn.load();
}

bool Session::linkEnded() const { return notify_->disconnects() > disconnectsAtConnect_; }

bool Session::linked() const { return connected_ && !linkEnded(); }

// Only the first reason is kept, so a later logout failure does not hide the cause; failed_ is set
// every time.
void Session::setFailure(std::string why) {
    failed_ = true;
    if (failure_.empty()) failure_ = std::move(why);
}

// Joins the "ERR: " lines since the mark with "; ", else uses the status line, else a fixed text.
// During login, after a connect attempt, it adds a hint: nothing received since connecting points
// at the port, lead or baud rate, while "no response to login" with traffic points at the
// passcode.
std::string Session::engineFailure(bool duringLogin) const {
    std::string why;
    for (const auto& e : notify_->errorsSinceMark()) why += (why.empty() ? "" : "; ") + e;
    if (why.empty()) why = notify_->status();
    if (why.empty()) why = "the link ended";
    if (duringLogin && notify_->connects() > 0) {
        if (linkLogin(*link_).rxCharsTotal() == rxAtConnect_)
            why += " (nothing was received from the controller: check the port, the lead and the baud rate)";
        else if (why.find("no response to login") != std::string::npos)
            why += " (the controller answered but did not accept the passcode)";
    }
    return why;
}

bool Session::connect(std::chrono::milliseconds timeout) {
    // An unsupported link type fails before the engine starts, so there is nothing to stop or log
    // out.
    if (!engine_.supportsLinkType(setup_.link.linkType)) {
        setFailure(fmt::format("the {} method is not available in this version; use the J1 serial lead",
                               connMethodName(setup_.link.linkType)));
        return false;
    }
    TKrLink& k = *link_;
    k.start();  // after its first tick, the clean-up: what is counted next is this link's
    // An optional SMS or DTMF kick-off runs on the started link before the connect command; if it
    // fails, the engine is stopped and connected_ stays false.
    if (const auto& ko = setup_.kickOff) {
        const auto cancelled = [this] { return setup_.cancelled && setup_.cancelled(); };
        std::string why;
        bool ok = false;
        if (ko->kind == SessionSetup::KickOffKind::Sms) {
            SmsKickOffIo io;
            // SMS kick-off lines are masked by the link before they reach the notifier, which also
            // writes them to the connection log.
            io.log = [this](const std::string& line) { notify_->logLine(link_->masked(line), 0); };
            io.show = ko->showSms;
            ok = runSmsKickOff(k, ko->settings, ko->advertise, ko->time, cancelled, why, io);
        } else {
            DtmfKickOff kick(k, ko->settings, nullptr, ko->advertise);
            ok = kick.run(ko->time, cancelled);
            why = kick.why();
        }
        if (!ok) {
            setFailure("kick-off failed: " + why);
            k.stop();
            return false;
        }
    }
    // Taken after the kick-off, so its disconnects and received characters do not count against
    // this connection; mark() likewise drops earlier "ERR: " lines.
    disconnectsAtConnect_ = notify_->disconnects();
    rxAtConnect_ = linkLogin(k).rxCharsTotal();
    notify_->mark();
    // Set before the wait, so the logout that closes a failed connect still posts a disconnect.
    connected_ = true;

    // The connection's outcome comes when the login's own queries are served (or the
    // terminal is reached), or when the link has ended and the engine has cleaned up.
    CommandWait wait;
    wait.cancelled = [this] { return cancelled(); };
    wait.most = timeout;
    const AwaitedCommand got = awaitCommand(k, k.postCommand(LINKCMND_CONNECT), wait);
    using End = AwaitedCommand::End;
    switch (got.end) {
        case End::Outcome:
            // A query of the login's round that failed is logged; the login itself stands.
            if (got->done() || loggedIn()) return true;
            // With the link already gone, clearing connected_ makes the logout below only stop the
            // engine.
            if (linkEnded()) connected_ = false;
            setFailure("not logged in: " + engineFailure(true));
            break;
        case End::Cancelled: setFailure("interrupted before the login was complete"); break;
        case End::Refused: setFailure("not logged in: the engine's command queue is full"); break;
        // No outcome arrived; the text depends on whether the engine already counts as logged in,
        // and a 90000 ms timeout reads "no result after 90 s" (whole seconds, rounded down).
        case End::TimedOut:
        case End::NotStarted:
        case End::Lost:
            setFailure(loggedIn() ? fmt::format("no result after {} s", timeout.count() / 1000)
                                  : fmt::format("not logged in after {} s", timeout.count() / 1000));
            break;
    }
    // Every failed path ends here; the failure is already recorded, so logout's own failure cannot
    // replace it.
    logout(std::chrono::seconds(60));
    return false;
}

// Starts a manufacturing run: its flags are set before start, counts and mark are taken as in
// connect, and the connect command is only posted, its id kept in boardLine_ for a later wait; 0
// means the queue refused it.
bool Session::openBoardLine(bool dFile) {
    if (!engine_.supportsLinkType(setup_.link.linkType)) {
        setFailure(fmt::format("the {} method is not available in this version; use the J1 serial lead",
                               connMethodName(setup_.link.linkType)));
        return false;
    }
    TKrLink& k = *link_;
    k.FbManufacturingMode = true;
    k.FbManfDFileRequired = dFile;
    k.start();
    disconnectsAtConnect_ = notify_->disconnects();
    rxAtConnect_ = linkLogin(k).rxCharsTotal();
    notify_->mark();
    // Clears any earlier run's result before the new run's command is posted.
    k.setnManfResult(MANFRESULT_NONE);
    connected_ = true;
    // Its outcome comes when the run is over: the line closed and cleaned up.
    boardLine_ = k.postCommand(LINKCMND_CONNECT);
    if (boardLine_ != 0) return true;
    setFailure("the engine's command queue is full");
    logout(std::chrono::seconds(5));
    return false;
}

// Waits until the engine rests with nothing queued. A rest reached after the link ended fails with
// the engine's reasons; otherwise it succeeds when the outcome is done or the session is logged
// in.
bool Session::waitQueriesServed(std::chrono::milliseconds timeout) {
    CommandWait wait;
    wait.cancelled = [this] { return cancelled(); };
    wait.most = timeout;
    const AwaitedCommand got = awaitRest(*link_, wait);
    using End = AwaitedCommand::End;
    switch (got.end) {
        case End::Outcome:
            if (linkEnded()) {
                connected_ = false;
                setFailure("the link ended: " + engineFailure(false));
                return false;
            }
            // A query that failed on the way is logged; the queue is served all the same.
            if (got->done() || loggedIn()) return true;
            setFailure("not logged in");
            return false;
        case End::Cancelled: setFailure("interrupted"); return false;
        case End::Refused: setFailure("the engine's command queue is full"); return false;
        case End::TimedOut:
        case End::NotStarted:
        case End::Lost: break;
    }
    setFailure(fmt::format("no result after {} s", timeout.count() / 1000));
    return false;
}

// Returns false when any failure was recorded in the session, not only during this logout.
bool Session::logout(std::chrono::milliseconds timeout) {
    TKrLink& k = *link_;
    if (connected_ && !linkEnded()) {
        // Taken on the way back to the PC menu's idle, the disconnection is still the PC
        // menu's logout ("991"); its outcome comes once the link is gone and cleaned up.
        CommandWait wait;
        wait.most = timeout;
        const AwaitedCommand got = awaitCommand(k, k.postCommand(LINKCMND_DISCONNECT), wait);
        // A disconnect that gave no outcome within the timeout is recorded, but the engine is
        // still stopped below.
        if (!got) setFailure("the controller did not let the link end in time; the port is closed anyway");
    }
    connected_ = false;
    k.stop();
    return !failed_;
}

}  // namespace kr::shell

#include "cli/LinkSession.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "data/settings/SettingsFiles.h"
#include "link/LinkLogin.h"

namespace kr::cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The first signal asks the session to log out; a second one ends the program at once.
extern "C" void onInterrupt(int sig) {
    if (gInterrupted.exchange(true)) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

constexpr auto kPoll = std::chrono::milliseconds(10);

// Control characters of a log line as <0D>, so a line stays one line.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            out += fmt::format("<{:02X}>", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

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

// What the engine reports, kept for the session and written to the connection log.
class SessionNotify final : public ILinkNotify {
public:
    SessionNotify(bool verbose, std::FILE* file, std::function<void(std::uint8_t)> onChar)
        : verbose_(verbose), file_(file), onChar_(std::move(onChar)) {}
    ~SessionNotify() override {
        if (file_) std::fclose(file_);
    }

    void statusLine(const std::string& text) override {
        std::lock_guard lk(m_);
        status_ = text;
    }
    void logLine(const std::string& text, int cls) override {
        const std::string line = timeStamp() + " " + printable(text);
        std::lock_guard lk(m_);
        if (cls == 5 && text.rfind("ERR: ", 0) == 0) errors_.push_back(text);
        if (verbose_) std::fprintf(stderr, "%s\n", line.c_str());
        if (file_) {
            std::fprintf(file_, "%s\n", line.c_str());
            std::fflush(file_);
        }
    }
    void connecting() override { connecting_.fetch_add(1); }
    void disconnected() override { disconnected_.fetch_add(1); }
    void terminalChar(std::uint8_t c) override {
        if (onChar_) onChar_(c);
    }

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
        for (std::size_t i = mark_; i < errors_.size(); ++i)
            if (std::find(out.begin(), out.end(), errors_[i]) == out.end()) out.push_back(errors_[i]);
        return out;
    }
    void mark() {
        std::lock_guard lk(m_);
        mark_ = errors_.size();
    }

private:
    const bool verbose_;
    std::FILE* file_;
    std::function<void(std::uint8_t)> onChar_;
    mutable std::mutex m_;
    std::string status_;
    std::vector<std::string> errors_;
    std::size_t mark_ = 0;
    std::atomic<int> connecting_{0}, disconnected_{0};
};

// ---- making a session ------------------------------------------------------------------

std::unique_ptr<LinkSession> LinkSession::fromOptions(const GlobalOptions& opts, LinkSessionOptions options,
                                                      int& exitCode) {
    exitCode = kExitUsage;
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    if (!loaded.status.ok)
        std::fprintf(stderr, "kyrenctl: warning: settings not read, defaults used: %s\n", loaded.status.error.c_str());
    const auto resolved = data::resolveJ1SerialLink(
        loaded.state.kr, opts.portGiven ? std::optional<std::string>(opts.port) : std::nullopt,
        opts.baudGiven ? std::optional<int>(opts.baud) : std::nullopt,
        opts.passcodeGiven ? std::optional<std::string>(opts.passcode) : std::nullopt);
    if (!resolved.ok) {
        std::fprintf(stderr, "kyrenctl: %s\n", resolved.error.c_str());
        return nullptr;
    }
    if (resolved.link.passcode.empty() && !options.uninitialised && !options.terminal) {
        std::fprintf(stderr, "kyrenctl: no passcode: give -c/--passcode\n");
        return nullptr;
    }
    LinkSessionSetup setup;
    setup.link = resolved.link;
    setup.sysTitle = loaded.state.kr.sKRcommSysTitle;
    setup.options = std::move(options);
    setup.verbose = opts.verbose;
    setup.logFile = opts.logFile;
    if (!setup.logFile.empty()) {
        // Found out now, as a usage error, rather than after the controller was reached.
        std::FILE* f = std::fopen(setup.logFile.c_str(), "a");
        if (!f) {
            std::fprintf(stderr, "kyrenctl: cannot write the log file %s: %s\n", setup.logFile.c_str(),
                         std::strerror(errno));
            return nullptr;
        }
        std::fclose(f);
    }
    exitCode = kExitOk;
    return std::make_unique<LinkSession>(std::move(setup));
}

LinkSession::LinkSession(LinkSessionSetup setup) : setup_(std::move(setup)) {
    std::FILE* file = setup_.logFile.empty() ? nullptr : std::fopen(setup_.logFile.c_str(), "a");
    notify_ = std::make_unique<SessionNotify>(setup_.verbose, file, setup_.options.onTerminalChar);
    TKrLink::Options o;
    o.portFactory = setup_.portFactory;
    o.notify = notify_.get();
    link_ = std::make_unique<TKrLink>(std::move(o));

    TKrLink& k = *link_;
    k.setLinkType(0);
    k.setPortName(setup_.link.portPath);
    k.setBaudRate(data::baudIndexFromRate(setup_.link.baudRate).value_or(setup_.link.baudRate));
    k.setParity(setup_.link.parityIndex);
    k.setDataBits(setup_.link.dataIndex);
    k.setStopBits(setup_.link.stopIndex);
    k.setnIdleTimeout(setup_.link.idleTimeoutSeconds);
    k.setbTerminalManualMode(setup_.options.terminal);
    auto& login = linkLogin(k);
    login.setPasscode(setup_.link.passcode);
    login.setbUninitialised(setup_.options.uninitialised);
    login.setKRlinkSysTitle(setup_.sysTitle);
}

LinkSession::~LinkSession() {
    if (connected_) logout(std::chrono::seconds(30));
    link_->stop();
}

// ---- signals ---------------------------------------------------------------------------

bool LinkSession::interrupted() { return gInterrupted.load(); }

void LinkSession::installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// ---- connecting ------------------------------------------------------------------------

bool LinkSession::loggedIn() const {
    const TLinkState s = link_->state();
    if (setup_.options.terminal) return s >= LSTATE_MANUALTERMINALSETIDLE && s <= LSTATE_MANUALTERMINALSENDFILE;
    return link_->FbKyRenLoggedIn.load();
}

bool LinkSession::linkEnded() const { return notify_->disconnects() > disconnectsAtConnect_; }

bool LinkSession::linked() const { return connected_ && !linkEnded(); }

void LinkSession::setFailure(std::string why) {
    failed_ = true;
    if (failure_.empty()) failure_ = std::move(why);
}

// The engine's own account of a failed link: its "ERR: " lines, and what the received
// text says about the cause.
std::string LinkSession::engineFailure(bool duringLogin) const {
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

int LinkSession::connect(std::chrono::milliseconds timeout) {
    TKrLink& k = *link_;
    k.start();
    // The engine's first tick is its IDLE clean-up; connect from the quiet state after it.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (k.state() != LSTATE_WAITIDLE && std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(kPoll);
    disconnectsAtConnect_ = notify_->disconnects();
    rxAtConnect_ = linkLogin(k).rxCharsTotal();
    notify_->mark();
    connected_ = true;
    k.AddLinkCommand(LINKCMND_CONNECT);

    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (loggedIn()) return kExitOk;
        if (linkEnded()) {
            connected_ = false;
            setFailure("not logged in: " + engineFailure(true));
            break;
        }
        if (interrupted()) {
            setFailure("interrupted before the login was complete");
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            setFailure(fmt::format("not logged in after {} s", timeout.count() / 1000));
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return fail();
}

// ---- working ---------------------------------------------------------------------------

bool LinkSession::post(TLinkCmnd cmnd, const std::string& param) {
    return param.empty() ? link_->AddLinkCommand(cmnd) : link_->AddLinkCommandParamStr(cmnd, param);
}

bool LinkSession::waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) return true;
        if (linkEnded()) {
            connected_ = false;
            setFailure("the link ended: " + engineFailure(false));
            return false;
        }
        if (interrupted()) {
            setFailure("interrupted");
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            setFailure(fmt::format("no result after {} s", timeout.count() / 1000));
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

bool LinkSession::waitProgress(const std::function<bool(TLinkProg)>& done, std::chrono::milliseconds timeout) {
    return waitFor([&] { return done(link_->DataProgress()); }, timeout);
}

std::unique_ptr<LinkSession> LinkSession::openLoggedIn(const GlobalOptions& opts, LinkSessionOptions options,
                                                       int& exitCode) {
    auto session = fromOptions(opts, std::move(options), exitCode);
    if (!session) return nullptr;
    installSignalHandlers();
    if ((exitCode = session->connect()) != kExitOk) return nullptr;
    if (!session->waitQueriesServed()) {
        exitCode = session->fail();
        return nullptr;
    }
    return session;
}

bool LinkSession::waitQueriesServed(std::chrono::milliseconds timeout) {
    int quiet = 0;
    // Between two queries the engine passes through the idle range for a tick or two: the
    // queue must stay empty over a few polls.
    return waitFor(
        [&] {
            const bool idle = link_->state() == LSTATE_PCMENUIDLE && link_->pendingMachineCommands().empty();
            quiet = idle ? quiet + 1 : 0;
            return quiet >= 3;
        },
        timeout);
}

// ---- ending ----------------------------------------------------------------------------

int LinkSession::logout(std::chrono::milliseconds timeout) {
    TKrLink& k = *link_;
    if (connected_ && !linkEnded()) {
        const int before = notify_->disconnects();
        k.AddLinkCommand(LINKCMND_DISCONNECT);
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (notify_->disconnects() == before) {
            if (std::chrono::steady_clock::now() >= end) {
                setFailure("the controller did not let the link end in time; the port is closed anyway");
                break;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
    connected_ = false;
    k.stop();
    return failed_ ? kExitLinkFailed : kExitOk;
}

int LinkSession::fail() {
    if (failure_.empty()) setFailure(engineFailure(false));
    failed_ = true;
    std::fprintf(stderr, "kyrenctl: %s\n", failure_.c_str());
    logout(std::chrono::seconds(60));
    return kExitLinkFailed;
}

}  // namespace kr::cli

// TKrLink: construction, thread, posting, properties and the helpers the parts use.
#include "link/KrLink.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/SerialPort.h"

namespace kr {

TKrLink::TKrLink() : TKrLink(Options{}) {}

TKrLink::TKrLink(Options options) : portFactory_(std::move(options.portFactory)), notify_(&nullNotify_) {
    if (!portFactory_) portFactory_ = [] { return std::unique_ptr<IPort>(new SerialPort()); };
    setNotify(options.notify);
    registerLinkParts(reg_);
    if (options.extraParts) {
        reg_.allowReplacing();
        options.extraParts(reg_);
    }
    for (const auto& make : reg_.contexts()) contexts_.push_back(make ? make() : nullptr);
}

TKrLink::~TKrLink() {
    stop();
    if (serial_) serial_->close();
}

void TKrLink::missingPart(std::size_t id) {
    throw std::logic_error(fmt::format("link engine: part context {} was not registered", id));
}

void TKrLink::setNotify(ILinkNotify* notify) { notify_.store(notify ? notify : &nullNotify_, std::memory_order_release); }

// ---- thread ------------------------------------------------------------------------

void TKrLink::start() {
    if (thread_.joinable()) return;
    stopRequested_ = false;
    {
        std::lock_guard lk(sleepMutex_);
        firstTickRun_ = false;
    }
    thread_ = std::thread([this] { threadBody(); });
    // The first tick is the clean-up (IDLE, or the rest of a link that was stopped); what
    // the starter posts or counts next comes after it.
    std::unique_lock lk(sleepMutex_);
    startedCv_.wait_for(lk, std::chrono::seconds(5), [this] { return firstTickRun_ || stopRequested_.load(); });
}

void TKrLink::stop() {
    // The notifier goes first: a window being closed must not be called while we wait.
    notify_.store(&nullNotify_, std::memory_order_release);
    {
        std::lock_guard lk(sleepMutex_);
        stopRequested_ = true;
    }
    sleepCv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TKrLink::threadBody() {
    pthread_setname_np(pthread_self(), "KrLink thread");
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now();
    for (;;) {
        // Absolute schedule: each deadline is the previous one plus the period, so the
        // time spent in a tick does not add up. After a long stall (debugger, suspended
        // machine) the schedule restarts from now instead of racing to catch up.
        deadline += std::chrono::microseconds(nextSleepMs_ * 1000 / timeScale_);
        nextSleepMs_ = 10;
        const auto now = clock::now();
        if (deadline < now - std::chrono::milliseconds(100)) deadline = now;
        if (waitForTick(deadline)) break;
        tick();
        if (!firstTickRun_) {
            {
                std::lock_guard lk(sleepMutex_);
                firstTickRun_ = true;
            }
            startedCv_.notify_all();
        }
    }
    notify().debugOutput("TKrLink thread has terminated");
}

// In a prompt-receive state the wait is cut into short slices and the bytes that arrived
// meanwhile are taken at once: a peer that waits for each packet's acknowledgement then
// runs at the speed of the line, where answering on the tick would cost up to a whole
// tick per packet. Elsewhere the thread sleeps until the tick.
bool TKrLink::waitForTick(std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    constexpr int kPromptSliceUs = 200;
    const auto slice = std::chrono::microseconds(std::max(20, kPromptSliceUs / timeScale_));
    std::unique_lock lk(sleepMutex_);
    for (;;) {
        const bool prompt = reg_.promptReceive(state());
        const auto until = prompt ? std::min(deadline, clock::now() + slice) : deadline;
        if (sleepCv_.wait_until(lk, until, [this] { return stopRequested_.load(); })) return true;
        if (until >= deadline) return false;
        // Not under the sleep lock: a receiver may log, and stop() takes that lock.
        lk.unlock();
        receivePrompt();
        lk.lock();
    }
}

bool TKrLink::receivePrompt() {
    const TLinkState s = state();
    if (!bKrLinkPortActive.load() || !reg_.promptReceive(s) || KrIoRxQue() <= 0) return false;
    reg_.receiver(s)(*this);
    return true;
}

// ---- posting -----------------------------------------------------------------------

static TLinkProg postedProgress(TLinkCmnd c, TLinkProg current) {
    switch (c) {
        case LINKCMND_DTMFMODEMVOICE: return LINKPROG_DTMFOKPOSTED;
        case LINKCMND_SENDSMS:
        case LINKCMND_SENDSMSANDOPENTCPIP: return LINKPROG_SMSSENDPOSTED;
        case LINKCMND_SENDCALLPOINTS: return LINKPROG_SENDCPPOSTED;
        case LINKCMND_GETCALLPOINTS: return LINKPROG_GETCPPOSTED;
        case LINKCMND_SENDINCOMINGNUMBERS: return LINKPROG_SENDICPOSTED;
        case LINKCMND_GETINCOMINGNUMBERS: return LINKPROG_GETICPOSTED;
        case LINKCMND_SENDENTRYCODES: return LINKPROG_SENDECPOSTED;
        case LINKCMND_GETENTRYCODES: return LINKPROG_GETECPOSTED;
        case LINKCMND_SENDDISPLAYMESSAGES: return LINKPROG_SENDDMPOSTED;
        case LINKCMND_GETDISPLAYMESSAGES: return LINKPROG_GETDMPOSTED;
        case LINKCMND_GETTIMEPERIODS: return LINKPROG_GETTPPOSTED;
        case LINKCMND_SENDTIMEPERIODS: return LINKPROG_SENDTPPOSTED;
        case LINKCMND_GETSUMMARYLOG:
        case LINKCMND_GETDETAILEDLOG: return LINKPROG_GETLOGPOSTED;
        case LINKCMND_QFERASE: return LINKPROG_FLASHSECERASEPOSTED;
        case LINKCMND_QFRECEIVE: return LINKPROG_FLASHREADPOSTED;
        case LINKCMND_QFSEND: return LINKPROG_FLASHWRITEPOSTED;
        case LINKCMND_NOSERIAL: return LINKPROG_NOSPOSTED;
        case LINKCMND_SETVIMCORCLOCK: return LINKPROG_SETVIMCORCLOCKPOSTED;
        case LINKCMND_KRFSFORMATPARTITION: return LINKPROG_KRFSFORMATPOSTED;
        case LINKCMND_KRFSLISTFILES: return LINKPROG_KRFSLISTPOSTED;
        case LINKCMND_KRFSUPLOADFILE: return LINKPROG_KRFSUPLOADPOSTED;
        case LINKCMND_MODEMPASSONNETSCAN: return LINKPROG_MODEMPASSPOSTED;
        case LINKCMND_GETBVTMDMGSMNETSCAN: return LINKPROG_GETBVTMDMGSMNETSCANPOSTED;
        case LINKCMND_EELABELTOADDR:
        case LINKCMND_READINTEEBYLABELADDR:
        case LINKCMND_WRITEINTEEBYLABELADDR:
        case LINKCMND_READEESTRINGBYLABELADDR:
        case LINKCMND_WRITEEESTRINGBYLABELADDR: return LINKPROG_EEOPERATIONPOSTED;
        case LINKCMND_GISTARTMONITOR: return LINKPROG_GISTARTMONITORPOSTED;
        case LINKCMND_GISTOPMONITOR: return LINKPROG_GISTOPMONITORPOSTED;
        case LINKCMND_GIINPUTCOMMAND: return LINKPROG_GIINPUTCOMMANDPOSTED;
        case LINKCMND_GIINPUTREAD: return LINKPROG_GIINPUTREADPOSTED;
        case LINKCMND_ERASENOTREQUIRED: return LINKPROG_FLASHSECERASENOTREQUIRED;
        case LINKCMND_ERASEFAILED: return LINKPROG_FLASHERASEFAILED;
        case LINKCMND_UPLOADNOTREQUIRED: return LINKPROG_FLASHUPLOADNOTREQUIRED;
        case LINKCMND_UPLOADFAILED: return LINKPROG_FLASHUPLOADFAILED;
        case LINKCMND_DOWNLOADFAILED: return LINKPROG_FLASHDOWNLOADFAILED;
        default: return current;
    }
}

static bool isProgressOnly(TLinkCmnd c) { return c >= LINKCMND_ERASENOTREQUIRED && c <= LINKCMND_DOWNLOADFAILED; }

bool TKrLink::AddLinkCommand(TLinkCmnd cmnd) {
    std::lock_guard lk(CS);
    // The posted event is the poster's: it is no event of a running command.
    progress_.store(postedProgress(cmnd, DataProgress()), std::memory_order_release);
    if (isProgressOnly(cmnd)) return true;
    // The slot's parameter is emptied: a command posted without one must not replay the
    // text of a command posted 255 slots earlier.
    if (cmndRing_.push({cmnd, std::string()})) return true;
    refusedPosts_.fetch_add(1);
    return false;
}

bool TKrLink::AddLinkCommandParamStr(TLinkCmnd cmnd, const std::string& param) {
    std::lock_guard lk(CS);
    if (cmndRing_.push({cmnd, param})) return true;
    refusedPosts_.fetch_add(1);
    return false;
}

LinkCommandId TKrLink::postCommand(TLinkCmnd cmnd, const std::string& param, std::vector<std::string> list) {
    std::lock_guard lk(CS);
    const LinkCommandId id = nextCommandId_.fetch_add(1);
    progress_.store(postedProgress(cmnd, DataProgress()), std::memory_order_release);
    if (cmndRing_.push({cmnd, param, id, std::move(list)})) return id;
    refusedPosts_.fetch_add(1);
    return 0;
}

std::optional<LinkOutcome> TKrLink::takeOutcome(LinkCommandId id) {
    std::lock_guard lk(outcomeMutex_);
    auto it = outcomes_.find(id);
    if (it == outcomes_.end()) return std::nullopt;
    LinkOutcome o = std::move(it->second);
    outcomes_.erase(it);
    return o;
}

std::optional<LinkOutcome> TKrLink::waitOutcome(LinkCommandId id, std::chrono::milliseconds most) {
    std::unique_lock lk(outcomeMutex_);
    if (!outcomeCv_.wait_for(lk, most, [&] { return outcomes_.count(id) != 0; })) return std::nullopt;
    auto it = outcomes_.find(id);
    LinkOutcome o = std::move(it->second);
    outcomes_.erase(it);
    return o;
}

void TKrLink::cancelCommand(LinkCommandId id) {
    if (id == 0) return;
    std::lock_guard lk(outcomeMutex_);
    if (outcomes_.count(id) == 0) cancelled_.insert(id);
}

bool TKrLink::cancelRequested(LinkCommandId id) {
    std::lock_guard lk(outcomeMutex_);
    return cancelled_.count(id) != 0;
}

// Outcomes nobody takes (a poster that gave up) are kept only this many.
constexpr std::size_t kKeptOutcomes = 64;

void TKrLink::publishOutcome(LinkCommandId id, LinkOutcome outcome) {
    {
        std::lock_guard lk(outcomeMutex_);
        cancelled_.erase(id);
        outcomes_[id] = std::move(outcome);
        while (outcomes_.size() > kKeptOutcomes) outcomes_.erase(outcomes_.begin());
    }
    outcomeCv_.notify_all();
}

namespace {

enum class ProgEnd : std::uint8_t { None, Done, Failed };

// How a progress event ends the command that raised it: the "complete" events end it
// done; IDLE (the engine's failure signal), "empty", "failed", "error" and the refusals
// of their kind end it failed; the others are steps on the way.
ProgEnd progEnd(TLinkProg p) {
    static const std::array<ProgEnd, kLinkProgCount> table = [] {
        std::array<ProgEnd, kLinkProgCount> t{};
        for (int i = 0; i < kLinkProgCount; ++i) {
            const std::string_view n = linkProgName(static_cast<TLinkProg>(i));
            const auto has = [&](std::string_view w) { return n.find(w) != std::string_view::npos; };
            if (i == LINKPROG_IDLE || has("EMPTY") || has("FAILED") || has("ERROR") || has("MAXEXCEEDED") ||
                has("NONBLANK") || has("NODTAGTOSEND"))
                t[i] = ProgEnd::Failed;
            else if (has("COMPLETE"))
                t[i] = ProgEnd::Done;
        }
        return t;
    }();
    return p < kLinkProgCount ? table[p] : ProgEnd::None;
}

}  // namespace

void TKrLink::setDataProgress(TLinkProg p) {
    progress_.store(p, std::memory_order_release);
    if (running_) {
        running_->event = p;
        running_->raised = true;
    }
}

void TKrLink::endCommand(bool ok, std::string words) {
    if (!running_ || running_->ended) return;
    running_->ended = ok ? LinkOutcome::Kind::Done : LinkOutcome::Kind::Failed;
    running_->endWords = std::move(words);
}

void TKrLink::endRunning(LinkOutcome::Kind kind, bool stopped, std::string words) {
    RunningCommand r = std::move(*running_);
    running_.reset();
    LinkOutcome o;
    o.kind = kind;
    o.event = r.raised ? r.event : LINKPROG_IDLE;
    o.stopped = stopped;
    o.words = std::move(words);
    o.lines = std::move(r.list);
    publishOutcome(r.id, std::move(o));
}

// After the state step: has the running command ended? By the poster's cancel, by an end
// event, or by the engine coming back to rest (the PC menu's idle with nothing queued, a
// registered resting state, or no link and the clean-up done) without one - a dialogue
// that timed out back to the menu raises no event. A command whose work is the queries it
// queued is done there, unless a failure was logged; one whose work is to end the link is
// done only with no link.
void TKrLink::outcomeStep() {
    if (!running_) return;
    if (cancelRequested(running_->id)) return endRunning(LinkOutcome::Kind::Cancelled, false, "cancelled");
    if (running_->ended) return endRunning(*running_->ended, false, running_->endWords);
    // The events of the queries a command queued are theirs, not its end.
    const bool atRest = reg_.endsAtRest(running_->cmnd);
    const bool unlinks = reg_.endsUnlinked(running_->cmnd);
    if (running_->raised && !atRest && !unlinks) {
        const ProgEnd end = progEnd(running_->event);
        if (end == ProgEnd::Done) return endRunning(LinkOutcome::Kind::Done, false, {});
        if (end == ProgEnd::Failed) return endRunning(LinkOutcome::Kind::Failed, false, running_->failWords);
    }
    const TLinkState s = state();
    // WAITIDLE, not IDLE: the clean-up (the port closed, the disconnect told) has run; and
    // nothing is to follow (a kick-off's server, an SMS after a call).
    bool rest = s == LSTATE_WAITIDLE && tKrLinkDTMFnext <= LSTATE_WAITIDLE && tKrLinkSMSnext <= LSTATE_WAITIDLE;
    if (unlinks) {
        if (rest) endRunning(LinkOutcome::Kind::Done, false, {});
        return;
    }
    if (s == LSTATE_PCMENUIDLE) {
        std::lock_guard lk(machMutex_);
        rest = machRing_.empty();
    } else if (reg_.restState(s)) {
        rest = true;
    }
    if (!rest) return;
    const bool served = s == LSTATE_PCMENUIDLE && atRest && running_->failWords.empty();
    if (served) return endRunning(LinkOutcome::Kind::Done, false, {});
    endRunning(LinkOutcome::Kind::Failed, true, running_->failWords);
}

bool TKrLink::AddMachineCommand(TLinkMach mach) {
    LinkMachSlot slot{mach, {}};
    if (mach == LINKMACH_GIINPUTCOMMAND || mach == LINKMACH_GIINPUTREAD) {
        std::lock_guard lk(propMutex_);
        slot.gi = giInput_;
    }
    std::lock_guard lk(machMutex_);
    if (machRing_.push(std::move(slot))) return true;
    refusedPosts_.fetch_add(1);
    return false;
}

bool TKrLink::AddVoiceCommand(TLinkVoice voice) {
    std::lock_guard lk(voiceMutex_);
    if (voiceRing_.push(voice)) return true;
    refusedPosts_.fetch_add(1);
    return false;
}

std::vector<LinkCommandSlot> TKrLink::pendingLinkCommands() const {
    std::lock_guard lk(CS);
    return cmndRing_.snapshot();
}

std::vector<TLinkMach> TKrLink::pendingMachineCommands() const {
    std::lock_guard lk(machMutex_);
    std::vector<TLinkMach> v;
    for (const auto& s : machRing_.snapshot()) v.push_back(s.mach);
    return v;
}

bool TKrLink::popMachineCommand(LinkMachSlot& slot) {
    std::lock_guard lk(machMutex_);
    return machRing_.pop(slot);
}

bool TKrLink::popVoiceCommand(TLinkVoice& voice) {
    std::lock_guard lk(voiceMutex_);
    return voiceRing_.pop(voice);
}

void TKrLink::clearMachineQueue() {
    int dropped = 0;
    bool logoutPending = false;
    {
        std::lock_guard lk(machMutex_);
        for (const auto& s : machRing_.snapshot()) {
            if (s.mach == LINKMACH_LOGOUT)
                logoutPending = true;
            else
                ++dropped;
        }
        machRing_.clear();
        // A queued logout is the user's disconnect: a later command must not wipe it.
        if (logoutPending) machRing_.push({LINKMACH_LOGOUT, {}});
    }
    if (dropped > 0) log(fmt::format("OK: {} queued queries dropped", dropped), 0);
}

void TKrLink::resetMachineQueue() {
    std::lock_guard lk(machMutex_);
    machRing_.clear();
}

bool TKrLink::SendSerialChar(std::uint8_t c) {
    if (!bKrLinkPortActive.load() || state() == LSTATE_CANPASSTHROUGH) return false;
    std::lock_guard lk(typedMutex_);
    typed_.emplace_back(c, false);
    return true;
}

bool TKrLink::SendModuleChar(std::uint8_t c) {
    if (!FbPortOpen.load() || state() < LSTATE_J1MODEMPASSTHROUGH) return false;
    std::lock_guard lk(typedMutex_);
    typed_.emplace_back(c, true);
    return true;
}

// Typed characters are written here, on the link thread, so the port has one writer.
// Typing is activity: it reloads the idle countdown.
void TKrLink::flushTyped() {
    std::deque<std::pair<std::uint8_t, bool>> typed;
    {
        std::lock_guard lk(typedMutex_);
        typed.swap(typed_);
    }
    for (auto [c, module] : typed) {
        KrIoPutc(c);
        reloadIdleTimeout();
        if (!module)
            for (const auto& hook : reg_.typedCharHooks()) hook(*this, c);
    }
}

// ---- properties --------------------------------------------------------------------

std::string TKrLink::PortName() const {
    std::lock_guard lk(propMutex_);
    return FsKrLinkIFacePort;
}

void TKrLink::setPortName(const std::string& device) {
    if (bKrLinkPortActive.load()) return;
    std::lock_guard lk(propMutex_);
    FsKrLinkIFacePort = device;
}

bool TKrLink::isSim800Link() const {
    const int link = LinkType();
    return (link == 2 || link == 3) && FmodemType.load() == COMMODEMTYPE_GSM_SIM800;
}

std::size_t TKrLink::txPending() {
    std::size_t n = 0;
    for (int i = 0; i < static_cast<int>(LinkCarrier::Count); ++i) {
        IPort* p = carriers_[i];
        if (p && p->isOpen()) n += p->txPending();
    }
    return n;
}

// ---- reporting ---------------------------------------------------------------------

void TKrLink::statusLine(const std::string& text) { notify().statusLine(masked(text), IsKrLinked()); }

void TKrLink::log(const std::string& text, int cls) {
    if (cls < 0 || cls > 7 || !(FTermMsgDisp.load() & (1u << cls))) return;
    std::string line = text;
    for (const auto& decorate : reg_.logDecorators()) {
        const std::string extra = decorate(*this);
        if (!extra.empty()) line += "\r\n" + extra;
    }
    std::erase(line, '\\');
    // After the decorators: a monitor of the bytes sent quotes a masked send in full.
    notify().logLine(masked(std::move(line)), cls);
}

void TKrLink::fail(const std::string& logText, const std::string& statusText) {
    if (running_) running_->failWords = logText;
    log(logText, 5);
    setLampMode(LINKLAMPMODE_ERR);
    statusLine(statusText);
}

void TKrLink::setProgressRange(int min, int max) {
    nKrProgMin = min;
    nKrProgMax = max;
    setProgressPosition(nKrProgPosition);
}

void TKrLink::setProgressPosition(int position) {
    nKrProgPosition = position;
    notify().progress(std::clamp(position, nKrProgMin, std::max(nKrProgMin, nKrProgMax)), nKrProgMin, nKrProgMax);
}

void TKrLink::advanceProgress(int by) { setProgressPosition(nKrProgPosition + by); }

// ---- exchanges ---------------------------------------------------------------------

void TKrLink::setResponse(int i, std::string waitFor, std::string message, TLinkState next) {
    if (i < 0 || i >= kLinkResponseSlots) throw std::out_of_range("link engine: response index out of range");
    tKrLinkResp[i] = {std::move(waitFor), std::move(message), next};
    nKrLinkNoOfResps = std::max(nKrLinkNoOfResps, i + 1);
}

void TKrLink::startExchange(const LinkExchange& ex) {
    startExchange(ex, ex.sendFn ? ex.sendFn(*this) : ex.send);
}

void TKrLink::startExchange(const LinkExchange& ex, const std::string& send) {
    if (ex.answers.size() > static_cast<std::size_t>(kLinkResponseSlots))
        throw std::logic_error("link engine: an exchange has more than 11 answers");
    sKrLinkRequest = ex.requestFn ? ex.requestFn(*this) : ex.request;
    sKrLinkTxBuf = send;
    bKrLinkTxMasked = ex.maskSent;
    nKrLinkNoOfResps = static_cast<int>(ex.answers.size());
    std::copy(ex.answers.begin(), ex.answers.end(), tKrLinkResp.begin());
    tKrLinkTimeoutNext = ex.timeoutState;
    sKrLinkTimeoutMsg = ex.timeoutMessage;
    nKrLinkRespTmr = ex.timeoutTicks;
    setState(ex.waitState);
}

// ---- held slot ---------------------------------------------------------------------

bool TKrLink::startOrHold(TLinkState start, TLinkState dtmfNext, TLinkState smsNext) {
    if (isIdle()) {
        if (dtmfNext != LSTATE_IDLE) tKrLinkDTMFnext = dtmfNext;
        if (smsNext != LSTATE_IDLE) tKrLinkSMSnext = smsNext;
        setState(start);
        return true;
    }
    if (isHeld()) {
        tKrLinkStateHeld = start;
        tKrLinkDTMFnextHeld = dtmfNext;
        tKrLinkSMSnextHeld = smsNext;
        return true;
    }
    return false;
}

bool TKrLink::resumeHeld() {
    const TLinkState held = tKrLinkStateHeld;
    const bool resume = held >= LSTATE_OPENPORT;
    if (resume) {
        tKrLinkDTMFnext = tKrLinkDTMFnextHeld;
        tKrLinkSMSnext = tKrLinkSMSnextHeld;
        setState(held);
        log("Command deferred whilst modem busy", 0);
    }
    clearHeld();
    return resume;
}

void TKrLink::clearHeld() {
    tKrLinkStateHeld = LSTATE_IDLE;
    tKrLinkDTMFnextHeld = LSTATE_IDLE;
    tKrLinkSMSnextHeld = LSTATE_IDLE;
}

TLinkState TKrLink::loginEntryState() const {
    if (FbManufacturingMode.load()) return FbManfDFileRequired.load() ? LSTATE_MANFDCONTACT : LSTATE_MANFECONTACT;
    if (terminalModeOn()) return LSTATE_LOGINMAINMENU;
    return LSTATE_CHECKALREADYLOGGEDIN;
}

}  // namespace kr

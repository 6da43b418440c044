#pragma once
// TKrLink: the one background thread that owns the connection to a controller.
//
// Everything else posts commands into the engine's command ring and reads its results;
// the engine runs a tick every 10 ms: timers, idle timeout, lamp, socket pumps, one posted
// command, the receive step, one state step, then the generic send/expect/time-out
// handling. tick() is public so that tests drive the engine one tick at a time.
//
// The states, machine queries and command rows of each part of the dialogue live in that
// part's own source file and are registered through LinkRegistry (see LinkParts.cpp).
// Fields touched only on the link thread are plain public members, so that each part's
// states can read and set them directly; fields shared with other threads are atomics or
// sit behind a mutex and are reached through getters and setters.
#include <array>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/ILinkNotify.h"
#include "link/LinkEnums.h"
#include "link/LinkRegistry.h"
#include "link/LinkResponse.h"
#include "platform/IPort.h"

namespace kr {

// One engine tick (10 ms), the unit every time-out of the engine is counted in.
using LinkTicks = std::chrono::duration<int, std::ratio<1, 100>>;

using PortFactory = std::function<std::unique_ptr<IPort>()>;

// Carriers of character I/O, in the order in which received characters are taken (the last
// open one gives them). The serial port belongs to the engine; the others are attached by
// the TCP/IP links while they are open.
enum class LinkCarrier : std::uint8_t { Serial, TcpServer, TcpClient, JoIP, Count };

// Types of the modem on the PC's serial port (identified by the modem dialogue).
enum TCommModemType : std::uint8_t {
    COMMODEMTYPE_UNKNOWN,
    COMMODEMTYPE_NOTCONNECTED,
    COMMODEMTYPE_NORESPONSE,
    COMMODEMTYPE_LL_GENERIC,
    COMMODEMTYPE_LL_SILABS2439,
    COMMODEMTYPE_GSM_GENERIC,
    COMMODEMTYPE_GSM_SIM800,
    COMMODEMTYPE_GSM_SIM7500
};

// A ring of 255 usable slots (indexes wrap to 0 after 254), single consumer. Producers are
// serialised by the owner; a full ring refuses the entry instead of overwriting the backlog.
template <class T>
class LinkRing {
public:
    static constexpr int kSlots = 255;
    static constexpr int kCapacity = kSlots - 1;  // one slot stays free to tell full from empty

    bool push(T value) {
        const int in = in_.load(std::memory_order_relaxed);
        const int next = in == kSlots - 1 ? 0 : in + 1;
        if (next == out_.load(std::memory_order_acquire)) return false;
        slots_[in] = std::move(value);
        in_.store(next, std::memory_order_release);
        return true;
    }
    bool pop(T& value) {
        const int out = out_.load(std::memory_order_relaxed);
        if (out == in_.load(std::memory_order_acquire)) return false;
        value = std::move(slots_[out]);
        out_.store(out == kSlots - 1 ? 0 : out + 1, std::memory_order_release);
        return true;
    }
    // The oldest entry, left in place (consumer only); null when empty.
    const T* peek() const {
        const int out = out_.load(std::memory_order_relaxed);
        return out == in_.load(std::memory_order_acquire) ? nullptr : &slots_[out];
    }
    // Only with producers and consumer excluded by the owner.
    void clear() {
        in_.store(0, std::memory_order_relaxed);
        out_.store(0, std::memory_order_release);
    }
    int size() const {
        const int n = in_.load(std::memory_order_acquire) - out_.load(std::memory_order_acquire);
        return n < 0 ? n + kSlots : n;
    }
    bool empty() const { return size() == 0; }
    int inIndex() const { return in_.load(std::memory_order_acquire); }
    int outIndex() const { return out_.load(std::memory_order_acquire); }
    // Pending entries, oldest first (owner excludes the consumer).
    std::vector<T> snapshot() const {
        std::vector<T> v;
        for (int i = outIndex(); i != inIndex(); i = i == kSlots - 1 ? 0 : i + 1) v.push_back(slots_[i]);
        return v;
    }

private:
    std::array<T, kSlots> slots_{};
    std::atomic<int> in_{0};
    std::atomic<int> out_{0};
};

// The id the engine gives a command posted with postCommand; 0 stands for none.
using LinkCommandId = std::uint64_t;

struct LinkCommandSlot {
    TLinkCmnd cmnd = LINKCMND_NONE;
    std::string param;
    LinkCommandId id = 0;              // 0: posted without an outcome (AddLinkCommand)
    std::vector<std::string> list;     // the data list the command works on (postCommand)
};

// How a command posted with postCommand ended, as the engine hands it to its poster.
struct LinkOutcome {
    enum class Kind : std::uint8_t { Done, Failed, Cancelled };
    Kind kind = Kind::Failed;
    TLinkProg event = LINKPROG_IDLE;  // the progress event it ended on (IDLE when none)
    // Failed without an end event: the engine came back to rest (the PC menu's idle with
    // nothing queued, or the link gone) while the command was under way.
    bool stopped = false;
    std::string words;                // why it failed, as the engine logged it (may be empty)
    std::vector<std::string> lines;   // the data list: the lines downloaded, or those sent
    bool done() const { return kind == Kind::Done; }
};

// The gate-interrogator input texts copied beside a queued GIINPUTCOMMAND / GIINPUTREAD.
struct LinkGiInput {
    std::string command, panel, num, val;
};

struct LinkMachSlot {
    TLinkMach mach = LINKMACH_NONE;
    LinkGiInput gi;
};

class TKrLink {
public:
    // Limits of the text reception buffers: a peer that never sends CR cannot grow them
    // without bound. Matching sees the tail, which holds the latest prompt.
    static constexpr std::size_t kRxBufMax = 1u << 20;
    static constexpr std::size_t kRxLineMax = 64u * 1024u;
    // At this many waiting characters the controller is held back with XOFF.
    static constexpr int kXoffLevel = 513;
    // List transmission waits while more than this is queued on the line.
    static constexpr std::size_t kListTxHighWater = 2048;

    struct Options {
        PortFactory portFactory;         // the serial port; none means the termios SerialPort
        ILinkNotify* notify = nullptr;   // none means nothing is shown
        // Extra registrations after the engine's own parts (tests add their states here).
        std::function<void(LinkRegistry&)> extraParts;
    };

    TKrLink();
    explicit TKrLink(Options options);
    ~TKrLink();
    TKrLink(const TKrLink&) = delete;
    TKrLink& operator=(const TKrLink&) = delete;

    // ---- life -----------------------------------------------------------------------
    // Starts the thread: one tick every 10 ms on an absolute schedule (divided by the
    // time scale). Returns once the first tick has run.
    void start();
    // Neutralises the notifier, then stops and joins the thread. Safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }
    // Exactly one tick. Call either this or start(), never both.
    void tick();
    // Between ticks: in a state registered for prompt receive, runs its receiver when bytes
    // are waiting (the thread calls this while it waits for the next tick). True when it ran.
    bool receivePrompt();
    void setNotify(ILinkNotify* notify);
    std::uint64_t tickCount() const { return ticks_.load(std::memory_order_relaxed); }
    // Next sleep of the thread in ms (a socket pump shortens it to 5 for one tick).
    void setNextSleepMs(int ms) { nextSleepMs_ = ms; }
    // Runs the engine's clock this many times faster (1..kMaxTimeScale): every wait and
    // time-out counted in ticks passes that much sooner. For tests whose subject is a
    // time-out or a pause, not its length; real lines are not faster, so a scaled engine
    // can time out on a controller that is merely slow. Set before start().
    static constexpr int kMaxTimeScale = 50;
    void setTimeScale(int scale) { timeScale_ = std::clamp(scale, 1, kMaxTimeScale); }
    int timeScale() const { return timeScale_; }

    // ---- posting work (any thread) --------------------------------------------------
    // Each returns false, with an "ERR: " log line, when the ring is full.
    bool AddLinkCommand(TLinkCmnd cmnd);
    bool AddLinkCommandParamStr(TLinkCmnd cmnd, const std::string& param);
    bool AddMachineCommand(TLinkMach mach);
    bool AddVoiceCommand(TLinkVoice voice);
    // Posts a command whose end its poster waits for: the engine gives it an id, and when
    // the command has ended it publishes its outcome (takeOutcome / waitOutcome). `list` is
    // the data list the command works on: the lines an upload sends; a download or listing
    // fills it and the outcome hands it back. 0 when the ring is full.
    LinkCommandId postCommand(TLinkCmnd cmnd, const std::string& param = {}, std::vector<std::string> list = {});
    // The outcome of a command that has ended (once: it is handed over, not kept).
    std::optional<LinkOutcome> takeOutcome(LinkCommandId id);
    // Waits at most `most` for the command's outcome.
    std::optional<LinkOutcome> waitOutcome(LinkCommandId id, std::chrono::milliseconds most);
    // The poster gives the command up: a command still queued is not run; a running one
    // ends for its poster at the next tick (outcome Cancelled) and its list is dropped,
    // while the engine's dialogue runs on to its own end.
    void cancelCommand(LinkCommandId id);
    // The engine has taken the command from its queue.
    bool commandStarted(LinkCommandId id) const { return id != 0 && lastDispatched_.load() >= id; }
    std::vector<LinkCommandSlot> pendingLinkCommands() const;
    std::vector<TLinkMach> pendingMachineCommands() const;

    // A key typed in the connection terminal / the GSM module terminal. Queued and written
    // by the link thread at its next tick, so the port has one writer.
    bool SendSerialChar(std::uint8_t c);
    bool SendModuleChar(std::uint8_t c);

    // ---- results (any thread) -------------------------------------------------------
    TLinkProg DataProgress() const { return progress_.load(std::memory_order_acquire); }
    void ClearDataProgress() { progress_.store(LINKPROG_IDLE, std::memory_order_release); }
    // Publishes a progress event; results written before it are visible to its reader.
    // Link thread: the event also counts towards the running command's outcome.
    void setDataProgress(TLinkProg p);
    TLinkState state() const { return state_.load(std::memory_order_acquire); }
    bool IsKrLinked() const { return state() >= LSTATE_OKTOHOLDCOMMAND; }
    bool IsKrCanPass() const { return linkStateIn(state(), LSTATE_ENTERCANPASSTHROUGH, LSTATE_CANPASSTHROUGH); }
    bool IsKrModemPass() const {
        return linkStateIn(state(), LSTATE_PCMENUSETJ1TOMODEMBAUD, LSTATE_J1MODEMDELETEPICTURE);
    }
    bool GetIsKrInModemPass() const {
        return linkStateIn(state(), LSTATE_J1MODEMPASSTHROUGH, LSTATE_J1MODEMDELETEPICTURE);
    }
    // A progress event is pending (the last event was not IDLE).
    bool progressPending() const { return DataProgress() != LINKPROG_IDLE; }
    bool IsIdleState() const { return FbIdleState.load(std::memory_order_acquire); }
    TLinkLampMode lampMode() const { return lampMode_.load(std::memory_order_acquire); }
    // What the open carriers hold queued but not yet on the wire.
    std::size_t txPending();

    // ---- properties (any thread) ----------------------------------------------------
    int Theme() const { return FnTheme.load(); }
    void setTheme(int v) { FnTheme = v; }
    bool bDebug() const { return FbPortDebug.load(); }
    void setbDebug(bool v) { FbPortDebug = v; }
    int LinkType() const { return FnKrLinkIFaceLink.load(); }
    void setLinkType(int v) { FnKrLinkIFaceLink = (v >= 0 && v <= 5) ? v : 0; }
    int nIdleTimeout() const { return FnIdleTimeout.load() / 100; }
    void setnIdleTimeout(int seconds) { FnIdleTimeout = seconds > 0 ? seconds * 100 : 0; }
    std::string PortName() const;
    // Ignored while a carrier is active.
    void setPortName(const std::string& device);
    int BaudRate() const { return FnKrLinkIFaceBaud.load(); }
    void setBaudRate(int code) { FnKrLinkIFaceBaud = code; }
    int Parity() const { return FnKrLinkIFaceParity.load(); }
    void setParity(int code) { FnKrLinkIFaceParity = code; }
    int DataBits() const { return FnKrLinkIFaceData.load(); }
    void setDataBits(int code) { FnKrLinkIFaceData = code; }
    int StopBits() const { return FnKrLinkIFaceStop.load(); }
    void setStopBits(int code) { FnKrLinkIFaceStop = code; }
    bool BvtMdmHwFlow() const { return FbKrLinkIFaceFlow.load(); }
    void setBvtMdmHwFlow(bool v) { FbKrLinkIFaceFlow = v; }
    bool bPortOpen() const { return FbPortOpen.load(); }
    bool NoKrTransferOn() const { return FbNoKrTransferOn.load(); }
    void setNoKrTransferOn(bool v) { FbNoKrTransferOn = v; }
    // The silence allowed while the controller sends data or processes an upload. Kept in
    // ticks; a duration in seconds converts exactly, a bare number does not convert at all.
    LinkTicks UpDnldResponeTime() const { return LinkTicks(FnUpDnRespTime.load()); }
    void setUpDnldResponeTime(LinkTicks t) { FnUpDnRespTime = t.count(); }
    bool bTerminalManualMode() const { return FbTerminalManualMode.load(); }
    void setbTerminalManualMode(bool v) { FbTerminalManualMode = v; }
    bool bTerminalEmulatorOn() const { return FbTerminalEmulatorOn.load(); }
    void setbTerminalEmulatorOn(bool v) { FbTerminalEmulatorOn = v; }
    int nManfResult() const { return FnManfResult.load(); }
    void setnManfResult(int v) { FnManfResult = v; }
    int FirmVer() const { return FnFirmVer.load(); }
    int FirmRev() const { return FnFirmRev.load(); }
    // Which log classes are shown (bit n = class n; classes above 7 are never shown).
    void setTermMsgDisp(std::uint8_t mask) { FTermMsgDisp = mask; }

    // ---- for the parts (link thread) ------------------------------------------------
    const LinkRegistry& registry() const { return reg_; }
    // The command whose outcome is being waited for (LINKCMND_NONE when none runs): a part
    // that ends a command on an answer checks that the answer is that command's.
    TLinkCmnd runningCommand() const { return running_ ? running_->cmnd : LINKCMND_NONE; }
    // The data list of the running command (see postCommand); none when it carries none.
    std::vector<std::string>* DataList() { return running_ && running_->hasList ? &running_->list : nullptr; }
    // Ends the command being dispatched (or running): a part whose command ends without a
    // progress event says so here, and one that refuses a command says why.
    void endCommand(bool ok, std::string words);
    void refuseCommand(std::string words) { endCommand(false, std::move(words)); }
    // The production run is abandoned by its caller: any waiting exchange is dropped and the
    // engine logs out (cleared when the logout has run).
    void abandonRun() { abandonRequested_.store(true, std::memory_order_release); }
    bool runAbandoned() const { return abandonRequested_.load(std::memory_order_acquire); }
    void clearAbandon() { abandonRequested_.store(false, std::memory_order_release); }
    ILinkNotify& notify() { return *notify_.load(std::memory_order_acquire); }
    template <class T>
    T& part() {
        const std::size_t id = detail::linkContextId<T>();
        if (id >= contexts_.size() || !contexts_[id]) missingPart(id);
        return static_cast<T&>(*contexts_[id]);
    }

    void setState(TLinkState s) { state_.store(s, std::memory_order_release); }
    void setLampMode(TLinkLampMode m) { lampMode_.store(m, std::memory_order_release); }
    void statusLine(const std::string& text);
    // Every line logged has the session's secrets masked (see addSecret).
    void log(const std::string& text, int cls);
    // A text the connection log and the messages never show: a passcode, PIN or password.
    // Each masked send adds its text; the set-up adds the passcodes it was given.
    void addSecret(std::string_view secret) { secrets_.add(secret); }
    std::string masked(std::string text) const { return secrets_.apply(std::move(text)); }
    // Log (class 5), status line and error lamp: a failure the user must see.
    void fail(const std::string& logText, const std::string& statusText);

    // Loads a response table and enters the exchange's wait state.
    void startExchange(const LinkExchange& ex);
    void startExchange(const LinkExchange& ex, const std::string& send);
    // Sets response entry i (0..10) and the number of valid entries to at least i+1.
    void setResponse(int i, std::string waitFor, std::string message, TLinkState next);
    void clearResponses() { nKrLinkNoOfResps = 0; }

    // Machine-query queue helpers. clearMachineQueue keeps a pending LOGOUT.
    void clearMachineQueue();
    void resetMachineQueue();
    bool popMachineCommand(LinkMachSlot& slot);
    bool popVoiceCommand(TLinkVoice& voice);

    // Is the engine between connections (IDLE or WAITIDLE)?
    bool isIdle() const { return state() <= LSTATE_WAITIDLE; }
    // Logged in: PCMENUIDLE or any later state.
    bool isLoggedIn() const { return state() >= LSTATE_PCMENUIDLE; }
    // Logged in and on the way (back) to the PC menu's idle: after a query or a transfer,
    // or logging in again after a pass-through.
    bool onWayToPcMenu() const {
        return FbKyRenLoggedIn.load() && linkStateIn(state(), LSTATE_CHECKALREADYLOGGEDIN, LSTATE_PCMENUSETIDLE);
    }
    // A modem query runs that may defer one connection command.
    bool isHeld() const { return tKrLinkStateHeld == LSTATE_OKTOHOLDCOMMAND; }
    bool isSim800Link() const;
    bool terminalModeOn() const { return FbTerminalManualMode.load() || FbTerminalEmulatorOn.load(); }
    // Starts a connection-type command now when idle, stores it when held, else drops it.
    bool startOrHold(TLinkState start, TLinkState dtmfNext = LSTATE_IDLE, TLinkState smsNext = LSTATE_IDLE);
    // Resumes a held start state (IDLE on a SIM800 link); false when none was held.
    bool resumeHeld();
    void clearHeld();
    // The first state after a carrier to the controller is up (serial lead or J1 over IP).
    TLinkState loginEntryState() const;

    // Offers one received character to the terminal displays (the registered character
    // hooks). The text receive step does it itself; a part's receiver calls it per byte.
    void offerReceived(std::uint8_t c) {
        for (const auto& hook : reg_.charHooks()) hook(*this, c);
    }

    // Character I/O over the open carriers.
    int KrIoPutc(std::uint8_t c);
    int KrIoGetc();
    int KrIoRxQue();
    // Sends a text (UTF-8 inside the program, Windows-1252 on the wire) and logs it.
    void sendText(const std::string& text, int cls = 1);
    // Puts a text on the carriers without logging it; returns the characters taken.
    std::size_t putText(const std::string& text);
    // Binary use of every carrier (see IPort): on for as long as binary traffic runs (CAN
    // pass-through), or around one burst (putBinary). flushBinary sends what the carriers
    // hold now.
    void setBinaryUse(bool on);
    void flushBinary();
    // Puts bytes on the carriers in binary use and sends them at once, the carriers left
    // in the use they were in; returns the bytes a full queue refused.
    std::size_t putBinary(const std::uint8_t* data, std::size_t n);
    // Opens the engine's serial port; report selects the status and log texts.
    bool openSerialPort(bool hwFlow, bool report);
    // Closes it; true when it was open (IDLE then shows "<port> closed").
    bool closeSerialPort();
    void attachCarrier(LinkCarrier which, IPort* port);
    IPort* carrier(LinkCarrier which) const { return carriers_[static_cast<int>(which)]; }
    std::string serialSettingsText() const;

    // Progress bar of a transfer.
    void setProgressRange(int min, int max);
    void setProgressPosition(int position);
    void advanceProgress(int by = 1);

    void reloadIdleTimeout() { gnIdleTimeout = FnIdleTimeout.load(); }

    // ---- link-thread fields ---------------------------------------------------------
    bool bLastIdleState = false;
    bool bKrLinkOk = false, bKrLinkErr = false;
    bool bKrLinkLampState = false;
    int nKrLinkLampOffmS = 0, nKrLinkLampOnmS = 0, nKrLinkLampOff = 0, nKrLinkLampOn = 0;
    bool bKrLinkRxOFF = false;
    int gnIdleTimeout = 0;
    std::string sKrLinkRxBuf, sKrLinkTxBuf, sKrLinkRequest;
    bool bKrLinkTxMasked = false;  // sKrLinkTxBuf is logged as kSentTextMask (a passcode)
    // The last masked text sent (without its line end): a peer that echoes it (a modem echoing
    // its dial command) must not put it in the connection log either.
    std::string sKrLinkMaskedEcho;
    SecretMask secrets_;
    std::string sKrLinkLine;  // the received line being collected
    int nKrLinkRxCount = 0;
    std::array<TLinkResponse, kLinkResponseSlots> tKrLinkResp{};
    int nKrLinkNoOfResps = 0;
    int nKrLinkRespTmr = 0;
    TLinkState tKrLinkTimeoutNext = LSTATE_IDLE;
    std::string sKrLinkTimeoutMsg;
    int nKrLinkRetryCount = 0;
    int nKrLinkJoIPdisconnResp = -1;
    int nKrLinkRefreshTmr = -1, nKrLinkCheckTmr = -1;
    int nKrTCPtmrSec = 0, nKrTCPtmrMs = 0;
    int nKrLinkTxLine = 0;
    int nKrProgPosition = 0, nKrProgMin = 0, nKrProgMax = 100;
    TLinkState tKrLinkStateHeld = LSTATE_IDLE, tKrLinkDTMFnextHeld = LSTATE_IDLE, tKrLinkSMSnextHeld = LSTATE_IDLE;
    TLinkState tKrLinkDTMFnext = LSTATE_IDLE, tKrLinkSMSnext = LSTATE_IDLE;
    TLinkState FpostBeepNextState = LSTATE_IDLE;
    TLinkMach tCurrentLinkMach = LINKMACH_NONE;
    LinkGiInput tCurrentGiInput;  // side texts of the query being served
    TLinkVoice tCurrentLinkVoice = LINKVOICE_INCALL;
    bool bClearLogRequested = false, bClearTermRequested = false;

    // ---- shared fields --------------------------------------------------------------
    std::atomic<int> FnTheme{0};
    std::atomic<bool> FbIdleState{false};
    std::atomic<bool> FbPortDebug{false};
    std::atomic<bool> FbModemActive{false};
    std::atomic<bool> FbKyRenLoggedIn{false};
    std::atomic<bool> FbPortOpen{false};
    std::atomic<bool> bKrLinkPortActive{false};  // some carrier is active for character I/O
    std::atomic<int> FnKrLinkIFaceLink{0};
    std::atomic<int> FnKrLinkIFaceBaud{5}, FnKrLinkIFaceParity{0}, FnKrLinkIFaceData{3}, FnKrLinkIFaceStop{2};
    std::atomic<bool> FbKrLinkIFaceFlow{false};
    std::atomic<bool> FbTerminalManualMode{false}, FbTerminalEmulatorOn{false};
    std::atomic<int> FnIdleTimeout{0};
    std::atomic<bool> FbNoKrTransferOn{false};
    std::atomic<int> FnUpDnRespTime{4000};
    std::atomic<int> FnFirmVer{-1}, FnFirmRev{-1};
    std::atomic<int> FnManfResult{0};
    std::atomic<int> FmodemType{COMMODEMTYPE_UNKNOWN};
    std::atomic<bool> FbManufacturingMode{false}, FbManfDFileRequired{false};
    std::atomic<std::uint8_t> FTermMsgDisp{0x3F};  // classes 0..5

private:
    friend void registerLinkCore(LinkRegistry& reg);
    [[noreturn]] static void missingPart(std::size_t id);
    void threadBody();
    // Waits for the tick at `deadline`; true when the thread is to stop.
    bool waitForTick(std::chrono::steady_clock::time_point deadline);
    void countTimers();
    void idleTimeoutStep();
    void lampStep();
    void flushTyped();
    void dispatch(LinkCommandSlot& slot);
    void run(const LinkCommandSlot& slot);
    void portHealthStep();
    void receiveStep();
    void receiveText();
    void receiveTextChar(std::uint8_t c);
    bool receiveLine();
    void postStep();
    void waitStep();
    void matchAndTimeout();
    // Takes the expected text that has arrived, if any (lowest index first); true when taken.
    bool takeMatchedResponse();
    void takeResponse(int i);
    bool waitOnTransmitQueue(std::size_t limit);
    void listTransmitStep();
    void listResponseStep();
    void appendRx(std::uint8_t c);
    // Command outcomes (link thread): the running command, its end, the publication.
    struct RunningCommand {
        LinkCommandId id = 0;
        TLinkCmnd cmnd = LINKCMND_NONE;
        bool hasList = false;
        std::vector<std::string> list;
        TLinkProg event = LINKPROG_IDLE;  // the last progress event raised while it ran
        bool raised = false;
        std::optional<LinkOutcome::Kind> ended;  // set by endCommand
        std::string endWords;
        std::string failWords;            // the last failure logged while it ran
    };
    void outcomeStep();
    void endRunning(LinkOutcome::Kind kind, bool stopped, std::string words);
    void publishOutcome(LinkCommandId id, LinkOutcome outcome);
    bool cancelRequested(LinkCommandId id);

    LinkRegistry reg_;
    std::vector<std::unique_ptr<LinkPartContext>> contexts_;
    PortFactory portFactory_;
    std::unique_ptr<IPort> serial_;
    std::array<IPort*, static_cast<int>(LinkCarrier::Count)> carriers_{};
    bool binaryUse_ = false;  // link thread: the carriers are in binary use (setBinaryUse)
    NullLinkNotify nullNotify_;
    std::atomic<ILinkNotify*> notify_;

    std::atomic<TLinkState> state_{LSTATE_IDLE};
    std::atomic<TLinkLampMode> lampMode_{LINKLAMPMODE_OFF};
    std::atomic<TLinkProg> progress_{LINKPROG_IDLE};

    mutable std::mutex CS;  // command ring producers
    LinkRing<LinkCommandSlot> cmndRing_;
    mutable std::mutex machMutex_;
    LinkRing<LinkMachSlot> machRing_;
    mutable std::mutex voiceMutex_;
    LinkRing<TLinkVoice> voiceRing_;

    mutable std::mutex propMutex_;
    std::string FsKrLinkIFacePort;  // device path
    LinkGiInput giInput_;           // FsGiInput* as last set (under propMutex_)

    std::mutex typedMutex_;
    std::deque<std::pair<std::uint8_t, bool>> typed_;  // character, for the module terminal

    std::optional<RunningCommand> running_;  // link thread
    int heldTicks_ = 0;                      // link thread: ticks the queue's head has been held
    std::atomic<LinkCommandId> nextCommandId_{1};
    std::atomic<LinkCommandId> lastDispatched_{0};
    std::atomic<bool> abandonRequested_{false};
    mutable std::mutex outcomeMutex_;
    std::condition_variable outcomeCv_;
    std::map<LinkCommandId, LinkOutcome> outcomes_;  // published, not yet taken
    std::set<LinkCommandId> cancelled_;              // given up by their posters

    std::atomic<int> refusedPosts_{0};  // posts refused by a full ring, logged by the tick
    std::size_t lastTxPending_ = 0;
    int nextSleepMs_ = 10;
    int timeScale_ = 1;
    std::atomic<std::uint64_t> ticks_{0};
    std::atomic<bool> stopRequested_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
    std::condition_variable startedCv_;
    bool firstTickRun_ = false;  // under sleepMutex_ (read unlocked by the link thread only)
    std::thread thread_;

public:
    // Gate-interrogator input texts copied beside GIINPUTCOMMAND / GIINPUTREAD when queued.
    void setGiInput(LinkGiInput gi) {
        std::lock_guard lk(propMutex_);
        giInput_ = std::move(gi);
    }
};

}  // namespace kr

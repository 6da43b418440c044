#pragma once
// The production run: one board from blank to finished (START), or one finished
// controller's model changed ("Change model"), as one job on the calling thread
// (a window's worker, kyrenctl's main thread).
//
//   START          product reloaded; programmer initialisation (with its
//   retries) when due;
//                  the next serial number (serial file); the D image programmed
//                  and run; the E image programmed and run; the RUN image
//                  programmed; the blank board's login and self-test word; its
//                  serial number (serial file, or read from flash) and memory
//                  initialisation; the machine-menu login, clock, DFSEC1, model
//                  set and verified, the GSM module files; logout; the serial
//                  number marked used, the counter, the labels; PASS.
//   Change model   the finished controller's login with its serial number,
//   DFSEC1, model,
//                  module files; logout; PASS.
//
// Every step writes its production log code and tells the front end through the
// events (panel messages, indicators, bars, the programmer's output, the
// result). Each dialogue with the board has a session of its own that is logged
// out and closed before the next step, so a run that fails anywhere leaves the
// engine idle and the port closed for the next START.
//
// Waits are counted in the run's "second" (`unit`): one second at the station,
// a few milliseconds in tests, but never less than the engine's own second. A
// test image has its own limits (the D image announces itself within 15 s and
// finishes within 45 s of that, the E image 10 s and 120 s), so a dead board
// fails in those times; a memory initialisation is bounded by the engine's
// waits, the run only bounding the whole of it.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/settings/KyRen.h"
#include "manufacturing/Gps.h"
#include "manufacturing/ModuleFiles.h"
#include "manufacturing/Product.h"
#include "manufacturing/Programmer.h"
#include "shell/Session.h"

namespace kr::manf {

class LabelThread;

// The page's three stage panels.
enum class ManfPanel : std::uint8_t { DE, Run, DateTime };
const char* manfPanelName(ManfPanel panel);  // "D/E", "RUN", "DATE/TIME"

// The page's progress bars: the D/E panel has one for each image.
enum class ManfBar : std::uint8_t { D, E, Run, DateTime };

enum class ManfIndicator : std::uint8_t { Idle, Operating, Pass, Fail, Skip };
const char* manfIndicatorName(ManfIndicator indicator);  // "", "OPERATING", "PASS", "FAIL", "SKIP"

enum class ManfColour : std::uint8_t { Normal, Green, Red, Orange };

enum class PromptAnswer : std::uint8_t { Yes, No, Cancel };

// The title of the question asked when QR labels are to be printed and the printer is not
// ready (Yes goes on without them).
inline constexpr const char* kLabelPrinterNotReadyTitle = "Continue flashing this PCB";

// What the front end hears of a run; all optional, all called on the run's
// thread.
struct ManfRunEvents {
    std::function<void(ManfPanel, const std::string& message, ManfColour)> message;
    std::function<void(ManfPanel, ManfIndicator)> indicator;
    std::function<void(ManfBar, int position, int max)> progress;
    // The chip programmer's output as it arrives, and the command line before
    // each run.
    std::function<void(std::string_view)> programmerOutput;
    // Each production log line as written (code, parameter).
    std::function<void(int code, const std::string& param)> logged;
    // A question (title, text) answered Yes, No or Cancel; unanswered questions
    // are No.
    std::function<PromptAnswer(const std::string& title, const std::string& text)> prompt;
};

// What the station keeps from one run to the next: the programmer initialisation
// is due once per product selection (at start-up and after a product change), and
// the PC clock is set from the GPS at most once per session. A front end that
// makes a new ManfRun for each START keeps one of these and hands it to each.
struct ManfStation {
    bool initNeeded = true;
    bool pcClockSetFromGps = false;
    std::string lastProduct;
};

// Everything outside the run that it uses; each has a production default.
struct ManfRunSeams {
    // The station's state between runs; null: this ManfRun's own.
    ManfStation* station = nullptr;
    // The connection to the board: port and line settings (the login is the
    // run's).
    shell::SessionSetup line;
    // The chip programmer; null: the real one (child processes).
    IProgrammer* programmer = nullptr;
    // The GSM module files step.
    std::function<ModuleFilesOutcome(shell::Session&, const Tmanufacturing&, const ModuleFilesEvents&,
                                     std::chrono::milliseconds)>
        moduleFiles = uploadModuleFiles;
    // The GPS receiver's status; empty: no receiver.
    std::function<GpsStatus()> gps;
    // Sets the PC clock (from the GPS); empty: the system's.
    ClockSetter setPcClock;
    // The PC clock.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    // Plays a sound file; empty: `aplay -q FILE` in the background.
    std::function<void(const std::string& file)> playSound;
    // The label printer thread; null: no printer.
    LabelThread* labels = nullptr;
    // The production log's clock (tests); empty: local time.
    std::function<std::tm()> logClock;
    // How long a line waits for the production log's lock (another program holding it)
    // before the line, and so the board, fails.
    std::chrono::milliseconds logLockWait = std::chrono::seconds(5);
    // The run's second.
    std::chrono::milliseconds unit = std::chrono::seconds(1);
};

// What the run is for: the product, its model and the station's settings
// (steps, GPS, latency, sounds, QR labels).
struct ManfRunRequest {
    std::string root;     // the product root folder
    std::string product;  // the product folder's name
    int model = -1;       // index in the product's [Models], -1 none
    data::TKyRen settings;
};

struct ManfRunResult {
    bool started = false;  // false: the run was refused before it began (`message` says why)
    bool pass = false;
    bool stopped = false;  // the operator stopped it
    int code = 0;          // the production log code it ended with (161, 160, or the failure's)
    std::string param;     // that code's parameter
    std::string message;   // the panel's message for a failure ("D file timed out")
    ManfPanel panel = ManfPanel::DE;
    std::string serial;                 // the board's serial number
    std::string productFolder;          // the product's folder as the run loaded it
    std::vector<std::string> warnings;  // what went wrong without failing the board
};

// The self-test word's judgement: the codes logged, and how the run goes on.
struct SelfTestVerdict {
    bool goOn = true;                   // the run continues
    bool skipped = false;               // a failure skipped by the product's DiagSkip
    int failCode = 0;                   // the code the run ends with when it does not go on
    std::vector<int> codes;             // logged now, in order (the failure's code is logged by the end)
    std::string message;                // the RUN panel's message, when there is one
    std::optional<bool> clockSettable;  // the board's clock can (not) be set, when this decides it
};
SelfTestVerdict judgeSelfTest(int word, bool rtcFitted, bool diagSkip, bool si7006Skip);

// The clock the board is set to: the PC's local time or the GPS receiver's time
// as shown, with its log code (52..56).
struct ClockChoice {
    int code = 52;
    std::tm when{};
};
ClockChoice chooseClock(const data::TKyRen& settings, const std::optional<GpsStatus>& gps, std::time_t pcNow);

// The programmer steps the station's settings turn on whose argument line the product's
// command file leaves empty (ProgEfile, ProgRUNfile; a missing ProgDfile only leaves the
// D image out): each a command file problem, said with the file and the key.
std::vector<std::string> missingStepLines(const Tmanufacturing& m, const data::TKyRen& settings);

// The station's GPS receiver as the Manufacturing settings name it (port and line
// codes, UTC or local time); an empty source: none is set.
GpsOptions stationGpsOptions(const data::TKyRen& settings);

class ManfRun {
public:
    explicit ManfRun(ManfRunSeams seams, ManfRunEvents events = {});
    ~ManfRun();
    ManfRun(const ManfRun&) = delete;
    ManfRun& operator=(const ManfRun&) = delete;

    // One START run.
    ManfRunResult start(const ManfRunRequest& request);
    // One "Change model" run on the controller with serial number `serial`.
    ManfRunResult changeModel(const ManfRunRequest& request, const std::string& serial);

    // Stops the run (any thread): a running programmer is ended (its aborted
    // row), a wait gives up, the controller is logged out.
    void requestStop() { stop_ = true; }
    // The programmer initialisation runs before the next board (a product
    // change).
    void setInitNeeded() { station().initNeeded = true; }
    bool initNeeded() const { return station().initNeeded; }

    // Waits until the last board's controller session has finished logging out (it does
    // so after the board is reported, below); the next run and the destructor do this
    // themselves.
    void awaitLogout();

private:
    struct Run;
    // The finished controller's logout: "991" goes out at once, but the engine then keeps
    // the lead open a while for the controller, which the board's result need not wait
    // for. The session is closed on this thread.
    void logoutInBackground(std::unique_ptr<shell::Session> session, std::chrono::milliseconds timeout);
    std::thread logout_;
    ManfRunSeams seams_;
    ManfRunEvents events_;
    std::atomic<bool> stop_{false};
    ManfStation ownStation_;
    ManfStation& station() { return seams_.station ? *seams_.station : ownStation_; }
    const ManfStation& station() const { return seams_.station ? *seams_.station : ownStation_; }
};

// Plays a sound file in the background (`aplay -q FILE`); nothing when it cannot.
void playSoundFile(const std::string& file);

// True when the PC runs on battery (no mains supply online) as
// /sys/class/power_supply (or `folder`) tells; false when it cannot tell.
bool onBatteryPower(const std::string& folder = "/sys/class/power_supply");

}  // namespace kr::manf

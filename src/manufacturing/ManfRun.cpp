#include "manufacturing/ManfRun.h"

#include <fmt/core.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "manufacturing/LabelThread.h"
#include "manufacturing/ProductionLog.h"
#include "manufacturing/SerialNumbers.h"
#include "platform/ChildProcess.h"
#include "shell/Board.h"
#include "shell/ClockSet.h"
#include "shell/ConnMethod.h"
#include "shell/FlashRunner.h"
#include "shell/LinkControls.h"

namespace kr::manf {

const char* manfPanelName(ManfPanel panel) {
    switch (panel) {
        case ManfPanel::DE: return "D/E";
        case ManfPanel::Run: return "RUN";
        case ManfPanel::DateTime: return "DATE/TIME";
    }
    return "";
}

const char* manfIndicatorName(ManfIndicator indicator) {
    switch (indicator) {
        case ManfIndicator::Idle: return "";
        case ManfIndicator::Operating: return "OPERATING";
        case ManfIndicator::Pass: return "PASS";
        case ManfIndicator::Fail: return "FAIL";
        case ManfIndicator::Skip: return "SKIP";
    }
    return "";
}

SelfTestVerdict judgeSelfTest(int word, bool rtcFitted, bool diagSkip, bool si7006Skip) {
    SelfTestVerdict v;
    // A failure the product may let pass: logged and skipped with DiagSkip, else
    // the end.
    const auto skippable = [&](int code, const char* message) {
        v.message = message;
        if (diagSkip) {
            v.skipped = true;
            v.codes.push_back(code);
            v.codes.push_back(MFLOGIDX_SKIPDIAG);
        } else {
            v.goOn = false;
            v.failCode = code;
        }
    };
    if (word == 0) {
        v.codes.push_back(MFLOGIDX_DIAGOK);
        v.clockSettable = true;
        return v;
    }
    if (word == 0x80000) {  // the clock chip was not found
        v.codes.push_back(MFLOGIDX_DIAGOK);
        if (rtcFitted) {
            skippable(MFLOGIDX_DIAGRTCNOTDETECTED, "DIAG: RTC not detected");
            if (v.skipped) v.clockSettable = false;
        } else {
            v.clockSettable = false;
        }
        return v;
    }
    if (word == 0x100000) {
        v.codes.push_back(MFLOGIDX_DIAGOK);
        v.clockSettable = false;
        return v;
    }
    if (word == -1) {
        skippable(MFLOGIDX_DIAGNONE, "No diagnostics reported");
        return v;
    }
    struct Bit {
        unsigned bit;
        int code;
        const char* message;
    };
    static const Bit bits[] = {
        {0x1, 65, "DIAG: osc trap fail"},
        {0x2, 66, "DIAG: address trap fail"},
        {0x4, 67, "DIAG: hard trap fail"},
        {0x8, 68, "DIAG: stack trap fail"},
        {0x10, 69, "DIAG: math trap fail"},
        {0x20, 70, "DIAG: dma trap fail"},
        {0x40, 71, "DIAG: soft trap fail"},
        {0x80, 72, "DIAG: reserved trap fail"},
        {0x100, 73, "DIAG: rtc not responding"},
        {0x200, 74, "DIAG: rtc battery low"},
        {0x400, 75, "DIAG: low bias voltage"},
        {0x800, 76, "DIAG: high bias voltage"},
        {0x1000, 77, "DIAG: dataflash not found"},
        {0x4000, 78, "DIAG: dataflash bad page size"},
        {0x10000, 79, "DIAG: dataflash 2 not found"},
        {0x20000, 80, "DIAG: dataflash 2 bad page size"},
        {0x40000, 81, "DIAG: dataflash access fail"},
        {0x200000, 82, "DIAG: RTC battery RAM fail"},
        {0x400000, 83, "DIAG: digital pot I2C fail"},
        {0x800000, 84, "DIAG: humidity sensor fail"},
    };
    const auto u = static_cast<unsigned>(word);
    for (const Bit& b : bits) {
        if ((u & b.bit) == 0) continue;
        if (b.bit == 0x800000 && si7006Skip) {
            v.codes.push_back(MFLOGIDX_SKIPHUMIDITY);
            return v;
        }
        skippable(b.code, b.message);
        return v;
    }
    skippable(MFLOGIDX_DIAGREPORTERROR, "Problem with diagnostics");
    return v;
}

ClockChoice chooseClock(const data::TKyRen& k, const std::optional<GpsStatus>& gps, std::time_t pcNow) {
    ClockChoice c;
    localtime_r(&pcNow, &c.when);
    if (!k.bKRmanGpsUseTimeDate) {
        c.code = MFLOGIDX_TIMEFROMPC;
        return c;
    }
    if (!gps || !gps->valid) {
        c.code = MFLOGIDX_TIMEFROMPCGPSINVALID;
        return c;
    }
    const long long apart = std::llabs(static_cast<long long>(gps->utc) - static_cast<long long>(pcNow));
    const long long within = std::llabs(static_cast<long long>(k.nKRmanGpsUseWithinPCmins)) * 60;
    if (k.bKRmanGpsAlwaysUse)
        c.code = MFLOGIDX_TIMEFROMGPS;
    else if (apart <= within)
        c.code = MFLOGIDX_TIMEFROMGPSCLOSE;
    else {
        c.code = MFLOGIDX_TIMEFROMPCGPSFAR;
        return c;
    }
    c.when = gps->GpsDateTime;
    return c;
}

GpsOptions stationGpsOptions(const data::TKyRen& k) {
    GpsOptions o;
    o.source = k.sKRmanGpsIFacePort;
    o.baud = k.nKRmanGpsIFaceBaud;
    o.parity = k.nKRmanGpsIFaceParity;
    o.dataBits = k.nKRmanGpsIFaceData;
    o.stopBits = k.nKRmanGpsIFaceStop;
    o.toLocal = k.bKRmanGpsUTCtoBST;
    return o;
}

std::vector<std::string> missingStepLines(const Tmanufacturing& m, const data::TKyRen& k) {
    std::vector<std::string> out;
    const auto blank = [](const std::string& t) { return t.find_first_not_of(" \t") == std::string::npos; };
    if (k.bKRmanStepsEfile && blank(m.sPrgCmdE))
        out.push_back(fmt::format("{}: [Programmer] ProgEfile is empty, so the E file step has nothing to run",
                                  m.sCommandFile));
    if (k.bKRmanStepsPrgRunFile && blank(m.sPrgCmdRUN))
        out.push_back(fmt::format("{}: [Programmer] ProgRUNfile is empty, so the RUN file step has nothing to run",
                                  m.sCommandFile));
    return out;
}

namespace {

// The wall-clock time `tm` plus `seconds`, as calendar arithmetic on the whole
// date and time (so a latency that crosses midnight moves the date as well).
info::DateTime plusSeconds(std::tm tm, int seconds) {
    tm.tm_isdst = 0;
    std::time_t t = timegm(&tm) + seconds;
    std::tm out{};
    gmtime_r(&t, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

// The bar a programmer run moves: the image it programs.
ManfBar barOf(ProgrammerKind kind) {
    switch (kind) {
        case ProgrammerKind::D: return ManfBar::D;
        case ProgrammerKind::Run: return ManfBar::Run;
        default: return ManfBar::E;
    }
}

bool anyModuleFiles(const Tmanufacturing& m) {
    return std::any_of(m.moduleFiles.begin(), m.moduleFiles.end(),
                       [](const ModuleFileEntry& e) { return !e.sModuleFilesSrcFullPath.empty(); });
}

std::string todayText(std::time_t now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    return fmt::format("{:02}/{:02}/{:04}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

}  // namespace

// Plays a sound file in the background: `aplay -q FILE` (found on PATH by env) as a child
// that gets none of our descriptors (the lead stays ours alone), its end collected by a
// thread of its own.
void playSoundFile(const std::string& file) {
    std::thread([file] { platform::runChild({"/usr/bin/env", "aplay", "-q", file}, {}); }).detach();
}

// One run's state: the product as loaded for it, its log and how it ended.
struct ManfRun::Run {
    ManfRun& owner;
    const ManfRunRequest& req;
    const data::TKyRen& k;
    bool modelChange;
    Tmanufacturing m;
    std::unique_ptr<ProductionLog> log;
    ManfRunResult res;
    bool clockSettable = true;
    bool filesUploaded = false;
    bool serialTaken = false;    // this run took its number from the serial file
    bool serialOnBoard = false;  // the board's memory was initialised with that number
    std::string logError;        // the production log could not be written
    std::string step;            // the step under way, as the panels said it
    std::string programmerError;  // why the last programmer run could not start
    std::string changeSerial;
    int bar = 0, barMax = 0;  // the date/time panel's bar

    Run(ManfRun& o, const ManfRunRequest& r, bool change) : owner(o), req(r), k(r.settings), modelChange(change) {}

    const ManfRunEvents& ev() const { return owner.events_; }
    const ManfRunSeams& seams() const { return owner.seams_; }
    // The operator's stop: the run's own, or the line's (an interrupt, a window's
    // Stop).
    bool stopped() const {
        const auto& base = seams().line.cancelled;
        return owner.stop_.load() || (base && base());
    }

    // ---- the front end ----
    void say(ManfPanel p, const std::string& text, ManfColour c = ManfColour::Normal) {
        if (c == ManfColour::Normal && text.ends_with("...")) step = text.substr(0, text.find_last_not_of('.') + 1);
        if (ev().message) ev().message(p, text, c);
    }
    void show(ManfPanel p, ManfIndicator i) {
        if (ev().indicator) ev().indicator(p, i);
    }
    void bars(ManfBar b, int position, int max) {
        if (ev().progress) ev().progress(b, position, max);
    }
    void stepDateBar() { bars(ManfBar::DateTime, ++bar, barMax); }
    void writeLog(int code, const std::string& param = {}) {
        if (code == 0) return;
        if (log) {
            if (const auto st = log->WriteManfLog(code, param); !st.ok) noteLogError(st.error);
        }
        if (ev().logged) ev().logged(code, param);
    }
    // A line of the station's own (no code of its own); the front end hears it as code 0.
    void writeText(const std::string& text) {
        if (log) {
            if (const auto st = log->WriteManfText(text); !st.ok) noteLogError(st.error);
        }
        if (ev().logged) ev().logged(MFLOGIDX_NOMESSAGE, text);
    }
    void noteLogError(const std::string& error) {
        if (logError.empty()) logError = error;
        res.warnings.push_back("production log: " + error);
    }
    // The production log is the station's record: a board whose steps it could not record
    // does not pass. False (the run failed, naming the file) once a line was lost.
    bool logKept(ManfPanel p) {
        if (logError.empty()) return true;
        return fail(p, "Production log error", MFLOGIDX_NOMESSAGE, logError);
    }
    PromptAnswer ask(const std::string& title, const std::string& text) {
        return ev().prompt ? ev().prompt(title, text) : PromptAnswer::No;
    }

    // ---- the run's time ----
    std::chrono::milliseconds unit() const { return seams().unit; }
    // A wait for the board: n of the run's seconds, but never less than n of the
    // engine's own seconds, so the run never gives up while the engine is still
    // rightly waiting.
    std::chrono::milliseconds window(int n) const {
        const int scale = seams().line.timeScale > 0 ? seams().line.timeScale : shell::timeScaleFromEnvironment();
        return std::max(unit() * n, std::chrono::milliseconds(1000LL * n / std::max(scale, 1)));
    }
    // ---- retries ----
    // One step tried up to 1 + retries times. `attempt(left)` settles the step with a value
    // (true: the run goes on, false: the run has ended, failed or stopped) or asks for one
    // more try with nothing; `left` is how many tries remain after this one, and an attempt
    // that sees none left settles the step itself.
    template <class Attempt>
    static bool withRetries(int retries, Attempt attempt) {
        for (int left = retries;; --left)
            if (const std::optional<bool> settled = attempt(left)) return *settled;
    }

    // ---- the end ----
    bool fail(ManfPanel p, const std::string& message, int code, const std::string& param = {}) {
        if (!message.empty()) say(p, message, ManfColour::Red);
        show(p, ManfIndicator::Fail);
        res.pass = false;
        res.code = code;
        res.param = param;
        res.message = message;
        res.panel = p;
        return false;
    }
    bool stop(ManfPanel p) {
        res.stopped = true;
        return fail(p, "Stopped by the operator", 0, step.empty() ? std::string(manfPanelName(p)) : step);
    }
    // The command file could not be used: every panel says so.
    bool commandFileError(const std::string& message = "Command file error") {
        for (ManfPanel p : {ManfPanel::DE, ManfPanel::Run, ManfPanel::DateTime}) say(p, message, ManfColour::Red);
        res.message = message;
        res.code = MFLOGIDX_ERRCOMMANDFILE;
        res.panel = ManfPanel::DE;
        return false;
    }
    void play(const char* name, bool enabled) {
        if (!enabled) return;
        const std::string file = m.sProductFolder + name;
        if (!std::filesystem::exists(file)) return;
        if (seams().playSound)
            seams().playSound(file);
        else
            playSoundFile(file);
    }
    // A failed board's number: given back for the next board when the board never got it
    // and no one took another since; otherwise the production log says where it went.
    void settleSerial() {
        if (!serialTaken || res.pass) return;
        if (serialOnBoard) {
            writeText(fmt::format("Serial number {} stays used: the failed board was initialised with it", m.sSerialNo));
            return;
        }
        const SerialGiveBack g = GiveBackSerialNumber(m, m.sSerialNo);
        if (g.givenBack) {
            m.bSerialUsed = false;
            writeText(fmt::format("Serial number {} given back for the next board", m.sSerialNo));
        } else if (!g.status) {
            writeText(fmt::format("Serial number {} left unused (a gap): {}", m.sSerialNo, g.status.error));
        } else {
            writeText(fmt::format("Serial number {} left unused (a gap): the serial file has moved on to {}",
                                  m.sSerialNo, g.stored));
        }
    }
    void finish() {
        settleSerial();
        res.serial = modelChange ? changeSerial : m.sSerialNo;
        res.productFolder = m.sProductFolder;
        if (res.pass) {
            play("Pass.wav", k.bKRmanAudioPass);
            if (!modelChange && m.nQtyTotal > 0 && m.nQtyCount == m.nQtyTotal) {
                say(ManfPanel::DateTime, "Quantity counter has reached the total", ManfColour::Green);
                writeLog(MFLOGIDX_BATCHTOTALREACHED, std::to_string(m.nQtyTotal));
            }
        } else {
            play("Fail.wav", k.bKRmanAudioFail);
        }
        if (res.stopped && res.code == MFLOGIDX_NOMESSAGE)
            writeText("STOP: stopped by the operator at " + res.param);  // the table has no code for it
        else
            writeLog(res.code, res.param);
        writeLog(MFLOGIDX_BLANKLINE);
    }

    // ---- steps ----
    bool reload() {
        const ProductLoad load = LoadManfProduct(req.root, req.product, req.model, m);
        log = std::make_unique<ProductionLog>(
            m.sLogPath.empty() ? m.sProductFolder : m.sLogPath,
            seams().logClock ? ProductionLog::Clock(seams().logClock) : ProductionLog::Clock(), seams().logLockWait);
        if (!load.ok) {
            commandFileError(load.message.empty() ? "Command file error" : load.message);
            if (!load.problems.empty()) res.param = load.problems.front().str();
            return false;
        }
        return true;
    }

    shell::SessionSetup sessionSetup(bool uninitialised, const std::string& passcode = {}) {
        shell::SessionSetup s = seams().line;
        s.uninitialised = uninitialised;
        s.terminal = false;
        s.link.passcode = passcode;
        s.link.passCodeAsLogin = false;
        // The run's own stop, without the run itself: a session may outlive this run while
        // it logs out.
        s.cancelled = [o = &owner, base = seams().line.cancelled] { return o->stop_.load() || (base && base()); };
        return s;
    }
    shell::JobEvents jobEvents(std::function<void(const shell::JobProgress&)> progress = {}) {
        shell::JobEvents e;
        e.onProgress = std::move(progress);
        e.cancelled = [this] { return stopped(); };
        return e;
    }

    // Runs the programmer for one step; the exit code (0 ok), after logging it. A
    // step with arguments but no programmer is a command file error (reported
    // through res).
    std::optional<std::uint32_t> programmer(ProgrammerKind kind, const std::string& args) {
        if (m.sProgrammer.empty()) {
            commandFileError();
            res.param = fmt::format("ProgCommand is empty but the {} step has arguments",
                                    kind == ProgrammerKind::Init ? "initialisation" : programmerKindName(kind));
            return std::nullopt;
        }
        const bool logged = kind != ProgrammerKind::Init;
        const std::string line = m.sProgrammer + " " + args;
        if (logged) writeLog(MFLOGIDX_PROGRAMMERBEGIN, line);
        int position = 0;
        if (logged) bars(barOf(kind), 0, 250);
        ProgrammerEvents pe;
        pe.output = [this](std::string_view text) {
            if (ev().programmerOutput) ev().programmerOutput(text);
        };
        pe.tick = [&] {
            if (logged && position < 250) bars(barOf(kind), ++position, 250);
        };
        pe.stop = [this] { return stopped(); };
        pe.terminateOther = [this] {
            return ask("Terminate other programmer process",
                       "Another programmer process is already running\r\non this PC "
                       "and is getting in the way of "
                       "this one.\r\nWould you like to attempt to terminate the "
                       "other?") == PromptAnswer::Yes;
        };
        std::unique_ptr<IProgrammer> own;
        IProgrammer* p = seams().programmer;
        if (!p) {
            own = makeProgrammer();
            p = own.get();
        }
        const ProgrammerOutcome out = p->run(m, kind, pe);
        if (!out.error.empty() && ev().programmerOutput) ev().programmerOutput("ERROR: " + out.error + "\n");
        m.dwPrgResult = out.exitCode;
        m.sProgExeName = std::filesystem::path(m.sProgrammer).filename().string();
        programmerError.clear();
        if (!out.started && !out.duplicate && out.error.empty() && kind != ProgrammerKind::Init) {
            // Nothing was run (an argument line of blanks): never a programmed image.
            commandFileError();
            res.param = fmt::format("{}: the {} step's programmer arguments are empty", m.sCommandFile,
                                    programmerKindName(kind));
            return std::nullopt;
        }
        if (!out.error.empty()) programmerError = "cannot start the programmer: " + out.error;
        if (logged) {
            // 15 only when another programmer was found running (nothing was run); a
            // programmer that ran logs its exit code, whatever it is.
            if (out.duplicate)
                writeLog(MFLOGIDX_PROGRAMMERDUPLICATE, std::to_string(out.exitCode));
            else
                writeLog(MFLOGIDX_PROGRAMMEREND,
                         programmerError.empty() ? std::to_string(out.exitCode) : "-1 (" + programmerError + ")");
        }
        return out.exitCode;
    }

    // Programs a step's image and judges the programmer's exit code.
    bool programStep(ProgrammerKind kind, const std::string& args, ManfPanel panel, const char* busy, const char* done,
                     int okCode) {
        say(panel, busy);
        show(panel, ManfIndicator::Operating);
        const auto code = programmer(kind, args);
        if (!code) return false;
        if (*code != 0) {
            const ProgrammerVerdict v = programmerVerdict(kind, *code);
            if (*code == kProgrammerAborted) res.stopped = true;
            return fail(panel, v.message, v.logCode, programmerError);
        }
        say(panel, done);
        show(panel, ManfIndicator::Idle);
        bars(barOf(kind), 252, 252);
        writeLog(okCode);
        return true;
    }

    // The programmer initialisation, with its retries, when it is due.
    bool initialise() {
        const bool initialised = withRetries(m.nCmdIretries, [&](int left) -> std::optional<bool> {
            if (!owner.station().initNeeded) return true;
            if (m.sPrgCmdI.empty()) {
                owner.station().initNeeded = false;
                return true;
            }
            const auto code = programmer(ProgrammerKind::Init, m.sPrgCmdI);
            if (!code) return false;
            if (*code == 0) {
                owner.station().initNeeded = false;
                return true;
            }
            if (left <= 0) return true;  // the last failed retry: the run goes on
            if (stopped()) return stop(ManfPanel::DE);
            if (!reload()) return false;
            return std::nullopt;
        });
        if (!initialised) return false;
        if (k.bKRmanGpsSetPCtime && !owner.station().pcClockSetFromGps && seams().gps) {
            const GpsStatus gps = seams().gps();
            // A fix dated before the build or far from a sound PC clock is no time to set.
            const std::string odd = gps.valid ? gpsClockImplausible(gps.utc, seams().now()) : std::string();
            if (!odd.empty()) {
                say(ManfPanel::DateTime, "PC clock not set from GPS: " + odd, ManfColour::Red);
                res.warnings.push_back("the PC clock was not set from the GPS: " + odd);
            } else {
                const auto st = SetPCclockFromGps(gps, log.get(), seams().setPcClock);
                owner.station().pcClockSetFromGps = st.ok;
                if (!st.ok) res.warnings.push_back("the PC clock was not set from the GPS: " + st.error);
            }
        }
        return true;
    }

    // The serial number of this board and the QR printer's question.
    bool prepare() {
        clockSettable = m.bRTCfitted;
        if (m.flashMode()) m.sSerialNo.clear();
        if (k.bKRmanStepsSetSerial && !m.flashMode()) {
            // The number is taken under the serial file's lock from what the file holds now
            // and marked used at once, so a station sharing the file never gets it too; a
            // board that fails before receiving it gives it back (settleSerial).
            const SerialTake t = TakeSerialNumber(m);
            if (!t.status) return fail(ManfPanel::DE, "Serial number error", MFLOGIDX_ERRSERIAL, t.status.error);
            serialTaken = true;
            if (t.wasUsed) writeLog(MFLOGIDX_NEXTSERIAL, m.sSerialNo);
        }
        if (m.bShowQRprint && k.bKRmanPrintQRenable) {
            LabelThread* labels = seams().labels;
            if (labels && labels->PrinterReady()) {
                labels->post(PRINTCMD_PREVIEW, qrJob(1));
            } else if (ask(kLabelPrinterNotReadyTitle,
                           "QR labels are set to be printed but\r\nthe printer does "
                           "not appear to be ready.\r\n\r\n"
                           "Do you wish to continue flashing this PCB anyway?") != PromptAnswer::Yes) {
                return fail(ManfPanel::DE, "", MFLOGIDX_LABELUSERCANCEL);
            }
        }
        return true;
    }

    LabelJob qrJob(int qty) const {
        LabelJob j;
        j.config = productLabelConfig(m);
        j.serial = m.sSerialNo;
        j.fwVersion = m.sFWver;
        j.qrText = SubstituteQRparameters(m.sQRmodelName, m.sSerialNo, m.sFWver, todayText(seams().now()), "");
        j.qrQty = qty;
        j.dpi = 192;
        return j;
    }

    // A test image run after its programming: the engine follows the board to its
    // result.
    bool image(shell::BoardImage which) {
        const bool d = which == shell::BoardImage::D;
        const char* name = shell::boardImageName(which);
        say(ManfPanel::DE, fmt::format("Waiting for {}...", name));
        show(ManfPanel::DE, ManfIndicator::Idle);
        shell::Session s(sessionSetup(true));
        bool announced = false;
        // The image's limits: it announces itself within the first, and its result comes
        // within the second counted from the announcement (D 15 s and 45 s, E 10 s and
        // 120 s), so a dead board fails in that time.
        const int announceLimit = d ? 15 : 10, runLimit = d ? 45 : 120;
        const auto begun = std::chrono::steady_clock::now();
        auto announcedAt = begun;
        std::string overTime;
        shell::JobEvents e = jobEvents([&](const shell::JobProgress& p) {
            if (p.total > 0 && !announced) {
                announced = true;
                announcedAt = std::chrono::steady_clock::now();
                say(ManfPanel::DE, d ? "D file flashing ISD..." : "E file loading memory...");
                show(ManfPanel::DE, ManfIndicator::Operating);
                writeLog(d ? MFLOGIDX_DFILEFLASHING : MFLOGIDX_EFILELOADING);
            }
            if (p.total > 0) bars(d ? ManfBar::D : ManfBar::E, p.done, p.total);
        });
        e.cancelled = [&] {
            if (stopped()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (!announced && now - begun >= window(announceLimit))
                overTime = fmt::format("no announcement within {} s", announceLimit);
            else if (announced && now - announcedAt >= window(runLimit))
                overTime = fmt::format("no result within {} s of its announcement", runLimit);
            return !overTime.empty();
        };
        const shell::BoardRunOutcome r = shell::runBoardImage(s, which, e);
        if (r.passed) {
            say(ManfPanel::DE, d ? "D file completed" : "E file completed", ManfColour::Green);
            show(ManfPanel::DE, ManfIndicator::Pass);
            bars(d ? ManfBar::D : ManfBar::E, std::max(r.announced, 1), std::max(r.announced, 1));
            writeLog(d ? MFLOGIDX_DFILEDONE : MFLOGIDX_EFILEDONE);
            return true;
        }
        if (stopped()) return stop(ManfPanel::DE);
        const std::string port = shell::LinkControls(s).portName();
        if (r.result == MANFRESULT_PORTNOTOPENED)
            return fail(ManfPanel::DE, fmt::format("{} cannot open {}", name, port),
                        d ? MFLOGIDX_DFILEERRPORT : MFLOGIDX_EFILEERRPORT, port);
        if (r.announced == 0 && !announced)
            return fail(ManfPanel::DE, fmt::format("{} not responding", name),
                        d ? MFLOGIDX_DFILETIMEOUT : MFLOGIDX_EFILETIMEOUT, overTime);
        switch (r.result) {
            case MANFRESULT_RUNFAILED:
                return fail(ManfPanel::DE, fmt::format("{} failed", name),
                            d ? MFLOGIDX_DFILEFAILED : MFLOGIDX_EFILEFAILED);
            case MANFRESULT_ISDDETECTFAIL:
                if (d) return fail(ManfPanel::DE, "ISD chip detect fail", MFLOGIDX_DFILENOISD);
                break;
            case MANFRESULT_ISDERASEFAIL:
                if (d) return fail(ManfPanel::DE, "ISD chip erase fail", MFLOGIDX_DFILEERASEFAILED);
                break;
            case MANFRESULT_ISDFLASHFAIL:
                if (d) return fail(ManfPanel::DE, "ISD chip flash fail", MFLOGIDX_DFILECHECKSUM);
                break;
            default: break;
        }
        return fail(ManfPanel::DE, fmt::format("{} timed out", name), d ? MFLOGIDX_DFILETIMEOUT : MFLOGIDX_EFILETIMEOUT,
                    overTime.empty() ? r.error : overTime);
    }

    // The blank board's login, self-test, serial number and memory
    // initialisation.
    bool blankBoard() {
        std::unique_ptr<shell::Session> s;
        const bool loggedIn = withRetries(3, [&](int left) -> std::optional<bool> {
            say(ManfPanel::Run, "Logging in to RUN file...");
            show(ManfPanel::Run, ManfIndicator::Operating);
            s = std::make_unique<shell::Session>(sessionSetup(true));
            // The board's work is asked for once the login's own queries are answered, which
            // the connection's outcome waits for.
            if (s->connect(window(20))) return true;
            if (stopped()) return stop(ManfPanel::Run);
            if (shell::LinkControls(*s).portNotOpened()) {
                const std::string port = shell::LinkControls(*s).portName();
                return fail(ManfPanel::Run, "Cannot open " + port, MFLOGIDX_RUNERRPORT, port);
            }
            s.reset();
            if (left < 1) return fail(ManfPanel::Run, "No response to login", MFLOGIDX_RUNLOGINFAILED);
            writeLog(MFLOGIDX_RUNLOGINRETRY);
            return std::nullopt;
        });
        if (!loggedIn) return false;
        say(ManfPanel::Run, "RUN login successful");
        show(ManfPanel::Run, ManfIndicator::Idle);
        writeLog(MFLOGIDX_RUNLOGINOK);
        const SelfTestVerdict v =
            judgeSelfTest(shell::LinkControls(*s).diagnosticsWord(), m.bRTCfitted, m.bDiagSkip, m.bSI7006Skip);
        for (int code : v.codes) writeLog(code);
        if (v.clockSettable) clockSettable = *v.clockSettable;
        if (!v.goOn) return fail(ManfPanel::Run, v.message, v.failCode);
        if (v.skipped) {
            say(ManfPanel::Run, v.message, ManfColour::Orange);
            show(ManfPanel::Run, ManfIndicator::Skip);
        }

        if (m.flashMode()) {
            const bool read = withRetries(3, [&](int left) -> std::optional<bool> {
                std::string digits;
                const auto end = std::chrono::steady_clock::now() + window(10);
                shell::JobEvents e = jobEvents();
                e.cancelled = [&] { return stopped() || std::chrono::steady_clock::now() >= end; };
                if (s->jobs().run(shell::flashSerialJob(digits), e).ok() && !digits.empty()) {
                    m.sSerialNo = digits;
                    return true;
                }
                if (stopped()) return stop(ManfPanel::Run);
                if (left < 1 || !s->loggedIn())
                    return fail(ManfPanel::Run, "No flash serial number retrieved", MFLOGIDX_ERRFLASHSERIAL);
                return std::nullopt;
            });
            if (!read) return false;
        }

        const bool numbered = withRetries(3, [&](int left) -> std::optional<bool> {
            say(ManfPanel::Run, "Setting serial number...");
            show(ManfPanel::Run, ManfIndicator::Operating);
            bars(ManfBar::Run, 0, 1);
            writeLog(left == 3 ? MFLOGIDX_RUNSETSERIAL : MFLOGIDX_RUNSETSERIALRETRY, m.sSerialNo);
            s->waitQueriesServed(window(10));  // the engine idles at the PC menu before "87"
            shell::InitSerialOutcome out;
            bool begun = false;
            const auto t0 = std::chrono::steady_clock::now();
            shell::JobEvents e = jobEvents([&](const shell::JobProgress& p) {
                if (p.total > 0 && !begun) {
                    begun = true;
                    say(ManfPanel::Run, "Initialising memory...");
                    writeLog(MFLOGIDX_RUNINITMEMORY);
                }
                if (p.total > 0) bars(ManfBar::Run, p.done, p.total);
            });
            // The engine bounds the start and each gap of the initialisation itself;
            // the run only bounds the whole of it, so a board the engine still waits
            // for is not failed.
            e.cancelled = [&] { return stopped() || std::chrono::steady_clock::now() - t0 >= window(10 + 180); };
            const shell::JobOutcome o = s->jobs().run(shell::initSerialJob(m.sSerialNo, out), e);
            if (o.ok()) return true;
            if (stopped()) return stop(ManfPanel::Run);
            if (out.notBlank)
                return fail(ManfPanel::Run, "Memory initialisation failed", MFLOGIDX_RUNINITFAILED, o.error);
            if (begun) return fail(ManfPanel::Run, "Memory initialisation timeout", MFLOGIDX_RUNINITTIMEOUT, o.error);
            if (left < 1 || !s->loggedIn())
                return fail(ManfPanel::Run, "Memory initialisation failed", MFLOGIDX_RUNINITFAILED, o.error);
            return std::nullopt;
        });
        if (!numbered) return false;
        serialOnBoard = true;  // the board holds its number from now on
        say(ManfPanel::Run, "Memory initialisation done", ManfColour::Green);
        show(ManfPanel::Run, ManfIndicator::Pass);
        writeLog(MFLOGIDX_RUNINITDONE);
        return true;
    }

    // Runs a job on the logged-in controller; its outcome's words, empty when it
    // went well.
    std::optional<std::string> job(shell::Session& s, const shell::Job& j) {
        const shell::JobOutcome o = s.jobs().run(j, jobEvents());
        if (o.ok()) return std::nullopt;
        return o.error.empty() ? std::string("failed") : o.error;
    }

    // The finished controller: login, clock, DFSEC1, model, module files, logout.
    bool device(const std::string& serial) {
        const ManfPanel P = ManfPanel::DateTime;
        barMax = m.nModel < 0 ? 5 : 9;
        bar = 1;
        const std::string prefix = m.sLoginPrefix.empty() ? shell::defaultLoginPrefix().j1 : m.sLoginPrefix;
        std::unique_ptr<shell::Session> s;
        const bool loggedIn = withRetries(3, [&](int left) -> std::optional<bool> {
            say(P, "Logging in to Device...");
            show(P, ManfIndicator::Operating);
            bars(ManfBar::DateTime, bar, barMax);
            if (left == 3) writeLog(MFLOGIDX_MENULOGIN);
            s = std::make_unique<shell::Session>(sessionSetup(false, prefix + serial));
            if (s->connect(window(15))) return true;
            if (stopped()) return stop(P);
            if (shell::LinkControls(*s).portNotOpened()) {
                const std::string port = shell::LinkControls(*s).portName();
                return fail(P, "Cannot open " + port, MFLOGIDX_KYRENERRCOMPORT, port);
            }
            const std::string why = s->failure();
            s.reset();
            if (left < 1) return fail(P, "Login to Device failed", MFLOGIDX_MENULOGINFAILED, why);
            writeLog(MFLOGIDX_MENULOGINRETRY);
            return std::nullopt;
        });
        if (!loggedIn) return false;
        writeLog(MFLOGIDX_MENULOGINOK);

        if (!modelChange) {
            say(P, "Setting time and date...");
            stepDateBar();
            std::optional<GpsStatus> gps;
            if (seams().gps) gps = seams().gps();
            const ClockChoice choice = chooseClock(k, gps, seams().now());
            const info::DateTime when = plusSeconds(choice.when, k.nKRmanTimeSetLatencySecs);
            const int rev = shell::LinkControls(*s).information().nFirmwareRev;
            const info::TimeTexts tt = info::timeTexts(when);
            writeLog(choice.code, (rev < 70 ? tt.hhmm : tt.hhmmss) + " " + info::dateText(when));
            const bool set = withRetries(3, [&](int left) -> std::optional<bool> {
                shell::ClockSetOutcome out;
                const auto why = job(*s, shell::clockJob(when, out));
                if (!why) return true;
                if (stopped()) return stop(P);
                if (left < 1 || !s->loggedIn())
                    return fail(P, "Setting time/date failed", MFLOGIDX_ERRSETDATETIME, *why);
                return std::nullopt;
            });
            if (!set) return false;
            say(P, "Time and date set");
            stepDateBar();
            writeLog(MFLOGIDX_SETDATETIMEDONE);
            if (m.nModel < 0) show(P, ManfIndicator::Pass);
        }

        if (m.nModel >= 0) {
            say(P, "Retrieving DFSEC1...");
            show(P, ManfIndicator::Operating);
            stepDateBar();
            std::string line;
            if (const auto why = job(*s, shell::dfsec1Job(line))) {
                if (stopped()) return stop(P);
                return fail(P, "DFSEC1 received failed", MFLOGIDX_ERRDFSEC1, *why);
            }
            say(P, "DFSEC1 received");
            stepDateBar();
            if (line.size() < 65) return fail(P, "DFSEC1 received failed", MFLOGIDX_ERRDFSEC1, line);
            writeLog(MFLOGIDX_DFSEC1, line.substr(line.size() - 64));

            say(P, "Setting product model...");
            stepDateBar();
            shell::ModelOutcome mo;
            if (const auto why = job(*s, shell::modelJob(m.nModel, mo))) {
                if (stopped()) return stop(P);
                if (mo.failed == shell::ModelFailure::Verify)
                    return fail(P, "Product model verify error", MFLOGIDX_VERIFYPRODMODELFAIL, *why);
                if (mo.failed == shell::ModelFailure::Set)
                    return fail(P, "Product model set failed", MFLOGIDX_ERRSETPRODMODEL, *why);
                return fail(P, "Product model read failed", MFLOGIDX_ERRVERIFYPRODMODEL, *why);
            }
            say(P, "Product model set complete");
            show(P, ManfIndicator::Pass);
            stepDateBar();
            writeLog(MFLOGIDX_SETPRODMODELDONE, std::to_string(m.nModel));
        }

        if (anyModuleFiles(m)) {
            ModuleFilesEvents me;
            me.message = [this](const std::string& text, bool red) {
                say(P, text, red ? ManfColour::Red : ManfColour::Normal);
            };
            me.progress = [this](int done, int total) { bars(ManfBar::DateTime, done, total); };
            me.log = [this](int code, const std::string& param) { writeLog(code, param); };
            me.cancelled = [this] { return stopped(); };
            show(P, ManfIndicator::Operating);
            const ModuleFilesOutcome mf = seams().moduleFiles(*s, m, me, unit());
            if (stopped()) return stop(P);
            if (!mf.ok) return fail(P, mf.message, mf.failCode, mf.failParam);
            filesUploaded = mf.uploaded;
        }

        say(P, "Logging out...");
        show(P, ManfIndicator::Idle);
        stepDateBar();
        writeLog(MFLOGIDX_MENULOGOUT);
        owner.logoutInBackground(std::move(s), window(7));
        say(P,
            filesUploaded ? "Files upload complete"
            : modelChange ? "Product model changed"
                          : "Time and date set",
            ManfColour::Green);
        show(P, ManfIndicator::Pass);
        stepDateBar();
        return true;
    }

    // The passing end of a START run: the number marked used, the counter, the
    // labels.
    bool passed() {
        if (!logKept(ManfPanel::DateTime)) return false;
        // The number was marked used when it was taken. The count is added to what the
        // command file holds now, under its lock (another station may have counted meanwhile).
        if (const auto st = AddManfCount(m); !st.ok) {
            ++m.nQtyCount;
            res.warnings.push_back("board counter not written: " + st.error);
        }
        writeLog(MFLOGIDX_BATCHQUANTITY, std::to_string(m.nQtyCount));
        printLabels();
        res.pass = true;
        res.code = MFLOGIDX_PASS;
        res.param = m.sSerialNo;
        return true;
    }

    void printLabels() {
        int result = PRINTRES_PRINTINGNOTENABLED;
        LabelThread* labels = seams().labels;
        const int qty = k.nKRmanPrintQRquantity;
        if (m.bShowQRprint && k.bKRmanPrintQRenable && labels && qty > 0) {
            const std::uint64_t seq = labels->post(PRINTCMD_PRINT, qrJob(qty));
            result = PRINTRES_NONE;  // no answer within the wait: "printer not responding"
            for (int i = 0; i < 20 && !stopped(); ++i) {
                if (const auto r = labels->waitResult(seq, unit())) {
                    result = *r;
                    break;
                }
            }
        }
        std::string param;
        switch (result) {
            case PRINTRES_BOTHPRINTOK: param = m.sSerialNo + ", " + m.sFWver; break;
            case PRINTRES_SERIALPRINTOK: param = m.sSerialNo; break;
            case PRINTRES_FWVERPRINTOK: param = m.sFWver; break;
            case PRINTRES_QRPRINTOK: param = m.sQRmodelName + ", " + m.sSerialNo + ", " + m.sFWver; break;
            default: break;
        }
        writeLog(MFLOGIDX_LABELNORESPONSE + result, param);
    }

    bool startRun() {
        const bool loaded = reload();
        if (loaded && !m.flashMode() && m.nSerialLen > 0) {
            std::string why;
            if (!NormaliseSerialLength(m, &why)) {
                res.started = false;
                res.message =
                    m.bSerialEnforceLength ? fmt::format(" Serial number needs {} digits ", m.nSerialLen) : why;
                return false;
            }
        }
        res.started = true;
        writeLog(MFLOGIDX_START);
        if (!loaded) return false;
        if (const auto missing = missingStepLines(m, k); !missing.empty()) {
            commandFileError();
            res.param = missing.front();
            return false;
        }
        if (!logKept(ManfPanel::DE) || !initialise()) return false;
        if (stopped()) return stop(ManfPanel::DE);
        if (!prepare() || !logKept(ManfPanel::DE)) return false;
        if (k.bKRmanStepsEfile) {
            if (!m.sPrgCmdD.empty()) {
                if (!programStep(ProgrammerKind::D, m.sPrgCmdD, ManfPanel::DE, "Programming D file...",
                                 "D file program done", MFLOGIDX_DPROGOK) ||
                    !image(shell::BoardImage::D) || !logKept(ManfPanel::DE))
                    return false;
            }
            if (!programStep(ProgrammerKind::E, m.sPrgCmdE, ManfPanel::DE, "Programming E file...",
                             "E file program done", MFLOGIDX_EPROGOK) ||
                !image(shell::BoardImage::E) || !logKept(ManfPanel::DE))
                return false;
        }
        if (k.bKRmanStepsPrgRunFile) {
            if (!programStep(ProgrammerKind::Run, m.sPrgCmdRUN, ManfPanel::Run, "Programming RUN file...",
                             "RUN file program done", MFLOGIDX_RUNPROGOK) ||
                !logKept(ManfPanel::Run))
                return false;
        }
        // No fixed pause for the board to start its RUN image or to restart after its
        // initialisation: the login that follows waits for the board itself, with retries.
        if (k.bKRmanStepsSetSerial && (!blankBoard() || !logKept(ManfPanel::Run))) return false;
        if (stopped()) return stop(ManfPanel::Run);
        if (!clockSettable) {
            say(ManfPanel::DateTime, "Clock set not required", ManfColour::Green);
            show(ManfPanel::DateTime, ManfIndicator::Pass);
            bars(ManfBar::DateTime, 5, 5);
        } else if (k.bKRmanSetTimeDate) {
            if (m.sSerialNo.empty()) return fail(ManfPanel::DateTime, "Serial number error", MFLOGIDX_ERRSERIAL);
            if (!device(m.sSerialNo)) return false;
        }
        return passed();
    }

    bool changeModelRun(const std::string& serial) {
        res.started = true;
        const bool loaded = reload();
        writeLog(MFLOGIDX_STARTMODELCHANGE);
        if (!loaded) return false;
        changeSerial = serial;
        if (m.nModel < 0) return commandFileError(m.slModels.empty() ? "Model number missing" : "Select product model");
        // A model change always logs in, whatever the time/date step says: that
        // step only decides whether a new board's clock is set.
        if (!device(serial)) return false;
        res.pass = true;
        res.code = MFLOGIDX_PASSMODELCHANGE;
        res.param = serial;
        return true;
    }
};

ManfRun::ManfRun(ManfRunSeams seams, ManfRunEvents events) : seams_(std::move(seams)), events_(std::move(events)) {}
ManfRun::~ManfRun() { awaitLogout(); }

void ManfRun::awaitLogout() {
    if (logout_.joinable()) logout_.join();
}

void ManfRun::logoutInBackground(std::unique_ptr<shell::Session> session, std::chrono::milliseconds timeout) {
    awaitLogout();
    logout_ = std::thread([s = std::move(session), timeout]() mutable {
        s->logout(timeout);
        s.reset();
    });
}

ManfRunResult ManfRun::start(const ManfRunRequest& request) {
    awaitLogout();  // the lead is the last board's until its logout is done
    stop_ = false;
    ManfStation& st = station();
    if (request.product != st.lastProduct) st.initNeeded = true;
    st.lastProduct = request.product;
    Run r(*this, request, false);
    r.startRun();
    if (r.res.started) r.finish();
    return r.res;
}

ManfRunResult ManfRun::changeModel(const ManfRunRequest& request, const std::string& serial) {
    awaitLogout();
    stop_ = false;
    Run r(*this, request, true);
    std::string why;
    if (serial.empty()) {
        r.res.message = "Please enter the serial number\r\nof the unit to be changed";
        return r.res;
    }
    if (!shell::validBoardSerial(serial, why)) {
        r.res.message = why;
        return r.res;
    }
    r.changeModelRun(serial);
    r.finish();
    return r.res;
}

bool onBatteryPower(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    bool mains = false, battery = false;
    const auto read = [](const fs::path& p) {
        std::ifstream in(p);
        std::string s;
        std::getline(in, s);
        return s;
    };
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string type = read(e.path() / "type");
        if (type == "Mains" && read(e.path() / "online") == "1") mains = true;
        if (type == "Battery" && read(e.path() / "status") == "Discharging") battery = true;
    }
    return battery && !mains;
}

}  // namespace kr::manf

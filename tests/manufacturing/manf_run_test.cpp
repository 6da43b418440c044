// The production run against a simulated board in process: a programmer
// stand-in switches the board between its images as a real programmer does, and
// the run's sessions talk to whichever image is on the board, through the real
// engine and board jobs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manufacturing/LogCodes.h"
#include "manufacturing/ManfRun.h"
#include "sim/Controller.h"
#include "sim/SimBoard.h"
#include "sim/SimLine.h"
#include "support/BorrowedPort.h"
#include "support/TestFiles.h"

namespace {

using namespace kr;
using namespace kr::manf;
using kr::test::readBytes;
using kr::test::TempDir;
using kr::test::writeBytes;

using Kind = sim::SimBoardConfig::Kind;

// A board on the production line: the image the programmer last wrote answers
// on the lead.
class ProductionBoard final : public sim::LinePeer {
public:
    // The image configs are forced to their kinds, so a kind set by the caller in either one has
    // no effect.
    ProductionBoard(sim::SimConfig controller, sim::SimBoardConfig d, sim::SimBoardConfig e, Kind start)
        : ctlCfg_(std::move(controller)), dCfg_(std::move(d)), eCfg_(std::move(e)) {
        dCfg_.kind = Kind::DImage;
        eCfg_.kind = Kind::EImage;
        become(start);
    }
    // Each switch drops the test image. A switch to a Run kind builds a new controller and line,
    // and a blank board's controller has its serial cleared.
    void become(Kind k) {
        std::lock_guard lock(mu_);
        kind_ = k;
        image_.reset();
        if (k == Kind::DImage) image_ = std::make_unique<sim::TestImageBoard>(dCfg_);
        if (k == Kind::EImage) image_ = std::make_unique<sim::TestImageBoard>(eCfg_);
        if (k == Kind::RunBlank || k == Kind::Run) {
            sim::SimConfig c = ctlCfg_;
            c.blank = k == Kind::RunBlank;
            if (c.blank) c.serial.clear();
            ctl_ = std::make_unique<sim::Controller>(c);
            line_ = std::make_unique<sim::ControllerLine>(*ctl_);
        }
    }
    Kind kind() const {
        std::lock_guard lock(mu_);
        return kind_;
    }
    void feed(std::uint8_t c) override {
        // Every LinePeer call goes under the mutex to whichever peer is current, so the programmer
        // thread's become() cannot swap the board in the middle of a call.
        with([&](LinePeer& p) { p.feed(c); });
    }
    void connect() override {
        with([](LinePeer& p) { p.connect(); });
    }
    void disconnect() override {
        with([](LinePeer& p) { p.disconnect(); });
    }
    void advanceTo(std::int64_t ms) override {
        with([&](LinePeer& p) { p.advanceTo(ms); });
    }
    std::size_t available() const override {
        return cwith<std::size_t>([](const LinePeer& p) { return p.available(); });
    }
    int read() override {
        int c = -1;
        with([&](LinePeer& p) { c = p.read(); });
        return c;
    }
    std::int64_t msUntilOutput() const override {
        return cwith<std::int64_t>([](const LinePeer& p) { return p.msUntilOutput(); });
    }
    int lineRateCps() const override { return 0; }

private:
    // A test image takes precedence. The controller line answers only while the kind is a Run
    // kind. Otherwise the board is silent, including after a switch to None, even though an
    // earlier line is kept.
    LinePeer* current() const {
        if (image_) return image_.get();
        if ((kind_ == Kind::RunBlank || kind_ == Kind::Run) && line_) return line_.get();
        // current() is const but hands back a peer that can be changed, hence the cast on the
        // member.
        return const_cast<sim::SilentBoard*>(&silent_);
    }
    template <class F>
    void with(F f) {
        std::lock_guard lock(mu_);
        f(*current());
    }
    template <class R, class F>
    R cwith(F f) const {
        std::lock_guard lock(mu_);
        return f(*current());
    }

    // Mutable so that the const forwarders can lock it.
    mutable std::mutex mu_;
    sim::SimConfig ctlCfg_;
    sim::SimBoardConfig dCfg_, eCfg_;
    Kind kind_ = Kind::None;
    std::unique_ptr<sim::TestImageBoard> image_;
    std::unique_ptr<sim::Controller> ctl_;
    std::unique_ptr<sim::ControllerLine> line_;
    sim::SilentBoard silent_;
};

// The chip programmer: writes the step's image onto the board, or ends with a
// scripted code; a hanging step runs until it is stopped.
class FakeProgrammer final : public IProgrammer {
public:
    explicit FakeProgrammer(ProductionBoard& b) : board(b) {}
    // Records each kind it is asked for. The duplicate kind returns at once, unstarted. The hang
    // kind polls ev.stop every 2 ms and then reports an abort. Only a zero exit switches the
    // board: D and E load their test images, and Run leaves a blank controller.
    ProgrammerOutcome run(const Tmanufacturing&, ProgrammerKind kind, const ProgrammerEvents& ev) override {
        ran.push_back(kind);
        ProgrammerOutcome out;
        if (duplicate == kind) {  // another programmer was found running: nothing is run
            out.duplicate = true;
            out.exitCode = kProgrammerDuplicate;
            return out;
        }
        out.started = true;
        // count() is checked first so that kinds with no scripted exit read 0 and are not added to
        // the map.
        out.exitCode = exits.count(kind) ? exits[kind] : 0;
        if (ev.output) ev.output("programming...\n");
        if (ev.tick) ev.tick();
        if (hang == kind) {
            while (!(ev.stop && ev.stop())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            out.exitCode = kProgrammerAborted;
            return out;
        }
        if (out.exitCode == 0) {
            if (kind == ProgrammerKind::D) board.become(Kind::DImage);
            if (kind == ProgrammerKind::E) board.become(Kind::EImage);
            if (kind == ProgrammerKind::Run) board.become(Kind::RunBlank);
        }
        return out;
    }
    ProductionBoard& board;
    std::map<ProgrammerKind, std::uint32_t> exits;
    std::optional<ProgrammerKind> hang;
    std::optional<ProgrammerKind> duplicate;
    std::vector<ProgrammerKind> ran;
};

const char* kCommand =
    "[Programmer]\nProgCommand=/opt/prog/programmer\nProgDfile=-d "
    "d.hex\nProgEfile=-e e.hex\nProgRUNfile=-r run.hex\n"
    "[Quantities]\nSerialFile=serial.ini\nCount=0\n[Models]\nAlpha=7\n";
// The last serial was used, so a passing file-mode run gives the board 100042 and a failed one
// gives it back for the next board.
const char* kSerial = "[Quantities]\nSerial=100041\nSerialWasUsed=1\nLength=6\n";

// What a run changes about the standard station: the product, the board and the
// stand-ins.
struct Station {
    std::string command = kCommand;
    std::string serial = kSerial;
    sim::SimConfig controller;
    sim::SimBoardConfig d, e;
    Kind start = Kind::None;
    std::map<ProgrammerKind, std::uint32_t> exits;
    std::optional<ProgrammerKind> hang;
    std::optional<ProgrammerKind> duplicate;
    // Empty: the operator never presses stop.
    std::string stopAt;  // a panel message at which the operator presses stop
    std::optional<ModuleFilesOutcome> moduleFiles;
    // Zero leaves the run's own clock in place.
    std::time_t now = 0;
    std::function<void(data::TKyRen&)> settings;
    // A shared station lets once-per-station steps be skipped on later runs.
    ManfStation* station = nullptr;                   // shared with other runs; null: the run's own
    std::function<void(const std::string&)> before;  // given the root before the run
    std::chrono::milliseconds logLockWait{5000};
};

struct Ran {
    ManfRunResult res;
    std::vector<int> codes;
    std::map<int, std::string> params;
    std::vector<std::string> messages;
    std::string serialFile, commandFile;
    bool portOpen = true;
    bool moduleFilesCalled = false;
    std::vector<ProgrammerKind> ran;
    std::chrono::milliseconds took{0};
};

data::TKyRen stationSettings() {
    data::TKyRen k;
    k.bKRmanStepsEfile = k.bKRmanStepsPrgRunFile = k.bKRmanStepsSetSerial = k.bKRmanSetTimeDate = true;
    return k;
}

// Each call builds a fresh temporary root with product folder P, writes the two files, runs one
// start (or changeModel when a serial is given), then reads both files back. The Station is taken
// by value, so the image defaults changed below do not reach the caller.
Ran runStation(Station st, const std::string& changeSerial = {}) {
    TempDir root;
    std::filesystem::create_directories(root.path / "P");
    writeBytes(root.path / "P" / "Command.ini", st.command);
    writeBytes(root.path / "P" / "serial.ini", st.serial);

    // Quick test images unless the case asks for others.
    const sim::SimBoardConfig usual;
    // Only values left at their defaults are shortened, so a case that sets dots or dotMs keeps
    // its own.
    for (sim::SimBoardConfig* image : {&st.d, &st.e}) {
        if (image->dots == usual.dots) image->dots = 5;
        if (image->dotMs == usual.dotMs) image->dotMs = 5;
    }
    ProductionBoard board(st.controller, st.d, st.e, st.start);
    const auto t0 = std::chrono::steady_clock::now();
    // The port's clock is milliseconds since this run began.
    sim::LinePort port(board, [t0] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    });
    FakeProgrammer prog(board);
    prog.exits = st.exits;
    prog.hang = st.hang;
    prog.duplicate = st.duplicate;

    Ran out;
    ManfRunSeams seams;
    seams.line.link.portName = "/dev/ttySIM";
    seams.line.portFactory = kr::test::borrowing(port);
    // The dead-image test divides its limits by 20 to match this scaling of the run's seconds.
    seams.line.timeScale = 20;
    seams.programmer = &prog;
    seams.station = st.station;
    seams.logLockWait = st.logLockWait;
    seams.unit = std::chrono::milliseconds(5);
    seams.playSound = [](const std::string&) {};
    // Replaced only when a case fixes the time, so that a latency can be checked against a known
    // moment.
    if (st.now) seams.now = [n = st.now] { return n; };
    // Marks the call, logs code 133 as a real module copy might, and returns the case's outcome or
    // a default one.
    seams.moduleFiles = [&](shell::Session&, const Tmanufacturing&, const ModuleFilesEvents& ev,
                            std::chrono::milliseconds) {
        out.moduleFilesCalled = true;
        if (ev.log) ev.log(133, "C:/audio");
        return st.moduleFiles.value_or(ModuleFilesOutcome{});
    };
    ManfRunEvents events;
    // Filled in right after construction, before start, so the message callback can ask this same
    // run to stop.
    ManfRun* self = nullptr;
    events.message = [&](ManfPanel, const std::string& text, ManfColour) {
        out.messages.push_back(text);
        if (!st.stopAt.empty() && text == st.stopAt) self->requestStop();
    };
    events.logged = [&](int code, const std::string& param) {
        out.codes.push_back(code);
        // Only the last parameter logged for each code is kept.
        out.params[code] = param;
    };
    ManfRun run(seams, events);
    self = &run;
    ManfRunRequest req;
    req.root = root.path.string();
    req.product = "P";
    req.model = 0;
    req.settings = stationSettings();
    if (st.settings) st.settings(req.settings);
    if (st.before) st.before(root.path.string());
    const auto begun = std::chrono::steady_clock::now();
    out.res = changeSerial.empty() ? run.start(req) : run.changeModel(req, changeSerial);
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    out.ran = prog.ran;
    out.serialFile = readBytes(root.path / "P" / "serial.ini");
    out.commandFile = readBytes(root.path / "P" / "Command.ini");
    // A passing board's controller finishes logging out after the result: the line is
    // closed once that is done, before any next board.
    run.awaitLogout();
    out.portOpen = port.isOpen();
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ManfRun, APassingBoardIsNumberedInitialisedClockedModelledAndCounted) {
    struct Case {
        const char* name;
        bool flash;
        std::string serial;  // the serial number the board ends with
        std::vector<int> codes;
    };
    // Shared by both modes. File mode logs 12 after 8 as well, which flash mode does not.
    const std::vector<int> board = {13, 14, 87, 95, 98, 13, 14, 17,  25,  28, 13, 14,  30,  38, 64,
                                    42, 44, 46, 48, 51, 52, 59, 108, 105, 60, 61, 119, 161, 1};
    std::vector<int> fileCodes = {8, 12};
    fileCodes.insert(fileCodes.end(), board.begin(), board.end());
    std::vector<int> flashCodes = {8};
    flashCodes.insert(flashCodes.end(), board.begin(), board.end());
    const Case cases[] = {
        {"serial file", false, "100042", fileCodes},
        {"flash", true, "770123", flashCodes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        if (c.flash) {
            // 21 is the length of "SerialFile=serial.ini". Flash mode takes the number from the
            // controller's flash, 770123, and not from the file.
            st.command.replace(st.command.find("SerialFile=serial.ini"), 21, "SerialMode=Flash");
            st.controller.flash.serial = "770123";
        }
        const Ran r = runStation(st);
        EXPECT_TRUE(r.res.pass) << r.res.message << " " << r.res.code << " " << r.res.param;
        EXPECT_EQ(r.res.code, 161);
        EXPECT_EQ(r.res.serial, c.serial);
        EXPECT_EQ(r.params.at(161), c.serial);
        EXPECT_EQ(r.codes, c.codes);
        // The model "Alpha=7" selected with model 0 shows up as the parameter of code 105.
        EXPECT_EQ(r.params.at(105), "7");
        EXPECT_EQ(r.params.at(108).size(), 64u);
        // Only a passing board raises Count from 0 to 1.
        EXPECT_TRUE(contains(r.commandFile, "Count=1"));
        if (!c.flash) {
            EXPECT_TRUE(contains(r.serialFile, "Serial=100042"));
            EXPECT_TRUE(contains(r.serialFile, "SerialWasUsed=1"));
        }
        EXPECT_FALSE(r.portOpen);
    }
}

TEST(ManfRun, EachStageFailsWithItsCodeAndLeavesTheLineClosed) {
    struct Case {
        const char* name;
        std::function<void(Station&)> setup;
        int code;
        std::string message;
        bool numberKept = false;  // the board's memory had its number: it is not given again
    };
    // The module-files case fails after the number reached the board, so the file keeps
    // SerialWasUsed=1. Every other case gives the number back.
    const std::vector<Case> cases = {
        {"D programmer", [](Station& s) { s.exits[ProgrammerKind::D] = 2; }, 89, "D file wrong/no chip detect"},
        {"E programmer", [](Station& s) { s.exits[ProgrammerKind::E] = 3; }, 20, "E file prog op failure"},
        {"RUN programmer", [](Station& s) { s.exits[ProgrammerKind::Run] = 5; }, 35, "RUN file prog could not connect"},
        {"D image fails", [](Station& s) { s.d.result = 4; }, 99, "D file failed"},
        {"voice chip missing", [](Station& s) { s.d.result = 7; }, 100, "ISD chip detect fail"},
        {"E image fails", [](Station& s) { s.e.result = 4; }, 29, "E file failed"},
        {"D image silent", [](Station& s) { s.d.silent = true; }, 97, "D file not responding"},
        {"self-test", [](Station& s) { s.controller.diagnostics = 0x1; }, 65, "DIAG: osc trap fail"},
        {"memory initialisation stalls", [](Station& s) { s.controller.board.initStall = true; }, 47,
         "Memory initialisation timeout"},
        {"empty programmer with a step",
         [](Station& s) { s.command.replace(s.command.find("/opt/prog/programmer"), 20, ""); }, 9,
         "Command file error"},
        {"module files",
         [](Station& s) {
             s.moduleFiles = ModuleFilesOutcome{false, false, 141, "", "Failed to link with module"};
             s.command += "[ModuleFiles_1]\nSourceFolder=.\nDestDrive=C:\n";
         },
         141, "Failed to link with module", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        c.setup(st);
        const Ran r = runStation(st);
        EXPECT_FALSE(r.res.pass);
        EXPECT_EQ(r.res.code, c.code) << r.res.message << " / " << r.res.param;
        EXPECT_EQ(r.res.message, c.message);
        ASSERT_GE(r.codes.size(), 2u);
        EXPECT_EQ(r.codes[r.codes.size() - 2],
                  c.code);  // the failure's code, then the empty line
        EXPECT_EQ(r.codes.back(), 1);
        // Not on the board: given back for the next board (or for this one programmed again).
        EXPECT_TRUE(contains(r.serialFile, c.numberKept ? "SerialWasUsed=1" : "SerialWasUsed=0")) << r.serialFile;
        EXPECT_TRUE(contains(r.serialFile, "Serial=100042")) << r.serialFile;
        // A failed board is not counted.
        EXPECT_TRUE(contains(r.commandFile, "Count=0"));
        EXPECT_FALSE(r.portOpen);
    }
}

TEST(ManfRun, AStopAtAnyStageEndsTheRunWithTheLineClosed) {
    struct Case {
        const char* name;
        std::string stopAt;
        std::optional<ProgrammerKind> hang;
        int code;
        std::string step;  // the step the log's stop line names (the programmer's have codes)
    };
    // The programmer case has no stop message of its own. Its hang on the E step is ended by a
    // stop requested at "Programming E file...", and it is logged with code 114.
    const Case cases[] = {
        {"programmer", "", ProgrammerKind::E, 114, ""},
        {"D image", "D file flashing ISD...", std::nullopt, 0, "D file flashing ISD"},
        {"blank board login", "Logging in to RUN file...", std::nullopt, 0, "Logging in to RUN file"},
        {"memory initialisation", "Initialising memory...", std::nullopt, 0, "Initialising memory"},
        {"device", "Setting time and date...", std::nullopt, 0, "Setting time and date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        st.stopAt = c.stopAt;
        st.hang = c.hang;
        // 200 dots make the D image run long enough for a stop at its message to land during it.
        st.d.dots = 200;
        if (c.hang) st.stopAt = "Programming E file...";
        const Ran r = runStation(st);
        EXPECT_FALSE(r.res.pass);
        EXPECT_TRUE(r.res.stopped);
        EXPECT_EQ(r.res.code, c.code);
        EXPECT_EQ(r.codes.back(), 1);
        // A stop outside the programmer is logged as such: one line, no code of its own.
        ASSERT_GE(r.codes.size(), 2u);
        // A programmer stop is logged under its code. Any other stop is logged as code 0 with a
        // "STOP:" parameter naming the step.
        if (c.step.empty()) {
            EXPECT_EQ(r.codes[r.codes.size() - 2], c.code);
        } else {
            EXPECT_EQ(r.codes[r.codes.size() - 2], 0);
            EXPECT_EQ(r.params.at(0), "STOP: stopped by the operator at " + c.step);
        }
        EXPECT_FALSE(r.portOpen);
    }
}

// The production log never says a step was programmed that was not: an empty argument
// line is the command file's fault; a programmer that ran and ended with 100 logs its exit
// code (14), only one found running logs 15; either way the board ends on the table's row.
TEST(ManfRun, ProgrammerOutcomesAreLoggedForWhatHappened) {
    struct Case {
        const char* name;
        std::function<void(Station&)> setup;
        std::vector<int> tail;  // the codes from the E step on
        std::string param;      // the failure's parameter, in part
    };
    const std::vector<Case> cases = {
        {"empty E line", [](Station& s) { s.command.replace(s.command.find("-e e.hex"), 8, ""); }, {9, 1},
         "ProgEfile is empty"},
        {"exit 100", [](Station& s) { s.exits[ProgrammerKind::E] = 100; }, {13, 14, 21, 1}, ""},
        {"another programmer running", [](Station& s) { s.duplicate = ProgrammerKind::E; }, {13, 15, 21, 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        c.setup(st);
        const Ran r = runStation(st);
        EXPECT_FALSE(r.res.pass);
        EXPECT_TRUE(contains(r.res.param, c.param)) << r.res.param;
        std::vector<int> codes = r.codes;
        // Code 0 is removed so that the serial number's return does not shift the tail.
        std::erase(codes, 0);  // the station's own lines (the serial number given back)
        ASSERT_GE(codes.size(), c.tail.size());
        // Compares the last tail.size() codes with the expected tail.
        EXPECT_EQ(std::vector<int>(codes.end() - static_cast<long>(c.tail.size()), codes.end()), c.tail);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), MFLOGIDX_EPROGOK), 0);
        // The second code of the tail, 14 or 15, must carry "100" as its parameter.
        if (c.tail.front() == 13) EXPECT_EQ(r.params.at(c.tail[1]), "100");
    }
}

// A dead test image fails in its own limits (D: announced within 15 s, done within 45 s of
// that; E: announced within 10 s), in the run's seconds (here 1/20 s), not the engine's
// longer waits.
TEST(ManfRun, ADeadTestImageFailsWithinItsLimit) {
    struct Case {
        const char* name;
        std::function<void(Station&)> setup;
        int code;
        std::string message;
        int limitSeconds;
    };
    const std::vector<Case> cases = {
        {"D never announces", [](Station& s) { s.d.silent = true; }, 97, "D file not responding", 15},
        {"D runs on past its time",
         [](Station& s) {
             s.d.dots = 600;  // a dot every 10 ms for 6 s: never silent, but 45 s of the run's are 2.25 s
             s.d.dotMs = 10;
         },
         97, "D file timed out", 15 + 45},
        {"E never announces", [](Station& s) { s.e.silent = true; }, 27, "E file not responding", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station st;
        c.setup(st);
        const Ran r = runStation(st);
        EXPECT_EQ(r.res.code, c.code);
        EXPECT_EQ(r.res.message, c.message);
        // Run seconds scaled by 1/20: 15 s gives 750 ms and 60 s gives 3000 ms, each with 1500 ms
        // of slack.
        const auto limit = std::chrono::milliseconds(1000 * c.limitSeconds / 20);
        EXPECT_LT(r.took, limit + std::chrono::milliseconds(1500)) << r.res.param;
    }
}

// The programmer's initialisation runs once per product selection and the PC clock is set
// from the GPS once per session, also when each START makes a run of its own (the window).
TEST(ManfRun, OnceOnlyStepsAreTheStationsNotEachRuns) {
    ManfStation station;
    Station st;
    // A ProgInit line is added before ProgDfile, so the command file has an Init step.
    st.command.insert(st.command.find("ProgDfile"), "ProgInit=-i\n");
    st.station = &station;
    const Ran first = runStation(st);
    const Ran second = runStation(st);
    EXPECT_TRUE(first.res.pass) << first.res.message << " " << first.res.param;
    EXPECT_TRUE(second.res.pass) << second.res.message << " " << second.res.param;
    EXPECT_EQ(std::count(first.ran.begin(), first.ran.end(), ProgrammerKind::Init), 1);
    // The shared station remembers that Init ran, so the second run skips it.
    EXPECT_EQ(std::count(second.ran.begin(), second.ran.end(), ProgrammerKind::Init), 0);
    // Raising the flag makes the next run on the shared station run Init once more.
    station.initNeeded = true;  // the window's product selector chose a product
    const Ran third = runStation(st);
    EXPECT_EQ(std::count(third.ran.begin(), third.ran.end(), ProgrammerKind::Init), 1);
}

// A production log that another program keeps locked fails the board within the wait,
// naming the file; the number it took goes back.
TEST(ManfRun, ALockedProductionLogFailsTheBoard) {
    Station st;
    st.logLockWait = std::chrono::milliseconds(100);
    int fd = -1;
    std::string file;
    st.before = [&](const std::string& root) {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char name[32];
        // The run's log file is named from the local date in the product folder, so the lock must
        // be on that same name.
        std::strftime(name, sizeof name, "%Y%m%d.txt", &t);
        file = root + "/P/" + name;
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        // An open-file-description write lock over the whole file, held until the descriptor is
        // closed after the run. A failed ASSERT here only leaves the lambda.
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lk), 0);
    };
    const Ran r = runStation(st);
    ::close(fd);
    EXPECT_FALSE(r.res.pass);
    EXPECT_EQ(r.res.message, "Production log error");
    EXPECT_TRUE(contains(r.res.param, file)) << r.res.param;
    EXPECT_TRUE(r.ran.empty());  // nothing was programmed
    // The number was taken and then given back, so the file shows the serial it started with.
    EXPECT_TRUE(contains(r.serialFile, "Serial=100041")) << r.serialFile;
}

// The run keeps the serial file's length rule as `manf serial --next` does: 999999 does not
// become 1000000 (nor 000000) with Length=6; nothing is programmed or written.
TEST(ManfRun, ANumberThatOutgrowsItsLengthStopsTheBoard) {
    Station st;
    // With Length=6, 999999 has no next number.
    st.serial = "[Quantities]\nSerial=999999\nSerialWasUsed=1\nLength=6\n";
    const Ran r = runStation(st);
    EXPECT_FALSE(r.res.pass);
    EXPECT_EQ(r.res.code, MFLOGIDX_ERRSERIAL);
    EXPECT_TRUE(contains(r.res.param, "Length=6")) << r.res.param;
    EXPECT_TRUE(r.ran.empty());
    // Byte for byte the same: the file is neither written nor given back.
    EXPECT_EQ(r.serialFile, st.serial);
}

TEST(ManfRun, ChangeModelLogsInAndSetsTheModelEvenWithoutTheClockStep) {
    Station st;
    // The board already runs its controller with serial 120077, so changeModel logs in without any
    // programming.
    st.start = Kind::Run;
    st.controller.serial = "120077";
    st.settings = [](data::TKyRen& k) { k.bKRmanSetTimeDate = false; };
    const Ran r = runStation(st, "120077");
    EXPECT_TRUE(r.res.pass) << r.res.message << " " << r.res.param;
    EXPECT_EQ(r.res.code, 160);
    EXPECT_EQ(r.codes, (std::vector<int>{112, 48, 51, 108, 105, 60, 160, 1}));
    // Changing the model does not count a board.
    EXPECT_TRUE(contains(r.commandFile, "Count=0"));
}

TEST(ManfRun, TheLatencyMovesTheWholeDateAcrossMidnight) {
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
    // -1 lets mktime decide whether daylight saving applies.
    tm.tm_isdst = -1;
    Station st;
    st.now = std::mktime(&tm);
    st.settings = [](data::TKyRen& k) { k.nKRmanTimeSetLatencySecs = 5; };
    const Ran r = runStation(st);
    EXPECT_TRUE(r.res.pass) << r.res.message << " " << r.res.param;
    // 23:59:58 plus 5 seconds of latency is 00:00:03, and the date moves on to the next year's
    // first day along with the time.
    EXPECT_EQ(r.params.at(52), "00:00:03 01/01/2026");
}

TEST(ManfRunSelfTest, TheFirstRowThatAppliesDecides) {
    struct Case {
        int word;
        bool rtc, skip, si7006;
        bool goOn;
        int failCode;
        std::vector<int> codes;
        std::optional<bool> clock;
    };
    // Columns: the word, rtc, skip and si7006, then goOn, failCode, the codes logged and
    // clockSettable. For example, 0x80000 fails with 85 unless skip is set; with skip it goes on,
    // logs 64, 85 and 110, and marks the clock not settable.
    const Case cases[] = {
        {0, true, false, false, true, 0, {64}, true},
        {0x80000, true, false, false, false, 85, {64}, std::nullopt},
        {0x80000, true, true, false, true, 0, {64, 85, 110}, false},
        {0x80000, false, false, false, true, 0, {64}, false},
        {0x100000, true, false, false, true, 0, {64}, false},
        {-1, true, false, false, false, 63, {}, std::nullopt},
        {0x80001, true, false, false, false, 65, {}, std::nullopt},
        {0x6, true, false, false, false, 66, {}, std::nullopt},
        {0x2000, true, true, false, true, 0, {86, 110}, std::nullopt},
        {0x800000, true, false, true, true, 0, {111}, std::nullopt},
        {0x800000, true, false, false, false, 84, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const SelfTestVerdict v = judgeSelfTest(c.word, c.rtc, c.skip, c.si7006);
        EXPECT_EQ(v.goOn, c.goOn);
        EXPECT_EQ(v.failCode, c.failCode);
        EXPECT_EQ(v.codes, c.codes);
        EXPECT_EQ(v.clockSettable, c.clock);
    }
}

TEST(ManfRunClock, GpsOnlyWhenWantedValidAndCloseEnough) {
    const std::time_t pc = 1'750'000'000;
    struct Case {
        const char* name;
        bool use, always, valid;
        long long gpsOffset;
        int within;
        int code;
    };
    // The window is in minutes: 5 gives 300 s, and an offset of -300 s is inside it while 301 s is
    // not. A window of -5 accepts 300 s as 5 would. "Always" takes the GPS time even an hour away.
    const Case cases[] = {
        {"not wanted", false, false, true, 0, 5, 52},        {"invalid", true, false, false, 0, 5, 56},
        {"always", true, true, true, 3600, 5, 55},           {"close, bound included", true, false, true, -300, 5, 54},
        {"negative window", true, false, true, 300, -5, 54}, {"too far", true, false, true, 301, 5, 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data::TKyRen k;
        k.bKRmanGpsUseTimeDate = c.use;
        k.bKRmanGpsAlwaysUse = c.always;
        k.nKRmanGpsUseWithinPCmins = c.within;
        GpsStatus gps;
        gps.valid = c.valid;
        gps.utc = pc + c.gpsOffset;
        // Marks the GPS time, so a choice of code 54 or 55 can be seen to take its hour from the
        // GPS.
        gps.GpsDateTime.tm_hour = 7;
        const ClockChoice ch = chooseClock(k, gps, pc);
        EXPECT_EQ(ch.code, c.code);
        const bool fromGps = c.code == 54 || c.code == 55;
        if (fromGps) {
            EXPECT_EQ(ch.when.tm_hour, 7);
        }
    }
}

}  // namespace

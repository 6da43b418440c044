// kyrenctl gps ...: the production station's GPS time source.
//
//   gps watch [--gps-port PORT [--baud N] | --gps gpsd[:HOST:PORT]] [--seconds S] [--json] [--local]
//       one line per second: time, date, satellites, valid or not
//   gps set-pc-clock [the same source options] [--wait S] [--log-folder DIR]
//       sets the PC clock from the GPS once it has a valid time and counts a satellite
//
// Without a source option the settings' GPS port and line are used.
#include <fmt/core.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "data/settings/SettingsFiles.h"
#include "manufacturing/Gps.h"
#include "manufacturing/ManfRun.h"
#include "manufacturing/ProductionLog.h"

namespace {

using namespace kr;
using namespace kr::cli;
using namespace std::chrono_literals;

// Both subcommands fill this one shared set of arguments, since setupGps hands the same object to
// each addSource call and only one subcommand runs per invocation.
struct GpsArgs {
    std::string port;
    std::string gps;
    int baud = 0;
    bool local = false;
    // Set whenever --local or --utc appears, because local alone cannot tell an explicit --utc
    // from no choice at all.
    bool localGiven = false;
    double seconds = 0;
    bool json = false;
    double wait = 10;
    std::string logFolder;
    bool force = false;
};

// Picks the source in this order: --gps first, then --gps-port (baud 4800 unless --baud is given),
// then the station settings, where a given --baud still overrides the settings' baud; prints why
// and returns nullopt when no source is left.
std::optional<manf::GpsOptions> gpsOptions(const GpsArgs& a) {
    manf::GpsOptions o;
    const data::LoadedSettings s = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    const TKyRen& k = s.state.kr;
    if (!a.gps.empty()) {
        o.source = a.gps;
    } else if (!a.port.empty()) {
        o.source = a.port;
        o.baud = a.baud ? a.baud : 4800;
    } else {
        o = manf::stationGpsOptions(k);
        if (a.baud) o.baud = a.baud;
    }
    // The settings' UTC-to-local choice applies only when neither --local nor --utc was given.
    o.toLocal = a.localGiven ? a.local : k.bKRmanGpsUTCtoBST;
    if (o.source.empty()) {
        fmt::print(stderr, "kyrenctl: gps: no GPS receiver: give --gps-port PORT or --gps gpsd[:HOST:PORT] "
                           "(or set the GPS port in the settings)\n");
        return std::nullopt;
    }
    return o;
}

// The JSON form carries satellitesCount, while the text form prints the satellites field; the
// problem is added to the text only while the receiver is not open.
std::string statusLine(const manf::GpsStatus& s, bool json) {
    if (json)
        return nlohmann::json{{"time", s.time},   {"date", s.date},         {"satellites", s.satellitesCount},
                              {"valid", s.valid}, {"open", s.open},         {"problem", s.problem}}
            .dump();
    std::string line = fmt::format("{} {} satellites {} {}", s.time, s.date, s.satellites, s.valid ? "valid" : "not valid");
    if (!s.open && !s.problem.empty()) line += " (" + s.problem + ")";
    return line;
}

// Exit codes come from the whole run: any valid reading gives kExitOk, a receiver never opened
// gives kExitLinkFailed with its last problem, and one opened but never valid gives
// kExitDifferent.
int runWatch(const GpsArgs& a) {
    auto o = gpsOptions(a);
    if (!o) return kExitUsage;
    LinkSession::installSignalHandlers();
    manf::GpsMonitor gps(*o);
    bool everOpen = false, everValid = false;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; !LinkSession::interrupted(); ++n) {
        // Each tick is due at start + n seconds rather than one second after the previous print,
        // so time spent printing does not make the lines drift.
        const auto due = start + n * 1s;
        while (std::chrono::steady_clock::now() < due && !LinkSession::interrupted()) std::this_thread::sleep_for(20ms);
        if (LinkSession::interrupted()) break;
        const manf::GpsStatus s = gps.status();
        everOpen |= s.open;
        everValid |= s.valid;
        fmt::print("{}\n", statusLine(s, a.json));
        std::fflush(stdout);
        // n is a whole count compared with a fractional limit, so --seconds 2.5 stops after the
        // third line (3 >= 2.5).
        if (a.seconds > 0 && n >= a.seconds) break;
    }
    if (everValid) return kExitOk;
    if (!everOpen) {
        fmt::print(stderr, "kyrenctl: gps watch: {}\n", gps.status().problem);
        return kExitLinkFailed;
    }
    fmt::print(stderr, "kyrenctl: gps watch: no valid time from {}\n", gps.status().source);
    return kExitDifferent;
}

// Polls every 50 ms until the time is valid with at least one satellite counted, the --wait
// deadline passes or Ctrl-C arrives; with --wait 0 the deadline has already passed, so only the
// first status is used.
int runSetPcClock(const GpsArgs& a) {
    auto o = gpsOptions(a);
    if (!o) return kExitUsage;
    LinkSession::installSignalHandlers();
    manf::GpsMonitor gps(*o);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.wait);
    manf::GpsStatus s = gps.status();
    while (!(s.valid && s.satellitesCount > 0) && std::chrono::steady_clock::now() < deadline &&
           !LinkSession::interrupted()) {
        std::this_thread::sleep_for(50ms);
        s = gps.status();
    }
    // The plausibility check runs only on a valid time without --force; a status that never became
    // valid skips it and goes straight to SetPCclockFromGps, whose error is then printed.
    if (s.valid && !a.force)
        if (const std::string why = manf::gpsClockImplausible(s.utc, std::time(nullptr)); !why.empty()) {
            fmt::print(stderr, "kyrenctl: gps set-pc-clock: the PC clock was not set: {} (--force sets it anyway)\n", why);
            return kExitLinkFailed;
        }
    std::optional<manf::ProductionLog> log;
    // With no --log-folder the log stays empty and a null pointer is passed below.
    if (!a.logFolder.empty()) log.emplace(a.logFolder);
    if (auto st = manf::SetPCclockFromGps(s, log ? &*log : nullptr); !st) {
        fmt::print(stderr, "kyrenctl: gps set-pc-clock: the PC clock was not set: {}\n", st.error);
        return kExitLinkFailed;
    }
    fmt::print("PC clock set from GPS: {} {}\n", s.time, s.date);
    return kExitOk;
}

void addSource(CLI::App* c, GpsArgs& a) {
    // --gps is declared with excludes on this option, so giving both is a usage error.
    auto* port = c->add_option("--gps-port", a.port, "Serial device of the GPS receiver (default: the settings' GPS port)");
    c->add_option("--gps", a.gps, "Read the time from a running gpsd: gpsd or gpsd:HOST:PORT")
        ->check([](const std::string& v) {
            // The check accepts exactly "gpsd" or anything beginning "gpsd:"; the host and port
            // after it are not checked here.
            return v == "gpsd" || v.rfind("gpsd:", 0) == 0 ? std::string() : std::string("expected gpsd or gpsd:HOST:PORT");
        })
        ->excludes(port);
    c->add_option("--baud", a.baud, "Baud rate of the receiver (default 4800 with --gps-port)");
    // The flag pair writes true for --local and false for --utc into a.local; each() marks
    // localGiven for either spelling.
    c->add_flag("--local{true},--utc{false}", a.local, "Show local time (default: the settings' UTC to local choice)")
        ->each([&a](const std::string&) { a.localGiven = true; });
}

void setupGps(CLI::App& app, CliContext& ctx) {
    // The callbacks capture the shared_ptr, which keeps the arguments alive until they run, and
    // capture ctx by reference so the exit code lands in it.
    auto args = std::make_shared<GpsArgs>();
    auto* gps = app.add_subcommand("gps", "GPS time source of the production station");
    gps->require_subcommand(1);

    auto* watch = gps->add_subcommand("watch", "Print the GPS time, date, satellites and validity once a second");
    addSource(watch, *args);
    watch->add_option("--seconds", args->seconds, "Stop after this many seconds (default: until Ctrl-C)")
        ->check(CLI::PositiveNumber);
    watch->add_flag("--json", args->json, "One JSON object a line");
    watch->footer("Exit codes: 0 a valid time was seen; 1 the receiver could not be read; 2 bad usage;\n"
                  "3 the receiver was read but gave no valid time.");
    watch->callback([&ctx, args] { ctx.exitCode = runWatch(*args); });

    auto* clock = gps->add_subcommand("set-pc-clock", "Set the PC clock from the GPS time");
    addSource(clock, *args);
    clock->add_option("--wait", args->wait, "Seconds to wait for a valid time (default 10)")->check(CLI::NonNegativeNumber);
    clock->add_option("--log-folder", args->logFolder, "Write the change to the production log in this folder");
    clock->add_flag("--force", args->force,
                    "Set the clock even from a time before this program was built or a day from the PC clock");
    clock->footer("The clock is set only from a valid time (the receiver has a fix) with at least one\n"
                  "satellite counted, dated no earlier than this program's build and, when the PC clock\n"
                  "is not older than that, within a day of it (--force: any valid time).\n"
                  "Setting the clock needs the CAP_SYS_TIME privilege.\n"
                  "Exit codes: 0 set; 1 not set (stderr says why); 2 bad usage.");
    clock->callback([&ctx, args] { ctx.exitCode = runSetPcClock(*args); });
}

KR_CLI_COMMAND(setupGps);

}  // namespace

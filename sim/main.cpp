// kyren-sim: a simulated Ky-Ren controller on a pseudo-terminal, for trying the
// PC program without hardware and as the peer of the end-to-end tests.
//
// The first line on standard output is the path of the terminal to open (for
// example /dev/pts/7); nothing else is written to standard output. With -v the
// bytes in both directions are logged to standard error.
// Exit codes: 0 stopped by SIGTERM/SIGINT/SIGHUP, 1 the terminal failed, 2 bad options.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "sim/CanBusOptions.h"
#include "sim/CanPass.h"
#include "sim/SimBoard.h"
#include "sim/SimBoardOptions.h"
#include "sim/SimBoardSwitch.h"
#include "sim/Controller.h"
#include "sim/MenuTree.h"
#include "sim/PcInfoOptions.h"
#include "sim/PcKrfsOptions.h"
#include "sim/SimGsmModuleOptions.h"
#include "sim/SimFlashOptions.h"
#include "sim/PcRelayOptions.h"
#include "sim/PcTransfer.h"
#include "sim/PcTransferOptions.h"
#include "sim/PtyServer.h"
#include "sim/SimTcp.h"
#include "sim/SimConfig.h"
#include "sim/SimConnectBack.h"
#include "sim/SimSms.h"
#include "sim/SimClockUnitOptions.h"
#include "sim/SimModemOptions.h"

namespace {

// Goes only from false to true. onSignal sets it, and main sets it when serving fails. The PTY
// server, runTcp and ConnectBack all receive it.
std::atomic<bool> gStop{false};
// Only lock-free atomics may be used from a signal handler, so the build stops if this one is not
// lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but store to gStop, which keeps it usable as a signal handler. It is installed here
// with sigaction and also handed to runTcp (which installs it for SIGTERM, SIGINT and SIGHUP) and
// to ConnectBack.
extern "C" void onSignal(int) { gStop.store(true); }

// A normal stop returns 0. A failure of the terminal, the SMS inbox or serving returns 1. Every
// rejected option or option combination returns 2.
constexpr int kExitRuntime = 1;
constexpr int kExitUsage = 2;

// A CLI11 check: an empty return accepts, and any other string is the error shown. An empty value
// passes, since all_of over no characters is true; "0420" passes, and "42a" gives "the prefix must
// be decimal digits".
std::string digitsOnly(const std::string& s, const char* what) {
    if (!std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::string(what) + " must be decimal digits";
    return {};
}

// Uses the same parser that main later dereferences, so any value accepted here yields a
// FaultPoint there.
std::string faultPointCheck(const std::string& s) {
    return kr::sim::FaultPoint::parse(s) ? std::string() : "expected never, start, passcode, login, pcmenu or a count";
}

}  // namespace

// Parses and cross-checks the options and builds the controller. It then either hands the
// controller to runTcp or builds the PTY front: a board, the modem (with clock-unit routing, menu
// 357 and SMS kick-offs), or the bare controller.
int main(int argc, char** argv) {
    using kr::sim::SimConfig;
    SimConfig cfg;
    bool pty = false;
    bool verbose = false;
    bool noGoodbye = false;
    // The firmware default comes from the config's own text, so --help shows it; setFirmware
    // parses the value back after option parsing.
    std::string linkPath, firmware = cfg.firmwareText(), silentAfter = "never", noCarrierAfter = "never";
    std::string passcodeCr = "star";

    CLI::App app{"kyren-sim: a simulated Ky-Ren controller for trying and testing kyrenctl and kyrenlink"};
    app.footer(
        "The first line of standard output is the terminal path to connect to.\n"
        "Login: type the passcode (prefix + serial, or --passcode) without CR; the machine-menu code\n"
        "and CR at the MAIN MENU open the PC menu (prompt \"PC[\"); 990 returns to the main menu and\n"
        "991 logs out. A number the PC menu does not know is answered \"OK\".\n"
        "Fault points (--silent-after, --no-carrier-after): never, start (nothing is ever said),\n"
        "passcode (when the right passcode is typed, before MAIN MENU), login (after MAIN MENU),\n"
        "pcmenu (after the first \"PC[\"), or N (after the N-th answer; an answer is everything\n"
        "said in reply to one received byte).\n"
        "--line-rate paces both directions: output, and the input taken from the terminal.");

    app.add_flag("--pty", pty, "Serve on a new pseudo-terminal");
    app.add_option("--link", linkPath, "Also make a symbolic link PATH to the terminal (removed at exit)");
    app.add_option("--passcode", cfg.passcode, "Accept this passcode instead of prefix + serial number");
    app.add_option("--prefix", cfg.prefix, "Login prefix put before the serial number to form the passcode")
        ->capture_default_str()
        ->check([](const std::string& s) { return digitsOnly(s, "the prefix"); });
    app.add_option("--serial", cfg.serial, "Serial number of the controller")
        ->capture_default_str()
        ->check([](const std::string& s) { return digitsOnly(s, "the serial number"); });
    app.add_option("--firmware", firmware, "Firmware version and revision, V.RR")->capture_default_str();
    app.add_option("--system-title", cfg.systemTitle, "System title heading printed data files and logs")
        ->capture_default_str();
    app.add_option("--model", cfg.modelTitle, "Model title heading the information report")->capture_default_str();
    app.add_flag("--blank", cfg.blank, "Uninitialised controller: no serial number, answers only the access code");
    app.add_option("--diag", cfg.diagnostics, "Self-test word a blank controller reports after \"D:\"")
        ->capture_default_str()
        ->check(CLI::Range(0, 999999999));
    // Accepts passcode, pc, or any name menuByName knows; the help text lists those names from
    // menuNames.
    app.add_option("--start", cfg.start,
                   "Where the controller begins: passcode, pc (the PC menu) or a menu: " + kr::sim::menuNames())
        ->capture_default_str()
        ->check([](const std::string& s) {
            return s == "passcode" || s == "pc" || kr::sim::menuByName(s) ? std::string()
                                                                          : "unknown place to start";
        });
    app.add_option("--passcode-cr", passcodeCr, "Answer to a lone CR at the passcode prompt: star (\"*\") or silent")
        ->capture_default_str()
        ->check(CLI::IsMember({"star", "silent"}));
    app.add_flag("--greet", cfg.greetOnConnect, "Print \"Passcode:\" when a client opens the terminal");
    app.add_flag("--echo", cfg.echo, "Echo characters typed in the text menus");
    app.add_flag("--honour-xoff", cfg.honourXoff, "Pause output on XOFF until XON (otherwise both are ignored)");
    app.add_flag("--no-goodbye", noGoodbye, "991 logs out without printing \"Goodbye\"");

    app.add_option("--silent-after", silentAfter, "Stop answering from this point on")
        ->capture_default_str()
        ->check(faultPointCheck);
    app.add_option("--no-carrier-after", noCarrierAfter, "Print \"NO CARRIER\" once at this point and log out")
        ->capture_default_str()
        ->check(faultPointCheck);
    app.add_flag("--ignore-esc", cfg.ignoreEsc, "ESC is not answered and does not step back");
    app.add_option("--garbage", cfg.garbageBytes, "Bytes of line noise before every answer but the first")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000000));
    app.add_option("--seed", cfg.seed, "Seed of the line noise")->capture_default_str();
    app.add_option("--answer-delay", cfg.answerDelayMs, "Hold every answer back this many milliseconds")
        ->capture_default_str()
        ->check(CLI::Range(0, 600000));
    // The help's 873 assumes 11 bits per character at 8N2 (start, 8 data, 2 stop): 9600 / 11 ≈
    // 873.
    app.add_option("--line-rate", cfg.lineRateCps,
                   "Pace output, and the input taken from the terminal, at this many characters per second "
                   "(873 for 9600 baud 8N2; 0: unpaced)")
        ->capture_default_str()
        ->check(CLI::Range(0, 10000000));
    app.add_flag("-v,--verbose", verbose, "Log the bytes received and sent to standard error");
    kr::sim::addInfoOptions(app, cfg.info);
    kr::sim::addTransferOptions(app, cfg.transfer);
    kr::sim::addKrfsOptions(app, cfg.krfs);
    kr::sim::addGsmOptions(app, cfg.gsm);
    kr::sim::addFlashOptions(app, cfg.flash);
    kr::sim::addCanOptions(app, cfg.can);
    kr::sim::addRelayOptions(app, cfg.relay);
    // These settings are kept outside SimConfig. Each add call only registers options, and the
    // combinations are checked after parsing.
    kr::sim::SimModemConfig modem;
    kr::sim::addModemOptions(app, modem);
    kr::sim::SimMenu357Config menu357;  // the DTMF kick-off (SimConnectBack.h)
    kr::sim::addMenu357Options(app, menu357);
    std::vector<kr::sim::ClockUnitConfig> clockUnits;  // behind the modem's data calls
    kr::sim::addClockUnitOptions(app, clockUnits);
    kr::sim::SimTcpConfig tcp;
    kr::sim::addTcpOptions(app, tcp);
    // -1 means off. A given port must be 1 to 65535, so 0 (the system's choice) is refused here.
    int smsListen = -1;
    app.add_option("--sms-listen", smsListen,
                   "With --pty: the mobile network delivers SMS to the controller's GSM module on 127.0.0.1:PORT, "
                   "one text a line (a kick-off SMS makes the controller call the PC's server)")
        ->check(CLI::Range(1, 65535));
    std::string boardKind = "run";
    kr::sim::addBoardOptions(app, cfg.board, boardKind);
    std::string boardControl;
    app.add_option("--board-control", boardControl,
                   "The board becomes the image named in FILE (none, d, e, run-blank, run) whenever FILE is "
                   "written again, as a board does after programming (kyren-fake-programmer writes it)")
        ->group("Production board");

    // --help leaves through app.exit and returns its code. Any other parse error is printed by
    // app.exit but returns kExitUsage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    // With neither --pty nor a network option there is nothing to serve on.
    if (!pty && !tcp.any()) {
        std::fprintf(stderr, "kyren-sim: choose a transport: --pty, or the network options (--help)\n");
        return kExitUsage;
    }
    if (!cfg.setFirmware(firmware)) {
        std::fprintf(stderr, "kyren-sim: --firmware: expected V.RR (e.g. 3.82), got \"%s\"\n", firmware.c_str());
        return kExitUsage;
    }
    // Both defaults are "never"; any value the user gave has already passed faultPointCheck.
    cfg.silentAfter = *kr::sim::FaultPoint::parse(silentAfter);
    cfg.noCarrierAfter = *kr::sim::FaultPoint::parse(noCarrierAfter);
    cfg.passcodeCr = passcodeCr == "silent" ? kr::sim::PasscodeCr::Silent : kr::sim::PasscodeCr::Star;
    cfg.goodbyeOnLogout = !noGoodbye;
    kr::sim::parseBoardKind(boardKind, cfg.board.kind);
    if (const std::string why = kr::sim::checkBoardOptions(cfg.board); !why.empty()) {
        std::fprintf(stderr, "kyren-sim: %s\n", why.c_str());
        return kExitUsage;
    }
    using BoardKind = kr::sim::SimBoardConfig::Kind;
    // A blank RUN image makes the controller blank, which also exempts it from the passcode check
    // below.
    if (cfg.board.kind == BoardKind::RunBlank) cfg.blank = true;
    // A board without the controller's program answers on the lead only.
    const bool bareBoard = cfg.board.kind == BoardKind::None || cfg.board.kind == BoardKind::DImage ||
                           cfg.board.kind == BoardKind::EImage;
    // Bare boards and a switching board are served only on the PTY without the modem front. Any
    // TCP option, or a modem type other than None, is refused.
    if ((bareBoard || !boardControl.empty()) && (tcp.any() || modem.type != kr::sim::SimModemConfig::Type::None)) {
        std::fprintf(stderr, "kyren-sim: --board %s%s is served on --pty only\n", boardKind.c_str(),
                     boardControl.empty() ? "" : " with --board-control");
        return kExitUsage;
    }
    // A blank controller needs no passcode. Any other needs prefix plus serial, or --passcode, to
    // give a non-empty passcode.
    if (!cfg.blank && cfg.effectivePasscode().empty()) {
        std::fprintf(stderr, "kyren-sim: no passcode: give --serial, --prefix or --passcode\n");
        return kExitUsage;
    }

    // A controller on the network greets whoever it connects to (or who connects to it).
    if (tcp.listenPort >= 0 || !tcp.connectTo.empty()) cfg.greetOnConnect = true;
    const bool withModem = modem.type != kr::sim::SimModemConfig::Type::None;
    // Clock units sit behind GSM data calls, so they need a modem type that is neither None nor
    // Landline.
    if (!clockUnits.empty() && (!withModem || modem.type == kr::sim::SimModemConfig::Type::Landline)) {
        std::fprintf(stderr, "kyren-sim: --clock-unit: clock units are reached through --pc-modem sim800 or sim7600\n");
        return kExitUsage;
    }
    if (withModem) {
        // The data call carries the controller's line; a GSM call greets with its prompt.
        if (app.count("--line-rate") == 0) cfg.lineRateCps = modem.lineBps / 10;
        if (modem.type != kr::sim::SimModemConfig::Type::Landline) cfg.greetOnConnect = true;
    }
    // The loaders run in order and stop at the first failure, whose message is in error. The same
    // four loads are repeated for the call-back controller and for each board controller.
    kr::sim::Controller controller(cfg);
    if (std::string error; !kr::sim::preloadDataSets(controller, error) || !kr::sim::preloadKrfs(controller, error) ||
        !kr::sim::preloadFlash(controller, error) ||
        !kr::sim::loadCanBus(controller, error)) {
        std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
        return kExitUsage;
    }
    // Checked after the controller is built. --sms-listen needs the PTY modem path, which the TCP
    // branch skips.
    if (tcp.any() && smsListen > 0) {
        std::fprintf(stderr, "kyren-sim: --sms-listen goes with --pty (the controller behind the PC's modem)\n");
        return kExitUsage;
    }
    // The TCP path ends here and returns runTcp's code as the exit code; none of the PTY objects
    // below is built.
    if (tcp.any()) return kr::sim::runTcp(controller, tcp, gStop, onSignal, verbose);
    // From the terminal inward: modemFront feeds route, which sends a data call to a clock unit or
    // to line (the controller). route is built before the modem and attached to it afterwards,
    // since each refers to the other.
    kr::sim::ControllerLine line(controller);
    // A data call reaches a clock unit when it dials one's number, else the controller.
    kr::sim::ClockUnitRoute route(line, clockUnits);
    kr::sim::SimModem modemFront(route, modem);
    route.attach(modemFront);

    // The DTMF kick-off: menu 357 answers the voice call; after "go now" a second
    // controller, with the same data, calls the PC's server over TCP.
    const bool gsmModem = modem.type == kr::sim::SimModemConfig::Type::Sim800 ||
                          modem.type == kr::sim::SimModemConfig::Type::Sim7600;
    // Menu 357 answers a GSM voice call, so it is refused with a landline modem or with no modem.
    if (menu357.enabled && !gsmModem) {
        std::fprintf(stderr, "kyren-sim: --menu357 needs --pc-modem sim800 or sim7600\n");
        return kExitUsage;
    }
    // The call-back controller copies cfg and its settings. It always greets, and runs unpaced
    // unless --line-rate was given.
    SimConfig ipCfg = cfg;
    ipCfg.greetOnConnect = true;
    if (app.count("--line-rate") == 0) ipCfg.lineRateCps = 0;
    kr::sim::Controller ipController(ipCfg);
    // Its data is loaded only when a call-back can happen: menu 357 is on, a GSM modem is used, or
    // --sms-listen is set.
    if (std::string error; (menu357.enabled || gsmModem || smsListen > 0) &&
                           (!kr::sim::preloadDataSets(ipController, error) || !kr::sim::preloadKrfs(ipController, error) ||
                            !kr::sim::preloadFlash(ipController, error) || !kr::sim::loadCanBus(ipController, error))) {
        std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
        return kExitUsage;
    }
    kr::sim::SimMenu357 menu(cfg.effectivePasscode(), menu357);
    // Shares gStop and onSignal, so a stop also ends a call-back under way.
    kr::sim::ConnectBack connectBack(ipController, gStop, onSignal, verbose);
    if (menu357.enabled) {
        menu.setOnGoNow([&connectBack](const kr::sim::GoNow& g) { connectBack.goNow(g); });
        modemFront.setMenu357(&menu);
    }
    // A kick-off SMS, sent by the PC's modem or delivered by the network, reaches the
    // controller at once.
    const auto onSms = [&connectBack, passcode = cfg.effectivePasscode(), verbose](const std::string& text) {
        auto g = kr::sim::smsKickOff(text, passcode);
        if (verbose) std::fprintf(stderr, "kyren-sim: SMS received%s\n", g ? " (kick-off)" : "");
        if (g) connectBack.goNow(*g);
    };
    // The modem's hook passes two strings; only the second, the text, is used.
    modemFront.setOnSms([onSms](const std::string&, const std::string& text) { onSms(text); });
    kr::sim::SmsInbox inbox(onSms);
    // A failure here is a runtime error (exit 1), unlike the option errors above.
    if (std::string error; smsListen > 0 && !inbox.start(smsListen, error)) {
        std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
        return kExitRuntime;
    }
    if (verbose) modemFront.setLog([](const std::string& text) { std::fprintf(stderr, "kyren-sim modem: %s\n", text.c_str()); });
    // Stays null unless a board option applies; when set, it serves the terminal instead of the
    // modem or the controller.
    std::unique_ptr<kr::sim::LinePeer> board;
    if (!boardControl.empty()) {
        // Each image the programmer writes starts afresh; the RUN images are controllers.
        auto makeController = [cfg](bool blank, const std::string& serial) {
            SimConfig c = cfg;
            c.blank = blank;
            c.board.kind = blank ? BoardKind::RunBlank : BoardKind::Run;
            if (!serial.empty()) c.serial = serial;
            auto ctl = std::make_unique<kr::sim::Controller>(c);
            if (std::string error; !kr::sim::preloadDataSets(*ctl, error) || !kr::sim::preloadKrfs(*ctl, error) ||
                                   !kr::sim::preloadFlash(*ctl, error) || !kr::sim::loadCanBus(*ctl, error))
                std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
            return ctl;
        };
        // Left empty unless -v, so by default the board logs nothing.
        kr::sim::SwitchingBoard::Log log;
        if (verbose) log = [](const std::string& text) { std::fprintf(stderr, "kyren-sim: %s\n", text.c_str()); };
        board = std::make_unique<kr::sim::SwitchingBoard>(cfg.board, cfg.serial, boardControl, makeController,
                                                          cfg.lineRateCps, log);
    } else if (cfg.board.kind == BoardKind::None) board = std::make_unique<kr::sim::SilentBoard>();
    else if (bareBoard) board = std::make_unique<kr::sim::TestImageBoard>(cfg.board);
    // Order of choice: a board, else the modem front, else the controller itself.
    kr::sim::PtyServer server = board       ? kr::sim::PtyServer(*board, {linkPath, verbose})
                                : withModem ? kr::sim::PtyServer(modemFront, {linkPath, verbose})
                                            : kr::sim::PtyServer(controller, {linkPath, verbose});
    std::string error;
    if (!server.open(error)) {
        std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
        return kExitRuntime;
    }

    // Installed only after the terminal is open. The zeroed sa has no SA_RESTART flag, so a
    // blocking call interrupted by one of these signals can return EINTR instead of being
    // restarted.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a peer that has gone away then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The terminal path is the only line on standard output. The flush matters because standard
    // output to a pipe is fully buffered, and the reader waits for this line.
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
    if (verbose)
        std::fprintf(stderr, "kyren-sim: serving on %s, passcode %s, serial %s, firmware %s%s\n",
                     server.slavePath().c_str(), cfg.blank ? "(blank)" : cfg.effectivePasscode().c_str(),
                     cfg.blank ? "(none)" : cfg.serial.c_str(), cfg.firmwareText().c_str(),
                     linkPath.empty() ? "" : (", link " + linkPath).c_str());

    // Blocks until gStop is set or serving fails.
    if (!server.serve(gStop, error)) {
        std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
        gStop.store(true);  // a call-back under way ends too
        return kExitRuntime;
    }
    return 0;
}

// kyrenctl manf ...: the production station's product files, without a controller.
//
//   manf products [--root DIR]                      the product folders under the root
//   manf show     [--root DIR] [--product NAME]     the loaded product, checked
//   manf serial   [--root DIR] [--product NAME] [--set S | --next]
//   manf counter  [--root DIR] [--product NAME] [--zero | --total N]
//   manf generate --info DIR --base DIR --serial S --model NAME --site TEXT --call-points N
//                 [--old-serial S] [--firmware V] [--who NAME] [--no-save] [--no-history]
//                 [--print-qr [--qty N]] [--upload -p PORT -c PASSCODE]
//   manf run      --root DIR --product NAME [--model MODEL] -p PORT [--boards N [--no-wait]]
//                 [--printer QUEUE | --no-labels] [--gps-port PORT | --gpsd [HOST:PORT]]
//   manf change-model --root DIR --product NAME --model MODEL --serial S -p PORT
//
// `manf run` takes boards from blank to finished on the lead (-p): the product's chip
// programmer, the test images, the serial number, memory, clock, model and module files,
// the counter and the labels, with the station's steps and GPS settings. It prints one
// line per step (panel and message, and each production log code) and ends each board
// with "PASS <serial>" or "FAIL <panel>: <message> (<code> ...)". With --boards N it waits
// for Enter before each next board (--no-wait: at once), beeping as the station's
// attention reminder says while it waits. Ctrl+C stops the run as the
// station's stop button does: the programmer is ended and the controller logged out.
// `manf change-model` logs in to one finished controller and changes its model only.
//
// `manf generate --upload` logs in to the connected unit (the global link options) and
// sends the new file set with Upload all, then logs out; it is refused before anything is
// written when no link can be made from the options.
// The root and the product default to the manufacturing settings (folder and product in
// use). `manf serial --next` hands out a number: under the serial file's lock it advances
// the stored number when that was used, marks the number used and prints it, so numbers
// handed out by several stations sharing the file never repeat.
//
// Exit codes: 0 done; 1 a file could not be written (or stayed locked), or a board failed;
// 2 bad input, a product with problems, or a serial number that breaks the rules (nothing
// written).
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/CliShell.h"
#include "cli/LinkSession.h"
#include "cli/ManfReport.h"
#include "data/settings/SettingsFiles.h"
#include "data/settings/SettingsIo.h"
#include "manufacturing/GenerateFiles.h"
#include "manufacturing/Gps.h"
#include "manufacturing/LabelThread.h"
#include "manufacturing/ManfRun.h"
#include "manufacturing/ModuleFiles.h"
#include "manufacturing/Product.h"
#include "manufacturing/Programmer.h"
#include "manufacturing/ProductionLog.h"
#include "manufacturing/Reminder.h"
#include "manufacturing/SerialNumbers.h"
#include "shell/Board.h"

namespace {

using namespace kr;
using namespace kr::cli;

constexpr int kExitWriteFailed = 1;

struct ManfArgs {
    std::string root;
    std::string product;
    int model = -2;  // -2: the settings' model
    std::string set;
    bool next = false;
    bool zero = false;
    std::optional<int> total;
};

struct Where {
    std::string root, product;
    int model = -1;
};

// The root, product and model from the options, else from the settings (`loaded`, or
// read now when they are needed and not given).
std::optional<Where> where(const ManfArgs& a, bool needProduct, const data::LoadedSettings* loaded = nullptr) {
    Where w{a.root, a.product, a.model};
    if (w.root.empty() || (needProduct && w.product.empty()) || w.model == -2) {
        std::optional<data::LoadedSettings> read;
        if (!loaded) read = data::loadUserSettings(data::SettingsContext::fromEnvironment());
        const data::LoadedSettings& s = loaded ? *loaded : *read;
        if (w.root.empty()) w.root = s.state.kr.sKRmanufacturingRootFolderPath;
        if (w.product.empty()) w.product = s.state.kr.sKRmanufacturingCurrentFolder;
        if (w.model == -2) w.model = w.product == s.state.kr.sKRmanufacturingCurrentFolder
                                         ? s.state.kr.nKRmanufacturingCurrentModel
                                         : -1;
    }
    if (w.root.empty()) {
        fmt::print(stderr, "kyrenctl: manf: no product root folder: give --root DIR (or set it in the settings)\n");
        return std::nullopt;
    }
    if (needProduct && w.product.empty()) {
        fmt::print(stderr, "kyrenctl: manf: no product: give --product NAME (see `kyrenctl manf products`)\n");
        return std::nullopt;
    }
    return w;
}

void printProblems(const manf::ProductLoad& r) {
    for (const auto& p : r.problems) fmt::print(stderr, "{}\n", p.str());
}

// Loads the product for the serial and counter commands: its files must be usable.
std::optional<manf::Tmanufacturing> loadFiles(const Where& w) {
    manf::Tmanufacturing m;
    const manf::ProductLoad r = manf::LoadManfProduct(w.root, w.product, w.model, m);
    if (!r.filesOk) {
        printProblems(r);
        fmt::print(stderr, "kyrenctl: manf: {}: {}\n", w.product, r.message);
        return std::nullopt;
    }
    return m;
}

int runProducts(const ManfArgs& a) {
    auto w = where(a, false);
    if (!w) return kExitUsage;
    const manf::ProductList l = manf::FillManfProductList(w->root, "");
    if (l.products.empty()) {
        fmt::print(stderr, "kyrenctl: manf products: {}: {}\n", w->root, l.message);
        return kExitDifferent;
    }
    for (const auto& p : l.products) fmt::print("{}\n", p);
    return kExitOk;
}

// Writes a message to the product's production log; a log that cannot be written is a
// failure (exit 1), since the change it records was made.
bool logged(const manf::Tmanufacturing& m, int code, const std::string& param = {}) {
    manf::ProductionLog log(m.sLogPath);
    if (auto st = log.WriteManfLog(code, param); !st) {
        fmt::print(stderr, "kyrenctl: manf: done, but the production log could not be written: {}\n", st.error);
        return false;
    }
    return true;
}

std::string orNone(const std::string& s) { return s.empty() ? "-" : s; }
const char* yesNo(bool b) { return b ? "yes" : "no"; }

int runShow(const ManfArgs& a) {
    auto w = where(a, true);
    if (!w) return kExitUsage;
    manf::Tmanufacturing m;
    const manf::ProductLoad r = manf::LoadManfProduct(w->root, w->product, w->model, m);
    fmt::print("Product: {}\n", m.sProductName);
    fmt::print("Command file: {}\n", m.sCommandFile);
    fmt::print("Firmware version: {}\n", orNone(m.sFWver));
    fmt::print("Programmer: {}\n", orNone(m.sProgrammer));
    fmt::print("  Initialisation: {} (retries {})\n", orNone(m.sPrgCmdI), m.nCmdIretries);
    fmt::print("  D file: {}\n  E file: {}\n  RUN file: {}\n", orNone(m.sPrgCmdD), orNone(m.sPrgCmdE), orNone(m.sPrgCmdRUN));
    fmt::print("Login prefix: {}\n", orNone(m.sLoginPrefix));
    fmt::print("Options: RTC fitted {}, skip diagnostics {}, skip humidity sensor {}\n", yesNo(m.bRTCfitted),
               yesNo(m.bDiagSkip), yesNo(m.bSI7006Skip));
    if (m.slModels.empty()) {
        fmt::print("Models: none\n");
    } else {
        fmt::print("Models:\n");
        for (std::size_t i = 0; i < m.slModels.size(); ++i)
            fmt::print("  {}{}: {}\n", static_cast<int>(i) == w->model ? "*" : " ", i, m.slModels[i]);
    }
    if (m.flashMode()) {
        fmt::print("Serial numbers: from the controller's flash (SerialMode=Flash)\n");
    } else {
        fmt::print("Serial file: {}\n", orNone(m.sSerialPathFile));
        fmt::print("Serial number: {} ({})\n", orNone(m.sSerialNo), m.bSerialUsed ? "used" : "not used yet");
        fmt::print("  Begins with: {}; length: {}{}; increment: {}\n", orNone(m.sSerialEnforce),
                   m.nSerialLen > 0 ? std::to_string(m.nSerialLen) : "not set", m.bSerialEnforceLength ? " (enforced)" : "",
                   m.nSerialInc);
        manf::Tmanufacturing n = m;
        if (!m.sSerialNo.empty() && (!n.bSerialUsed || manf::NextSerialNumber(n)))
            fmt::print("  Next board gets: {}\n", n.sSerialNo);
    }
    fmt::print("Counter: {} of {}\n", m.nQtyCount, m.nQtyTotal);
    fmt::print("Log folder: {}\n", m.sLogPath);
    fmt::print("Labels: {}\n", m.bShowQRprint ? "printed through " + m.sLabelAutomationServer : std::string("not printed"));
    auto label = [](const char* what, const std::string& file, const std::string& object) {
        if (!file.empty() || !object.empty()) fmt::print("  {}: {} (object {})\n", what, orNone(file), orNone(object));
    };
    label("Serial number label", m.sLabelTemplateSerial, m.sTemplateObjectSerial);
    label("Firmware version label", m.sLabelTemplateFWver, m.sTemplateObjectFWver);
    label("QR label", m.sLabelTemplateQR, m.sTemplateObjectQR);
    if (!m.sQRmodelName.empty()) fmt::print("  QR model name: {}\n", m.sQRmodelName);
    for (int i = 0; i < manf::kModuleFileEntries; ++i) {
        const auto& e = m.moduleFiles[static_cast<std::size_t>(i)];
        if (e.sModuleFilesSrcFullPath.empty()) continue;
        fmt::print("Module files {}: {} -> {}{}{}\n", i + 1, e.sModuleFilesSrcFullPath, orNone(e.sModuleFilesDestFolderDrive),
                   e.sModuleFilesDestFolderPath,
                   e.sModuleFilesModuleTypeName.empty() ? "" : " (module type " + e.sModuleFilesModuleTypeName + ")");
    }
    printProblems(r);
    // Programmer steps this station's settings turn on with nothing to run: a run stops
    // there with a command file error. Said here; the product's files themselves are
    // judged by the checks above (the steps are the station's settings, not the product's).
    data::LoadedSettings stored = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    if (!stored.state.kr.bKRcommTopicManufacturing) data::ReadManufacturingSettings(*stored.store, stored.state.kr);
    for (const auto& p : manf::missingStepLines(m, stored.state.kr))
        fmt::print(stderr, "kyrenctl: manf show: a run stops here: {}\n", p);
    // Showing a product needs no model: all of them are listed above.
    const bool ok = r.ok || (w->model < 0 && r.filesOk && r.message == "Select product model");
    if (!ok) fmt::print(stderr, "kyrenctl: manf show: {}: {}\n", m.sProductName, r.message);
    return ok && r.problems.empty() ? kExitOk : kExitUsage;
}

int runSerial(const ManfArgs& a) {
    auto w = where(a, true);
    if (!w) return kExitUsage;
    auto m = loadFiles(*w);
    if (!m) return kExitUsage;
    if (m->flashMode()) {
        fmt::print(stderr, "kyrenctl: manf serial: {} takes its serial numbers from the controller's flash "
                           "(SerialMode=Flash); it has no serial file\n", m->sProductName);
        return kExitUsage;
    }
    if (a.next) {
        const manf::SerialTake t = manf::TakeSerialNumber(*m);
        if (!t.status) {
            fmt::print(stderr, "kyrenctl: manf serial: {}\n", t.status.error);
            // A rule that breaks is bad input; a file that cannot be written is a failure.
            return t.refused ? kExitUsage : kExitWriteFailed;
        }
        fmt::print("{}\n", m->sSerialNo);
        if (t.advanced && !logged(*m, manf::MFLOGIDX_NEXTSERIAL, m->sSerialNo)) return kExitWriteFailed;
        return kExitOk;
    }
    if (!a.set.empty()) {
        const manf::SerialSet s = manf::SetSerialNumber(*m, a.set, true);
        if (!s.status) {
            fmt::print(stderr, "kyrenctl: manf serial: {}\n", s.status.error);
            return s.refused ? kExitUsage : kExitWriteFailed;
        }
        if (!logged(*m, manf::MFLOGIDX_SERIALCHANGE, m->sSerialNo)) return kExitWriteFailed;
    }
    fmt::print("Serial number: {} ({})\n", m->sSerialNo, m->bSerialUsed ? "used" : "not used yet");
    return kExitOk;
}

int runCounter(const ManfArgs& a) {
    auto w = where(a, true);
    if (!w) return kExitUsage;
    auto m = loadFiles(*w);
    if (!m) return kExitUsage;
    if (a.zero) {
        m->nQtyCount = 0;
        if (auto st = manf::WriteManfCount(*m); !st) {
            fmt::print(stderr, "kyrenctl: manf counter: {}\n", st.error);
            return kExitWriteFailed;
        }
        if (!logged(*m, manf::MFLOGIDX_COUNTERZERO)) return kExitWriteFailed;
    }
    if (a.total) {
        m->nQtyTotal = *a.total;
        if (auto st = manf::WriteManfTotal(*m); !st) {
            fmt::print(stderr, "kyrenctl: manf counter: {}\n", st.error);
            return kExitWriteFailed;
        }
        if (!logged(*m, manf::MFLOGIDX_TOTALCHANGE, std::to_string(m->nQtyTotal))) return kExitWriteFailed;
    }
    fmt::print("Counter: {}\nTotal: {}\n", m->nQtyCount, m->nQtyTotal);
    return kExitOk;
}

struct GenerateArgs {
    manf::GenerateRequest req;
    std::string firmware;
    bool noSave = false, noHistory = false, printQr = false, upload = false;
    int qty = 1;
};

std::string localNow(const char* format) {
    const time_t t = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&t, &tm);
    char buf[64];
    return std::string(buf, ::strftime(buf, sizeof buf, format, &tm));
}

// A firmware version the QR label takes: digits, one ".", digits.
bool labelFirmware(const std::string& v) {
    const size_t dot = v.find('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < v.size() &&
           v.find_first_not_of("0123456789.") == std::string::npos && v.find('.', dot + 1) == std::string::npos;
}

int printUnitQr(const GenerateArgs& a) {
    const manf::LabelConfig cfg = manf::readInfoLabels(a.req.infoFolder);
    if (!manf::qrLabelAvailable(cfg)) {
        fmt::print(stderr, "kyrenctl: manf generate: {}/Config.ini gives no QR label (queue, template and object)\n",
                   a.req.infoFolder);
        return kExitWriteFailed;
    }
    manf::LabelJob job;
    job.config = cfg;
    job.serial = a.req.serial;
    job.fwVersion = a.firmware;
    job.qrText = manf::SubstituteQRparameters(a.req.model, a.req.serial, a.firmware, localNow("%d/%m/%Y"), "");
    job.qrQty = a.qty;
    job.dpi = 212;
    manf::LabelThread labels(manf::cupsLabelPrinters());
    const auto r = labels.waitResult(labels.post(manf::PRINTCMD_PRINT, job), std::chrono::seconds(120));
    if (!r || !manf::printResultOk(*r)) {
        fmt::print(stderr, "kyrenctl: manf generate: QR label: {}\n", r ? manf::printResultText(*r) : "the label thread did not answer");
        return kExitWriteFailed;
    }
    fmt::print("{} on {}\n", manf::printResultText(*r), labels.printerName());
    return kExitOk;
}

// Logs in and sends the store's data sets with Upload all; the exit code.
int uploadUnit(LinkSession& session, TKrData& store) {
    fmt::print("Connecting with unit...\n");
    if (const int code = session.open(); code != kExitOk) {
        fmt::print(stderr, "kyrenctl: manf generate: Login failed - no files uploaded...\n");
        return code;
    }
    fmt::print("Logged in...\nBegin files upload...\n");
    TKrData remote;
    const OrchestratedRun run =
        runOrchestrated(session, store, remote, true, "", [](shell::Orchestrator& o) { return o.uploadAll(); });
    for (const auto& [set, out] : run.results)
        if (out.ok) fmt::print("Uploaded {} {}\n", out.rows, shell::dataSet(set).title);
    fmt::print("{}\n", run.exitCode == kExitOk ? "Upload complete..." : "Upload failed...");
    return run.exitCode;
}

int runGenerate(const CliContext& ctx, GenerateArgs a) {
    a.req.save = !a.noSave;
    a.req.history = !a.noHistory;
    if (a.printQr && !labelFirmware(a.firmware)) {
        fmt::print(stderr, "kyrenctl: manf generate: --print-qr needs --firmware as digits.digits (e.g. 2.94)\n");
        return kExitUsage;
    }
    const data::LoadedSettings s = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    TKrData store;
    std::unique_ptr<LinkSession> session;
    if (a.upload) {
        int code = kExitOk;
        session = LinkSession::fromOptions(ctx.opts, {}, code);
        if (!session) return code;
        // The files are read with the system title and lone blank of the settings.
        session->configureDataStore(store);
    }
    const manf::GenerateOutcome o = manf::generateFiles(store, s.state.kr, a.req, localNow("%H:%M %d/%m/%Y"));
    if (!o.error.empty()) {
        fmt::print(stderr, "kyrenctl: manf generate: {}; nothing was written\n", o.error);
        return kExitUsage;
    }
    for (const auto& m : o.memo) fmt::print("{}\n", m);
    for (const auto& p : o.problems) fmt::print(stderr, "kyrenctl: manf generate: {}\n", p);
    if (!o.made && !o.copied) {
        fmt::print(stderr, "kyrenctl: manf generate: no files copied or created\n");
        return kExitUsage;
    }
    if (!o.problems.empty()) return kExitWriteFailed;
    if (a.printQr)
        if (const int code = printUnitQr(a); code != kExitOk) return code;
    return session ? uploadUnit(*session, store) : kExitOk;
}

struct RunArgs {
    std::string root, product, model, serial;
    int boards = 1;
    bool noWait = false;
    std::string printer;  // the queue the labels go to instead of the product's
    bool noLabels = false;
    std::string gpsPort;
    bool gpsd = false;      // read the GPS from gpsd
    std::string gpsdWhere;  // its HOST:PORT, empty: the local one
};

// The model's index in the product's [Models]: by name, or its index given as a number.
std::optional<int> modelIndex(const Where& w, const std::string& model) {
    if (model.empty()) return -1;
    manf::Tmanufacturing m;
    manf::LoadManfProduct(w.root, w.product, -1, m);
    const auto names = m.modelNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == model) return static_cast<int>(i);
    if (model.size() < 6 && model.find_first_not_of("0123456789") == std::string::npos &&
        std::stoi(model) < static_cast<int>(names.size()))
        return std::stoi(model);
    fmt::print(stderr, "kyrenctl: manf: {} has no model \"{}\" (models: {})\n", w.product, model,
               names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", ")));
    return std::nullopt;
}

// The run's lines: each panel message, and each production log code with its text.
manf::ManfRunEvents printedEvents(bool verbose) {
    manf::ManfRunEvents events;
    events.message = [](manf::ManfPanel p, const std::string& text, manf::ManfColour) {
        if (text.empty()) return;
        fmt::print("{:<9}  {}\n", manf::manfPanelName(p), text);
        std::fflush(stdout);
    };
    events.logged = [](int c, const std::string& param) {
        if (c == manf::MFLOGIDX_BLANKLINE) return;
        if (c == manf::MFLOGIDX_NOMESSAGE)  // a line of the station's own, without a code
            fmt::print("{:<9}  log {}\n", "", param);
        else
            fmt::print("{:<9}  log {} {}{}{}\n", "", c, manf::manfLogText(c), param.empty() ? "" : " ", param);
        std::fflush(stdout);
    };
    if (verbose) events.programmerOutput = [](std::string_view text) { fmt::print(stderr, "{}", text); };
    // No one sits at a script's questions: each is printed and answered No, which ends the
    // board where the station would have asked.
    events.prompt = [](const std::string& title, const std::string& text) {
        if (title == manf::kLabelPrinterNotReadyTitle) {
            fmt::print(stderr, "kyrenctl: manf run: the label printer is not ready, so the board is not started "
                               "(check the queue with `kyrenctl labels printers`, name another with --printer "
                               "QUEUE, or run without labels: --no-labels)\n");
            return manf::PromptAnswer::No;
        }
        std::string flat = text;
        for (char& c : flat)
            if (c == '\r' || c == '\n') c = ' ';
        fmt::print(stderr, "kyrenctl: {}: {} (answered No)\n", title, flat);
        return manf::PromptAnswer::No;
    };
    return events;
}

// Waits for the operator's Enter before the next board; false at the end of input or on
// Ctrl+C. While it waits the attention reminder beeps (the terminal's bell when the
// product's sound has gone).
bool waitForEnter(manf::AttentionReminder& reminder) {
    for (;;) {
        if (LinkSession::interrupted()) return false;
        if (std::cin.rdbuf()->in_avail() > 0) break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int n = ::poll(&p, 1, 250);
        if (n > 0) break;
        std::string sound;
        if (reminder.due(manf::AttentionReminder::Clock::now(), sound)) {
            if (sound.empty())
                fmt::print(stderr, "\a");
            else
                manf::playSoundFile(sound);
        }
    }
    reminder.stop();
    std::string ignored;
    return static_cast<bool>(std::getline(std::cin, ignored));
}

// Sets the label printer up for the product's labels (as the window does when it loads the
// product) and waits a little for it to say whether it is ready, so the first board's
// check of the printer sees the printer's real state.
void readyLabelPrinter(manf::LabelThread& labels, const Where& w, int model) {
    manf::Tmanufacturing m;
    manf::LoadManfProduct(w.root, w.product, model, m);
    if (!m.bShowQRprint) return;
    manf::LabelJob setup;
    setup.config = manf::productLabelConfig(m);
    labels.waitResult(labels.post(manf::PRINTCMD_SETUP, setup), std::chrono::seconds(10));
    labels.waitResult(labels.post(manf::PRINTCMD_READY, setup), std::chrono::seconds(10));
}

// Runs boards (or one model change) over the lead the global options name.
int runBoards(const CliContext& ctx, const RunArgs& a, bool changeModel) {
    // The settings are read once: for the product, the lead and the station's steps.
    const data::LoadedSettings stored = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    ManfArgs place;
    place.root = a.root;
    place.product = a.product;
    auto w = where(place, true, &stored);
    if (!w) return kExitUsage;
    const auto model = modelIndex(*w, a.model);
    if (!model) return kExitUsage;
    if (std::string why; changeModel && !shell::validBoardSerial(a.serial, why)) {
        fmt::print(stderr, "kyrenctl: manf change-model: {}\n", why);
        return kExitUsage;
    }
    // A product that cannot run is bad input (exit 2), found before any board is touched.
    {
        manf::Tmanufacturing m;
        const manf::ProductLoad load = manf::LoadManfProduct(w->root, w->product, *model, m);
        if (!load.ok) {
            printProblems(load);
            if (*model < 0 && !m.slModels.empty())
                fmt::print(stderr, "kyrenctl: manf: {} has models: give --model NAME (models: {})\n", w->product,
                           fmt::join(m.modelNames(), ", "));
            else
                fmt::print(stderr, "kyrenctl: manf: the run cannot start: {}: {}\n", w->product, load.message);
            return kExitUsage;
        }
    }
    int code = kExitOk;
    LinkSessionOptions options;
    options.uninitialised = true;  // each step of the run logs in as it needs
    // Only the lead and the settings: each step opens (and closes) a session of its own.
    auto line = LinkSession::lineFromOptions(ctx.opts, options, code, &stored);
    if (!line) return code;
    LinkSession::installSignalHandlers();

    manf::ManfRunRequest req{w->root, w->product, *model, line->settings};
    // The station's settings (steps, GPS, latency, sounds, labels) are read whether or not
    // the window shows the Manufacturing topic: a run with every step left off would pass a
    // board that was never touched.
    if (!req.settings.bKRcommTopicManufacturing) data::ReadManufacturingSettings(*stored.store, req.settings);
    if (a.noLabels) req.settings.bKRmanPrintQRenable = false;

    manf::ManfRunSeams seams;
    seams.line = line->setup;
    const auto programmer = manf::makeProgrammer();
    seams.programmer = programmer.get();
    // The label printer: the product's queue, or the one --printer names.
    std::unique_ptr<manf::LabelThread> labels;
    if (!a.noLabels) {
        manf::LabelPrinterFactory factory = manf::cupsLabelPrinters();
        if (!a.printer.empty())
            factory = [cups = factory, queue = a.printer](const std::string&) { return cups(queue); };
        labels = std::make_unique<manf::LabelThread>(std::move(factory));
        seams.labels = labels.get();
        readyLabelPrinter(*labels, *w, *model);
    }
    // The GPS receiver: the options', else the Manufacturing settings'.
    manf::GpsOptions gps = manf::stationGpsOptions(req.settings);
    if (a.gpsd) {
        gps.source = a.gpsdWhere.empty() ? std::string("gpsd") : "gpsd:" + a.gpsdWhere;
    } else if (!a.gpsPort.empty()) {
        gps.source = a.gpsPort;
    }
    std::shared_ptr<manf::GpsMonitor> monitor;
    if (!gps.source.empty()) {
        monitor = std::make_shared<manf::GpsMonitor>(gps);
        seams.gps = [monitor] { return monitor->status(); };
    }
    manf::ManfRun run(seams, printedEvents(ctx.opts.verbose));
    // Ctrl+C is answered at once; the run then ends its step (the programmer, a wait, the
    // controller's logout) and says how.
    std::atomic<bool> runOver{false};
    std::thread stopping([&runOver] {
        while (!runOver.load()) {
            if (LinkSession::interrupted()) {
                fmt::print(stderr, "stopping...\n");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    struct JoinAtEnd {
        std::atomic<bool>& over;
        std::thread& t;
        ~JoinAtEnd() {
            over = true;
            t.join();
        }
    } joinAtEnd{runOver, stopping};

    int failed = 0;
    const int boards = changeModel ? 1 : a.boards;
    manf::AttentionReminder reminder;
    for (int b = 1; b <= boards && !LinkSession::interrupted(); ++b) {
        if (b > 1 && !a.noWait) {
            fmt::print("Board {} of {}: connect it and press Enter\n", b, boards);
            std::fflush(stdout);
            if (!waitForEnter(reminder)) break;
        }
        const manf::ManfRunResult r = changeModel ? run.changeModel(req, a.serial) : run.start(req);
        for (const auto& warning : r.warnings) fmt::print(stderr, "kyrenctl: manf: warning: {}\n", warning);
        if (!r.started) {
            fmt::print(stderr, "kyrenctl: manf: the run cannot start: {}\n", r.message);
            return kExitUsage;
        }
        if (r.pass) {
            fmt::print("PASS {}\n", r.serial);
        } else {
            ++failed;
            const std::string why = r.stopped && r.code == 0 ? "stopped at " + r.param
                                    : r.code == 0                 ? r.param
                                                                  : fmt::format("{} {}{}{}", r.code, manf::manfLogText(r.code),
                                                      r.param.empty() ? "" : " ", r.param);
            fmt::print("FAIL {}: {} ({})\n", manf::manfPanelName(r.panel), r.message.empty() ? why : r.message, why);
        }
        std::fflush(stdout);
        reminder.arm(req.settings, r.productFolder, manf::AttentionReminder::Clock::now());
    }
    return failed == 0 && !LinkSession::interrupted() ? kExitOk : kExitLinkFailed;
}

void addWhere(CLI::App* c, std::string& root, std::string* product) {
    c->add_option("--root", root, "Root folder of the product folders (default: the settings' folder)");
    if (product) c->add_option("--product", *product, "Product folder name (default: the settings' product)");
}
void addWhere(CLI::App* c, ManfArgs& a, bool product) { addWhere(c, a.root, product ? &a.product : nullptr); }
void addRunWhere(CLI::App* c, RunArgs& a) { addWhere(c, a.root, &a.product); }

void setupManf(CLI::App& app, CliContext& ctx) {
    auto args = std::make_shared<ManfArgs>();
    auto* manf = app.add_subcommand("manf", "Production station: product files, serial numbers, board counter");
    manf->require_subcommand(1);
    manf->footer("Exit codes: 0 done; 1 a file could not be written or stayed locked (or a label not printed); 2 bad\n"
                 "input, a product with problems, or a serial number that breaks the rules (nothing written); 3 no products.");

    auto* products = manf->add_subcommand("products", "List the product folders under the root folder");
    addWhere(products, *args, false);
    products->callback([&ctx, args] { ctx.exitCode = runProducts(*args); });

    auto* show = manf->add_subcommand("show", "Print the product and check its files: every problem with its file and line");
    addWhere(show, *args, true);
    show->add_option("--model", args->model, "Index of the model in [Models] (default: the settings' model)");
    show->callback([&ctx, args] { ctx.exitCode = runShow(*args); });

    auto* serial = manf->add_subcommand("serial", "Show, set or hand out the serial number");
    addWhere(serial, *args, true);
    auto* set = serial->add_option("--set", args->set, "Store this serial number (it must meet the rules as typed)");
    serial->add_flag("--next", args->next, "Hand out the next serial number, marked used, and print it")->excludes(set);
    serial->callback([&ctx, args] { ctx.exitCode = runSerial(*args); });

    auto* counter = manf->add_subcommand("counter", "Show or change the board counter and the batch total");
    addWhere(counter, *args, true);
    counter->add_flag("--zero", args->zero, "Set the counter to 0");
    counter->add_option("--total", args->total, "Set the batch total")->check(CLI::NonNegativeNumber);
    counter->callback([&ctx, args] { ctx.exitCode = runCounter(*args); });

    auto g = std::make_shared<GenerateArgs>();
    auto* gen = manf->add_subcommand("generate", "Make a unit's file set from its model's templates (or an older unit's "
                                                 "files), save it by serial number and note it in its history");
    gen->add_option("--info", g->req.infoFolder, "The information folder (Users.txt, Config.ini, model folders)")->required();
    gen->add_option("--base", g->req.baseFolder, "The base folder of the units' folders")->required();
    gen->add_option("--serial", g->req.serial, "The unit's serial number")->required();
    gen->add_option("--model", g->req.model, "The model folder whose templates are used");
    gen->add_option("--site", g->req.site, "The site name");
    gen->add_option("--call-points", g->req.callPoints, "Number of call points")->check(CLI::NonNegativeNumber);
    gen->add_option("--old-serial", g->req.oldSerial, "Copy this older unit's file set instead of the templates");
    gen->add_option("--firmware", g->firmware, "The firmware version (for the QR label)");
    gen->add_option("--who", g->req.who, "The operator (a line of Users.txt)");
    gen->add_flag("--no-save", g->noSave, "Do not save the files");
    gen->add_flag("--no-history", g->noHistory, "Do not add to the history file");
    gen->add_flag("--print-qr", g->printQr, "Print the unit's QR label (Config.ini's queue and template)");
    gen->add_option("--qty", g->qty, "Number of QR labels")->check(CLI::Range(1, 1000));
    gen->add_flag("--upload", g->upload, "Log in to the connected unit (-p, -c, ...) and upload the file set");
    gen->callback([&ctx, g] { ctx.exitCode = runGenerate(ctx, *g); });

    auto r = std::make_shared<RunArgs>();
    auto* run = manf->add_subcommand("run", "Take boards on the lead (-p) from blank to finished: programmer, test "
                                            "images, serial number, memory, clock, model, module files, counter, labels");
    addRunWhere(run, *r);
    run->add_option("--model", r->model, "The model (its name in [Models], or its index)");
    run->add_option("--boards", r->boards, "Run this many boards, one after the other")->check(CLI::Range(1, 100000));
    run->add_flag("--no-wait", r->noWait, "Start each next board at once instead of waiting for Enter");
    auto* printer = run->add_option("--printer", r->printer, "Print the QR labels on this CUPS queue (default: the "
                                                             "product's COMautomationServer)");
    run->add_flag("--no-labels", r->noLabels, "Print no labels (the settings' QR label printing is left off)")
        ->excludes(printer);
    auto* gpsPort = run->add_option("--gps-port", r->gpsPort, "Serial device of the GPS receiver (default: the "
                                                              "Manufacturing settings' GPS port)");
    auto* gpsd = run->add_option("--gpsd", r->gpsdWhere, "Read the GPS time from a running gpsd (optionally HOST:PORT)")
                     ->expected(0, 1)
                     ->excludes(gpsPort);
    run->footer(
        "Prints one line per step and each production log code; each board ends with PASS <serial> or\n"
        "FAIL <panel>: <message> (<code> <text>). Ctrl+C stops the run as the station's stop button does: the\n"
        "programmer is ended and the controller logged out. Exit codes: 0 every board passed; 1 a board failed\n"
        "or the run was stopped; 2 bad usage, or a product that cannot run.");
    run->callback([&ctx, r, gpsd] {
        r->gpsd = gpsd->count() > 0;
        ctx.exitCode = runBoards(ctx, *r, false);
    });

    auto c = std::make_shared<RunArgs>();
    auto* change = manf->add_subcommand("change-model", "Log in to one finished controller and change its product model");
    addRunWhere(change, *c);
    change->add_option("--model", c->model, "The new model (its name in [Models], or its index)")->required();
    change->add_option("--serial", c->serial, "The controller's serial number")->required();
    change->footer("Exit codes: 0 the model was changed; 1 it failed or was stopped; 2 bad usage.");
    change->callback([&ctx, c] { ctx.exitCode = runBoards(ctx, *c, true); });

    addManfReport(*manf, ctx);
}

KR_CLI_COMMAND(setupManf);

}  // namespace

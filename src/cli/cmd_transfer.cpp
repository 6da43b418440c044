// `kyrenctl download SET -o FILE` and `kyrenctl upload SET -i FILE`: one data set between
// a data set file and the controller.
//
// An upload reads the whole file first: a file that cannot be read, or a row that would
// not be sent as written, is reported (file, line, reason) and nothing is sent. A download
// writes the file only when the whole set arrived and read cleanly; the file is replaced
// in one step, so it is never left half written.
#include <fmt/core.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "data/KrData.h"
#include "platform/IniStore.h"
#include "shell/Transfer.h"

namespace {

using namespace kr;
using namespace kr::cli;

const std::map<std::string, TransferSet> kSets = {
    {"callpoints", TransferSet::CallPoints},   {"incoming", TransferSet::IncomingNumbers},
    {"entrycodes", TransferSet::EntryCodes},   {"timeperiods", TransferSet::TimePeriods},
    {"messages", TransferSet::DisplayMessages}, {"summary-log", TransferSet::SummaryLog},
    {"detailed-log", TransferSet::DetailedLog},
};

struct TransferArgs {
    std::string set;
    std::string file;
    int bank = KrDisplayMessages::kBankStandard;
    int panel = -1;
    bool limit = false;
    bool acceptWarnings = false;
    int responseSeconds = 40;
    std::string from = "1", to = "10746";
};

bool isLog(TransferSet s) { return s == TransferSet::SummaryLog || s == TransferSet::DetailedLog; }

// A progress bar on standard error, only when it is a terminal; redrawn when it changes.
class ProgressBar {
public:
    explicit ProgressBar(std::string label) : label_(std::move(label)), shown_(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressBar() { finish(); }
    void update(const TransferProgress& p) {
        if (!shown_) return;
        const int span = p.max - p.min;
        const int percent = span > 0 ? std::clamp((p.position - p.min) * 100 / span, 0, 100) : 0;
        if (percent == last_) return;
        last_ = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), percent);
        std::fflush(stderr);
        drawn_ = true;
    }
    void finish() {
        if (drawn_) std::fprintf(stderr, "\n");
        drawn_ = false;
    }

private:
    std::string label_;
    bool shown_;
    bool drawn_ = false;
    int last_ = -1;
};

// A log bound: an index, or a date as dd/mm/yyyy.
bool parseBound(const std::string& text, bool& isDate, int& index, std::chrono::sys_days& day) {
    if (auto d = parseTypedDate(text)) {
        isDate = true;
        day = *d;
        return true;
    }
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    isDate = false;
    index = std::stoi(text);
    return true;
}

KrReadResult readFile(TKrData& data, TransferSet set, const std::string& path) {
    switch (set) {
        case TransferSet::CallPoints: return data.cp.ReadCpFromFile(path);
        case TransferSet::IncomingNumbers: return data.ic.ReadIcFromFile(path);
        case TransferSet::EntryCodes: return data.ec.ReadEcFromFile(path);
        case TransferSet::TimePeriods: return data.tp.ReadTpFromFile(path);
        case TransferSet::DisplayMessages: return data.dm.ReadDmFromFile(path);
        default: return {};
    }
}

KrWriteResult writeFile(TKrData& data, TransferSet set, const std::string& path) {
    switch (set) {
        case TransferSet::CallPoints: return data.cp.WriteCpToFile(path);
        case TransferSet::IncomingNumbers: return data.ic.WriteIcToFile(path);
        case TransferSet::EntryCodes: return data.ec.WriteEcToFile(path);
        case TransferSet::TimePeriods: return data.tp.WriteTpToFile(path);
        case TransferSet::DisplayMessages: return data.dm.WriteDmToFile(path);
        default: return {};
    }
}

// Connects, lets the login's information queries finish (they tell the firmware, which
// decides parts of the dialogue), runs the transfer, logs out.
int runTransfer(const CliContext& ctx, const TransferArgs& a, TKrData& data, bool upload,
                shell::TransferOutcome& outcome) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    session->link().setUpDnldResponeTime(a.responseSeconds * 100);

    shell::TransferRequest req;
    req.set = kSets.at(a.set);
    req.dmBank = a.bank;
    req.dmPanel = a.panel;
    req.erase = true;  // the file is the whole set: the controller's set is replaced
    req.limitIncoming = a.limit;
    if (isLog(req.set)) {
        parseBound(a.from, req.logRange.startDate, req.logRange.startIdx, req.logRange.startDay);
        parseBound(a.to, req.logRange.endDate, req.logRange.endIdx, req.logRange.endDay);
    }
    ProgressBar bar(fmt::format("{} {}", upload ? "Uploading" : "Downloading", shell::transferSetName(req.set)));
    req.onProgress = [&bar](const TransferProgress& p) { bar.update(p); };
    req.cancelled = [] { return LinkSession::interrupted(); };
    shell::TransferRunner runner(session->link(), data);
    outcome = upload ? runner.upload(req) : runner.download(req);
    bar.finish();
    if (!outcome.ok) {
        std::fprintf(stderr, "kyrenctl: %s of %s failed: %s\n", upload ? "upload" : "download",
                     shell::transferSetName(req.set), outcome.error.c_str());
        session->logout();
        return outcome.nothingToSend ? kExitUsage : kExitLinkFailed;
    }
    return session->logout();
}

int runUpload(const CliContext& ctx, const TransferArgs& a) {
    const TransferSet set = kSets.at(a.set);
    if (isLog(set)) {
        std::fprintf(stderr, "kyrenctl: the %s can only be downloaded\n", shell::transferSetName(set));
        return kExitUsage;
    }
    TKrData data;
    const KrReadResult r = readFile(data, set, a.file);
    if (!r.ok || (r.hasWarnings() && !a.acceptWarnings)) {
        std::fprintf(stderr, "%s\n", r.message().c_str());
        std::fprintf(stderr, "kyrenctl: %s: nothing was sent%s\n", a.file.c_str(),
                     r.ok ? " (--accept-warnings sends the set as read)" : "");
        return kExitUsage;
    }
    if (r.hasWarnings()) std::fprintf(stderr, "%s\n", r.message().c_str());
    shell::TransferOutcome out;
    const int code = runTransfer(ctx, a, data, true, out);
    if (code == kExitOk) fmt::print("Uploaded {} {} from {}\n", out.rows, shell::transferSetName(set), a.file);
    return code;
}

int runDownload(const CliContext& ctx, const TransferArgs& a) {
    const TransferSet set = kSets.at(a.set);
    const std::filesystem::path path(a.file);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "kyrenctl: %s: the folder %s does not exist\n", a.file.c_str(), dir.c_str());
        return kExitUsage;
    }
    TKrData data;
    shell::TransferOutcome out;
    const int code = runTransfer(ctx, a, data, false, out);
    if (code != kExitOk) return code;
    for (const auto& w : out.warnings) std::fprintf(stderr, "kyrenctl: warning: %s\n", w.c_str());
    if (isLog(set)) {
        std::string text;
        for (const auto& l : out.logLines) text += l + "\n";
        if (const platform::StoreStatus s = platform::atomicWriteFile(a.file, text, 0644); !s.ok) {
            std::fprintf(stderr, "kyrenctl: %s: %s\n", a.file.c_str(), s.error.c_str());
            return kExitUsage;
        }
    } else if (const KrWriteResult w = writeFile(data, set, a.file); !w.ok) {
        std::fprintf(stderr, "kyrenctl: %s\n", w.error.text().c_str());
        return kExitUsage;
    }
    fmt::print("Downloaded {} {}{} to {}\n", out.rows, shell::transferSetName(set), isLog(set) ? " lines" : "",
               a.file);
    return kExitOk;
}

void addCommon(CLI::App* cmd, TransferArgs& a) {
    std::vector<std::string> names;
    for (const auto& [name, set] : kSets) names.push_back(name);
    cmd->add_option("SET", a.set, "The data set")->required()->check(CLI::IsMember(names));
    cmd->add_option("--bank", a.bank, "Display messages: the controller's display bank")
        ->capture_default_str()
        ->check(CLI::Range(0, 255));
    cmd->add_option("--response-time", a.responseSeconds,
                    "Seconds of silence allowed while the controller sends data or processes an upload")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    cmd->add_option("--panel", a.panel, "Display messages: one panel (0-7) instead of all")->check(CLI::Range(0, 7));
    cmd->footer(
        "SET: callpoints, incoming, entrycodes, timeperiods, messages, summary-log, detailed-log.\n"
        "Exit codes: 0 done; 1 the link or the controller failed (stderr says why);\n"
        "2 a usage error or bad input (an unreadable file, an invalid row).");
}

void setupTransfer(CLI::App& app, CliContext& ctx) {
    auto down = std::make_shared<TransferArgs>();
    auto* d = app.add_subcommand("download", "Download a data set from the controller into a file");
    addCommon(d, *down);
    d->add_option("-o,--output", down->file, "The data set file to write")->required();
    d->add_option("--from", down->from, "Logs: first entry, an index or a date dd/mm/yyyy")->capture_default_str();
    d->add_option("--to", down->to, "Logs: last entry, an index or a date dd/mm/yyyy")->capture_default_str();
    d->callback([&ctx, down] {
        bool isDate = false;
        int index = 0;
        std::chrono::sys_days day{};
        for (const std::string* b : {&down->from, &down->to})
            if (!parseBound(*b, isDate, index, day)) {
                std::fprintf(stderr, "kyrenctl: log bound \"%s\" is neither an index nor a date dd/mm/yyyy\n",
                             b->c_str());
                ctx.exitCode = kExitUsage;
                return;
            }
        ctx.exitCode = runDownload(ctx, *down);
    });

    auto up = std::make_shared<TransferArgs>();
    auto* u = app.add_subcommand("upload", "Upload a data set file to the controller");
    addCommon(u, *up);
    u->add_option("-i,--input", up->file, "The data set file to send")->required();
    u->add_flag("--limit", up->limit, "Incoming numbers: send only as many as the controller holds");
    u->add_flag("--accept-warnings", up->acceptWarnings, "Send the set as read even when reading it gave warnings");
    u->callback([&ctx, up] { ctx.exitCode = runUpload(ctx, *up); });
}

KR_CLI_COMMAND(setupTransfer);

}  // namespace

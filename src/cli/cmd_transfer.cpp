// The data set commands of kyrenctl:
//   download SET -o FILE      upload SET -i FILE
//   download-all -d DIR       upload-all -d DIR
//   verify SET -i FILE
//
// Files are read whole before anything is sent: a file that cannot be read, or a row that
// would not be sent as written, is reported (file, line, reason) and nothing is sent. A
// download writes its file only when the whole set arrived and read cleanly; the file is
// replaced in one step, so it is never left half written. The work itself is the shell's:
// these commands parse, print and choose the exit code.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/ArchiveHook.h"
#include "cli/Cli.h"
#include "cli/CliShell.h"
#include "cli/LinkSession.h"
#include "data/KrData.h"
#include "shell/Compare.h"
#include "shell/DataSets.h"
#include "data/settings/SettingsFiles.h"
#include "shell/BaseFolders.h"
#include "shell/FileSet.h"

namespace {

using namespace kr;
using namespace kr::cli;
namespace fs = std::filesystem;

struct TransferArgs {
    std::string set;
    std::string file;
    std::string dir;
    int bank = KrDisplayMessages::kBankStandard;
    int panel = -1;
    bool limit = false;
    bool acceptWarnings = false;
    bool yes = false;
    int responseSeconds = 0;  // 0: the settings' value
    std::string from = "1", to = "10746";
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

constexpr std::string_view kSerialField = "{serial}";

bool hasSerialField(const std::string& path) { return path.find(kSerialField) != std::string::npos; }

bool folderExists(const fs::path& file, bool isFolder = false) {
    if (hasSerialField(file.string())) return true;  // made once the serial number is known
    const fs::path dir = isFolder ? file : (file.has_parent_path() ? file.parent_path() : fs::path("."));
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    std::fprintf(stderr, "kyrenctl: %s: the folder %s does not exist\n", file.c_str(), dir.c_str());
    return false;
}

// A download's folder is made, with the folders above it, when it does not exist yet; false
// (after printing why) when it cannot be.
bool makeFolder(const fs::path& dir) {
    if (hasSerialField(dir.string())) return true;  // made once the serial number is known
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    fs::create_directories(dir, ec);
    if (!ec && fs::is_directory(dir, ec)) return true;
    std::fprintf(stderr, "kyrenctl: the folder %s cannot be made: %s; nothing was downloaded\n", dir.c_str(),
                 ec ? ec.message().c_str() : "a file of that name is in the way");
    return false;
}

// "{serial}" in a path becomes the serial number the controller reported, and the folders
// it names are made (a fleet run's `-d backups/{serial}`). False (after printing why) when
// the serial number is not known or the folder cannot be made.
bool expandSerialField(std::string& path, LinkSession& session, bool isFolder) {
    if (!hasSerialField(path)) return true;
    const std::string serial = session.session().engine().validSerialNumber();
    if (serial.empty()) {
        std::fprintf(stderr, "kyrenctl: %s: the controller did not report its serial number\n", path.c_str());
        return false;
    }
    for (std::size_t at; (at = path.find(kSerialField)) != std::string::npos;) path.replace(at, kSerialField.size(), serial);
    const fs::path dir = isFolder ? fs::path(path) : fs::path(path).parent_path();
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "kyrenctl: %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Reads a set's file into the store; false (after printing why) when it must not be sent.
bool readForUpload(TKrData& data, const shell::DataSetDesc& set, const std::string& file, bool acceptWarnings) {
    const KrReadResult r = set.read(data, file);
    if (!r.ok || (r.hasWarnings() && !acceptWarnings)) {
        std::fprintf(stderr, "%s\n", r.message().c_str());
        std::fprintf(stderr, "kyrenctl: %s: nothing was sent%s\n", file.c_str(),
                     r.ok ? " (--accept-warnings sends the set as read)" : "");
        return false;
    }
    if (r.hasWarnings()) std::fprintf(stderr, "%s\n", r.message().c_str());
    return true;
}

// The session of a command, not connected yet: the settings are read (the data stores
// take their system title and lone blank character from them before any file is read).
std::unique_ptr<LinkSession> prepare(const CliContext& ctx, int& code, TKrData& data) {
    auto session = LinkSession::fromOptions(ctx.opts, {}, code);
    if (session) session->configureDataStore(data);
    return session;
}

// Connects and logs in, with the command's response time; the exit code.
int open(LinkSession& session, const TransferArgs& a) {
    const int code = session.open();
    if (code == kExitOk && a.responseSeconds > 0) session.session().engine().setResponseSeconds(a.responseSeconds);
    return code;
}

shell::SetOptions setOptions(const TransferArgs& a, const shell::DataSetDesc& set) {
    shell::SetOptions o;
    o.dmBank = a.bank;
    o.dmPanel = a.panel;
    if (set.isLog()) {
        parseBound(a.from, o.logRange.startDate, o.logRange.startIdx, o.logRange.startDay);
        parseBound(a.to, o.logRange.endDate, o.logRange.endIdx, o.logRange.endDay);
    }
    return o;
}

int runUpload(const CliContext& ctx, const TransferArgs& a) {
    const shell::DataSetDesc& set = *shell::dataSetByCliName(a.set);
    if (!set.uploadable()) {
        std::fprintf(stderr, "kyrenctl: the %s can only be downloaded\n", set.title);
        return kExitUsage;
    }
    TKrData data, remote;
    int code = kExitOk;
    auto session = prepare(ctx, code, data);
    if (!session) return code;
    if (!readForUpload(data, set, a.file, a.acceptWarnings)) return kExitUsage;
    if ((code = open(*session, a)) != kExitOk) return code;
    // The one question of each set: incoming numbers over the unit's capacity (--limit), an
    // entry code the unit would read as an empty field (--yes).
    const bool ec = set.id == DataSetId::EntryCodes;
    const OrchestratedRun run = runOrchestrated(*session, data, remote, ec ? a.yes : a.limit, ec ? "--yes" : "--limit",
                                                [&](shell::Orchestrator& o) { return o.upload(*set.transfer, setOptions(a, set)); });
    if (run.exitCode == kExitOk) {
        fmt::print("Uploaded {} {} from {}\n", run.results.back().second.rows, set.title, a.file);
        archiveFiles(*session, {a.file}, "upload", set.title, run.results.back().second.rows);
    }
    return run.exitCode;
}

int runDownload(const CliContext& ctx, const TransferArgs& a) {
    const shell::DataSetDesc& set = *shell::dataSetByCliName(a.set);
    if (!folderExists(a.file)) return kExitUsage;
    TKrData data, remote;
    int code = kExitOk;
    auto session = prepare(ctx, code, data);
    if (!session) return code;
    if ((code = open(*session, a)) != kExitOk) return code;
    std::string file = a.file;
    if (!expandSerialField(file, *session, false)) return session->fail("nothing was downloaded");
    const OrchestratedRun run = runOrchestrated(*session, data, remote, false, "", [&](shell::Orchestrator& o) {
        return o.download(*set.transfer, setOptions(a, set));
    });
    if (run.exitCode != kExitOk) return run.exitCode;
    // The store holds the set with the serial number of the controller it came from (its
    // title carries it), an activity log read into its title line and sections.
    const shell::TransferOutcome& out = run.results.back().second;
    if (out.logRead) {
        const KrReadResult& r = *out.logRead;
        if (!r.issues.empty()) std::fprintf(stderr, "%s\n", r.message().c_str());
        if (!r.ok) {
            std::fprintf(stderr, "kyrenctl: the controller sent no activity log; %s was not written\n", file.c_str());
            return kExitLinkFailed;
        }
    }
    if (const KrWriteResult w = set.write(data, file); !w.ok) {
        std::fprintf(stderr, "kyrenctl: %s\n", w.error.text().c_str());
        return kExitUsage;
    }
    const std::size_t rows = set.isLog() ? data.log.MaxLogIndex() : out.rows;
    fmt::print("Downloaded {} {}{} to {}\n", rows, set.title, set.isLog() ? " lines" : "", file);
    archiveFiles(*session, {file}, "download", set.title, rows);
    return kExitOk;
}

// A site's folder of data set files, named by the serial number the controller reports:
// the folder is checked, the session opened, the serial number read and "{serial}" in the
// folder replaced. The exit code; kExitOk with `site` filled.
struct SiteFolder {
    std::unique_ptr<LinkSession> session;
    std::string serial, dir;
};

// Without -d: the serial number's folder under the base folders, as the window finds it.
// A download with no folder yet makes it in the first base folder that exists.
int baseFolderOf(SiteFolder& site, const char* nothingDone) {
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    const std::vector<std::string>& bases = loaded.state.basePaths;
    if (const fs::path found = shell::BasePathFromSerNum(bases, site.serial); !found.empty()) {
        site.dir = found.string();
        return kExitOk;
    }
    const bool download = std::string_view(nothingDone) == "nothing was downloaded";
    std::error_code ec;
    for (std::size_t i = 0; download && i < std::min(bases.size(), shell::kMaxBaseFolders); ++i) {
        if (!fs::is_directory(bases[i], ec)) continue;
        site.dir = (fs::path(bases[i]) / site.serial).string();
        if (fs::create_directory(site.dir, ec); !ec) return kExitOk;
    }
    site.session->fail(fmt::format("no base folder holds a folder {}; {}", site.serial, nothingDone));
    return download ? kExitUsage : kExitDifferent;
}

int openSiteFolder(const CliContext& ctx, const TransferArgs& a, TKrData& data, SiteFolder& site,
                   const char* nothingDone) {
    const bool download = std::string_view(nothingDone) == "nothing was downloaded";
    if (!a.dir.empty() && !(download ? makeFolder(a.dir) : folderExists(a.dir, true))) return kExitUsage;
    int code = kExitOk;
    site.session = prepare(ctx, code, data);
    if (!site.session) return code;
    if ((code = open(*site.session, a)) != kExitOk) return code;
    site.serial = site.session->session().engine().validSerialNumber();
    if (site.serial.empty())
        return site.session->fail(fmt::format("the controller did not report its serial number; {}", nothingDone));
    site.dir = a.dir;
    if (site.dir.empty()) return baseFolderOf(site, nothingDone);
    if (!expandSerialField(site.dir, *site.session, true)) return site.session->fail(nothingDone);
    return kExitOk;
}

int runDownloadAll(const CliContext& ctx, const TransferArgs& a) {
    TKrData data, remote;
    SiteFolder site;
    if (const int code = openSiteFolder(ctx, a, data, site, "nothing was downloaded"); code != kExitOk) return code;
    auto& session = site.session;
    const std::string& serial = site.serial;
    const std::string& dir = site.dir;
    const OrchestratedRun run =
        runOrchestrated(*session, data, remote, false, "", [](shell::Orchestrator& o) { return o.downloadAll(); });
    if (run.exitCode != kExitOk) return run.exitCode;
    std::vector<fs::path> written;
    std::size_t records = 0;
    for (const auto& [s, out] : run.results) {
        const shell::DataSetDesc& set = shell::dataSet(s);
        const fs::path path = *shell::fileSetPath(session->settings(), dir, serial, set);
        if (const KrWriteResult w = set.write(data, path.string()); !w.ok) {
            std::fprintf(stderr, "kyrenctl: %s\n", w.error.text().c_str());
            return kExitUsage;
        }
        fmt::print("Downloaded {} {} to {}\n", out.rows, set.title, path.string());
        written.push_back(path);
        records += out.rows;
    }
    archiveFiles(*session, written, "download", "all sets", records);
    return kExitOk;
}

int runUploadAll(const CliContext& ctx, const TransferArgs& a) {
    TKrData data, remote;
    // Which files: those of the controller's serial number, known only once logged in. Read
    // them all before anything is sent.
    SiteFolder site;
    if (const int code = openSiteFolder(ctx, a, data, site, "nothing was sent"); code != kExitOk) return code;
    auto& session = site.session;
    const std::string& serial = site.serial;
    const std::string& dir = site.dir;
    int found = 0;
    const std::vector<shell::FoundMember> inFolder = shell::fileSetInFolder(dir, serial, session->settings());
    for (TransferSet s : shell::kAllSetsOrder) {
        const shell::DataSetDesc& set = shell::dataSet(s);
        // Found by the file-set rules: letters of the name compare without regard to case.
        const auto member = std::find_if(inFolder.begin(), inFolder.end(),
                                         [&](const shell::FoundMember& m) { return m.member == set.id; });
        if (member == inFolder.end()) continue;  // a set without a file is not sent
        const fs::path& path = member->path;
        ++found;
        if (!readForUpload(data, set, path.string(), a.acceptWarnings)) {
            session->logout();
            return kExitUsage;
        }
    }
    if (found == 0) {
        std::fprintf(stderr, "kyrenctl: %s holds no data set files of serial number %s; nothing was sent\n",
                     dir.c_str(), serial.c_str());
        session->logout();
        return kExitUsage;
    }
    const OrchestratedRun run =
        runOrchestrated(*session, data, remote, a.yes, "--yes", [](shell::Orchestrator& o) { return o.uploadAll(); });
    std::vector<fs::path> sent;
    std::size_t records = 0;
    for (const auto& [s, out] : run.results)
        if (out.ok) {
            fmt::print("Uploaded {} {}\n", out.rows, shell::dataSet(s).title);
            if (const auto m = std::find_if(inFolder.begin(), inFolder.end(),
                                            [&](const shell::FoundMember& f) { return f.member == shell::dataSet(s).id; });
                m != inFolder.end())
                sent.push_back(m->path);
            records += out.rows;
        }
    if (run.exitCode == kExitOk) archiveFiles(*session, sent, "upload", "all sets", records);
    return run.exitCode;
}

int runVerify(const CliContext& ctx, const TransferArgs& a) {
    const shell::DataSetDesc& set = *shell::dataSetByCliName(a.set);
    if (!set.verifiable) {
        std::fprintf(stderr, "kyrenctl: the %s cannot be verified (only %s)\n", set.title, "callpoints, incoming");
        return kExitUsage;
    }
    TKrData data, remote;
    int code = kExitOk;
    auto session = prepare(ctx, code, data);
    if (!session) return code;
    if (!readForUpload(data, set, a.file, true)) return kExitUsage;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec) / fmt::format("kyrenctl-verify-{}", ::getpid());
    fs::create_directories(tmp, ec);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{tmp};
    if ((code = open(*session, a)) != kExitOk) return code;
    const OrchestratedRun run = runOrchestrated(*session, data, remote, false, "", [&](shell::Orchestrator& o) {
        return o.verify(*set.transfer, (tmp / "local.txt").string(), (tmp / "remote.txt").string(), a.file);
    });
    if (run.exitCode != kExitOk) return run.exitCode;
    const shell::VerifyReport report = shell::verifyReport(set, data, remote, a.file);
    fmt::print("{}", report.text);
    return report.same() ? kExitOk : kExitDifferent;
}

int runErase(const CliContext& ctx, const TransferArgs& a) {
    const shell::DataSetDesc& set = *shell::dataSetByCliName(a.set);
    if (!a.yes) {
        std::fprintf(stderr, "kyrenctl: erasing all %s on the controller needs --yes; nothing was sent\n", set.title);
        return kExitUsage;
    }
    TKrData data, remote;
    int code = kExitOk;
    auto session = prepare(ctx, code, data);
    if (!session) return code;
    if ((code = open(*session, a)) != kExitOk) return code;
    const OrchestratedRun run = runOrchestrated(*session, data, remote, true, "--yes", [&](shell::Orchestrator& o) {
        return o.bulkErase(*set.transfer);
    });
    if (run.exitCode == kExitOk) fmt::print("Erased the controller's {}\n", set.title);
    return run.exitCode;
}

void addResponseTime(CLI::App* cmd, TransferArgs& a) {
    cmd->add_option("--response-time", a.responseSeconds,
                    "Seconds of silence allowed while the controller sends data or processes an upload "
                    "(default: the settings' value, 40)")
        ->check(CLI::Range(1, 3600));
}

void addSet(CLI::App* cmd, TransferArgs& a, bool uploadable) {
    std::vector<std::string> names;
    for (const auto& d : shell::dataSets())
        if (!uploadable || d.uploadable()) names.push_back(d.cliName);
    cmd->add_option("SET", a.set, "The data set")->required()->check(CLI::IsMember(names));
    cmd->add_option("--bank", a.bank, "Display messages: the controller's display bank")
        ->capture_default_str()
        ->check(CLI::Range(0, 255));
    cmd->add_option("--panel", a.panel, "Display messages: one panel (0-7) instead of all")->check(CLI::Range(0, 7));
    addResponseTime(cmd, a);
}

const char* kExitCodes =
    "Exit codes: 0 done; 1 the link or the controller failed (stderr says why);\n"
    "2 a usage error, bad input (an unreadable file, an invalid row) or a question not confirmed, nothing sent";

void setupTransfer(CLI::App& app, CliContext& ctx) {
    auto down = std::make_shared<TransferArgs>();
    auto* d = app.add_subcommand("download", "Download a data set from the controller into a file");
    addSet(d, *down, false);
    d->add_option("-o,--output", down->file, "The data set file to write")->required();
    d->add_option("--from", down->from, "Logs: first entry, an index or a date dd/mm/yyyy")->capture_default_str();
    d->add_option("--to", down->to, "Logs: last entry, an index or a date dd/mm/yyyy")->capture_default_str();
    d->footer(fmt::format("SET: {}.\n{}.", shell::dataSetCliNames(), kExitCodes));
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
    addSet(u, *up, true);
    u->add_option("-i,--input", up->file, "The data set file to send")->required();
    u->add_flag("--limit", up->limit, "Incoming numbers: send only as many as the controller holds");
    u->add_flag("--accept-warnings", up->acceptWarnings, "Send the set as read even when reading it gave warnings");
    u->add_flag("--yes", up->yes,
                "Entry codes: send a code that is a lone * although a unit before firmware revision 94 reads it as "
                "an empty field (the code and its relay operations are lost)");
    u->footer(fmt::format("SET: {}.\n{}.", shell::dataSetCliNames(true), kExitCodes));
    u->callback([&ctx, up] { ctx.exitCode = runUpload(ctx, *up); });

    auto downAll = std::make_shared<TransferArgs>();
    auto* da = app.add_subcommand("download-all",
                                  "Download call points, incoming numbers, entry codes and time periods into a folder");
    da->add_option("-d,--dir", downAll->dir,
                   "The folder, made when it does not exist; the files are named by the controller's serial "
                   "number (default: its folder under the base folders)");
    addResponseTime(da, *downAll);
    da->footer(fmt::format("Files: SERIALt.txt, SERIALi.txt, SERIALp.txt, SERIALtp.txt (suffixes and extensions "
                           "from the Storage settings).\n{}.",
                           kExitCodes));
    da->callback([&ctx, downAll] { ctx.exitCode = runDownloadAll(ctx, *downAll); });

    auto upAll = std::make_shared<TransferArgs>();
    auto* ua = app.add_subcommand("upload-all", "Upload the controller's data set files from a folder");
    ua->add_option("-d,--dir", upAll->dir,
                   "The folder with the files named by the controller's serial number (default: its folder "
                   "under the base folders)");
    ua->add_flag("--accept-warnings", upAll->acceptWarnings, "Send the sets as read even when reading gave warnings");
    ua->add_flag("--yes", upAll->yes,
                 "Send an entry code that is a lone * although a unit before firmware revision 94 reads it as an "
                 "empty field");
    addResponseTime(ua, *upAll);
    ua->footer(fmt::format("Sends the files that exist, in the order call points, incoming numbers, entry codes,\n"
                           "time periods; more incoming numbers than the controller holds are cut to what it holds.\n"
                           "{}.",
                           kExitCodes));
    ua->callback([&ctx, upAll] { ctx.exitCode = runUploadAll(ctx, *upAll); });

    auto ver = std::make_shared<TransferArgs>();
    auto* v = app.add_subcommand("verify", "Compare a data set file with what the controller holds");
    v->add_option("SET", ver->set, "callpoints or incoming")->required()->check(CLI::IsMember({"callpoints", "incoming"}));
    v->add_option("-i,--input", ver->file, "The data set file")->required();
    addResponseTime(v, *ver);
    v->footer(
        "Prints each differing record: key, field, the file's value and the controller's.\n"
        "Exit codes: 0 the same; 3 differences found; 1 the link or the controller failed;\n"
        "2 a usage error or an unreadable file.");
    v->callback([&ctx, ver] { ctx.exitCode = runVerify(ctx, *ver); });

    auto er = std::make_shared<TransferArgs>();
    auto* e = app.add_subcommand("erase", "Empty one data set on the controller");
    std::vector<std::string> erasable;
    for (const auto& d : shell::dataSets())
        if (d.buildErase) erasable.push_back(d.cliName);
    e->add_option("SET", er->set, "The data set")->required()->check(CLI::IsMember(erasable));
    e->add_flag("--yes", er->yes, "Confirm: every record of the set on the controller is erased");
    addResponseTime(e, *er);
    e->footer("SET: callpoints, incoming, entrycodes, timeperiods.\nExit codes: 0 erased; 1 the link or the "
              "controller failed; 2 a usage error or no --yes, nothing sent.");
    e->callback([&ctx, er] { ctx.exitCode = runErase(ctx, *er); });
}

KR_CLI_COMMAND(setupTransfer);

}  // namespace

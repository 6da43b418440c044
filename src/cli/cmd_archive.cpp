// The site archive from the command line:
//   archive log SERIAL [--set SET] [--json]
//   archive diff SERIAL [REV [REV]] [--set SET] [--json] [--controller]
//   archive restore SERIAL REV [--set SET]
//   archive sync [BASE] [--remote URL]
// and the one call the data set commands make after writing a site's files.
//
// Exit codes: 0 done (diff: the same); 1 the archive, the remote or the controller failed;
// 2 bad usage (unknown serial number, revision or set); 3 diff found differences, sync left
// conflicts (the remote's versions kept as FILE.theirs).
#include <fmt/core.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/ArchiveHook.h"
#include "cli/Cli.h"
#include "cli/CliShell.h"
#include "cli/LinkSession.h"
#include "data/settings/SettingsFiles.h"
#include "shell/DataSets.h"
#include "shell/SiteArchive.h"

namespace kr::cli {

// Records a visit in the site archive from the live session: the link type, the serial number, the
// firmware when known, the record count and the written files. Warnings and status go to stderr;
// nothing is returned, so archiving never changes the calling command's exit code.
void archiveFiles(LinkSession& session, const std::vector<std::filesystem::path>& files, const char* what,
                  const std::string& set, std::size_t records) {
    // The base folders come from settings read now; the rest of the site settings come from the
    // session's copy.
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    shell::archive::VisitInfo info;
    info.what = what;
    info.set = set;
    info.link = shell::archive::linkName(session.session().link().LinkType());
    info.serial = session.session().engine().validSerialNumber();
    // A negative version means the firmware is unknown, and the field is left empty.
    if (const KrFirmware fw = session.session().engine().firmware(); fw.version >= 0)
        info.firmware = fmt::format("version {} revision {}", fw.version, fw.revision);
    info.records = records;
    const shell::archive::RecordResult r =
        shell::archive::recordVisit(session.settings(), loaded.state.basePaths, files, info);
    if (!r.warning.empty()) std::fprintf(stderr, "kyrenctl: warning: %s; the files are kept\n", r.warning.c_str());
    if (const std::string text = r.statusText(); !text.empty()) std::fprintf(stderr, "kyrenctl: %s\n", text.c_str());
}

}  // namespace kr::cli

namespace {

using namespace kr;
using namespace kr::cli;
namespace archive = kr::shell::archive;
using nlohmann::json;

// One instance is shared by all four subcommands; each fills only the fields it binds.
struct ArchiveArgs {
    std::string serial;
    std::vector<std::string> revs;
    std::string set;
    std::string base, remote;
    bool json = false;
    bool controller = false;
};

// What load fills in: the settings, the located site folder, and the data set (null when no --set
// was given).
struct Loaded {
    data::LoadedSettings settings;
    archive::SiteLocation site;
    const shell::DataSetDesc* set = nullptr;
};

// Settings, the serial number's folder and the set; the exit code when they do not serve.
int load(const ArchiveArgs& a, Loaded& l) {
    // Here unreadable settings are a usage error, unlike LinkSession, which only warns.
    l.settings = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    if (!l.settings.status.ok) {
        std::fprintf(stderr, "kyrenctl: the settings cannot be read: %s\n", l.settings.status.error.c_str());
        return kExitUsage;
    }
    if (!a.set.empty()) {
        l.set = shell::dataSetByCliName(a.set);
        // The set must be known and belong to a site's file set; for example, a known set outside
        // that group is refused too.
        if (!l.set || !inFileSet(l.set->id)) {
            std::fprintf(stderr, "kyrenctl: \"%s\" is not a data set of a site's file set\n", a.set.c_str());
            return kExitUsage;
        }
    }
    // The serial number is used as a folder name, so empty, ".", ".." or anything with '/' is
    // refused; for example, "../x" cannot reach outside a base folder.
    if (a.serial.empty() || a.serial.find('/') != std::string::npos || a.serial == "." || a.serial == "..") {
        std::fprintf(stderr, "kyrenctl: \"%s\" is not a serial number\n", a.serial.c_str());
        return kExitUsage;
    }
    l.site = archive::locateSite(l.settings.state.basePaths, a.serial);
    // An empty base means no base folder holds a folder of that name.
    if (l.site.base.empty()) {
        std::fprintf(stderr, "kyrenctl: no base folder holds a folder %s\n", a.serial.c_str());
        return kExitUsage;
    }
    return kExitOk;
}

int failed(const archive::Status& s) {
    std::fprintf(stderr, "kyrenctl: %s\n", s.error.c_str());
    // The status decides between 2 (usage) and 1 (archive or remote failure).
    return s.usage ? kExitUsage : kExitLinkFailed;
}

int runLog(const ArchiveArgs& a) {
    Loaded l;
    if (const int code = load(a, l); code != kExitOk) return code;
    std::vector<archive::Visit> visits;
    // With no --set, l.set is null and siteLog gets null for the set.
    if (const archive::Status s = archive::siteLog(l.settings.state.kr, l.site, l.set, visits); !s.ok) return failed(s);
    if (a.json) {
        json out = json::array();
        for (const archive::Visit& v : visits)
            out.push_back({{"id", v.fullId},      {"when", archive::formatWhen(v.when)}, {"time", v.when},
                           {"what", v.what},      {"user", v.user},                     {"host", v.host},
                           {"changes", v.changes}, {"files", v.files}});
        fmt::print("{}\n", out.dump(2));
        return kExitOk;
    }
    for (const archive::Visit& v : visits)
        fmt::print("{}  {}  {:<40}  {}@{}  {} change{}\n", v.id, archive::formatWhen(v.when), v.what, v.user, v.host,
                   v.changes, v.changes == 1 ? "" : "s");
    // An archive without visits is not an error; the exit code stays 0.
    if (visits.empty()) fmt::print("No visits of {} in the archive\n", a.serial);
    return kExitOk;
}

void printDiff(const archive::SiteDiff& d, bool asJson) {
    if (asJson) {
        json files = json::array();
        for (const archive::FileDiff& f : d.files) {
            json records = json::array();
            // A field other than "record" is a changed value; a whole-record difference is "added"
            // when the local side is "(none)", otherwise "removed".
            for (const shell::RecordDifference& r : f.records)
                records.push_back({{"key", r.key},
                                   {"change", r.field != "record" ? "changed" : r.local == "(none)" ? "added" : "removed"},
                                   {"field", r.field},
                                   {"old", r.local},
                                   {"new", r.remote}});
            files.push_back({{"file", f.file},
                             {"set", f.set ? f.set->cliName : ""},
                             {"records", records},
                             {"wholeFileChanged", f.wholeFileChanged}});
        }
        // `same` tells a script at once whether anything differed.
        fmt::print("{}\n", json{{"from", d.from}, {"to", d.to}, {"same", d.same()}, {"files", files}}.dump(2));
        return;
    }
    fmt::print("{}", archive::diffText(d));
}

// The latest saved sets against the controller now: what an upload of them would change.
int diffWithController(const CliContext& ctx, const ArchiveArgs& a, const Loaded& l) {
    std::vector<const shell::DataSetDesc*> sets;
    // With --set, only that set is compared; otherwise every set in the shell's order.
    if (l.set)
        sets.push_back(l.set);
    else
        for (TransferSet s : shell::kAllSetsOrder) sets.push_back(&shell::dataSet(s));
    TKrData saved, remote, unused;
    std::vector<std::pair<const shell::DataSetDesc*, std::string>> compared;
    for (const shell::DataSetDesc* set : sets) {
        std::string file;
        // Sets with no transfer cannot be downloaded, so there is nothing to compare them against.
        if (!set->transfer) continue;
        if (const archive::Status s = archive::latestSavedSet(l.settings.state.kr, l.site, *set, saved, file); !s.ok) {
            // A missing saved file is an error only for the one set asked for; with all sets it
            // just drops out.
            if (l.set) return failed(s);
            continue;  // no saved file of that set: nothing to compare
        }
        // The first serial.size() + 1 characters, the serial number and one separator, are
        // dropped; for example, "1234/f" with serial 1234 becomes "f".
        compared.emplace_back(set, file.substr(a.serial.size() + 1));
    }
    // This is checked before connecting, so the controller is not reached when there is nothing to
    // compare.
    if (compared.empty()) {
        std::fprintf(stderr, "kyrenctl: the archive holds no saved set of %s\n", a.serial.c_str());
        return kExitUsage;
    }
    int code = kExitOk;
    auto session = LinkSession::fromOptions(ctx.opts, {}, code);
    if (!session) return code;
    // The data store is configured before the download so it uses the stored title and lone blank
    // character.
    session->configureDataStore(remote);
    if ((code = session->open()) != kExitOk) return code;
    // Downloads the one set or all of them into `remote`; `unused` only fills runOrchestrated's
    // second store.
    const OrchestratedRun run = runOrchestrated(*session, remote, unused, false, "", [&](shell::Orchestrator& o) {
        return l.set ? o.download(*l.set->transfer, shell::SetOptions{}) : o.downloadAll();
    });
    if (run.exitCode != kExitOk) return run.exitCode;
    archive::SiteDiff total;
    total.from = "saved";
    total.to = "controller";
    for (const auto& [set, file] : compared) {
        archive::FileDiff f;
        f.file = file;
        f.set = set;
        f.records = shell::compareRecords(*set, saved, remote);
        // Files with no record differences are left out, so total.same() holds when every set
        // matches.
        if (!f.records.empty()) total.files.push_back(std::move(f));
    }
    printDiff(total, a.json);
    // Differences give 3, as the diff help footer states.
    return total.same() ? kExitOk : kExitDifferent;
}

int runDiff(const CliContext& ctx, const ArchiveArgs& a) {
    Loaded l;
    if (const int code = load(a, l); code != kExitOk) return code;
    if (a.controller) {
        // --controller always compares the latest saved set, so revisions given with it are
        // refused.
        if (!a.revs.empty()) {
            std::fprintf(stderr, "kyrenctl: --controller compares the latest visit; give no visit with it\n");
            return kExitUsage;
        }
        return diffWithController(ctx, a, l);
    }
    archive::SiteDiff d;
    // Empty strings let siteDiff take its defaults: none means the last two visits, and one means
    // that visit against the latest.
    const std::string from = a.revs.size() > 0 ? a.revs[0] : "", to = a.revs.size() > 1 ? a.revs[1] : "";
    if (const archive::Status s = archive::siteDiff(l.settings.state.kr, l.site, l.set, from, to, d); !s.ok)
        return failed(s);
    printDiff(d, a.json);
    return d.same() ? kExitOk : kExitDifferent;
}

int runRestore(const ArchiveArgs& a) {
    Loaded l;
    if (const int code = load(a, l); code != kExitOk) return code;
    std::vector<std::string> restored;
    // REV is required with exactly one value, so at(0) always finds it.
    if (const archive::Status s = archive::restoreVisit(l.settings.state.kr, l.site, l.set, a.revs.at(0), restored);
        !s.ok)
        return failed(s);
    for (const std::string& f : restored) fmt::print("Restored {}\n", (l.site.folder / f).string());
    fmt::print("Recorded as a new visit; upload the files to put them on the controller\n");
    return kExitOk;
}

int runSync(const ArchiveArgs& a) {
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    std::vector<std::filesystem::path> bases;
    if (!a.base.empty()) {
        // An explicit BASE is synced even when it has no remote yet, as --remote may set one.
        bases.emplace_back(a.base);
    } else {
        std::error_code ec;
        for (const std::string& b : loaded.state.basePaths) {
            if (b.empty()) continue;
            // Without a folder: those with a remote (the first base folder when one is set now).
            if (!a.remote.empty() || archive::remoteState(b).hasRemote) bases.emplace_back(b);
            if (!a.remote.empty()) break;
        }
        if (bases.empty()) {
            std::fprintf(stderr, "kyrenctl: no base folder has a remote; give BASE and --remote URL\n");
            return kExitUsage;
        }
    }
    int code = kExitOk;
    // A failure does not stop the loop, so every base folder is tried.
    for (const auto& base : bases) {
        const archive::SyncResult r = archive::syncBase(loaded.state.kr, base, a.remote);
        if (!r.ok) {
            std::fprintf(stderr, "kyrenctl: %s: %s\n", base.c_str(), r.error.c_str());
            // An unreachable remote always makes the code 1; any other failure makes it 1 only
            // while nothing was reported yet; for example, a conflict (3) followed by a refused
            // push keeps 3.
            code = r.unreachable || code == kExitOk ? kExitLinkFailed : code;
            continue;
        }
        for (const std::string& f : r.updated) fmt::print("Updated {}\n", (base / f).string());
        for (const std::string& f : r.conflicts)
            fmt::print("Conflict {}: both sides changed it; theirs is kept as {}.theirs\n", (base / f).string(),
                       (base / f).string());
        fmt::print("{} in step with {}{}\n", base.string(), r.remote, r.pushed ? " (pushed)" : "");
        // Conflicts give 3 only when no earlier base folder failed.
        if (!r.conflicts.empty() && code == kExitOk) code = kExitDifferent;
    }
    return code;
}

void setupArchive(CLI::App& app, CliContext& ctx) {
    auto* cmd = app.add_subcommand("archive", "The site archive: every visit of a controller's files kept");
    cmd->require_subcommand(1);
    // The arguments live in a shared_ptr held by the callbacks, since they run after setupArchive
    // has returned.
    auto args = std::make_shared<ArchiveArgs>();
    // setOpt captures `args` by reference, which is only used while the subcommands are being
    // built here.
    auto setOpt = [&](CLI::App* c) {
        c->add_option("--set", args->set, "Only this data set (" + shell::dataSetCliNames() + ")");
    };
    auto* log = cmd->add_subcommand("log", "The visits of a controller's folder, newest first");
    log->add_option("SERIAL", args->serial, "The controller's serial number")->required();
    setOpt(log);
    log->add_flag("--json", args->json, "One JSON array of the visits");
    // Each subcommand's callback leaves its result in ctx.exitCode.
    log->callback([&ctx, args] { ctx.exitCode = runLog(*args); });

    auto* diff = cmd->add_subcommand("diff", "Record differences between two visits, or the saved set and the controller");
    diff->add_option("SERIAL", args->serial, "The controller's serial number")->required();
    // Zero to two revisions; more are refused when the command line is parsed.
    diff->add_option("REV", args->revs, "Visits (ids from archive log): none the last two, one that and the latest")
        ->expected(0, 2);
    setOpt(diff);
    diff->add_flag("--json", args->json, "One JSON object of the differences");
    diff->add_flag("--controller", args->controller,
                   "Compare the latest saved set with the controller now (what an upload would change)");
    diff->footer("Exit codes: 0 the same; 1 the archive or the controller failed; 2 bad usage; 3 differences.");
    diff->callback([&ctx, args] { ctx.exitCode = runDiff(ctx, *args); });

    auto* restore = cmd->add_subcommand("restore", "Put a visit's files back as the current files (a new visit)");
    restore->add_option("SERIAL", args->serial, "The controller's serial number")->required();
    restore->add_option("REV", args->revs, "The visit (an id from archive log)")->required()->expected(1);
    setOpt(restore);
    restore->callback([&ctx, args] { ctx.exitCode = runRestore(*args); });

    auto* sync = cmd->add_subcommand("sync", "Fetch, merge per file and push a base folder's archive");
    sync->add_option("BASE", args->base, "The base folder (default: every base folder with a remote)");
    sync->add_option("--remote", args->remote, "Set the remote first (a path, ssh or https address)");
    sync->footer("Credentials come from your ssh agent or the system's default credentials, never from kyrenctl.\n"
                 "Exit codes: 0 in step; 1 the remote cannot be reached or refused; 2 bad usage; 3 conflicts\n"
                 "(both sides changed a file: yours stays, theirs is kept beside it as FILE.theirs).");
    sync->callback([&ctx, args] { ctx.exitCode = runSync(*args); });
}

KR_CLI_COMMAND(setupArchive);

}  // namespace

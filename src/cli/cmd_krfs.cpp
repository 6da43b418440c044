// `kyrenctl krfs list|upload|format|compare`: the controller's flash file system.
//
//   krfs list [--json]                     one line per file of the partition
//   krfs upload FILE --file N [--name T]   into partition 1; done means every page matched
//   krfs format --partition N --yes        refused without --yes (exit 2, nothing sent)
//   krfs compare DIR                       which PC files differ from the controller's
//
// The work itself is in shell::KrfsRunner; this file parses, opens the session and prints.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/Krfs.h"

namespace {

using namespace kr;
using namespace kr::cli;

// One instance is shared by all four krfs subcommands; parsing fills only the chosen subcommand's
// fields, and the rest keep these defaults. For format, the defaults are also shown in its help
// through capture_default_str.
struct KrfsArgs {
    bool json = false;
    std::string file;
    int number = -1;
    std::string name;
    // Set in the upload callback from the option count, so an explicit --name is told apart from
    // no --name at all.
    bool nameGiven = false;
    int partition = 1;
    std::string partitionName = "General";
    int pages = 8000;
    int maxFiles = 512;
    bool yes = false;
    std::string dir;
};

// Prints day/month/year, then hour:minute, all zero-padded: day 5, month 3, year 7, hour 9, minute
// 7 give "05/03/0007 09:07".
std::string dateTimeText(const KrfsDateTime& t) {
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

// A progress bar on standard error, only when it is a terminal.
template <class Work>
int withSession(const CliContext& ctx, Work work) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    // The work's code wins over the logout's. The logout still runs after a failed job, and its
    // code is returned only when the work itself succeeded.
    code = work(*session);
    const int out = session->logout();
    return code != kExitOk ? code : out;
}

// Every failed krfs job is reported the same way and maps to kExitLinkFailed.
int failed(const char* what, const std::string& error) {
    std::fprintf(stderr, "kyrenctl: krfs %s failed: %s\n", what, error.c_str());
    return kExitLinkFailed;
}

int runList(const CliContext& ctx, const KrfsArgs& a) {
    return withSession(ctx, [&](LinkSession& session) {
        shell::KrfsListOutcome r;
        // The job lambda keeps the full list outcome in `r` for printing after the job ends, and
        // hands the runner only its KrfsOutcome base, a sliced copy.
        const shell::JobOutcome out = runCliJob(session, shell::krfsJob("Listing", [&](shell::KrfsRunner& runner, const shell::KrfsWait& w) {
            r = runner.list(w);
            return static_cast<shell::KrfsOutcome>(r);
        }), "Listing", true);
        if (!out.ok()) return failed("list", out.error);
        // JSON gives a files array plus the truncated flag, with the CRC as a plain number; the
        // text form prints it as four hex digits.
        if (a.json) {
            nlohmann::json files = nlohmann::json::array();
            for (const TkrfsFile& f : r.files)
                files.push_back({{"number", f.nKrfsNumName},
                                 {"name", f.sKrfsTextName},
                                 {"length", f.nKrfsLength},
                                 {"crc", f.wKrfsCRC},
                                 {"time", dateTimeText(f.KrfsTime)},
                                 {"version", f.nKrfsVersion}});
            fmt::print("{}\n", nlohmann::json{{"files", files}, {"truncated", r.truncated}}.dump(2));
        } else {
            for (const TkrfsFile& f : r.files)
                fmt::print("{}\t{}\t{}\t0x{:04X}\t{}\n", f.nKrfsNumName, f.sKrfsTextName, f.nKrfsLength, f.wKrfsCRC,
                           dateTimeText(f.KrfsTime));
            // The truncation notice goes to stderr, so the tab-separated lines on stdout stay the
            // same shape.
            if (r.truncated) std::fprintf(stderr, "kyrenctl: the list holds the first %d files only\n", kKrfsListMax);
        }
        std::fflush(stdout);
        // The cast gives every return of the lambda the same type, which its deduced return type
        // requires, since `failed` returns int.
        return static_cast<int>(kExitOk);
    });
}

int runUpload(const CliContext& ctx, const KrfsArgs& a) {
    shell::KrfsUploadRequest req;
    req.path = a.file;
    req.numName = a.number;
    // Without --name, the controller's text name is the file name without its folders:
    // "/tmp/boot.bin" gives "boot.bin".
    req.textName = a.nameGiven ? a.name : std::filesystem::path(a.file).filename().string();
    // What can be refused without the controller is refused before connecting.
    if (!krfsTextNameAllowed(req.textName)) {
        std::fprintf(stderr, "kyrenctl: the name may not hold CR, LF, \";\" or \"~\"\n");
        return kExitUsage;
    }
    // The error_code overload does not throw, so a missing or unreadable file ends as a usage
    // error before any link is opened.
    std::error_code ec;
    const auto size = std::filesystem::file_size(a.file, ec);
    if (ec) {
        std::fprintf(stderr, "kyrenctl: %s: cannot be read\n", a.file.c_str());
        return kExitUsage;
    }
    // Both sides are compared as std::uintmax_t, so the limit check stays unsigned.
    if (size > static_cast<std::uintmax_t>(kKrfsMaxFileBytes)) {
        std::fprintf(stderr, "kyrenctl: %s: larger than the controller takes (%lld bytes)\n", a.file.c_str(),
                     static_cast<long long>(kKrfsMaxFileBytes));
        return kExitUsage;
    }
    return withSession(ctx, [&](LinkSession& session) {
        const shell::JobOutcome out = runCliJob(session, shell::krfsJob("Uploading page", [&](shell::KrfsRunner& runner, const shell::KrfsWait& w) {
            // `req` is captured by reference; it lives until withSession returns, which is after
            // the job has run.
            return runner.upload(req, w);
        }), "Uploading", true);
        if (!out.ok()) return failed("upload", out.error);
        // The size printed is the one measured on the PC before connecting.
        fmt::print("Uploaded {} as file {} \"{}\" ({} bytes)\n", a.file, req.numName, req.textName, size);
        return static_cast<int>(kExitOk);
    });
}

int runFormat(const CliContext& ctx, const KrfsArgs& a) {
    // Without --yes the command stops here, before any session is opened, so nothing reaches the
    // controller.
    if (!a.yes) {
        std::fprintf(stderr,
                     "kyrenctl: formatting erases every file of partition %d; give --yes to format it\n",
                     a.partition);
        return kExitUsage;
    }
    // The partition's text name must pass the same character rule as a file's text name.
    if (!krfsTextNameAllowed(a.partitionName)) {
        std::fprintf(stderr, "kyrenctl: the partition name may not hold CR, LF, \";\" or \"~\"\n");
        return kExitUsage;
    }
    return withSession(ctx, [&](LinkSession& session) {
        shell::KrfsFormatRequest req;
        req.partition = a.partition;
        req.name = a.partitionName;
        req.pages = a.pages;
        req.maxFiles = a.maxFiles;
        const shell::JobOutcome out = runCliJob(session, shell::krfsJob("Formatting page", [&](shell::KrfsRunner& runner, const shell::KrfsWait& w) {
            return runner.format(req, w);
        }), "Formatting", true);
        if (!out.ok()) return failed("format", out.error);
        fmt::print("Formatted partition {}\n", a.partition);
        return static_cast<int>(kExitOk);
    });
}

int runCompare(const CliContext& ctx, const KrfsArgs& a) {
    std::vector<shell::KrfsPcFile> pc;
    // The PC folder is read before connecting; if it cannot be read, the exit is a usage error and
    // no session is opened.
    if (std::string error; !shell::readKrfsPcFolder(a.dir, pc, error)) {
        std::fprintf(stderr, "kyrenctl: %s\n", error.c_str());
        return kExitUsage;
    }
    return withSession(ctx, [&](LinkSession& session) {
        shell::KrfsCompareOutcome r;
        const shell::JobOutcome out = runCliJob(session, shell::krfsJob("Listing", [&](shell::KrfsRunner& runner, const shell::KrfsWait& w) {
            r = runner.compare(a.dir, w);
            return static_cast<shell::KrfsOutcome>(r);
        }), "Listing", true);
        if (!out.ok()) return failed("compare", out.error);
        for (const TkrfsFile& f : r.rows) {
            // Each row is labelled as follows. An equal file is "same". A PC file with a valid
            // controller file of its match is "differs", showing both lengths and CRCs. A PC file
            // without one is "missing", with "-" for the number. Any other kind of row is
            // "controller only".
            switch (f.tDiff) {
                case KRFSDIFF_EQUAL: fmt::print("same\t{}\t{}\n", f.nKrfsNumName, f.sPcFilePathName); break;
                case KRFSDIFF_PCTOKYREN:
                    if (f.bKrfsValid)
                        fmt::print("differs\t{}\t{}\tPC: {} bytes 0x{:04X}\tcontroller: {} bytes 0x{:04X}\n",
                                   f.nKrfsNumName, f.sPcFilePathName, f.nPcLength, f.wPcCRC, f.nKrfsLength,
                                   f.wKrfsCRC);
                    else
                        fmt::print("missing\t-\t{}\tPC: {} bytes 0x{:04X}\n", f.sPcFilePathName, f.nPcLength,
                                   f.wPcCRC);
                    break;
                default:
                    fmt::print("controller only\t{}\t{}\t{} bytes 0x{:04X}\n", f.nKrfsNumName, f.sKrfsTextName,
                               f.nKrfsLength, f.wKrfsCRC);
                    break;
            }
        }
        std::fflush(stdout);
        // The outcome's anyDiffers alone picks exit 3 or 0.
        return r.anyDiffers() ? kExitDifferent : static_cast<int>(kExitOk);
    });
}

void setupKrfs(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<KrfsArgs>();
    auto* k = app.add_subcommand("krfs", "The controller's flash file system: list, upload, format, compare");
    // The parser rejects krfs given with no subcommand.
    k->require_subcommand(1);

    auto* l = k->add_subcommand("list", "List the files of the controller's partition");
    l->add_flag("--json", a->json, "Print JSON instead of lines");
    l->footer("Each line: number, name, length, CRC, date and time, separated by TAB.\n"
              "Exit codes: 0 done; 1 the link or the controller failed.");
    // Each callback holds the shared_ptr by value, so the arguments outlive setupKrfs; `ctx` is
    // held by reference.
    l->callback([&ctx, a] { ctx.exitCode = runList(ctx, *a); });

    auto* u = k->add_subcommand("upload", "Upload a file (at most 4 MiB) into partition 1, every page checked");
    u->add_option("FILE", a->file, "The PC file")->required();
    // The range excludes negative numbers, so the -1 default of `number` never reaches an upload.
    u->add_option("--file", a->number, "Numeric name of the file on the controller")
        ->required()
        ->check(CLI::Range(0, 2147483647));
    u->add_option("--name", a->name, "Textual name on the controller (default: the file's name)");
    u->footer("Exit codes: 0 every page is on the controller; 1 the link or the controller failed;\n"
              "2 a usage error (an unreadable or too large file, a name with CR, LF, \";\" or \"~\"), nothing sent.");
    // `u` is captured so the callback can ask whether --name was given.
    u->callback([&ctx, a, u] {
        a->nameGiven = u->count("--name") > 0;
        ctx.exitCode = runUpload(ctx, *a);
    });

    auto* f = k->add_subcommand("format", "Format a partition of the controller's file system (erases its files)");
    // The range starts at 1, so partition 0 is refused by the parser.
    f->add_option("--partition", a->partition, "Numeric name of the partition")
        ->required()
        ->check(CLI::Range(1, 2147483647));
    f->add_option("--name", a->partitionName, "Textual name of the partition")->capture_default_str();
    // The page count is limited to 1..65535.
    f->add_option("--pages", a->pages, "Number of storage pages")->capture_default_str()->check(CLI::Range(1, 65535));
    f->add_option("--max-files", a->maxFiles, "Maximum number of files")
        ->capture_default_str()
        ->check(CLI::Range(1, 2147483647));
    f->add_flag("--yes", a->yes, "Confirm that the partition's files are to be erased");
    f->footer("Exit codes: 0 formatted; 1 the link or the controller failed; 2 no --yes or bad options, nothing sent.");
    f->callback([&ctx, a] { ctx.exitCode = runFormat(ctx, *a); });

    auto* c = k->add_subcommand("compare", "Compare the files of a PC folder with the controller's");
    c->add_option("DIR", a->dir, "The PC folder")->required();
    c->footer("A file named \"<number>_<name>\" is compared with the controller's file of that number, any other\n"
              "with the controller's file of the same name; they differ by length or CRC.\n"
              "Each line: same | differs | missing | controller only, number, file, lengths and CRCs.\n"
              "Exit codes: 0 all the same; 3 some PC file differs or is missing; 1 the link or the\n"
              "controller failed; 2 the folder cannot be read.");
    c->callback([&ctx, a] { ctx.exitCode = runCompare(ctx, *a); });
}

KR_CLI_COMMAND(setupKrfs);

}  // namespace

// `kyrenctl flash run|write|read|serial|s-files`: the controller's flash memory.
//
//   flash run TABLE [--read]                 every ticked row of a table file, in order
//   flash write FILE --slave N --start-address N [--erase FIRST-LAST] [--packet N]
//   flash read -o FILE --slave N --start-address N --count N
//   flash serial                             the flash serial number
//   flash s-files TABLE -d DIR               assembler sources and "lengths.h", no link
//
// A region is done only when the controller's CRC of it equals the CRC of the PC's bytes.
// The work itself is in TKrFlash and shell::FlashRunner; this file parses, opens the
// session and prints one line per row.
#include <fmt/core.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/Flash.h"
#include "shell/FlashRunner.h"

namespace {

using namespace kr;
using namespace kr::cli;
namespace fs = std::filesystem;

// One instance serves every flash subcommand. Since exactly one of them runs, `file` is both
// write's FILE and read's --output. slave and address start at -1 until given, and packet defaults
// to 256.
struct FlashArgs {
    std::string table;
    bool read = false;
    std::string file;
    long long slave = -1, address = -1, count = 0;
    std::string eraseRange;
    int packet = 256;
    std::string dir;
};

// Each row's progress on standard error, only when it is a terminal.
std::function<void(int, int, int)> rowBar() {
    // When stderr is not a terminal this returns an empty function, so no progress is drawn. The
    // shared `last` pair keeps the previous (row, percent) between calls so the line is redrawn
    // only when the whole percent changes.
    if (::isatty(STDERR_FILENO) != 1) return {};
    auto last = std::make_shared<std::pair<int, int>>(-1, -1);
    return [last](int row, int pos, int max) {
        // The integer division truncates: with max 1000, pos 5 gives 0% and pos 10 gives 1%. A max
        // of 0 or less shows 0%.
        const int percent = max > 0 ? std::clamp(pos * 100 / max, 0, 100) : 0;
        if (std::make_pair(row, percent) == *last) return;
        *last = {row, percent};
        // The carriage return redraws the same stderr line; runTable ends it with a newline after
        // the job.
        std::fprintf(stderr, "\rrow %d %3d%%", row, percent);
        std::fflush(stderr);
    };
}

// One line per ticked row; true when every one of them is done as asked.
bool report(const TKrFlash& t, FlashSequencer::Mode mode) {
    // The rows listed are the ticked ones, plus, in Write mode, unticked rows with the erase box.
    // The statuses are tested in this order: error, erase only, CRC match, CRC mismatch, not done.
    // Only a match, or a completed erase-only row, counts as done.
    bool all = true;
    for (int r = kFlashFirstRow; r <= kFlashLastRow; ++r) {
        const FlashRow& x = t.row(r);
        if (!x.enable && !(x.erase && mode == FlashSequencer::Mode::Write)) continue;
        std::string status;
        bool ok = false;
        if (x.errorCode != FLASHERR_NONE) {
            status = "failed: " + x.message;
        } else if (!x.enable) {
            ok = x.erased;
            status = ok ? "erased" : "not erased";
        } else if (!x.fileCrc.empty() && x.fileCrc == x.flashCrc) {
            ok = true;
            status = fmt::format("{} {} bytes, CRC {} matches", mode == FlashSequencer::Mode::Write ? "wrote" : "read",
                                 x.progressMax, x.fileCrc);
        } else if (!x.fileCrc.empty() || !x.flashCrc.empty()) {
            status = fmt::format("CRC mismatch: PC {}, controller {}", x.fileCrc.empty() ? "none" : x.fileCrc,
                                 x.flashCrc.empty() ? "none" : x.flashCrc);
        } else {
            status = "not done";
        }
        fmt::print("row {}\t{}\t{}\n", r, x.fileName.empty() ? "-" : x.fileName, status);
        all = all && ok;
    }
    std::fflush(stdout);
    return all;
}

// Opens a logged-in session, runs the flash job with the progress bar, and reports every row.
// Logout is always attempted. A failed job or any row not done returns kExitLinkFailed; otherwise
// logout's code is returned.
int runTable(const CliContext& ctx, TKrFlash& table, FlashSequencer::Mode mode) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    const shell::JobOutcome ran = runCliJob(*session, shell::flashJob(table, mode, rowBar()), nullptr);
    if (::isatty(STDERR_FILENO) == 1) std::fprintf(stderr, "\n");
    const bool all = report(table, mode);
    if (!ran.ok()) std::fprintf(stderr, "kyrenctl: flash: %s\n", ran.error.c_str());
    const int out = session->logout();
    if (!ran.ok() || !all) return kExitLinkFailed;
    return out;
}

int runRun(const CliContext& ctx, const FlashArgs& a) {
    TKrFlash table;
    // A load failure returns before any link is opened; the error text comes from load().
    if (std::string error; !table.load(a.table, error)) {
        std::fprintf(stderr, "kyrenctl: %s\n", error.c_str());
        return kExitUsage;
    }
    return runTable(ctx, table, a.read ? FlashSequencer::Mode::Read : FlashSequencer::Mode::Write);
}

// One region as a one-row table whose file lies beside it.
TKrFlash oneRow(const std::string& file, long long slave, long long address, long long count) {
    // The hidden table name placed in the file's folder makes the row's bare file name refer to
    // the file beside it. Values are stored as decimal strings, the form the table's cells take.
    TKrFlash t;
    const fs::path p = fs::absolute(file);
    t.FsFcFileName = (p.parent_path() / ".kyrenctl-flash").string();
    FlashRow& r = t.row(kFlashFirstRow);
    r.enable = true;
    r.fileName = p.filename().string();
    r.slaveAddr = std::to_string(slave);
    r.startAddr = std::to_string(address);
    r.byteCount = std::to_string(count);
    return t;
}

bool checkRegion(long long slave, long long address) {
    // Bounds both values to 0..2147483647, which also rejects the -1 "not given" default.
    if (slave < 0 || slave > 2147483647LL || address < 0 || address > 2147483647LL) {
        std::fprintf(stderr, "kyrenctl: the slave address and start address must lie between 0 and 2147483647\n");
        return false;
    }
    return true;
}

int runWrite(const CliContext& ctx, const FlashArgs& a) {
    if (!checkRegion(a.slave, a.address)) return kExitUsage;
    std::error_code ec;
    // If file_size fails, ec is set and the short-circuit skips is_regular_file. Both failures
    // give the same "cannot be read" message.
    const auto size = fs::file_size(a.file, ec);
    if (ec || !fs::is_regular_file(a.file, ec)) {
        std::fprintf(stderr, "kyrenctl: %s: cannot be read\n", a.file.c_str());
        return kExitUsage;
    }
    // The region's byte count is the file's size, so an empty file or one over kFlashMaxBytes is
    // refused before connecting.
    if (size < 1 || size > static_cast<std::uintmax_t>(kFlashMaxBytes)) {
        std::fprintf(stderr, "kyrenctl: %s: %ju bytes; a region holds 1 to %d bytes\n", a.file.c_str(), size,
                     kFlashMaxBytes);
        return kExitUsage;
    }
    TKrFlash t = oneRow(a.file, a.slave, a.address, static_cast<long long>(size));
    FlashRow& r = t.row(kFlashFirstRow);
    r.packetSize = std::to_string(a.packet);
    if (!a.eraseRange.empty()) {
        // Without a dash, substr(0, npos) takes the whole text and LAST equals FIRST. "4-7" erases
        // sectors 4 to 7, "5" erases only sector 5, and "7-4" is rejected.
        const std::size_t dash = a.eraseRange.find('-');
        const auto first = flashCellValue(a.eraseRange.substr(0, dash));
        const auto last = dash == std::string::npos ? first : flashCellValue(a.eraseRange.substr(dash + 1));
        if (!first || !last || *first < 0 || *last < *first || *last > 255) {
            std::fprintf(stderr, "kyrenctl: --erase: expected FIRST-LAST sectors between 0 and 255, got \"%s\"\n",
                         a.eraseRange.c_str());
            return kExitUsage;
        }
        r.erase = true;
        r.startSect = std::to_string(*first);
        r.endSect = std::to_string(*last);
    }
    return runTable(ctx, t, FlashSequencer::Mode::Write);
}

int runRead(const CliContext& ctx, const FlashArgs& a) {
    if (!checkRegion(a.slave, a.address)) return kExitUsage;
    if (a.count < 1 || a.count > kFlashMaxBytes) {
        std::fprintf(stderr, "kyrenctl: --count: a region holds 1 to %d bytes, not %lld\n", kFlashMaxBytes, a.count);
        return kExitUsage;
    }
    // Only the output file's folder must already exist; the read itself creates the file.
    const fs::path parent = fs::absolute(a.file).parent_path();
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) {
        std::fprintf(stderr, "kyrenctl: %s: no such folder\n", parent.string().c_str());
        return kExitUsage;
    }
    TKrFlash t = oneRow(a.file, a.slave, a.address, a.count);
    return runTable(ctx, t, FlashSequencer::Mode::Read);
}

int runSerial(const CliContext& ctx) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    std::string digits;
    // A failed job goes through session->fail, which gives the exit code; digits are printed only
    // on success.
    if (const shell::JobOutcome out = runCliJob(*session, shell::flashSerialJob(digits), nullptr); !out.ok())
        return session->fail(out.error);
    fmt::print("{}\n", digits);
    std::fflush(stdout);
    return session->logout();
}

// Needs no link: it loads the table, checks the folder, and generates the sources. It then prints
// one line for each row with the S-file box, where a green row counts as done. Any row that is not
// green makes the exit kExitDifferent.
int runSfiles(const FlashArgs& a) {
    TKrFlash t;
    std::string error;
    if (!t.load(a.table, error)) {
        std::fprintf(stderr, "kyrenctl: %s\n", error.c_str());
        return kExitUsage;
    }
    std::error_code ec;
    if (!fs::is_directory(a.dir, ec)) {
        std::fprintf(stderr, "kyrenctl: %s: no such folder\n", a.dir.c_str());
        return kExitUsage;
    }
    if (!t.GenerateSfiles(a.dir, error)) {
        std::fprintf(stderr, "kyrenctl: %s\n", error.c_str());
        return kExitLinkFailed;
    }
    bool all = true;
    for (int r = kFlashFirstRow; r <= kFlashLastRow; ++r) {
        const FlashRow& x = t.row(r);
        if (!x.sfile) continue;
        const bool ok = t.colour(r) == FlashColour::Green;
        all = all && ok;
        fmt::print("row {}\t{}\t{}\n", r, x.fileName.empty() ? "-" : x.fileName,
                   ok ? fmt::format("{}.s, {} bytes", fs::path(x.fileName).stem().string(), x.progress)
                      : (x.message.empty() ? std::string("no bytes") : x.message));
    }
    std::fflush(stdout);
    return all ? kExitOk : kExitDifferent;
}

void setupFlash(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<FlashArgs>();
    auto* f = app.add_subcommand("flash", "The controller's flash memory: program, read back, serial number, S files");
    // CLI11 requires exactly one of the five subcommands, which is why they can share the one
    // FlashArgs.
    f->require_subcommand(1);

    auto* run = f->add_subcommand("run", "Run every ticked row of a flash table file");
    run->add_option("TABLE", a->table, "The table file (a heading line, then one TAB-separated line per row)")
        ->required();
    run->add_flag("--read", a->read, "Read the regions into the row files instead of writing them");
    run->footer("Per row: erase (when ticked), write or read, CRC compare; one line per ticked row.\n"
                "Exit codes: 0 every row matches; 1 a row failed or differs, or the link failed;\n"
                "2 the table file is bad (the line is named), nothing sent.");
    run->callback([&ctx, a] { ctx.exitCode = runRun(ctx, *a); });

    auto* w = f->add_subcommand("write", "Write a file into one region");
    w->add_option("FILE", a->file, "The PC file (1 to 67584 bytes)")->required();
    w->add_option("--slave", a->slave, "Flash slave address")->required();
    w->add_option("--start-address", a->address, "Start address of the region")->required();
    w->add_option("--erase", a->eraseRange, "Erase these sectors first (FIRST-LAST)");
    // A packet size is limited to 1..67584, the same bound as the region sizes in the help texts.
    w->add_option("--packet", a->packet, "Bytes sent per packet")->capture_default_str()->check(CLI::Range(1, 67584));
    w->footer("Exit codes: 0 the controller's CRC matches the file's; 1 it does not, or the link failed;\n"
              "2 a bad file, count or address, nothing sent.");
    w->callback([&ctx, a] { ctx.exitCode = runWrite(ctx, *a); });

    auto* r = f->add_subcommand("read", "Read one region into a file");
    r->add_option("-o,--output", a->file, "The PC file to write")->required();
    r->add_option("--slave", a->slave, "Flash slave address")->required();
    r->add_option("--start-address", a->address, "Start address of the region")->required();
    r->add_option("--count", a->count, "Bytes to read (1 to 67584)")->required();
    r->footer("Exit codes: 0 the controller's CRC matches the bytes read; 1 it does not, or the link failed;\n"
              "2 a bad count or address, nothing sent.");
    r->callback([&ctx, a] { ctx.exitCode = runRead(ctx, *a); });

    auto* s = f->add_subcommand("serial", "Print the flash serial number");
    s->footer("Exit codes: 0 printed; 1 no answer or the link failed.");
    s->callback([&ctx] { ctx.exitCode = runSerial(ctx); });

    auto* g = f->add_subcommand("s-files", "Write assembler sources and lengths.h for the rows with the S-file box");
    g->add_option("TABLE", a->table, "The table file")->required();
    g->add_option("-d,--dir", a->dir, "The folder to write them into")->required();
    g->footer("Exit codes: 0 every ticked row gave bytes; 3 a row's file is missing or empty; 2 a bad table.");
    g->callback([&ctx, a] { ctx.exitCode = runSfiles(*a); });
}

KR_CLI_COMMAND(setupFlash);

}  // namespace

// `kyrenctl gsm ...`: the GSM module inside the controller, through its J1 pass-through.
//
//   gsm ls [DIR]                          the module folder's sub-folders (with "/") and files
//   gsm picture -o FILE.jpg [--quality N] take a picture and fetch it; written only when whole
//   gsm upload FILE [--as NAME]           into the module's C: folder; done when the module says OK
//   gsm firmware FILE                     a module firmware update
//   gsm rm NAME                           delete a module file
//   gsm terminal                          the module's AT prompt on standard input and output
//
// Each logs in, enters the pass-through, does its work, leaves and logs out. A module that
// refuses gives exit code 1 and its words on standard error. The work itself is in
// shell::GsmModuleRunner.
#include <fmt/core.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "cli/Cli.h"
#include "common/VisibleText.h"
#include "cli/CliJobs.h"
#include "cli/LinkSession.h"
#include "shell/GsmModule.h"

namespace {

using namespace kr;
using namespace kr::cli;
using Clock = std::chrono::steady_clock;

struct GsmArgs {
    std::string dir = "C:";
    std::string file;
    std::string output;
    int quality = 50;
    std::string as;
    std::string name;
    int quietMs = 1000;
};

int failed(const char* what, const std::string& error) {
    std::fprintf(stderr, "kyrenctl: gsm %s failed: %s\n", what, error.c_str());
    return kExitLinkFailed;
}

// Logs in, runs `op` as a module job (which enters the pass-through before and leaves it
// after) with a progress bar headed `bar` (none when null), prints a failure as "gsm <what>
// failed: ..." and logs out. What `op` has to say it prints itself, before the module is
// left.
int withModule(const CliContext& ctx, const char* what, const char* bar, shell::GsmOperation op) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    const shell::JobOutcome out = runCliJob(*session, shell::gsmJob(bar ? bar : what, std::move(op)), bar);
    if (!out.ok()) code = failed(what, out.error);
    const int logout = session->logout();
    return code != kExitOk ? code : logout;
}

int runList(const CliContext& ctx, const GsmArgs& a) {
    return withModule(ctx, "ls", "Listing", [&](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
        const shell::GsmListOutcome o = r.list(a.dir, w);
        if (!o.ok) return static_cast<shell::GsmOutcome>(o);
        for (const std::string& f : o.folders) fmt::print("{}/\n", f);
        for (const std::string& f : o.files) fmt::print("{}\n", f);
        std::fflush(stdout);
        return static_cast<shell::GsmOutcome>(o);
    });
}

int runPicture(const CliContext& ctx, const GsmArgs& a) {
    const std::filesystem::path out(a.output);
    if (out.empty() || std::filesystem::is_directory(out)) {
        std::fprintf(stderr, "kyrenctl: -o must name a file\n");
        return kExitUsage;
    }
    return withModule(ctx, "picture", "Picture", [&](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
        const shell::GsmOutcome o = r.picture(std::filesystem::absolute(out).string(), a.quality, w);
        if (o.ok) fmt::print("{}: {} bytes\n", a.output, std::filesystem::file_size(out));
        return o;
    });
}

// A file the module can take, checked before connecting.
bool uploadable(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) {
        std::fprintf(stderr, "kyrenctl: %s: %s\n", path.c_str(), ec ? "cannot be read" : "the file is empty");
        return false;
    }
    if (size > kModuleFileMax) {
        std::fprintf(stderr, "kyrenctl: %s: larger than the module takes (%zu bytes)\n", path.c_str(), kModuleFileMax);
        return false;
    }
    return true;
}

int runUpload(const CliContext& ctx, const GsmArgs& a) {
    const std::string name = a.as.empty() ? std::filesystem::path(a.file).filename().string() : a.as;
    if (!moduleNameAllowed(name) || name.find('/') != std::string::npos) {
        std::fprintf(stderr, "kyrenctl: the module file name may not hold \"/\", quotes or control characters\n");
        return kExitUsage;
    }
    if (!uploadable(a.file)) return kExitUsage;
    return withModule(ctx, "upload", "Uploading", [&](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
        const shell::GsmOutcome o = r.upload(a.file, name, w);
        if (o.ok) fmt::print("Uploaded {} as C:/{}\n", a.file, name);
        return o;
    });
}

int runFirmware(const CliContext& ctx, const GsmArgs& a) {
    if (!uploadable(a.file)) return kExitUsage;
    return withModule(ctx, "firmware", "Firmware", [&](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
        const shell::GsmOutcome o = r.firmware(a.file, w);
        if (o.ok) fmt::print("Module firmware {} accepted\n", a.file);
        return o;
    });
}

int runRemove(const CliContext& ctx, const GsmArgs& a) {
    if (!moduleNameAllowed(a.name)) {
        std::fprintf(stderr, "kyrenctl: the module file name may not hold quotes or control characters\n");
        return kExitUsage;
    }
    return withModule(ctx, "rm", nullptr, [&](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
        return r.remove(a.name, w);
    });
}

// The module's AT prompt: standard input goes to the module (a line feed as CR), what the
// module says goes to standard output. At the end of input, once the module has been quiet
// for a moment, the session leaves the module and logs out.
int runTerminal(const CliContext& ctx, const GsmArgs& a) {
    return withModule(ctx, "terminal", nullptr, [&](shell::GsmModuleRunner& r, const shell::GsmWait& w) {
        auto last = std::make_shared<std::atomic<Clock::rep>>(Clock::now().time_since_epoch().count());
        r.setTerminalTap([last, cr = false](std::uint8_t c) mutable {
            last->store(Clock::now().time_since_epoch().count());
            if (c == '\n' && cr) {
                cr = false;
                return;
            }
            cr = (c == '\r');
            std::fputs(visibleByte(c == '\r' ? '\n' : c).c_str(), stdout);
            std::fflush(stdout);
        });
        bool lastWasCr = false;
        for (;;) {
            if (w.cancelled() || !r.inPass()) break;
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                const auto c = static_cast<std::uint8_t>(buf[i]);
                if (c == '\n' && lastWasCr) {
                    lastWasCr = false;
                    continue;
                }
                lastWasCr = (c == '\r');
                r.sendChar(c == '\n' ? '\r' : c);
            }
        }
        const auto quiet = std::chrono::milliseconds(a.quietMs);
        while (!w.cancelled() && Clock::now() - Clock::time_point(Clock::duration(last->load())) < quiet)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r.setTerminalTap({});
        return shell::GsmOutcome{true, 0, {}};
    });
}

void setupGsm(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<GsmArgs>();
    auto* g = app.add_subcommand("gsm", "The controller's GSM module: files, camera pictures, uploads, AT terminal");
    g->require_subcommand(1);
    g->footer("Only over the J1 serial link. Exit codes: 0 done; 1 the link failed or the module refused\n"
              "(its words on stderr); 2 a usage error, nothing sent.");

    auto* l = g->add_subcommand("ls", "List a module folder: sub-folders (ending in \"/\"), then files");
    l->add_option("DIR", a->dir, "Module folder, e.g. C: or C:/Audio")->capture_default_str();
    l->callback([&ctx, a] { ctx.exitCode = runList(ctx, *a); });

    auto* p = g->add_subcommand("picture", "Take a camera picture and fetch it (XMODEM, every packet checked)");
    p->add_option("-o,--output", a->output, "The PC file (JPEG); written only when the whole picture arrived")
        ->required();
    p->add_option("--quality", a->quality, "Camera quality 10..100")->capture_default_str()->check(CLI::Range(10, 100));
    p->callback([&ctx, a] { ctx.exitCode = runPicture(ctx, *a); });

    auto* u = g->add_subcommand("upload", "Upload a file (a wav file, a picture) into the module's C: folder");
    u->add_option("FILE", a->file, "The PC file")->required();
    u->add_option("--as", a->as, "Name on the module (default: the file's name)");
    u->callback([&ctx, a] { ctx.exitCode = runUpload(ctx, *a); });

    auto* f = g->add_subcommand("firmware", "Update the module's firmware with a FOTA file");
    f->add_option("FILE", a->file, "The firmware file")->required();
    f->callback([&ctx, a] { ctx.exitCode = runFirmware(ctx, *a); });

    auto* r = g->add_subcommand("rm", "Delete a module file");
    r->add_option("NAME", a->name, "Module file, e.g. C:/Audio/hello.wav or hello.wav (in C:)")->required();
    r->callback([&ctx, a] { ctx.exitCode = runRemove(ctx, *a); });

    auto* t = g->add_subcommand("terminal", "The module's AT prompt on standard input and output");
    t->add_option("--quiet-ms", a->quietMs, "After the end of input, wait for this much silence before leaving")
        ->capture_default_str()
        ->check(CLI::Range(0, 600000));
    t->callback([&ctx, a] { ctx.exitCode = runTerminal(ctx, *a); });
}

KR_CLI_COMMAND(setupGsm);

}  // namespace

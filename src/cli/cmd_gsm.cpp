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

shell::GsmWait waitWithBar(const char* label) {
    shell::GsmWait w;
    w.cancelled = [] { return LinkSession::interrupted(); };
    if (::isatty(STDERR_FILENO) != 1) return w;
    auto last = std::make_shared<int>(-1);
    w.onProgress = [label, last](int pos, int max) {
        if (max <= 0) return;
        const int percent = std::clamp(pos * 100 / max, 0, 100);
        if (percent == *last) return;
        *last = percent;
        std::fprintf(stderr, "\r%s %3d%%%s", label, percent, percent == 100 ? "\n" : "");
        std::fflush(stderr);
    };
    return w;
}

int failed(const char* what, const std::string& error) {
    std::fprintf(stderr, "kyrenctl: gsm %s failed: %s\n", what, error.c_str());
    return kExitLinkFailed;
}

// Logs in, enters the pass-through, runs `work`, leaves and logs out; `work` returns the exit code.
template <class Work>
int withModule(const CliContext& ctx, Work work) {
    int code = kExitOk;
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    shell::GsmModuleRunner runner(session->link());
    shell::GsmWait interruptible;
    interruptible.cancelled = [] { return LinkSession::interrupted(); };
    if (const shell::GsmOutcome in = runner.enter(interruptible); !in.ok)
        return session->fail("cannot reach the GSM module: " + in.error);
    code = work(runner, *session);
    const shell::GsmOutcome out = runner.leave();
    if (!out.ok) {
        std::fprintf(stderr, "kyrenctl: %s\n", out.error.c_str());
        if (code == kExitOk) code = kExitLinkFailed;
    }
    const int logout = session->logout();
    return code != kExitOk ? code : logout;
}

int runList(const CliContext& ctx, const GsmArgs& a) {
    return withModule(ctx, [&](shell::GsmModuleRunner& r, LinkSession&) {
        const shell::GsmListOutcome o = r.list(a.dir, waitWithBar("Listing"));
        if (!o.ok) return failed("ls", o.error);
        for (const std::string& f : o.folders) fmt::print("{}/\n", f);
        for (const std::string& f : o.files) fmt::print("{}\n", f);
        std::fflush(stdout);
        return static_cast<int>(kExitOk);
    });
}

int runPicture(const CliContext& ctx, const GsmArgs& a) {
    const std::filesystem::path out(a.output);
    if (out.empty() || std::filesystem::is_directory(out)) {
        std::fprintf(stderr, "kyrenctl: -o must name a file\n");
        return kExitUsage;
    }
    return withModule(ctx, [&](shell::GsmModuleRunner& r, LinkSession&) {
        const shell::GsmOutcome o = r.picture(std::filesystem::absolute(out).string(), a.quality, waitWithBar("Picture"));
        if (!o.ok) return failed("picture", o.error);
        fmt::print("{}: {} bytes\n", a.output, std::filesystem::file_size(out));
        return static_cast<int>(kExitOk);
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
    return withModule(ctx, [&](shell::GsmModuleRunner& r, LinkSession&) {
        const shell::GsmOutcome o = r.upload(a.file, name, waitWithBar("Uploading"));
        if (!o.ok) return failed("upload", o.error);
        fmt::print("Uploaded {} as C:/{}\n", a.file, name);
        return static_cast<int>(kExitOk);
    });
}

int runFirmware(const CliContext& ctx, const GsmArgs& a) {
    if (!uploadable(a.file)) return kExitUsage;
    return withModule(ctx, [&](shell::GsmModuleRunner& r, LinkSession&) {
        const shell::GsmOutcome o = r.firmware(a.file, waitWithBar("Firmware"));
        if (!o.ok) return failed("firmware", o.error);
        fmt::print("Module firmware {} accepted\n", a.file);
        return static_cast<int>(kExitOk);
    });
}

int runRemove(const CliContext& ctx, const GsmArgs& a) {
    if (!moduleNameAllowed(a.name)) {
        std::fprintf(stderr, "kyrenctl: the module file name may not hold quotes or control characters\n");
        return kExitUsage;
    }
    return withModule(ctx, [&](shell::GsmModuleRunner& r, LinkSession&) {
        const shell::GsmOutcome o = r.remove(a.name);
        if (!o.ok) return failed("rm", o.error);
        return static_cast<int>(kExitOk);
    });
}

// The module's AT prompt: standard input goes to the module (a line feed as CR), what the
// module says goes to standard output. At the end of input, once the module has been quiet
// for a moment, the session leaves the module and logs out.
int runTerminal(const CliContext& ctx, const GsmArgs& a) {
    return withModule(ctx, [&](shell::GsmModuleRunner&, LinkSession& session) {
        auto last = std::make_shared<std::atomic<Clock::rep>>(Clock::now().time_since_epoch().count());
        LinkGsmModulePart& part = linkGsmModule(session.link());
        part.setTerminalTap([last, cr = false](std::uint8_t c) mutable {
            last->store(Clock::now().time_since_epoch().count());
            if (c == '\n' && cr) {
                cr = false;
                return;
            }
            cr = (c == '\r');
            std::fputc(c == '\r' ? '\n' : static_cast<int>(c), stdout);
            std::fflush(stdout);
        });
        bool lastWasCr = false;
        for (;;) {
            if (LinkSession::interrupted() || !session.link().GetIsKrInModemPass()) break;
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
                session.link().SendModuleChar(c == '\n' ? '\r' : c);
            }
        }
        const auto quiet = std::chrono::milliseconds(a.quietMs);
        while (!LinkSession::interrupted() &&
               Clock::now() - Clock::time_point(Clock::duration(last->load())) < quiet)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        part.setTerminalTap({});
        return static_cast<int>(kExitOk);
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

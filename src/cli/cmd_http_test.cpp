// `kyrenctl http-test [--address ADDR] [--port N] [--wait SECONDS]`: serves the one-page
// HTTP test on the TCP/IP server's public address and port (the settings' unless given),
// so that someone outside can prove the PC is reachable before a controller is asked to
// call in. The instructions, with the address to browse to, are printed; the page is
// served until it has been fetched once or the wait ends.
// Exit 0 when the page was fetched, 3 when nobody fetched it in time, 1 when the server
// could not start, 2 for a bad port or wait.
#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "cli/Cli.h"
#include "cli/LinkSession.h"
#include "data/settings/SettingsFiles.h"
#include "shell/HttpTest.h"
#include "shell/LinkControls.h"
#include "shell/Session.h"

namespace {

using namespace kr;

struct HttpTestArgs {
    std::string address;
    int port = 0;
    int wait = 60;
};

// What the engine says about its test server.
class Watch final : public ILinkNotify {
public:
    void statusLine(const std::string& t, bool) override {
        if (t == "HTTP test server: file served") served = true;
        if (t == "ERR: HTTP server could not start") failed = true;
    }
    void logLine(const std::string& t, int cls) override {
        if (cls != 0) return;
        std::lock_guard lk(m_);
        fmt::print("{}\n", t);
        std::fflush(stdout);
    }
    std::atomic<bool> served{false}, failed{false};

private:
    std::mutex m_;
};

int runHttpTest(const HttpTestArgs& a) {
    data::TKyRen k = data::loadUserSettings(data::SettingsContext::fromEnvironment()).state.kr;
    if (!a.address.empty()) k.sKRcommServerPublicIPaddr = a.address;
    if (a.port != 0) k.nKRcommServerPublicTCPport = a.port;
    if (k.nKRcommServerPublicTCPport <= 0 || k.nKRcommServerPublicTCPport > 65535 || a.wait < 10 || a.wait > 600) {
        fmt::print(stderr, "kyrenctl: http-test: give a port of 1..65535 and a wait of 10..600 seconds\n");
        return cli::kExitUsage;
    }
    k.nKrCommServerContactTimeout = a.wait;

    Watch watch;
    shell::SessionSetup setup;
    setup.sysTitle = k.sKRcommSysTitle;
    setup.forward = &watch;
    shell::Session session(std::move(setup));
    shell::LinkControls(session).start();
    cli::LinkSession::installSignalHandlers();
    const shell::HttpTestToggle r = shell::toggleHttpTest(session.engine(), k);
    if (!r.posted) {
        fmt::print(stderr, "kyrenctl: http-test: {}\n", r.error);
        return cli::kExitLinkFailed;
    }
    // The test's outcome comes when the engine has closed its server (when the wait ran out,
    // or it could not open); the page fetched or an interrupt end the wait first. A margin
    // covers the start.
    shell::awaitCommand(session.link(), r.id,
                        {.cancelled = [&] { return watch.served || watch.failed || cli::LinkSession::interrupted(); },
                         .most = std::chrono::seconds(a.wait + 10)});
    if (session.engine().linked()) {
        const shell::HttpTestToggle stop = shell::toggleHttpTest(session.engine(), k);
        shell::awaitCommand(session.link(), stop.id, {.most = std::chrono::seconds(5)});
    }
    if (watch.failed) {
        fmt::print(stderr, "kyrenctl: http-test: the test server could not start on {}:{}\n",
                   k.sKRcommServerPublicIPaddr, k.nKRcommServerPublicTCPport);
        return cli::kExitLinkFailed;
    }
    if (watch.served) {
        fmt::print("The test page was fetched: the PC can be reached.\n");
        return cli::kExitOk;
    }
    fmt::print(stderr, "kyrenctl: http-test: nobody fetched the page\n");
    return cli::kExitDifferent;
}

void setupHttpTest(CLI::App& app, cli::CliContext& ctx) {
    auto a = std::make_shared<HttpTestArgs>();
    auto* cmd = app.add_subcommand("http-test", "Serve the HTTP test page until someone outside fetches it");
    cmd->add_option("--address", a->address, "Address to serve on (default: the settings' public address)");
    cmd->add_option("--port", a->port, "Port to serve on (default: the settings' public port)");
    cmd->add_option("--wait", a->wait, "Seconds to wait for a visitor (10..600)")->capture_default_str();
    cmd->callback([a, &ctx] { ctx.exitCode = runHttpTest(*a); });
}

KR_CLI_COMMAND(setupHttpTest);

}  // namespace

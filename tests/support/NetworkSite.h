#pragma once
// One kyren-sim reached by one of kyrenctl's network methods on loopback, and kyrenctl
// command lines run against it: "tcp-server" (the simulator calls in), "tcp-client" (it
// listens) and "joe" (a serial-to-Ethernet adapter with the password "secret", given to
// kyrenctl in KYREN_ADAPTER_PASSWORD, and the adapter search on UDP).
#include <string>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {

// "tcp 127.0.0.1:PORT" -> PORT
inline int listenPortOf(const std::string& line) {
    const auto colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(line.substr(colon + 1));
}

struct NetworkSite {
    TempDir dir;
    std::vector<std::string> env;
    Process sim;
    std::vector<std::string> method;  // kyrenctl's method options
    std::string passcode;

    // Starts the simulator for a method; extra are its further options (faults).
    bool start(const std::string& name, const std::string& pass, std::vector<std::string> extra = {}) {
        passcode = pass;
        env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(), "KYREN_ADAPTER_PASSWORD=secret"};
        std::vector<std::string> args = {kSimProgram, "--passcode", pass, "--firmware", "3.120"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (name == "tcp-server") {
            const std::string port = std::to_string(freeLoopbackPort());
            args.insert(args.end(), {"--tcp-connect", "127.0.0.1:" + port});
            method = {"--method", "tcp-server", "--host", "127.0.0.1", "--listen-port", port, "--phone", "0"};
        } else if (name == "tcp-client") {
            args.insert(args.end(), {"--tcp-listen", "0"});
        } else {
            args.insert(args.end(), {"--adapter-listen", "0", "--adapter-password", "secret", "--discovery-port", "0"});
        }
        if (!sim.start(args, ProcessOptions().withEnv(env).withDeadline(240s))) return false;
        const std::string first = sim.readLine();
        if (name == "tcp-client" || name == "joe")
            method = {"--method", name, "--host", "127.0.0.1", "--tcp-port", std::to_string(listenPortOf(first))};
        return !first.empty();
    }
    RunResult ctl(std::vector<std::string> command) {
        std::vector<std::string> args = {kCtlProgram};
        args.insert(args.end(), method.begin(), method.end());
        args.insert(args.end(), {"-c", passcode});
        args.insert(args.end(), command.begin(), command.end());
        return run(args, ProcessOptions().withEnv(env).withDeadline(90s));
    }
    std::string file(const std::string& name) const { return (dir.path / name).string(); }
};

}  // namespace kr::test

#pragma once
// One simulated controller on a pseudo-terminal and kyrenctl command lines run against it
// in turn, each with its own connection log; for end-to-end tests of kyrenctl commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestFiles.h"

namespace kr::test {

struct CtlRun {
    int code = -1;
    std::string out, err, log;  // log: the connection log kyrenctl wrote
};

#ifdef KR_BINARY_DIR
// Starts kyren-sim with `simArgs` and runs each command line (after the lead's options:
// the pty, 115200 baud and `passcode`) with `dir` as its settings home; "@" in any
// argument stands for `dir`. `after` sees each run before the next starts.
inline std::vector<CtlRun> runAgainstSim(const std::string& dir, const std::string& passcode,
                                         std::vector<std::string> simArgs,
                                         const std::vector<std::vector<std::string>>& commands,
                                         const std::function<void(CtlRun&)>& after = {}) {
    auto expand = [&dir](std::string a) {
        if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir);
        return a;
    };
    std::vector<CtlRun> done;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir, "HOME=" + dir};
    for (std::string& a : simArgs) a = expand(a);
    simArgs.insert(simArgs.begin(), {"--passcode", passcode});
    SimProcess sim(kSimProgram, simArgs, ProcessOptions().withEnv(env));
    if (sim.path().empty()) {
        ADD_FAILURE() << "kyren-sim did not start: " << sim.process().err();
        return done;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string log = dir + "/ctl" + std::to_string(i) + ".log";
        std::vector<std::string> args = {kCtlProgram, "--log-file", log, "-p", sim.path(), "-b", "115200", "-c", passcode};
        for (const std::string& a : commands[i]) args.push_back(expand(a));
        const RunResult r = run(args, ProcessOptions().withEnv(env).withDeadline(std::chrono::seconds(90)));
        CtlRun c{r.code, r.out, r.err, readBytes(log)};
        if (after) after(c);
        done.push_back(std::move(c));
    }
    sim.stop();
    return done;
}
#endif

}  // namespace kr::test

#pragma once
// One simulated controller on a pseudo-terminal and kyrenctl command lines run against it
// in turn, each with its own connection log; for end-to-end tests of kyrenctl commands.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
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
                                         const std::function<void(CtlRun&)>& after = {},
                                         const std::vector<std::string>& ctlEnv = {}) {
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
        std::vector<std::string> runEnv = env;
        runEnv.insert(runEnv.end(), ctlEnv.begin(), ctlEnv.end());
        const RunResult r = run(args, ProcessOptions().withEnv(runEnv).withDeadline(std::chrono::seconds(90)));
        CtlRun c{r.code, r.out, r.err, readBytes(log)};
        if (after) after(c);
        done.push_back(std::move(c));
    }
    sim.stop();
    return done;
}
#endif

// One scenario: kyren-sim's arguments (beside the pty and the passcode) and the kyrenctl
// command lines run against it in turn.
struct SimScenario {
    std::vector<std::string> simArgs;
    std::vector<std::vector<std::string>> commands;
};

// Named scenario runs, each on its own thread: startAll() starts every one (the whole
// program runs), get() starts only the one asked for if it is not under way yet, so a
// program asked for one test (as ctest asks) does that test's work only. `run` does one
// scenario (its own folder and files, usually through runAgainstSim).
template <class Result>
class ScenarioRuns {
public:
    ScenarioRuns(std::map<std::string, SimScenario> table, std::function<Result(const SimScenario&)> run)
        : table_(std::move(table)), run_(std::move(run)) {}

    void startAll() {
        for (const auto& [name, sc] : table_) start(name);
    }
    const Result& get(const std::string& name) { return start(name).get(); }

private:
    // The shared state lives in results_, so the reference get() returns stays valid.
    const std::shared_future<Result>& start(const std::string& name) {
        std::lock_guard lk(m_);
        auto it = results_.find(name);
        if (it == results_.end())
            it = results_.emplace(name, std::async(std::launch::async, run_, table_.at(name)).share()).first;
        return it->second;
    }

    std::map<std::string, SimScenario> table_;
    std::function<Result(const SimScenario&)> run_;
    std::mutex m_;
    std::map<std::string, std::shared_future<Result>> results_;
};

// When the whole test program runs (no filter), `start` is called before the first test,
// so every run is under way while the first test waits; a program asked for one test (as
// ctest asks) starts runs only when a test asks for one. Register at namespace scope:
//   const auto* const kStartAll = startBeforeTheFirstTest([] { runs().startAll(); });
inline ::testing::Environment* startBeforeTheFirstTest(std::function<void()> start) {
    struct StartAll : ::testing::Environment {
        explicit StartAll(std::function<void()> s) : start(std::move(s)) {}
        void SetUp() override {
            if (::testing::GTEST_FLAG(filter) == "*") start();
        }
        std::function<void()> start;
    };
    return ::testing::AddGlobalTestEnvironment(new StartAll(std::move(start)));
}

// n bytes of every value, the same for the same seed.
inline std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

}  // namespace kr::test

// kyrenctl against kyren-sim through a pseudo-terminal: the real programs, the real serial
// port code, real time.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kSim = KR_BINARY_DIR "/kyren-sim";
const std::string kCtl = KR_BINARY_DIR "/kyrenctl";
const std::string kPass = "97531";

struct Result {
    int code = -1;
    std::string out, err, log, simPath;
};

// An empty settings folder, so the user's own settings play no part.
std::vector<std::string> testEnvironment(const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("HOME=", 0) != 0) env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + dir);
    env.push_back("HOME=" + dir);
    return env;
}

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

Child spawn(std::vector<std::string> args, const std::vector<std::string>& env) {
    int i[2], o[2], e[2];
    Child c;
    // Close-on-exec: runs start side by side, and a pipe end leaking into another child
    // would hold its reader open until that child ends.
    if (::pipe2(i, O_CLOEXEC) || ::pipe2(o, O_CLOEXEC) || ::pipe2(e, O_CLOEXEC)) return c;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, i[0], 0);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (auto& v : envCopy) envp.push_back(v.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&c.pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(i[0]);
    ::close(o[1]);
    ::close(e[1]);
    c.in = i[1];
    c.out = o[0];
    c.err = e[0];
    if (rc != 0) c.pid = -1;
    return c;
}

// Reads both pipes to their end (or until the time is up).
void drain(const Child& c, std::string& out, std::string& err, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    char buf[4096];
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < end) {
        pollfd p[2] = {{outOpen ? c.out : -1, POLLIN, 0}, {errOpen ? c.err : -1, POLLIN, 0}};
        if (::poll(p, 2, 200) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
            if (n > 0)
                (k == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
            else
                (k == 0 ? outOpen : errOpen) = false;
        }
    }
}

int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts a simulated controller with simArgs, runs kyrenctl with ctlArgs (PTY stands for
// the terminal path) and input on its standard input, then stops the controller.
Result scenario(std::vector<std::string> simArgs, std::vector<std::string> ctlArgs, const std::string& input = {}) {
    Result r;
    char dirTemplate[] = "/tmp/kr_e2e_login_XXXXXX";
    if (!::mkdtemp(dirTemplate)) return r;
    const std::string dir = dirTemplate;
    const auto env = testEnvironment(dir);

    simArgs.insert(simArgs.begin(), {kSim, "--pty"});
    Child sim = spawn(simArgs, env);
    if (sim.pid < 0) return r;
    std::string line;
    char ch;
    pollfd p{sim.out, POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0 && ::read(sim.out, &ch, 1) == 1) line += ch;
    r.simPath = line.substr(0, line.find('\n'));

    const std::string logFile = dir + "/connection.log";
    std::vector<std::string> args = {kCtl, "--log-file", logFile};
    for (auto& a : ctlArgs) args.push_back(a == "PTY" ? r.simPath : a);
    Child ctl = spawn(args, env);
    if (ctl.pid >= 0) {
        if (!input.empty() && ::write(ctl.in, input.data(), input.size()) < 0) r.err = "stdin write failed";
        ::close(ctl.in);
        drain(ctl, r.out, r.err, 120000);
        r.code = waitExit(ctl.pid);
        ::close(ctl.out);
        ::close(ctl.err);
    }
    ::kill(sim.pid, SIGTERM);
    waitExit(sim.pid);
    for (int fd : {sim.in, sim.out, sim.err}) ::close(fd);

    std::ifstream f(logFile);
    std::stringstream ss;
    ss << f.rdbuf();
    r.log = ss.str();
    std::remove(logFile.c_str());
    ::rmdir(dir.c_str());
    return r;
}

// Each run starts its own simulated controller. ctest runs every test as a process of its
// own, side by side, so the slow ones (a wrong passcode costs 40 s of specified time-outs)
// do not add up.
class Kyrenctl : public ::testing::Test {
protected:
    static Result get(const std::string& name) {
        const std::vector<std::string> login = {"-p", "PTY", "-c", kPass, "connect"};
        if (name == "prompt") return scenario({"--passcode", kPass}, login);
        if (name == "submenu") return scenario({"--passcode", kPass, "--start", "log"}, login);
        if (name == "pcmenu") return scenario({"--passcode", kPass, "--start", "pc"}, login);
        if (name == "wrong") return scenario({"--passcode", kPass}, {"-p", "PTY", "-c", "11111", "connect"});
        if (name == "silent") return scenario({"--passcode", kPass, "--silent-after", "start"}, login);
        if (name == "blank") return scenario({"--blank", "--diag", "42"}, {"-p", "PTY", "connect", "--blank"});
        return scenario({"--passcode", kPass}, {"-p", "PTY", "-c", kPass, "terminal", "--quiet-ms", "500"}, "7\n");
    }
    static bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
};

TEST_F(Kyrenctl, ConnectsFromThePasscodePromptAndLogsOut) {
    const Result r = get("prompt");
    ASSERT_EQ(r.simPath.rfind("/dev/pts/", 0), 0u) << r.simPath;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in to the controller on " + r.simPath + "\n");
    EXPECT_TRUE(has(r.log, "OK: not logged in yet")) << r.log;
    EXPECT_TRUE(has(r.log, "OK: connected to machine menu")) << r.log;
    EXPECT_TRUE(has(r.log, " 991<0D>\n")) << r.log;
    EXPECT_TRUE(has(r.log, r.simPath + " closed")) << r.log;
    // The passcode went over the line; the log shows only the mask.
    EXPECT_TRUE(has(r.log, " ****\n")) << r.log;
    EXPECT_FALSE(has(r.log, kPass)) << r.log;
}

TEST_F(Kyrenctl, ConnectsFromInsideASubMenuBySteppingBack) {
    const Result r = get("submenu");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Logged in")) << r.out;
    EXPECT_TRUE(has(r.log, "OK: backed out of menu by 1 step")) << r.log;
}

TEST_F(Kyrenctl, ConnectsWhenThePcMenuIsAlreadyOpen) {
    const Result r = get("pcmenu");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.log, "OK: already logged in")) << r.log;
    EXPECT_FALSE(has(r.log, "OK: sending passcode")) << r.log;
}

TEST_F(Kyrenctl, WrongPasscodeFailsWithTheTimeOutMessages) {
    const Result r = get("wrong");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "ERR: no response to login; ERR: no response to machine menu")) << r.err;
    EXPECT_TRUE(has(r.err, "did not accept the passcode")) << r.err;
    EXPECT_TRUE(has(r.log, r.simPath + " closed")) << r.log;
    EXPECT_FALSE(has(r.log, "991")) << r.log;
}

TEST_F(Kyrenctl, SilentControllerFailsWithTheTimeOutMessages) {
    const Result r = get("silent");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(has(r.err, "ERR: no response to login; ERR: no response to machine menu")) << r.err;
    EXPECT_TRUE(has(r.err, "nothing was received from the controller")) << r.err;
    EXPECT_TRUE(has(r.log, "OK: logging in")) << r.log;
    EXPECT_TRUE(has(r.log, r.simPath + " closed")) << r.log;
}

TEST_F(Kyrenctl, ConnectsToABlankController) {
    const Result r = get("blank");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Logged in to the uninitialised controller on " + r.simPath + " (diagnostics word 42)\n");
    EXPECT_TRUE(has(r.log, "OK: connected (uninitialised)")) << r.log;
}

TEST_F(Kyrenctl, TerminalPassesInputAndOutput) {
    const Result r = get("terminal");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\nMAIN MENU\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\nSYSTEM TEST AND INFO MENU\n")) << r.out;  // the "7" typed
    EXPECT_FALSE(has(r.out, "\r")) << r.out;
    EXPECT_TRUE(has(r.log, "OK: menu exit")) << r.log;
}

TEST(KyrenctlUsage, MissingPortOrPasscodeIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"-c", "1", "connect"}, "port"},
        {{"-p", "/dev/null", "connect"}, "no passcode"},
        {{"-p", "/dev/null", "-c", "1", "-b", "12345", "connect"}, "baud"},
        {{"connect", "--bogus"}, "bogus"},
        // Global options after the command are the same options.
        {{"connect", "-p", "/dev/null", "-c", "1", "-b", "12345"}, "baud"},
    };
    for (const auto& c : cases) {
        char dirTemplate[] = "/tmp/kr_e2e_usage_XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        std::vector<std::string> args = {kCtl};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child ctl = spawn(args, testEnvironment(dirTemplate));
        ASSERT_GT(ctl.pid, 0);
        ::close(ctl.in);
        std::string out, err;
        drain(ctl, out, err, 20000);
        EXPECT_EQ(waitExit(ctl.pid), 2) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        ::close(ctl.out);
        ::close(ctl.err);
        ::rmdir(dirTemplate);
    }
}

TEST(KyrenctlUsage, HelpNamesTheCommandsAndOptions) {
    Child ctl = spawn({kCtl, "--help"}, testEnvironment("/tmp"));
    ASSERT_GT(ctl.pid, 0);
    ::close(ctl.in);
    std::string out, err;
    drain(ctl, out, err, 20000);
    EXPECT_EQ(waitExit(ctl.pid), 0);
    for (const char* word : {"connect", "terminal", "--port", "--baud", "--passcode", "--verbose", "--log-file"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    ::close(ctl.out);
    ::close(ctl.err);
}

}  // namespace

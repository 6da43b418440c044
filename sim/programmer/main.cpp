// kyren-fake-programmer: a stand-in for the chip programmer of a production
// station. It "programs" the simulated board by writing the image's name into
// the control file that kyren-sim --board-control watches, and behaves as a
// real programmer may: progress lines, a chosen exit code, a hang, a deaf ear
// to SIGTERM.
//
//   --image none|d|e|run-blank|run   the image the board runs afterwards
//   --control FILE                   the control file (default
//   $KYREN_SIM_BOARD_CONTROL)
//   --exit N                         the exit code (default 0)
//   --lines K                        K progress lines first (default 0)
//   --sleep-ms T                     T ms before each progress line (default 0)
//   --hang                           after the lines, never end (until killed)
//   --ignore-term                    SIGTERM is ignored (only SIGKILL ends it)
//   --record FILE                    appends its arguments to FILE as one line,
//   first of all
//   --hang-every N --count FILE      counts its runs in FILE and hangs on every
//   N-th (a programmer that hangs now and then, for soak runs)
//
// Order: record, count, progress lines, hang, image, exit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kUsage = 2;

int usage(const std::string& why) {
    std::fprintf(stderr, "kyren-fake-programmer: %s\n", why.c_str());
    return kUsage;
}

bool number(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= lo && value <= hi;
}

// One argument as the record shows it: quoted when it is empty or holds a blank
// or quote.
std::string shown(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"'") == std::string::npos) return a;
    std::string q = "\"";
    for (char c : a) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

bool appendLine(const std::string& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// The whole name or nothing: the board never sees half a word.
bool writeAtomically(const std::string& file, const std::string& text) {
    const std::string tmp = file + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string line = text + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), file.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

// The run's number: FILE's count plus one, written back (0 when FILE cannot be kept).
long countRun(const std::string& file) {
    long n = 0;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        if (std::fscanf(f, "%ld", &n) != 1) n = 0;
        std::fclose(f);
    }
    ++n;
    return writeAtomically(file, std::to_string(n)) ? n : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string image, control, record, countFile;
    long exitCode = 0, lines = 0, sleepMs = 0, hangEvery = 0;
    bool hang = false, ignoreTerm = false;
    if (const char* env = std::getenv("KYREN_SIM_BOARD_CONTROL")) control = env;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
        if (a == "--hang") {
            hang = true;
        } else if (a == "--ignore-term") {
            ignoreTerm = true;
        } else if (a == "--image" || a == "--control" || a == "--record" || a == "--count") {
            const char* v = value();
            if (!v) return usage(a + " needs a value");
            (a == "--image" ? image : a == "--control" ? control : a == "--record" ? record : countFile) = v;
        } else if (a == "--exit" || a == "--lines" || a == "--sleep-ms" || a == "--hang-every") {
            const char* v = value();
            long n = 0;
            if (!v || !number(v, 0, a == "--exit" ? 255 : 100000000, n)) return usage(a + " needs a number");
            (a == "--exit" ? exitCode : a == "--lines" ? lines : a == "--sleep-ms" ? sleepMs : hangEvery) = n;
        } else if (a == "--help" || a == "-h") {
            std::printf(
                "kyren-fake-programmer [--image none|d|e|run-blank|run] "
                "[--control FILE] [--exit N]\n"
                "  [--lines K] [--sleep-ms T] [--hang] [--ignore-term] "
                "[--record FILE]\n"
                "  [--hang-every N --count FILE]\n");
            return 0;
        } else {
            return usage("unknown argument " + a);
        }
    }
    if (!image.empty() && image != "none" && image != "d" && image != "e" && image != "run-blank" && image != "run")
        return usage("--image: none, d, e, run-blank or run, not " + image);
    if (!image.empty() && control.empty()) return usage("--image needs --control FILE or KYREN_SIM_BOARD_CONTROL");
    if (hangEvery > 0 && countFile.empty()) return usage("--hang-every needs --count FILE");
    if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);

    if (!record.empty()) {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + shown(a);
        if (!appendLine(record, line)) {
            std::fprintf(stderr, "kyren-fake-programmer: cannot write %s: %s\n", record.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (hangEvery > 0) {
        const long run = countRun(countFile);
        if (run == 0) {
            std::fprintf(stderr, "kyren-fake-programmer: cannot write %s: %s\n", countFile.c_str(), std::strerror(errno));
            return 1;
        }
        hang = hang || run % hangEvery == 0;
    }
    for (long i = 1; i <= lines; ++i) {
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        std::printf("Programming... %ld/%ld\n", i, lines);
        std::fflush(stdout);
    }
    while (hang) ::pause();
    if (!image.empty() && !writeAtomically(control, image)) {
        std::fprintf(stderr, "kyren-fake-programmer: cannot write %s: %s\n", control.c_str(), std::strerror(errno));
        return 1;
    }
    if (!image.empty()) std::printf("Image %s written\n", image.c_str());
    return static_cast<int>(exitCode);
}

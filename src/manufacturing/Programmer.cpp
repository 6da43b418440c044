/*
 * Runs a product's chip programmer as a child process for each step, turns its exit code into a
 * page message and production log code, and splits the step's argument text into an argument
 * vector without a shell. One registry for the whole process records every programmer started here
 * by process group and executable name. A second start of the same name is refused as a duplicate
 * and may end the first one. A child that outlives its stop is handed to the registry, which drops
 * it once a later check sees it has ended.
 */
#include "manufacturing/Programmer.h"

#include <algorithm>
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "platform/ChildProcess.h"

namespace kr::manf {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Init leaves the switch and gets the empty name, as does any value outside the enum.
const char* programmerKindName(ProgrammerKind kind) {
    switch (kind) {
        case ProgrammerKind::D:
            return "D file";
        case ProgrammerKind::E:
            return "E file";
        case ProgrammerKind::Run:
            return "RUN file";
        case ProgrammerKind::Init:
            break;
    }
    return "";
}

// Worked case: D with exit code 2 gives log code 88 + 2 - 1 = 89 and "D file wrong/no chip
// detect". E with exit code 100 gives 18 + 3 = 21, the same code as exit 4. Run with exit code 137
// gives 37.
ProgrammerVerdict programmerVerdict(ProgrammerKind kind, std::uint32_t exitCode) {
    if (exitCode == 0) return {};
    ProgrammerVerdict v;
    v.ok = false;
    if (kind == ProgrammerKind::Init) return v;  // retried by the run, never logged
    // The log codes of exit codes 1..6 follow each other from the kind's first
    // one; a duplicate programmer counts as a run-time failure (exit code 4).
    struct Codes {
        int first, aborted, failed;
    };
    // The first log codes are 88, 18 and 31; Run takes the last branch, since Init has already
    // returned.
    const Codes c = kind == ProgrammerKind::D   ? Codes{88, 113, 94}
                    : kind == ProgrammerKind::E ? Codes{18, 114, 24}
                                                : Codes{31, 115, 37};
    static constexpr const char* kTexts[] = {"prog bad command", "wrong/no chip detect",   "prog op failure",
                                             "prog run failure", "prog could not connect", "prog SQTP fail"};
    const std::string name = programmerKindName(kind);
    // Exit codes 1..6 pick kTexts[exitCode - 1], so the order of the texts must follow the codes.
    if (exitCode >= 1 && exitCode <= 6) {
        v.logCode = c.first + static_cast<int>(exitCode) - 1;
        v.message = name + " " + kTexts[exitCode - 1];
    } else if (exitCode == kProgrammerDuplicate) {
        v.logCode = c.first + 3;
        v.message = name + " prog duplicate process";
    } else if (exitCode == kProgrammerAborted) {
        v.logCode = c.aborted;
        v.message = name + " aborted manually";
    } else {
        v.logCode = c.failed;
        v.message = name + " programming failed";
    }
    return v;
}

// Parts next to each other join into one word: a'b c'd gives the single argument "ab cd". A bare
// '' gives an empty argument, because it sets inWord.
bool splitProgrammerArguments(std::string_view text, std::vector<std::string>& args, std::string& error) {
    args.clear();
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (inWord) args.push_back(std::exchange(word, {}));
            inWord = false;
        } else if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) {
                error = "a ' quote is not closed";
                return false;
            }
            word.append(text.substr(i + 1, end - i - 1));
            inWord = true;
            // i is set to the closing quote so the loop's ++i moves past it.
            i = end;
        } else if (c == '"') {
            std::size_t j = i + 1;
            // A backslash is dropped only before $ ` " or \; before anything else it stays: "a\nb"
            // keeps four characters, and "x\"y" gives x"y.
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size() &&
                    std::string_view("$`\"\\").find(text[j + 1]) != std::string_view::npos)
                    ++j;
                word += text[j];
            }
            // The loop ran to the end of the text without finding the closing quote.
            if (j >= text.size()) {
                error = "a \" quote is not closed";
                return false;
            }
            inWord = true;
            i = j;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) {
                error = "the text ends with a \\";
                return false;
            }
            word += text[++i];
            inWord = true;
        } else if (std::string_view("|&;<>()\r\n").find(c) != std::string_view::npos) {
            error = fmt::format(
                "'{}' is a shell operator; the programmer is started "
                "without a shell (quote it to pass it on)",
                c == '\r' || c == '\n' ? std::string("line end") : std::string(1, c));
            return false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) args.push_back(std::move(word));
    return true;
}

namespace {

// An empty name never matches, so an empty executable name never counts as running.
bool sameName(std::string_view a, std::string_view b) {
    return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The programmer processes this program started, by process group. A runner
// removes its child once it has ended; a child that outlived its SIGKILL stays
// here, owned by the registry, so a later step finds it and may end it.
class Registry {
public:
    // A single instance serves every runner that makeProgrammer builds, and programmerRunning as
    // well.
    static Registry& instance() {
        static Registry r;
        return r;
    }

    void add(int group, std::string name) {
        std::lock_guard lock(mutex_);
        entries_.push_back({group, std::move(name), nullptr});
    }
    // Only the runner's own entry is removed; an adopted entry for the same group stays until
    // reapOrphans sees it end.
    void remove(int group) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) { return e.group == group && !e.orphan; });
    }
    // The entry keeps its group and name, so running() and terminate() still find the surviving
    // process.
    void adopt(int group, std::unique_ptr<platform::ChildProcess> child) {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_)
            if (e.group == group) e.orphan = std::move(child);
    }

    // Orphans are reaped first, so one that has died meanwhile no longer blocks a new start.
    bool running(std::string_view name) {
        std::lock_guard lock(mutex_);
        reapOrphans();
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return sameName(e.name, name); });
    }

    // SIGTERM to each matching group, SIGKILL to those still there after `grace`.
    // The runner that started a program sees it end and reports how.
    void terminate(std::string_view name, std::chrono::milliseconds grace) {
        // The groups are copied out under the lock; the lock is released while waiting, so runners
        // can remove their entries as their children end.
        std::vector<int> groups;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_)
                if (sameName(e.name, name)) groups.push_back(e.group);
        }
        // A negative pid signals the whole process group, reaching any process the programmer
        // started too.
        for (int g : groups) ::kill(-g, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + grace;
        while (std::chrono::steady_clock::now() < until && stillThere(groups)) std::this_thread::sleep_for(20ms);
        for (int g : groups)
            if (stillThere({g})) ::kill(-g, SIGKILL);
        std::lock_guard lock(mutex_);
        reapOrphans();
    }

private:
    struct Entry {
        int group;
        std::string name;
        std::unique_ptr<platform::ChildProcess> orphan;
    };

    bool stillThere(const std::vector<int>& groups) {
        std::lock_guard lock(mutex_);
        reapOrphans();
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return std::find(groups.begin(), groups.end(), e.group) != groups.end();
        });
    }

    // The caller holds mutex_. poll returning false means the orphan has ended; output read from
    // it here is thrown away.
    void reapOrphans() {
        std::string ignored;
        std::erase_if(entries_, [&](Entry& e) { return e.orphan && !e.orphan->poll(0ms, ignored); });
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Init, and any value outside the enum, use sPrgCmdI.
const std::string& stepText(const Tmanufacturing& m, ProgrammerKind kind) {
    switch (kind) {
        case ProgrammerKind::D:
            return m.sPrgCmdD;
        case ProgrammerKind::E:
            return m.sPrgCmdE;
        case ProgrammerKind::Run:
            return m.sPrgCmdRUN;
        case ProgrammerKind::Init:
            break;
    }
    return m.sPrgCmdI;
}

// This value is outside 1..6, 100 and 101, so programmerVerdict gives it the kind's "programming
// failed" code.
constexpr std::uint32_t kNotStarted = 0xFFFFFFFFu;  // -1: "programming failed"
// The interval between tick calls, and the longest one poll waits.
constexpr auto kSlice = 200ms;

class ProcessProgrammer final : public IProgrammer {
public:
    explicit ProcessProgrammer(std::chrono::milliseconds grace) : grace_(grace) {}

    ProgrammerOutcome run(const Tmanufacturing& product, ProgrammerKind kind, const ProgrammerEvents& ev) override {
        ProgrammerOutcome out;
        const std::string& text = stepText(product, kind);
        // Text holding only blanks and tabs returns the default outcome: exit 0, not started.
        if (text.find_first_not_of(" \t") == std::string::npos) return out;  // nothing to run
        out.commandLine = product.sProgrammer + " " + text;
        // fail returns a copy of out, after the error is echoed to the output pane.
        const auto fail = [&](std::string why) {
            out.error = std::move(why);
            out.exitCode = kNotStarted;
            if (ev.output) ev.output("ERROR: cannot create process... " + out.error + "\n");
            return out;
        };
        if (product.sProgrammer.empty()) return fail("the command file names no chip programmer (ProgCommand)");
        std::vector<std::string> args;
        if (std::string why; !splitProgrammerArguments(text, args, why)) return fail("bad argument text: " + why);

        fs::path exe = pcPath(product.sProgrammer);
        if (exe.is_relative() && !product.sProductFolder.empty()) {
            // Loading the product already put its folder in front of a relative name (so a
            // root named from the working folder gives "root/P/prog"); a name set otherwise
            // is taken from the product folder. Either way the path is made absolute, since
            // the programmer starts in the product folder and would be looked for there again.
            const std::string folder = pcPath(product.sProductFolder);
            // rfind(folder, 0) tests whether the path already starts with the folder, so the
            // folder is not put in front twice.
            if (exe.string().rfind(folder, 0) != 0) exe = fs::path(folder) / exe;
            std::error_code ec;
            // If absolute() fails, the path is kept as it is.
            if (const fs::path full = fs::absolute(exe, ec); !ec) exe = full;
        }
        // Duplicates are found by file name only, so programmers of the same name in different
        // folders count as the same one.
        const std::string name = exe.filename().string();
        if (Registry::instance().running(name)) {
            // Whatever the callback answers, this step does not start; ending the other one only
            // frees the next step.
            if (ev.terminateOther && ev.terminateOther()) Registry::instance().terminate(name, grace_);
            out.exitCode = kProgrammerDuplicate;
            out.duplicate = true;
            return out;
        }

        platform::ChildLaunch launch;
        launch.argv.push_back(exe.string());
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.workDir = product.sProductFolder;
        auto child = std::make_unique<platform::ChildProcess>();
        if (std::string why; !child->start(launch, why)) return fail(why);
        out.started = true;
        // The child runs in a group of its own, so its pid is also its group id, which the
        // registry signals as -group.
        const int group = child->pid();
        Registry::instance().add(group, name);

        std::string chunk;
        const auto flush = [&] {
            if (!chunk.empty() && ev.output) ev.output(chunk);
            chunk.clear();
        };
        bool stopped = false, overTime = false;
        const auto started = std::chrono::steady_clock::now();
        auto nextTick = started + kSlice;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - std::chrono::steady_clock::now());
            // poll waits at most until the next tick and puts any output it reads in chunk.
            // Flushing before the end check keeps the last output from being lost.
            const bool alive = child->poll(std::max(left, 0ms), chunk);
            flush();
            if (!alive) break;
            // Output arrived before the tick was due; keep polling for the rest of the slice.
            if (std::chrono::steady_clock::now() < nextTick) continue;
            // Ticks stay tied to the start time. If the loop falls behind, left is clamped to 0
            // and each missed tick follows at once.
            nextTick += kSlice;
            if (ev.tick) ev.tick();
            // A programmer past the product's time limit is stopped as a run-time failure.
            overTime = product.nProgTimeLimit > 0 &&
                       std::chrono::steady_clock::now() - started > std::chrono::seconds(product.nProgTimeLimit);
            if (overTime || (ev.stop && ev.stop())) {
                // When both apply, the time limit wins, so the exit code is 4, not 101.
                stopped = !overTime;
                if (overTime && ev.output)
                    ev.output(fmt::format("ERROR: the programmer did not end within {} s (ProgTimeLimit) and is stopped\n",
                                          product.nProgTimeLimit));
                // stop gives the group grace_ between SIGTERM and SIGKILL and collects the output
                // that is still left.
                const bool ended = child->stop(grace_, chunk);
                flush();
                if (!ended) {  // outlived SIGKILL: kept, so a later step sees it running
                    Registry::instance().adopt(group, std::move(child));
                    out.exitCode = overTime ? kProgrammerRunTimeFailure : kProgrammerAborted;
                    return out;
                }
                break;
            }
        }
        Registry::instance().remove(group);
        // A stop on request gives 101, the time limit gives 4, and otherwise the child's own exit
        // code is used.
        out.exitCode = stopped    ? kProgrammerAborted
                       : overTime ? kProgrammerRunTimeFailure
                                  : static_cast<std::uint32_t>(child->exitCode());
        return out;
    }

private:
    std::chrono::milliseconds grace_;
};

}  // namespace

bool programmerRunning(std::string_view exeName) { return Registry::instance().running(exeName); }

// By default a stopped programmer gets 3000 ms between SIGTERM and SIGKILL.
std::unique_ptr<IProgrammer> makeProgrammer() { return makeProgrammer(3000ms); }

std::unique_ptr<IProgrammer> makeProgrammer(std::chrono::milliseconds stopGrace) {
    return std::make_unique<ProcessProgrammer>(stopGrace);
}

}  // namespace kr::manf

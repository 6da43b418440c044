#pragma once
// The chip programmer of a product: the external program its command file names
// (`sProgrammer`), run once per step of a production run with that step's argument text
// (`sPrgCmdI`, `sPrgCmdD`, `sPrgCmdE`, `sPrgCmdRUN`).
//
// The program is started with an argument vector, never through a shell: `sProgrammer` is
// the executable as written (it may hold blanks), the step's text is split into arguments
// as a shell would split words, with no expansion of commands. It runs in the product
// folder, in a process group of its own, its output (stdout and stderr) read as it comes;
// it is stopped on request by ending its process group. Only programmer processes this
// program started are ever looked at or ended.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "manufacturing/Product.h"

namespace kr::manf {

enum class ProgrammerKind : std::uint8_t { Init = 0, D = 1, E = 2, Run = 3 };

// "D file", "E file", "RUN file" ("" for Init).
const char* programmerKindName(ProgrammerKind kind);

// The exit codes that mean something of their own.
inline constexpr std::uint32_t kProgrammerDuplicate = 100;  // another programmer was still running
inline constexpr std::uint32_t kProgrammerAborted = 101;    // stopped on request
inline constexpr std::uint32_t kProgrammerRunTimeFailure = 4;  // the programmer's own code, also given past the time limit

// What an exit code means for a step: ok, or the message the page shows ("D file prog bad
// command") and the production log code (88) the run ends with. Init never fails a run.
struct ProgrammerVerdict {
    bool ok = true;
    int logCode = 0;
    std::string message;
};
ProgrammerVerdict programmerVerdict(ProgrammerKind kind, std::uint32_t exitCode);

struct ProgrammerEvents {
    // Output as it arrives (text as read, any line ends), for the live output pane.
    std::function<void(std::string_view)> output;
    // Every 200 ms while the program runs (the page's bar advances one step per call).
    std::function<void()> tick;
    // True asks the program to stop: its process group is ended, the exit code is 101.
    std::function<bool()> stop;
    // A programmer this program started earlier is still running: true ends it. Either way
    // the step is not run and its exit code is 100.
    std::function<bool()> terminateOther;
};

struct ProgrammerOutcome {
    std::uint32_t exitCode = 0;  // 0 ok; 4 past the time limit; 100 duplicate; 101 stopped; 128+N killed by signal N
    std::string commandLine;     // as shown and logged: the program and its arguments
    std::string error;           // could not be started (no such program, bad argument text)
    bool started = false;
    bool duplicate = false;      // not run: a programmer started earlier was still running (exit code 100)
};

class IProgrammer {
public:
    virtual ~IProgrammer() = default;
    // Runs the product's programmer for `kind` and waits for it to end. An empty step text
    // runs nothing (exit 0, started false); a product with step text but no programmer is
    // an error (exit code not 0, error says why).
    virtual ProgrammerOutcome run(const Tmanufacturing& product, ProgrammerKind kind,
                                  const ProgrammerEvents& events) = 0;
};

// The real programmer runner (child processes).
std::unique_ptr<IProgrammer> makeProgrammer();
// The same, with the time a stopped programmer is given between SIGTERM and SIGKILL.
std::unique_ptr<IProgrammer> makeProgrammer(std::chrono::milliseconds stopGrace);

// A step's argument text split into arguments as a shell splits words: blanks separate;
// '...' keeps everything literally; "..." keeps blanks, with \ escaping only $ ` " \;
// outside quotes \ keeps the next character. Nothing is expanded: $, `, * and ~ are
// plain characters. Unbalanced quotes and unquoted shell operators (| & ; < > ( ) and a
// line end) are refused: the text was meant for a shell, which is not used.
bool splitProgrammerArguments(std::string_view text, std::vector<std::string>& args, std::string& error);

// A programmer started by this program (any runner) whose executable file name equals
// `exeName` (without regard to case) is still running.
bool programmerRunning(std::string_view exeName);

}  // namespace kr::manf

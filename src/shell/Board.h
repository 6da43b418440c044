#pragma once
// One board on the production line, driven dialogue by dialogue, for every front end: the
// production run calls these in its order, and an engineer can drive one board by hand
// (kyrenctl board ...).
//
//   D and E test images   runBoardImage over a session opened with openBoardLine: no login,
//                         the image announces its work, runs with dots, ends with its result.
//   blank RUN image       a session logged in with the access code (SessionSetup::
//                         uninitialised) reports the self-test word (LinkControls); then
//                         initSerialJob gives the board its serial number and initialises
//                         its memory (the board restarts, which ends the link).
//   finished controller   dfsec1Job, modelJob (set and read back), flashSerialJob
//                         (FlashRunner.h) and clockJob (ClockSet.h) over a logged-in session.
//
// Each job posts its command and waits for that command's outcome, which brings the value
// read; a board's own run (runBoardImage) reports its result code (nManfResult, written by
// the engine alone), and the memory initialisation its end as the board-run part keeps it.
#include <chrono>
#include <optional>
#include <string>

#include "shell/Job.h"

namespace kr::shell {

class Session;

enum class BoardImage : std::uint8_t { D, E };

// "D file" / "E file".
const char* boardImageName(BoardImage image);

struct BoardRunOutcome {
    bool passed = false;
    int result = 0;           // nManfResult at the end (TManfResult)
    std::string resultName;   // "MANFRESULT_RUNPASSED"
    std::string meaning;      // what the result means
    int announced = 0;        // the work the image announced (0: it never did)
    int dots = 0;             // the dots it printed
    std::string error;        // why it did not pass: the engine's words, or the result's meaning
};

// Opens the session's line for the image and follows the run to its end; progress is the
// dots over the announced work. `most` bounds the whole run; when it passes, or the events
// say cancel, the run is abandoned (the engine logs out) and reported so.
BoardRunOutcome runBoardImage(Session& session, BoardImage image, const JobEvents& events = {},
                              std::chrono::milliseconds most = std::chrono::minutes(10));

// A serial number a blank board can take: 1 to 12 decimal digits. False with why not.
bool validBoardSerial(const std::string& serial, std::string& why);

struct InitSerialOutcome {
    bool notBlank = false;  // the board already had its serial number: nothing was changed
    int result = 0;         // nManfResult at the end: 12 done, 13 timed out
    int width = 0;          // the units of work the board showed ("0%|...|100%")
    int dots = 0;
};
// Gives a blank board (logged in with its access code) its serial number and follows the
// memory initialisation to the board's restart. `out` must outlive the run.
Job initSerialJob(const std::string& serial, InitSerialOutcome& out);

// Reads the DFSEC1 line ("DFSEC1: ..." as the controller prints it). Fails when the answer
// held none.
Job dfsec1Job(std::string& line);

// The step of the model job that failed.
enum class ModelFailure {
    None,    // none (or the job did not get to run)
    Set,     // the number could not be set
    Read,    // it could not be read back
    Verify,  // the controller reads back another number
};
struct ModelOutcome {
    std::optional<int> set;  // the model number set, when one was
    int read = -1;           // the model number read back (-1: none)
    ModelFailure failed = ModelFailure::None;
};
// Sets the product model number when `set` is given, then reads it back; fails when the
// controller reads back another number (or none).
Job modelJob(std::optional<int> set, ModelOutcome& out);

}  // namespace kr::shell

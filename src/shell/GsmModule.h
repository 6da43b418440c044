#pragma once
// GsmModuleRunner: the controller's GSM module for every front end (kyrenctl now, the
// window later): enter and leave the pass-through, list a module folder, fetch a camera
// picture, upload a wav file or a module firmware, delete a module file.
//
// Each operation fills the engine's module settings, posts the command and waits until
// the engine reports the operation finished; its outcome is the engine's: done only when
// the module said "OK" (and, for a picture, when the whole file arrived and was written).
// The engine must be logged in and running on its own thread (or, in tests, be ticked by
// the wait step); one operation at a time per engine.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkGsmModule.h"
#include "shell/Job.h"

namespace kr::shell {

struct GsmWait {
    std::function<void(int position, int max)> onProgress;
    std::function<bool()> cancelled;
    // One wait between looks at the operation's outcome; the default waits for the outcome
    // (at most 50 ms at a time, so that progress and a cancel are seen). Tests tick the
    // engine here.
    std::function<void()> waitStep;
    std::chrono::milliseconds timeout = std::chrono::minutes(30);
};

struct GsmOutcome {
    bool ok = false;
    int result = 0;     // the module result (21 done, 22 refused, 23 no answer), 0 when never asked
    std::string error;  // why it failed, the module's words included where it had some
    std::vector<std::string> lines{};  // what a listing command collected
};

struct GsmListOutcome : GsmOutcome {
    std::vector<std::string> folders, files;
};

// The module's listing lines into folders and files (the echo of the command skipped).
void parseModuleListing(const std::vector<std::string>& lines, std::vector<std::string>& folders,
                        std::vector<std::string>& files);

// The module command line as the window sends it, character by character through the
// module terminal: "~" followed by decimal digits pauses that many milliseconds ("~" alone
// pauses not at all), "\" sends CR, anything else goes as it is; sending stops at the
// first character the engine refuses, and a final CR goes in every case. False when a
// character was refused. `sleep` defaults to sleeping on the calling thread.
bool sendModuleCommandLine(TKrLink& link, std::string_view text, const std::function<void(int ms)>& sleep = {});

class GsmModuleRunner {
public:
    explicit GsmModuleRunner(TKrLink& link) : link_(link) {}

    GsmOutcome enter(const GsmWait& wait = {});
    GsmOutcome leave(const GsmWait& wait = {});
    // DIR: "C:", "C:/Audio" or a folder under C: ("Audio").
    GsmListOutcome list(const std::string& dir, const GsmWait& wait = {});
    // The picture is written to `path` only when all of it arrived.
    GsmOutcome picture(const std::string& path, int quality, const GsmWait& wait = {});
    // A wav (or any) file into the module's C: folder, under `name`.
    GsmOutcome upload(const std::string& path, const std::string& name, const GsmWait& wait = {});
    GsmOutcome firmware(const std::string& path, const GsmWait& wait = {});
    GsmOutcome remove(const std::string& name, const GsmWait& wait = {});
    // Any module command (LINKCMND_MODEMFSCD, ..., LINKCMND_MODEMUPLOADWAV) with the
    // settings the caller put in the engine's module part (linkGsmModule: drive, folder,
    // file, packet size): posts it and waits for its outcome (a listing's lines in it). For callers that
    // name the module's drive and folders themselves, such as the production run.
    GsmOutcome command(TLinkCmnd cmnd, const GsmWait& wait = {}) { return run(cmnd, wait); }

    // The module terminal, while in the pass-through: one character (a CR ends a line), a
    // command line as sendModuleCommandLine sends it, and whether the pass-through holds.
    void sendChar(std::uint8_t c);
    bool sendLine(std::string_view text);
    bool inPass() const;
    // What the module says, character by character (called on the link's thread); {} stops.
    void setTerminalTap(std::function<void(std::uint8_t)> tap);

private:
    GsmOutcome run(TLinkCmnd cmnd, const GsmWait& wait);
    void pause(const GsmWait& wait);

    TKrLink& link_;
};

// One module operation as a job inside the GSM module pass-through: the job runner enters
// it first (when not in it already) and leaves it afterwards, unless `stay` and the
// operation went well (the module terminal's lines). `op` runs with the job's waits
// (progress "<what>: <position> of <max>"); its error is the job's failure.
using GsmOperation = std::function<GsmOutcome(GsmModuleRunner& runner, const GsmWait& wait)>;
Job gsmJob(std::string what, GsmOperation op, bool stay = false);

// The module terminal's characters of the session's engine go to `tap` (the link's thread).
void setGsmTerminalTap(Session& session, std::function<void(std::uint8_t)> tap);

}  // namespace kr::shell

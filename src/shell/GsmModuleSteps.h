#pragma once
// GsmModuleSteps: the controller's GSM module as a production run drives it, one step at a
// time: the two readiness checks asked from the PC menu, the module's type name, the
// pass-through, the module's drive and folders, file uploads and the folder listing. The
// run decides what each outcome means (its own log codes); this class only talks to the
// engine of one logged-in session.
//
// Every wait ends when the link is gone, when the wait's `cancelled` says so, or at the
// wait's time-out.
#include <string>
#include <vector>

#include "shell/GsmModule.h"
#include "shell/Session.h"

namespace kr::shell {

// The two readiness checks ("20": ready for the pass-through? "21": can the controller
// name the module's type?).
enum class GsmCheck { ModuleReady, TypeNameReady };
// Their answers: none came (the wait gave up), "YES", "NO", or the prompt alone (the
// firmware does not know the check).
enum class GsmReady { NoAnswer, Yes, No, Unknown };

class GsmModuleSteps {
public:
    explicit GsmModuleSteps(Session& session);
    ~GsmModuleSteps();
    GsmModuleSteps(const GsmModuleSteps&) = delete;
    GsmModuleSteps& operator=(const GsmModuleSteps&) = delete;

    bool linked() const;
    // In the module's pass-through (at rest or busy with a module command).
    bool inPass() const;
    // The pass-through is engaged in any way: in it, entering or leaving it.
    bool passEngaged() const;

    GsmReady ask(GsmCheck check, const GsmWait& wait);
    // The module's type name as the controller gives it; empty when it gave none (or the
    // wait gave up).
    std::string typeName(const GsmWait& wait);

    GsmOutcome enter(const GsmWait& wait) { return runner_.enter(wait); }
    GsmOutcome leave(const GsmWait& wait) { return runner_.leave(wait); }
    // Waits until the engine rests in the pass-through again after a command (it publishes
    // the command's outcome just before), or the pass-through is gone.
    void settle(const GsmWait& wait);

    // The module commands, each taken once the one before has ended. Folders are the
    // module's ("C:", "\Audio").
    GsmOutcome changeFolder(const std::string& drive, const std::string& path, const GsmWait& wait);
    GsmOutcome makeFolder(const std::string& path, const GsmWait& wait);
    // Deletes the files of the current folder that match `pattern`.
    GsmOutcome remove(const std::string& pattern, const GsmWait& wait);
    // The drive and folder uploads go to, without the module showing the transfer, in
    // packets of `packetSize` bytes with no delay.
    void prepareUploads(const std::string& drive, const std::string& path, int packetSize);
    // Opens a PC file for the next upload under `name`; false with why when it cannot be read.
    bool openUpload(const std::string& file, const std::string& name, std::string& why);
    GsmOutcome upload(const GsmWait& wait);
    // The listing lines of a module folder, handed over only when the command was done.
    GsmOutcome list(const std::string& drive, const std::string& path, std::vector<std::string>& lines,
                    const GsmWait& wait);

private:
    GsmOutcome command(TLinkCmnd cmnd, const GsmWait& wait);

    Session& session_;
    GsmModuleRunner runner_;
};

// The module refused the command (as opposed to giving no answer in time).
bool refusedByModule(const GsmOutcome& o);

}  // namespace kr::shell

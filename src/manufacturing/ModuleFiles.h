#pragma once
// The GSM module's files of a production run: for each module file entry of the product
// (`moduleFiles`, those with a source folder, and with a module type name only when the
// module reports that type), the files of the source folder are copied into the module's
// drive and folder through the controller's module pass-through: the folder is made when
// missing, the old files deleted, every file uploaded, and the module's listing checked for
// each uploaded name. Called on a logged-in session to a finished controller (machine menu);
// it leaves the pass-through again before it returns, whatever happened.
#include <chrono>
#include <functional>
#include <string>

#include "manufacturing/Product.h"

namespace kr::shell {
class Session;
}

namespace kr::manf {

struct ModuleFilesEvents {
    // The step's message for the run's panel ("Waiting module type: 3", "Upload module
    // files (1)", "Files upload complete"); red for a failure.
    std::function<void(const std::string& message, bool red)> message;
    // Files uploaded of the entry's total.
    std::function<void(int done, int total)> progress;
    // A production log line: its code and parameter text.
    std::function<void(int code, const std::string& param)> log;
    std::function<bool()> cancelled;
};

struct ModuleFilesOutcome {
    bool ok = true;
    bool uploaded = false;  // at least one entry's files were uploaded and found
    int failCode = 0;       // the production log code the run ends with (135..159), 0 when ok
    std::string failParam;  // its parameter text
    std::string message;    // the panel's message for the failure
    bool cancelled = false; // the caller's cancelled() stopped it (failCode 0, message "Stopped")
};

// `unit` is the run's second: every count the module steps wait (ready checks, the upload's
// limit) is that many units, so tests run them fast.
ModuleFilesOutcome uploadModuleFiles(shell::Session& session, const Tmanufacturing& product,
                                     const ModuleFilesEvents& events,
                                     std::chrono::milliseconds unit = std::chrono::seconds(1));

}  // namespace kr::manf

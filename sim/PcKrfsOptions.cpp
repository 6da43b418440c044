/*
 * Adds the command-line options of the flash file system and loads its starting files. Each option
 * writes into a field of SimKrfsConfig. The counts are limited to lo..100000000, where lo is -1
 * for the two page options, since -1 there means none. preloadKrfs must run after parsing, once
 * the controller holds the config.
 */
#include "PcKrfsOptions.h"

#include "Controller.h"
#include "Krfs.h"

namespace kr::sim {

void addKrfsOptions(CLI::App& app, SimKrfsConfig& k) {
    const std::string group = "Flash file system";
    app.add_option("--krfs", k.folder,
                   "Folder of files to hold at the start: files in it go into partition 1, files in a folder "
                   "named N into partition N; \"<number>_<name>\" gives the numeric and textual name")
        ->check(CLI::ExistingDirectory)
        ->group(group);
    // The optional lo lets the page options accept -1 while every other count starts at 0.
    auto count = [&](const char* name, int& field, const char* what, int lo = 0) {
        app.add_option(name, field, what)->capture_default_str()->check(CLI::Range(lo, 100000000))->group(group);
    };
    count("--krfs-node-ms", k.nodeMs, "Milliseconds between the nodes of a file list (0: the whole list at once)");
    count("--krfs-format-ms", k.formatMsPerPage, "Milliseconds the format takes for each page");
    count("--krfs-corrupt-page", k.corruptPage, "Store this page of an upload wrongly (-1: none) ...", -1);
    count("--krfs-corrupt-times", k.corruptTimes, "... the first N times it is written");
    count("--krfs-drop-after-pages", k.dropAfterPages, "Print \"NO CARRIER\" and log out after the N-th page of an upload");
    count("--krfs-no-reply-page", k.noReplyPage, "Store this page of an upload but never answer it (-1: none)", -1);
    count("--krfs-reply-ms", k.replyDelayMs, "Hold back each page's answer this many milliseconds");
    app.add_flag("--krfs-refuse-open", k.refuseOpen, "Refuse to open a file for write")->group(group);
}

// With no folder set, nothing is loaded and the call succeeds. Otherwise it passes the clock's
// current time to loadKrfsFolder and returns that function's result, with its message in `error`.
bool preloadKrfs(Controller& controller, std::string& error) {
    const std::string& folder = controller.config().krfs.folder;
    if (folder.empty()) return true;
    return loadKrfsFolder(controller.state().krfs, folder, controller.state().clock.now(), error);
}

}  // namespace kr::sim

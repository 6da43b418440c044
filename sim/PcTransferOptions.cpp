/*
 * Registers the command-line options that fill a SimTransferConfig: the data set files and log the
 * simulated controller holds at the start, then the timing and faults of its transfers. Two local
 * lambdas give each option its shared check and help group. The fields are written only when the
 * caller parses the command line with the same app; options not given keep the defaults of
 * SimTransferConfig.
 */
#include "PcTransferOptions.h"

namespace kr::sim {

void addTransferOptions(CLI::App& app, SimTransferConfig& t) {
    const std::string sets = "Data sets held";
    // Each file must exist when the command line is parsed (CLI::ExistingFile), so a wrong path
    // fails parsing instead of the later preload.
    auto file = [&](const char* name, std::string& field, const char* what) {
        app.add_option(name, field, what)->check(CLI::ExistingFile)->group(sets);
    };
    file("--call-points", t.callPointsFile, "Call point file to hold at the start (the PC's file: TAB fields, \"END\")");
    file("--incoming-numbers", t.incomingNumbersFile, "Incoming number file to hold at the start");
    file("--entry-codes", t.entryCodesFile, "Entry code and relay operation file to hold at the start");
    file("--time-periods", t.timePeriodsFile, "Time period file to hold at the start");
    file("--display-messages", t.displayMessagesFile, "Display message file to hold at the start");
    // The help shows the default bank (13), and values outside 0..255 are refused.
    app.add_option("--display-bank", t.displayMessagesBank, "Bank the --display-messages file goes into")
        ->capture_default_str()
        ->check(CLI::Range(0, 255))
        ->group(sets);
    file("--log", t.logFile, "Activity log to hold: lines \"<n> <Ddd>, <dd/Mmm/yyyy> <hh:mm:ss> <event>\"");
    app.add_option("--log-entries", t.logEntries, "Without --log: this many made-up log entries up to now")
        ->check(CLI::Range(0, 100000))
        ->group(sets);

    const std::string faults = "Transfer timing and faults";
    // Every count shares one range, 0..100000000; at 0 the fault or delay stays off.
    auto count = [&](const char* name, int& field, const char* what) {
        app.add_option(name, field, what)->check(CLI::Range(0, 100000000))->group(faults);
    };
    count("--process-ms", t.processMsPerRecord, "Milliseconds of work before each record's echo after an upload");
    count("--erase-ms", t.eraseMs, "Milliseconds of work after \"Begin erase...\"");
    count("--stop-after-lines", t.stopAfterLines, "Hang after the N-th line of an upload: take and answer nothing more");
    count("--carrier-loss-after-lines", t.carrierLossAfterLines,
          "Print \"NO CARRIER\" and log out after the N-th line of an upload");
    count("--early-prompt-after-lines", t.earlyPromptAfterLines,
          "Abandon an upload after its N-th line with \"PC[\" (nothing is stored)");
    // Flags only turn their field on; leaving them out keeps false.
    app.add_flag("--end-found", t.endFoundInData,
                 "End an upload that held its \"END\" line with \"END found (in data)...\" instead of \"End of file...\"")
        ->group(faults);
    app.add_flag("--pc-prompt-in-data", t.pcPromptInData,
                 "Put \"PC[\" at the start of the second field of a download's first row (a log's first entry)")
        ->group(faults);
    app.add_flag("--no-end", t.noEnd, "Downloads end without \"END\" (logs without \"--- End of log ---\")")
        ->group(faults);
    // These two options act as a pair: the line count says when a download stops, and the
    // milliseconds say for how long.
    count("--stall-after-lines", t.stallDownloadAfterLines, "A download stops after this many lines ...");
    count("--stall-ms", t.stallMs, "... for this many milliseconds (0: for good)");
}

}  // namespace kr::sim

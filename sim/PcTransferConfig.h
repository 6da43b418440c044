#pragma once
// Knobs of the data set transfers of the simulated controller: what it holds at the
// start, how long it takes to process an upload, and the faults it can show.
#include <string>

namespace kr::sim {

struct SimTransferConfig {
    // Data set files loaded at the start (empty: none). The files are those the PC
    // saves: title line, column titles, rows, "END", fields separated by TAB.
    std::string callPointsFile, incomingNumbersFile, entryCodesFile, timePeriodsFile;
    std::string displayMessagesFile;
    int displayMessagesBank = 13;  // the bank the display message file goes into
    std::string logFile;           // a printed log: "<n> <Ddd>, <dd/Mmm/yyyy> <hh:mm:ss> <text>" lines
    int logEntries = 0;            // without a log file: this many made-up entries

    // Time the controller takes after the end of an upload.
    int processMsPerRecord = 0;  // before each record's echo ("CP: <n>"...)
    int eraseMs = 0;             // after "Begin erase..."

    // Faults.
    int stopAfterLines = 0;         // the controller hangs after the N-th line of an upload
    int carrierLossAfterLines = 0;  // "NO CARRIER" and logged out after the N-th line of an upload
    int earlyPromptAfterLines = 0;  // abandons an upload with "PC[" after its N-th line
    bool endFoundInData = false;    // an upload that held "END" ends with "END found (in data)..."
    bool pcPromptInData = false;    // the first row of a download carries "PC[" in a field
    bool noEnd = false;             // downloads end without "END" (logs without their end mark)
    int stallDownloadAfterLines = 0;  // a download stops after this many lines ...
    int stallMs = 0;                  // ... for this long (0: for good)
};

}  // namespace kr::sim

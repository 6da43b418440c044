#pragma once
// KrfsRunner: the controller's flash file system for every front end (kyrenctl now, the
// window later): list a partition's files, upload a PC file into partition 1, format a
// partition, and compare a PC folder with the controller's files.
//
// Each operation prepares the engine's file system fields, posts the command, waits for
// its final progress event and reads the result. An upload counts as done only when every
// page's CRC matched and the controller confirmed closing the file. The engine must be
// logged in and running on its own thread (or, in tests, be ticked by the wait step); one
// operation at a time per engine.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkKrfs.h"
#include "shell/Job.h"

namespace kr::shell {

struct KrfsWait {
    // Called while waiting with the progress (pages sent or formatted, and their number).
    std::function<void(int position, int max)> onProgress;
    // True stops the wait (the operation is reported as failed; the engine goes on alone).
    std::function<bool()> cancelled;
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // A posted command that the engine has not started after this long has failed.
    std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
};

struct KrfsOutcome {
    bool ok = false;
    std::string error;  // why it failed (the engine's words where it has them)
};

struct KrfsListOutcome : KrfsOutcome {
    std::vector<TkrfsFile> files;  // in the order the controller listed them
    bool truncated = false;        // the controller has more files than a list holds
};

struct KrfsUploadRequest {
    std::string path;      // the PC file
    int numName = 1;       // numeric name on the controller
    std::string textName;  // textual name on the controller
};

struct KrfsFormatRequest {
    int partition = 1;         // numeric name of the partition
    std::string name = "General";
    int pages = 8000;          // storage pages
    int maxFiles = 512;
};

// A PC file as the comparison sees it.
struct KrfsPcFile {
    std::string path;
    int numName = -1;       // from a "<number>_<name>" file name; -1 otherwise
    std::string textName;   // the file name (after the "<number>_")
    std::int64_t length = 0;
    std::uint16_t crc = 0;  // CRC-16/XMODEM of the whole file
};

struct KrfsCompareOutcome : KrfsOutcome {
    // One row per PC file (tDiff EQUAL or PCTOKYREN), then one per controller file that
    // no PC file matched (KYRENTOPC).
    std::vector<TkrfsFile> rows;
    bool anyDiffers() const;
};

// The regular files of a folder (not its sub-folders), sorted by name; false with a reason
// when the folder or a file cannot be read.
bool readKrfsPcFolder(const std::string& folder, std::vector<KrfsPcFile>& files, std::string& error);
// Pairs PC files with controller files: a PC file named "<number>_<name>" with the
// controller file of that number, any other by its textual name. Equal means the same
// length and CRC.
std::vector<TkrfsFile> compareKrfsFiles(const std::vector<KrfsPcFile>& pc, const std::vector<TkrfsFile>& controller);

class KrfsRunner {
public:
    explicit KrfsRunner(TKrLink& link) : link_(link) {}

    KrfsListOutcome list(const KrfsWait& wait = {});
    KrfsOutcome upload(const KrfsUploadRequest& request, const KrfsWait& wait = {});
    KrfsOutcome format(const KrfsFormatRequest& request, const KrfsWait& wait = {});
    KrfsCompareOutcome compare(const std::string& folder, const KrfsWait& wait = {});

private:
    // Posts `cmnd` and waits for `done` (or `alsoDone`); false with out.error set otherwise.
    bool run(TLinkCmnd cmnd, TLinkProg done, TLinkProg alsoDone, const KrfsWait& wait, KrfsOutcome& out);
    void pause(const KrfsWait& wait);

    TKrLink& link_;
};

// One operation of the file system as a job: `op` runs on a runner with the job's waits
// (progress "<what>: <position> of <max>", the job's cancel and pacing); its error is the
// job's failure. With `listAfter`, an operation that went well is followed by a listing
// into it (whose failure is its own, not the job's).
using KrfsOperation = std::function<KrfsOutcome(KrfsRunner& runner, const KrfsWait& wait)>;
Job krfsJob(std::string what, KrfsOperation op, KrfsListOutcome* listAfter = nullptr);

}  // namespace kr::shell

#pragma once
// One data set's upload or download with the link engine, for every front end.
//
// TransferJob is the step-by-step form: start() posts the set's command, and each poll()
// looks once for the command's outcome, which the engine publishes when the command ends,
// and moves on, so a window can drive it from a timer and a chain ("Upload all") can start
// the next set when one completes; await() blocks until the outcome is there. When it
// completes, the store is brought up to date: an upload clears the records' modified
// flags, a download reads the lines into the store. Nothing in the store changes unless
// the transfer completed and, for a download, the lines read cleanly.
//
// TransferRunner runs one job to its end, waiting between polls (kyrenctl, tests).
//
// The engine must be logged in. One job at a time per engine: the engine refuses a
// second transfer while one runs, and the job reports that as a failure.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "link/KrLink.h"
#include "link/LinkTransfer.h"
#include "shell/DataSets.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

struct TransferRequest {
    TransferSet set = TransferSet::CallPoints;
    // Display messages: the controller's display bank, and the panel (-1: all eight).
    int dmBank = KrDisplayMessages::kBankStandard;
    int dmPanel = -1;
    // Uploads: replace the controller's whole set (the title line carries ERASE).
    bool erase = true;
    // Uploads: empty the controller's set instead of sending the store's records.
    bool bulkErase = false;
    // Incoming numbers: send only as many as an old unit holds instead of refusing.
    bool limitIncoming = false;
    // Activity logs: the range to fetch.
    LogRange logRange;
    // Called while waiting with the progress indicator's values.
    std::function<void(const TransferProgress&)> onProgress;
    // True stops the wait (the transfer is reported as failed; the engine goes on alone).
    std::function<bool()> cancelled;
    // One wait between polls (TransferRunner); the default waits for the command's outcome
    // (at most 100 ms, so that a cancel is seen). Tests tick the engine here.
    std::function<void()> waitStep;
    // A posted command that the engine has not started after this long has failed.
    std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
};

struct TransferOutcome {
    bool ok = false;
    bool nothingToSend = false;       // an upload with no records: nothing was sent
    bool overCapacity = false;        // incoming numbers: more than the unit holds, nothing sent
    bool erased = false;              // the upload was a bulk erase
    std::string error;                // why it failed (the engine's words where it has them)
    std::size_t rows = 0;             // rows sent, or records read after a download
    std::vector<std::string> warnings;  // what reading a download noticed
    std::vector<std::string> logLines;  // an activity log, as the controller sent it
    // An activity log downloaded into the working store: how its lines read (the
    // orchestrator interprets them once, for every front end).
    std::optional<KrReadResult> logRead;
};

const char* transferSetName(TransferSet set);  // "call points", ... for messages

// What the status line says when one set's transfer ended: "Call points downloaded: 5
// records", "Entry codes uploaded: 1 record", "Alerts: download failed: <why>".
std::string transferEndedText(TransferSet set, bool upload, const TransferOutcome& o);

class TransferJob {
public:
    enum class Direction { Upload, Download };
    enum class Status { Running, Done, Failed };

    TransferJob(ILinkEngine& engine, TKrData& data, TransferRequest request, Direction direction);
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // Builds the list and posts the first command (or waits for the PC-menu idle to post
    // it). Failed at once when there is nothing to send or the set cannot go that way.
    Status start();
    // Looks once for the command's outcome and acts on it.
    Status poll();
    // Waits at most `most` for the running command's outcome (then poll() acts on it).
    void await(std::chrono::milliseconds most);
    // A command is under way and its outcome has not been taken yet.
    bool awaitingOutcome() const { return phase_ == Phase::Posted && !arrived_; }
    Status status() const { return status_; }
    const TransferOutcome& outcome() const { return out_; }
    const TransferRequest& request() const { return request_; }
    Direction direction() const { return direction_; }

private:
    enum class Phase { Posted, Finished };
    Status fail(std::string why);
    Status postStep();
    Status beginPosting();
    Status stepDone();
    KrReadResult readDownload();
    void cancelPosted();
    Status ended(LinkOutcome o);

    ILinkEngine& engine_;
    TKrData& data_;
    TransferRequest request_;
    Direction direction_;
    const DataSetDesc& desc_;
    Status status_ = Status::Running;
    Phase phase_ = Phase::Finished;
    TransferOutcome out_;
    LinkCommandId posted_ = 0;           // the command under way (0: none)
    std::optional<LinkOutcome> arrived_;  // its outcome, when await() took it
    KrUploadList upload_;
    KrExchangeList downList_;
    int panel_ = 0, lastPanel_ = 0;  // display message downloads: one panel per step
    std::chrono::steady_clock::time_point since_{};
};

class TransferRunner {
public:
    TransferRunner(TKrLink& link, TKrData& data) : engine_(link), data_(data) {}

    TransferOutcome upload(const TransferRequest& request);
    TransferOutcome download(const TransferRequest& request);

private:
    TransferOutcome run(const TransferRequest& request, TransferJob::Direction d);

    TKrLinkEngine engine_;
    TKrData& data_;
};

}  // namespace kr::shell

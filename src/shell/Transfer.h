#pragma once
// TransferRunner: one data set's upload or download with the link engine, for every front
// end (kyrenctl now, the window later). It builds the exchange list from the data store,
// attaches it, posts the set's command, waits for the set's complete event or a failure,
// and then either clears the store's modified flags (upload) or reads the downloaded lines
// into the store (download). Nothing in the store changes unless the transfer completed
// and, for a download, the lines read cleanly.
//
// The engine must be logged in and running on its own thread (or, in tests, be ticked by
// the wait step). One runner at a time per engine: the engine refuses a second transfer
// while one runs, and the runner reports that as a failure.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "data/KrData.h"
#include "link/KrLink.h"
#include "link/LinkTransfer.h"

namespace kr::shell {

struct TransferRequest {
    TransferSet set = TransferSet::CallPoints;
    // Display messages: the controller's display bank, and the panel (-1: all eight).
    int dmBank = KrDisplayMessages::kBankStandard;
    int dmPanel = -1;
    // Uploads: replace the controller's whole set (the title line carries ERASE).
    bool erase = true;
    // Incoming numbers: send only as many as an old unit holds instead of refusing.
    bool limitIncoming = false;
    // Activity logs: the range to fetch.
    LogRange logRange;
    // Called while waiting with the progress indicator's values.
    std::function<void(const TransferProgress&)> onProgress;
    // True stops the wait (the transfer is reported as failed; the engine goes on alone).
    std::function<bool()> cancelled;
    // One wait between polls; the default sleeps 10 ms. Tests tick the engine here.
    std::function<void()> waitStep;
    // A posted command that the engine has not started after this long has failed.
    std::chrono::milliseconds startTimeout = std::chrono::seconds(60);
};

struct TransferOutcome {
    bool ok = false;
    bool nothingToSend = false;       // an upload with no records: nothing was sent
    std::string error;                // why it failed (the engine's words where it has them)
    std::size_t rows = 0;             // rows sent, or records read after a download
    std::vector<std::string> warnings;  // what reading a download noticed
    std::vector<std::string> logLines;  // an activity log, as the controller sent it
};

const char* transferSetName(TransferSet set);  // "call points", ... for messages

class TransferRunner {
public:
    TransferRunner(TKrLink& link, TKrData& data) : link_(link), data_(data) {}

    TransferOutcome upload(const TransferRequest& request);
    TransferOutcome download(const TransferRequest& request);

private:
    // Posts with the list attached and waits; true when `done` was raised.
    bool run(TLinkCmnd cmnd, KrExchangeList& list, int progressMax, TLinkProg done, TLinkProg empty,
             const TransferRequest& request, TransferOutcome& out);
    TransferOutcome downloadOne(const TransferRequest& request, KrExchangeList& list);

    TKrLink& link_;
    TKrData& data_;
};

}  // namespace kr::shell

#include "shell/Transfer.h"

#include <cctype>

#include <fmt/format.h>

#include <thread>

namespace kr::shell {

namespace {

using Clock = std::chrono::steady_clock;

void issuesInto(const KrReadResult& r, TransferOutcome& out) {
    for (const DataIssue& i : r.issues)
        if (!i.error) out.warnings.push_back(i.text());
}

}  // namespace

const char* transferSetName(TransferSet set) { return dataSet(set).title; }

std::string transferEndedText(TransferSet set, bool upload, const TransferOutcome& o) {
    std::string name = transferSetName(set);
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (!o.ok && o.nothingToSend) return fmt::format("{}: nothing to upload", name);
    if (!o.ok)
        return fmt::format("{}: {} failed{}{}", name, upload ? "upload" : "download", o.error.empty() ? "" : ": ",
                           o.error);
    if (o.erased) return fmt::format("{} erased on the Device", name);
    // An activity log counts the records read from its lines.
    const std::size_t n = o.logRead ? o.logRead->records : o.rows;
    return fmt::format("{} {}: {} record{}", name, upload ? "uploaded" : "downloaded", n, n == 1 ? "" : "s");
}

TransferJob::TransferJob(ILinkEngine& engine, TKrData& data, TransferRequest request, Direction direction)
    : engine_(engine), data_(data), request_(std::move(request)), direction_(direction), desc_(dataSet(request_.set)) {}

TransferJob::~TransferJob() { detach(); }

void TransferJob::detach() {
    if (!attached_) return;
    // The list is ours: once detached, the engine no longer touches it.
    engine_.releaseDataList();
    attached_ = nullptr;
}

TransferJob::Status TransferJob::fail(std::string why) {
    detach();
    out_.ok = false;
    out_.error = std::move(why);
    const bool perPanel = direction_ == Direction::Download && request_.set == TransferSet::DisplayMessages;
    if (perPanel && out_.error.rfind("panel ", 0) != 0) out_.error = fmt::format("panel {}: {}", panel_, out_.error);
    phase_ = Phase::Finished;
    return status_ = Status::Failed;
}

TransferJob::Status TransferJob::start() {
    out_ = {};
    const bool upload = direction_ == Direction::Upload;
    const TransferSetInfo& info = desc_.engine();
    if (upload) {
        if (!desc_.uploadable() || info.sendCmnd == LINKCMND_NONE)
            return fail(fmt::format("the {} can only be downloaded", desc_.title));
        if (request_.bulkErase) {
            if (!desc_.buildErase) return fail(fmt::format("the {} cannot be erased as a whole", desc_.title));
            upload_ = desc_.buildErase(data_);
            return beginPosting();
        }
        UploadListRequest r;
        r.erase = request_.erase;
        r.firmware = engine_.firmware();
        r.limitIncoming = request_.limitIncoming;
        r.dmBank = request_.dmBank;
        r.dmFirstPanel = request_.dmPanel < 0 ? 0 : request_.dmPanel;
        r.dmLastPanel = request_.dmPanel < 0 ? KrDisplayMessages::kPanels - 1 : request_.dmPanel;
        UploadListResult built = desc_.buildUpload(data_, r);
        if (built.overCapacity) {
            out_.overCapacity = true;
            return fail(fmt::format("{} incoming numbers are more than the controller holds ({}); send only the "
                                    "first ones with the limit option",
                                    data_.ic.MaxIcIndex(), built.capacity));
        }
        if (built.upload.empty()) {
            out_.nothingToSend = true;
            return fail(fmt::format("there are no {} to send", desc_.title));
        }
        if (built.dmBank >= 0) engine_.setDisplayBank(built.dmBank);
        upload_ = std::move(built.upload);
    } else {
        panel_ = request_.dmPanel < 0 ? 0 : request_.dmPanel;
        lastPanel_ = request_.dmPanel < 0 ? KrDisplayMessages::kPanels - 1 : request_.dmPanel;
        if (desc_.isLog()) engine_.setLogRange(request_.logRange);
    }
    return beginPosting();
}

TransferJob::Status TransferJob::beginPosting() {
    phase_ = Phase::WaitIdle;
    since_ = Clock::now();
    status_ = Status::Running;
    return poll();
}

// Between two transfers the engine passes a few ticks in the states that lead back to its
// PC-menu idle; a command taken there would be refused, so the post waits for the idle.
TransferJob::Status TransferJob::postStep() {
    const bool upload = direction_ == Direction::Upload;
    const TransferSetInfo& info = desc_.engine();
    KrExchangeList* list = upload ? upload_.list.get() : &downList_;
    if (!upload) {
        downList_.clear();
        if (request_.set == TransferSet::DisplayMessages) {
            engine_.setDisplayBank(request_.dmBank);
            engine_.setDisplayPanel(panel_);
        }
    }
    refusedBefore_ = engine_.refusedTransfers();
    engine_.setProgressMax(upload ? upload_.progressMax : -1);
    engine_.setDataList(list);
    attached_ = list;
    engine_.clearDataProgress();
    engine_.post(upload ? info.sendCmnd : info.getCmnd);
    posted_ = upload ? info.sendPosted : info.getPosted;
    phase_ = Phase::Posted;
    since_ = Clock::now();
    stale_ = false;
    return status_ = Status::Running;
}

TransferJob::Status TransferJob::poll() {
    if (phase_ == Phase::Finished) return status_;
    if (request_.cancelled && request_.cancelled()) return fail("interrupted");
    if (phase_ == Phase::WaitIdle) {
        if (!engine_.loggedIn()) return fail("not logged in to the controller");
        if (engine_.atPcMenuIdle()) return postStep();
        if (Clock::now() - since_ > request_.startTimeout) return fail("the controller did not return to its PC menu");
        return status_;
    }

    const bool upload = direction_ == Direction::Upload;
    const TransferSetInfo& info = desc_.engine();
    const TLinkProg done = upload ? info.sendComplete : info.getComplete;
    const TLinkProg empty = upload ? info.sendEmpty : LINKPROG_IDLE;
    // The one read of the progress event; what the engine filled is read only after it.
    const TLinkProg p = engine_.dataProgress();
    if (request_.onProgress) request_.onProgress(engine_.transferProgress());
    if (engine_.refusedTransfers() != refusedBefore_) return fail("another transfer is running on this link");
    if (p == done) return stepDone();
    if (empty != LINKPROG_IDLE && p == empty) {
        out_.nothingToSend = true;
        return fail("nothing to send");
    }
    if (p == LINKPROG_IDLE) {
        std::string why = engine_.lastTransferFailure();
        if (why.empty()) why = engine_.linked() ? "the controller refused the transfer" : "the link ended";
        return fail(why);
    }
    const auto now = Clock::now();
    if (p == posted_ && now - since_ > request_.startTimeout) return fail("the engine did not start the transfer");
    // Posted or begun, but the engine sits idle in the PC menu with nothing to do: it
    // dropped the transfer (a download that timed out back to the menu reports no event).
    if (engine_.idleInPcMenu()) {
        if (!stale_) {
            stale_ = true;
            staleSince_ = now;
        } else if (now - staleSince_ > request_.staleTimeout) {
            std::string why = engine_.lastTransferFailure();
            return fail(why.empty() ? "the controller stopped answering during the transfer" : why);
        }
    } else {
        stale_ = false;
    }
    return status_;
}

// The Device's text is read as the Device wrote it: every row must make a record (a row
// the PC cannot read fails the download, and the store keeps what it held), and a Device
// that cannot be told its blank field character writes "*" for an empty field, whatever
// lone blank character the PC's files use.
KrReadResult TransferJob::readDownload() {
    const std::optional<char> fileBlank = data_.LoneBlankChar();
    data_.bEveryRowARecord = true;
    if (engine_.firmware().revision < kBlankFieldCharFromRevision) data_.setLoneBlankChar("*");
    KrReadResult r = desc_.interpret(data_, downList_, panel_);
    data_.bEveryRowARecord = false;
    data_.setLoneBlankChar(fileBlank ? std::string(1, *fileBlank) : std::string());
    return r;
}

TransferJob::Status TransferJob::stepDone() {
    detach();
    if (direction_ == Direction::Upload) {
        out_.rows = upload_.rows;
        out_.erased = request_.bulkErase;
        // What the controller now holds is what the store holds (not after an erase).
        if (!request_.bulkErase) desc_.markUnmodified(data_);
    } else if (desc_.isLog()) {
        out_.logLines = downList_;
        out_.rows = downList_.size();
    } else {
        const KrReadResult r = readDownload();
        if (!r.ok) {
            const std::string why = r.message();
            return fail(why);
        }
        issuesInto(r, out_);
        if (request_.set == TransferSet::DisplayMessages) {
            if (panel_ < lastPanel_) {
                ++panel_;  // one panel per download; each read replaces only its own panel
                phase_ = Phase::WaitIdle;
                since_ = Clock::now();
                return status_ = Status::Running;
            }
            out_.rows = static_cast<std::size_t>(data_.dm.CountMessages());
        } else {
            out_.rows = r.records;
            desc_.markUnmodified(data_);
        }
    }
    out_.ok = true;
    phase_ = Phase::Finished;
    return status_ = Status::Done;
}

TransferOutcome TransferRunner::run(const TransferRequest& request, TransferJob::Direction d) {
    TransferJob job(engine_, data_, request, d);
    TransferJob::Status s = job.start();
    while (s == TransferJob::Status::Running) {
        if (request.waitStep)
            request.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s = job.poll();
    }
    return job.outcome();
}

TransferOutcome TransferRunner::upload(const TransferRequest& request) {
    return run(request, TransferJob::Direction::Upload);
}

TransferOutcome TransferRunner::download(const TransferRequest& request) {
    return run(request, TransferJob::Direction::Download);
}

}  // namespace kr::shell

#include "shell/Transfer.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>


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

TransferJob::~TransferJob() { cancelPosted(); }

// A job that ends before its command does gives the command up: the engine drops the list
// and the outcome is nobody's.
void TransferJob::cancelPosted() {
    if (posted_ == 0) return;
    engine_.cancel(posted_);
    posted_ = 0;
    arrived_.reset();
}

TransferJob::Status TransferJob::fail(std::string why) {
    cancelPosted();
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

// Between two transfers the engine passes a few ticks in the states that lead back to its
// PC-menu idle; the engine keeps a transfer posted then queued until the idle is reached.
TransferJob::Status TransferJob::beginPosting() {
    status_ = Status::Running;
    if (request_.cancelled && request_.cancelled()) return fail("interrupted");
    if (!engine_.loggedIn()) return fail("not logged in to the controller");
    return postStep();
}

TransferJob::Status TransferJob::postStep() {
    const bool upload = direction_ == Direction::Upload;
    const TransferSetInfo& info = desc_.engine();
    if (!upload) {
        downList_.clear();
        if (request_.set == TransferSet::DisplayMessages) {
            engine_.setDisplayBank(request_.dmBank);
            engine_.setDisplayPanel(panel_);
        }
    }
    engine_.setProgressMax(upload ? upload_.progressMax : -1);
    engine_.clearDataProgress();
    // The upload's lines go with the command (a copy: the list stays with the job).
    posted_ = engine_.postCommand(upload ? info.sendCmnd : info.getCmnd,
                                  upload && upload_.list ? *upload_.list : KrExchangeList());
    if (posted_ == 0) return fail("the engine did not start the transfer");
    phase_ = Phase::Posted;
    since_ = Clock::now();
    return status_ = Status::Running;
}

void TransferJob::await(std::chrono::milliseconds most) {
    if (phase_ != Phase::Posted || arrived_) return;
    arrived_ = engine_.outcome(posted_, most);
}

TransferJob::Status TransferJob::poll() {
    if (phase_ == Phase::Finished) return status_;
    if (request_.cancelled && request_.cancelled()) return fail("interrupted");
    if (request_.onProgress) request_.onProgress(engine_.transferProgress());
    std::optional<LinkOutcome> o = std::move(arrived_);
    arrived_.reset();
    if (!o) o = engine_.outcome(posted_, std::chrono::milliseconds(0));
    if (o) return ended(std::move(*o));
    // Only an engine that never takes the command (its thread gone) needs this bound: once
    // taken, the command always ends with an outcome.
    if (!engine_.started(posted_) && Clock::now() - since_ > request_.startTimeout)
        return fail("the engine did not start the transfer");
    return status_;
}

TransferJob::Status TransferJob::ended(LinkOutcome o) {
    posted_ = 0;
    const bool upload = direction_ == Direction::Upload;
    const TransferSetInfo& info = desc_.engine();
    const TLinkProg done = upload ? info.sendComplete : info.getComplete;
    const TLinkProg empty = upload ? info.sendEmpty : LINKPROG_IDLE;
    if (o.kind == LinkOutcome::Kind::Cancelled) return fail("interrupted");
    if (o.done() && o.event == done) {
        if (!upload) downList_ = std::move(o.lines);
        return stepDone();
    }
    if (empty != LINKPROG_IDLE && o.event == empty) {
        out_.nothingToSend = true;
        return fail("nothing to send");
    }
    std::string why = engine_.lastTransferFailure();
    if (o.stopped) {
        // The engine came back to its PC menu without a report: a download that timed out
        // back to the menu raises no event.
        if (why.empty()) why = "the controller stopped answering during the transfer";
    } else {
        if (why.empty()) why = o.words;
        if (why.empty()) why = engine_.linked() ? "the controller refused the transfer" : "the link ended";
    }
    return fail(why);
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
                return beginPosting();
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
            job.await(std::chrono::milliseconds(100));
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

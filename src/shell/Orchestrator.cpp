#include "shell/Orchestrator.h"

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>

namespace kr::shell {

namespace {

// The running transfer is looked at once per engine tick: the engine moves its progress
// event on no faster than that, and every front end paces the chain the same.
constexpr auto kTransferTick = std::chrono::milliseconds(10);
constexpr auto kCloseTick = std::chrono::milliseconds(500);
constexpr int kCloseCountdown = 40;

// What a single action says when the store has nothing to send.
const char* nothingToSendText(TransferSet set) {
    const char* text = dataSet(set).nothingToSend;
    return text ? text : "There is nothing to transfer.";
}

const char* noLocalText(TransferSet set) {
    return set == TransferSet::CallPoints ? "No Call Points local data to compare with"
                                          : "No Incoming Numbers local data to compare with";
}

const char* noRemoteText(TransferSet set) {
    return set == TransferSet::CallPoints ? "No Call Points remote data to compare with"
                                          : "No Incoming Calls remote data to compare with";
}

std::string noKickOffText(int waitSeconds) {
    return fmt::format(
        "No kick-off was sent to the Device: sending the kick-off by SMS is not available in this version.\r\n"
        "The server waits {} s for the Device to call in by itself. To have the PC call the Device first, choose "
        "\"DTMF voice call\" as the kick-off on the Communication Methods page.",
        waitSeconds);
}

bool samePath(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

const char* disconnectCaption(DisconnectPurpose p) {
    switch (p) {
        case DisconnectPurpose::CanBus: return "Disconnect\r\nfrom\r\nCAN bus";
        case DisconnectPurpose::GsmModule: return "Disconnect\r\nfrom GSM\r\nmodule";
        case DisconnectPurpose::Terminal: return "Disconnect\r\nfrom\r\nterminal";
        case DisconnectPurpose::VoiceCall: return "End\r\nvoice\r\ncall";
        case DisconnectPurpose::Programmer: return "STOP\r\nPROGRAM-\r\nMER";
        default: return "Logout\r\nand\r\ndisconnect";
    }
}

Orchestrator::Orchestrator(ILinkEngine& engine, TKrData& data, TKrData& remote, IShellUi& ui, ITimer& transferTimer,
                           ITimer& closeTimer, const TKyRen& settings)
    : engine_(engine), data_(data), remote_(remote), ui_(ui), timer_(transferTimer), closeTimer_(closeTimer),
      settings_(settings) {}

Orchestrator::~Orchestrator() = default;

int Orchestrator::responseSeconds() const {
    return settings_.nKRcommUpDnDelayTime > 0 ? settings_.nKRcommUpDnDelayTime : 40;
}

// ---- connecting ------------------------------------------------------------------------

int Orchestrator::connLogin(bool uninitialised) {
    ui_.connectControls(false);
    const int method = GetConnMethodFromIndex(settings_.nKRcommIFace, settings_);
    const LoginPrefix prefix = uninitialised ? defaultLoginPrefix() : GetLoginPrefix(settings_.sKRcommSysTitle);
    LinkSetupResult r = SetLinkFromConnMethod(method, settings_, prefix.j1, prefix.modem, !uninitialised);
    if (r.error != CONNERR_NONE) {
        const ConnErrorText t = connErrorText(r.error);
        ui_.connectControls(true);
        ui_.showConnectPage(t.page);
        ui_.message(t.message);
        return r.error;
    }
    if (!engine_.supportsLinkType(method)) {
        ui_.connectControls(true);
        ui_.message(fmt::format("The {} method is not available in this version.", connMethodName(method)));
        return CONNERR_NOMETHOD;
    }
    engine_.post(LINKCMND_ENABLETERMINALCLEAR);
    engine_.applySetup(r.setup, settings_.sKRcommSysTitle, uninitialised);
    engine_.setNoKrTransferOn(false);
    if (method == CONNMETHOD_TCPSERVER) {
        // The first that applies: the HTTP test page, an SMS, a DTMF voice call.
        bool posted = true;
        const bool smsKickOff = settings_.bKrCommServerSendLoginBySMS && kickOff_ && kickOff_->smsAvailable();
        if (settings_.bKrCommMethodServerHTTPtest && kickOff_) {
            posted = kickOff_->httpTest();
        } else if (smsKickOff) {
            posted = kickOff_->sms();
        } else if (settings_.bKrCommServerSetLoginByDTMF && kickOff_) {
            posted = kickOff_->dtmf();
        } else {
            engine_.post(LINKCMND_CONNECT);
            // The SMS kick-off was asked for but cannot be sent: the user would otherwise wait
            // out the server's time-out for a call that nothing asked the Device to make.
            if (settings_.bKrCommServerSendLoginBySMS) ui_.message(noKickOffText(settings_.nKrCommServerContactTimeout));
        }
        // A kick-off that posted nothing brings no "disconnected" notice: give the
        // controls back now, or the window would stay locked.
        if (!posted) ui_.connectControls(true);
        return CONNERR_NONE;
    }
    engine_.post(LINKCMND_CONNECT);
    return CONNERR_NONE;
}

// ---- transfers -------------------------------------------------------------------------

void Orchestrator::prepareStore(TKrData& store) {
    if (!settings_.sKRcommSysTitle.empty()) store.setSystemTitle(settings_.sKRcommSysTitle);
    store.setLoneBlankChar(settings_.sKRcommCfgFileLoneBlankChar);
}

IShellUi::Answer Orchestrator::ask(const std::string& text, const std::string& title, bool withCancel) {
    return asker_ ? asker_(text, title, withCancel) : ui_.ask(text, title, withCancel);
}

bool Orchestrator::begin(Chain chain, std::deque<Step> steps) {
    if (running_) {
        ui_.message("A transfer is already running.");
        return false;
    }
    if (!engine_.loggedIn()) {
        ui_.message("Not logged in to a Device.");
        return false;
    }
    if (gate_) {
        if (const std::string why = gate_(); !why.empty()) {
            ui_.message(why);
            return false;
        }
    }
    // A Device that reads a lone "*" as an empty field would lose that entry code and its
    // relay operations: nothing is sent unless the user says so.
    const bool sendsEntryCodes = std::any_of(steps.begin(), steps.end(), [](const Step& s) {
        return s.set == TransferSet::EntryCodes && s.direction == TransferJob::Direction::Upload && !s.erase;
    });
    if (sendsEntryCodes && data_.ec.LoneBlankUploadNeedsConfirm(engine_.firmware().revision) &&
        ask(std::string(KrEntryCodes::kLoneBlankMessage), std::string(KrEntryCodes::kLoneBlankCaption), false) !=
            IShellUi::Answer::Yes)
        return false;
    running_ = true;
    ui_.transferControls(false);
    engine_.setResponseSeconds(responseSeconds());
    // The engine must not give the transfer buttons back between the steps of a chain.
    engine_.setNoKrTransferOn(chain != Chain::Single);
    chain_kind_ = chain;
    chain_ = std::move(steps);
    results_.clear();
    failed_ = false;
    lastError_.clear();
    prepareStore(data_);
    // What is sent carries the serial number of the controller it goes to, not that of
    // the file the records came from.
    const bool sends = std::ranges::any_of(chain_, [](const Step& s) { return s.direction == TransferJob::Direction::Upload; });
    if (const std::string serial = engine_.validSerialNumber(); sends && !serial.empty()) data_.setSerialNumber(serial);
    startNext();
    return true;
}

void Orchestrator::startNext() {
    while (!chain_.empty()) {
        const Step step = chain_.front();
        chain_.pop_front();
        TKrData& store = chain_kind_ == Chain::Verify ? remote_ : data_;
        TransferRequest req;
        req.set = step.set;
        req.dmPanel = step.options.dmPanel;
        req.dmBank = step.options.dmBank;
        req.logRange = step.options.logRange;
        req.limitIncoming = step.limitIncoming;
        req.bulkErase = step.erase;
        req.erase = step.replace;
        req.onProgress = [this](const TransferProgress& p) { ui_.progress(p); };
        passOverEmpty_ = step.passOverEmpty;
        job_ = std::make_unique<TransferJob>(engine_, store, std::move(req), step.direction);
        // Each step's bar starts empty; the engine sets its range once the set's size is known.
        ui_.progress(TransferProgress{0, 0, 1});
        const TransferJob::Status s = job_->start();
        if (s == TransferJob::Status::Running) {
            timer_.start(kTransferTick);
            return;
        }
        finishJob();
        if (chain_kind_ == Chain::None) return;  // the chain ended with that step
    }
    if (chain_kind_ != Chain::None) endChain(true, {});
}

bool Orchestrator::awaitStep(std::chrono::milliseconds most) {
    if (!job_ || !job_->awaitingOutcome()) return false;
    job_->await(most);
    return true;
}

void Orchestrator::onTransferTimer() {
    if (!job_) {
        timer_.stop();
        return;
    }
    if (job_->poll() == TransferJob::Status::Running) return;
    timer_.stop();
    finishJob();
    if (job_ == nullptr && chain_kind_ != Chain::None) startNext();
}

// A job ended: apply its outcome, and either go on with the chain or end it.
void Orchestrator::finishJob() {
    std::unique_ptr<TransferJob> job = std::move(job_);
    const TransferOutcome& out = job->outcome();
    const TransferSet set = job->request().set;
    const auto dir = job->direction();
    results_.emplace_back(set, out);
    if (out.ok && dir == TransferJob::Direction::Download && chain_kind_ != Chain::Verify)
        settleDownload(set, results_.back().second);
    ui_.transferEnded(set, dir, results_.back().second);

    if (out.ok) {
        if (dir == TransferJob::Direction::Download) {
            if (chain_kind_ == Chain::Verify) {
                if (!dataSet(set).write(remote_, verifyRemote_).ok) {
                    ui_.message(noRemoteText(set));
                    endChain(false, noRemoteText(set));
                    return;
                }
                ui_.launchCompare(set, verifyLocal_, verifyRemote_);
            } else {
                ui_.dataChanged(set);
            }
        }
        return;
    }
    if (out.nothingToSend) {
        if (chain_kind_ == Chain::UploadAll || passOverEmpty_) return;  // passed over
        ui_.message(nothingToSendText(set));
        endChain(false, out.error);
        return;
    }
    if (out.overCapacity && chain_kind_ == Chain::Single) {
        const std::size_t cap = KrIncomingNumbers::unitCapacity(engine_.firmware());
        const auto answer = ask("Looks like the incoming numbers list\r\nexceeds the capacity of the remote unit",
                                    fmt::format("Confirm continue upload with the first {} incoming numbers", cap),
                                    false);
        if (answer == IShellUi::Answer::Yes) {
            chain_.push_front(Step{set, dir, {}, true});
            return;
        }
        endChain(false, out.error);
        return;
    }
    ui_.message(fmt::format("{}\r\n{}", kTransferProblems, out.error));
    endChain(false, out.error);
}

// What a download into the working store leaves besides its records, for every front end
// alike: the store takes the serial number the controller reported (its files are named
// and titled by it; the one the store had may have come from a file of another
// controller), and an activity log's lines are read into the store's log, once.
void Orchestrator::settleDownload(TransferSet set, TransferOutcome& out) {
    if (const std::string serial = engine_.validSerialNumber(); !serial.empty()) data_.setSerialNumber(serial);
    if (dataSet(set).isLog()) out.logRead = dataSet(set).interpret(data_, out.logLines, -1);
}

// "Upload all: call points done; incoming numbers failed: ...; entry codes not reached":
// what became of each set of an "all" chain.
std::string Orchestrator::allSummary() const {
    std::string out = chain_kind_ == Chain::UploadAll ? "Upload all:" : "Download all:";
    const char* sep = " ";
    for (const auto& [set, o] : results_) {
        const std::string result = o.ok ? "done" : o.nothingToSend ? "skipped (nothing to send)" : "failed: " + o.error;
        out += fmt::format("{}{} {}", sep, dataSet(set).title, result);
        sep = "; ";
    }
    for (const Step& st : chain_) {
        out += fmt::format("{}{} not reached", sep, dataSet(st.set).title);
        sep = "; ";
    }
    return out;
}

void Orchestrator::endChain(bool ok, const std::string& error) {
    summary_ = chain_kind_ == Chain::UploadAll || chain_kind_ == Chain::DownloadAll ? allSummary() : std::string();
    timer_.stop();
    chain_.clear();
    job_.reset();
    chain_kind_ = Chain::None;
    failed_ = !ok;
    if (!ok) lastError_ = error;
    engine_.setNoKrTransferOn(false);
    engine_.clearDataProgress();
    running_ = false;
    if (engine_.linked()) ui_.transferControls(true);
    if (!summary_.empty()) ui_.status(summary_);
    ui_.chainEnded(ok);
}

void Orchestrator::addDtagMessages(std::deque<Step>& steps) {
    const bool cp = std::ranges::any_of(steps, [](const Step& s) {
        return s.set == TransferSet::CallPoints && s.direction == TransferJob::Direction::Upload && !s.erase;
    });
    if (!cp || !settings_.bKRcommDtagIPEauto || data_.cp.CountValidDtags() < 1) return;
    if (data_.dm.DtagBuildDms(data_.cp.records().all()) < 1) return;
    Step dm{TransferSet::DisplayMessages, TransferJob::Direction::Upload};
    dm.options.dmBank = KrDisplayMessages::kBankCog2x16;
    dm.options.dmPanel = -1;
    dm.replace = false;
    dm.passOverEmpty = true;
    steps.push_front(dm);
    ui_.dataChanged(TransferSet::DisplayMessages);
}

bool Orchestrator::upload(TransferSet set, const SetOptions& options) {
    std::deque<Step> steps{Step{set, TransferJob::Direction::Upload, options, false}};
    steps.front().replace = !(set == TransferSet::DisplayMessages && options.changedOnly);
    addDtagMessages(steps);
    return begin(Chain::Single, std::move(steps));
}

bool Orchestrator::download(TransferSet set, const SetOptions& options) {
    return begin(Chain::Single, {Step{set, TransferJob::Direction::Download, options, false}});
}

bool Orchestrator::bulkErase(TransferSet set) {
    const DataSetDesc& d = dataSet(set);
    if (!d.buildErase) {
        ui_.message(fmt::format("The {} cannot be erased as a whole.", d.title));
        return false;
    }
    const std::string question = fmt::format("Are you sure you want to erase all {} from the connected Device?", d.eraseName);
    if (ask(question, "Confirm bulk erase", false) != IShellUi::Answer::Yes) return false;
    return begin(Chain::Single, {Step{set, TransferJob::Direction::Upload, {}, false, true}});
}

void Orchestrator::cancel(const std::string& why) {
    if (!running_) return;
    endChain(false, why);
}

bool Orchestrator::uploadAll() {
    std::deque<Step> steps;
    // An old unit holds fewer incoming numbers: "Upload all" sends what it holds.
    const bool cut = data_.ic.exceedsUnitCapacity(engine_.firmware());
    for (TransferSet s : kAllSetsOrder) steps.push_back(Step{s, TransferJob::Direction::Upload, {}, true});
    addDtagMessages(steps);
    if (!begin(Chain::UploadAll, std::move(steps))) return false;
    if (cut)
        ui_.status(fmt::format("Warning: incoming numbers list exceeds the capacity of the connected unit; "
                               "the first {} are sent",
                               KrIncomingNumbers::unitCapacity(engine_.firmware())));
    return true;
}

bool Orchestrator::downloadAll() {
    std::deque<Step> steps;
    for (TransferSet s : kAllSetsOrder) steps.push_back(Step{s, TransferJob::Direction::Download});
    return begin(Chain::DownloadAll, std::move(steps));
}

bool Orchestrator::verify(TransferSet set, const std::string& localFile, const std::string& remoteFile,
                          const std::string& dataFile) {
    if (!dataSet(set).verifiable) {
        ui_.message(fmt::format("The {} cannot be verified.", dataSet(set).title));
        return false;
    }
    if (localFile.empty() || remoteFile.empty() || samePath(localFile, dataFile) || samePath(remoteFile, dataFile) ||
        samePath(localFile, remoteFile)) {
        ui_.message("The verify files must be two files of their own, not the data set's file.");
        return false;
    }
    const DataSetDesc& d = dataSet(set);
    std::error_code ec;
    std::filesystem::remove(remoteFile, ec);
    std::filesystem::remove(localFile, ec);
    prepareStore(data_);
    const bool haveLocal = (set == TransferSet::CallPoints ? data_.cp.MaxCpIndex() : data_.ic.MaxIcIndex()) > 0;
    if (!haveLocal || !d.write(data_, localFile).ok) {
        ui_.message(noLocalText(set));
        return false;
    }
    verifyLocal_ = localFile;
    verifyRemote_ = remoteFile;
    prepareStore(remote_);
    return begin(Chain::Verify, {Step{set, TransferJob::Direction::Download}});
}

// ---- the Disconnect button -------------------------------------------------------------

void Orchestrator::setDisconnectPurpose(DisconnectPurpose p) {
    purpose_ = p;
    ui_.disconnectPurpose(p);
}

void Orchestrator::disconnectClicked() {
    switch (purpose_) {
        case DisconnectPurpose::Disabled: return;
        case DisconnectPurpose::Logout:
            setDisconnectPurpose(DisconnectPurpose::Disabled);
            // Taken on the engine's way back to the PC menu, it is still the PC menu's "991".
            engine_.post(LINKCMND_DISCONNECT);
            return;
        case DisconnectPurpose::Terminal:
            setDisconnectPurpose(DisconnectPurpose::Disabled);
            engine_.post(LINKCMND_DISCONNECT);
            return;
        case DisconnectPurpose::CanBus:
            setDisconnectPurpose(DisconnectPurpose::Logout);
            engine_.post(LINKCMND_CANPASSOFF);
            return;
        case DisconnectPurpose::GsmModule:
            setDisconnectPurpose(DisconnectPurpose::Logout);
            engine_.post(LINKCMND_MODEMPASSOFF);
            return;
        case DisconnectPurpose::VoiceCall:
            setDisconnectPurpose(DisconnectPurpose::Disabled);
            engine_.post(LINKCMND_HANGUPVOICECALL);
            return;
        case DisconnectPurpose::Programmer:
            setDisconnectPurpose(DisconnectPurpose::Disabled);
            return;
    }
}

// ---- closing ---------------------------------------------------------------------------

bool Orchestrator::closeQuery(const UnsavedSets& unsaved) {
    // The questions are asked once per close: the close timer comes back here when the link
    // has ended, and the answers stand.
    if (closingState_ == 0) {
        const std::pair<bool, std::pair<TransferSet, const char*>> prompts[] = {
            {unsaved.callPoints, {TransferSet::CallPoints, dataSet(TransferSet::CallPoints).exitQuestion}},
            {unsaved.incoming, {TransferSet::IncomingNumbers, dataSet(TransferSet::IncomingNumbers).exitQuestion}},
            {unsaved.entryCodes, {TransferSet::EntryCodes, dataSet(TransferSet::EntryCodes).exitQuestion}},
            {unsaved.timePeriods, {TransferSet::TimePeriods, dataSet(TransferSet::TimePeriods).exitQuestion}},
            {unsaved.activityLog, {TransferSet::DetailedLog, dataSet(TransferSet::DetailedLog).exitQuestion}},
        };
        for (const auto& [dirty, prompt] : prompts) {
            if (!dirty) continue;
            switch (ui_.ask(prompt.second, "Confirm", true)) {
                case IShellUi::Answer::Cancel: return false;
                case IShellUi::Answer::Yes:
                    if (!ui_.saveSet(prompt.first)) return false;  // not saved: keep the window
                    break;
                case IShellUi::Answer::No: break;
            }
        }
    }
    ui_.status(kAppClosing);
    if (closeCountdown_ == 0 || closingState_ == 2) return true;
    if (engine_.linked()) {
        if (closingState_ == 0) {
            if (engine_.inCanPass()) engine_.post(LINKCMND_CANPASSOFF);
            if (engine_.inModemPass()) engine_.post(LINKCMND_MODEMPASSOFF);
            engine_.post(LINKCMND_DISCONNECT);
            closingState_ = 1;
            closeCountdown_ = kCloseCountdown;
            closeTimer_.start(kCloseTick);
        }
        return false;
    }
    return true;
}

void Orchestrator::onCloseTimer() {
    if (closingState_ != 1) {
        closeTimer_.stop();
        return;
    }
    if (engine_.linked() && closeCountdown_ > 0) {
        --closeCountdown_;
        return;
    }
    // The link has ended, or the engine did not end it in time: close anyway.
    closeCountdown_ = 0;
    closingState_ = 2;
    closeTimer_.stop();
    ui_.closeWindow();
}

Job chainJob(Orchestrator& orch, const ITimer& timer, std::string name, std::function<bool(Orchestrator&)> start) {
    Job job;
    job.name = std::move(name);
    job.needsLogin = false;  // begin() refuses without a login, in its own words
    job.work = [&orch, &timer, start = std::move(start)](JobContext& ctx) {
        // The chain's questions go through the job's question channel when it has one.
        if (ctx.canAsk())
            orch.setAsker([&ctx](const std::string& text, const std::string& title, bool withCancel) {
                switch (ctx.ask(JobQuestion{text, title, withCancel})) {
                    case JobAnswer::Yes: return IShellUi::Answer::Yes;
                    case JobAnswer::No: return IShellUi::Answer::No;
                    default: return IShellUi::Answer::Cancel;
                }
            });
        struct Unset {
            Orchestrator& o;
            ~Unset() { o.setAsker({}); }
        } unset{orch};
        if (!start(orch)) return JobOutcome::refused({});  // the orchestrator has said why
        while (orch.chainRunning()) {
            // With the engine's thread, the step's outcome wakes the job; without (tests),
            // the pause ticks the engine.
            if (!ctx.link().running() || !orch.awaitStep(std::chrono::milliseconds(50))) ctx.pause();
            if (ctx.cancelled()) orch.cancel("interrupted");
            else if (timer.active()) orch.onTransferTimer();
        }
        return orch.succeeded() ? JobOutcome::done() : JobOutcome::failed(orch.lastError());
    };
    return job;
}

std::string passcodeRefusedText(const std::string& controllerWords) {
    std::string text = "Login failed: the controller did not accept the passcode.";
    if (!controllerWords.empty()) text += "\r\nThe controller said: \"" + controllerWords + "\"";
    return text + "\r\nCheck the serial number and passcode of the login and try again.";
}

}  // namespace kr::shell

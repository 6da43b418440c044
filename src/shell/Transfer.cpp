#include "shell/Transfer.h"

#include <fmt/format.h>

#include <thread>

namespace kr::shell {

namespace {

void issuesInto(const KrReadResult& r, TransferOutcome& out) {
    for (const DataIssue& i : r.issues)
        if (!i.error) out.warnings.push_back(i.text());
}

}  // namespace

const char* transferSetName(TransferSet set) {
    switch (set) {
        case TransferSet::CallPoints: return "call points";
        case TransferSet::IncomingNumbers: return "incoming numbers";
        case TransferSet::EntryCodes: return "entry codes";
        case TransferSet::DisplayMessages: return "display messages";
        case TransferSet::TimePeriods: return "time periods";
        case TransferSet::SummaryLog: return "summary log";
        case TransferSet::DetailedLog: return "detailed log";
    }
    return "data set";
}

bool TransferRunner::run(TLinkCmnd cmnd, KrExchangeList& list, int progressMax, TLinkProg done, TLinkProg empty,
                         const TransferRequest& request, TransferOutcome& out) {
    LinkTransferPart& part = linkTransfer(link_);
    const auto pause = [&] {
        if (request.waitStep)
            request.waitStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // Between two transfers the engine passes a few ticks in the states that lead back to
    // its PC-menu idle; a command taken there would be refused, so wait for the idle.
    const auto loginDeadline = std::chrono::steady_clock::now() + request.startTimeout;
    while (link_.state() < LSTATE_PCMENUIDLE) {
        if (!link_.FbKyRenLoggedIn.load() || std::chrono::steady_clock::now() > loginDeadline) {
            out.error = "not logged in to the controller";
            return false;
        }
        pause();
    }
    const int refusedBefore = part.refusedCommands();
    part.setProgressMax(progressMax);
    link_.setDataList(&list);
    link_.ClearDataProgress();
    link_.AddLinkCommand(cmnd);
    const TLinkProg posted = link_.DataProgress();
    const auto started = std::chrono::steady_clock::now();
    bool ok = false;
    for (;;) {
        const TLinkProg p = link_.DataProgress();
        if (part.refusedCommands() != refusedBefore) {
            out.error = "another transfer is running on this link";
            break;
        }
        if (p == done) {
            ok = true;
            break;
        }
        if (empty != LINKPROG_IDLE && p == empty) {
            out.nothingToSend = true;
            out.error = "nothing to send";
            break;
        }
        if (p == LINKPROG_IDLE) {
            out.error = part.lastFailure();
            if (out.error.empty()) out.error = "the transfer failed";
            break;
        }
        if (p == posted && std::chrono::steady_clock::now() - started > request.startTimeout) {
            out.error = "the engine did not start the transfer";
            break;
        }
        if (request.cancelled && request.cancelled()) {
            out.error = "interrupted";
            break;
        }
        if (request.onProgress) request.onProgress(part.progress());
        pause();
    }
    if (request.onProgress) request.onProgress(part.progress());
    // The list is the caller's: once it is detached, one more whole tick makes sure the
    // engine no longer holds it (a transfer given up early would otherwise go on reading it).
    link_.ReleaseDataList();
    const std::uint64_t detachedAt = link_.tickCount();
    for (int i = 0; i < 200 && (link_.running() || request.waitStep) && link_.tickCount() < detachedAt + 2; ++i)
        pause();
    return ok;
}

TransferOutcome TransferRunner::upload(const TransferRequest& request) {
    TransferOutcome out;
    const TransferSetInfo& info = transferSetInfo(request.set);
    if (info.sendCmnd == LINKCMND_NONE) {
        out.error = fmt::format("the {} cannot be uploaded", transferSetName(request.set));
        return out;
    }
    KrUploadList up;
    switch (request.set) {
        case TransferSet::CallPoints: up = data_.cp.BuildCpUploadList(request.erase); break;
        case TransferSet::IncomingNumbers: {
            const IcUpload ic = data_.ic.BuildIcUploadList(request.erase, KrFirmware{link_.FirmVer(), link_.FirmRev()},
                                                           request.limitIncoming);
            if (ic.status == IcUploadStatus::MaxExceeded) {
                out.error = fmt::format("{} incoming numbers are more than the controller holds ({}); send only the "
                                        "first ones with the limit option",
                                        data_.ic.MaxIcIndex(),
                                        KrIncomingNumbers::unitCapacity(KrFirmware{link_.FirmVer(), link_.FirmRev()}));
                return out;
            }
            up = ic.upload;
            break;
        }
        case TransferSet::EntryCodes: up = data_.ec.BuildEcUploadList(request.erase); break;
        case TransferSet::TimePeriods: up = data_.tp.BuildTpUploadList(request.erase); break;
        case TransferSet::DisplayMessages: {
            const int first = request.dmPanel < 0 ? 0 : request.dmPanel;
            const int last = request.dmPanel < 0 ? KrDisplayMessages::kPanels - 1 : request.dmPanel;
            const DmUpload dm = data_.dm.BuildDmUploadList(request.dmBank, first, last, request.erase);
            linkTransfer(link_).FnDispMsgBank = dm.nBank;
            up = dm.upload;
            break;
        }
        default: break;
    }
    if (up.empty()) {
        out.nothingToSend = true;
        out.error = fmt::format("there are no {} to send", transferSetName(request.set));
        return out;
    }
    if (!run(info.sendCmnd, *up.list, up.progressMax, info.sendComplete, info.sendEmpty, request, out)) return out;
    out.ok = true;
    out.rows = up.rows;
    // What the controller now holds is what the store holds.
    switch (request.set) {
        case TransferSet::CallPoints: {
            const auto n = static_cast<long long>(data_.cp.MaxCpIndex());
            if (n > 0) data_.cp.CpUnmodified(0, n - 1, true);
            break;
        }
        case TransferSet::IncomingNumbers: {
            const auto n = static_cast<long long>(data_.ic.MaxIcIndex());
            if (n > 0) data_.ic.IcUnmodified(0, n - 1);
            break;
        }
        case TransferSet::EntryCodes: {
            const auto n = static_cast<long long>(data_.ec.MaxEcIndex());
            if (n > 0) data_.ec.EcUnmodified(0, n - 1);
            break;
        }
        case TransferSet::TimePeriods: data_.tp.setTpNotUploaded(false); break;
        case TransferSet::DisplayMessages: data_.dm.DmUnmodified(); break;
        default: break;
    }
    return out;
}

TransferOutcome TransferRunner::downloadOne(const TransferRequest& request, KrExchangeList& list) {
    TransferOutcome out;
    const TransferSetInfo& info = transferSetInfo(request.set);
    if (run(info.getCmnd, list, -1, info.getComplete, LINKPROG_IDLE, request, out)) out.ok = true;
    return out;
}

TransferOutcome TransferRunner::download(const TransferRequest& request) {
    LinkTransferPart& part = linkTransfer(link_);
    KrExchangeList list;
    if (request.set == TransferSet::DisplayMessages) {
        // One panel per download; each read replaces only its own panel.
        TransferOutcome all;
        const int first = request.dmPanel < 0 ? 0 : request.dmPanel;
        const int last = request.dmPanel < 0 ? KrDisplayMessages::kPanels - 1 : request.dmPanel;
        for (int panel = first; panel <= last; ++panel) {
            part.FnDispMsgBank = request.dmBank;
            part.FnDispMsgPanel = panel;
            TransferOutcome one = downloadOne(request, list);
            if (!one.ok) {
                one.error = fmt::format("panel {}: {}", panel, one.error);
                return one;
            }
            const KrReadResult r = data_.dm.InterpretDmToKrData(panel, list, fmt::format("download of panel {}", panel));
            if (!r.ok) {
                one.ok = false;
                one.error = r.message();
                return one;
            }
            issuesInto(r, all);
        }
        all.ok = true;
        all.rows = static_cast<std::size_t>(data_.dm.CountMessages());
        return all;
    }
    if (request.set == TransferSet::SummaryLog || request.set == TransferSet::DetailedLog) part.setLogRange(request.logRange);
    TransferOutcome out = downloadOne(request, list);
    if (!out.ok) return out;
    KrReadResult r;
    switch (request.set) {
        case TransferSet::CallPoints: r = data_.cp.InterpretCpToKrData(list); break;
        case TransferSet::IncomingNumbers: r = data_.ic.InterpretIcToKrData(list); break;
        case TransferSet::EntryCodes: r = data_.ec.InterpretEcToKrData(list); break;
        case TransferSet::TimePeriods: r = data_.tp.InterpretTpToKrData(list); break;
        default:
            out.logLines = list;
            out.rows = list.size();
            return out;
    }
    if (!r.ok) {
        out.ok = false;
        out.error = r.message();
        return out;
    }
    issuesInto(r, out);
    out.rows = r.records;
    return out;
}

}  // namespace kr::shell

#include "shell/Info.h"

#include <fmt/core.h>

#include "link/LinkFlash.h"
#include "shell/Board.h"

namespace kr::shell {

namespace {

constexpr TLinkMach kQueries[] = {
    LINKMACH_GETVERSIONINFO, LINKMACH_GETBRIDGETYPE,     LINKMACH_GETMODULETYPE,
    LINKMACH_GETTIMEDATE,    LINKMACH_GETACTIVETP,       LINKMACH_GETINOUTTP,
    LINKMACH_GETPSUVOLTAGE,  LINKMACH_GETSYSTEMTEMP,     LINKMACH_GETSYSTEMHUMIDITY,
    LINKMACH_GETGSMOPERATOR, LINKMACH_GETGSMSIGNAL,      LINKMACH_GETCALLPOINTMEMORY,
    LINKMACH_GETINCOMINGNUMBERSMEMORY, LINKMACH_GETENTRYCODEMEMORY, LINKMACH_GETNOOFDISPLAYMESSAGES,
    LINKMACH_GETMODELNUM,    LINKMACH_GETDFSEC1,
};

// Between two queries the engine passes through the idle range for a tick or two: the
// queue must stay empty over a few looks.
constexpr int kQuietLooks = 3;

}  // namespace

Job informationJob(Session& session, LinkInfoValues& values, std::chrono::milliseconds timeout) {
    Job job;
    job.name = "information";
    job.work = [&session, &values, timeout](JobContext& ctx) {
        // The login queues some of these itself; asking all of them once it is done makes
        // every field come from this session whatever the login asked.
        for (TLinkMach m : kQueries) ctx.link().AddMachineCommand(m);
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (int quiet = 0;;) {
            quiet = ctx.engine().idleInPcMenu() ? quiet + 1 : 0;
            if (quiet >= kQuietLooks) break;
            if (!session.linked()) return JobOutcome::failed("the link ended: " + session.engineFailure(false));
            if (ctx.cancelled()) return JobOutcome::failed("interrupted");
            if (std::chrono::steady_clock::now() >= end)
                return JobOutcome::failed(fmt::format("no result after {} s", timeout.count() / 1000));
            ctx.pause();
        }
        values = linkInfo(ctx.link()).snapshot(ctx.link());
        return JobOutcome::done();
    };
    return job;
}

ControllerIdentity controllerIdentity(Session& session) {
    TKrLink& link = session.link();
    const LinkInfoPart& info = linkInfo(link);
    const LinkInfoValues v = info.snapshot(link);
    ControllerIdentity id;
    constexpr std::string_view kKey = "DFSEC1: ";
    id.dfsec1 = v.sDfSec1.starts_with(kKey) ? v.sDfSec1.substr(kKey.size()) : v.sDfSec1;
    if (v.bProductModelRead) id.model = v.nProductModel;
    id.dfsec1Answers = info.served(LINKMACH_GETDFSEC1);
    // A model read that found no number leaves -1 behind.
    if (id.model && *id.model < 0) id.model.reset();
    id.modelAnswers = info.served(LINKMACH_GETMODELNUM);
    const LinkFlashPart& flash = linkFlash(link);
    id.flashSerialAnswers = flash.serialAnswers();
    id.flashSerial = flash.flashSerial();
    return id;
}

Job identityJob() {
    Job job;
    job.name = "controller identity";
    job.work = [](JobContext& ctx) {
        std::string line;
        const JobOutcome dfsec1 = dfsec1Job(line).work(ctx);
        if (ctx.cancelled()) return JobOutcome::failed("interrupted");
        ModelOutcome model;
        const JobOutcome read = modelJob(std::nullopt, model).work(ctx);
        if (dfsec1.end == JobEnd::Done || read.end == JobEnd::Done) return JobOutcome::done();
        return JobOutcome::failed(fmt::format("DFSEC1: {}; product model number: {}", dfsec1.error, read.error));
    };
    return job;
}

IdentityView::Shown IdentityView::update(bool linked, const ControllerIdentity& now) {
    // Between connections the answers so far are the earlier controllers': they are the
    // base this connection's answers are counted from.
    if (!linked) {
        base_ = now;
        return {};
    }
    Shown s;
    if (now.dfsec1Answers > base_.dfsec1Answers) s.dfsec1 = now.dfsec1;
    if (now.modelAnswers > base_.modelAnswers && now.model) s.model = std::to_string(*now.model);
    if (now.flashSerialAnswers > base_.flashSerialAnswers) s.flashSerial = now.flashSerial;
    return s;
}

}  // namespace kr::shell

#include "shell/Info.h"

#include <fmt/core.h>

#include "link/LinkFlash.h"
#include "shell/Board.h"
#include "shell/LinkEngine.h"

namespace kr::shell {

Job informationJob(Session& session, LinkInfoValues& values, std::chrono::milliseconds timeout) {
    Job job;
    job.name = "information";
    job.work = [&session, &values, timeout](JobContext& ctx) {
        // The login queues some of these itself; asking all of them once it is done makes
        // every field come from this session whatever the login asked. The command is over
        // when the engine has served every query and is back at rest.
        using End = AwaitedCommand::End;
        const auto o = awaitCommand(ctx.link(), ctx.link().postCommand(LINKCMND_REFRESHINFO),
                                    {.pace = ctx.pacer(), .cancelled = ctx.canceller(), .most = timeout});
        if (!session.linked()) return JobOutcome::failed("the link ended: " + session.engineFailure(false));
        if (o.end == End::Cancelled) return JobOutcome::failed("interrupted");
        if (o.end == End::TimedOut)
            return JobOutcome::failed(fmt::format("no result after {} s", timeout.count() / 1000));
        if (o.end == End::Refused) return JobOutcome::failed("the engine's command queue is full");
        // A query the controller left unanswered ends the command failed with the engine's
        // words (the engine then leaves the menu).
        if (!o->done()) return JobOutcome::failed(o->words.empty() ? "the controller stopped answering" : o->words);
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

#include "shell/Info.h"

#include <fmt/core.h>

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

}  // namespace kr::shell

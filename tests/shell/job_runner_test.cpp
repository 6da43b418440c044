// The job runner's lifecycle against the simulated controller in-process, tick by tick:
// progress and outcome of a CAN scan job, a cancel in each phase, a failing work and the
// refusals; whatever happens, the controller is handed back at its PC menu, out of the
// CAN pass-through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "shell/CanBus.h"
#include "shell/Job.h"
#include "shell/LinkEngine.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"

namespace kr::test {
namespace {

using namespace kr::shell;

// An engine logged in at the simulated controller's PC menu, with its default CAN bus, and
// a job runner that ticks it between polls.
struct JobBench {
    JobBench() : ctl(config()), port(ctl) {
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->tick();
        link->openSerialPort(false, false);
        link->FbPortOpen = true;
        link->FbKyRenLoggedIn = true;
        link->setNoKrTransferOn(true);
        link->setState(LSTATE_PCMENUIDLE);
        engine = std::make_unique<TKrLinkEngine>(*link);
        jobs = std::make_unique<JobRunner>(*link, *engine, [this] {
            if (onPause) onPause();
            link->tick();
            port.advance(10);
        });
    }
    static sim::SimConfig config() {
        sim::SimConfig cfg;
        cfg.start = "pc";
        return cfg;
    }
    bool handedBack() const {
        return link->state() == LSTATE_PCMENUIDLE && link->pendingMachineCommands().empty() && !link->IsKrCanPass();
    }

    sim::Controller ctl;
    sim::SimPort port;
    std::unique_ptr<TKrLink> link;
    std::unique_ptr<TKrLinkEngine> engine;
    std::unique_ptr<JobRunner> jobs;
    std::function<void()> onPause;
};

Job jobOf(PassThrough pass, std::function<JobOutcome(JobContext&)> work) {
    Job job;
    job.name = "test";
    job.pass = pass;
    job.work = std::move(work);
    return job;
}

TEST(JobRunnerLifecycle, ScanJobReportsProgressAndOutcomeAndLeavesThePassThrough) {
    JobBench b;
    CanBus bus;
    CanScanResult r;
    std::vector<JobProgress> seen;
    JobEvents ev;
    ev.onProgress = [&](const JobProgress& p) { seen.push_back(p); };
    const JobOutcome out = b.jobs->run(bus.scan(r), ev);
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(bus.count(), 6);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().total, 6);
    EXPECT_DOUBLE_EQ(seen.back().fraction(), 1.0);
    EXPECT_EQ(seen.back().message, "Scanning: 6 of 6 modules read");
    EXPECT_TRUE(b.handedBack());
    EXPECT_FALSE(b.jobs->running());
}

// A cancel in each phase of a scan job: before it starts nothing reaches the controller;
// while entering, working or leaving, the pass-through is left all the same. A cancel that
// comes while leaving finds the work done.
TEST(JobRunnerLifecycle, CancelInEachPhaseLeavesThePassThrough) {
    enum class Phase { BeforeStart, Entering, Working, Leaving };
    const struct {
        Phase phase;
        JobEnd end;
    } cases[] = {
        {Phase::BeforeStart, JobEnd::Cancelled},
        {Phase::Entering, JobEnd::Cancelled},
        {Phase::Working, JobEnd::Cancelled},
        {Phase::Leaving, JobEnd::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        JobBench b;
        bool cancel = c.phase == Phase::BeforeStart;
        bool entered = false;
        b.onPause = [&] {
            const TLinkState s = b.link->state();
            // A leave asked during the entry is carried out in the tick the entry arrives:
            // the pass-through is then seen as being left.
            entered = entered || s == LSTATE_CANPASSTHROUGH || s == LSTATE_CANPASSOFF;
            if (c.phase == Phase::Entering && !entered) cancel = true;
            if (c.phase == Phase::Working && s == LSTATE_CANPASSTHROUGH) cancel = true;
            if (c.phase == Phase::Leaving && s == LSTATE_CANPASSOFF) cancel = true;
        };
        JobEvents ev;
        ev.cancelled = [&] { return cancel; };
        CanBus bus;
        CanScanResult r;
        const JobOutcome out = b.jobs->run(bus.scan(r), ev);
        EXPECT_EQ(out.end, c.end) << out.error;
        EXPECT_EQ(entered, c.phase != Phase::BeforeStart);
        EXPECT_TRUE(b.handedBack()) << static_cast<int>(b.link->state());
    }
}

TEST(JobRunnerLifecycle, FailedWorkKeepsItsWordsAndLeavesThePassThrough) {
    JobBench b;
    bool inPass = false;
    const Job job = jobOf(PassThrough::Can, [&](JobContext& ctx) {
        inPass = ctx.link().state() == LSTATE_CANPASSTHROUGH;
        return JobOutcome::failed("the module said no");
    });
    const JobOutcome out = b.jobs->run(job);
    EXPECT_EQ(out.end, JobEnd::Failed);
    EXPECT_EQ(out.error, "the module said no");
    EXPECT_TRUE(inPass);
    EXPECT_TRUE(b.handedBack());
}

TEST(JobRunnerLifecycle, RefusedJobsNeverRunNorTouchTheController) {
    JobBench b;
    bool ran = false;
    const Job job = jobOf(PassThrough::Can, [&](JobContext&) {
        ran = true;
        return JobOutcome::done();
    });
    b.link->FbKyRenLoggedIn = false;
    JobOutcome out = b.jobs->run(job);
    EXPECT_EQ(out.end, JobEnd::Refused);
    EXPECT_EQ(out.error, "not logged in to the controller");

    b.link->FbKyRenLoggedIn = true;
    b.jobs->setGate([] { return std::string("a transfer is running"); });
    out = b.jobs->run(job);
    EXPECT_EQ(out.end, JobEnd::Refused);
    EXPECT_EQ(out.error, "a transfer is running");

    // One job at a time: a job started from inside another is refused.
    b.jobs->setGate({});
    JobOutcome inner;
    const Job outer = jobOf(PassThrough::None, [&](JobContext&) {
        inner = b.jobs->run(job);
        return JobOutcome::done();
    });
    EXPECT_TRUE(b.jobs->run(outer).ok());
    EXPECT_EQ(inner.end, JobEnd::Refused);
    EXPECT_FALSE(ran);
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
}

}  // namespace
}  // namespace kr::test

// The product model job says which of its steps failed, so a production run logs a set that
// failed, a read that failed and a controller that kept another model apart without
// reading the job's words.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "link/KrLink.h"
#include "shell/Board.h"
#include "shell/LinkEngine.h"
#include "support/SimLinkBench.h"

namespace kr::test {
namespace {

using namespace kr::shell;

TEST(ModelJob, TheFailedStepIsNamed) {
    const struct {
        const char* name;
        std::optional<int> set;
        bool ignored;  // the controller takes the entry but keeps its model
        ModelFailure failed;
    } cases[] = {
        {"set and read back", 7, false, ModelFailure::None},
        {"read only", std::nullopt, false, ModelFailure::None},
        {"no model number", -3, false, ModelFailure::Set},
        {"kept another model", 7, true, ModelFailure::Verify},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig cfg;
        cfg.start = "pc";
        cfg.info.modelIgnored = c.ignored;
        SimLinkBench sim(cfg);
        TKrLinkEngine engine(*sim.link);
        JobRunner jobs(*sim.link, engine, [&sim] { sim.step(); });
        ModelOutcome out;
        const JobOutcome o = jobs.run(modelJob(c.set, out));
        EXPECT_EQ(o.ok(), c.failed == ModelFailure::None) << o.error;
        EXPECT_EQ(out.failed, c.failed) << o.error;
        if (c.failed == ModelFailure::None) EXPECT_EQ(out.read, c.set.value_or(12));
        if (c.failed == ModelFailure::Verify) EXPECT_EQ(out.read, 12);
    }
}

}  // namespace
}  // namespace kr::test

// The CAN module jobs over the job runner against the simulated controller in-process:
// a window-like run that stays on the bus between jobs, works on the chosen module (which
// survives a new scan), refuses out-of-range writes with nothing sent, changes a sub-type
// and reads it back, and finally hands the controller back at its PC menu.
#include <gtest/gtest.h>

#include <memory>

#include "link/KrLink.h"
#include "shell/CanBus.h"
#include "shell/CanModules.h"
#include "shell/LinkEngine.h"
#include "sim/CanModuleKeys.h"
#include "support/SimLinkBench.h"

namespace kr::test {
namespace {

using namespace kr::shell;

struct ModuleJobBench {
    ModuleJobBench() : sim(config()), ctl(sim.ctl), link(sim.link) {
        engine = std::make_unique<TKrLinkEngine>(*link);
        jobs = std::make_unique<JobRunner>(*link, *engine, [this] { sim.step(); });
    }
    static sim::SimConfig config() {
        sim::SimConfig cfg;
        cfg.start = "pc";
        return cfg;
    }
    int keypad() const {  // the default bus's type 13, version 1 at panel 1, index 0
        for (int i = 0; i < bus.count(); ++i)
            if (bus.module(i).cDVhwVer == 1 && bus.module(i).lwDVsenderID == ((13u << 6) | (1u << 3))) return i;
        return -1;
    }
    sim::CanModule& simKeypad() {
        for (sim::CanModule& m : ctl.state().can.bus.modules())
            if (m.type == 13 && m.id == ((13u << 6) | (1u << 3))) return m;
        throw std::runtime_error("no keypad");
    }

    SimLinkBench sim;
    sim::Controller& ctl;
    std::unique_ptr<TKrLink>& link;
    std::unique_ptr<TKrLinkEngine> engine;
    std::unique_ptr<JobRunner> jobs;
    CanBus bus;
};

TEST(CanModuleJobsOnTheBus, ChosenModuleWorkedOnWhileStayingOnTheBus) {
    ModuleJobBench b;
    CanScanResult scan;
    Job s = b.bus.scan(scan);
    s.stayInPass = true;
    ASSERT_TRUE(b.jobs->run(s).ok());
    ASSERT_TRUE(b.link->IsKrCanPass());
    b.bus.choose(b.keypad());
    ASSERT_GE(b.bus.chosen(), 0);

    CanModules jobs(b.bus);
    CanModuleTarget pick;
    pick.item = b.bus.chosen();
    pick.stayInPass = true;

    // A write the module cannot take is refused before anything is sent.
    const int framesBefore = b.ctl.state().can.bus.framesReceived();
    CanKeysRequest bad;
    bad.module = pick;
    bad.setInputs.push_back({9, {1, 12, ""}});
    CanKeysOutcome out;
    JobOutcome o = b.jobs->run(jobs.keys(bad, out));
    EXPECT_EQ(o.end, JobEnd::Refused);
    EXPECT_EQ(o.error, "module Switch inputs (buttons/codepad) (ID 0348) has call inputs 1 to 8");
    EXPECT_EQ(b.ctl.state().can.bus.framesReceived(), framesBefore) << "nothing reached the bus";

    CanKeysRequest good;
    good.module = pick;
    good.setInputs.push_back({2, {1, 12, ""}});
    good.read = false;
    o = b.jobs->run(jobs.keys(good, out));
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(sim::keyModuleState(b.simKeypad()).inputs[2], (sim::SimKeyCode{1, 12}));
    EXPECT_TRUE(b.link->IsKrCanPass()) << "the window's jobs stay on the bus";

    // A key-code file of another layout is refused with nothing sent: the keypad keeps its
    // codes. Once the engineer agrees it is written, with a warning; the positions it does
    // not define are cleared.
    CanKeysRequest load;
    load.module = pick;
    load.read = false;
    TDeviceInfo file;
    file.cDVhwVer = 45;
    file.sDVfileName = "norvix.txt";
    file.kcDVcall[1] = {1, 5, ""};
    load.loaded = file;
    const int framesBeforeLoad = b.ctl.state().can.bus.framesReceived();
    o = b.jobs->run(jobs.keys(load, out));
    EXPECT_EQ(o.end, JobEnd::Refused);
    EXPECT_NE(o.error.find("norvix.txt was saved from hardware version 45, whose keys are laid out unlike those of "
                           "module Switch inputs (buttons/codepad) (ID 0348) (version 1)"),
              std::string::npos)
        << o.error;
    EXPECT_EQ(b.ctl.state().can.bus.framesReceived(), framesBeforeLoad) << "nothing reached the bus";
    EXPECT_EQ(sim::keyModuleState(b.simKeypad()).inputs[2], (sim::SimKeyCode{1, 12}));
    load.loadOtherLayout = true;
    o = b.jobs->run(jobs.keys(load, out));
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(o.warnings, (std::vector<std::string>{"norvix.txt was saved from hardware version 45; module Switch "
                                                    "inputs (buttons/codepad) (ID 0348) is version 1"}));
    EXPECT_EQ(out.written, 8 + 18);
    EXPECT_EQ(sim::keyModuleState(b.simKeypad()).inputs[1], (sim::SimKeyCode{1, 5}));
    EXPECT_EQ(sim::keyModuleState(b.simKeypad()).inputs[2], (sim::SimKeyCode{}));

    // A new list keeps the choice; the sub-type change is read back and keeps it too.
    ASSERT_TRUE(b.jobs->run(s).ok());
    ASSERT_EQ(b.bus.chosen(), b.keypad());
    CanSubTypeOutcome st;
    o = b.jobs->run(jobs.subType({pick, 4}, st));
    EXPECT_EQ(o.end, JobEnd::Refused);
    EXPECT_EQ(o.error, "module Switch inputs (buttons/codepad) (ID 0348) can be set to sub-type 1 or 51 only");
    pick.item = b.bus.chosen();
    o = b.jobs->run(jobs.subType({pick, 51}, st));
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(st.readBack, 51);
    EXPECT_GE(b.bus.chosen(), 0);
    EXPECT_EQ(b.bus.module(b.bus.chosen()).cDVhwVer, 51);

    // Leaving: the controller is handed back at its PC menu.
    Job leave;
    leave.name = "leave";
    leave.pass = PassThrough::Can;
    leave.work = [](JobContext&) { return JobOutcome::done(); };
    ASSERT_TRUE(b.jobs->run(leave).ok());
    EXPECT_FALSE(b.link->IsKrCanPass());
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
}

// Keeping one colour of an RGB key keeps the key's other two as they are (none is lost at
// the module's restart); a slider's preview reads back nothing but its own channel.
TEST(CanModuleJobsOnTheBus, KeyColoursKeptTogetherAndPreviewsReadOneChannel) {
    ModuleJobBench b;
    CanModules jobs;
    CanLightsResult out;
    CanLightsRequest keep;
    keep.channel = 6;  // key row 0 col 0 green
    keep.level = 0;
    keep.keep = true;
    CanModuleTarget at = CanModuleTarget::at(1, 0);
    at.type = 13;
    at.stayInPass = true;
    ASSERT_TRUE(b.jobs->run(jobs.lights(at, keep, out)).ok());
    const sim::CanModuleParts& p = b.simKeypad().parts;
    EXPECT_EQ((std::array<int, 3>{p.keeps[5], p.keeps[6], p.keeps[7]}), (std::array<int, 3>{1, 1, 1}));
    EXPECT_EQ(p.keeps[8], 0) << "the next key is left alone";
    ASSERT_EQ(out.levels.size(), 20u);

    CanLightsRequest preview;
    preview.channel = 0;
    preview.level = 40;
    preview.onlyWritten = true;
    CanModuleTarget same = CanModuleTarget::of(out.module);
    same.stayInPass = true;
    const int framesBefore = b.ctl.state().can.bus.framesReceived();
    ASSERT_TRUE(b.jobs->run(jobs.lights(same, preview, out)).ok());
    EXPECT_LE(b.ctl.state().can.bus.framesReceived() - framesBefore, 3) << "two writes and one read";
    EXPECT_EQ(p.level[0], 40);
    ASSERT_EQ(out.levels.size(), 20u) << "the other channels are kept as read";
    EXPECT_EQ(out.levels[0].level, 40);
}

// Files of another version load when its keys are laid out alike (same rows, first row,
// columns, call inputs, buttons in the matrix); any difference refuses them.
TEST(KeyFileLayout, AlikeVersionsLoadOthersAreRefused) {
    const struct {
        int file, module;
        bool fits;
    } cases[] = {
        {1, 1, true},    {3, 8, true},     {15, 23, true},  // the same layout
        {45, 1, false},  {2, 3, false},    {1, 7, false},   // rows, columns, inputs differ
        {45, 3, false},  // the same rows and columns, from another first row
    };
    for (const auto& c : cases) {
        TDeviceInfo file;
        file.cDVhwVer = static_cast<std::uint8_t>(c.file);
        EXPECT_EQ(keyFileLayoutMismatch(file, c.module, "m").empty(), c.fits) << c.file << " on " << c.module;
    }
}

}  // namespace
}  // namespace kr::test

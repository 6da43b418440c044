// The transfer runner against the simulated controller in-process, tick by tick: every data
// set goes up and comes back unchanged; failures leave the store as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/settings/SettingsContext.h"
#include "link/KrLink.h"
#include "shell/ActivityLogForm.h"
#include "shell/Transfer.h"
#include "sim/Controller.h"
#include "sim/PcTransfer.h"
#include "sim/SimPort.h"
#include "support/BorrowedPort.h"
#include "support/EngineStates.h"

namespace kr::test {
namespace {

using shell::TransferOutcome;
using shell::TransferRequest;
using shell::TransferRunner;

// Both paths come from macros the build defines. kCallPoints is also the file the simulator sends
// back in the download fault case.
const std::string kFiles = KR_TEST_DATA_DIR;
const std::string kCallPoints = std::string(KR_SOURCE_DIR) + "/tests/shell/files/callpoints.txt";

// An engine logged in at the simulated controller's PC menu.
struct SimBench {
    // ctl is declared before port, so it is built first and port can be constructed on it. The
    // link opens only through a factory that borrows that port. It is marked open at firmware
    // 3.120, the same version withPcStart gives the simulator, and then left at the PC menu.
    explicit SimBench(sim::SimConfig cfg = {}) : ctl(withPcStart(cfg)), port(ctl) {
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM");
        link->setBaudRate(9);  // 115200: the line is not the bound here
        link->tick();
        link->openSerialPort(false, false);
        markPortOpen(*link);
        markFirmware(*link, 3, 120);
        link->setNoKrTransferOn(true);
        restAtPcMenu(*link);
        std::string error;
        // A failed preload is recorded as a non-fatal failure, and the bench is still usable for
        // the rest of the test.
        if (!sim::preloadDataSets(ctl, error)) ADD_FAILURE() << error;
    }
    // Whatever the caller's configuration says, start and firmware are overridden, so the
    // simulated controller and the link agree.
    static sim::SimConfig withPcStart(sim::SimConfig cfg) {
        cfg.start = "pc";
        cfg.firmwareVersion = 3;
        cfg.firmwareRevision = 120;
        return cfg;
    }
    // The wait step captures this, so the bench must stay where it is while a request built here
    // is in use. Each step ticks the link once and moves the simulated port on by 10.
    TransferRequest request(TransferSet set) {
        TransferRequest r;
        r.set = set;
        r.waitStep = [this] {
            link->tick();
            port.advance(10);
        };
        return r;
    }
    sim::Controller ctl;
    sim::SimPort port;
    std::unique_ptr<TKrLink> link;
};

// read loads a data set from a file into the store, and lines renders it back as file lines for
// comparison.
struct SetCase {
    TransferSet set;
    const char* file;
    std::function<KrReadResult(TKrData&, const std::string&)> read;
    std::function<std::vector<std::string>(const TKrData&)> lines;
};

// The call points reader returns a different type, so its result is cast to KrReadResult to fit
// the shared signature.
const SetCase kCases[] = {
    {TransferSet::CallPoints, "../../shell/files/callpoints.txt",
     [](TKrData& d, const std::string& f) { return static_cast<KrReadResult>(d.cp.ReadCpFromFile(f)); },
     [](const TKrData& d) { return d.cp.MakeCpFileLines(); }},
    {TransferSet::IncomingNumbers, "incoming/golden.txt",
     [](TKrData& d, const std::string& f) { return d.ic.ReadIcFromFile(f); },
     [](const TKrData& d) { return d.ic.MakeIcFileLines(); }},
    {TransferSet::EntryCodes, "entrycodes/golden.txt",
     [](TKrData& d, const std::string& f) { return d.ec.ReadEcFromFile(f); },
     [](const TKrData& d) { return d.ec.MakeEcFileLines(); }},
    {TransferSet::TimePeriods, "timeperiods/golden.txt",
     [](TKrData& d, const std::string& f) { return d.tp.ReadTpFromFile(f); },
     [](const TKrData& d) { return d.tp.MakeTpFileLines(); }},
    {TransferSet::DisplayMessages, "messages/golden.txt",
     [](TKrData& d, const std::string& f) { return d.dm.ReadDmFromFile(f); },
     [](const TKrData& d) { return d.dm.MakeDmFileLines(); }},
};

// Each set gets a fresh bench. It is uploaded from its file and then downloaded into an empty
// store over the same link, so the simulator's copy is what comes back.
TEST(TransferRunner, EverySetGoesUpAndComesBackTheSame) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        SimBench b;
        TKrData sent;
        ASSERT_TRUE(c.read(sent, kFiles + "/" + c.file).ok);
        TransferRunner up(*b.link, sent);
        const TransferOutcome u = up.upload(b.request(c.set));
        ASSERT_TRUE(u.ok) << u.error;
        EXPECT_GT(u.rows, 0u);

        TKrData back;
        TransferRunner down(*b.link, back);
        const TransferOutcome d = down.download(b.request(c.set));
        ASSERT_TRUE(d.ok) << d.error;
        const auto a = c.lines(sent), z = c.lines(back);
        // The title line carries what the controller reports about itself.
        ASSERT_EQ(a.size(), z.size());
        // The sizes are asserted first, so the two tails after the title line can be compared line
        // for line.
        EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end()), std::vector<std::string>(z.begin() + 1, z.end()));
    }
}

// Both upload faults cut in after two lines. The download fault needs the simulator to hold call
// points to send, which is why it is given kCallPoints.
TEST(TransferRunner, FailedTransfersSayWhyAndChangeNothing) {
    const struct {
        const char* name;
        std::function<void(sim::SimTransferConfig&)> fault;
        bool upload;
    } cases[] = {
        {"early prompt", [](sim::SimTransferConfig& t) { t.earlyPromptAfterLines = 2; }, true},
        {"carrier lost", [](sim::SimTransferConfig& t) { t.carrierLossAfterLines = 2; }, true},
        {"no END", [](sim::SimTransferConfig& t) { t.noEnd = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig cfg;
        c.fault(cfg.transfer);
        if (!c.upload) cfg.transfer.callPointsFile = kCallPoints;
        SimBench b(cfg);
        TKrData data;
        if (c.upload) {
            ASSERT_TRUE(data.cp.ReadCpFromFile(kCallPoints).ok);
            // The insert makes the local store differ from the file. The checks below then show
            // that a failed upload neither rolls back the local rows nor clears the modified flag.
            ASSERT_TRUE(data.cp.CpInsert(TCpData{}, 0, true));  // a change not yet on the controller
        }
        const auto before = data.cp.MakeCpFileLines();
        TransferRunner r(*b.link, data);
        const TransferOutcome o = c.upload ? r.upload(b.request(TransferSet::CallPoints))
                                           : r.download(b.request(TransferSet::CallPoints));
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.error.empty());
        // The store is compared as rendered lines. In the download case the store starts empty, so
        // it must still render as empty.
        EXPECT_EQ(data.cp.MakeCpFileLines(), before);
        if (c.upload) {
            EXPECT_TRUE(data.cp.IsCpModified());
        }
    }
}

TEST(TransferRunner, ActivityLogComesAsTheControllerSentIt) {
    sim::SimConfig cfg;
    cfg.transfer.logEntries = 25;
    SimBench b(cfg);
    TKrData data;
    TransferRunner r(*b.link, data);
    TransferRequest req = b.request(TransferSet::SummaryLog);
    req.logRange.startIdx = 1;
    req.logRange.endIdx = 25;
    const TransferOutcome o = r.download(req);
    ASSERT_TRUE(o.ok) << o.error;
    int entries = 0;
    // Only lines whose first character is a digit 1 to 9 are counted as entries, so header or
    // blank lines do not count.
    for (const auto& l : o.logLines)
        if (!l.empty() && l[0] >= '1' && l[0] <= '9') ++entries;
    EXPECT_EQ(entries, 25) << ::testing::PrintToString(o.logLines);
}

// The range the activity log page keeps in the settings is the range the controller is
// told: its index bounds cut the log, a date bound is typed as a date.
TEST(TransferRunner, TheSettingsLogRangeReachesTheController) {
    sim::SimConfig cfg;
    cfg.transfer.logEntries = 25;
    SimBench b(cfg);
    TKrData data;
    TransferRunner r(*b.link, data);

    data::TKyRen k;
    // Bounds 6 and 10 should return the entries numbered 6 through 10 inclusive, five lines in
    // all.
    k.nKRcommLogStartIdx = 6;
    k.nKRcommLogEndIdx = 10;
    TransferRequest req = b.request(TransferSet::SummaryLog);
    req.logRange = shell::logRangeFromSettings(k);
    TransferOutcome o = r.download(req);
    ASSERT_TRUE(o.ok) << o.error;
    std::vector<std::string> firsts;
    for (const auto& l : o.logLines)
        if (!l.empty() && l[0] >= '1' && l[0] <= '9') firsts.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(firsts, (std::vector<std::string>{"6", "7", "8", "9", "10"})) << ::testing::PrintToString(o.logLines);

    // A start date from the settings: typed as dd/mm/yyyy, the end stays an index.
    k.bKRcommLogStartDate = true;
    // The date 2001-02-03 at 17:30 reaches the controller as day 03/02/2001, with the time of day
    // dropped. The end bound, still 10 from before, stays an index.
    k.tdKRcommLogStartDate = data::civilToDateTime({2001, 2, 3, 17, 30, 0});
    req = b.request(TransferSet::SummaryLog);
    req.logRange = shell::logRangeFromSettings(k);
    o = r.download(req);
    ASSERT_TRUE(o.ok) << o.error;
    const sim::DataSets& d = b.ctl.state().data;
    ASSERT_EQ(d.logStart.kind, sim::LogBound::Kind::Day);
    EXPECT_EQ(sim::dayMonthYear(d.logStart.day), "03/02/2001");
    ASSERT_EQ(d.logEnd.kind, sim::LogBound::Kind::Index);
    EXPECT_EQ(d.logEnd.index, 10);
}

// An empty store gives a failed outcome flagged nothingToSend, rather than a call-points upload.
TEST(TransferRunner, NothingToSendIsNotAnUpload) {
    SimBench b;
    TKrData empty;
    TransferRunner r(*b.link, empty);
    const TransferOutcome o = r.upload(b.request(TransferSet::CallPoints));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.nothingToSend);
}

// What the status line says when one set's transfer ended, whichever way it went.
TEST(TransferEndedText, SaysWhatBecameOfTheSet) {
    // The second argument selects the wording: true gives "uploaded", false gives "downloaded". A
    // count of 1 takes the singular "record".
    TransferOutcome ok;
    ok.ok = true;
    ok.rows = 5;
    EXPECT_EQ(shell::transferEndedText(TransferSet::CallPoints, false, ok), "Call points downloaded: 5 records");
    ok.rows = 1;
    EXPECT_EQ(shell::transferEndedText(TransferSet::EntryCodes, true, ok), "Entry codes uploaded: 1 record");
    TransferOutcome erased = ok;
    // The erased outcome keeps ok and rows from before, yet its text ignores the count.
    erased.erased = true;
    EXPECT_EQ(shell::transferEndedText(TransferSet::CallPoints, true, erased), "Call points erased on the Device");
    TransferOutcome failed;
    failed.error = "no reply";
    EXPECT_EQ(shell::transferEndedText(TransferSet::TimePeriods, false, failed), "Time periods: download failed: no reply");
    TransferOutcome empty;
    empty.nothingToSend = true;
    EXPECT_EQ(shell::transferEndedText(TransferSet::IncomingNumbers, true, empty), "Incoming numbers: nothing to upload");
}

}  // namespace
}  // namespace kr::test

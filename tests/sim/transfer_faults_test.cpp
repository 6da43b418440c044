// The simulated controller's transfer faults and timing: a controller that hangs, loses
// the carrier or returns to its prompt in the middle of an upload, reports the end of the
// data differently, takes time to process, or sends a download with a prompt inside a
// field, without its end line, or with a long pause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Controller.h"
#include "sim/PcTransfer.h"
#include "support/SimSession.h"

namespace {

using kr::sim::Controller;
using kr::sim::DataSetKind;
using kr::sim::SimConfig;
using kr::sim::SimTransferConfig;

const std::string kPrompt = "\r\nPC[";
const std::vector<std::string> kList = {"KY-REN\tSER:123456\tERASE\tSite", "GROUP\tID\tNAME", "1\t101\tSmith",
                                        "1\t102\tJones", "END", ""};

std::string listBytes() {
    std::string out;
    for (const auto& l : kList) out += l + "\r";
    return out + "\x1A";
}

// A controller in the PC menu with the separator set to TAB and the given transfer knobs.
struct Sim : kr::test::SimSession {
    explicit Sim(SimTransferConfig t) : SimSession([&] {
        SimConfig cfg;
        cfg.start = "pc";
        cfg.transfer = t;
        return cfg;
    }()) {
        send("600\r9\r");
    }
    std::size_t callPoints() { return c.state().data.table(DataSetKind::CallPoints).size(); }
};

TEST(SimTransferFaults, UploadInterruptedAfterNLines) {
    // Hangs: nothing more is answered, not even the end of file, ESC or a new command.
    {
        SimTransferConfig t;
        t.stopAfterLines = 2;
        Sim s(t);
        EXPECT_EQ(s.send("101\r"), "\r\nSend file now...\r\n");
        EXPECT_EQ(s.send(listBytes()), "");
        EXPECT_EQ(s.after(120000), "");
        EXPECT_EQ(s.send("\x1b\r991\r"), "");
        EXPECT_EQ(s.callPoints(), 0u);
    }
    // Loses the carrier: "NO CARRIER", logged out, nothing stored; the rest of the list
    // reaches the passcode prompt.
    {
        SimTransferConfig t;
        t.carrierLossAfterLines = 3;
        Sim s(t);
        s.send("101\r");
        const std::string out = s.send(listBytes());
        EXPECT_EQ(out.rfind("\r\nNO CARRIER\r\n", 0), 0u) << out;
        EXPECT_EQ(out.find("PC["), std::string::npos) << out;
        EXPECT_EQ(s.c.mode(), Controller::Mode::LoggedOut);
        EXPECT_EQ(s.callPoints(), 0u);
    }
    // Returns to the PC menu: the lines after that are taken as PC-menu input.
    {
        SimTransferConfig t;
        t.earlyPromptAfterLines = 2;
        Sim s(t);
        s.send("101\r");
        const std::string out = s.send(listBytes());
        EXPECT_EQ(out.rfind(kPrompt, 0), 0u) << out;
        EXPECT_EQ(out.find("End of file"), std::string::npos) << out;
        EXPECT_EQ(s.c.mode(), Controller::Mode::PcMenu);
        EXPECT_FALSE(s.c.taskRunning());
        EXPECT_EQ(s.callPoints(), 0u);
    }
}

TEST(SimTransferFaults, EndOfUploadReportedAsEndFoundInData) {
    SimTransferConfig t;
    t.endFoundInData = true;
    Sim s(t);
    s.send("101\r");
    EXPECT_EQ(s.send(listBytes()), "Begin erase...\r\nCP: 1\r\nCP: 2\r\nEND found (in data)...\r\n" + kPrompt);
    // A list without its END line still ends with "End of file...".
    s.send("101\r");
    EXPECT_EQ(s.send("KY-REN\tSER:1\t\t\rID\r103\r\x1A"), "CP: 1\r\nEnd of file...\r\n" + kPrompt);
}

TEST(SimTransferFaults, ProcessingTakesTheConfiguredTime) {
    SimTransferConfig t;
    t.eraseMs = 500;
    t.processMsPerRecord = 100;
    Sim s(t);
    s.send("101\r");
    EXPECT_EQ(s.send(listBytes()), "Begin erase...\r\n");
    EXPECT_EQ(s.after(599), "");
    EXPECT_EQ(s.after(1), "CP: 1\r\n");
    EXPECT_EQ(s.after(99), "");
    EXPECT_EQ(s.after(1), "CP: 2\r\nEnd of file...\r\n" + kPrompt);
    EXPECT_FALSE(s.c.taskRunning());
}

TEST(SimTransferFaults, DownloadFaults) {
    const std::string title = "\r\nKY-REN\tSer:123456\r\nGROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1";
    const std::string row1 = "1\t101\tSmith\t*\t*\t*\t*\t*\t*\t*";
    const std::string row2 = "\r\n1\t102\tJones\t*\t*\t*\t*\t*\t*\t*";
    const struct {
        const char* name;
        SimTransferConfig t;
        std::string expected;
    } cases[] = {
        {"plain", {}, title + "\r\n" + row1 + row2 + "\r\nEND" + kPrompt},
        {"prompt in data", [] { SimTransferConfig t; t.pcPromptInData = true; return t; }(),
         title + "\r\n1\tPC[101\tSmith\t*\t*\t*\t*\t*\t*\t*" + row2 + "\r\nEND" + kPrompt},
        {"no END", [] { SimTransferConfig t; t.noEnd = true; return t; }(), title + "\r\n" + row1 + row2 + kPrompt},
    };
    for (const auto& tc : cases) {
        Sim s(tc.t);
        s.send("101\r" + listBytes());
        EXPECT_EQ(s.send("102\r"), tc.expected) << tc.name;
    }

    // The prompt inside a field also reaches the first entry of a log; without END the
    // log's end mark is left out.
    SimTransferConfig t;
    t.pcPromptInData = true;
    t.noEnd = true;
    t.logEntries = 2;
    Sim s(t);
    std::string error;
    ASSERT_TRUE(kr::sim::preloadDataSets(s.c, error)) << error;
    const std::string log = s.send("503\r");
    EXPECT_NE(log.find("\r\n--- Start of log ---\r\n1 PC["), std::string::npos) << log;
    EXPECT_EQ(log.find("End of log"), std::string::npos) << log;
}

TEST(SimTransferFaults, DownloadStallsAfterNLines) {
    SimTransferConfig t;
    t.stallDownloadAfterLines = 2;  // title and column titles
    t.stallMs = 45000;
    Sim s(t);
    s.send("101\r" + listBytes());
    const std::string head = s.send("102\r");
    EXPECT_EQ(head.rfind("\r\nKY-REN\tSer:123456\r\nGROUP\t", 0), 0u) << head;
    EXPECT_EQ(head.find("Smith"), std::string::npos) << head;
    EXPECT_EQ(s.after(44999), "");
    const std::string rest = s.after(1);
    EXPECT_EQ(rest.rfind("\r\n1\t101\tSmith", 0), 0u) << rest;
    EXPECT_NE(rest.rfind("\r\nEND" + kPrompt), std::string::npos) << rest;

    // Without a stall time the download never goes on.
    t.stallMs = 0;
    Sim never(t);
    never.send("101\r" + listBytes());
    never.send("102\r");
    EXPECT_EQ(never.after(600000), "");
    EXPECT_TRUE(never.c.taskRunning());
}

}  // namespace

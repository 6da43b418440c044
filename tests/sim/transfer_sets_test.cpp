// The simulated controller's side of the data set transfers, driven byte by byte as the
// engine drives it: settings, uploads with their echoes, downloads, memory use, display
// messages on both sides of the bank firmware, logs by index and by date, preloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/Controller.h"
#include "sim/PcTransfer.h"
#include "support/SimSession.h"

namespace {

using kr::sim::Controller;
using kr::sim::DataSetKind;
using kr::sim::parseCivilTime;
using kr::sim::SimConfig;

const std::string kPrompt = "\r\nPC[";
const std::string kCtrlZ = "\x1A";

SimConfig atPcMenu(const std::string& firmware = "3.82") {
    SimConfig cfg;
    cfg.start = "pc";
    cfg.setFirmware(firmware);
    cfg.info.clockStart = parseCivilTime("2024-03-05 12:00:00");
    return cfg;
}

// A controller in the PC menu whose clock stands still.
struct Sim : kr::test::SimSession {
    explicit Sim(SimConfig cfg = atPcMenu()) : SimSession(std::move(cfg)) { stillClock(); }
    // The list the engine sends: lines ended by CR, a last line holding only CR, then CTRL-Z.
    std::string upload(const std::string& cmd, const std::vector<std::string>& lines) {
        EXPECT_EQ(send(cmd + "\r"), "\r\nSend file now...\r\n");
        std::string body;
        for (const auto& l : lines) body += l + "\r";
        return send(body + "\r" + kCtrlZ);
    }
};

const std::string kTitleErase = "KY-REN\tSER:123456\tERASE\tMain Street";
const std::string kTitle = "KY-REN\tSER:123456\t\tMain Street";

TEST(SimTransfer, CallPointsUploadedAreDownloadedBackWithTheEchoes) {
    Sim s;
    EXPECT_EQ(s.send("600\r9\r"), "\r\nData separator (ASCII code): " + kPrompt);
    const std::string report = s.upload("101", {kTitleErase, "GROUP\tID\tNAME\tDIAL1", "1\t101\tSmith\t07700900101",
                                                "1\t102\tJones\t", "2\t201\tPorter's Lodge\t0123", "END"});
    EXPECT_EQ(report, "Begin erase...\r\nCP: 1\r\nCP: 2\r\nCP: 3\r\nEnd of file...\r\n" + kPrompt);
    EXPECT_EQ(s.send("701\r"), "\r\nIn use 3" + kPrompt);

    // Every column the controller keeps; an empty field is printed as the blank field char.
    EXPECT_EQ(s.send("102\r"),
              "\r\nKY-REN\tSer:123456"
              "\r\nGROUP\tID\tNAME\tSMS\tMATCH\tALERT\tDIAL1\tRING1\tTIMES1\tMEDIA1"
              "\r\n1\t101\tSmith\t*\t*\t*\t07700900101\t*\t*\t*"
              "\r\n1\t102\tJones\t*\t*\t*\t*\t*\t*\t*"
              "\r\n2\t201\tPorter's Lodge\t*\t*\t*\t0123\t*\t*\t*"
              "\r\nEND" + kPrompt);

    // Without the erase mark the upload merges: the same ID replaces its whole record in place,
    // a new ID is added, and a column the controller did not have is kept.
    EXPECT_EQ(s.upload("101", {kTitle, "ID\tNAME\tDIAL2", "102\tJones-Brown\t*", "301\tCaretaker\t07700900301", "END"}),
              "CP: 1\r\nCP: 2\r\nEnd of file...\r\n" + kPrompt);
    const std::string rows = s.send("102\r");
    EXPECT_NE(rows.find("\tMEDIA1\tDIAL2\r\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\r\n*\t102\tJones-Brown\t*\t*\t*\t*\t*\t*\t*\t*\r\n2\t201\t"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\r\n*\t301\tCaretaker\t*\t*\t*\t*\t*\t*\t*\t07700900301\r\nEND"), std::string::npos) << rows;
    EXPECT_EQ(s.send("701\r"), "\r\nIn use 4" + kPrompt);

    // A bulk erase (title line and END only) empties the set.
    EXPECT_EQ(s.upload("101", {kTitleErase, "END"}), "Begin erase...\r\nEnd of file...\r\n" + kPrompt);
    EXPECT_EQ(s.send("701\r"), "\r\nIn use 0" + kPrompt);
}

TEST(SimTransfer, EachSetEchoesItsRecordsAndIsReadBackWithItsOwnCommand) {
    const struct {
        const char* up;
        const char* down;
        const char* memory;
        std::vector<std::string> lines;
        std::string report;
        const char* firstRow;
    } cases[] = {
        {"1101", "1102", "704", {kTitleErase, "CLI\tNAME", "07700900123\tMr Smith", "07700900456\tDr Who", "END"},
         "Begin erase...\r\nCLI: 1\r\nCLI: 2\r\nEnd of file...\r\n", "07700900123\tMr Smith\t*"},
        {"201", "202", "702", {kTitle, "TONE\tCODE\tSPECIAL\tNAME\tP0S1RA", "\t1234\t\tFront door\tP", "END"},
         "EC: 1\r\nEnd of file...\r\n", "*\t1234\t*\tFront door\t*\t*\t*\tP"},
        {"301", "302", nullptr, {kTitleErase, "PERIOD\tSTART TIME\tEND TIME", "1\t08:00\t18:00", "3\t22:00\t06:00", "END"},
         "Begin erase...\r\nScanning...\r\nEnd of file...\r\n", "1\t08:00\t18:00\t*"},
    };
    for (const auto& tc : cases) {
        Sim s;
        s.send("600\r9\r");
        EXPECT_EQ(s.upload(tc.up, tc.lines), tc.report + kPrompt) << tc.up;
        const std::string down = s.send(std::string(tc.down) + "\r");
        EXPECT_NE(down.find("\r\n" + std::string(tc.firstRow)), std::string::npos) << tc.down << ": " << down;
        EXPECT_NE(down.rfind("\r\nEND" + kPrompt), std::string::npos) << down;
        if (tc.memory) {
            EXPECT_NE(s.send(std::string(tc.memory) + "\r").find("In use "), std::string::npos);
        }
    }
}

TEST(SimTransfer, SeparatorAndBlankFieldCharShapeTheText) {
    // Before the PC sets the separator the controller splits at commas: a TAB list is one field per line.
    Sim s(atPcMenu("3.94"));
    EXPECT_EQ(s.upload("101", {kTitle, "GROUP\tID\tNAME", "1\t101\tSmith", "END"}), "CP: 1\r\nEnd of file...\r\n" + kPrompt);
    EXPECT_EQ(s.send("102\r").find("\r\n1\t101\tSmith"), std::string::npos);

    s.send("600\r9\r");
    s.upload("101", {kTitleErase, "GROUP\tID\tNAME", "1\t101\tSmith", "END"});
    EXPECT_EQ(s.send("204\r0\r"), "\r\nBlank field char (ASCII code, 0 none): " + kPrompt);
    EXPECT_NE(s.send("102\r").find("\r\n1\t101\tSmith\t\t\t\t\t\t\t\r\nEND"), std::string::npos);

    // Before revision 94 the blank field command is unknown: the value after it is taken
    // as a command of its own, and 0 leaves the PC menu.
    Sim old(atPcMenu("3.93"));
    EXPECT_EQ(old.send("204\r0\r"), "\r\nOK" + kPrompt + "\r\nGoodbye\r\n");
    EXPECT_EQ(old.c.mode(), Controller::Mode::LoggedOut);
}

TEST(SimTransfer, DisplayMessagesUseBanksOnlyFromFirmware153) {
    const std::vector<std::string> panel2 = {kTitleErase, "PANEL\tMESSAGE\tLINE1\tLINE2",
                                             "2\tWELCOME (IDLE)\tHELLO\tWORLD", "2\tUSER 40\tFLAT 1\tSMITH", "END"};
    // 1.53: the bank is chosen with 1000; uploads go into it and downloads read the selected bank and panel.
    {
        Sim s(atPcMenu("1.53"));
        s.send("600\r9\r");
        EXPECT_EQ(s.send("1000\r31\r"), "\r\nDisplay message bank: " + kPrompt);
        EXPECT_EQ(s.upload("1001", panel2), "Begin erase...\r\nDMP: 1\r\nDMP: 2\r\nEnd of file...\r\n" + kPrompt);
        EXPECT_EQ(s.send("1010\r2\r"), "\r\nDisplay message panel (0-7): " + kPrompt);
        EXPECT_EQ(s.send("1012\r"), "\r\nDisp msgs: 2" + kPrompt);
        EXPECT_EQ(s.send("1002\r"), "\r\nKY-REN\tSer:123456\r\nPANEL\tMESSAGE\tLINE1\tLINE2\tLINE3\tLINE4"
                                    "\r\n2\tWELCOME (IDLE)\tHELLO\tWORLD\t*\t*\r\n2\tUSER 40\tFLAT 1\tSMITH\t*\t*"
                                    "\r\nEND" + kPrompt);
        s.send("1011\r2\r1013\r1\r");  // from the second message, one message
        EXPECT_EQ(s.send("1002\r").find("WELCOME"), std::string::npos);
        s.send("1000\r13\r");
        EXPECT_EQ(s.send("1012\r"), "\r\nDisp msgs: 0" + kPrompt);
        EXPECT_EQ(s.send("1002\r").find("USER 40"), std::string::npos);
    }
    // 1.52: no banks; 1000 is unknown and every upload goes to the one set of messages.
    {
        Sim s(atPcMenu("1.52"));
        s.send("600\r9\r");
        EXPECT_EQ(s.send("1000\r"), "\r\nOK" + kPrompt);
        EXPECT_EQ(s.upload("1001", panel2), "Begin erase...\r\nDMP: 1\r\nDMP: 2\r\nEnd of file...\r\n" + kPrompt);
        s.send("1010\r2\r");
        EXPECT_NE(s.send("1002\r").find("USER 40\tFLAT 1"), std::string::npos);
    }
}

TEST(SimTransfer, CapacityAndRequiredKeysLimitWhatIsStored) {
    Sim s(atPcMenu("3.82"));  // before revision 116: room for 900 incoming numbers
    s.send("600\r9\r");
    std::vector<std::string> lines = {kTitleErase, "CLI"};
    for (int i = 0; i < 901; ++i) lines.push_back("0770090" + std::to_string(1000 + i));
    lines.push_back("END");
    const std::string report = s.upload("1101", lines);
    EXPECT_NE(report.find("CLI: 900\r\nEnd of file"), std::string::npos);
    EXPECT_EQ(report.find("CLI: 901"), std::string::npos);
    EXPECT_EQ(s.send("704\r"), "\r\nIn use 900" + kPrompt);

    // A time period row without its number is not stored.
    EXPECT_EQ(s.upload("301", {kTitle, "PERIOD\tSTART TIME", "\t08:00", "10\t09:00", "END"}),
              "Scanning...\r\nEnd of file...\r\n" + kPrompt);
    EXPECT_EQ(s.c.state().data.table(DataSetKind::TimePeriods).size(), 1u);
}

TEST(SimTransfer, MemoryAnswersFollowTheConfigurationUntilASetIsDefined) {
    Sim s;
    EXPECT_EQ(s.send("701\r"), "\r\nIn use 123" + kPrompt);
    EXPECT_EQ(s.send("1012\r"), "\r\nDisp msgs: 12" + kPrompt);
    s.send("600\r9\r");
    s.upload("101", {kTitle, "ID", "7", "END"});
    EXPECT_EQ(s.send("701\r"), "\r\nIn use 1" + kPrompt);
}

TEST(SimTransfer, LogByIndexAndByDate) {
    SimConfig cfg = atPcMenu();
    cfg.transfer.logEntries = 6;  // one every 37 minutes up to 11:59 on 05/03/2024
    Sim s(cfg);
    std::string error;
    ASSERT_TRUE(kr::sim::preloadDataSets(s.c, error)) << error;
    const std::string bs10(10, '\b');

    // The entry shows the first entry's date; the PC erases it and types an index.
    EXPECT_EQ(s.send("501\r"), "\r\nEnter date (dd/mm/yyyy) [05/03/2024");
    EXPECT_EQ(s.send(bs10 + "2\r"), kPrompt);
    EXPECT_EQ(s.send("502\r" + bs10 + "3\r"), "\r\nEnter date (dd/mm/yyyy) [05/03/2024" + kPrompt);
    EXPECT_EQ(s.send("503\r"), "\r\nKY-REN,Ser:123456\r\n--- Start of log ---"
                               "\r\n2 Tue, 05/Mar/2024 09:31:00 Entry code used on panel 0"
                               "\r\n3 Tue, 05/Mar/2024 10:08:00 Door 1 opened"
                               "\r\n--- End of log ---" + kPrompt);
    const std::string detailed = s.send("504\r");
    EXPECT_NE(detailed.find("Door 1 opened\r\n  Input 1 active\r\n--- End"), std::string::npos) << detailed;

    // A date range takes whole days; an empty entry lifts the bound.
    s.send("501\r" + bs10 + "05/03/2024\r502\r" + bs10 + "\r");
    const std::string byDate = s.send("503\r");
    EXPECT_NE(byDate.find("\r\n1 Tue, 05/Mar/2024 08:54:00"), std::string::npos) << byDate;
    EXPECT_NE(byDate.find("\r\n6 Tue, 05/Mar/2024 11:59:00"), std::string::npos) << byDate;
    s.send("501\r" + bs10 + "06/03/2024\r");
    EXPECT_EQ(s.send("503\r").find("\r\n1 "), std::string::npos);
    EXPECT_EQ(s.send("501\r" + bs10 + "31/02/2024\r"), "\r\nEnter date (dd/mm/yyyy) [06/03/2024\r\nInvalid entry" + kPrompt);
}

TEST(SimTransfer, PreloadedFilesAreWhatTheDownloadsPrint) {
    char dir[] = "/tmp/kr_sim_sets_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string cp = std::string(dir) + "/sitet.txt", log = std::string(dir) + "/sitelog.txt",
                      bad = std::string(dir) + "/bad.txt";
    std::ofstream(cp, std::ios::binary) << "KY-REN\tSER:123456\tERASE\tSite\r\nGROUP\tID\tNAME\r\n1\t101\t*\r\n"
                                           "1\t102\tBrown\r\nEND\r\n";
    std::ofstream(log, std::ios::binary) << "KY-REN\tSer:123456\r\n--- Start of log ---\r\n"
                                            "5 Tue, 01/Feb/2022 10:00:00 Door 1 opened\r\n  Input 1 active\r\n"
                                            "6 Tue, 01/Feb/2022 10:05:00 Door 1 closed\r\n"
                                            "7a Tue,01/Feb/2022 garbled\r\n--- End of log ---\r\n";
    std::ofstream(bad, std::ios::binary) << "just one line\r\n";

    SimConfig cfg = atPcMenu();
    cfg.transfer.callPointsFile = cp;
    cfg.transfer.logFile = log;
    Sim s(cfg);
    std::string error;
    ASSERT_TRUE(kr::sim::preloadDataSets(s.c, error)) << error;
    s.send("600\r9\r");
    EXPECT_EQ(s.send("701\r"), "\r\nIn use 2" + kPrompt);
    EXPECT_NE(s.send("102\r").find("\r\n1\t101\t*\t*\t*\t*\t*\t*\t*\t*\r\n1\t102\tBrown\t"), std::string::npos);
    const std::string detailed = s.send("504\r");
    EXPECT_NE(detailed.find("\r\n5 Tue, 01/Feb/2022 10:00:00 Door 1 opened\r\n  Input 1 active\r\n6 Tue, 01/Feb/2022"),
              std::string::npos)
        << detailed;
    // A line is printed back as it was in the file, and is entry 7 for the log range.
    s.send("501\r" + std::string(10, '\b') + "7\r");
    EXPECT_EQ(s.send("503\r"), "\r\nKY-REN\tSer:123456\r\n--- Start of log ---\r\n7a Tue,01/Feb/2022 garbled"
                               "\r\n--- End of log ---" + kPrompt);

    SimConfig badCfg = atPcMenu();
    badCfg.transfer.timePeriodsFile = bad;
    Sim b(badCfg);
    EXPECT_FALSE(kr::sim::preloadDataSets(b.c, error));
    EXPECT_NE(error.find("bad.txt"), std::string::npos) << error;

    std::remove(cp.c_str());
    std::remove(log.c_str());
    std::remove(bad.c_str());
    ::rmdir(dir);
}

}  // namespace

// The simulated controller's information commands and clock entries, byte by byte.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/Controller.h"
#include "support/SimSession.h"

namespace {

using kr::sim::Controller;
using kr::sim::parseCivilTime;
using kr::sim::SimConfig;

// The PC prompt has no line end after it, so each expected answer below ends with exactly these
// bytes.
const std::string kPcPrompt = "\r\nPC[";

// A controller in the PC menu whose clock stands still at `start` (civil time).
SimConfig atPcMenu(const std::string& start = "2023-03-07 09:05:30") {
    SimConfig cfg;
    cfg.start = "pc";
    cfg.info.clockStart = parseCivilTime(start);
    return cfg;
}

struct Sim : kr::test::SimSession {
    // The clock is stilled in the constructor, so the TIME line and every clock() reading stay at
    // the start value until an entry changes it.
    explicit Sim(SimConfig cfg) : SimSession(std::move(cfg)) { stillClock(); }
    std::string clock() {
        const std::tm t = c.state().clock.fields();
        // std::tm counts years from 1900 and months from 0, so tm_year 123 and tm_mon 2 print as
        // 2023-03.
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                           t.tm_hour, t.tm_min, t.tm_sec);
    }
};

TEST(SimInfo, EachCommandAnswersItsKeyedLinesThenThePrompt) {
    SimConfig cfg = atPcMenu();
    cfg.serial = "654321";
    cfg.setFirmware("3.05");
    Sim s(cfg);
    const struct {
        const char* cmd;
        std::string answer;
    } cases[] = {
        {"1\r",
         "\r\nSER: 654321\r\nPCB: KR-MB7\r\nF/W: 3.05\r\nTTS: 1.2\r\nMDM: GSM\r\nmodel: SIM800C\r\n"
         "f/w: 1418B04SIM800C24\r\nimei: 860000000000001\r\nsim: 8944000000000000001"},
        {"2\r", "\r\nBRIDGE: GSM bridge"},
        {"16\r", "\r\nGMODEL: KR-GSM4"},
        {"3\r", "\r\nTIME: 09:05  Tue, 07/Mar/2023"},
        {"90\r", "\r\nAP:13"},
        {"91\r", "\r\nTP:2"},
        {"4\r", "\r\nPSU: 13.80/12.01"},
        {"5\r", "\r\nTEMP: 23.5C"},
        {"25\r", "\r\nHUMID: 45%"},
        {"10\r", "\r\n gsmop: Vodafone UK"},
        {"11\r", "\r\nRSSI: -71dBm (3)"},
        {"701\r", "\r\nIn use 123"},
        {"704\r", "\r\nIn use 45"},
        {"702\r", "\r\nIn use 6"},
        {"1012\r", "\r\nDisp msgs: 12"},
        {"24\r", "\r\nMODEL: 12;"},
    };
    // One session serves all cases, and each answer is compared whole: its keyed lines followed by
    // the prompt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(s.send(c.cmd), c.answer + kPcPrompt);
    }
    // Only the start of command 8's answer is checked, because rfind at position 0 works as a
    // prefix test.
    EXPECT_EQ(s.send("8\r").rfind("\r\nDFSEC1: 0123456789ABCDEF", 0), 0u);
}

TEST(SimInfo, OptionalLinesAreLeftOut) {
    SimConfig cfg = atPcMenu();
    cfg.info.moduleType.clear();
    cfg.info.humidity.clear();
    cfg.info.modem.clear();
    cfg.info.tts.clear();
    Sim s(cfg);
    EXPECT_EQ(s.send("16\r"), kPcPrompt);
    EXPECT_EQ(s.send("25\r"), kPcPrompt);
    const std::string report = s.send("1\r");
    EXPECT_EQ(report.find("MDM:"), std::string::npos);
    EXPECT_EQ(report.find("TTS:"), std::string::npos);
    // No firmware is set in this test, so the report shows the default version.
    EXPECT_NE(report.find("F/W: 3.82"), std::string::npos);
}

TEST(SimInfo, ModelNumberIsSetAndReadBack) {
    Sim s(atPcMenu());
    EXPECT_EQ(s.send("23\r"), "\r\nModel number: ");
    EXPECT_EQ(s.send("47\r"), kPcPrompt);
    EXPECT_EQ(s.send("24\r"), "\r\nMODEL: 47;" + kPcPrompt);
    // "x9" is not a number, so the model keeps the 47 entered above.
    s.send("23\rx9\r");  // not a number: unchanged
    EXPECT_EQ(s.c.state().productModel, 47);
}

TEST(SimInfo, TimeEntryShowsTheClockAndTakesBackspacedInput) {
    Sim s(atPcMenu());
    // The entry shows the current "09:05" with no closing bracket. Five backspaces clear it before
    // the new time is typed, and the seconds become 00 because hh:mm carries none.
    EXPECT_EQ(s.send("601\r"), "\r\nEnter time (hh:mm) [09:05");
    EXPECT_EQ(s.send("\b\b\b\b\b07:03\r"), kPcPrompt);
    EXPECT_EQ(s.clock(), "2023-03-07 07:03:00");

    EXPECT_EQ(s.send("602\r"), "\r\nEnter date (dd/mm/yyyy) [07/03/2023");
    // Ten backspaces clear the ten characters of "07/03/2023". The time of day set just above is
    // kept.
    EXPECT_EQ(s.send(std::string(10, '\b') + "05/03/2024\r"), kPcPrompt);
    EXPECT_EQ(s.clock(), "2024-03-05 07:03:00");
}

TEST(SimInfo, SecondsAreTakenFromRevision70On) {
    const struct {
        const char* firmware;
        const char* typed;
        const char* clock;
    } cases[] = {
        {"3.70", "070309", "2023-03-07 07:03:09"},
        {"3.69", "070309", "2023-03-07 09:05:30"},  // refused: the clock is unchanged
        {"3.69", "07:03", "2023-03-07 07:03:00"},
        {"3.94", "25:00", "2023-03-07 09:05:30"},
        {"3.94", "ab:cd", "2023-03-07 09:05:30"},
    };
    // From revision 70, six digits hhmmss are taken with their seconds, while 3.69 refuses them
    // and still takes hh:mm. Hour 25 and non-digits are refused, and every case ends at the
    // prompt.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " " + c.typed);
        SimConfig cfg = atPcMenu();
        cfg.setFirmware(c.firmware);
        Sim s(cfg);
        s.send("601\r");
        const std::string out = s.send(std::string(5, '\b') + c.typed + "\r");
        EXPECT_EQ(s.clock(), c.clock);
        EXPECT_EQ(out.substr(out.size() - kPcPrompt.size()), kPcPrompt);
    }
}

TEST(SimInfo, InvalidDatesAreRefused) {
    // The refusals cover April's 30 days, day 0, single-digit fields, and 29 February in a year
    // that is not a leap year.
    for (const char* typed : {"31/04/2024", "00/01/2024", "1/1/2024", "29/02/2023"}) {
        SCOPED_TRACE(typed);
        Sim s(atPcMenu());
        s.send("602\r");
        EXPECT_EQ(s.send(std::string(10, '\b') + typed + "\r"), "\r\nInvalid entry" + kPcPrompt);
        EXPECT_EQ(s.clock(), "2023-03-07 09:05:30");
    }
}

TEST(SimInfo, CivilTimeParsing) {
    // One day is 86400 seconds, so one second past gives 86401. Left-out seconds count as 00, so
    // 00:01 gives 60.
    EXPECT_EQ(parseCivilTime("1970-01-02 00:00:01"), 86401);
    EXPECT_EQ(parseCivilTime("1970-01-01 00:01"), 60);
    // The refusals cover February 30, month 13, a T separator, hour 24, trailing text and words.
    for (const char* bad : {"", "2024-02-30 10:00:00", "2024-13-01 10:00:00", "2024-01-01T10:00:00",
                            "2024-01-01 24:00:00", "2024-01-01 10:00:00x", "yesterday"})
        EXPECT_FALSE(parseCivilTime(bad)) << bad;
}

}  // namespace

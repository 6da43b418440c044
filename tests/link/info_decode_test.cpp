// The information decoders as pure functions: real-looking answers, and answers cut off,
// garbled or out of range.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/InfoDecode.h"

namespace kr::info {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

// The bound is the largest 32-bit int: 2147483647 is accepted and 2147483648 is refused, so input
// that would overflow gives no number instead of a wrapped one. A leading zero is read as decimal,
// so "082" gives 82. Empty text, any non-digit and a minus sign all give nullopt.
TEST(InfoDecodeText, DigitsToIntRefusesWhatIsNoSmallNumber) {
    EXPECT_EQ(digitsToInt("082"), 82);
    EXPECT_EQ(digitsToInt("2147483647"), 2147483647);
    EXPECT_EQ(digitsToInt("2147483648"), nullopt);
    EXPECT_EQ(digitsToInt("99999999999999999999999"), nullopt);
    EXPECT_EQ(digitsToInt(""), nullopt);
    EXPECT_EQ(digitsToInt("1a"), nullopt);
    EXPECT_EQ(digitsToInt("-1"), nullopt);
}

// The value is the text after the exact key up to the first \r or \n. The key must match in case
// and spacing, and the first occurrence wins. With no line end after the key the result is
// nullopt, never a shorter value. A key with nothing after it, as in "TEMP: \r", gives an empty
// string rather than nullopt.
TEST(InfoDecodeText, KeyedValuesNeedAnEndedLine) {
    const struct {
        const char* rx;
        Opt value;
    } cases[] = {
        {"\r\nTEMP: 23.5C\r\nPC[", "23.5C"},
        {"\r\nTEMP: 23.5C\nPC[", "23.5C"},
        {"TEMP: \r", ""},
        {"\r\nTEMP: 23.5", nullopt},  // cut off: not a shorter value
        {"\r\nTEMP:23.5C\r\n", nullopt},
        {"\r\ntemp: 23.5C\r\n", nullopt},
        {"\r\nTEMP: 1\r\nTEMP: 2\r\n", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        EXPECT_EQ(valueAfter(c.rx, "TEMP: "), c.value);
    }
    // Unlike valueAfter, lineFrom returns the whole line with its key included but without the
    // line break.
    EXPECT_EQ(lineFrom("x\r\nPSU: 13.80/12.01\r\n", "PSU: "), Opt("PSU: 13.80/12.01"));
}

TEST(InfoDecodeVersion, FullReport) {
    const VersionInfo v = decodeVersionInfo(
        "1\r\nSER: 123456\r\nPCB: KR-MB7\r\nF/W: 3.82\r\nTTS: 1.2\r\nMDM: GSM\r\nmodel: SIM800C\r\n"
        "f/w: R14.18\r\nimei: 860000000000001\r\nsim: 8944\r\nPC[");
    EXPECT_EQ(v.serial, Opt("123456"));
    EXPECT_EQ(v.pcb, Opt("KR-MB7"));
    // The numeric fields come from the text: firmVer is the part before the first dot and firmRev
    // the part after it, and each is then parsed to nFirmVer and nFirmRev.
    EXPECT_EQ(v.firmware, Opt("3.82"));  // "F/W: " and "f/w: " are different keys
    EXPECT_EQ(v.firmVer, "3");
    EXPECT_EQ(v.firmRev, "82");
    EXPECT_EQ(v.nFirmVer, 3);
    EXPECT_EQ(v.nFirmRev, 82);
    EXPECT_EQ(v.tts, Opt("1.2"));
    EXPECT_EQ(v.modem, Opt("GSM"));
    EXPECT_EQ(v.modemModel, Opt("SIM800C"));
    EXPECT_TRUE(v.modemIsSim800);
    EXPECT_EQ(v.modemFirmware, Opt("R14.18"));
    EXPECT_EQ(v.modemImei, Opt("860000000000001"));
    EXPECT_EQ(v.modemSim, Opt("8944"));
}

// Only digits are kept in each part, so "V2.07b" gives "2" and "07", and the number 7. Later dots
// are dropped, so "3.82.1" gives revision "821". An empty part, or one too big for an int, gives
// its text and nullopt.
TEST(InfoDecodeVersion, FirmwareTexts) {
    const struct {
        const char* fw;
        const char* ver;
        const char* rev;
        std::optional<int> nVer, nRev;
    } cases[] = {
        {"3.82", "3", "82", 3, 82},
        {"3.82.1", "3", "821", 3, 821},  // everything after the first dot is the revision
        {"V2.07b", "2", "07", 2, 7},
        {"4", "4", "", 4, nullopt},
        {".50", "", "50", nullopt, 50},
        {"abc", "", "", nullopt, nullopt},
        {"99999999999.1", "99999999999", "1", nullopt, 1},  // too big: no number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fw);
        // Each firmware text is wrapped as a single ended F/W line, so only the splitting of the
        // version string changes from case to case.
        const VersionInfo v = decodeVersionInfo(std::string("F/W: ") + c.fw + "\r\n");
        EXPECT_EQ(v.firmVer, c.ver);
        EXPECT_EQ(v.firmRev, c.rev);
        EXPECT_EQ(v.nFirmVer, c.nVer);
        EXPECT_EQ(v.nFirmRev, c.nRev);
    }
}

TEST(InfoDecodeVersion, MissingOrCutLinesSetNothing) {
    // The model line has no line end here, so it is ignored entirely: no model is stored and
    // modemIsSim800 stays false. The ended serial line is still taken.
    const VersionInfo v = decodeVersionInfo("\r\nSER: 123456\r\nmodel: SIM76");
    EXPECT_EQ(v.serial, Opt("123456"));
    EXPECT_FALSE(v.firmware);
    EXPECT_FALSE(v.nFirmVer);
    EXPECT_FALSE(v.modemModel);
    EXPECT_FALSE(v.modemIsSim800);
    // A model that is not a SIM800 is still stored as text but does not set the flag.
    const VersionInfo generic = decodeVersionInfo("model: SIMCOM_SIM7600G-H\r\n");
    EXPECT_EQ(generic.modemModel, Opt("SIMCOM_SIM7600G-H"));
    EXPECT_FALSE(generic.modemIsSim800);
}

// The match is case-sensitive, and GSM is tried before the landline text. Any other ended text
// still gives a value, with Unknown telephony; only a missing or unended line gives nullopt.
TEST(InfoDecodeBridge, TelephonyFromTheBridgeText) {
    const struct {
        const char* rx;
        std::optional<Telephony> t;
    } cases[] = {
        {"BRIDGE: GSM bridge\r\n", Telephony::Gsm},
        {"BRIDGE: Landline\r\n", Telephony::Pstn},
        {"BRIDGE: Land and GSM\r\n", Telephony::Gsm},  // GSM is looked for first
        {"BRIDGE: One-2-One\r\n", Telephony::One2One},
        {"BRIDGE: gsm\r\n", Telephony::Unknown},
        {"BRIDGE: GSM", nullopt},
        {"PC[", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        const auto b = decodeBridgeType(c.rx);
        // ASSERT stops the test on a mismatch, so *c.t is never read from an empty optional.
        ASSERT_EQ(b.has_value(), c.t.has_value());
        if (b) {
            EXPECT_EQ(b->telephony, *c.t);
        }
    }
}

// The time is kept as text and not checked. The date becomes dd/mm/yyyy with the month name turned
// into its number, while the day and year keep their text and width. A month name that is not
// recognised becomes 01. A line with no comma-separated date, or with dashes instead of slashes,
// gives an empty date.
TEST(InfoDecodeTime, TimeLineAndDate) {
    const struct {
        const char* rx;
        const char* time;
        const char* date;
    } cases[] = {
        {"\r\nTIME: 09:05  Tue, 07/Mar/2023\r\nPC[", "09:05", "07/03/2023"},
        {"TIME: 23:59  Sun, 31/Dec/1999\r", "23:59", "31/12/1999"},
        {"TIME: 09:05  Tue, 7/Mar/2023\r", "09:05", "7/03/2023"},    // the day keeps its width
        {"TIME: 09:05  Tue, 07/mar/2023\r", "09:05", "07/01/2023"},  // month names are case-sensitive
        {"TIME: 09:05  Tue, 07/Foo/2023 x\r", "09:05", "07/01/2023"},
        {"TIME: --:--  ---, --/--/----\r", "--:--", "/01/"},
        {"TIME: 09:05\r", "09:05", ""},
        {"TIME: 09:05  Tue, 07-03-2023\r", "09:05", ""},
        {"TIME: 99:99  Tue, 99/Mar/99999\r", "99:99", "99/03/99999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        const auto t = decodeTimeDate(c.rx);
        // ASSERT keeps t-> from being used when nothing was decoded.
        ASSERT_TRUE(t);
        EXPECT_EQ(t->time, c.time);
        EXPECT_EQ(t->date, c.date);
    }
}

TEST(InfoDecodeTime, CutOffLineIsNoAnswer) {
    // The time is complete, but the line has no end, so the whole answer is refused.
    EXPECT_FALSE(decodeTimeDate("\r\nTIME: 09:05  Tue, 07/Ma"));
    EXPECT_FALSE(decodeTimeDate("\r\nPC["));
}

// Each digit after the key sets the flag at that index, index 0 included, and every other byte is
// skipped. A key with no digits still gives ten false flags. A missing or unended line gives
// nullopt.
TEST(InfoDecodePeriods, DigitsSetFlags) {
    const auto ap = decodePeriodFlags("\r\nAP:13\r\nPC[", "AP:");
    ASSERT_TRUE(ap);
    for (int i = 0; i < 10; ++i) EXPECT_EQ((*ap)[i], i == 1 || i == 3) << i;
    const auto garbled = decodePeriodFlags("AP:9x0\xff" "9\r", "AP:");
    ASSERT_TRUE(garbled);
    EXPECT_TRUE((*garbled)[0] && (*garbled)[9] && !(*garbled)[1]);
    const auto none = decodePeriodFlags("TP:\r", "TP:");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, (std::array<bool, 10>{}));
    EXPECT_FALSE(decodePeriodFlags("\r\nPC[", "AP:"));
    EXPECT_FALSE(decodePeriodFlags("AP:13", "AP:"));
}

// decodeVoltages and decodeDfSec1 return the whole line with its key. The others return only the
// value after "KEY: " and need that exact space, so "GMODEL:SIM800C" is refused.
TEST(InfoDecodeReadings, SimpleLines) {
    EXPECT_EQ(decodeVoltages("\r\nPSU: 13.80/12.01\r\nPC["), Opt("PSU: 13.80/12.01"));
    EXPECT_EQ(decodeTemperature("\r\nTEMP: N/A\r\nPC["), Opt("N/A"));
    EXPECT_EQ(decodeHumidity("\r\nHUMID: 45%\r\nPC["), Opt("45%"));
    EXPECT_EQ(decodeHumidity("\r\nPC["), nullopt);
    EXPECT_EQ(decodeModuleType("\r\nGMODEL: SIM800C\r\nPC["), Opt("SIM800C"));
    EXPECT_EQ(decodeModuleType("\r\nGMODEL: SIM8"), nullopt);  // still arriving
    EXPECT_EQ(decodeModuleType("\r\nGMODEL:SIM800C\r\n"), nullopt);
    EXPECT_EQ(decodeDfSec1("x\r\nDFSEC1: ABC\r\n"), Opt("DFSEC1: ABC"));
}

// The key includes its leading space: " gsmop:" must be preceded by a space. Spaces after the
// colon are optional. An unended line gives nullopt.
TEST(InfoDecodeGsm, Operator) {
    const struct {
        const char* rx;
        Opt op;
    } cases[] = {
        {"\r\n gsmop: Vodafone UK\r\nPC[", "Vodafone UK"},
        {"10\r\nx: y\r\n gsmop: O2\r\n", "O2"},  // taken after its own key, not the first colon
        {" gsmop:O2\r", "O2"},
        {"gsmop: O2\r", nullopt},
        {" gsmop: Vodaf", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        EXPECT_EQ(decodeGsmOperator(c.rx), c.op);
    }
}

// Where a bar count is taken, the text stops just before its "(". In the other lines the whole
// line is kept and bars is 0, as with "not registered (2)", an empty "()" or an overflowing count.
// A line with no parenthesis gives nullopt bars. A line that is not preceded by a line break, or
// that is unended, gives empty text and 0.
TEST(InfoDecodeGsm, SignalAndBars) {
    const struct {
        const char* rx;
        const char* text;
        std::optional<int> bars;  // nullopt: keep the previous count
    } cases[] = {
        {"\r\nRSSI: -71dBm (3)\r\nPC[", "RSSI: -71dBm ", 3},
        {"\r\nRSSI: not registered (2)\r\n", "RSSI: not registered (2)", 0},
        {"\r\nRSSI: -71dBm\r\n", "RSSI: -71dBm", nullopt},
        {"\r\nRSSI: -71dBm ()\r\n", "RSSI: -71dBm ()", 0},
        {"\r\nRSSI: -71dBm (4\r\n", "RSSI: -71dBm ", 4},
        {"\r\nRSSI: -71dBm (99999999999)\r\n", "RSSI: -71dBm (99999999999)", 0},
        {"\r\nRSSI: -71dBm (7)\r\n", "RSSI: -71dBm ", 7},  // kept; a display shows 0..4 only
        {"RSSI: -71dBm (3)\r\n", "", 0},                   // at the very start: not an answer
        {"\r\nRSSI: -71dBm (3", "", 0},
        {"\r\nPC[", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        const GsmSignal g = decodeGsmSignal(c.rx);
        EXPECT_EQ(g.text, c.text);
        EXPECT_EQ(g.bars, c.bars);
    }
}

// progressMax is made from all the digits after the key run together, so "12 of 2000" gives
// 122000. No digits, an overflow, or a missing or unended line all give 1. Only the last case also
// loses the line.
TEST(InfoDecodeCounts, ProgressMaximum) {
    const struct {
        const char* rx;
        const char* key;
        int max;
        Opt line;
    } cases[] = {
        {"\r\nIn use 123\r\nPC[", "In use", 123, "In use 123"},
        {"\r\nIn use 12 of 2000\r\n", "In use", 122000, "In use 12 of 2000"},
        {"\r\nIn use none\r\n", "In use", 1, "In use none"},
        {"\r\nIn use 99999999999\r\n", "In use", 1, "In use 99999999999"},
        {"\r\nFree 100\r\nPC[", "In use", 1, nullopt},
        {"\r\nDisp msgs: 12\r\n", "Disp msgs:", 12, "Disp msgs: 12"},
        {"\r\nDisp msgs: 12", "Disp msgs:", 1, nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        const Count n = decodeCount(c.rx, c.key);
        EXPECT_EQ(n.progressMax, c.max);
        EXPECT_EQ(n.line, c.line);
    }
}

// The semicolon ends the number, so no line end is needed. Non-digits before it are dropped
// ("1x2;" gives 12). No semicolon, no digits or an overflow give nullopt.
TEST(InfoDecodeModel, NumberUpToSemicolon) {
    const struct {
        const char* rx;
        std::optional<int> model;
    } cases[] = {
        {"\r\nMODEL: 12;\r\nPC[", 12},
        {"\r\nMODEL: ;\r\n", nullopt},
        {"\r\nMODEL: 12\r\nPC[", nullopt},
        {"\r\nMODEL: 1x2;", 12},
        {"\r\nMODEL: 123456789012;", nullopt},
        {"\r\nPC[", nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rx);
        EXPECT_EQ(decodeModelNumber(c.rx), c.model);
    }
}

TEST(InfoClockTexts, FormatsAndFallbacks) {
    const DateTime t{2024, 3, 5, 7, 3, 9};
    const TimeTexts texts = timeTexts(t);
    EXPECT_EQ(texts.hhmm, "07:03");
    EXPECT_EQ(texts.hhmmss, "07:03:09");
    EXPECT_EQ(texts.hhmmssBare, "070309");
    EXPECT_EQ(dateText(t), "05/03/2024");

    // One field out of range zeroes the whole text and not just that field: hour 24, minute 60 and
    // second -1 each give all zeros.
    EXPECT_EQ(timeTexts({2024, 3, 5, 24, 0, 0}).hhmm, "00:00");
    EXPECT_EQ(timeTexts({2024, 3, 5, 7, 60, 0}).hhmmss, "00:00:00");
    EXPECT_EQ(timeTexts({2024, 3, 5, 7, 0, -1}).hhmmssBare, "000000");
    // A date that does not exist falls back to 01/01/2010. This covers 29 February in a non-leap
    // year, month 13, 31 April, and years 0 and 10000, whose time fields default to zero. In the
    // leap year 2024, 29 February is kept.
    for (const DateTime& bad : {DateTime{2023, 2, 29}, DateTime{2024, 13, 1}, DateTime{2024, 4, 31},
                                DateTime{0, 1, 1}, DateTime{10000, 1, 1}})
        EXPECT_EQ(dateText(bad), "01/01/2010");
    EXPECT_EQ(dateText({2024, 2, 29}), "29/02/2024");
}

}  // namespace
}  // namespace kr::info

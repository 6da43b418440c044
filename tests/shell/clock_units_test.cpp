// The clock-unit list (its comma-separated form, its checks, Enable all) and setting a list
// of units through the engine against the simulated modem and clock units.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell/ClockUnits.h"
#include "support/ClockUnitBench.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using shell::ClockUnitRow;

// Taken from the code under test, so the expected errors below quote whatever heading it demands.
const std::string kHeading = shell::kClockUnitCsvHeading;

// The two unit lines, the blank line and the all-empty line give three rows, so a blank line is
// dropped; the doubled quote in "a,""b" is read back as a single quote, with its comma kept inside
// the field.
TEST(ClockUnits, ReadsTheListAndWritesItBackTheSame) {
    const std::vector<std::string> lines{kHeading, "1,07700900001,4321,,", "0,+447700900002,ab#9,01/01/20 00:00,\"a,\"\"b\"",
                                         "", "0,,,,"};
    const shell::ClockUnitsRead r = shell::parseClockUnits(lines, "units.csv");
    ASSERT_TRUE(r.ok) << r.error;
    // The unticked all-empty row is kept, while the "no pin" case below is refused; that row has
    // Enable 1.
    const std::vector<ClockUnitRow> want{{true, "07700900001", "4321", "", ""},
                                         {false, "+447700900002", "ab#9", "01/01/20 00:00", "a,\"b"},
                                         {false, "", "", "", ""}};
    EXPECT_EQ(r.rows, want);
    // Writing the rows out and reading them again must give the same rows, so quoting on write has
    // to undo what parsing strips.
    const shell::ClockUnitsRead again = shell::parseClockUnits(shell::clockUnitsLines(r.rows), "again");
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.rows, want);
}

TEST(ClockUnits, ABadFileIsRefusedWithItsLine) {
    std::vector<std::string> hundredAndOne{kHeading};
    for (int i = 0; i < 101; ++i) hundredAndOne.push_back("0,0770090000" + std::to_string(i % 10) + ",1,,");
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        std::string error;
    } rows[] = {
        {"empty", {}, "f.csv: line 1: empty; the first line must be \"" + kHeading + "\""},
        {"heading", {"Phone,Pin"}, "f.csv: line 1: the heading must be \"" + kHeading + "\""},
        {"enable", {kHeading, "1,0770,1,,", "yes,0771,2,,"}, "f.csv: line 3: Enable is \"yes\"; use 1 or 0"},
        {"fields", {kHeading, "1,0770,1"}, "f.csv: line 2: 3 fields; a unit has 5 (" + kHeading + ")"},
        {"quote", {kHeading, "1,\"0770,1,,"}, "f.csv: line 2: a quoted field is not closed"},
        // A semicolon would end the modem's dial command (a voice call instead of data).
        {"number", {kHeading, "1,0770;ATH,1,,"},
         "f.csv: line 2: phone number \"0770;ATH\" cannot be dialled: only digits, +, * and # are allowed"},
        {"no pin", {kHeading, "1,0770,,,"}, "f.csv: line 2: no access pin"},
        {"blank pin", {kHeading, "0,0770,1 2,,"},
         "f.csv: line 2: the access pin holds a blank, a comma or a character that cannot be typed"},
        {"too many", hundredAndOne, "f.csv: line 102: more than 100 units"},
    };
    // Each refusal names the file and the 1-based line, and it returns no rows at all, never the
    // part read before the bad line.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const shell::ClockUnitsRead got = shell::parseClockUnits(r.lines, "f.csv");
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, r.error);
        EXPECT_TRUE(got.rows.empty());
    }
}

TEST(ClockUnits, SavedForItsOwnerOnlyAndLoadedBack) {
    TempDir dir;
    const std::string path = (dir.path / "units.csv").string();
    const std::vector<ClockUnitRow> rows{{true, "07700900001", "4321", "", ""}};
    ASSERT_EQ(shell::saveClockUnits(path, rows), "");
    // Masking with 0777 keeps only the permission bits, so the check is that only the owner may
    // read and write the file.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The heading comes first and every line ends in CR LF, including the last one.
    EXPECT_EQ(readBytes(path), kHeading + "\r\n1,07700900001,4321,,\r\n");
    const shell::ClockUnitsRead back = shell::loadClockUnits(path);
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.rows, rows);
    // A save into a folder that does not exist, and a missing file, are reported.
    EXPECT_NE(shell::saveClockUnits((dir.path / "missing" / "units.csv").string(), {}), "");
    EXPECT_FALSE(shell::loadClockUnits((dir.path / "none.csv").string()).ok);
}

TEST(ClockUnits, EnableAllTicksOnlyCompleteUnreadRows) {
    std::vector<ClockUnitRow> rows{{false, "0770", "12", "", ""},
                                   {false, "0771", "", "", ""},
                                   {false, "0772", "ab", "", ""},
                                   {false, "0773", "34", "01/01/20 00:00", ""}};
    // Of the four rows only the first, with a phone, a pin of "12" and no earlier reading, gets
    // its tick; an empty pin, the "ab" pin and an existing reading each keep the row unticked.
    shell::enableAllClockUnits(rows);
    EXPECT_TRUE(rows[0].enable);
    EXPECT_FALSE(rows[1].enable);
    EXPECT_FALSE(rows[2].enable);
    EXPECT_FALSE(rows[3].enable);
    shell::clearClockUnitReadings(rows);
    EXPECT_EQ(rows[3].before, "");
}

TEST(ClockUnits, ListWithAGoodAWrongPinAndASilentUnitGivesEachItsResult) {
    using sim::ClockUnitConfig;
    // The first two units answer with their own pins, and the third is set up to stay silent.
    ClockUnitBench b(gsmModemConfig(), {{"0700900001", "4321"},
                                        {"0700900002", "8765"},
                                        {"0700900003", "1111", ClockUnitConfig::Fault::Silent}});
    std::vector<ClockUnitRow> rows{{true, "0700900001", "4321", "", ""},
                                   {false, "0700900009", "1", "", ""},  // not ticked: not dialled
                                   {true, "0700900002", "9999", "", ""},
                                   {true, "0700900003", "1111", "", ""}};
    shell::ClockUnitRunRequest req;
    // The clock is fixed so that the reading after the set is known; its seconds do not appear in
    // that reading.
    req.now = [] { return info::DateTime{2024, 3, 5, 7, 3, 30}; };
    // Each wait advances the bench by one tick, so the units and the modem move only while the run
    // waits.
    req.waitStep = [&] { b.ticks(1); };
    std::vector<std::string> progress;
    req.onStart = [&](const shell::ClockUnitOutcome& o, std::size_t nth, std::size_t count) {
        progress.push_back(o.phone + " " + std::to_string(nth) + "/" + std::to_string(count));
    };
    const auto out = shell::runClockUnits(*b.link, rows, req);
    // Only ticked rows are dialled, so the unticked second row is skipped and the count is 3, not
    // 4.
    EXPECT_EQ(progress, (std::vector<std::string>{"0700900001 1/3", "0700900002 2/3", "0700900003 3/3"}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].set);
    EXPECT_EQ(out[0].after, "05/03/24 07:03");
    EXPECT_FALSE(out[1].set);
    // A wrong pin and a silent unit fail at different steps, and each gets its own message.
    EXPECT_EQ(out[1].error, "no response to Access Pin");
    EXPECT_FALSE(out[2].set);
    EXPECT_EQ(out[2].error, "no login prompt received");
    // The set unit loses its tick; the failed ones keep theirs for the next run.
    EXPECT_FALSE(rows[0].enable);
    EXPECT_EQ(rows[0].before, "01/01/20 00:00");
    EXPECT_EQ(rows[0].after, "05/03/24 07:03");
    EXPECT_TRUE(rows[2].enable);
    EXPECT_TRUE(rows[3].enable);
    EXPECT_EQ(b.route.unit("0700900001")->clockSets(), 1);
    // After the last unit the modem is no longer in a call.
    EXPECT_FALSE(b.modem.callUp());
}

TEST(ClockUnits, StopLetsTheUnitBeingSetFinishAndDialsNoOther) {
    ClockUnitBench b(gsmModemConfig(), {{"0700900001", "4321"}, {"0700900002", "8765"}});
    std::vector<ClockUnitRow> rows{{true, "0700900001", "4321", "", ""}, {true, "0700900002", "8765", "", ""}};
    bool stop = false;
    shell::ClockUnitRunRequest req;
    req.waitStep = [&] { b.ticks(1); };
    // Checked after each unit, so a stop asked for while the first unit is being set lets that
    // unit finish.
    req.stopAfterUnit = [&] { return stop; };
    req.onStart = [&](const shell::ClockUnitOutcome&, std::size_t, std::size_t) { stop = true; };
    const auto out = shell::runClockUnits(*b.link, rows, req);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].set);
    EXPECT_TRUE(rows[1].enable);
    // The second unit was never dialled: it has no outcome, it keeps its tick and its clock was
    // never set.
    EXPECT_EQ(b.route.unit("0700900002")->clockSets(), 0);
}

}  // namespace
}  // namespace kr::test

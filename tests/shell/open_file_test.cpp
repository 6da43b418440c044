// Opening a data set file whose set is not named: by the file set's suffix, else by the
// first set that reads it cleanly; a file no set reads leaves the store alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/OpenFile.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
const fs::path kExamples = fs::path(KR_SOURCE_DIR) / "share" / "kyren-sim";

TEST(OpenDataSetFile, FindsTheSetByNameOrContents) {
    TempDir dir;
    fs::copy_file(kExamples / "incoming.txt", dir.path / "102345i.txt");
    fs::copy_file(kExamples / "timeperiods.txt", dir.path / "102345tp.txt");
    fs::copy_file(kExamples / "callpoints.txt", dir.path / "cp.txt");
    const struct {
        fs::path file;
        TransferSet want;
    } cases[] = {
        {kExamples / "callpoints.txt", TransferSet::CallPoints},
        {kExamples / "incoming.txt", TransferSet::IncomingNumbers},
        {kExamples / "entrycodes.txt", TransferSet::EntryCodes},
        {kExamples / "timeperiods.txt", TransferSet::TimePeriods},
        {dir.path / "102345i.txt", TransferSet::IncomingNumbers},
        {dir.path / "102345tp.txt", TransferSet::TimePeriods},  // "tp", not "p"
        {dir.path / "cp.txt", TransferSet::CallPoints},         // named like entry codes, holds call points
    };
    const data::TKyRen settings;
    for (const auto& c : cases) {
        TKrData store;
        const shell::OpenedFile r = shell::openDataSetFile(store, c.file.string(), settings);
        ASSERT_NE(r.set, nullptr) << c.file;
        EXPECT_EQ(r.set->transfer, c.want) << c.file;
        EXPECT_GT(r.read.records, 0u) << c.file;
    }
}

// The name's suffix and the column titles, in every combination that matters: the titles
// decide, and the user is told when they overrule the name or when neither tells.
TEST(OpenDataSetFile, ColumnTitlesOverruleTheNamesSuffix) {
    const std::vector<std::string> callPoints = {"KY-REN\tSER:1\tERASE\tMain Street",
                                                 "GROUP\tID\tNAME\tSMS\tMATCH\tALERT", "1\t101\tFlat 1\t0\t0\t0",
                                                 "END"};
    const std::vector<std::string> periods = {"KY-REN\tSER:1", "PERIOD\tSTART TIME\tEND TIME", "1\t07:30\t18:00", "END"};
    const std::vector<std::string> alerts = {"KY-REN\tSER:1", "ALERT\tTYPE\tDELAY\tDATE", "END"};
    const std::vector<std::string> noTitles = {"KY-REN\tSER:1", "1\t2\t3", "END"};
    const std::vector<std::string> other = {"shopping list", "eggs"};
    const struct {
        const char* name;
        const std::vector<std::string>* lines;
        std::optional<TransferSet> byName, opened;  // opened: nullopt when no set is chosen
        const char* note;                           // part of the note; "" when none is given
    } cases[] = {
        {"cp.txt", &callPoints, TransferSet::EntryCodes, TransferSet::CallPoints, "column titles are those of call points"},
        {"102345t.txt", &callPoints, TransferSet::CallPoints, TransferSet::CallPoints, ""},
        {"Main Streettp.txt", &periods, TransferSet::TimePeriods, TransferSet::TimePeriods, ""},
        {"Hallp.txt", &periods, TransferSet::EntryCodes, TransferSet::TimePeriods, "opened as time periods"},
        {"directory.txt", &callPoints, std::nullopt, TransferSet::CallPoints, ""},
        {"p.txt", &periods, std::nullopt, TransferSet::TimePeriods, ""},  // only a suffix: no base name
        {"102345i.txt", &noTitles, TransferSet::IncomingNumbers, TransferSet::IncomingNumbers, ""},
        {"102345t.txt", &alerts, TransferSet::CallPoints, std::nullopt, "holds alerts"},
        {"notes.txt", &other, std::nullopt, std::nullopt, "neither its name nor its column titles"},
    };
    const data::TKyRen settings;
    for (const auto& c : cases) {
        const shell::FileSetChoice r = shell::chooseFileSet("/site/" + std::string(c.name), *c.lines, settings, "KY-REN");
        EXPECT_EQ(r.byName ? r.byName->transfer : std::nullopt, c.byName) << c.name;
        EXPECT_EQ(r.set ? r.set->transfer : std::nullopt, c.opened) << c.name;
        if (*c.note)
            EXPECT_NE(r.note.find(c.note), std::string::npos) << c.name << ": " << r.note;
        else
            EXPECT_EQ(r.note, "") << c.name;
    }
}

TEST(OpenDataSetFile, AFileNoSetReadsChangesNothing) {
    TempDir dir;
    writeBytes(dir.path / "notes.txt", "shopping list\neggs\n");
    TKrData store;
    ASSERT_NE(shell::openDataSetFile(store, (kExamples / "callpoints.txt").string(), {}).set, nullptr);
    const auto before = shell::dataSet(TransferSet::CallPoints).fileLines(store);
    const shell::OpenedFile r = shell::openDataSetFile(store, (dir.path / "notes.txt").string(), {});
    EXPECT_EQ(r.set, nullptr);
    EXPECT_EQ(shell::dataSet(TransferSet::CallPoints).fileLines(store), before);
    EXPECT_EQ(shell::openDataSetFile(store, (dir.path / "missing.txt").string(), {}).set, nullptr);
}

}  // namespace
}  // namespace kr::test

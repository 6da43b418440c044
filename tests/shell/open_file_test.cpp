// Opening a data set file whose set is not named: by the file set's suffix, else by the
// first set that reads it cleanly; a file no set reads leaves the store alone.
#include <gtest/gtest.h>

#include <filesystem>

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
    };
    const data::TKyRen settings;
    for (const auto& c : cases) {
        TKrData store;
        const shell::OpenedFile r = shell::openDataSetFile(store, c.file.string(), settings);
        ASSERT_NE(r.set, nullptr) << c.file;
        EXPECT_EQ(r.set->set, c.want) << c.file;
        EXPECT_GT(r.read.records, 0u) << c.file;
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

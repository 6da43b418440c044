// New and New all over the data store: one question per set with unsaved changes, in order;
// Yes saves, No discards, Cancel (or a save that did not happen) empties nothing. A save
// that fails says so and keeps the set and its modified flags.
#include <gtest/gtest.h>

#include "shell/NewAll.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;
namespace fs = std::filesystem;
using Answer = IShellUi::Answer;
const fs::path kExamples = fs::path(KR_SOURCE_DIR) / "share" / "kyren-sim";

// Call points and time periods read from files, then edited, so both hold unsaved changes.
void fillEdited(TKrData& d) {
    ASSERT_TRUE(d.cp.ReadCpFromFile(kExamples / "callpoints.txt").ok);
    ASSERT_TRUE(d.tp.ReadTpFromFile(kExamples / "timeperiods.txt").ok);
    TCpData first = d.cp.GetCpDataFromIdx(0, false);
    first.bModified = true;
    ASSERT_TRUE(d.cp.CpReplace(first, 0));
    d.tp.setTpNotSaved(true);
    ASSERT_TRUE(setUnsaved(d, DataSetId::CallPoints));
    ASSERT_TRUE(setUnsaved(d, DataSetId::TimePeriods));
}

// Answers the questions from a script and records them; Yes saves into `dir`.
struct ScriptedUi {
    std::vector<Answer> answers;
    fs::path dir;
    bool saveWorks = true;
    std::vector<std::string> asked;
    std::vector<DataSetId> saved;
    TKrData* store = nullptr;

    SaveBeforeUi ui() {
        return {[this](const std::string& text, const std::string& caption) {
                    asked.push_back(caption + ": " + text);
                    const Answer a = answers.empty() ? Answer::Cancel : answers.front();
                    if (!answers.empty()) answers.erase(answers.begin());
                    return a;
                },
                [this](DataSetId s) {
                    if (!saveWorks) return false;
                    saved.push_back(s);
                    return saveSetTo(*store, s, dir / (std::to_string(static_cast<int>(s)) + ".txt")).ok;
                }};
    }
};

TEST(NewAll, AsksOncePerUnsavedSetInOrderThenEmptiesEverySet) {
    const struct {
        const char* name;
        std::vector<Answer> answers;
        bool cancelled;
        std::size_t questions;
        std::vector<DataSetId> saved;
    } cases[] = {
        {"yes then no", {Answer::Yes, Answer::No}, false, 2, {DataSetId::CallPoints}},
        {"no to both", {Answer::No, Answer::No}, false, 2, {}},
        {"cancel at the first", {Answer::Cancel}, true, 1, {}},
        {"cancel at the second keeps the first saved", {Answer::Yes, Answer::Cancel}, true, 2, {DataSetId::CallPoints}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TKrData d;
        fillEdited(d);
        d.setSiteName("Main Street");
        ScriptedUi s;
        s.answers = c.answers;
        s.dir = dir.path;
        s.store = &d;
        const NewResult r = newSets(d, kNewAllOrder, s.ui());
        EXPECT_EQ(r.cancelled, c.cancelled);
        ASSERT_EQ(s.asked.size(), c.questions);
        EXPECT_EQ(s.asked[0], "Save before new?: There are unsaved Call Points. Do you wish to save them?");
        if (c.questions > 1) {
            EXPECT_EQ(s.asked[1], "Save before new?: There are unsaved Time Periods. Do you wish to save them?");
        }
        EXPECT_EQ(s.saved, c.saved);
        if (c.cancelled) {
            EXPECT_TRUE(r.emptied.empty());
            EXPECT_GT(d.cp.MaxCpIndex(), 0u);  // nothing was emptied
            EXPECT_GT(d.tp.MaxTpIndex(), 0);
            EXPECT_TRUE(setUnsaved(d, DataSetId::TimePeriods));
        } else {
            EXPECT_EQ(r.emptied.size(), std::size(kNewAllOrder));
            EXPECT_EQ(d.cp.MaxCpIndex(), 0u);
            EXPECT_EQ(d.tp.MaxTpIndex(), 0);
            for (DataSetId set : kNewAllOrder) EXPECT_FALSE(setUnsaved(d, set));
            EXPECT_TRUE(d.fileName(DataSetId::CallPoints).empty());  // a later Save asks for a name
            EXPECT_EQ(d.SiteName(), "Main Street");                      // the store's title fields stay
        }
    }
}

TEST(NewAll, NothingUnsavedEmptiesWithoutAQuestion) {
    TKrData d;
    ASSERT_TRUE(d.cp.ReadCpFromFile(kExamples / "callpoints.txt").ok);
    ASSERT_FALSE(setUnsaved(d, DataSetId::CallPoints));
    ScriptedUi s;
    s.store = &d;
    const DataSetId one[] = {DataSetId::CallPoints};
    const NewResult r = newSets(d, one, s.ui());
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(s.asked.empty());
    EXPECT_EQ(d.cp.MaxCpIndex(), 0u);
}

TEST(NewAll, ASaveThatDoesNotHappenStopsLikeCancel) {
    TKrData d;
    fillEdited(d);
    ScriptedUi s;
    s.answers = {Answer::Yes};
    s.store = &d;
    s.saveWorks = false;  // the Save As dialog was cancelled
    const NewResult r = newSets(d, kNewAllOrder, s.ui());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(s.asked.size(), 1u);
    EXPECT_GT(d.cp.MaxCpIndex(), 0u);
}

TEST(SaveSet, AFailedSaveSaysSoAndKeepsTheFlagsAndTheOldFile) {
    TempDir dir;
    TKrData d;
    fillEdited(d);
    // A folder that is a file refuses the write, whoever runs the test.
    writeBytes(dir.path / "notafolder", "x");
    const fs::path bad = dir.path / "notafolder" / "site.txt";
    const SaveOutcome failed = saveSetTo(d, DataSetId::CallPoints, bad);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find(bad.string()), std::string::npos) << failed.error;
    EXPECT_TRUE(setUnsaved(d, DataSetId::CallPoints));
    EXPECT_TRUE(d.fileName(DataSetId::CallPoints).empty());
    EXPECT_EQ(readBytes(dir.path / "notafolder"), "x");
    for (const fs::path& refused : {fs::path("/callpoints.txt"), fs::path()}) {
        const SaveOutcome r = saveSetTo(d, DataSetId::CallPoints, refused);
        EXPECT_FALSE(r.ok) << refused;
        EXPECT_TRUE(setUnsaved(d, DataSetId::CallPoints));
    }
    // Display messages keep no flags of their own after a write; the save clears them.
    ASSERT_TRUE(d.dm.DmStorageModified(0, 1));
    ASSERT_TRUE(setUnsaved(d, DataSetId::DisplayMessages));
    ASSERT_TRUE(saveSetTo(d, DataSetId::DisplayMessages, dir.path / "messages.txt").ok);
    EXPECT_FALSE(setUnsaved(d, DataSetId::DisplayMessages));
    EXPECT_EQ(d.fileName(DataSetId::DisplayMessages), (dir.path / "messages.txt").string());
}

TEST(SaveSet, SaveThenOpenRoundTripsEachFileSet) {
    TempDir dir;
    TKrData d;
    fillEdited(d);
    for (DataSetId s : {DataSetId::CallPoints, DataSetId::TimePeriods}) {
        const fs::path f = dir.path / (std::to_string(static_cast<int>(s)) + ".txt");
        ASSERT_TRUE(saveSetTo(d, s, f).ok);
        EXPECT_FALSE(setUnsaved(d, s));
        TKrData back;
        ASSERT_TRUE(openSetFrom(back, s, f).ok);
        EXPECT_EQ(back.fileName(s), f.string());
    }
    TKrData back;
    ASSERT_TRUE(openSetFrom(back, DataSetId::CallPoints, dir.path / "0.txt").ok);
    EXPECT_EQ(back.cp.MaxCpIndex(), d.cp.MaxCpIndex());
    EXPECT_FALSE(openSetFrom(back, DataSetId::CallPoints, dir.path / "missing.txt").ok);
    EXPECT_EQ(back.cp.MaxCpIndex(), d.cp.MaxCpIndex());  // a failed read changes nothing
}

TEST(SaveSet, ConnectionFileRoundTripAndAMethodWithoutItsPort) {
    TempDir dir;
    TKrData d;
    data::TKyRen k;
    k.nKRcommIFace = data::COMMMETHOD_J1;
    k.sKRcommIFacePort[0] = "/dev/ttyUSB3";
    k.sKRcommSerialNo = "12345";
    k.bKRcommCfgFileStoreLogins = true;
    const fs::path f = dir.path / "sitecn.txt";
    ASSERT_TRUE(saveConnectionFile(d, k, f).ok);
    EXPECT_EQ(d.fileName(DataSetId::Connection), f.string());
    data::TKyRen back;
    TKrData d2;
    const SaveOutcome o = openConnectionFile(d2, back, f);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(back.nKRcommIFace, data::COMMMETHOD_J1);
    EXPECT_EQ(back.sKRcommIFacePort[0], "/dev/ttyUSB3");
    EXPECT_EQ(back.sKRcommSerialNo, "12345");
    // A serial method without its port is reported; nothing is written.
    k.sKRcommIFacePort[0].clear();
    const SaveOutcome bad = saveConnectionFile(d, k, dir.path / "othercn.txt");
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(fs::exists(dir.path / "othercn.txt"));
    // A file that is not a connection file leaves the settings as they were.
    writeBytes(dir.path / "junk.txt", "not a connection file\r\n");
    data::TKyRen kept = back;
    EXPECT_FALSE(openConnectionFile(d2, kept, dir.path / "junk.txt").ok);
    EXPECT_EQ(kept.sKRcommIFacePort[0], "/dev/ttyUSB3");
}

}  // namespace
}  // namespace kr::test

// File-set naming (which data set a name belongs to, the member names of a base, the base
// a Save All uses) and the search of a serial number under the base folders.
#include <gtest/gtest.h>

#include "shell/BaseFolders.h"
#include "shell/FileSets.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;
namespace fs = std::filesystem;

data::TKyRen defaults() {
    data::TKyRen k;  // empty suffix and extension settings are the defaults
    k.sKRcommCfgFileJNsubFolder = "Details";
    return k;
}

TEST(FileSets, FindFilenameSuffix) {
    const data::TKyRen k = defaults();
    const struct {
        const char* file;
        bool baseAlways;
        const char* base;
        int topic, page;
        const char* name;
    } cases[] = {
        {"/s/Main Streettp.txt", false, "Main Street", 4, 0, "Time Periods"},  // "tp." before "p." and "t."
        {"/s/Main Roadp.txt", false, "Main Road", 3, 0, "Relay Ops"},
        {"/s/Main Streetp.txt", false, "Main Stree", 4, 0, "Time Periods"},  // "...tp." reads as time periods
        {"/s/12345T.TXT", false, "12345", 2, 0, "Call Points"},  // letters without regard to case
        {"/s/12345log.txt", false, "12345", 4, 2, "Activity Log"},
        {"/s/12345hist.txt", false, "12345", 1, 5, "Journal"},
        {"/s/12345cn", false, "12345", 1, 0, "Connection"},  // no extension
        {"/s/12345.txt", false, "", -1, -1, ""},             // no member: Open All refuses it
        {"/s/12345.txt", true, "12345", -1, -1, ""},
        {"/s/Main Street.txt", false, "Main Stree", 2, 0, "Call Points"},  // the rule, taken literally
    };
    for (const auto& c : cases) {
        const FoundSuffix f = FindFilenameSuffix(c.file, k, c.baseAlways);
        EXPECT_EQ(f.base, c.base) << c.file;
        EXPECT_EQ(f.topic, c.topic) << c.file;
        EXPECT_EQ(f.page, c.page) << c.file;
        EXPECT_EQ(f.name, c.name) << c.file;
    }
    data::TKyRen custom = k;
    custom.sKRcommCfgFileCPsuffix = "calls";  // a longer custom suffix is tried first
    EXPECT_EQ(FindFilenameSuffix("/s/12345calls.txt", custom, false).base, "12345");
}

TEST(FileSets, SaveAllNamesTheSetFromThePickedName) {
    TempDir dir;
    const data::TKyRen k = defaults();
    // A new name is the base as picked: no trailing letter of the site's name is eaten.
    const fs::path picked = dir.path / "Main Street.txt";
    const std::string base = saveAllBase(picked, k);
    ASSERT_EQ(base, "Main Street");
    const auto names = AddFilenameSuffix(picked, base, k);
    EXPECT_EQ(names.at(DataSetId::CallPoints), dir.path / "Main Streett.txt");
    EXPECT_EQ(names.at(DataSetId::TimePeriods), dir.path / "Main Streettp.txt");
    EXPECT_EQ(names.at(DataSetId::Connection), dir.path / "Main Streetcn.txt");
    EXPECT_EQ(names.at(DataSetId::Journal), dir.path / "Details" / "Main Streethist.txt");
    EXPECT_EQ(names.count(DataSetId::Alerts), 0u);
    // Picking an existing member file rewrites that file's set.
    writeBytes(dir.path / "12345t.txt", "x");
    EXPECT_EQ(saveAllBase(dir.path / "12345t.txt", k), "12345");
    EXPECT_EQ(saveAllBase(dir.path / "12345p.txt", k), "12345p");  // not there: a new base
    // A bare name takes each member's own extension.
    data::TKyRen ext = k;
    ext.sKRcommCfgFileTPextension = "dat";
    EXPECT_EQ(AddFilenameSuffix(dir.path / "site", "site", ext).at(DataSetId::TimePeriods),
              dir.path / "sitetp.dat");

    EXPECT_EQ(AddFilenameExtension("/s/site", 2, 0, k), "/s/site.txt");
    EXPECT_EQ(AddFilenameExtension("/s/site", 4, 0, ext), "/s/site.dat");
    EXPECT_EQ(AddFilenameExtension("/s/site.csv", 4, 0, ext), "/s/site.csv");
    EXPECT_EQ(AddFilenameExtension("/s/site", 5, 0, k), "/s/site");  // terminal: nothing
}

TEST(BaseFolders, SerialSearchTakesTheFirstFolderThatHoldsIt) {
    TempDir dir;
    std::vector<std::string> bases;
    for (int i = 0; i < 16; ++i) bases.push_back((dir.path / ("B" + std::to_string(i))).string());
    fs::create_directories(fs::path(bases[3]) / "12345" / "Details");
    fs::create_directories(fs::path(bases[7]) / "12345");
    fs::create_directories(fs::path(bases[15]) / "777");  // the 16th base folder is never searched
    fs::create_directories(dir.path / "777");
    const fs::path folder = fs::path(bases[3]) / "12345";
    writeBytes(folder / "12345T.TXT", "x");  // made on a system that ignores case
    writeBytes(folder / "12345tp.txt", "x");
    writeBytes(folder / "12345cn.txt", "x");
    writeBytes(folder / "99999i.txt", "x");  // another serial number
    writeBytes(folder / "Details" / "12345hist.txt", "x");

    const data::TKyRen k = defaults();
    const SerialSearch s = findSerialFileSet(bases, "12345", k);
    ASSERT_EQ(s.folders.size(), 2u);
    EXPECT_EQ(s.folder(), folder);
    EXPECT_EQ(s.memberPath(DataSetId::CallPoints), folder / "12345T.TXT");
    EXPECT_EQ(s.memberPath(DataSetId::TimePeriods), folder / "12345tp.txt");
    EXPECT_EQ(s.memberPath(DataSetId::Connection), folder / "12345cn.txt");
    EXPECT_EQ(s.memberPath(DataSetId::Journal), folder / "Details" / "12345hist.txt");
    EXPECT_EQ(s.memberPath(DataSetId::IncomingNumbers), std::nullopt);

    EXPECT_FALSE(findSerialFileSet(bases, "777", k).found());
    EXPECT_FALSE(findSerialFileSet({dir.path.string()}, "..", k).found());
    EXPECT_FALSE(findSerialFileSet({dir.path.string()}, "", k).found());
    EXPECT_TRUE(findSerialFileSet({dir.path.string()}, "777", k).found());
}

// Save As starts in the site's folder with the "<serial> files" filter first, proposing the
// set's name in the site's file set; without base folders (or no folder for the serial
// number) it starts beside the current file.
TEST(BaseFolders, SaveAsPlanStartsInTheSiteFolder) {
    TempDir dir;
    const std::vector<std::string> bases = {(dir.path / "A").string(), (dir.path / "B").string()};
    const fs::path site = dir.path / "B" / "12345";
    fs::create_directories(site);
    data::TKyRen k = defaults();
    k.bKRcommCfgFileBasePathUse = true;
    struct Case {
        const char* serial;
        fs::path current;
        std::optional<DataSetId> member;
        fs::path folder;
        std::string name;
        std::size_t filters;
    };
    const Case cases[] = {
        {"12345", "", DataSetId::CallPoints, site, "12345t.txt", 3},
        {"12345", "", DataSetId::TimePeriods, site, "12345tp.txt", 3},
        {"12345", site / "old site t.txt", DataSetId::CallPoints, site, "old site t.txt", 3},  // its own name
        {"12345", "/elsewhere/x.txt", DataSetId::CallPoints, site, "12345t.txt", 3},
        {"12345", "", DataSetId::DisplayMessages, site, "", 3},  // not in the file set: no name
        {"12345", "", std::nullopt, site, "", 3},
        {"99999", "/elsewhere/x.txt", DataSetId::CallPoints, "/elsewhere", "x.txt", 2},  // no folder for it
        {"", "", DataSetId::CallPoints, "", "", 2},
    };
    for (const Case& c : cases) {
        const SaveAsPlan p = saveAsPlan(k, bases, c.serial, c.current, c.member);
        EXPECT_EQ(p.folder, c.folder) << c.serial << " " << c.current;
        EXPECT_EQ(p.name, c.name) << c.serial << " " << c.current;
        ASSERT_EQ(p.filters.size(), c.filters);
        if (c.filters == 3) EXPECT_EQ(p.filters.front(), std::string(c.serial) + " files (" + c.serial + "*.txt)");
        EXPECT_EQ(p.filters.back(), "All files (*)");
    }
    k.bKRcommCfgFileBasePathUse = false;  // base folders not used: beside the current file
    const SaveAsPlan p = saveAsPlan(k, bases, "12345", "/elsewhere/x.txt", DataSetId::CallPoints);
    EXPECT_EQ(p.folder, "/elsewhere");
    EXPECT_EQ(p.name, "x.txt");
    EXPECT_EQ(p.filters.front(), "Text files (*.txt)");
}

}  // namespace
}  // namespace kr::test

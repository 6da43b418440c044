// The site archive of a base folder: visits recorded, listed, compared record by record and
// restored; two engineers' base folders kept in step through a shared repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "data/settings/SettingsContext.h"
#include "data/settings/SettingsIo.h"
#include "shell/DataSets.h"
#include "shell/SiteArchive.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
namespace archive = shell::archive;

const std::string kHead = "KY-REN\tSER:102345\tERASE\tMain Street\r\nCLI\tNAME\tDELAY\tMATCH\tSMSAUTH\tALERT\tTIMES\r\n";
const std::string kOwner = "+441234567890\tOwner\t10\t2\t3\t4\tALL\r\n";
const std::string kCleaner = "07700900123\tCleaner\t0\t0\t7\t0\tALL\r\n";
const std::string kGate = "01234\tGate\t30\t7\t0\t15\tALL\r\n";

std::string incoming(std::initializer_list<std::string> rows) {
    std::string s = kHead;
    for (const std::string& r : rows) s += r;
    return s + "END\r\n";
}

data::TKyRen settings() {
    return data::defaultKyRen(data::SettingsContext{"", "", [] { return 0.0; }});
}

// The user's settings are the test's own: `ini` is their file.
void useSettings(const fs::path& home, const std::string& ini) {
    fs::create_directories(home / "Brevanta");
    writeBytes(home / "Brevanta" / "kyRENlink.ini", ini);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
}

struct Site {
    TempDir dir;
    Site() { useSettings(dir.path, ""); }
    fs::path base = dir.path / "base";
    fs::path file = base / "102345" / "102345i.txt";
    std::vector<std::string> bases{base.string()};
    data::TKyRen k = settings();

    archive::RecordResult write(const std::string& bytes, const char* what = "download") {
        writeBytes(file, bytes);
        archive::VisitInfo v{what, "incoming numbers", "J1 lead", "102345", "version 3 revision 120", 3};
        return archive::recordVisit(k, bases, {file}, v);
    }
    archive::SiteLocation site() const { return archive::locateSite(bases, "102345"); }
    std::vector<archive::Visit> log() const {
        std::vector<archive::Visit> v;
        EXPECT_TRUE(archive::siteLog(k, site(), nullptr, v).ok);
        return v;
    }
};

TEST(SiteArchive, AdoptsRecordsListsComparesAndRestores) {
    Site s;
    fs::create_directories(s.file.parent_path());
    writeBytes(s.file, incoming({kOwner, kCleaner}));
    writeBytes(s.base / "notes.txt", "other tools' file");
    // First use adopts the folder as it is; an unchanged download records nothing new.
    archive::RecordResult first = s.write(incoming({kOwner, kCleaner}));
    EXPECT_TRUE(first.archived) << first.warning;
    EXPECT_EQ(first.statusText(), "");
    EXPECT_EQ(s.log().size(), 1u);
    EXPECT_FALSE(s.write(incoming({kOwner, kCleaner})).archived);

    // The owner renamed, the cleaner gone, a gate added: three changed records.
    const std::string owner2 = "+441234567890\tOwner (flat 2)\t10\t2\t3\t4\tALL\r\n";
    const archive::RecordResult second = s.write(incoming({owner2, kGate}));
    ASSERT_TRUE(second.archived) << second.warning;
    EXPECT_EQ(second.changes, 3u);
    EXPECT_EQ(second.statusText(), "3 changes since the visit of " + archive::formatWhen(*second.previous, false));

    const std::vector<archive::Visit> visits = s.log();
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].what, "Download of incoming numbers from 102345");
    EXPECT_EQ(visits[0].changes, 3u);
    EXPECT_EQ(visits[0].files, std::vector<std::string>{"102345i.txt"});
    EXPECT_EQ(visits[0].user, archive::currentUser());

    archive::SiteDiff d;
    ASSERT_TRUE(archive::siteDiff(s.k, s.site(), nullptr, "", "", d).ok);
    EXPECT_EQ(d.from, visits[1].id);
    ASSERT_EQ(d.files.size(), 1u);
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> got;
    for (const auto& r : d.files[0].records) got.emplace_back(r.key, r.field, r.local, r.remote);
    const decltype(got) want = {{"+441234567890", "NAME", "Owner", "Owner (flat 2)"},
                                {"07700900123", "record", "present", "(none)"},
                                {"01234", "record", "(none)", "present"}};
    EXPECT_EQ(got, want);
    // Another set's filter sees nothing; an unknown visit is the user's mistake.
    archive::SiteDiff none;
    EXPECT_TRUE(archive::siteDiff(s.k, s.site(), &shell::dataSet(DataSetId::CallPoints), visits[1].id, visits[0].id,
                                  none).ok);
    EXPECT_TRUE(none.same());
    EXPECT_TRUE(archive::siteDiff(s.k, s.site(), nullptr, "feedbee", "", none).usage);

    // Restore puts the first visit's bytes back as a new visit; the second stays listed.
    std::vector<std::string> restored;
    ASSERT_TRUE(archive::restoreVisit(s.k, s.site(), nullptr, visits[1].id, restored).ok);
    EXPECT_EQ(restored, std::vector<std::string>{"102345i.txt"});
    EXPECT_EQ(readBytes(s.file), incoming({kOwner, kCleaner}));
    const std::vector<archive::Visit> after = s.log();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0].what.find("Restore"), std::string::npos) << after[0].what;
    EXPECT_EQ(after[0].changes, 3u);
    EXPECT_EQ(readBytes(s.base / "notes.txt"), "other tools' file");

    // A download into the window's store, against the latest visit (nothing recorded).
    TKrData store;
    writeBytes(s.dir.path / "downloaded.txt", incoming({kOwner, kCleaner, kGate}));
    const shell::DataSetDesc& ic = shell::dataSet(DataSetId::IncomingNumbers);
    ASSERT_TRUE(ic.read(store, (s.dir.path / "downloaded.txt").string()).ok);
    const archive::RecordResult since = archive::changesSinceLastVisit(s.k, s.bases, "102345", {&ic}, store);
    EXPECT_EQ(since.changes, 1u);
    EXPECT_EQ(since.statusText(), "1 change since the visit of " + archive::formatWhen(after[0].when, false));
    EXPECT_EQ(s.log().size(), 3u);
}

TEST(SiteArchive, OffOrOutsideABaseFolderRecordsNothing) {
    Site s;
    fs::create_directories(s.file.parent_path());
    useSettings(s.dir.path, "[Storage]\nUseArchive=0\n");
    EXPECT_FALSE(s.write(incoming({kOwner})).archived);
    EXPECT_FALSE(fs::exists(s.base / ".git"));
    useSettings(s.dir.path, "");
    s.bases = {(s.dir.path / "elsewhere").string()};
    const archive::RecordResult r = s.write(incoming({kOwner}));
    EXPECT_FALSE(r.archived);
    EXPECT_EQ(r.warning, "");
    EXPECT_FALSE(fs::exists(s.base / ".git"));
}

// Two engineers share a site's base folder through a repository on a share.
TEST(SiteArchive, SyncMergesPerFileAndKeepsTheirsOnConflict) {
    TempDir dir;
    const data::TKyRen k = settings();
    const fs::path shared = dir.path / "share" / "sites.git", a = dir.path / "alice", b = dir.path / "bob";
    fs::create_directories(dir.path / "share");
    fs::create_directories(a / "102345");
    fs::create_directories(b);
    writeBytes(a / "102345" / "102345i.txt", incoming({kOwner}));
    writeBytes(a / "102345" / "102345t.txt", "call points v1\r\n");

    archive::SyncResult r = archive::syncBase(k, a, shared.string());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.pushed);
    r = archive::syncBase(k, b, shared.string());  // Bob joins with an empty folder
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readBytes(b / "102345" / "102345i.txt"), incoming({kOwner}));

    // One change each, in different files: both end with both.
    writeBytes(a / "102345" / "102345i.txt", incoming({kOwner, kGate}));
    writeBytes(b / "102345" / "102345t.txt", "call points v2\r\n");
    ASSERT_TRUE(archive::syncBase(k, a, "").ok);
    r = archive::syncBase(k, b, "");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_EQ(r.updated, std::vector<std::string>{"102345/102345i.txt"});
    ASSERT_TRUE(archive::syncBase(k, a, "").ok);
    for (const fs::path& base : {a, b}) {
        EXPECT_EQ(readBytes(base / "102345" / "102345i.txt"), incoming({kOwner, kGate})) << base;
        EXPECT_EQ(readBytes(base / "102345" / "102345t.txt"), "call points v2\r\n") << base;
    }

    // Both change the same file: Bob's stays, Alice's is kept beside it, no markers inside.
    writeBytes(a / "102345" / "102345i.txt", incoming({kOwner}));
    writeBytes(b / "102345" / "102345i.txt", incoming({kGate}));
    ASSERT_TRUE(archive::syncBase(k, a, "").ok);
    r = archive::syncBase(k, b, "");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.conflicts, std::vector<std::string>{"102345/102345i.txt"});
    EXPECT_EQ(readBytes(b / "102345" / "102345i.txt"), incoming({kGate}));
    EXPECT_EQ(readBytes(b / "102345" / "102345i.txt.theirs"), incoming({kOwner}));
    EXPECT_EQ(archive::remoteState(b).behind, 0u);

    // A remote that cannot be reached is a failure, and nothing is changed.
    r = archive::syncBase(k, a, (dir.path / "gone" / "sites.git").string());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.unreachable);
    EXPECT_EQ(readBytes(a / "102345" / "102345i.txt"), incoming({kOwner}));
}

}  // namespace
}  // namespace kr::test

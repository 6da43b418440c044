// The journal's state machine: opening, editing, saving and creating its file, and the
// paths on which typed text could be lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/Journal.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using shell::KrJournal;
using shell::TJrnState;
namespace fs = std::filesystem;

TEST(Journal, OpenEditSaveAndCreate) {
    TempDir dir;
    const std::string a = (dir.path / "a.txt").string(), b = (dir.path / "sub" / "b.txt").string();
    writeBytes(a, "old notes\n");
    KrJournal j;
    EXPECT_FALSE(j.open(a));  // nothing while journaling is off
    ASSERT_TRUE(j.setEnabled(true));

    ASSERT_TRUE(j.open(a));
    EXPECT_EQ(j.state(), TJrnState::FILEOPENED);
    EXPECT_EQ(j.text(), "old notes\n");
    EXPECT_EQ(j.label(), a + " (opened)");
    j.insertDateTimeTop("14:05 01/02/2024");
    EXPECT_EQ(j.text(), "14:05 01/02/2024\n\n\nold notes\n");
    EXPECT_EQ(j.label(), a + " (edited, unsaved)");

    // Moving to another file saves the edits first; a missing file can be created.
    ASSERT_TRUE(j.open(b));
    EXPECT_EQ(readBytes(a), "14:05 01/02/2024\n\n\nold notes\n");
    EXPECT_EQ(j.state(), TJrnState::FILENOTOPENED);
    EXPECT_EQ(j.label(), b + " (cannot open or file does not exist)");
    EXPECT_TRUE(j.text().empty());
    EXPECT_TRUE(j.canCreate());
    j.edit("first");
    ASSERT_TRUE(j.create());
    EXPECT_EQ(j.state(), TJrnState::FILECREATED);
    EXPECT_EQ(readBytes(b), "first");
    EXPECT_EQ(j.currentFile(), b);

    // Found in two base folders: no file is guessed.
    ASSERT_TRUE(j.open(a, 2));
    EXPECT_EQ(j.state(), TJrnState::FILENOTAVAILABLE);
    EXPECT_EQ(j.label(), "Cannot determine where to find journal file");
    j.edit("typed into nothing");
    EXPECT_TRUE(j.text().empty());
}

TEST(Journal, TypedTextIsNeverLostSilently) {
    TempDir dir;
    const std::string missing = (dir.path / "m.txt").string(), other = (dir.path / "o.txt").string();
    writeBytes(other, "other");
    std::vector<std::string> asked;
    bool answer = true;
    KrJournal j([&](const std::string& q, const std::string& f) {
        asked.push_back(q + " " + f);
        return answer;
    });
    j.setEnabled(true);

    // Typed while the file does not exist, then the serial number changes: asked, and Yes creates it.
    j.open(missing);
    j.edit("notes for m");
    ASSERT_TRUE(j.open(other));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Create journal file? " + missing);
    EXPECT_EQ(readBytes(missing), "notes for m");
    EXPECT_EQ(j.text(), "other");

    // No drops the text by the user's choice.
    fs::remove(missing);
    j.open(missing);
    j.edit("scratch");
    answer = false;
    ASSERT_TRUE(j.open(other));
    EXPECT_FALSE(fs::exists(missing));

    // Switching journaling off saves pending edits first.
    j.edit("edited other");
    ASSERT_TRUE(j.setEnabled(false));
    EXPECT_EQ(readBytes(other), "edited other");

    // A save that fails keeps the text and the edited state, and keeps journaling on.
    if (::geteuid() != 0) {
        j.setEnabled(true);
        j.edit("more");
        ::chmod(dir.path.c_str(), 0500);
        EXPECT_FALSE(j.setEnabled(false));
        EXPECT_TRUE(j.enabled());
        EXPECT_EQ(j.state(), TJrnState::FILENOTSAVED);
        EXPECT_EQ(j.label(), other + " (ERROR saving file)");
        EXPECT_FALSE(j.open(missing));  // and it stays on its file
        EXPECT_EQ(j.text(), "more");
        ::chmod(dir.path.c_str(), 0700);
        EXPECT_TRUE(j.save());
        EXPECT_EQ(readBytes(other), "more");
    }
}

}  // namespace
}  // namespace kr::test

// The automatic activity-log file name and the manual terminal's capture files.
#include <gtest/gtest.h>

#include "data/settings/SettingsContext.h"
#include "shell/CaptureFiles.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

using namespace kr::shell;

TEST(CaptureFiles, ActivityLogAutoSaveName) {
    data::TKyRen k;
    k.sKRcommLogSavePath = "/srv/logs";
    k.bKRcommLogStartDate = k.bKRcommLogEndDate = true;
    k.tdKRcommLogStartDate = data::civilToDateTime({2024, 2, 1, 0, 0, 0});
    k.tdKRcommLogEndDate = data::civilToDateTime({2024, 2, 28, 13, 5, 0});
    EXPECT_EQ(activityLogAutoSavePath(k, "/home/u/Documents", "12345"), "/srv/logs/12345_01022024-28022024log.txt");
    // The detailed log of the same range does not overwrite the summary.
    EXPECT_EQ(activityLogAutoSavePath(k, "/home/u/Documents", "12345", true),
              "/srv/logs/12345_01022024-28022024_detailedlog.txt");
    k.bKRcommLogEndDate = false;
    k.nKRcommLogEndIdx = 500;
    EXPECT_EQ(activityLogAutoSavePath(k, "/home/u/Documents", "12345"), "/srv/logs/12345_01022024-500log.txt");
    // A cleared folder (or the root) is the default folder, never "/".
    for (const char* folder : {"", "/"}) {
        k.sKRcommLogSavePath = folder;
        EXPECT_EQ(activityLogAutoSavePath(k, "/home/u/Documents", "12345").parent_path(), "/home/u/Documents/Ky-Ren")
            << folder;
    }
}

TEST(CaptureFiles, TerminalCaptures) {
    const std::vector<std::string> screen = {"menu echo KY-REN\tSer:12345", "", "1,Front door,01234", "2,Back,05678",
                                             "DATA TRANSFER MENU\r", "1 Upload", "2 Download"};
    EXPECT_EQ(captureFileLines(screen, CaptureKind::DataSet, "KY-REN"),
              (std::vector<std::string>{"KY-REN\tSer:12345", "1,Front door,01234", "2,Back,05678", "END"}));
    EXPECT_EQ(captureFileLines(screen, CaptureKind::Log, "KY-REN"),
              (std::vector<std::string>{"KY-REN\tSer:12345", "1,Front door,01234", "2,Back,05678"}));
    // The title at the very start stays as it is; the info capture keeps its first line whole.
    EXPECT_EQ(captureFileLines({"KY-REN x", "a", "SYSTEM TEST AND INFO MENU", "b"}, CaptureKind::Info, "KY-REN"),
              (std::vector<std::string>{"KY-REN x", "a"}));
    // Nothing before the menu: no file at all.
    EXPECT_EQ(captureFileLines({"", "DATA TRANSFER MENU", "1 Upload"}, CaptureKind::Log, "KY-REN"), std::nullopt);
    EXPECT_EQ(captureFileLines({}, CaptureKind::DataSet, "KY-REN"), std::nullopt);
}

TEST(CaptureFiles, SavingACapture) {
    TempDir dir;
    data::TKyRen k;
    k.sKRcommSysTitle = "KY-REN";
    const std::vector<std::string> screen = {"echo KY-REN\tSer:12345", "", "1,Front door", "DATA TRANSFER MENU"};
    // A bare name gets the call point extension; the file is written as a data set file.
    const CaptureSave s = saveCapture(screen, CaptureKind::DataSet, dir.path / "front", k);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.path, dir.path / "front.txt");
    EXPECT_EQ(readBytes(s.path), "KY-REN\tSer:12345\r\n1,Front door\r\nEND\r\n");
    // An empty capture writes nothing and says so; the root is refused.
    const CaptureSave empty = saveCapture({"", "DATA TRANSFER MENU"}, CaptureKind::Log, dir.path / "log.txt", k);
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.nothing);
    EXPECT_EQ(empty.error, kNothingCaptured);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "log.txt"));
    const CaptureSave root = saveCapture(screen, CaptureKind::DataSet, "/capture.txt", k);
    EXPECT_FALSE(root.ok);
    EXPECT_FALSE(root.nothing);
    EXPECT_NE(root.error.find("/capture.txt"), std::string::npos);
}

}  // namespace
}  // namespace kr::test

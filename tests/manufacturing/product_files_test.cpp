// Product files of the production station: the command file and the serial file as the
// production engineers write them, the serial number rules, and write-back that keeps
// every other line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "manufacturing/Product.h"
#include "manufacturing/ProfileIni.h"
#include "manufacturing/SerialNumbers.h"
#include "support/TestFiles.h"

namespace {

using namespace kr::manf;
using kr::test::readBytes;
using kr::test::TempDir;
using kr::test::writeBytes;

// A product "P" under a fresh root, with its command file and (when given) the serial
// file "serial.ini" beside the product folders.
struct ProductDir {
    TempDir root;
    ProductDir(const std::string& command, const std::string& serial) {
        std::filesystem::create_directories(root.path / "P");
        if (!command.empty()) writeBytes(root.path / "P" / "Command.ini", command);
        if (!serial.empty()) writeBytes(root.path / "serial.ini", serial);
    }
    ProductLoad load(Tmanufacturing& m, int model = -1) const { return LoadManfProduct(root.path.string(), "P", model, m); }
    std::string serialFile() const { return readBytes(root.path / "serial.ini"); }
};

const std::string kSerialRef = "[Quantities]\nSerialFile=..\\serial.ini\n";

TEST(ManfProduct, LoadsCommandAndSerialFiles) {
    struct Case {
        const char* name;
        std::string command, serial;
        int model;
        bool ok;
        std::string message;
        std::string serialNo;           // expected sSerialNo
        std::vector<int> problemLines;  // lines of the problems reported, in order (0: whole file)
    };
    const std::vector<Case> cases = {
        {"defaults", "[Quantities]\nSerialMode=Flash\n", "", -1, true, "", "", {}},
        {"byte order mark", "\xEF\xBB\xBF[Quantities]\r\nSerialMode=Flash\r\n", "", -1, true, "", "", {}},
        {"no command file", "", "", -1, false, "Command file error", "", {0}},
        {"serial file missing", "[Quantities]\nSerialFile=/nonexistent/serial.ini\n", "", -1, false,
         "Command file error", "", {0}},
        {"serial without digits", kSerialRef, "[Quantities]\nSerial=abc\nLength=6\n", -1, false, "Command file error", "",
         {2}},
        {"prefix then length", kSerialRef, "[Quantities]\nEnforceDigits=12\nLength=6\nSerial=345\n", -1, true, "", "120005",
         {}},
        {"command file length wins", kSerialRef + "Length=4\n", "[Quantities]\nLength=6\nSerial=12\n", -1, true, "", "0012",
         {}},
        {"enforced length is not fixed", kSerialRef, "[Quantities]\nLength=6\nEnforceLength=1\nSerial=12345\n", -1, true, "",
         "12345", {4}},
        {"no length: cannot start", kSerialRef, "[Quantities]\nSerial=12345\n", -1, true, "", "12345", {0}},
        {"length beyond any serial number", kSerialRef, "[Quantities]\nSerial=12345\nLength=2000000000\n", -1, true, "",
         "12345", {3}},
        {"shortening would change the number", kSerialRef, "[Quantities]\nEnforceDigits=12\nLength=6\nSerial=12345678\n",
         -1, true, "", "12345678", {4}},
        {"bad values with their line", "[Programmer]\nInitRetries=three\n[Options]\nRTCfitted=maybe\n[Quantities]\nSerialMode=Flash\n",
         "", -1, true, "", "", {2, 4}},
        {"models need a selection", "[Quantities]\nSerialMode=Flash\n[Models]\nAlpha=1\n", "", -1, false,
         "Select product model", "", {}},
        {"model number missing", "[Quantities]\nSerialMode=Flash\n[Models]\nAlpha=1\n; old\nBeta\n", "", 1, false,
         "Model number missing", "", {6}},
        {"model number error", "[Quantities]\nSerialMode=Flash\n[Models]\nAlpha=x1\n", "", 0, false, "Model number error",
         "", {4}},
        {"module entry without drive", "[Quantities]\nSerialMode=Flash\n[ModuleFiles_2]\nSourceFolder=/\n", "", -1, false,
         "Command file error", "", {3}},
        {"what the files name is missing", "[Programmer]\nProgCommand=/nonexistent/prog\n[Quantities]\nSerialMode=Flash\n"
         "[ModuleFiles_1]\nDestDrive=C:\nSourceFolder=audio\n", "", -1, true, "", "", {2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductDir dir(c.command, c.serial);
        Tmanufacturing m;
        const ProductLoad r = dir.load(m, c.model);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(m.sSerialNo, c.serialNo);
        std::vector<int> lines;
        for (const auto& p : r.problems) lines.push_back(p.line);
        EXPECT_EQ(lines, c.problemLines);
    }
}

TEST(ManfProduct, ReadsEveryKeyAndPath) {
    ProductDir dir(
        "[Programmer]\r\nProgCommand=tools\\prog.exe\r\nProgDfile=-d\r\nInitRetries=5\r\n"
        "[Connect]\r\nLoginPrefix=77\r\n[Quantities]\r\nSerialMode=Flash\r\nCount=4\r\nTotal=10\r\n"
        "[Logging]\r\nLogFolder=logs\r\n[Options]\r\nRTCfitted=0\r\nSI7006skip=true\r\n"
        "[Labels]\r\nLabelTemplateFileQR=qr.lbx\r\nLabelTemplateObjectQR=QR\r\n"
        "[ModuleFiles_1]\r\nSourceFolder=C:\\Audio\\\r\nDestDrive=C:\r\nDestPath=\\audio\r\nModuleTypeName=SIM800\r\n"
        "[Models]\r\nAlpha = 3\r\n",
        "");
    Tmanufacturing m;
    const ProductLoad r = dir.load(m, 0);
    ASSERT_TRUE(r.ok) << r.message;
    const std::string folder = dir.root.path.string() + "/P/";
    EXPECT_EQ(m.sProgrammer, folder + "tools/prog.exe");
    EXPECT_EQ(m.sProgExeName, "prog.exe");
    EXPECT_EQ(m.nCmdIretries, 5);
    EXPECT_EQ(m.sLoginPrefix, "77");
    EXPECT_EQ(m.nQtyCount, 4);
    EXPECT_EQ(m.nQtyTotal, 10);
    EXPECT_EQ(m.sLogPath, folder + "logs/");
    EXPECT_FALSE(m.bRTCfitted);
    EXPECT_TRUE(m.bSI7006Skip);
    // A QR template without the automation server prints nothing.
    EXPECT_FALSE(m.bShowQRprint);
    // The module side of an entry goes to the module as written.
    EXPECT_EQ(m.moduleFiles[0].sModuleFilesDestFolderDrive, "C:");
    EXPECT_EQ(m.moduleFiles[0].sModuleFilesDestFolderPath, "\\audio");
    EXPECT_TRUE(m.bModuleFilesModuleTypeNameRequired);
    EXPECT_EQ(m.nModel, 3);
    EXPECT_EQ(m.modelNames(), std::vector<std::string>{"Alpha "});
}

TEST(ManfProduct, ListsProductFolders) {
    TempDir root;
    EXPECT_EQ(FillManfProductList("", "").message, "Manufacturing folder not set");
    EXPECT_EQ(FillManfProductList(root.path.string(), "").message, "No manufacturing folders found");
    std::filesystem::create_directories(root.path / "B");
    std::filesystem::create_directories(root.path / "A");
    writeBytes(root.path / "notes.txt", "x");
    const ProductList l = FillManfProductList(root.path.string(), "B");
    EXPECT_EQ(l.products, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(l.current, 1);
    EXPECT_EQ(FillManfProductList(root.path.string(), "C").message, "Select product");
}

TEST(ManfSerialRules, AdvancesByTheRules) {
    struct Case {
        std::string serial;
        std::int64_t inc;
        bool ok;
        std::string next;
    };
    for (const Case& c : std::vector<Case>{{"000999", 1, true, "001000"},
                                           {"999", 1, true, "1000"},
                                           {"120005", 0, true, "120005"},
                                           {"4294967295", 1, true, "4294967296"},
                                           {"99999999999999999999", 7, true, "100000000000000000006"},
                                           {"", 1, false, ""},
                                           {"5", -1, false, "5"}}) {
        SCOPED_TRACE(c.serial);
        Tmanufacturing m;
        m.sSerialNo = c.serial;
        m.nSerialInc = c.inc;
        EXPECT_EQ(NextSerialNumber(m), c.ok);
        EXPECT_EQ(m.sSerialNo, c.next);
    }
    // A stored leading-digits rule longer than the number (it may hold other characters)
    // pads at the end of the number.
    Tmanufacturing m;
    m.sSerialEnforce = "12-";
    m.sSerialNo = "12";
    m.nSerialLen = 5;
    EXPECT_TRUE(NormaliseSerialLength(m));
    EXPECT_EQ(m.sSerialNo, "12000");
}

TEST(ManfSerialFile, WritesBackKeepingEveryOtherLine) {
    const std::string serial = "; serial numbers of P\r\n[Quantities]\r\nEnforceDigits=12\r\nserial = 120005\r\n"
                               "Length=6\r\n\r\n[Other]\r\nKeep=1\r\n";
    ProductDir dir(kSerialRef + "; the batch\nCount=7\n", serial);
    Tmanufacturing m;
    ASSERT_TRUE(dir.load(m).ok);
    // SerialWasUsed was missing: the stored number counts as used and the next is handed out.
    const SerialTake t = TakeSerialNumber(m);
    ASSERT_TRUE(t.status) << t.status.error;
    EXPECT_TRUE(t.advanced);
    EXPECT_EQ(m.sSerialNo, "120006");
    EXPECT_EQ(dir.serialFile(), "; serial numbers of P\r\n[Quantities]\r\nEnforceDigits=12\r\nserial=120006\r\n"
                                "Length=6\r\nSerialWasUsed=1\r\n\r\n[Other]\r\nKeep=1\r\n");
    m.nQtyCount = 8;
    ASSERT_TRUE(WriteManfCount(m));
    EXPECT_EQ(readBytes(dir.root.path / "P" / "Command.ini"), kSerialRef + "; the batch\nCount=8\n");

    // Typed numbers: one the rules would change is refused and nothing is written.
    const std::string before = dir.serialFile();
    const SerialSet bad = SetSerialNumber(m, "130001", true);
    EXPECT_TRUE(bad.refused);
    EXPECT_EQ(dir.serialFile(), before);
    const SerialSet good = SetSerialNumber(m, "120100", true);
    ASSERT_TRUE(good.status) << good.status.error;
    EXPECT_NE(dir.serialFile().find("serial=120100\r\n"), std::string::npos);
    EXPECT_NE(dir.serialFile().find("SerialWasUsed=0\r\n"), std::string::npos);
    // Not used yet: the next hand-out gives that number itself.
    ASSERT_TRUE(TakeSerialNumber(m).status);
    EXPECT_EQ(m.sSerialNo, "120100");
}

TEST(ManfSerialFile, UnwritableFileGivesNoNumber) {
    ProductDir dir(kSerialRef, "[Quantities]\nSerial=5\nLength=1\nSerialWasUsed=1\n");
    Tmanufacturing m;
    ASSERT_TRUE(dir.load(m).ok);
    // Something no one can open for writing, whoever runs the test.
    std::filesystem::remove(dir.root.path / "serial.ini");
    std::filesystem::create_directory(dir.root.path / "serial.ini");
    const SerialTake t = TakeSerialNumber(m);
    EXPECT_FALSE(t.status);
    EXPECT_FALSE(t.refused);
    EXPECT_EQ(m.sSerialNo, "5");
}

// Takes `each` numbers in each of two processes at once, one product each, each number
// counted as a finished board in its product's command file; every number taken, one a line.
std::string takeInTwoProcesses(const std::vector<Tmanufacturing>& products, int each) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::vector<pid_t> children;
    for (const Tmanufacturing& m : products) {
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) {
            ::close(fds[0]);
            Tmanufacturing mine = m;
            for (int i = 0; i < each; ++i) {
                if (!TakeSerialNumber(mine).status || !AddManfCount(mine)) ::_exit(1);
                const std::string line = mine.sSerialNo + "\n";
                if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(fds[1]);
    std::string all;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return all;
}

// The numbers, each once; the highest.
void expectDistinct(const std::string& all, std::size_t count, const std::string& highest) {
    std::set<std::string> seen;
    std::size_t n = 0;
    for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
        ++n;
        EXPECT_TRUE(seen.insert(all.substr(at, nl - at)).second) << "handed out twice: " << all.substr(at, nl - at);
    }
    EXPECT_EQ(n, count);
    if (!seen.empty()) EXPECT_EQ(*seen.rbegin(), highest);
}

TEST(ManfSerialFile, TwoProcessesNeverHandOutTheSameNumber) {
    ProductDir dir(kSerialRef, "[Quantities]\nSerial=1000\nLength=4\nSerialWasUsed=1\n");
    Tmanufacturing m;
    ASSERT_TRUE(dir.load(m).ok);
    constexpr int kEach = 40;
    expectDistinct(takeInTwoProcesses({m, m}, kEach), 2u * kEach, std::to_string(1000 + 2 * kEach));
    // Every board counted: the count is added to what the file holds, under its lock.
    EXPECT_NE(readBytes(dir.root.path / "P" / "Command.ini").find("Count=80"), std::string::npos);
}

// Two stations whose serial files (and command files) are links to one shared file, as on
// a network folder: the shared file gets every write, the links stay links.
TEST(ManfSerialFile, StationsLinkedToOneSharedFileNeverRepeatANumberOrLoseACount) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path shared = dir.path / "share";
    fs::create_directories(shared);
    writeBytes(shared / "serial.ini", "[Quantities]\nSerial=200000\nLength=6\nSerialWasUsed=1\n");
    writeBytes(shared / "Command.ini", "[Quantities]\nSerialFile=serial.ini\nCount=3\n");
    std::vector<Tmanufacturing> stations;
    for (const char* station : {"a", "b"}) {
        const fs::path product = dir.path / station / "P";
        fs::create_directories(product);
        fs::create_symlink(shared / "Command.ini", product / "Command.ini");
        fs::create_symlink(shared / "serial.ini", product / "serial.ini");
        Tmanufacturing m;
        ASSERT_TRUE(LoadManfProduct((dir.path / station).string(), "P", -1, m).ok);
        stations.push_back(m);
    }
    constexpr int kEach = 30;
    expectDistinct(takeInTwoProcesses(stations, kEach), 2u * kEach, std::to_string(200000 + 2 * kEach));
    for (const char* station : {"a", "b"}) {
        EXPECT_TRUE(fs::is_symlink(dir.path / station / "P" / "serial.ini")) << station;
        EXPECT_TRUE(fs::is_symlink(dir.path / station / "P" / "Command.ini")) << station;
    }
    EXPECT_NE(readBytes(shared / "serial.ini").find("Serial=200060"), std::string::npos);
    EXPECT_NE(readBytes(shared / "Command.ini").find("Count=63"), std::string::npos);
}

// What an interrupted write left beside the serial file is removed by the next take;
// other files are not.
TEST(ManfSerialFile, TheNextTakeRemovesWhatInterruptedWritesLeft) {
    namespace fs = std::filesystem;
    ProductDir dir(kSerialRef, "[Quantities]\nSerial=5\nLength=1\nSerialWasUsed=1\n");
    Tmanufacturing m;
    ASSERT_TRUE(dir.load(m).ok);
    writeBytes(dir.root.path / ".serial.ini.Ab12Xy", "[Quantities]\nSerial=");
    writeBytes(dir.root.path / ".serial.ini.lock", "");
    writeBytes(dir.root.path / ".other.ini.Ab12Xy", "");
    ASSERT_TRUE(TakeSerialNumber(m).status);
    EXPECT_FALSE(fs::exists(dir.root.path / ".serial.ini.Ab12Xy"));
    EXPECT_TRUE(fs::exists(dir.root.path / ".serial.ini.lock"));
    EXPECT_TRUE(fs::exists(dir.root.path / ".other.ini.Ab12Xy"));
}

// A number no board received goes back only while the file still holds it, used.
TEST(ManfSerialFile, ANumberIsGivenBackOnlyWhileNoOneTookAnother) {
    ProductDir dir(kSerialRef, "[Quantities]\nSerial=120005\nLength=6\nSerialWasUsed=1\n");
    Tmanufacturing m;
    ASSERT_TRUE(dir.load(m).ok);
    ASSERT_TRUE(TakeSerialNumber(m).status);
    ASSERT_EQ(m.sSerialNo, "120006");
    Tmanufacturing other = m;
    const SerialGiveBack back = GiveBackSerialNumber(m, "120006");
    ASSERT_TRUE(back.status) << back.status.error;
    EXPECT_TRUE(back.givenBack);
    EXPECT_NE(dir.serialFile().find("SerialWasUsed=0"), std::string::npos);
    // The next take gets that very number; once another station took the next one, a late
    // give-back of the earlier number changes nothing.
    ASSERT_TRUE(TakeSerialNumber(other).status);
    EXPECT_EQ(other.sSerialNo, "120006");
    ASSERT_TRUE(TakeSerialNumber(other).status);
    EXPECT_EQ(other.sSerialNo, "120007");
    const std::string before = dir.serialFile();
    const SerialGiveBack late = GiveBackSerialNumber(m, "120006");
    EXPECT_TRUE(late.status);
    EXPECT_FALSE(late.givenBack);
    EXPECT_EQ(late.stored, "120007");
    EXPECT_EQ(dir.serialFile(), before);
}

// A number that outgrows the length is refused, not cut back (999999 + 1 would become 000000).
TEST(ManfSerialFile, ANumberThatOutgrowsTheLengthIsRefused) {
    ProductDir dir(kSerialRef, "[Quantities]\nSerial=999999\nLength=6\nSerialWasUsed=1\n");
    Tmanufacturing m;
    ASSERT_TRUE(dir.load(m).ok);
    const std::string before = dir.serialFile();
    const SerialTake t = TakeSerialNumber(m);
    EXPECT_FALSE(t.status);
    EXPECT_TRUE(t.refused);
    EXPECT_NE(t.status.error.find("Length=6"), std::string::npos) << t.status.error;
    EXPECT_EQ(dir.serialFile(), before);
}

}  // namespace

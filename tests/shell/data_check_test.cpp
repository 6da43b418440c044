// Checking data set files: the kind found from the column titles for every kind, a clean
// file of each kind has no problem and a damaged one names lines; the connection file into
// the settings and on to a link setup; key code files through the real CAN device list.
#include <gtest/gtest.h>

#include "can/KrCAN.h"
#include "shell/CanKeyCodes.h"
#include "shell/ConnFile.h"
#include "shell/ConnMethod.h"
#include "shell/DataCheck.h"
#include "support/TestFiles.h"

using namespace kr;
using namespace kr::shell;
using namespace kr::test;

namespace {

// Each path in kKindCases begins with "/", so kFiles plus the path gives the full file name; the
// same sum is the prefix that problem texts must start with.
const std::string kFiles = KR_TEST_DATA_DIR;

// Each row holds one kind's command-line name and two files relative to kFiles: one that must
// check with no problem, one that must give at least one problem.
struct KindCase {
    const char* kind;
    const char* clean;
    const char* damaged;
};
const KindCase kKindCases[] = {
    {"callpoints", "/callpoints/golden_tags.txt", "/callpoints/unknown_columns.txt"},
    {"incoming", "/incoming/golden.txt", "/incoming/cli_without_digits.txt"},
    {"entrycodes", "/entrycodes/golden.txt", "/entrycodes/rejected_row.txt"},
    {"timeperiods", "/timeperiods/golden.txt", "/check/timeperiods_damaged.txt"},
    {"messages", "/check/messages_clean.txt", "/messages/mixed.txt"},
    {"alerts", "/alerts/golden.txt", "/alerts/damaged.txt"},
    {"keycodes", "/keycodes/golden.txt", "/keycodes/damaged.txt"},
    {"sysparams", "/sysparams/golden.txt", "/sysparams/damaged.txt"},
    {"connection", "/connection/golden_gsm.txt", "/connection/damaged.txt"},
};

TEST(DataCheck, EveryKindIsFoundCleanFilesPassAndDamagedOnesNameTheirLines) {
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(c.kind);
        // nullptr leaves the kind for checkDataFile to find. "KY-REN" and '*' are passed the same
        // way in every call here.
        const CheckReport clean = checkDataFile(kFiles + c.clean, nullptr, "KY-REN", '*');
        ASSERT_NE(clean.kind, nullptr);
        EXPECT_STREQ(clean.kind->cliName, c.kind);
        // The guard keeps the failure message from reading problems[0] when clean() is false but
        // the list is empty.
        EXPECT_TRUE(clean.clean()) << (clean.problems.empty() ? "" : clean.problems[0].text());
        // A nonzero record count shows the clean result came from parsed rows, not from a file
        // with nothing in it.
        EXPECT_GT(clean.records, 0u);
        const CheckReport bad = checkDataFile(kFiles + c.damaged, nullptr, "KY-REN", '*');
        ASSERT_NE(bad.kind, nullptr);
        EXPECT_STREQ(bad.kind->cliName, c.kind);
        ASSERT_FALSE(bad.clean());
        for (const DataIssue& p : bad.problems) {
            EXPECT_GT(p.line, 0u) << p.text();
            // rfind(prefix, 0) == 0 is a starts-with test: each problem's text must open with the
            // damaged file's full path and then ": line ".
            EXPECT_EQ(p.text().rfind(kFiles + c.damaged + ": line ", 0), 0u) << p.text();
        }
    }
}

TEST(DataCheck, AMissingEndLineAndAFileOfNoKindAreProblems) {
    TempDir dir;
    std::string bytes = readBytes(kFiles + "/alerts/golden.txt");
    bytes = bytes.substr(0, bytes.rfind("END"));
    writeBytes(dir.path / "cut.txt", bytes);
    const CheckReport cut = checkDataFile((dir.path / "cut.txt").string(), nullptr, "KY-REN", '*');
    ASSERT_EQ(cut.problems.size(), 1u);
    EXPECT_EQ(cut.problems[0].line, 5u);
    EXPECT_NE(cut.problems[0].reason.find("no END line"), std::string::npos);

    // The first line matches the opening of the other files, but the second has no columns of any
    // kind, so no kind is found and the file fails.
    writeBytes(dir.path / "notes.txt", "KY-REN\tSER:1\t\t\r\nshopping list\r\n");
    const CheckReport none = checkDataFile((dir.path / "notes.txt").string(), nullptr, "KY-REN", '*');
    EXPECT_EQ(none.kind, nullptr);
    EXPECT_FALSE(none.clean());

    // Named as a kind it is not, the reader's own complaint comes through.
    const CheckReport forced = checkDataFile(kFiles + "/alerts/golden.txt", checkKindByCliName("sysparams"),
                                             "KY-REN", '*');
    EXPECT_FALSE(forced.clean());
}

TEST(ConnFile, AConnectionFileBecomesTheSettingsOfItsMethod) {
    // A default TKyRen is filled only by the load. For the mobile method, port, baud, stop bits
    // and idle timeout land in slot 2 of the per-slot arrays.
    TKyRen k;
    const ConnFileLoad gsm = loadConnectionFile(kFiles + "/connection/golden_gsm.txt", k);
    ASSERT_TRUE(gsm.ok) << gsm.message;
    EXPECT_TRUE(gsm.hadLogin);
    EXPECT_EQ(k.nKRcommIFace, CONNMETHOD_MOBILE);
    EXPECT_EQ(k.sKRcommIFacePort[2], "COM3");
    EXPECT_EQ(k.nKRcommIFaceBaud[2], 6);
    EXPECT_EQ(k.nKRcommIFaceStop[2], 1);
    EXPECT_EQ(k.nKRcommIFaceIdleTimeout[2], 120);
    EXPECT_EQ(k.sKRcommDialSerialNo, "102345");
    EXPECT_EQ(k.sKRcommDialPasscode, "24680");
    EXPECT_EQ(k.sKRcommPhoneNo, "07700900999");
}

TEST(ConnFile, EveryMethodSurvivesTheFileIntoALinkSetup) {
    TempDir dir;
    TKyRen k;
    // Ports, addresses and passwords are set for several slots before the loop, so each method has
    // its own values to carry through the file.
    k.sKRcommIFacePort[0] = "/dev/pts/9";
    k.nKRcommIFaceBaud[0] = 9;
    k.sKRcommIFacePort[1] = "COM2";
    k.sKRcommIFacePort[2] = "COM3";
    k.sKRcommServerJoIPaddr[5] = "192.168.001.020";
    k.nKRcommServerJoIPport[5] = 10001;
    k.sKRcommServerJoIPpassword = "adapterpw";
    k.sKRcommRemoteIPaddr = "010.000.000.009";
    k.nKRcommRemoteTCPport = 5000;
    k.sKRcommSerialNo = "102345";
    k.sKRcommPasscode = "24680";
    // Looping from CONNMETHOD_J1 to CONNMETHOD_JOIP takes every method only if these two are the
    // ends of one unbroken range.
    for (int m = CONNMETHOD_J1; m <= CONNMETHOD_JOIP; ++m) {
        SCOPED_TRACE(m);
        TKrData d;
        ASSERT_EQ(SetKrDataFromConnMethod(m, true, k, d), CONNFILE_OK) << "no port is asked of the TCP methods";
        d.setFileName(DataSetId::Connection, (dir.path / "cn.txt").string());
        // The file is written from d's stored connection data, read back into a fresh TKyRen and
        // compared against the source settings through SetLinkFromConnMethod.
        ASSERT_TRUE(d.cn.WriteCnFromStorage(true).ok);
        TKyRen back;
        ASSERT_TRUE(loadConnectionFile((dir.path / "cn.txt").string(), back).ok);
        EXPECT_EQ(back.nKRcommIFace, m);
        // Both calls get the same empty strings and false, so any difference in the setups comes
        // from settings lost in the file.
        const LinkSetupResult a = SetLinkFromConnMethod(m, k, "", "", false);
        const LinkSetupResult b = SetLinkFromConnMethod(m, back, "", "", false);
        EXPECT_EQ(a.setup.portName, b.setup.portName);
        EXPECT_EQ(a.setup.baudIndex, b.setup.baudIndex);
        EXPECT_EQ(a.setup.joIPHostIPaddr, b.setup.joIPHostIPaddr);
        EXPECT_EQ(a.setup.joIPpassword, b.setup.joIPpassword);
        EXPECT_EQ(a.setup.tcpRemoteIPaddr, b.setup.tcpRemoteIPaddr);
        EXPECT_EQ(a.setup.tcpRemotePort, b.setup.tcpRemotePort);
    }
}

TEST(CanKeyCodes, TheSelectedModulesCodesRoundTripThroughAKeyCodeFile) {
    can::TDeviceInfo dv;
    dv.cDVhwVer = 1;  // 8 buttons and a 6 x 3 matrix
    dv.kcDVcall[2] = can::TKeyCode{1, 5, "CALL 5"};
    dv.kcDVcall[8] = can::TKeyCode{16, 0, "x"};
    dv.kcDVMatrix[5][2] = can::TKeyCode{2, '7', "7"};
    can::TKrCAN list;
    // AddFileDVitem returns the new item's index, and selecting it makes it the module CanKeyCodes
    // reads.
    list.SelectDVitem(list.AddFileDVitem(dv));
    const CanKeyCodes keys(list);
    TempDir dir;
    TKrData d;
    const auto file = dir.path / "k.txt";
    const KrWriteResult w = d.kc.WriteKcToFile(keys, file);
    ASSERT_TRUE(w.ok);
    // Three codes were set on the module and three rows are expected, so codes left unset are not
    // written.
    EXPECT_EQ(w.rows, 3u);
    const KrReadResult r = d.kc.ReadKcFromFile(keys, file);
    ASSERT_TRUE(r.ok) << r.message();
    const can::TDeviceInfo& got = d.kc.DVloadedInfo();
    EXPECT_EQ(got.cDVhwVer, 1);
    EXPECT_EQ(got.kcDVcall[2].cKCopnum, 5);
    EXPECT_EQ(got.kcDVcall[2].sKCkeyname, can::KCgetKeyName(1, 5, true)) << "the name is the list's, not the file's";
    EXPECT_EQ(got.kcDVcall[8].cKCopcode, 16);
    EXPECT_EQ(got.kcDVMatrix[5][2].cKCopnum, '7');
}

}  // namespace

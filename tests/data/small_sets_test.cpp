// System parameters, connection files, key code files and the activity log: golden files
// byte for byte, damaged files as tables of outcomes, and the behaviours that keep data:
// every parameter value and END-like label kept, link types 4 and 5 restored, secret files
// 0600, byte fields never truncated, a log without a header never left in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "data/KrData.h"
#include "support/IssueMatch.h"
#include "support/TestFiles.h"

using namespace kr;
using namespace kr::test;

namespace {

// Root of the test data tree, fixed at build time by KR_TEST_DATA_DIR; every data file path below
// is built from it.
const std::string kFiles = KR_TEST_DATA_DIR;

// ---------------------------------------------------------------- system parameters

TEST(SystemParams, GoldenFileKeepsGapsAndEndLikeLabelsByteForByte) {
    TKrData d;
    // Reading the golden file must succeed with no issues at all; r.message() prints whatever the
    // reader objected to.
    const KrReadResult r = d.sp.ReadSpFromFile(kFiles + "/sysparams/golden.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_TRUE(r.issues.empty()) << r.message();
    // The file holds four parameters. Labels such as ENDDATE and SPENDLIMIT contain END, yet they
    // must be kept as names and not taken as the end line.
    ASSERT_EQ(d.sp.nSysParamsIdx(), 4u);
    const TSpData& send = *d.sp.GetSpDataFromIdx(0);
    EXPECT_EQ(send.sEElabel, "SENDTIME");
    EXPECT_EQ(send.sValues[0], "08:00");
    // Value 1 is an empty gap between two filled values. The reader keeps its slot rather than
    // closing it up.
    EXPECT_EQ(send.sValues[1], "");
    EXPECT_EQ(send.sValues[2], "5") << "a value after an empty one is kept";
    EXPECT_EQ(d.sp.GetSpDataFromIdx(1)->sEElabel, "ENDDATE");
    EXPECT_EQ(d.sp.GetSpDataFromIdx(3)->sEElabel, "SPENDLIMIT");

    TempDir dir;
    // The output goes to a fresh temporary directory and its raw bytes are compared with the
    // source. This proves that gaps, labels, separators and line ends all come out exactly as
    // read.
    ASSERT_TRUE(d.sp.WriteSpToFile(dir.path / "sp.txt").ok);
    EXPECT_EQ(readBytes(dir.path / "sp.txt"), readBytes(kFiles + "/sysparams/golden.txt"));
}

TEST(SystemParams, EndLineIsSkippedAndReadingGoesOn) {
    TKrData d;
    // damaged.txt still reads successfully. A bad column and a row without a name become issues on
    // their file lines while reading carries on.
    const KrReadResult r = d.sp.ReadSpFromFile(kFiles + "/sysparams/damaged.txt");
    ASSERT_TRUE(r.ok) << r.message();
    // Only the row labelled AFTEREND is held, with "2" as its value at index 1.
    ASSERT_EQ(d.sp.nSysParamsIdx(), 1u);
    EXPECT_EQ(d.sp.GetSpDataFromIdx(0)->sEElabel, "AFTEREND");
    EXPECT_EQ(d.sp.GetSpDataFromIdx(0)->sValues[1], "2");
    // hasIssue matches an issue by the file line it names and by words contained in its text.
    EXPECT_TRUE(hasIssue(r, 2, "\"WEIGHT\" is not a system parameters column"));
    EXPECT_TRUE(hasIssue(r, 3, "no parameter name"));
}

// "T" is part of "PARAMETER", so a second column titled T gives a name "END", which would
// be written first on its row and read back as the end line.
TEST(SystemParams, ANameThatWouldReadAsTheEndIsNotRead) {
    TKrData d;
    // The header puts VALUE0 before T, so each row gives its value first and its name second, and
    // the last "END" closes the input. The rows naming END and " end" (with its leading blank) are
    // both refused; only ENDDATE is held.
    const std::vector<std::string> lines = {"KY-REN", "VALUE0\tT", "1\tEND", "2\t end", "3\tENDDATE", "END"};
    const KrReadResult r = d.sp.InterpretSpToKrData(lines, "t.txt");
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_TRUE(hasIssue(r, 3, "the parameter name \"END\" would read as the end of the file"));
    EXPECT_TRUE(hasIssue(r, 4, "would read as the end of the file"));
    ASSERT_EQ(d.sp.nSysParamsIdx(), 1u);

    TKrData back;
    // MakeSpFileLines writes the name first. Reading its output back must give the same single
    // ENDDATE record with value "3", so no refused name reached the output.
    ASSERT_TRUE(back.sp.InterpretSpToKrData(d.sp.MakeSpFileLines(), "again").ok);
    ASSERT_EQ(back.sp.nSysParamsIdx(), 1u);
    EXPECT_EQ(back.sp.GetSpDataFromIdx(0)->sEElabel, "ENDDATE");
    EXPECT_EQ(back.sp.GetSpDataFromIdx(0)->sValues[0], "3");
}

TEST(SystemParams, CapacityIsEnforcedAndMemoryFollowsWhatIsHeld) {
    TKrData d;
    // memoryBytes reports what is held, so an empty store reports zero.
    EXPECT_EQ(d.sp.memoryBytes(), 0u) << "nothing is reserved up front";
    // Two header lines are followed by kCapacity + 1 parameter rows. That makes lines.size() equal
    // to kCapacity + 3, and the one row over capacity is the last line, which is where the issue
    // is expected.
    std::vector<std::string> lines = {"KY-REN\tSER:1\t\t", "PARAMETER\tVALUE0"};
    for (std::size_t i = 0; i <= KrSystemParams::kCapacity; ++i) lines.push_back("P" + std::to_string(i) + "\t1");
    const KrReadResult r = d.sp.InterpretSpToKrData(lines, "t");
    ASSERT_TRUE(r.ok);
    // The store stops at exactly kCapacity records. The extra row is dropped while the read as a
    // whole still succeeds.
    EXPECT_EQ(d.sp.nSysParamsIdx(), KrSystemParams::kCapacity);
    EXPECT_TRUE(hasIssue(r, lines.size(), "more than 65536 system parameters"));
    // Comparing with GT against kCapacity * sizeof(TSpData) - 1 means at least one TSpData's worth
    // of bytes is held for each record.
    EXPECT_GT(d.sp.memoryBytes(), KrSystemParams::kCapacity * sizeof(TSpData) - 1);
    // Clearing releases the storage, so memoryBytes returns to zero.
    d.sp.ClearSpDataArray();
    EXPECT_EQ(d.sp.memoryBytes(), 0u);
}

// ---------------------------------------------------------------- connection file

TEST(ConnectionFile, GsmWithLoginsRoundTripsByteForByteWithMode0600) {
    TKrData d;
    // Passing true includes the login columns; hadLogin reports that the file carried them.
    const CnReadResult r = d.cn.ReadCnFromFile(kFiles + "/connection/golden_gsm.txt", true);
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_TRUE(r.issues.empty()) << r.message();
    EXPECT_TRUE(r.hadLogin);
    const KrConnection& c = d.connection;
    // The golden fields come back both as numbers and as texts. The passcode must hold the PASS
    // column while the adapter password stays empty.
    EXPECT_EQ(c.FnKrIFaceMethod, 2);
    EXPECT_EQ(c.FnKrIFacePort, 2);
    EXPECT_EQ(c.baudRateText(), "19200");
    EXPECT_EQ(c.parityText(), "even");
    EXPECT_EQ(c.dataBits(), 7);
    EXPECT_EQ(c.stopBitsText(), "1.5");
    EXPECT_EQ(c.FnKrIFtimeout, 120);
    EXPECT_EQ(c.FsKrIFphoneNum, "07700900999");
    EXPECT_EQ(c.FsKrIFpasscode, "24680") << "PASS is the passcode, not the adapter password";
    EXPECT_TRUE(c.FsKrIFJoIPpass.empty());
    // The REN-LINK title names the connection file only; SystemTitle stays KY-REN.
    EXPECT_EQ(d.SystemTitle(), "KY-REN") << "REN-LINK names the file, not the system";

    TempDir dir;
    const auto out = dir.path / "sitecn.txt";
    // Writing back with logins must reproduce the golden bytes exactly.
    const KrWriteResult w = d.cn.WriteCnToFile(out, true);
    ASSERT_TRUE(w.ok) << "writing the connection file reports success";
    EXPECT_EQ(readBytes(out), readBytes(kFiles + "/connection/golden_gsm.txt"));
    // The written file must have mode 0600: read and write for the owner only, nothing for group
    // or others.
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConnectionFile, EveryLinkTypeIsRestoredIncludingTcpClientAndAdapter) {
    TempDir dir;
    // Each link type from 0 to 5 is written and read back with the same field values. Only type 5
    // keeps the adapter password and only type 4 keeps the remote port; every other type reads
    // those back as empty or zero.
    for (int m = 0; m <= 5; ++m) {
        TKrData d;
        KrConnection& c = d.connection;
        c.FnKrIFaceMethod = m;
        c.FnKrIFacePort = 4;
        // With FnKrIFaceStop set to 1, the stop bits read back as "1.5".
        c.FnKrIFaceBaud = 9;
        c.FnKrIFaceStop = 1;
        c.FsKrIFJoIPaddr = "192.168.1.20";
        c.FnKrIFJoIPport = 10001;
        c.FsKrIFJoIPpass = "adapterpw";
        c.FsKrIFremoteAddr = "10.0.0.9";
        c.FnKrIFremotePort = 5000;
        c.FnKrPanelNum = 3;
        const auto file = dir.path / ("m" + std::to_string(m) + ".txt");
        // Passing false leaves out the login columns, so FnKrPanelNum = 3 is not written and the
        // fresh record reads back 0.
        ASSERT_TRUE(d.cn.WriteCnToFile(file, false).ok);

        TKrData back;
        // The target's method is reset to 0 before the read, so for every m other than 0 a match
        // can only come from the file.
        back.connection.FnKrIFaceMethod = 0;
        ASSERT_TRUE(back.cn.ReadCnFromFile(file, false).ok) << m;
        EXPECT_EQ(back.connection.FnKrIFaceMethod, m);
        EXPECT_EQ(back.connection.FnKrIFacePort, 4);
        EXPECT_EQ(back.connection.stopBitsText(), "1.5");
        EXPECT_EQ(back.connection.FsKrIFJoIPpass, m == 5 ? "adapterpw" : "") << m;
        EXPECT_EQ(back.connection.FnKrIFremotePort, m == 4 ? 5000 : 0) << m;
        EXPECT_EQ(back.connection.FnKrPanelNum, 0) << "no login columns without logins";
    }
}

TEST(ConnectionFile, DamagedFieldsAreReportedAndLeaveTheFieldsAsTheyWere) {
    TKrData d;
    // Each field is preset to a value the damaged file does not supply. An unchanged value
    // afterwards shows that the bad field in the file was refused and left the field as it was.
    d.connection.FnKrIFacePort = 6;
    d.connection.FnKrIFaceBaud = 5;
    d.connection.FnKrIFaceData = 3;
    d.connection.FnKrIFremotePort = 80;
    const CnReadResult r = d.cn.ReadCnFromFile(kFiles + "/connection/damaged.txt", true);
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(d.connection.FnKrIFacePort, 6) << "COM0 never gives -1";
    EXPECT_EQ(d.connection.FnKrIFaceBaud, 5);
    EXPECT_EQ(d.connection.FnKrIFaceData, 3);
    EXPECT_EQ(d.connection.FnKrIFremotePort, 80);
    // Parity is the one field here taken from the file; it reads as odd.
    EXPECT_EQ(d.connection.parityText(), "odd");
    EXPECT_FALSE(r.hadLogin);
    // Each case is a file line and words its issue must contain. The third line carries one bad
    // value per field, and the fourth line exceeds the single connection allowed.
    struct Case {
        std::size_t line;
        const char* words;
    };
    for (const Case& c : {Case{2, "\"SPEED\" is not a connection column"}, Case{3, "\"Pigeon\" is not a link type"},
                          Case{3, "\"COM0\" is not a port"}, Case{3, "\"14400\" is not a baud rate"},
                          Case{3, "\"9\" is not 5 to 8"}, Case{3, "\"70000\" is not a TCP port"},
                          Case{4, "more than 1 connection"}})
        EXPECT_TRUE(hasIssue(r, c.line, c.words)) << c.words << "\n" << r.message();
}

// ---------------------------------------------------------------- key codes

// A CAN device list with one selected module, and key names of its own.
struct FakeKeys : IKrKeyCodeDevice {
    // Buttons are keyed by index; an index not in the map gives a default-constructed TKeyCode,
    // and the matrix works the same way by row and column.
    std::map<int, can::TKeyCode> buttons;
    std::map<std::pair<int, int>, can::TKeyCode> matrix;
    can::TMatrixLayout layout{};
    int buttonCount = 0;
    // The version is reported through cDVhwVer; the read-back test expects 2 in the loaded device
    // record.
    std::uint8_t hw = 2;

    void ClearDVinfoItem(can::TDeviceInfo& dv) const override { dv = can::TDeviceInfo{}; }
    std::uint8_t cDVhwVer() const override { return hw; }
    int GetDVkcButtonCount() const override { return buttonCount; }
    can::TKeyCode GetDVkcButtonAtIndex(int n) const override {
        auto it = buttons.find(n);
        return it == buttons.end() ? can::TKeyCode{} : it->second;
    }
    can::TMatrixLayout GetDVkcMatrixCount() const override { return layout; }
    can::TKeyCode GetDVkcKeyCodeAtRowCol(int r, int c) const override {
        auto it = matrix.find({r, c});
        return it == matrix.end() ? can::TKeyCode{} : it->second;
    }
    // Only the name ENTER resolves to a code pair; any other name returns false as unknown.
    bool KCgetKeyOpCOpN(std::string_view name, std::uint8_t& opc, std::uint8_t& opn) const override {
        if (name != "ENTER") return false;
        opc = 0x1A;
        opn = 0x05;
        return true;
    }
    // This is the inverse of KCgetKeyOpCOpN for ENTER. Any other pair is named by its second byte
    // in decimal, and the final flag is ignored.
    std::string KCgetKeyName(std::uint8_t opc, std::uint8_t opn, bool) const override {
        return opc == 0x1A && opn == 0x05 ? "ENTER" : std::to_string(opn);
    }
};

TEST(KeyCodeFile, SelectedModuleWritesTheGoldenFileAndReadsBackIntoTheOpenedRecord) {
    FakeKeys keys;
    // Button 4 has 0xFF as its second byte and is skipped. Only the ENTER button and the one
    // matrix key are written, so two rows.
    keys.buttonCount = 4;
    keys.buttons[3] = can::TKeyCode{0x1A, 0x05, "ENTER"};
    keys.buttons[4] = can::TKeyCode{0x1A, 0xFF, "half set"};  // skipped
    keys.layout = can::TMatrixLayout{2, 2, 1};
    keys.matrix[{0, 1}] = can::TKeyCode{0x02, 0x01, "1"};
    TKrData d;
    d.setSerialNumber("102345");
    d.setSiteName("Main Street");
    TempDir dir;
    const auto out = dir.path / "k.txt";
    // The serial number and site name set on d go into the written file, whose bytes must match
    // the golden file.
    const KrWriteResult w = d.kc.WriteKcToFile(keys, out);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.rows, 2u);
    EXPECT_EQ(readBytes(out), readBytes(kFiles + "/keycodes/golden.txt"));

    TKrData back;
    // Reading back fills the opened device record. It gets hardware version 2 and the type
    // kKcDeviceTypeFromFile, and it is marked as loaded from this file by name.
    const KrReadResult r = back.kc.ReadKcFromFile(keys, out);
    ASSERT_TRUE(r.ok) << r.message();
    EXPECT_EQ(r.records, 2u);
    const can::TDeviceInfo& dv = back.kc.DVloadedInfo();
    EXPECT_EQ(dv.cDVhwVer, 2);
    EXPECT_EQ(dv.cDVtype, kKcDeviceTypeFromFile);
    EXPECT_TRUE(dv.bDVfromFile);
    EXPECT_EQ(dv.sDVfileName, out.string());
    EXPECT_EQ(dv.kcDVcall[3], (can::TKeyCode{0x1A, 0x05, "ENTER"}));
    EXPECT_EQ(dv.kcDVMatrix[0][1], (can::TKeyCode{0x02, 0x01, "1"}));

    FakeKeys none;
    // none has no buttons and an empty matrix layout. The write must fail and leave no file
    // behind.
    EXPECT_FALSE(d.kc.WriteKcToFile(none, dir.path / "none.txt").ok) << "a module without keys writes nothing";
    EXPECT_FALSE(std::filesystem::exists(dir.path / "none.txt"));
}

TEST(KeyCodeFile, OutOfRangeValuesAreRefusedNotTruncated) {
    FakeKeys keys;
    TKrData d;
    // This FakeKeys keeps its defaults: no buttons and version 2, with only the ENTER name known
    // while reading.
    const KrReadResult r = d.kc.ReadKcFromFile(keys, kFiles + "/keycodes/damaged.txt");
    ASSERT_TRUE(r.ok) << r.message();
    const can::TDeviceInfo& dv = d.kc.DVloadedInfo();
    // Only one row of the damaged file is taken, giving button 4 the codes looked up from the
    // ENTER name.
    EXPECT_EQ(r.records, 1u) << r.message();
    EXPECT_EQ(dv.kcDVcall[4], (can::TKeyCode{0x1A, 0x05, "ENTER"})) << "codes from a known name";
    EXPECT_EQ(dv.cDVhwVer, 2) << "DEVICE 300 does not fit a byte; the next row's version is taken";
    // Slots 3 and 255 still hold the opcode 0xFF. The bad "1A2" is refused whole rather than cut
    // to its last two digits.
    EXPECT_EQ(dv.kcDVcall[3].cKCopcode, 0xFF) << "OPCODE 1A2 is refused, never cut to A2";
    EXPECT_EQ(dv.kcDVcall[255 & 0xFF].cKCopcode, 0xFF);
    struct Case {
        std::size_t line;
        const char* words;
    };
    // The third line has both a version too big for a byte and a three-digit code. Later lines
    // give out-of-range values and an unknown key name.
    for (const Case& c : {Case{3, "\"300\" is not a hardware version"}, Case{3, "\"1A2\" is not a code"},
                          Case{4, "out of range"}, Case{5, "out of range"}, Case{7, "\"NOSUCHKEY\" is not known"}})
        EXPECT_TRUE(hasIssue(r, c.line, c.words)) << c.words << "\n" << r.message();
}

// ---------------------------------------------------------------- activity log

std::vector<std::string> logDownload() {
    // A raw download: a leading "504" line, the title, printer text, two log sections with menu
    // noise between them, and a trailing prompt. The second entry holds a two-byte UTF-8
    // character.
    return {"504",
            "KY-REN\tSER:102345\t\tMain Street",
            "Printing log...",
            "--- Start of log ---",
            "5 Door opened, 01/Feb/2022 10:22",
            "6 Caf\xc3\xa9 door, 01/Feb/2022 10:23",
            "--- End of log ---",
            "menu noise",
            "--- Start of log ---",
            "7 Alarm, 02/Feb/2022 08:00",
            "--- End of log ---",
            "PC["};
}

TEST(ActivityLog, KeepsTheTitleLineAndSectionsAndSavesThemWithCrLfInTheFileCodePage) {
    TKrData d;
    // Only the title line and the lines from each start marker to its end marker are kept. The
    // leading "504", the printer text, the noise and the prompt are all dropped.
    const KrReadResult r = d.log.InterpretLogToKrData(logDownload());
    ASSERT_TRUE(r.ok) << r.message();
    // A new download is held in memory only, so it is flagged as not saved until written.
    EXPECT_TRUE(d.log.bLogNotSaved());
    const std::vector<std::string> want = {"KY-REN\tSER:102345\t\tMain Street", "--- Start of log ---",
                                           "5 Door opened, 01/Feb/2022 10:22", "6 Caf\xc3\xa9 door, 01/Feb/2022 10:23",
                                           "--- End of log ---", "--- Start of log ---",
                                           "7 Alarm, 02/Feb/2022 08:00", "--- End of log ---"};
    EXPECT_EQ(d.log.lines(), want);
    TempDir dir;
    const auto out = dir.path / "102345log.txt";
    ASSERT_TRUE(d.log.WriteLogToFile(out).ok);
    EXPECT_FALSE(d.log.bLogNotSaved());
    const std::string bytes = readBytes(out);
    // The title is 30 bytes; CRLF makes 32, and the first three characters of the next line make
    // 35. So lines end in CRLF, not LF.
    EXPECT_EQ(bytes.substr(0, 35), "KY-REN\tSER:102345\t\tMain Street\r\n---");
    // The two-byte UTF-8 character is written as the single Windows-1252 byte 0xE9.
    EXPECT_NE(bytes.find("6 Caf\xe9 door"), std::string::npos) << "Windows-1252 in the file";
    // "--- End of log ---" is 18 bytes, and with the final CRLF the file ends in exactly these 20.
    EXPECT_EQ(bytes.substr(bytes.size() - 20), "--- End of log ---\r\n");
}

TEST(ActivityLog, ADownloadWithoutATitleLineNeverLeavesThePreviousLog) {
    TKrData d;
    ASSERT_TRUE(d.log.InterpretLogToKrData(logDownload()).ok);
    const KrReadResult r = d.log.InterpretLogToKrData(
        std::vector<std::string>{"--- Start of log ---", "9 Other site", "--- End of log ---"});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(hasIssue(r, 0, "no log header found"));
    // The failed download still clears the earlier log, so the old entries cannot be saved under a
    // new file name.
    EXPECT_EQ(d.log.MaxLogIndex(), 0u);
    TempDir dir;
    EXPECT_FALSE(d.log.WriteLogToFile(dir.path / "x.txt").ok) << "nothing is saved under the new name";
    EXPECT_FALSE(std::filesystem::exists(dir.path / "x.txt"));
}

}  // namespace

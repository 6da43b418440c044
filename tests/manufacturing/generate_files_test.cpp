// Per-unit file sets: template placeholders, the operator's identifier, serial numbers
// that can name a folder, and whole generations on temporary folders (from templates,
// copied from an older unit, and with nothing to use).
#include <gtest/gtest.h>

#include <filesystem>

#include "manufacturing/GenerateFiles.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using manf::expandTemplate;

TEST(GenerateFilesTemplate, Placeholders) {
    struct Case {
        std::vector<std::string> in;
        int cp;
        bool cpTemplate;
        std::vector<std::string> out;
    };
    // Placeholders match in any letter case. Only a call-point template repeats each %cp% line
    // once per call point, 1 to cp, and drops it when cp is 0.
    const std::vector<Case> cases = {
        {{"SER:%ser% %SER% %Ser%", "%site%/%SITE%"}, 2, false, {"SER:120006 120006 120006", "Main St/Main St"}},
        {{"head", "1\t%cp%\tFlat %CP%", "END"}, 3, true, {"head", "1\t1\tFlat 1", "1\t2\tFlat 2", "1\t3\tFlat 3", "END"}},
        {{"head", "%cp%", "END"}, 0, true, {"head", "END"}},
        // Only the call-point template repeats lines.
        {{"%cp%"}, 3, false, {"%cp%"}},
        // A site name holding a placeholder is not expanded again.
        {{"%site% %cp%"}, 1, true, {"Main St 1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(expandTemplate(c.in, "120006", "Main St", c.cp, c.cpTemplate), c.out) << c.in[0];
    // Substituted values are not expanded again, and a line without %cp% is not repeated even
    // though the site text contains one.
    EXPECT_EQ(expandTemplate({"%site% %ser%"}, "%site%", "%ser%%cp%", 2, true), (std::vector<std::string>{"%ser%%cp% %site%"}));
}

TEST(GenerateFilesTemplate, OperatorAndSerial) {
    // The first parenthesised group is the identifier. Without one, or with one left open, the
    // whole name is wrapped in brackets.
    EXPECT_EQ(manf::operatorIdent("Line three (L3)"), "(L3)");
    EXPECT_EQ(manf::operatorIdent("Ann (A) (B)"), "(A)");
    EXPECT_EQ(manf::operatorIdent("Bob"), "(Bob)");
    EXPECT_EQ(manf::operatorIdent("Eve (open"), "(Eve (open)");
    // Path separators, "..", a newline and a five-digit serial are refused; the six-digit 120006
    // passes.
    for (const char* bad : {"12345", "../../x1", "12/3456", "12\\3456", "1234..5", "12345\n"})
        EXPECT_NE(manf::unitSerialProblem(bad), "") << bad;
    EXPECT_EQ(manf::unitSerialProblem("120006"), "");
}

// Templates go in info/Alpha, units go in base/serial, and the history file is
// base/serial/Details/serial + "hist.txt", built from the three k settings.
struct Station {
    TempDir dir;
    fs::path info = dir.path / "info", base = dir.path / "base";
    data::TKyRen k;
    Station() {
        fs::create_directories(info / "Alpha");
        fs::create_directories(base);
        writeBytes(info / "Alpha" / "t.txt",
                   "KY-REN\tSER:%ser%\tERASE\t%site%\r\nGROUP\tID\tNAME\tDIAL1\r\n1\t%cp%\tFlat %cp%\t%cp%\r\nEND\r\n");
        writeBytes(info / "Alpha" / "i.txt",
                   "KY-REN\tSER:%ser%\tERASE\t%site%\r\nCLI\tNAME\tDELAY\r\n0123456789\tOffice\t1\r\nEND\r\n");
        k.sKRcommCfgFileJNsubFolder = "Details";
        k.sKRcommCfgFileJNsuffix = "hist";
        k.sKRcommCfgFileJNextension = "txt";
    }
    manf::GenerateRequest request(std::string serial) const {
        manf::GenerateRequest r;
        r.infoFolder = info.string();
        r.baseFolder = base.string();
        r.serial = std::move(serial);
        r.model = "Alpha";
        r.site = "Main Street";
        r.callPoints = 2;
        r.who = "Line three (L3)";
        return r;
    }
    std::string history(const std::string& serial) const {
        return readBytes(base / serial / "Details" / (serial + "hist.txt"));
    }
};

TEST(GenerateFilesRun, FromTemplatesThenCopiedToANewUnit) {
    Station st;
    TKrData store;
    // The time text is written into the history as given.
    manf::GenerateOutcome o = manf::generateFiles(store, st.k, st.request("120006"), "10:15 01/02/2024");
    ASSERT_TRUE(o.ok()) << o.error << (o.problems.empty() ? "" : o.problems[0]);
    EXPECT_TRUE(o.made);
    // The templates present are used, the missing ones skipped.
    EXPECT_EQ(o.memo[0], "Call Points file generated");
    EXPECT_EQ(o.memo[1], "Authorised Numbers file generated");
    // Each output file is named with the serial followed by the template's name.
    const std::string cp = readBytes(st.base / "120006" / "120006t.txt");
    EXPECT_EQ(cp.rfind("KY-REN\tSER:120006\tERASE\tMain Street\r\n", 0), 0u) << cp;
    EXPECT_NE(cp.find("\r\n1\t2\tFlat 2\t"), std::string::npos) << cp;
    // No tp.txt template exists, so no file is made from it.
    EXPECT_FALSE(fs::exists(st.base / "120006" / "120006tp.txt"));
    EXPECT_NE(st.history("120006").find("10:15 01/02/2024\tFiles created (L3)"), std::string::npos) << st.history("120006");

    manf::GenerateRequest copy = st.request("120007");
    copy.oldSerial = "120006";
    // With the model cleared, the old unit's files are the only source.
    copy.model.clear();
    TKrData store2;
    o = manf::generateFiles(store2, st.k, copy, "10:20 01/02/2024");
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_TRUE(o.copied);
    const std::string copied = readBytes(st.base / "120007" / "120007t.txt");
    EXPECT_EQ(copied.rfind("KY-REN\tSER:120007\tERASE\tMain Street\r\n", 0), 0u) << copied;
    // Apart from the first line, which gets the new serial, the copy matches the original.
    EXPECT_EQ(copied.substr(copied.find("\r\n") + 2), cp.substr(cp.find("\r\n") + 2));
    EXPECT_TRUE(fs::exists(st.base / "120007" / "120007i.txt"));
    EXPECT_NE(st.history("120007").find("\tOld files copied from: 120006 (L3)"), std::string::npos);
    // A second entry goes on top of the first.
    o = manf::generateFiles(store2, st.k, copy, "11:00 02/02/2024");
    const std::string h = st.history("120007");
    // The newer entry comes earlier in the file.
    EXPECT_LT(h.find("11:00 02/02/2024"), h.find("10:20 01/02/2024")) << h;
}

// The messages name only the files made, each by its own set: no call points with 0 of
// them, entry codes as entry codes, and no note about a connection file the station
// (without a port) was never going to make.
TEST(GenerateFilesRun, MessagesNameOnlyTheFilesMade) {
    Station st;
    fs::copy_file(KR_SOURCE_DIR "/share/manufacturing-info/Alpha/p.txt", st.info / "Alpha" / "p.txt");
    manf::GenerateRequest r = st.request("120010");
    // With 0 call points, t.txt produces no file and the memo says why.
    r.callPoints = 0;
    TKrData store;
    const manf::GenerateOutcome o = manf::generateFiles(store, st.k, r, "09:00 01/02/2024");
    ASSERT_TRUE(o.error.empty()) << o.error;
    std::string memo;
    for (const auto& line : o.memo) memo += line + "\n";
    EXPECT_EQ(memo.find("Call Points file generated"), std::string::npos) << memo;
    EXPECT_NE(memo.find("Call Points file not generated: t.txt with 0 call points"), std::string::npos) << memo;
    EXPECT_FALSE(fs::exists(st.base / "120010" / "120010t.txt"));
    EXPECT_NE(memo.find("Entry Codes saved: "), std::string::npos) << memo;
    EXPECT_EQ(memo.find("Relay operations"), std::string::npos) << memo;
    EXPECT_EQ(memo.find("Not saved"), std::string::npos) << memo;
}

TEST(GenerateFilesRun, NothingToUseAndBadRequests) {
    Station st;
    fs::create_directories(st.info / "Empty");
    manf::GenerateRequest r = st.request("120008");
    r.model = "Empty";
    TKrData store;
    manf::GenerateOutcome o = manf::generateFiles(store, st.k, r, "09:00 01/02/2024");
    EXPECT_FALSE(o.ok());
    EXPECT_FALSE(o.made || o.copied);
    // The failure is still written to the unit's history.
    EXPECT_NE(st.history("120008").find("\tERROR: no files copied or created (L3)"), std::string::npos);

    struct Bad {
        const char* name;
        std::function<void(manf::GenerateRequest&)> change;
    };
    const std::vector<Bad> bads = {
        {"escaping serial", [](auto& q) { q.serial = "../../evil"; }},
        {"short serial", [](auto& q) { q.serial = "1234"; }},
        {"escaping old serial", [](auto& q) { q.oldSerial = "../120006"; }},
        {"no base", [&](auto& q) { q.baseFolder = (st.dir.path / "none").string(); }},
        {"no model", [](auto& q) { q.model = "Beta"; }},
        {"too many call points", [](auto& q) { q.callPoints = 2001; }},
    };
    for (const auto& b : bads) {
        manf::GenerateRequest q = st.request("120009");
        b.change(q);
        // Every bad request returns an error text.
        EXPECT_NE(manf::generateFiles(store, st.k, q, "").error, "") << b.name;
    }
    // No bad request created the unit folder, and the escaping serial wrote nothing outside the
    // temporary folder.
    EXPECT_FALSE(fs::exists(st.base / "120009"));
    EXPECT_FALSE(fs::exists(st.dir.path / "evil"));
}

}  // namespace
}  // namespace kr::test

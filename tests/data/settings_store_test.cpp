// The settings store backends: value text forms, the INI file (unknown entries kept,
// atomic writes, mode 0600, errors reported), the layers beneath the user's file, and
// the GSM network preset files (quoting of values, first-use creation, defaults).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/settings/GsmPresets.h"
#include "data/settings/SettingsFiles.h"
#include "platform/SettingsStorePaths.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace kr::platform;

using namespace kr::test;

namespace {

// Writes s to p in binary mode, first creating p's parent folders, so that a store has a file to
// read.
void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

}  // namespace

// Text values must come back unchanged after encoding and decoding, including quotes, backslashes,
// control characters, INI punctuation and UTF-8 bytes.
TEST(SettingsValueText, RoundTripsEveryKind) {
    StoreValue text;
    text.kind = ValueKind::Text;
    text.text = std::string("a \"q\" \\ tab\t nl\n cr\r ctl") + '\x01' + " ;#=[] \xC3\xA9";
    auto back = decodeValue(encodeValue(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, ValueKind::Text);
    EXPECT_EQ(back->text, text.text);

    StoreValue empty;
    empty.kind = ValueKind::Text;
    // An empty text value is written as a pair of quotes.
    EXPECT_EQ(encodeValue(empty), "\"\"");
    EXPECT_EQ(decodeValue("\"\"")->text, "");

    StoreValue bin;
    bin.kind = ValueKind::Binary;
    bin.binary = {0x00, 0xFF, 0x10};
    // A binary value with zero and 0xFF bytes comes back unchanged.
    EXPECT_EQ(decodeValue(encodeValue(bin))->binary, bin.binary);
}

// A bare number within int32 is Integer, and one outside that range is bare Text. dword: takes a
// 32-bit pattern, so FFFFFFFF gives -1, while nine digits are refused. hex: with no bytes is an
// empty Binary, but a lone digit is refused. Quoted text with an unknown escape or a stray inner
// quote is refused.
TEST(SettingsValueText, KindsOfHandWrittenValues) {
    struct Case {
        const char* raw;
        std::optional<ValueKind> kind;
        std::int32_t integer;
    } cases[] = {
        {"-2147483648", ValueKind::Integer, INT32_MIN},
        {"2147483647", ValueKind::Integer, INT32_MAX},
        {"2147483648", ValueKind::Text, 0},  // too large for an integer: a bare word
        {"dword:FFFFFFFF", ValueKind::Integer, -1},
        {"dword:1FFFFFFFF", std::nullopt, 0},
        {"hex:0", std::nullopt, 0},
        {"hex:", ValueKind::Binary, 0},
        {"\"bad \\q escape\"", std::nullopt, 0},
        {"\"unescaped \" inside\"", std::nullopt, 0},
        {"plain words", ValueKind::Text, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        auto v = decodeValue(c.raw);
        // A nullopt kind in the table means decodeValue must refuse the raw text.
        ASSERT_EQ(v.has_value(), c.kind.has_value());
        if (!v) continue;
        EXPECT_EQ(v->kind, *c.kind);
        if (v->kind == ValueKind::Integer) {
            EXPECT_EQ(v->integer, c.integer);
        }
    }
}

// A typed read of a value of another kind, of a missing value or of a missing folder gives
// nothing.
TEST(SettingsMemoryStore, WrongKindAndMissingReadAsNothing) {
    MemoryStore st;
    ASSERT_TRUE(st.loadText("[Communication\\J1]\nBaud=\"9\"\nPort=5\nFlag=7\n"));
    EXPECT_FALSE(st.readInt("Communication\\J1", "Baud"));
    EXPECT_FALSE(st.readText("Communication\\J1", "Port"));
    EXPECT_EQ(st.readBool("Communication/J1", "flag"), true);  // any non-zero; names ignore case
    EXPECT_FALSE(st.readInt("Communication\\J1", "Missing"));
    EXPECT_FALSE(st.readInt("NoSuchFolder", "Baud"));
    EXPECT_TRUE(st.folderExists("communication\\j1"));
    EXPECT_FALSE(st.folderExists("Communication\\J2"));
    // deleteValue reports whether anything was removed, so a second delete of the same value
    // returns false.
    EXPECT_TRUE(st.deleteValue("Communication\\J1", "Port"));
    EXPECT_FALSE(st.deleteValue("Communication\\J1", "Port"));
}

// Loading and then flushing keeps comments, unknown values and unknown folders, while changed and
// new values are written.
TEST(SettingsIniStore, KeepsUnknownEntriesAndCommentsOnWriteBack) {
    TempDir t;
    fs::path file = t.path / "cfg/Brevanta/kyRENlink.ini";
    spit(file, "; kept comment\n[Window]\nTop=5\nFuture=\"x\"\n\n[Plugin\\Extra]\nA=1\n");
    IniFileStore st(file.string());
    ASSERT_TRUE(st.load());
    st.writeInt("Window", "Top", 9);
    st.writeText("Topic", "AqlKey", "k");
    ASSERT_TRUE(st.flush());

    IniFileStore again(file.string());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.readInt("Window", "Top", 0), 9);
    EXPECT_EQ(again.readText("Window", "Future", ""), "x");
    EXPECT_EQ(again.readInt("Plugin\\Extra", "A", 0), 1);
    EXPECT_EQ(again.readText("Topic", "AqlKey", ""), "k");
    EXPECT_NE(readBytes(file).find("; kept comment"), std::string::npos);
}

TEST(SettingsIniStore, WritesWithMode0600AndPrivateFolder) {
    TempDir t;
    fs::path file = t.path / "cfg/Brevanta/kyRENlink.ini";
    spit(file, "[Window]\nTop=1\n");
    ::chmod(file.c_str(), 0644);
    // The file was made 0644 just above. Flushing must still leave it 0600.
    IniFileStore st(file.string());
    ASSERT_TRUE(st.load());
    st.writeInt("Window", "Top", 2);
    ASSERT_TRUE(st.flush());
    struct stat sb {};
    ASSERT_EQ(::stat(file.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    // Three folder levels are missing. Flushing creates them, and the innermost must be 0700.
    fs::path fresh = t.path / "new/a/b/kyRENlink.ini";
    IniFileStore st2(fresh.string());
    ASSERT_TRUE(st2.load());
    st2.writeInt("Window", "Top", 2);
    ASSERT_TRUE(st2.flush());
    ASSERT_EQ(::stat(fresh.parent_path().c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
}

// A write that stops part-way must return an error naming the file, leave the old content and
// remove its temporary file. So the store writes elsewhere first and replaces the file only on
// success.
TEST(SettingsIniStore, FailedWriteIsReportedAndLeavesOldFileIntact) {
    TempDir t;
    fs::path file = t.path / "kyRENlink.ini";
    const std::string old = "[Window]\nTop=1\n";
    spit(file, old);
    IniFileStore st(file.string());
    ASSERT_TRUE(st.load());
    // 200 values of 50 characters each, far beyond the 1024-byte limit set below.
    for (int i = 0; i < 200; ++i) st.writeText("Big", "V" + std::to_string(i), std::string(50, 'x'));

    // A file size limit makes the write fail part-way, even for root.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Past the limit the kernel sends SIGXFSZ, which would kill the test. Ignoring it turns the
    // overflow into a failed write. The old limit and handler are restored right after the flush.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    StoreStatus result = st.flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find(file.string()), std::string::npos) << result.error;
    EXPECT_EQ(readBytes(file), old);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path)) ++entries;
    // Only the original file may remain in the folder.
    EXPECT_EQ(entries, 1) << "temporary file left behind";

    // A folder that cannot be created is reported too.
    spit(t.path / "blocker", "");
    // The path runs through a plain file, so creating its folders fails and flush must report it.
    IniFileStore blocked((t.path / "blocker/sub/kyRENlink.ini").string());
    ASSERT_TRUE(blocked.load());
    blocked.writeInt("Window", "Top", 1);
    EXPECT_FALSE(blocked.flush());
}

// When load fails, flush must refuse to write over content it could not read, and its error says
// the values were not saved.
TEST(SettingsIniStore, UnreadableFileIsNotOverwritten) {
    TempDir t;
    fs::path file = t.path / "kyRENlink.ini";
    // A folder in place of the file makes load fail while still existing, so a write over it can
    // be checked for.
    fs::create_directories(file);  // a folder where the file should be: cannot be read
    IniFileStore st(file.string());
    StoreStatus loaded = st.load();
    EXPECT_FALSE(loaded);
    st.writeInt("Window", "Top", 1);
    StoreStatus saved = st.flush();
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.error.find("not saved"), std::string::npos) << saved.error;
    EXPECT_TRUE(fs::is_directory(file));
}

// The installation file, the system files and the user file are read in that order, each
// overriding the ones before it. A missing file is skipped with no warning.
TEST(SettingsLayers, UserWinsOverSystemWinsOverInstallation) {
    TempDir t;
    fs::path user = t.path / "user.ini", system = t.path / "etc/kyRENlink.ini";
    spit(system, "[Topic]\nPhone=0\nCommModem=1\n");
    spit(user, "[Topic]\nConnect=0\n");
    // The last read-only path does not exist and must be skipped quietly.
    SettingsLocations where{user.string(), {std::string(KR_SOURCE_DIR) + "/share/kyrenlink/install.ini",
                                            system.string(), (t.path / "absent.ini").string()}};
    auto ctx = kr::data::SettingsContext{"/docs", "/usr/bin", [] { return 45000.0; }};
    auto loaded = kr::data::loadUserSettings(ctx, where);
    ASSERT_TRUE(loaded.status) << loaded.status.error;
    EXPECT_TRUE(loaded.warnings.empty());
    const auto& k = loaded.state.kr;
    EXPECT_FALSE(k.bKRcommTopicConnect);        // user
    EXPECT_FALSE(k.bKRcommTopicPhone);          // system file over installation
    EXPECT_TRUE(k.bKRcommMethodModem);          // system file
    EXPECT_TRUE(k.bKRcommTopicEngineering);     // installation
    EXPECT_FALSE(k.bKRcommTopicManufacturing);  // installation keeps it off
    EXPECT_TRUE(k.bKRcommMethodJ1);
    EXPECT_TRUE(k.bKRcommMethodTCPIPserver);
    EXPECT_TRUE(k.bKRcommMethodTCPIPclient);

    // Saving writes the user's file only, and never the installation switches.
    ASSERT_TRUE(kr::data::saveUserSettings(loaded, loaded.state));
    // Only the user's file changes. The system file below must keep its exact bytes.
    std::string text = readBytes(user);
    EXPECT_NE(text.find("Connect=0"), std::string::npos);  // the user's own value is kept
    EXPECT_EQ(text.find("Engineering=1"), std::string::npos);
    EXPECT_EQ(text.find("CommJ1"), std::string::npos);
    EXPECT_EQ(readBytes(system), "[Topic]\nPhone=0\nCommModem=1\n");
}

// This test sets and removes process environment variables, which stay changed for the rest of the
// run.
TEST(SettingsLayers, LocationsFollowXdgVariables) {
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    ::setenv("XDG_CONFIG_DIRS", "/first:/second:relative", 1);
    // Relative entries of XDG_CONFIG_DIRS are dropped, and the list is reversed so the first entry
    // is read last.
    auto w = defaultSettingsLocations("/share");
    EXPECT_EQ(w.userFile, "/x/cfg/Brevanta/kyRENlink.ini");
    ASSERT_EQ(w.readOnly.size(), 3u);
    EXPECT_EQ(w.readOnly[0], "/share/kyrenlink/install.ini");
    EXPECT_EQ(w.readOnly[1], "/second/Brevanta/kyRENlink.ini");
    EXPECT_EQ(w.readOnly[2], "/first/Brevanta/kyRENlink.ini");  // most important, read last
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
    EXPECT_EQ(configHome(), "/home/u/.config");
    ::unsetenv("XDG_CONFIG_DIRS");
    // Without XDG_CONFIG_DIRS, /etc/xdg is used.
    EXPECT_EQ(defaultSettingsLocations("/s").readOnly.back(), "/etc/xdg/Brevanta/kyRENlink.ini");
    ::setenv("XDG_DOCUMENTS_DIR", "/d/Docs/", 1);
    // The trailing slash is removed.
    EXPECT_EQ(documentsFolder(), "/d/Docs");
}

using namespace kr::data;

// A value that starts with a quote or a space is wrapped in one extra pair of quotes, and inner
// quotes are left alone. Unquoting gives back the value, and repeated saves never add quotes.
TEST(GsmPresets, QuotingRoundTripsAndNeverGrows) {
    struct {
        std::string value;
        std::string written;
    } cases[] = {
        {"\"TCP\"", "\"\"TCP\"\""},  // the usual activation text, as files have always held it
        {"A\"B", "A\"B"},            // an inner quote is not multiplied
        {" lead", "\" lead\""},
        {"\"", "\"\"\""},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(quoteProfileValue(c.value), c.written);
        EXPECT_EQ(unquoteProfileValue(quoteProfileValue(c.value)), c.value);
    }

    TempDir t;
    const std::string path = (t.path / "GSMNcmnd.ini").string();
    GsmPresetFile f(path);
    ASSERT_TRUE(f.load());
    GsmNetworkPreset p;
    p.name = "My Net";
    // Line breaks are dropped on write, so a value can never begin a new section. The bracketed
    // text stays inside the value.
    p.accessPointName = "apn\r\n[Injected]";
    p.activation = "A\"B";
    ASSERT_TRUE(f.put(p));
    ASSERT_TRUE(f.save());
    // Three more cycles of load, put and save must leave the one preset unchanged.
    for (int round = 0; round < 3; ++round) {  // load and save again: nothing changes
        GsmPresetFile g(path);
        ASSERT_TRUE(g.load());
        ASSERT_TRUE(g.put(*g.get("My Net")));
        ASSERT_TRUE(g.save());
    }
    GsmPresetFile g(path);
    ASSERT_TRUE(g.load());
    EXPECT_EQ(g.networkNames(), std::vector<std::string>{"My Net"});
    auto back = g.get("My Net");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->activation, "A\"B");
    EXPECT_EQ(back->accessPointName, "apn[Injected]");
}

TEST(GsmPresets, AbsentAndBadValuesTakeDefaults) {
    TempDir t;
    fs::path file = t.path / "p.ini";
    std::ofstream(file) << "[Net]\nAuthenticationType=9\nTimeout=abc\n[Other]\nAuthenticationType=2\r\n"
                           "Activation=\"\"TCP\"\"\r\nTimeout=99999999999\n";
    // The file mixes LF and CRLF line ends, and both are read.
    GsmPresetFile f(file.string());
    ASSERT_TRUE(f.load());
    GsmNetworkPreset defaults;
    defaults.name = "Net";
    // An out-of-range authentication type and a timeout that is not a number both fall back to the
    // defaults, so "Net" equals a default preset.
    EXPECT_EQ(f.get("Net"), defaults);
    auto other = f.get("other");  // names match without regard to case
    ASSERT_TRUE(other);
    EXPECT_EQ(other->authenticationType, 2);
    EXPECT_EQ(other->activation, "\"TCP\"");
    EXPECT_EQ(other->timeout, 3000);
    EXPECT_FALSE(f.get("Missing"));
    // Names that are empty, blank, contain a bracket or a line break, or start with a comment sign
    // are refused by put.
    for (const char* bad : {"", "  ", "a]b", "[x", "a\nb", ";comment"}) {
        GsmNetworkPreset p;
        p.name = bad;
        EXPECT_FALSE(f.put(p)) << bad;
    }
    EXPECT_TRUE(f.erase("Net"));
    EXPECT_EQ(f.networkNames(), std::vector<std::string>{"Other"});
}

// ensurePresetFile creates the missing folders and writes the built-in networks when the file is
// absent.
TEST(GsmPresets, FirstUseCreatesFolderAndBuiltInNetworks) {
    TempDir t;
    const std::string server = (t.path / "Docs/Ky-Ren/GSMNcmnd.ini").string();
    const std::string client = (t.path / "Docs/Ky-Ren/GSMNicmn.ini").string();
    ASSERT_TRUE(ensurePresetFile(server, builtinServerPresets()));
    ASSERT_TRUE(ensurePresetFile(client, builtinClientPresets()));

    GsmPresetFile s(server);
    ASSERT_TRUE(s.load());
    auto names = s.networkNames();
    // The built-in server list has 31 networks, read back in file order.
    ASSERT_EQ(names.size(), 31u);
    EXPECT_EQ(names.front(), "Asda Internet");
    EXPECT_EQ(names[15], "Orange Internet (U.K.)");
    EXPECT_EQ(names.back(), "Wireless Logic Internet");
    auto last = s.get(names.back());
    EXPECT_EQ(last->authenticationType, 0);
    EXPECT_EQ(last->userName, "");
    auto ee = s.get("EE Internet");
    EXPECT_EQ(ee->authenticationType, 1);
    EXPECT_EQ(ee->protocol, "IP");
    EXPECT_EQ(ee->timeout, 3000);
    EXPECT_EQ(ee->activation, "\"TCP\"");
    EXPECT_EQ(ee->activationNum, 0);
    // The file holds the activation with doubled quotes, as in the quoting test.
    EXPECT_NE(readBytes(server).find("Activation=\"\"TCP\"\""), std::string::npos);

    GsmPresetFile c(client);
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.networkNames(), std::vector<std::string>{"Wireless Logic (Brevanta)"});
    EXPECT_EQ(c.get("Wireless Logic (Brevanta)")->authenticationType, 3);

    // An existing file is left as the user made it.
    std::ofstream(client) << "[Mine]\n";
    // The file already exists, so it is left exactly as written.
    ASSERT_TRUE(ensurePresetFile(client, builtinClientPresets()));
    EXPECT_EQ(readBytes(client), "[Mine]\n");
}

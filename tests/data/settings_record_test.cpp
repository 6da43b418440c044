// Reading and writing the settings record: first-start defaults, the reading rules,
// the exit write order, round trips, remembered logins, base folders and the J1 link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "data/settings/SerialLink.h"
#include "data/settings/SettingsIo.h"

using namespace kr::data;
using kr::platform::MemoryStore;

namespace {

// A fixed "now" for every load, so defaults taken from the clock compare equal across loads.
constexpr TDateTime kNow = 45000.5;  // 2023-03-15 12:00

// Documents folder, program folder and clock used by loading. The default save paths checked below
// are built under this documents folder.
SettingsContext testContext() { return {"/home/u/Docs", "/usr/bin", [] { return kNow; }}; }

// Builds an in-memory store from INI text. A parse failure is recorded as a test failure, but the
// store is still returned.
std::unique_ptr<MemoryStore> storeFrom(const std::string& text) {
    auto st = std::make_unique<MemoryStore>();
    EXPECT_TRUE(st->loadText(text));
    return st;
}

// Reads a file from the settings folder of the test data. A missing file gives an empty string
// rather than an error.
std::string fixture(const char* name) {
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/settings/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Loading from an empty store must give every first-start default.
TEST(SettingsRecord, FirstStartWithEmptyStore) {
    MemoryStore empty;
    SettingsState s = loadSettings(empty, testContext());
    const TKyRen& k = s.kr;
    EXPECT_EQ(s.window, (WindowPlacement{16, 24, 1368, 734, 0}));
    EXPECT_EQ(k.nSavedAppTheme, 1);
    EXPECT_EQ(k.nCurrentAppTheme, 1);
    EXPECT_EQ(s.startTopic, 1);
    EXPECT_EQ(k.sKRcommSysTitle, "KY-REN");
    EXPECT_EQ(k.nKRcommIFace, -1);
    EXPECT_TRUE(k.bKRcommDualPane);
    // J1 at 9600 baud, 8 data bits, 2 stop bits; landline at 2400 with its timings.
    EXPECT_EQ(k.nKRcommIFaceBaud[0], 5);
    EXPECT_EQ(k.nKRcommIFaceData[0], 3);
    EXPECT_EQ(k.nKRcommIFaceStop[0], 2);
    EXPECT_EQ(k.nKRcommIFaceBaud[1], 3);
    EXPECT_EQ(k.nKRcommIFaceStop[1], 0);
    EXPECT_EQ(k.nKRcommIFaceWaitAnsTime[1], 700);
    EXPECT_EQ(k.nKRcommIFaceWaitPanSelTime[1], 300);
    EXPECT_EQ(k.nKRcommIFaceDTMFtoneDur[1], 150);
    EXPECT_EQ(k.nKRcommIFaceDialCompleteTime[1], 1500);
    EXPECT_TRUE(k.bKRcommIFaceMdmDisableErrorCorrect[1]);
    // Index 2 of the per-method arrays holds the GSM modem values, and index 1 the line modem, as
    // the GsmModem and LineModem reading cases below confirm.
    EXPECT_EQ(k.nKRcommIFaceMdmGSMtype[2], 1);
    EXPECT_EQ(k.nKRcommIFaceMdmVolume[2], 60);
    EXPECT_EQ(k.nKRcommIFaceServerTCPport[3], 80);
    // The six idle timeouts are compared as one array, so a failure shows all of them at once.
    EXPECT_EQ((std::array<int, 6>{k.nKRcommIFaceIdleTimeout[0], k.nKRcommIFaceIdleTimeout[1],
                                  k.nKRcommIFaceIdleTimeout[2], k.nKRcommIFaceIdleTimeout[3],
                                  k.nKRcommIFaceIdleTimeout[4], k.nKRcommIFaceIdleTimeout[5]}),
              (std::array<int, 6>{0, 300, 300, 180, 300, 0}));
    EXPECT_EQ(k.sKRcommIFaceServerIPaddr[3], "0.0.0.0");
    EXPECT_EQ(k.nKRcommServerJoIPport[5], 10001);
    EXPECT_EQ(k.sKrCommGSMNactivation, "\"TCP\"");
    EXPECT_EQ(k.nKrCommGSMNsvrTimeoutMins, 10080);
    // Preset file paths are built as documents folder, then Ky-Ren, then the file name.
    EXPECT_EQ(k.sKRcommTCPIPcmndSaveFile, "/home/u/Docs/Ky-Ren/GSMNcmnd.ini");
    EXPECT_EQ(k.sKRcommTCPIPicmnSaveFile, "/home/u/Docs/Ky-Ren/GSMNicmn.ini");
    EXPECT_EQ(k.nKRcommLogStartIdx, 1);
    EXPECT_EQ(k.nKRcommLogEndIdx, 10746);
    // The log start date defaults to the context's clock rather than to a constant.
    EXPECT_EQ(k.tdKRcommLogStartDate, kNow);
    EXPECT_EQ(k.sKRcommLogSavePath, "/home/u/Docs/Ky-Ren");
    EXPECT_EQ(k.nKRcommTerminalFontColour, 0x00FFFF);
    EXPECT_EQ(k.sKrCommCharsToStrip, " -()");
    EXPECT_EQ(k.nKRcommUpDnDelayTime, 40);
    // The eight file suffixes are compared together in one fixed order.
    EXPECT_EQ((std::vector<std::string>{k.sKRcommCfgFileCPsuffix, k.sKRcommCfgFileICsuffix, k.sKRcommCfgFileATsuffix,
                                        k.sKRcommCfgFileTPsuffix, k.sKRcommCfgFileALsuffix, k.sKRcommCfgFileKCsuffix,
                                        k.sKRcommCfgFileLOGsuffix, k.sKRcommCfgFileCNsuffix}),
              (std::vector<std::string>{"t", "i", "p", "tp", "a", "k", "log", "cn"}));
    EXPECT_EQ(k.sKRcommCfgFileCNextension, "txt");
    EXPECT_EQ(k.sKRcommCfgFileLoneBlankChar, "*");
    EXPECT_EQ(k.sKRcommCfgFileJNsubFolder, "Details");
    EXPECT_EQ(k.nKRcommFmtKrfsPartNum, 1);
    EXPECT_EQ(k.sKRcommFmtKrfsPartName, "General");
    EXPECT_EQ(k.nKRcommFmtKrfsPartPages, 8000);
    EXPECT_EQ(k.nKRcommFmtKrfsPartDirEnts, 512);
    EXPECT_EQ(k.nKRmanufacturingCurrentModel, -1);
    // Engineering controls default to 0, 7 and 2. The tone choice case below shows the last of
    // these is toneSelect.
    EXPECT_EQ(s.engineering, (EngineeringControls{0, 7, 2}));
    EXPECT_TRUE(s.basePaths.empty());
    // No topic and no connection method without the installation's switches.
    EXPECT_FALSE(k.bKRcommTopicConnect || k.bKRcommTopicEngineering || k.bKRcommTopicManufacturing);
    EXPECT_FALSE(k.bKRcommMethodJ1 || k.bKRcommMethodTCPIPserver || k.bKRcommMethodJoIP);
    // Manufacturing values stay untouched while that topic is off; defaultKyRen() has them.
    EXPECT_EQ(k.nKRmanPrintQRquantity, 0);
    EXPECT_EQ(defaultKyRen(testContext()).nKRmanPrintQRquantity, 1);
    EXPECT_EQ(defaultKyRen(testContext()).nKRmanGpsIFaceBaud, 4);
}

// Each case: the store's text, and what one field reads as.
TEST(SettingsRecord, ReadingRules) {
    using Get = std::function<std::string(const SettingsState&)>;
    // Turns integer fields into text so every case can compare strings.
    auto i = [](int v) { return std::to_string(v); };
    // One reading rule: a description shown on failure, the store's text, a getter for one field,
    // and that field's expected text.
    struct Case {
        const char* what;
        const char* ini;
        Get get;
        std::string expected;
    } cases[] = {
        {"minimised reads as normal", "[Window]\nState=1\n", [&](auto& s) { return i(s.window.state); }, "0"},
        {"maximised is kept", "[Window]\nState=2\n", [&](auto& s) { return i(s.window.state); }, "2"},
        {"state outside the list", "[Window]\nState=7\n", [&](auto& s) { return i(s.window.state); }, "0"},
        {"text where an integer belongs", "[Window]\nTop=\"5\"\n", [&](auto& s) { return i(s.window.top); }, "16"},
        {"integer too large", "[Window]\nTop=99999999999\n", [&](auto& s) { return i(s.window.top); }, "16"},
        {"integer where a text belongs", "[Communication]\nSystemTitle=5\n",
         [](auto& s) { return s.kr.sKRcommSysTitle; }, "KY-REN"},
        {"empty title stays empty", "[Communication]\nSystemTitle=\"\"\n",
         [](auto& s) { return s.kr.sKRcommSysTitle; }, ""},
        {"Interface as a dword", "[Communication]\nInterface=dword:FFFFFFFF\nRememberLastLogin=1\n",
         [&](auto& s) { return i(s.kr.nKRcommIFace); }, "-1"},
        {"Interface beyond the methods", "[Communication]\nInterface=6\n",
         [&](auto& s) { return i(s.kr.nKRcommIFace); }, "-1"},
        {"baud index outside the list", "[Communication\\J1]\nBaud=42\n",
         [&](auto& s) { return i(s.kr.nKRcommIFaceBaud[0]); }, "5"},
        {"stop index outside the list", "[Communication\\LineModem]\nStop=-1\n",
         [&](auto& s) { return i(s.kr.nKRcommIFaceStop[1]); }, "0"},
        {"modem type outside the list", "[Communication\\GsmModem]\nGSMmodemType=2\n",
         [&](auto& s) { return i(s.kr.nKRcommIFaceMdmGSMtype[2]); }, "1"},
        {"empty CPsuffix", "[Storage]\nCPsuffix=\"\"\n", [](auto& s) { return s.kr.sKRcommCfgFileCPsuffix; }, "t"},
        {"empty CPextension", "[Storage]\nCPextension=\"\"\n",
         [](auto& s) { return s.kr.sKRcommCfgFileCPextension; }, "txt"},
        {"empty LoneBlankChar stays empty", "[Storage]\nLoneBlankChar=\"\"\n",
         [](auto& s) { return s.kr.sKRcommCfgFileLoneBlankChar; }, ""},
        {"empty activation", "[Communication\\TCPserver]\nGSMNactivation=\"\"\n",
         [](auto& s) { return s.kr.sKrCommGSMNactivation; }, "\"TCP\""},
        {"non-zero Boolean", "[Topic]\nShowSplash=0\nOnlyShowSMS=7\n",
         [](auto& s) { return std::string(s.kr.bKrCommSMSshowOnly ? "on" : "off"); }, "on"},
        {"font index outside 0..2", "[Terminal]\nFontIndex=5\n",
         [&](auto& s) { return i(s.kr.nKRcommTerminalFontIndex); }, "1"},
        {"LCD size outside 0..3", "[Additional]\nLCDCsize=4\n",
         [&](auto& s) { return i(s.kr.nKRcommLCDCsizeIndex); }, "0"},
        {"LCD colour outside 0..1", "[Additional]\nLCDCcolour=2\n",
         [&](auto& s) { return i(s.kr.nKRcommLCDCcolourIndex); }, "0"},
        {"display panel outside 0..7", "[Additional]\nDisplayMessagesPanel=8\n",
         [&](auto& s) { return i(s.kr.nKRcommDispMsgPanel); }, "0"},
        {"Page ignored without DisplayMessagesPanel", "[Additional]\nPage=3\n",
         [&](auto& s) { return i(s.kr.nKRadditionalPage); }, "0"},
        {"Page read with DisplayMessagesPanel", "[Additional]\nDisplayMessagesPanel=2\nPage=3\n",
         [&](auto& s) { return i(s.kr.nKRadditionalPage); }, "3"},
        {"Volume only from GsmModem", "[Communication\\LineModem]\nVolume=10\n",
         [&](auto& s) { return i(s.kr.nKRcommIFaceMdmVolume[1]); }, "0"},
        {"Volume of GsmModem", "[Communication\\GsmModem]\nVolume=10\n",
         [&](auto& s) { return i(s.kr.nKRcommIFaceMdmVolume[2]); }, "10"},
        {"J1 folder zeroes its modem times", "[Communication\\J1]\nAnswerTime=500\n",
         [&](auto& s) { return i(s.kr.nKRcommIFaceWaitAnsTime[0]); }, "0"},
        {"tone choice outside 0..7", "[Engineering]\nToneSelect=8\n",
         [&](auto& s) { return i(s.engineering.toneSelect); }, "2"},
        {"date that is not a number", "[Time]\nLogStartDate=hex:FF,FF,FF,FF,FF,FF,FF,7F\n",
         [](auto& s) { return std::to_string(s.kr.tdKRcommLogStartDate); }, std::to_string(kNow)},
        {"date of the wrong size", "[Time]\nLogEndDate=hex:00,00\n",
         [](auto& s) { return std::to_string(s.kr.tdKRcommLogEndDate); }, std::to_string(kNow)},
        {"date of 1 March 2024", "[Time]\nLogEndDate=hex:00,00,00,00,00,25,E6,40\n",
         [](auto& s) { return std::to_string(s.kr.tdKRcommLogEndDate); }, std::to_string(45352.0)},
        {"legacy single base folder", "[Storage]\nBasePath=\"/srv/a\"\n",
         [](auto& s) { return s.basePaths.empty() ? std::string("-") : s.basePaths[0]; }, "/srv/a"},
        {"base folders stop at the first gap", "[Storage\\BasePaths]\n1=\"/a\"\n3=\"/c\"\n",
         [&](auto& s) { return i(static_cast<int>(s.basePaths.size())); }, "1"},
        {"manufacturing values read with the topic on", "[Topic]\nManufacturing=1\n[Engineering]\n",
         [&](auto& s) { return i(s.kr.nKRmanPrintSerialQuantity); }, "1"},
    };
    // Each case loads from its own fresh store, so no case can affect another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto st = storeFrom(c.ini);
        EXPECT_EQ(c.get(loadSettings(*st, testContext())), c.expected);
    }
}

// Several method folders in the fixture hold a login. A folder read later overwrites what an
// earlier one gave, so the last folder read decides the value in force.
TEST(SettingsRecord, ReadOrderDecidesTheLoginInForce) {
    auto st = storeFrom(fixture("seeded.ini"));
    SettingsState s = loadSettings(*st, testContext());
    EXPECT_EQ(s.kr.sKRcommSerialNo, "J1-111");     // from J1overIP, read after J1
    EXPECT_EQ(s.kr.sKRcommDialSerialNo, "D-222");  // from TCPclient
    EXPECT_EQ(s.kr.sKRcommPhoneNo, "01234 567890");
    EXPECT_EQ(s.kr.sKRcommPanelNo, "3");
    EXPECT_EQ(s.kr.sKRcommVoiceNo, "0800 111");  // BrevantaModem is read last
    EXPECT_EQ(s.kr.sKRcommPasscode, "");
}

// The expected list fixes the order in which saveSettings writes its folders, starting from an
// empty store.
TEST(SettingsRecord, ExitWritesFoldersInOrder) {
    MemoryStore st;
    SettingsState s = loadSettings(st, testContext());
    // Turns the Manufacturing topic on so its values are written. The switch itself still must not
    // be written.
    s.kr.bKRcommTopicManufacturing = true;
    // One base folder, so the Storage\BasePaths folder is written.
    s.basePaths = {"/a"};
    ASSERT_TRUE(saveSettings(st, s));
    // The Communication folder comes before its method subfolders, and Topic comes last.
    EXPECT_EQ(st.listFolders(),
              (std::vector<std::string>{"Engineering", "Engineering\\krfsFormat", "Window", "Storage\\BasePaths",
                                        "Storage", "Communication\\BrevantaModem", "Time", "Terminal", "Additional",
                                        "Relay", "Telephone", "Communication", "Communication\\J1",
                                        "Communication\\LineModem", "Communication\\GsmModem",
                                        "Communication\\TCPserver", "Communication\\TCPclient",
                                        "Communication\\J1overIP", "Topic"}));
    // Installation switches, run-time values and passcodes are never written.
    for (const char* name : {"Connect", "Manufacturing", "CommJ1"}) EXPECT_FALSE(st.valueExists("Topic", name));
    // Time\Vimcor and the manufacturing folder path are run-time values and are never stored.
    EXPECT_FALSE(st.valueExists("Time", "Vimcor"));
    EXPECT_FALSE(st.valueExists("Engineering", "ManufacturingFolderPath"));
    // A second, empty store shows that passcodes set on the record leave no trace anywhere in the
    // saved text.
    MemoryStore withPass;
    s.kr.sKRcommPasscode = "J1Secret";
    s.kr.sKRcommDialPasscode = "DialSecret";
    ASSERT_TRUE(saveSettings(withPass, s));
    EXPECT_EQ(withPass.toText().find("Secret"), std::string::npos);
    // Empty flash files are removed, not stored.
    EXPECT_FALSE(st.valueExists("Engineering", "FlashCommandFile"));
    EXPECT_FALSE(st.valueExists("Engineering", "FlashSpath"));
    // Manufacturing values are not written while the topic is off.
    MemoryStore off;
    s.kr.bKRcommTopicManufacturing = false;
    ASSERT_TRUE(saveSettings(off, s));
    EXPECT_FALSE(off.valueExists("Engineering", "ManufacturingGPSbaud"));
    // The current model is written whatever the state of the topic.
    EXPECT_TRUE(off.valueExists("Engineering", "ManufacturingCurrentModel"));
}

// Load, save and load again must give an equal record. The fixture holds values that differ from
// the defaults, so a value lost on the way cannot pass unnoticed.
TEST(SettingsRecord, LoadSaveLoadGivesTheSameRecord) {
    auto st = storeFrom(fixture("seeded.ini"));
    SettingsState first = loadSettings(*st, testContext());
    ASSERT_TRUE(saveSettings(*st, first));
    SettingsState second = loadSettings(*st, testContext());
    EXPECT_TRUE(first == second);
    if (!(first == second)) {  // name the first difference through the store's text
        // Saving both records into empty stores turns their difference into text that EXPECT_EQ
        // can print.
        MemoryStore a, b;
        ASSERT_TRUE(saveSettings(a, first));
        ASSERT_TRUE(saveSettings(b, second));
        EXPECT_EQ(a.toText(), b.toText());
    }
    // Spot checks that the fixture's values were taken, not defaults.
    EXPECT_EQ(second.window, (WindowPlacement{40, 50, 1000, 700, 2}));
    // The start topic is 4 in the fixture, against a default of 1.
    EXPECT_EQ(second.startTopic, 4);
    EXPECT_EQ(second.kr.nKRcommIFaceBaud[0], 6);
    EXPECT_EQ(second.kr.sKRcommServerJoIPpassword, "pw");
    // This value is read only because the fixture turns Manufacturing on. Otherwise it would stay
    // 0.
    EXPECT_EQ(second.kr.nKRmanGpsIFaceBaud, 5);  // the fixture enables Manufacturing
    EXPECT_EQ(second.kr.tdKRcommLogStartDate, 45104.0);
    EXPECT_EQ(second.basePaths, (std::vector<std::string>{"/srv/sites/a", "/srv/sites/b"}));
    // Unknown values survive.
    EXPECT_EQ(st->readInt("Window", "PluginPane", 0), 7);
    // A maximised window keeps its last normal placement.
    second.window = {1, 2, 3, 4, 2};
    // With state 2 the four position fields are not saved, so the earlier stored placement is read
    // back with state 2.
    ASSERT_TRUE(saveSettings(*st, second));
    EXPECT_EQ(loadSettings(*st, testContext()).window, (WindowPlacement{40, 50, 1000, 700, 2}));
}

// Saving zero-pads the client's remote address to three digits per part. The server's public
// address is kept as given.
TEST(SettingsRecord, AddressesAreStoredInThreeDigitForm) {
    MemoryStore st;
    SettingsState s = loadSettings(st, testContext());
    s.kr.sKRcommRemoteIPaddr = "127.0.0.1";
    s.kr.sKRcommServerPublicIPaddr = "8.8.8.8";
    ASSERT_TRUE(saveSettings(st, s));
    EXPECT_EQ(st.readText("Communication\\TCPclient", "TCPremoteIPaddr", ""), "127.000.000.001");
    EXPECT_EQ(st.readText("Communication\\TCPserver", "TCPpublicIPaddr", ""), "8.8.8.8");
    // Each pair is the input and the padded form expected from PadIPaddress.
    struct {
        const char* in;
        const char* out;
    } pads[] = {{"192.168.1.5", "192.168.001.005"}, {"10.0.0", "010.000.000.000"}, {"", "000.000.000.000"},
                {"1.2.3.4.5", "001.002.003.004"}, {"a1b.2", "001.002.000.000"}};
    // Missing parts become 000, parts after the fourth are dropped, and letters inside a part are
    // ignored. For example, "a1b" becomes 001.
    for (const auto& p : pads) EXPECT_EQ(PadIPaddress(p.in), p.out) << p.in;
}

// With remembering switched off, saving deletes the serial, phone and panel numbers from every
// method folder. The voice number stays.
TEST(SettingsRecord, ForgettingLoginsDeletesThemButKeepsVoiceNumber) {
    auto st = storeFrom(fixture("seeded.ini"));
    SettingsState s = loadSettings(*st, testContext());
    s.kr.bKRcommCfgLoginRemember = false;
    ASSERT_TRUE(saveSettings(*st, s));
    // kMethodFolders names the method subfolders under Communication.
    for (const char* f : kMethodFolders) {
        const std::string folder = std::string("Communication\\") + f;
        SCOPED_TRACE(folder);
        EXPECT_FALSE(st->valueExists(folder, "SerialNumber"));
        EXPECT_FALSE(st->valueExists(folder, "PhoneNumber"));
        EXPECT_FALSE(st->valueExists(folder, "PanelNumber"));
    }
    EXPECT_EQ(st->readText("Communication\\LineModem", "VoiceNumber", ""), "0700");
    // Reloading finds no login, so nothing is remembered at the next start.
    SettingsState next = loadSettings(*st, testContext());
    EXPECT_EQ(next.kr.sKRcommSerialNo, "");
    EXPECT_EQ(next.kr.sKRcommDialSerialNo, "");
    EXPECT_EQ(next.kr.sKRcommPhoneNo, "");
}

// WriteBasePaths numbers entries from 1 without gaps, skips empty entries, removes entries left
// from before and keeps at most 15.
TEST(SettingsRecord, BaseFolderListIsCompactedCappedAndClearable) {
    MemoryStore st;
    // A stale third entry that the new, shorter list must remove.
    st.writeText("Storage\\BasePaths", "3", "/old");
    WriteBasePaths(st, {"/A", "", "/B"});
    EXPECT_EQ(st.listValues("Storage\\BasePaths"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(ReadBasePaths(st), (std::vector<std::string>{"/A", "/B"}));

    std::vector<std::string> many;
    for (int n = 1; n <= 20; ++n) many.push_back("/p" + std::to_string(n));
    WriteBasePaths(st, many);
    // 20 folders are given and 15 are stored.
    EXPECT_EQ(st.listValues("Storage\\BasePaths").size(), 15u);
    EXPECT_FALSE(st.valueExists("Storage\\BasePaths", "16"));

    // A cleared list stays cleared, even with a legacy BasePath beside it.
    st.writeText("Storage", "BasePath", "/legacy");
    // ReadBasePaths falls back to the legacy BasePath when there is no list, as a reading case
    // shows. After an empty list is written it must not.
    WriteBasePaths(st, {});
    EXPECT_TRUE(ReadBasePaths(st).empty());
}

// Each writer stores its one value and adds nothing else to Engineering.
TEST(SettingsRecord, ManufacturingFolderAndModelAreWrittenAlone) {
    MemoryStore st;
    // A default-built record, in which only the two fields set below matter.
    TKyRen k;
    k.sKRmanufacturingCurrentFolder = "/prod/KR2";
    k.nKRmanufacturingCurrentModel = 3;
    ASSERT_TRUE(WriteManufacturingFolder(st, k));
    EXPECT_EQ(st.listValues("Engineering"), (std::vector<std::string>{"ManufacturingCurrentFolder"}));
    ASSERT_TRUE(WriteManufacturingModel(st, k));
    EXPECT_EQ(st.readInt("Engineering", "ManufacturingCurrentModel", 0), 3);
}

// knownSettings holds one definition per stored value, with its folder, name and kind.
TEST(SettingsRecord, CatalogueListsEveryValueOnce) {
    auto defs = knownSettings();
    // Returns null when no definition matches the folder and name exactly.
    auto find = [&](const std::string& folder, const std::string& name) -> const SettingDef* {
        for (const auto& d : defs)
            if (d.folder == folder && d.name == name) return &d;
        return nullptr;
    };
    ASSERT_NE(find("Topic", "Manufacturing"), nullptr);
    EXPECT_EQ(find("Topic", "Manufacturing")->kind, SettingKind::Boolean);
    EXPECT_EQ(find("Time", "LogStartDate")->kind, SettingKind::DateTime);
    EXPECT_EQ(find("Communication\\J1", "Baud")->kind, SettingKind::Integer);
    EXPECT_EQ(find("Communication\\J1overIP", "VoiceNumber")->kind, SettingKind::Text);
    EXPECT_NE(find("Engineering", "FlashSpath"), nullptr);
    EXPECT_NE(find("Storage\\BasePaths", "15"), nullptr);
    EXPECT_NE(find("Window", "Top"), nullptr);
    // Passcodes are absent from the catalogue, just as they are never written.
    EXPECT_EQ(find("Topic", "Passcode"), nullptr);
}

// COMn becomes /dev/ttyS(n-1), so COM12 gives ttyS11. A device path passes through unchanged.
// COM0, an empty name, a name without a number and a number too large give no path.
TEST(SettingsJ1Link, StoredPortNamesAsDevicePaths) {
    struct {
        const char* stored;
        std::optional<std::string> path;
    } ports[] = {{"COM1", "/dev/ttyS0"}, {"com12", "/dev/ttyS11"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
                 {"COM0", std::nullopt}, {"", std::nullopt}, {"USB", std::nullopt}, {"COM99999999999", std::nullopt}};
    // The stored name is printed on failure to show which case broke.
    for (const auto& p : ports) EXPECT_EQ(portPathFromSetting(p.stored), p.path) << p.stored;
}

// civilToDateTime counts days from the day in the first case as 0.0, and adds the time of day as a
// fraction.
TEST(SettingsDates, CivilRoundTrip) {
    EXPECT_EQ(civilToDateTime({1899, 12, 30, 0, 0, 0}), 0.0);
    EXPECT_EQ(civilToDateTime({2024, 3, 1, 0, 0, 0}), 45352.0);
    // The last second of a leap day must come back whole, with no rounding error in the seconds.
    auto c = dateTimeToCivil(civilToDateTime({2024, 2, 29, 23, 59, 59}));
    EXPECT_EQ((std::array<int, 6>{c.year, c.month, c.day, c.hour, c.minute, c.second}),
              (std::array<int, 6>{2024, 2, 29, 23, 59, 59}));
    // 0.25 of a day is six hours, and the binary form must return it exactly.
    EXPECT_EQ(binaryToDateTime(dateTimeToBinary(45352.25)), 45352.25);
}

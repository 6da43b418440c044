// The window's topic rules, the method selector and the File menu, as tables over the
// settings record.
#include <gtest/gtest.h>

#include "shell/ConnMethod.h"
#include "shell/Topics.h"

namespace kr::test {
namespace {

using namespace kr::shell;

// Every case in the selection table starts from this record and then changes at most one switch.
// The ten topic switches are all on here. Any other switch, such as the display-tag,
// manufacturing, journaling or clock-unit one, keeps the record's default unless a case's adjust
// step sets it.
data::TKyRen allTopics() {
    data::TKyRen k;
    k.bKRcommTopicConnect = k.bKRcommTopicPhone = k.bKRcommTopicTones = k.bKRcommTopicPeriods = true;
    k.bKRcommTopicTerminal = k.bKRcommTopicFunctions = k.bKRcommTopicEngineering = true;
    k.bKRcommTopicPreferences = k.bKRcommTopicAlerts = k.bKRcommTopicInputs = true;
    return k;
}

TEST(TopicRules, SelectionFollowsTheSwitchesAndPages) {
    // The label is printed only when an expectation fails. The adjust step edits a fresh copy of
    // the all-topics record before the call.
    struct Case {
        const char* what;
        void (*adjust)(data::TKyRen&);
        // These four ints are passed to selectTopic in this order, and want holds the expected
        // topic, shown flag and page.
        int current, kept, n, p;
        TopicView want;
    };
    // For example, asking for 1 with page 5 gives page 0 when journaling is left alone, and page 5
    // once the journaling switch is set. Asking for 5 with page 3 also lands on page 0.
    const Case cases[] = {
        {"enabled topic, page given", [](data::TKyRen&) {}, 1, 0, 2, 1, {2, true, 1}},
        {"topic button keeps the page", [](data::TKyRen&) {}, 1, 1, 2, -1, {2, true, 1}},
        {"alerts need the phone topic", [](data::TKyRen& k) { k.bKRcommTopicPhone = false; }, 1, 0, 9, 0, {1, false, 0}},
        {"alerts with phone", [](data::TKyRen&) {}, 1, 0, 9, 0, {9, true, 0}},
        {"disabled start topic shows nothing", [](data::TKyRen& k) { k.bKRcommTopicPeriods = false; }, 0, 0, 4, -1,
         {0, false, 0}},
        {"unknown topic makes none current", [](data::TKyRen&) {}, 3, 0, 11, 0, {0, false, 0}},
        {"start on display-tag page with it off opens page 0",
         [](data::TKyRen& k) { k.bKRcommTopicDtagConfig = false; }, 0, 9, 7, -1, {7, true, 0}},
        {"a hidden engineering page keeps the page",
         [](data::TKyRen& k) { k.bKRcommTopicManufacturing = false; }, 7, 3, 7, 7, {7, true, 3}},
        {"display-tag page with it on", [](data::TKyRen& k) { k.bKRcommTopicDtagConfig = true; }, 7, 3, 7, 9,
         {7, true, 9}},
        {"journaling off falls back to the methods page", [](data::TKyRen&) {}, 2, 1, 1, 5, {1, true, 0}},
        {"journaling on", [](data::TKyRen& k) { k.bKRcommCfgFileJournalingUse = true; }, 2, 1, 1, 5, {1, true, 5}},
        {"clock-unit page hidden keeps the page", [](data::TKyRen& k) { k.bKRcommVimcorClock = false; }, 1, 1, 4, 3,
         {4, true, 1}},
        {"clock-unit page with its switch", [](data::TKyRen& k) { k.bKRcommVimcorClock = true; }, 1, 1, 4, 3,
         {4, true, 3}},
        {"preferences has no pages", [](data::TKyRen&) {}, 1, 4, 8, -1, {8, true, 0}},
        {"a page past the topic's last is refused", [](data::TKyRen&) {}, 1, 0, 5, 3, {5, true, 0}},
    };
    // The record is rebuilt for each case, so no switch one case turns off is still off in the
    // next.
    for (const Case& c : cases) {
        data::TKyRen k = allTopics();
        c.adjust(k);
        const TopicView v = selectTopic(c.current, c.kept, c.n, c.p, k);
        EXPECT_EQ(v.topic, c.want.topic) << c.what;
        EXPECT_EQ(v.shown, c.want.shown) << c.what;
        EXPECT_EQ(v.page, c.want.page) << c.what;
    }
}

// The page lists are checked by index, so the order matters: Connect has seven pages with
// "Progress" fourth, Engineering reaches at least index 11, and Preferences has none.
TEST(TopicRules, PagesInOrder) {
    EXPECT_EQ(topicInfo(TOPIC_CONNECT).pages.size(), 7u);
    EXPECT_STREQ(topicInfo(TOPIC_CONNECT).pages[3], "Progress");
    EXPECT_STREQ(topicInfo(TOPIC_ENGINEERING).pages[11], "KRFS");
    EXPECT_TRUE(topicInfo(TOPIC_PREFERENCES).pages.empty());
    EXPECT_STREQ(topicInfo(TOPIC_TERMINAL).pages[0], "Terminal Emulator");
}

// Read across the cases, the switches map to method numbers j1=0, modem=1, gsm=2, server=3,
// client=4, joip=5, and connMethodsShown keeps that ascending order. With all six switches off the
// list is empty.
TEST(MethodSelector, ListsTheOfferedMethodsInOrder) {
    struct Case {
        bool j1, modem, gsm, server, client, joip;
        std::vector<int> want;
    };
    const Case cases[] = {
        {true, false, false, true, true, true, {0, 3, 4, 5}},
        {false, false, false, false, false, false, {}},
        {false, true, true, false, false, false, {1, 2}},
        {true, true, true, true, true, true, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Only the six method switches are set, so every other switch keeps the record's default.
        data::TKyRen k;
        k.bKRcommMethodJ1 = c.j1, k.bKRcommMethodModem = c.modem, k.bKRcommMethodGSM = c.gsm;
        k.bKRcommMethodTCPIPserver = c.server, k.bKRcommMethodTCPIPclient = c.client, k.bKRcommMethodJoIP = c.joip;
        std::vector<int> got;
        for (const MethodEntry& e : connMethodsShown(k)) got.push_back(e.method);
        EXPECT_EQ(got, c.want);
    }
    // With the client switch alone on, exactly one entry is offered.
    data::TKyRen k;
    k.bKRcommMethodTCPIPclient = true;
    const auto shown = connMethodsShown(k);
    ASSERT_EQ(shown.size(), 1u);
    // No blank entry: the client is named by what it needs.
    EXPECT_STREQ(shown[0].caption, "TCP/IP client (private GSM network only. Device firmware Vxx.102 or greater required)");
}

// statusLineShown shortens "Manual terminal mode" to "Terminal mode" unless the tick is set, and
// passes any other text through unchanged.
TEST(StatusLine, ManualTerminalNamedOnlyWhenTicked) {
    EXPECT_EQ(statusLineShown("Manual terminal mode", false), "Terminal mode");
    EXPECT_EQ(statusLineShown("Manual terminal mode", true), "Manual terminal mode");
    EXPECT_EQ(statusLineShown("Logged in", false), "Logged in");
    // The idle line after a transfer keeps its result in view; other news replaces it.
    EXPECT_FALSE(statusLineReplaces("Connected", true));
    EXPECT_TRUE(statusLineReplaces("Connected", false));
    EXPECT_TRUE(statusLineReplaces("Connection lost...", true));
}

// The topic loop includes kTopicCount itself, and pages run to 11 even for Connect's seven, so
// Exit is also checked for pairs no topic has.
TEST(FileMenu, ExitIsEnabledWhateverIsShown) {
    for (int topic = 0; topic <= kTopicCount; ++topic)
        for (int page = 0; page < 12; ++page) EXPECT_TRUE(fileMenuFor(topic, page).exit) << topic << "/" << page;
    // On Connect, page 0 allows Open and page 3 does not; these agree with the rows in the
    // enabling table.
    EXPECT_TRUE(fileMenuFor(TOPIC_CONNECT, 0).open);
    EXPECT_FALSE(fileMenuFor(TOPIC_CONNECT, 3).open);
    EXPECT_FALSE(fileMenuFor(TOPIC_TERMINAL, 0).open);
    EXPECT_TRUE(fileMenuFor(TOPIC_PHONE, 1).save);
    EXPECT_FALSE(fileMenuFor(TOPIC_ENGINEERING, 0).open);
}

// The enabling table row by row: "NwOSAIE" = New, New all, Open, Save, Save As, Import,
// Export; a letter where the entry is on, "-" where it is off.
TEST(FileMenu, EnablingTable) {
    // Each on string has seven positions, in the same order as the flags gathered below.
    const struct {
        int topic, page;
        const char* on;
    } rows[] = {
        {TOPIC_CONNECT, 0, "--OSA--"},   {TOPIC_CONNECT, 1, "--OSA--"},   {TOPIC_CONNECT, 2, "-------"},
        {TOPIC_CONNECT, 3, "N---A--"},   {TOPIC_CONNECT, 5, "N-OSA--"},   {TOPIC_PHONE, 0, "NwOSA--"},
        {TOPIC_PHONE, 1, "NwOSA--"},     {TOPIC_TONES, 0, "NwOSA--"},     {TOPIC_TONES, 1, "-------"},
        {TOPIC_PERIODS, 0, "NwOSA--"},   {TOPIC_PERIODS, 1, "-------"},   {TOPIC_PERIODS, 2, "Nw-SA--"},
        {TOPIC_PERIODS, 3, "NwOSAIE"},   {TOPIC_TERMINAL, 0, "---SA--"},  {TOPIC_FUNCTIONS, 0, "NwOSA--"},
        {TOPIC_FUNCTIONS, 1, "NwOSA--"}, {TOPIC_ENGINEERING, 0, "-------"}, {TOPIC_ENGINEERING, 1, "NwOSA--"},
        {TOPIC_ENGINEERING, 5, "NwOSA--"}, {TOPIC_ENGINEERING, 11, "-------"}, {TOPIC_PREFERENCES, 0, "-------"},
        {TOPIC_ALERTS, 0, "NwOSA--"},    {TOPIC_INPUTS, 0, "-------"},    {TOPIC_NONE, 0, "-------"},
    };
    // Each row covers one topic and page. Only Periods page 3 has Import and Export on, and the
    // TOPIC_NONE row has every entry off.
    for (const auto& r : rows) {
        const FileMenuState s = fileMenuFor(r.topic, r.page);
        // The entries are gathered in the "NwOSAIE" order, so reordering this array would check
        // each letter against the wrong flag.
        const bool got[] = {s.newFile, s.newAll, s.open, s.save, s.saveAs, s.importFile, s.exportFile};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], r.on[i] != '-') << "topic " << r.topic << " page " << r.page << " entry " << i;
    }
}

}  // namespace
}  // namespace kr::test

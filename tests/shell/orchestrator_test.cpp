// The orchestrator over a scripted engine: the order of each chain, a failure at each step,
// the engine's refusal seen at once, the close protocol when the engine never lets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "shell/NewAll.h"
#include "shell/Orchestrator.h"

namespace kr::test {
namespace {

using namespace kr::shell;

// An engine whose outcomes follow a script: each posted transfer command ends, one look
// later, as the script's verdict for its set says.
class ScriptedEngine final : public ILinkEngine {
public:
    enum class Verdict { Complete, Fail, Refuse, Silent };
    std::map<TLinkCmnd, Verdict> verdicts;      // default Complete
    std::map<TLinkCmnd, KrExchangeList> replies;  // lines a download fills in
    std::vector<TLinkCmnd> posted;
    bool isLinked = true;

    void applySetup(const LinkSetup& s, const std::string&, bool) override { applied = s; }
    bool supportsLinkType(int m) const override { return m == CONNMETHOD_J1 || m == CONNMETHOD_TCPSERVER; }
    LinkSetup applied;
    std::vector<std::string> sentTitles;  // the title line of each upload, as posted
    bool post(TLinkCmnd c, const std::string& = {}) override {
        posted.push_back(c);
        current_ = c;
        polls_ = 0;
        progress_ = postedEvent(c);
        return true;
    }
    LinkCommandId postCommand(TLinkCmnd c, KrExchangeList list) override {
        if (!list.empty() && isSend(c)) sentTitles.push_back(list.front());
        post(c);
        return ++lastId_;
    }
    std::optional<LinkOutcome> outcome(LinkCommandId id, std::chrono::milliseconds) override {
        if (id != lastId_ || current_ == LINKCMND_NONE) return std::nullopt;
        // A refusal ends the command at once; the others one look later.
        if (verdictOf(current_) != Verdict::Refuse && ++polls_ < 2) return std::nullopt;
        return settle();
    }
    void cancel(LinkCommandId) override { current_ = LINKCMND_NONE; }
    bool started(LinkCommandId) const override { return true; }
    TLinkProg dataProgress() const override { return progress_; }
    void clearDataProgress() override { progress_ = LINKPROG_IDLE; }
    bool linked() const override { return isLinked; }
    bool loggedIn() const override { return isLinked; }
    bool atPcMenuIdle() const override { return pcMenuIdle; }
    bool pcMenuIdle = true;
    bool idleInPcMenu() const override { return false; }
    bool inCanPass() const override { return false; }
    bool inModemPass() const override { return false; }
    KrFirmware firmware() const override { return fw; }
    KrFirmware fw{3, 120};
    std::string validSerialNumber() const override { return "102345"; }
    void setProgressMax(int) override {}
    TransferProgress transferProgress() const override { return {}; }
    std::string lastTransferFailure() const override { return failure_; }
    void setDisplayBank(int b) override { banks.push_back(b); }
    std::vector<int> banks;
    void setDisplayPanel(int) override {}
    void setLogRange(const LogRange&) override {}
    void setResponseSeconds(int s) override { responseSeconds = s; }
    void setNoKrTransferOn(bool) override {}
    int responseSeconds = 0;

private:
    Verdict verdictOf(TLinkCmnd c) const {
        auto it = verdicts.find(c);
        return it == verdicts.end() ? Verdict::Complete : it->second;
    }
    static bool isSend(TLinkCmnd c) {
        for (const auto& d : dataSets())
            if (d.engine().sendCmnd == c) return true;
        return false;
    }
    static TLinkProg postedEvent(TLinkCmnd c) {
        for (const auto& d : dataSets()) {
            if (d.engine().sendCmnd == c) return d.engine().sendPosted;
            if (d.engine().getCmnd == c) return d.engine().getPosted;
        }
        return LINKPROG_IDLE;
    }
    std::optional<LinkOutcome> settle() {
        const TLinkCmnd c = current_;
        LinkOutcome o;  // failed, on IDLE, unless completed
        switch (verdictOf(c)) {
            case Verdict::Complete:
                o.kind = LinkOutcome::Kind::Done;
                for (const auto& d : dataSets()) {
                    if (d.engine().sendCmnd == c) o.event = d.engine().sendComplete;
                    if (d.engine().getCmnd == c) {
                        if (replies.count(c)) o.lines = replies[c];
                        o.event = d.engine().getComplete;
                    }
                }
                break;
            case Verdict::Fail: failure_ = "ERR: no response to data request"; break;
            case Verdict::Refuse: break;
            case Verdict::Silent: return std::nullopt;
        }
        current_ = LINKCMND_NONE;
        progress_ = o.event;
        return o;
    }
    TLinkCmnd current_ = LINKCMND_NONE;
    int polls_ = 0;
    LinkCommandId lastId_ = 0;
    TLinkProg progress_ = LINKPROG_IDLE;
    std::string failure_;
};

struct RecordingUi final : IShellUi {
    std::vector<std::string> messages;
    bool connectOn = true;
    void connectControls(bool on) override { connectOn = on; }
    std::deque<Answer> answers;
    bool transferOn = false;
    bool closed = false;
    int asked = 0;
    void message(const std::string& t) override { messages.push_back(t); }
    std::vector<std::string> titles;
    std::vector<std::string> questions;
    Answer ask(const std::string& text, const std::string& title, bool) override {
        ++asked;
        titles.push_back(title);
        questions.push_back(text);
        if (answers.empty()) return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void transferControls(bool on) override { transferOn = on; }
    void closeWindow() override { closed = true; }
    std::vector<bool> ended;  // each chain's end as told
    void chainEnded(bool ok) override { ended.push_back(ok); }
};

const KrExchangeList kCallPoints = {"KY-REN\tSER:102345\t\tMain Street", "GROUP\tID\tNAME\tSMS\tMATCH\tALERT",
                                    "1\t101\tFlat 1\t0\t0\t0", "END"};
const KrExchangeList kIncoming = {"KY-REN\tSER:102345\t\tMain Street", "CLI\tNAME\tDELAY", "07700900123\tCleaner\t0",
                                  "END"};

KrExchangeList fileLines(const std::string& name) {
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    KrExchangeList out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

struct Bench {
    Bench() : orch(engine, data, remote, ui, timer, closeTimer, settings) {
        settings.nKRcommUpDnDelayTime = 40;
        settings.sKRcommSysTitle = "KY-REN";
        settings.sKRcommCfgFileLoneBlankChar = "*";
        engine.replies[LINKCMND_GETCALLPOINTS] = kCallPoints;
        engine.replies[LINKCMND_GETINCOMINGNUMBERS] = kIncoming;
        engine.replies[LINKCMND_GETENTRYCODES] = fileLines("entrycodes/golden.txt");
        engine.replies[LINKCMND_GETTIMEPERIODS] = fileLines("timeperiods/golden.txt");
    }
    // Fires the transfer timer until the chain ends (bounded).
    void run() {
        for (int i = 0; i < 100 && orch.busy(); ++i) orch.onTransferTimer();
    }
    void loadStore() {
        ASSERT_TRUE(data.cp.InterpretCpToKrData(kCallPoints).ok);
        ASSERT_TRUE(data.ic.InterpretIcToKrData(kIncoming).ok);
    }
    ScriptedEngine engine;
    TKrData data, remote;
    RecordingUi ui;
    PolledTimer timer, closeTimer;
    TKyRen settings;
    Orchestrator orch;
};

TEST(Orchestrator, DownloadAllFetchesTheFourSetsInOrder) {
    Bench b;
    ASSERT_TRUE(b.orch.downloadAll());
    b.run();
    EXPECT_TRUE(b.orch.succeeded()) << b.orch.lastError();
    EXPECT_EQ(b.engine.posted, (std::vector<TLinkCmnd>{LINKCMND_GETCALLPOINTS, LINKCMND_GETINCOMINGNUMBERS, LINKCMND_GETENTRYCODES,
                                                       LINKCMND_GETTIMEPERIODS}));
    EXPECT_EQ(b.data.cp.MaxCpIndex(), 1u);
    EXPECT_EQ(b.engine.responseSeconds, 40);
    EXPECT_TRUE(b.ui.transferOn);
}

TEST(Orchestrator, UploadAllPassesOverEmptySets) {
    Bench b;
    b.loadStore();  // call points and incoming numbers only
    ASSERT_TRUE(b.orch.uploadAll());
    b.run();
    EXPECT_TRUE(b.orch.succeeded()) << b.orch.lastError();
    EXPECT_EQ(b.engine.posted, (std::vector<TLinkCmnd>{LINKCMND_SENDCALLPOINTS, LINKCMND_SENDINCOMINGNUMBERS}));
    EXPECT_TRUE(b.ui.messages.empty());
    // The chain ends with what became of each set.
    EXPECT_EQ(b.orch.summary(), "Upload all: call points done; incoming numbers done; entry codes skipped (nothing to "
                                "send); time periods skipped (nothing to send)");
}

// With display tags handled automatically, a call-point upload (alone or in "Upload all")
// sends the tags' display messages first, to the COG 2 x 16 bank and without erasing; without
// the setting, or without a valid tag, only the call points go.
TEST(Orchestrator, DisplayTagMessagesGoAheadOfCallPoints) {
    struct Case {
        bool automatic, all, tag;
        std::vector<TLinkCmnd> posted;
    };
    const Case cases[] = {
        {true, false, true, {LINKCMND_SENDDISPLAYMESSAGES, LINKCMND_SENDCALLPOINTS}},
        {true, true, true, {LINKCMND_SENDDISPLAYMESSAGES, LINKCMND_SENDCALLPOINTS}},
        {false, false, true, {LINKCMND_SENDCALLPOINTS}},
        {true, false, false, {LINKCMND_SENDCALLPOINTS}},
    };
    for (const Case& c : cases) {
        Bench b;
        b.settings.bKRcommDtagIPEauto = c.automatic;
        TCpData r = KrCallPoints::SetCpToDefaults(TCpData{});
        r.bValid = true;
        r.sCallPoint = "1";
        r.sName = c.tag ? "Flat 1 @45 P:2" : "Flat 1";
        r.sPhone[0] = "0123";
        r.bPhone[0] = true;
        if (c.tag) r.dTag = TDtag{{"SMITH", "Flat 1", ""}, 2, 45, true};
        ASSERT_TRUE(b.data.cp.CpAdd(r));
        ASSERT_TRUE(c.all ? b.orch.uploadAll() : b.orch.upload(TransferSet::CallPoints));
        b.run();
        EXPECT_TRUE(b.orch.succeeded()) << b.orch.lastError();
        EXPECT_EQ(b.engine.posted, c.posted);
        if (c.posted.size() == 2) {
            EXPECT_EQ(b.engine.banks.front(), KrDisplayMessages::kBankCog2x16);
            ASSERT_FALSE(b.engine.sentTitles.empty());
            EXPECT_EQ(b.engine.sentTitles.front().find("ERASE"), std::string::npos) << b.engine.sentTitles.front();
        }
    }
}

// "Upload changed messages only": only the modified messages go, without the erase mark,
// and with none modified nothing is sent and the user is told; otherwise every message
// goes with the erase mark.
TEST(Orchestrator, ChangedMessagesOnlyKeepTheControllersOthers) {
    struct Case {
        bool changedOnly, oneModified, sent, erase;
    };
    const Case cases[] = {
        {false, false, true, true},
        {true, true, true, false},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        Bench b;
        ASSERT_TRUE(b.data.dm.DisplayPageToDmStorage(0, 0, "WELCOME", "1"));
        ASSERT_TRUE(b.data.dm.DisplayPageToDmStorage(0, 1, "FLAT 2", "2"));
        b.data.dm.DmUnmodified();
        if (c.oneModified) {
            ASSERT_TRUE(b.data.dm.DmStorageModified(0, 1));
        }
        SetOptions o;
        o.dmPanel = 0;
        o.changedOnly = c.changedOnly;
        const bool started = b.orch.upload(TransferSet::DisplayMessages, o);
        b.run();
        const std::string what = ::testing::PrintToString(std::vector<bool>{c.changedOnly, c.oneModified});
        if (!c.sent) {
            EXPECT_TRUE(b.engine.posted.empty()) << what;
            EXPECT_NE(std::find(b.ui.messages.begin(), b.ui.messages.end(),
                                "No messages have been changed - nothing to upload."),
                      b.ui.messages.end())
                << what << ::testing::PrintToString(b.ui.messages);
            continue;
        }
        ASSERT_TRUE(started) << what;
        EXPECT_TRUE(b.orch.succeeded()) << what << b.orch.lastError();
        EXPECT_EQ(b.engine.posted, std::vector<TLinkCmnd>{LINKCMND_SENDDISPLAYMESSAGES}) << what;
        ASSERT_EQ(b.engine.sentTitles.size(), 1u) << what;
        EXPECT_EQ(b.engine.sentTitles[0].find("ERASE") != std::string::npos, c.erase) << what << b.engine.sentTitles[0];
    }
}

// A download leaves the store with the serial number the controller reported (not the one
// its lines or an earlier file carried), reads an activity log into the store once with how
// it read in the outcome, and tells the chain's end once.
TEST(Orchestrator, DownloadSettlesSerialNumberAndLogOnce) {
    Bench b;
    b.data.setSerialNumber("555555");
    b.engine.replies[LINKCMND_GETCALLPOINTS] = {"KY-REN\tSER:999999\t\tOther Street",
                                                "GROUP\tID\tNAME\tSMS\tMATCH\tALERT", "1\t101\tFlat 1\t0\t0\t0", "END"};
    ASSERT_TRUE(b.orch.download(TransferSet::CallPoints));
    b.run();
    EXPECT_TRUE(b.orch.succeeded()) << b.orch.lastError();
    EXPECT_EQ(b.data.SerialNumber(), "102345");
    EXPECT_FALSE(b.orch.results().back().second.logRead.has_value());
    EXPECT_EQ(b.ui.ended, std::vector<bool>{true});

    const KrExchangeList titled = {"KY-REN\tSER:102345\t\tMain Street", "--- Start of log ---",
                                   "5 Door opened, 01/Feb/2022 10:22", "--- End of log ---"};
    const KrExchangeList untitled = {"--- Start of log ---", "9 Other site", "--- End of log ---"};
    for (const bool hasTitle : {true, false}) {
        Bench c;
        c.engine.replies[LINKCMND_GETSUMMARYLOG] = hasTitle ? titled : untitled;
        ASSERT_TRUE(c.orch.download(TransferSet::SummaryLog));
        c.run();
        EXPECT_TRUE(c.orch.succeeded()) << c.orch.lastError();
        const TransferOutcome& out = c.orch.results().back().second;
        ASSERT_TRUE(out.logRead.has_value());
        EXPECT_EQ(out.logRead->ok, hasTitle) << out.logRead->message();
        EXPECT_EQ(c.data.log.lines().empty(), !hasTitle);
        EXPECT_EQ(c.ui.ended, std::vector<bool>{true});
    }
}

// A failure at any step ends the chain at once, with the message, and nothing after it runs.
TEST(Orchestrator, AFailedStepEndsTheChain) {
    const std::vector<TLinkCmnd> chain = {LINKCMND_GETCALLPOINTS, LINKCMND_GETINCOMINGNUMBERS, LINKCMND_GETENTRYCODES,
                                          LINKCMND_GETTIMEPERIODS};
    for (std::size_t at = 0; at < chain.size(); ++at) {
        for (auto verdict : {ScriptedEngine::Verdict::Fail, ScriptedEngine::Verdict::Refuse}) {
            Bench b;
            b.engine.verdicts[chain[at]] = verdict;
            ASSERT_TRUE(b.orch.downloadAll());
            b.run();
            EXPECT_FALSE(b.orch.busy()) << "step " << at;
            EXPECT_FALSE(b.orch.succeeded()) << "step " << at;
            EXPECT_EQ(b.engine.posted.size(), at + 1) << "step " << at;
            ASSERT_EQ(b.ui.messages.size(), 1u);
            EXPECT_EQ(b.ui.messages[0].rfind(kTransferProblems, 0), 0u) << b.ui.messages[0];
            EXPECT_TRUE(b.ui.transferOn);
            // The summary names the failed set and every set the chain did not reach.
            const std::string& sum = b.orch.summary();
            EXPECT_EQ(sum.rfind("Download all: ", 0), 0u) << sum;
            EXPECT_NE(sum.find("failed: "), std::string::npos) << sum;
            EXPECT_EQ(sum.find("done") != std::string::npos, at > 0) << sum;
            EXPECT_EQ(sum.find("time periods not reached") != std::string::npos, at < 3) << sum;
        }
    }
}

TEST(Orchestrator, VerifyDownloadsIntoTheRemoteCopyAndWritesBothFiles) {
    Bench b;
    b.loadStore();
    const auto dir = std::filesystem::temp_directory_path() / ("kr-verify-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string local = (dir / "local.txt").string(), remote = (dir / "remote.txt").string();
    ASSERT_TRUE(b.orch.verify(TransferSet::CallPoints, local, remote));
    b.run();
    EXPECT_TRUE(b.orch.succeeded()) << b.orch.lastError();
    EXPECT_EQ(b.remote.cp.MaxCpIndex(), 1u);
    EXPECT_TRUE(std::filesystem::exists(local));
    EXPECT_TRUE(std::filesystem::exists(remote));
    // A verify file that is the data set's own file is refused before anything is sent.
    EXPECT_FALSE(b.orch.verify(TransferSet::CallPoints, local, remote, local));
    std::filesystem::remove_all(dir);
}

// Records downloaded from a controller are saved and sent again under its serial number;
// the site name held by the store stays, though the controller's title carries none.
TEST(Orchestrator, DownloadedRecordsKeepTheSerialNumberAndSiteName) {
    Bench b;
    ASSERT_TRUE(b.data.cp.InterpretCpToKrData(KrExchangeList{"KY-REN\tSER:999\t\tMain Street", "GROUP\tID\tNAME",
                                                              "1\t7\tOld", "END"}).ok);
    b.engine.replies[LINKCMND_GETCALLPOINTS] = {"KY-REN\tSer:102345", "GROUP\tID\tNAME\tSMS\tMATCH\tALERT",
                                                "1\t101\tFlat 1\t0\t0\t0", "END"};
    ASSERT_TRUE(b.orch.download(TransferSet::CallPoints));
    b.run();
    ASSERT_TRUE(b.orch.succeeded()) << b.orch.lastError();
    EXPECT_EQ(b.data.cp.MakeCpFileLines().front(), "KY-REN\tSER:102345\tERASE\tMain Street");
    ASSERT_TRUE(b.orch.upload(TransferSet::CallPoints));
    b.run();
    EXPECT_EQ(b.engine.sentTitles, std::vector<std::string>{"KY-REN\tSER:102345\tERASE\tMain Street"});
}

// Downloaded time periods are held only in memory: the close asks about them.
TEST(Orchestrator, DownloadedTimePeriodsAreAskedAboutOnClose) {
    Bench b;
    ASSERT_TRUE(b.orch.download(TransferSet::TimePeriods));
    b.run();
    ASSERT_TRUE(b.orch.succeeded()) << b.orch.lastError();
    EXPECT_TRUE(setUnsaved(b.data, DataSetId::TimePeriods));
    b.ui.answers = {IShellUi::Answer::Cancel};
    EXPECT_FALSE(b.orch.closeQuery(UnsavedSets{.timePeriods = setUnsaved(b.data, DataSetId::TimePeriods)}));
    EXPECT_EQ(b.ui.questions, std::vector<std::string>{"Save Time Periods before exit?"});
}

TEST(Orchestrator, SingleIncomingUploadOverCapacityAsksOnce) {
    for (auto answer : {IShellUi::Answer::Yes, IShellUi::Answer::No}) {
        Bench b;
        b.engine.fw = {3, 100};  // an old unit holds fewer incoming numbers
        const std::size_t cap = KrIncomingNumbers::unitCapacity(b.engine.fw);
        KrExchangeList many = {"KY-REN\tSER:1", "CLI\tNAME"};
        for (std::size_t i = 0; i <= cap; ++i) many.push_back("0770090" + std::to_string(10000 + i) + "\tN");
        many.push_back("END");
        ASSERT_TRUE(b.data.ic.InterpretIcToKrData(many).ok);
        ASSERT_TRUE(b.data.ic.exceedsUnitCapacity(b.engine.fw));
        b.ui.answers = {answer};
        b.orch.upload(TransferSet::IncomingNumbers);
        b.run();
        EXPECT_EQ(b.ui.asked, 1);
        EXPECT_EQ(b.orch.succeeded(), answer == IShellUi::Answer::Yes);
    }
}

TEST(Orchestrator, ConnLoginPostsConnectOrSaysWhatIsMissing) {
    Bench b;
    b.settings.bKRcommMethodJ1 = true;
    b.settings.sKRcommIFacePort[0] = "/dev/ttyUSB0";
    b.settings.sKRcommPasscode = "1234";
    EXPECT_EQ(b.orch.connLogin(false), CONNERR_NONE);
    EXPECT_EQ(b.engine.posted.back(), LINKCMND_CONNECT);
    EXPECT_EQ(b.engine.applied.portName, "/dev/ttyUSB0");
    EXPECT_FALSE(b.ui.connectOn);  // until the engine reports the link's end

    Bench c;
    c.settings.bKRcommMethodJ1 = true;
    EXPECT_EQ(c.orch.connLogin(false), CONNERR_NOPORT);
    EXPECT_TRUE(c.engine.posted.empty());
    EXPECT_TRUE(c.ui.connectOn);
    ASSERT_EQ(c.ui.messages.size(), 1u);
    EXPECT_EQ(c.ui.messages[0], "Please select a communication port");
}

// A kick-off that posts nothing gives the connect controls back.
TEST(Orchestrator, FailedKickOffReleasesTheConnectControls) {
    struct FailingKickOff final : IKickOff {
        bool httpTest() override { return false; }
        bool sms() override { return false; }
        bool dtmf() override { return false; }
    } kick;
    Bench b;
    b.settings.nKRcommIFace = CONNMETHOD_TCPSERVER;
    b.settings.bKRcommMethodTCPIPserver = true;
    b.settings.sKRcommPhoneNo = "07700900123";
    b.settings.sKRcommDialPasscode = "1234";
    b.settings.bKrCommServerSendLoginBySMS = true;
    b.orch.setKickOff(&kick);
    EXPECT_EQ(b.orch.connLogin(false), CONNERR_NONE);
    EXPECT_TRUE(b.ui.connectOn);
}

// The server method asked to kick the Device off by SMS, which this front end cannot send:
// the DTMF kick-off runs when it is asked for too; otherwise the server listens and the user
// is told that no kick-off went out.
TEST(Orchestrator, ServerKickOffThatCannotBeSentIsSaid) {
    struct NoSmsKickOff final : IKickOff {
        int sent = 0, dtmfs = 0;
        bool httpTest() override { return false; }
        bool sms() override { return ++sent, true; }
        bool dtmf() override { return ++dtmfs, true; }
        bool smsAvailable() const override { return false; }
    };
    struct Case {
        bool sms, dtmf;
        int dtmfs;
        bool connect, told;
    };
    for (const Case c : {Case{true, false, 0, true, true}, Case{true, true, 1, false, false},
                         Case{false, false, 0, true, false}}) {
        SCOPED_TRACE(testing::Message() << "sms " << c.sms << " dtmf " << c.dtmf);
        NoSmsKickOff kick;
        Bench b;
        b.settings.nKRcommIFace = CONNMETHOD_TCPSERVER;
        b.settings.bKRcommMethodTCPIPserver = true;
        b.settings.sKRcommPhoneNo = "07700900123";
        b.settings.sKRcommDialPasscode = "1234";
        b.settings.bKrCommServerSendLoginBySMS = c.sms;
        b.settings.bKrCommServerSetLoginByDTMF = c.dtmf;
        b.orch.setKickOff(&kick);
        EXPECT_EQ(b.orch.connLogin(false), CONNERR_NONE);
        EXPECT_EQ(kick.sent, 0);
        EXPECT_EQ(kick.dtmfs, c.dtmfs);
        EXPECT_EQ(!b.engine.posted.empty() && b.engine.posted.back() == LINKCMND_CONNECT, c.connect);
        ASSERT_EQ(b.ui.messages.size(), c.told ? 1u : 0u);
        if (c.told) EXPECT_NE(b.ui.messages[0].find("No kick-off was sent"), std::string::npos) << b.ui.messages[0];
    }
}

// An entry code that is a lone "*" goes to a unit before firmware revision 94 (which reads
// it as an empty field) only when the user says so, alone or in "Upload all"; a later unit
// is told another blank field character, so nothing is asked.
TEST(Orchestrator, LoneStarEntryCodeIsSentOnlyWhenConfirmed) {
    const KrExchangeList star = {"KY-REN\tSER:1", "TONE\tCODE\tSPECIAL\tNAME\tMATCH\tALERT\tTIMES\tP0S1RA",
                                 "\t*\t\tStar\t\t0\tALL\tP", "END"};
    struct Case {
        KrFirmware fw;
        std::deque<IShellUi::Answer> answers;
        int asked;
        bool sent;
    };
    const Case cases[] = {{{3, 90}, {IShellUi::Answer::No}, 1, false},
                          {{3, 90}, {IShellUi::Answer::Yes}, 1, true},
                          {{3, 120}, {}, 0, true}};
    for (const Case& c : cases) {
        for (bool all : {false, true}) {
            SCOPED_TRACE(testing::Message() << "revision " << c.fw.revision << (all ? " upload all" : " upload"));
            Bench b;
            b.engine.fw = c.fw;
            b.settings.sKRcommCfgFileLoneBlankChar = "#";
            b.data.setLoneBlankChar("#");
            ASSERT_TRUE(b.data.ec.InterpretEcToKrData(star).ok);
            b.ui.answers = c.answers;
            EXPECT_EQ(all ? b.orch.uploadAll() : b.orch.upload(TransferSet::EntryCodes), c.sent);
            b.run();
            EXPECT_EQ(b.ui.asked, c.asked);
            if (c.asked) EXPECT_EQ(b.ui.titles[0], KrEntryCodes::kLoneBlankCaption);
            const bool posted = std::count(b.engine.posted.begin(), b.engine.posted.end(), LINKCMND_SENDENTRYCODES) == 1;
            EXPECT_EQ(posted, c.sent);
        }
    }
}

// A download is read as the Device wrote it: a unit before revision 94 writes "*" for an
// empty field whatever the PC's files use; a row the PC cannot read fails the download and
// the store keeps what it held.
TEST(Orchestrator, DownloadedRowsAreAllReadOrNoneAreTaken) {
    const std::string head = "TONE\tCODE\tSPECIAL\tNAME\tMATCH\tALERT\tTIMES\tP0S1RA";
    struct Case {
        KrFirmware fw;
        std::string row;
        bool ok;
    };
    const Case cases[] = {{{3, 90}, "*\t5678\t*\tGate\t*\t0\tALL\tP", true},
                          {{3, 120}, "*\t5678\t*\tGate\t*\t0\tALL\tP", false},
                          {{3, 120}, "\t\t\tGate\t\t0\tALL\tP", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Bench b;
        b.engine.fw = c.fw;
        b.settings.sKRcommCfgFileLoneBlankChar = "#";
        b.data.setLoneBlankChar("#");
        ASSERT_TRUE(b.data.ec.InterpretEcToKrData(fileLines("entrycodes/golden.txt")).ok);
        const std::size_t held = b.data.ec.MaxEcIndex();
        b.engine.replies[LINKCMND_GETENTRYCODES] = {"KY-REN\tSer:102345", head, "\t1234\t\tDoor\t\t0\tALL\tP", c.row,
                                                    "END"};
        ASSERT_TRUE(b.orch.download(TransferSet::EntryCodes));
        b.run();
        EXPECT_EQ(b.orch.succeeded(), c.ok) << b.orch.lastError();
        if (c.ok) {
            ASSERT_EQ(b.data.ec.MaxEcIndex(), 2u);
            EXPECT_EQ(b.data.ec.GetEcDataFromIdx(1, false).sSequence, "5678");
        } else {
            EXPECT_EQ(b.data.ec.MaxEcIndex(), held);
            EXPECT_NE(b.orch.lastError().find("could not be read"), std::string::npos) << b.orch.lastError();
        }
        EXPECT_EQ(b.data.LoneBlankChar(), '#');  // the files' character is back
    }
}

// Logout clicked while the engine is on its way back to the PC menu is posted at once: the
// engine makes it the PC menu's "991" once the menu is reached.
TEST(Orchestrator, LogoutOnTheWayBackToThePcMenuIsPostedAtOnce) {
    Bench b;
    b.orch.setDisconnectPurpose(DisconnectPurpose::Logout);
    b.engine.pcMenuIdle = false;
    b.orch.disconnectClicked();
    EXPECT_EQ(b.engine.posted, (std::vector<TLinkCmnd>{LINKCMND_DISCONNECT}));
    EXPECT_FALSE(b.timer.active());
    EXPECT_EQ(b.orch.disconnectPurpose(), DisconnectPurpose::Disabled);
}

TEST(Orchestrator, CloseWhileLinkedWaitsAtMostFortyTicks) {
    Bench b;
    b.ui.answers = {IShellUi::Answer::No};
    EXPECT_FALSE(b.orch.closeQuery(UnsavedSets{.callPoints = true}));
    EXPECT_EQ(b.ui.asked, 1);
    EXPECT_EQ(b.engine.posted.back(), LINKCMND_DISCONNECT);
    EXPECT_TRUE(b.closeTimer.active());
    // The engine never lets the link go: the window closes after 40 ticks of 500 ms.
    int ticks = 0;
    while (!b.ui.closed && ticks < 100) {
        b.orch.onCloseTimer();
        ++ticks;
    }
    EXPECT_TRUE(b.ui.closed);
    EXPECT_EQ(ticks, 41);
    // Closing again does not ask the questions again.
    EXPECT_TRUE(b.orch.closeQuery(UnsavedSets{.callPoints = true}));
    EXPECT_EQ(b.ui.asked, 1);
}

TEST(Orchestrator, CloseEndsAsSoonAsTheLinkHasEnded) {
    Bench b;
    EXPECT_FALSE(b.orch.closeQuery({}));
    b.engine.isLinked = false;
    b.orch.onCloseTimer();
    EXPECT_TRUE(b.ui.closed);
    Bench c;
    c.engine.isLinked = false;
    EXPECT_TRUE(c.orch.closeQuery({}));  // not linked: closes at once
    c.ui.answers = {IShellUi::Answer::Cancel};
    Bench d;
    d.ui.answers = {IShellUi::Answer::Cancel};
    EXPECT_FALSE(d.orch.closeQuery(UnsavedSets{.timePeriods = true}));
    EXPECT_TRUE(d.engine.posted.empty());  // Cancel keeps the window and the link
}

// A transfer action as a job on a runner: the runner's pause is the engine's tick, so the
// chain moves on without anybody's timer; the outcome is the chain's, a cancel stops it.
struct ChainJobBench : Bench {
    TKrLink link;  // not running: the chain job reaches the engine through the orchestrator only
    int pauses = 0;
    std::function<void()> onPause;
    JobRunner jobs{link, engine, [this] {
                       ++pauses;
                       if (onPause) onPause();
                   }};
};

TEST(OrchestratorChainJob, RunsTheChainToItsOutcomeOnTheEngineTicks) {
    struct Case {
        const char* name;
        ScriptedEngine::Verdict incoming;
        JobEnd end;
        bool cancelAtFirstPause;
    } cases[] = {
        {"all four fetched", ScriptedEngine::Verdict::Complete, JobEnd::Done, false},
        {"a failed step fails the job with the chain's words", ScriptedEngine::Verdict::Fail, JobEnd::Failed, false},
        {"a cancel stops the chain", ScriptedEngine::Verdict::Complete, JobEnd::Cancelled, true},
    };
    for (const Case& c : cases) {
        ChainJobBench b;
        b.engine.verdicts[LINKCMND_GETINCOMINGNUMBERS] = c.incoming;
        if (c.cancelAtFirstPause) b.onPause = [&b] { b.jobs.cancel(); };
        const JobOutcome out = b.jobs.run(chainJob(b.orch, b.timer, "download all", [](Orchestrator& o) { return o.downloadAll(); }));
        EXPECT_EQ(out.end, c.end) << c.name << ": " << out.error;
        EXPECT_FALSE(b.orch.busy()) << c.name;
        EXPECT_FALSE(b.timer.active()) << c.name;
        EXPECT_GT(b.pauses, 0) << c.name;
        EXPECT_FALSE(b.jobs.running()) << c.name;
        if (c.end == JobEnd::Done) {
            EXPECT_EQ(b.engine.posted.size(), 4u) << c.name;
        } else if (c.end == JobEnd::Failed) {
            EXPECT_NE(out.error.find("no response to data request"), std::string::npos) << out.error;
        } else {
            EXPECT_EQ(b.orch.lastError(), "interrupted") << c.name;
        }
    }
}

TEST(OrchestratorChainJob, TheFrontEndsGateRefusesATransferWhileAnotherJobRuns) {
    ChainJobBench b;
    bool other = true;
    b.orch.setGate([&] { return other ? std::string("Another operation is running.") : std::string(); });
    EXPECT_FALSE(b.orch.downloadAll());
    EXPECT_TRUE(b.engine.posted.empty());
    EXPECT_EQ(b.ui.messages, std::vector<std::string>{"Another operation is running."});
    other = false;
    ASSERT_TRUE(b.orch.downloadAll());
    b.run();
    EXPECT_TRUE(b.orch.succeeded()) << b.orch.lastError();
}

TEST(OrchestratorChainJob, ANotStartedChainIsRefusedInTheOrchestratorsWords) {
    ChainJobBench b;
    b.engine.isLinked = false;
    const JobOutcome out = b.jobs.run(chainJob(b.orch, b.timer, "upload", [](Orchestrator& o) {
        return o.upload(TransferSet::CallPoints);
    }));
    EXPECT_EQ(out.end, JobEnd::Refused);
    EXPECT_TRUE(out.error.empty());  // the orchestrator has said why
    EXPECT_EQ(b.ui.messages, std::vector<std::string>{"Not logged in to a Device."});
    EXPECT_EQ(b.pauses, 0);
}

}  // namespace
}  // namespace kr::test

// The information queries and clock setting in the engine, tick by tick: what is sent,
// which answers are taken, what is stored and shown, and what time-outs do.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkInfo.h"
#include "sim/Controller.h"
#include "sim/SimPort.h"
#include "support/LinkBench.h"
#include "support/BorrowedPort.h"

namespace kr::test {
namespace {

// Records the information notifications beside the engine's own ones.
class InfoRecorder : public RecordingNotify, public ILinkInfoNotify {
public:
    // Returns a copy taken under the lock, so later notifications do not change a list the test is
    // checking.
    std::vector<std::string> calls() const {
        std::lock_guard lk(m_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lk(m_);
        calls_.clear();
    }
    void serialNumber(const std::string& s) override { add("serial " + s); }
    void firmware(const std::string& s) override { add("firmware " + s); }
    void bridgeType(const std::string& s) override { add("bridge " + s); }
    void timeAndDate(const std::string& l, const std::string& t, const std::string& d) override {
        add("time " + l + "|" + t + "|" + d);
    }
    void activeTimePeriodsHidden() override { add("ap hidden"); }
    void activeTimePeriods(const std::array<bool, 10>& f) override { add("ap " + flags(f)); }
    void inOutPeriodStates(const std::array<bool, 10>& f) override { add("tp " + flags(f)); }
    void voltages(const std::string& s) override { add("psu " + s); }
    void temperature(const std::string& s) override { add("temp " + s); }
    void humidity(const std::string& s) override { add("hum " + s); }
    void gsmOperator(const std::string& s) override { add("op " + s); }
    void gsmSignal(const std::string& s) override { add("rssi " + s); }
    void gsmSignalBars(int n) override { add("bars " + std::to_string(n)); }

private:
    // Index 0 is never printed: flags 1 and 3 give "13", and all false gives "".
    static std::string flags(const std::array<bool, 10>& f) {
        std::string s;
        for (int i = 1; i < 10; ++i)
            if (f[i]) s += static_cast<char>('0' + i);
        return s;
    }
    void add(std::string s) {
        std::lock_guard lk(m_);
        calls_.push_back(std::move(s));
    }
    // Mutable so that the const calls() can still lock it.
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

// An engine logged in and idle in the PC menu, with a stub for the information re-read
// that follows a clock setting.
struct InfoBench {
    // The order matters. The first tick leaves IDLE, then the port is opened and marked open
    // before the state is forced to PCMENUIDLE. Bytes written and notifications sent during setup
    // are then discarded, so each test sees only its own traffic.
    InfoBench() {
        TKrLink::Options o;
        o.portFactory = port.factory();
        o.notify = &notify;
        o.extraParts = [](LinkRegistry& reg) {
            // The information re-read after a clock setting is replaced by a jump straight back to
            // idle, so no queries beyond the test's own go out.
            reg.addState(LSTATE_PCMENUGETINFO, [](TKrLink& l) { l.setState(LSTATE_PCMENUIDLE); });
            // Leaving the main menu becomes a jump to WAITIDLE instead of the real exit sequence.
            reg.addState(LSTATE_EXITMAINMENU, [](TKrLink& l) { l.setState(LSTATE_WAITIDLE); });
        };
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttyFAKE0");
        link->tick();  // IDLE, then WAITIDLE
        link->openSerialPort(false, false);
        markPortOpen(*link);
        link->setState(LSTATE_PCMENUIDLE);
        port.takeWritten();
        notify.clear();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) link->tick();
    }
    // Serves one query: its text goes out, `answer` comes back, the decode runs.
    std::string serve(TLinkMach m, const std::string& answer) {
        // One tick sends the query; the answer is then injected and two more ticks read and decode
        // it. The text sent is returned for checking.
        link->AddMachineCommand(m);
        ticks(1);
        const std::string sent = port.takeWritten();
        port.inject(answer);
        ticks(2);
        return sent;
    }
    LinkInfoValues values() { return linkInfo(*link).snapshot(*link); }

    FakePort port;
    InfoRecorder notify;
    std::unique_ptr<TKrLink> link;
};

// All the queries run on one bench, so values build up in order. The version answer (3.82) and the
// GSM bridge come first, which is what lets the GSM operator and signal queries further down be
// sent at all.
TEST(LinkInfoQueries, EachQuerySendsItsNumberAndStoresItsAnswer) {
    InfoBench b;
    const struct {
        TLinkMach m;
        const char* sent;
        const char* answer;
        const char* log;
        std::function<void(const LinkInfoValues&)> check;
    } cases[] = {
        {LINKMACH_GETVERSIONINFO, "1\r", "\r\nSER: 654321\r\nPCB: 7A\r\nF/W: 3.82\r\nmodel: SIM800C\r\nPC[",
         "OK: version info received",
         [](const LinkInfoValues& v) {
             EXPECT_EQ(v.sSerialNumber, "654321");
             EXPECT_EQ(v.sValidSerNum, "654321");
             EXPECT_EQ(v.sPCB, "7A");
             EXPECT_EQ(v.nFirmwareVer, 3);
             EXPECT_EQ(v.nFirmwareRev, 82);
             EXPECT_EQ(v.gsmModemType, COMMODEMTYPE_GSM_SIM800);
         }},
        {LINKMACH_GETBRIDGETYPE, "2\r", "\r\nBRIDGE: GSM bridge\r\nPC[", "OK: bridgeboard type received",
         [](const LinkInfoValues& v) {
             EXPECT_EQ(v.sBridgeType, "GSM bridge");
             EXPECT_EQ(v.telephony, TELEPHONY_GSM);
         }},
        {LINKMACH_GETTIMEDATE, "3\r", "\r\nTIME: 09:05  Tue, 07/Mar/2023\r\nPC[", "OK: date/time received",
         [](const LinkInfoValues& v) {
             EXPECT_EQ(v.sTimeDate, "TIME: 09:05  Tue, 07/Mar/2023");
             EXPECT_EQ(v.sTime, "09:05");
             EXPECT_EQ(v.sDate, "07/03/2023");
         }},
        {LINKMACH_GETACTIVETP, "90\r", "\r\nAP:13\r\nPC[", "OK: active time periods response",
         [](const LinkInfoValues& v) {
             EXPECT_TRUE(v.activeTpsShown);
             EXPECT_TRUE(v.tpActives[1] && v.tpActives[3] && !v.tpActives[2]);
         }},
        {LINKMACH_GETINOUTTP, "91\r", "\r\nTP:2\r\nPC[", "OK: in/out period states response",
         [](const LinkInfoValues& v) { EXPECT_TRUE(v.tpIn[2] && !v.tpIn[1]); }},
        {LINKMACH_GETPSUVOLTAGE, "4\r", "\r\nPSU: 13.80/12.01\r\nPC[", "OK: voltages received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sVoltages, "PSU: 13.80/12.01"); }},
        {LINKMACH_GETSYSTEMTEMP, "5\r", "\r\nTEMP: 23.5C\r\nPC[", "OK: temperature received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sTemperature, "23.5C"); }},
        {LINKMACH_GETSYSTEMHUMIDITY, "25\r", "\r\nHUMID: 45%\r\nPC[", "OK: humidity received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sHummididity, "45%"); }},
        {LINKMACH_GETGSMOPERATOR, "10\r", "\r\n gsmop: Vodafone UK\r\nPC[", "OK: GSM operator received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sGSMoperator, "Vodafone UK"); }},
        {LINKMACH_GETGSMSIGNAL, "11\r", "\r\nRSSI: -71dBm (3)\r\nPC[", "OK: GSM signal received",
         [](const LinkInfoValues& v) {
             EXPECT_EQ(v.sGSMsignal, "RSSI: -71dBm ");
             EXPECT_EQ(v.nGSMbars, 3);
         }},
        {LINKMACH_GETCALLPOINTMEMORY, "701\r", "\r\nIn use 123\r\nPC[", "OK: call point memory usage received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sCpMemory, "In use 123"); }},
        {LINKMACH_GETINCOMINGNUMBERSMEMORY, "704\r", "\r\nIn use 45\r\nPC[",
         "OK: incoming numbers memory usage received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sIcMemory, "In use 45"); }},
        {LINKMACH_GETENTRYCODEMEMORY, "702\r", "\r\nIn use 6\r\nPC[", "OK: entry code memory usage received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sEcMemory, "In use 6"); }},
        {LINKMACH_GETNOOFDISPLAYMESSAGES, "1012\r", "\r\nDisp msgs: 12\r\nPC[",
         "OK: number of display messages received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sDispMsgs, "Disp msgs: 12"); }},
        {LINKMACH_GETDFSEC1, "8\r", "\r\nDFSEC1: 0123ABCD\r\nPC[", "OK: DFSEC1 received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.sDfSec1, "DFSEC1: 0123ABCD"); }},
        {LINKMACH_GETMODELNUM, "24\r", "\r\nMODEL: 12;\r\nPC[", "OK: product model number received",
         [](const LinkInfoValues& v) { EXPECT_EQ(v.nProductModel, 12); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(linkMachName(c.m));
        // served counts each query handled for that machine command, and each serve must raise it
        // by exactly one.
        const std::uint32_t before = linkInfo(*b.link).served(c.m);
        EXPECT_EQ(b.serve(c.m, c.answer), c.sent);
        EXPECT_TRUE(b.notify.logged(c.log, 0));
        EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
        EXPECT_EQ(linkInfo(*b.link).served(c.m), before + 1);
        c.check(b.values());
    }
    // The model-number query is last, and the result code ends at 16.
    EXPECT_EQ(b.link->FnManfResult.load(), 16);
    // Memory counts, DFSEC1 and the model number send no information notification. Humidity is
    // stored as "45%" but notified as "Hum: 45%".
    EXPECT_EQ(b.notify.calls(),
              (std::vector<std::string>{"serial 654321", "firmware 3.82", "bridge GSM bridge",
                                        "time TIME: 09:05  Tue, 07/Mar/2023|09:05|07/03/2023", "ap 13", "tp 2",
                                        "psu PSU: 13.80/12.01", "temp 23.5C", "hum Hum: 45%", "op Vodafone UK",
                                        "rssi RSSI: -71dBm ", "bars 3"}));
    // transferControlsOn is counted only once over all sixteen queries.
    EXPECT_EQ(b.notify.count("transferControlsOn"), 1);
    EXPECT_EQ(b.link->nKrProgMax, 12);  // the last count answer sets the progress maximum
}

// A first round stores known values. A second round then sends answers that lack their key or are
// cut off, to show which values survive and which are cleared.
TEST(LinkInfoQueries, AnswersWithoutTheirKeyChangeNothing) {
    InfoBench b;
    b.serve(LINKMACH_GETVERSIONINFO, "\r\nF/W: 3.82\r\nPC[");
    b.serve(LINKMACH_GETBRIDGETYPE, "\r\nBRIDGE: GSM\r\nPC[");
    b.serve(LINKMACH_GETSYSTEMTEMP, "\r\nTEMP: 21.0C\r\nPC[");
    b.serve(LINKMACH_GETTIMEDATE, "\r\nTIME: 10:00  Mon, 01/Jan/2024\r\nPC[");
    b.serve(LINKMACH_GETSYSTEMHUMIDITY, "\r\nHUMID: 40%\r\nPC[");
    b.serve(LINKMACH_GETGSMSIGNAL, "\r\nRSSI: -80dBm (2)\r\nPC[");
    // The result code and the call log are reset so that only the second round's effects are
    // checked.
    b.link->setnManfResult(MANFRESULT_NONE);
    b.notify.clearCalls();

    // The temperature key never appears in this answer, yet the result code still becomes 10
    // below, while the stored 21.0C is kept.
    b.serve(LINKMACH_GETSYSTEMTEMP, "\r\n~#^TEMP 2\xff\r\nPC[");
    b.serve(LINKMACH_GETTIMEDATE, "\r\nTIME: 11:1PC[");  // cut off by the prompt
    // With no AP line, the active periods are hidden and notified as hidden.
    b.serve(LINKMACH_GETACTIVETP, "\r\nOK\r\nPC[");
    b.serve(LINKMACH_GETSYSTEMHUMIDITY, "\r\nPC[");
    // With no "In use" line, the progress maximum falls back to 1.
    b.serve(LINKMACH_GETCALLPOINTMEMORY, "\r\nPC[");
    b.serve(LINKMACH_GETGSMSIGNAL, "\r\nRSSI: -60dBm\r\nPC[");

    const LinkInfoValues v = b.values();
    EXPECT_EQ(v.sTemperature, "21.0C");
    EXPECT_EQ(v.sTime, "10:00");
    EXPECT_FALSE(v.activeTpsShown);
    EXPECT_EQ(v.sHummididity, "");  // emptied, and shown as hidden
    EXPECT_EQ(b.link->nKrProgMax, 1);
    EXPECT_EQ(v.sGSMsignal, "RSSI: -60dBm");
    EXPECT_EQ(v.nGSMbars, 2);  // no bar count in the answer: the last one stays
    EXPECT_EQ(b.link->FnManfResult.load(), 10);  // a temperature answer was handled
    EXPECT_EQ(b.notify.calls(), (std::vector<std::string>{"ap hidden", "hum ", "rssi RSSI: -60dBm", "bars 2"}));
}

// The model-number result code is not lowered by a later temperature answer. "N/A" is notified as
// "--.-C".
TEST(LinkInfoQueries, ResultCodeIsRaisedTo10NeverLowered) {
    InfoBench b;
    b.link->setnManfResult(MANFRESULT_MODELNUMRECEIVED);
    b.serve(LINKMACH_GETSYSTEMTEMP, "\r\nTEMP: N/A\r\nPC[");
    EXPECT_EQ(b.link->FnManfResult.load(), 16);
    EXPECT_EQ(b.notify.calls().back(), "temp --.-C");
}

// The name is taken only once its line has ended. Until then, progress stays at BEGUN.
TEST(LinkInfoQueries, ModuleTypeNameIsTakenOnlyWhenTheAnswerIsComplete) {
    InfoBench b;
    b.link->AddLinkCommand(LINKCMND_GETMODULETYPE);
    b.ticks(1);
    EXPECT_EQ(b.port.takeWritten(), "16\r");
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_GETMODULETYPEBEGUN);
    // The name arrives a few characters per tick, as on a slow line.
    for (const char* part : {"\r\nGMODEL: SI", "M800", "C-E\r", "\nPC["}) {
        b.port.inject(part);
        b.ticks(1);
    }
    // One more tick after the prompt has arrived lets the decode run.
    b.ticks(1);
    LinkInfoValues v = b.values();
    EXPECT_EQ(v.sBridgeModelName, "SIM800C-E");
    EXPECT_TRUE(v.bBridgeModelNameValid);
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_GETMODULETYPECOMPLETED);
    EXPECT_TRUE(b.notify.logged("OK: module type name received", 0));

    // An answer without a GMODEL line clears the name and marks it invalid, and logs that it is
    // not available. Progress is left at BEGUN, not COMPLETED, and the engine still returns to
    // idle.
    b.link->AddLinkCommand(LINKCMND_GETMODULETYPE);
    b.ticks(1);
    b.port.inject("\r\nPC[");
    b.ticks(2);
    v = b.values();
    EXPECT_EQ(v.sBridgeModelName, "");
    EXPECT_FALSE(v.bBridgeModelNameValid);
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_GETMODULETYPEBEGUN);
    EXPECT_TRUE(b.notify.logged("OK: module type name not available", 0));
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
}

// The GSM queries go only to GSM controllers with firmware version >= 3 and revision >= 82,
// each compared on its own.
TEST(LinkInfoQueries, GsmQueriesFollowTelephonyAndFirmware) {
    // 4.10 is refused because its revision, 10, is below 82, even though its version is above 3.
    // Landline and One-2-One controllers are never asked.
    const struct {
        const char* bridge;
        const char* firmware;
        bool asked;
    } cases[] = {
        {"GSM bridge", "3.82", true}, {"GSM bridge", "3.94", true}, {"GSM bridge", "3.81", false},
        {"GSM bridge", "2.94", false}, {"GSM bridge", "4.10", false}, {"Landline", "3.94", false},
        {"One-2-One", "3.94", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bridge) + " " + c.firmware);
        InfoBench b;
        b.serve(LINKMACH_GETVERSIONINFO, std::string("\r\nF/W: ") + c.firmware + "\r\nPC[");
        b.serve(LINKMACH_GETBRIDGETYPE, std::string("\r\nBRIDGE: ") + c.bridge + "\r\nPC[");
        // Three queries are queued. When GSM is not allowed, the operator and signal queries each
        // use a tick and send nothing, and the voltage query goes out on the third tick.
        b.link->AddMachineCommand(LINKMACH_GETGSMOPERATOR);
        b.link->AddMachineCommand(LINKMACH_GETGSMSIGNAL);
        b.link->AddMachineCommand(LINKMACH_GETPSUVOLTAGE);
        b.ticks(1);
        if (c.asked) {
            EXPECT_EQ(b.port.takeWritten(), "10\r");
        } else {
            // Nothing is sent; the next query follows on the next tick.
            EXPECT_EQ(b.port.takeWritten(), "");
            b.ticks(1);
            EXPECT_EQ(b.port.takeWritten(), "");
            b.ticks(1);
            EXPECT_EQ(b.port.takeWritten(), "4\r");
            // A skipped query still counts as served.
            EXPECT_EQ(linkInfo(*b.link).served(LINKMACH_GETGSMSIGNAL), 1u);
        }
    }
}

TEST(LinkInfoQueries, TimeOutsEndTheConnectionExceptForGsm) {
    InfoBench b;
    b.link->AddMachineCommand(LINKMACH_GETTIMEDATE);
    b.ticks(1);
    // Sending the query starts a response timer of 1000 ticks.
    EXPECT_EQ(b.link->nKrLinkRespTmr, 1000);
    b.ticks(1000);
    EXPECT_TRUE(b.notify.logged("ERR: no response to date/time request", 5));
    EXPECT_EQ(b.link->state(), LSTATE_EXITMAINMENU);

    // A second bench with a GSM controller on 3.82, so the signal query is really sent. Its
    // time-out is only logged, and the engine stays idle.
    InfoBench g;
    g.serve(LINKMACH_GETVERSIONINFO, "\r\nF/W: 3.82\r\nPC[");
    g.serve(LINKMACH_GETBRIDGETYPE, "\r\nBRIDGE: GSM\r\nPC[");
    g.link->AddMachineCommand(LINKMACH_GETGSMSIGNAL);
    // One tick sends the query and 1000 more use up the response timer.
    g.ticks(1001);
    EXPECT_TRUE(g.notify.logged("ERR: no response to GSM signal request", 5));
    EXPECT_EQ(g.link->state(), LSTATE_PCMENUIDLE);
}

TEST(LinkInfoClock, SetTimeDateAndModelNumberTypeTheirTexts) {
    InfoBench b;
    LinkInfoPart& info = linkInfo(*b.link);
    // The stored clock values give the texts that are typed into the controller's entry prompts.
    info.setClockTime({2024, 3, 5, 7, 3, 9});
    info.setClockDate({2024, 3, 5, 7, 3, 9});
    EXPECT_EQ(info.sTimeSet(), "07:03");
    EXPECT_EQ(info.sTimeSetWithSeconds(), "07:03:09");
    EXPECT_EQ(info.sDateSet(), "05/03/2024");

    const struct {
        TLinkCmnd cmnd;
        const char* first;
        const char* prompt;
        const char* typed;
        TLinkState after;
    } cases[] = {
        {LINKCMND_SETTIME, "601\r", "\r\nEnter time (hh:mm) [09:05", "\b\b\b\b\b07:03\r", LSTATE_PCMENUIDLE},
        {LINKCMND_SETTIME6, "601\r", "\r\nEnter time (hh:mm) [09:05", "\b\b\b\b\b070309\r", LSTATE_PCMENUIDLE},
        {LINKCMND_SETDATE, "602\r", "\r\nEnter date (dd/mm/yyyy) [07/03/2023", "\b\b\b\b\b\b\b\b\b\b05/03/2024\r",
         LSTATE_PCMENUIDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        b.link->AddLinkCommand(c.cmnd);
        b.ticks(1);
        EXPECT_EQ(b.port.takeWritten(), c.first);
        b.port.inject(c.prompt);
        b.ticks(2);
        EXPECT_EQ(b.port.takeWritten(), c.typed);
        b.port.inject("\r\nPC[");
        // The prompt's return, the stubbed information re-read, and then idle.
        b.ticks(3);  // the information re-read (stubbed here) and back to idle
        EXPECT_EQ(b.link->state(), c.after);
    }
    // After the date setting, the last of the three, the result code is 11.
    EXPECT_EQ(b.link->FnManfResult.load(), 11);
    EXPECT_TRUE(b.notify.logged("OK: date set", 0));

    info.setnProductModel(47);
    b.link->AddLinkCommand(LINKCMND_SETMODELNUM);
    b.ticks(1);
    // The command number and the stored model number go out together in a single tick.
    EXPECT_EQ(b.port.takeWritten(), "23\r47\r");
    b.port.inject("\r\nModel number: \r\nPC[");
    b.ticks(2);
    EXPECT_EQ(b.link->FnManfResult.load(), 15);
}

TEST(LinkInfoClock, NoEntryPromptEndsTheConnection) {
    InfoBench b;
    b.link->AddLinkCommand(LINKCMND_SETDATE);
    b.ticks(1);
    // The controller answers without the entry prompt, so nothing is typed. The request times out
    // after 1000 ticks, ends the connection, and the date-set result code is never reached.
    b.port.inject("\r\nOK\r\nPC[");  // an old controller without the entry
    b.ticks(1000);
    EXPECT_TRUE(b.notify.logged("ERR: no response to set date request", 5));
    EXPECT_EQ(b.link->state(), LSTATE_EXITMAINMENU);
    EXPECT_NE(b.link->FnManfResult.load(), 11);
}

TEST(LinkInfoQueries, IdleForgetsFirmwareAndTelephony) {
    InfoBench b;
    b.serve(LINKMACH_GETVERSIONINFO, "\r\nSER: 1\r\nF/W: 3.82\r\nmodel: SIM800\r\nPC[");
    b.serve(LINKMACH_GETBRIDGETYPE, "\r\nBRIDGE: GSM\r\nPC[");
    // One tick in IDLE resets the firmware numbers to -1 and the telephony and modem type to
    // unknown, so the GSM queries stay off until version and bridge are read again.
    b.link->setState(LSTATE_IDLE);
    b.ticks(1);
    const LinkInfoValues v = b.values();
    EXPECT_EQ(v.nFirmwareVer, -1);
    EXPECT_EQ(v.nFirmwareRev, -1);
    EXPECT_EQ(v.telephony, TELEPHONY_UNKNOWN);
    EXPECT_EQ(v.gsmModemType, COMMODEMTYPE_UNKNOWN);
    EXPECT_EQ(v.sSerialNumber, "1");  // texts stay until the next answer
}

// The engine against the simulated controller in-process: the periodic re-reads.
TEST(LinkInfoPeriodic, TimeEveryTenSecondsAllEveryMinute) {
    sim::SimConfig cfg;
    cfg.start = "pc";
    sim::Controller ctl(cfg);
    sim::SimPort simPort(ctl);
    TKrLink::Options o;
    o.portFactory = borrowing(simPort);
    TKrLink link(std::move(o));
    link.setPortName("/dev/ttySIM");
    link.tick();
    link.openSerialPort(false, false);
    test::markPortOpen(link);
    // The timers are set to 6000 and 1000 ticks. With 10 ms of simulated time advanced per tick,
    // these match the minute and the ten seconds in the test's name.
    link.nKrLinkRefreshTmr = 6000;
    link.nKrLinkCheckTmr = 1000;
    link.setState(LSTATE_PCMENUIDLE);
    // Two refresh periods, plus 50 ticks for the last answers to arrive.
    for (int i = 0; i < 6000 * 2 + 50; ++i) {
        link.tick();
        simPort.advance(10);
    }
    const LinkInfoValues v = linkInfo(link).snapshot(link);
    // Twelve 10 s checks plus two minute refreshes, each of which reads the time too.
    EXPECT_EQ(v.served[LINKMACH_GETTIMEDATE], 14u);
    EXPECT_EQ(v.served[LINKMACH_GETPSUVOLTAGE], 2u);
    EXPECT_EQ(v.served[LINKMACH_GETSYSTEMHUMIDITY], 2u);
    // The signal query is counted as served even though the unknown telephony means it is never
    // sent.
    EXPECT_EQ(v.served[LINKMACH_GETGSMSIGNAL], 2u);  // skipped: the telephony is not known
    EXPECT_EQ(v.sVoltages, "PSU: 13.80/12.01");
    EXPECT_EQ(v.sTemperature, "23.5C");
    EXPECT_EQ(link.state(), LSTATE_PCMENUIDLE);
}

}  // namespace
}  // namespace kr::test

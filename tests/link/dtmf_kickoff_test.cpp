// The DTMF kick-off and voice calls tick by tick against the simulated GSM module, with the
// controller's menu 357 behind the voice call: the command lines each scenario puts on the
// wire, where the kick-off leaves the engine, and that every failure hangs the call up.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "link/LinkModemDtmf.h"
#include "link/LinkTcp.h"
#include "sim/Controller.h"
#include "sim/SimLine.h"
#include "sim/SimMenu357.h"
#include "sim/SimModem.h"
#include "support/BorrowedPort.h"
#include "support/RecordingNotify.h"

namespace kr::test {
namespace {

using sim::SimModemConfig;
using Type = SimModemConfig::Type;

const std::string kPhone = "07700900123";
const std::string kPin = "4321";
constexpr int kServerPort = 47011;

struct DtmfBench {
    DtmfBench(Type type, sim::SimMenu357Config menuCfg, int linkType = 3)
        : line(ctl), modem(line, modemOf(type)), menu(kPin, menuCfg), port(modem, [this] { return nowMs; }) {
        modem.setMenu357(&menu);
        TKrLink::Options o;
        o.portFactory = borrowing(port);
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM0");
        link->setLinkType(linkType);
        linkLogin(*link).setPasscode(kPin);
        linkModem(*link).setPhoneNumber(kPhone);
        linkDtmf(*link).setAdvertised({127, 0, 0, 1}, kServerPort);
        LinkTcpSettings tcp;
        tcp.svrIPaddr = "127.000.000.001";
        tcp.svrTCPport = 0;  // the system's choice: the test only sees the server wait
        tcp.svrWaitTime = 10;
        linkTcp(*link).setSettings(tcp);
        ticks(1);
    }
    static SimModemConfig modemOf(Type t) {
        SimModemConfig c;
        c.type = t;
        return c;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            nowMs += 10;
            link->tick();
        }
    }
    bool until(const std::function<bool()>& cond, int maxTicks = 60000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (cond()) return true;
            ticks(1);
        }
        return cond();
    }
    void post(TLinkCmnd c, const std::string& param = {}) {
        link->AddLinkCommandParamStr(c, param);
        ticks(1);
    }
    // Idle with nothing to follow (a successful kick-off passes WAITIDLE on its way to the server).
    bool settled() const { return link->state() == LSTATE_WAITIDLE && link->tKrLinkDTMFnext == LSTATE_IDLE; }
    bool serverWaiting() const { return link->state() == LSTATE_WAITTCPIPSERVERCONNECT; }
    int result() { return linkDtmf(*link).result.load(); }
    // The command lines from the first one starting with `from`.
    std::vector<std::string> wireFrom(const std::string& from) const {
        const auto& c = modem.commands();
        auto at = std::find_if(c.begin(), c.end(), [&](const std::string& s) { return s.rfind(from, 0) == 0; });
        return {at, c.end()};
    }

    sim::Controller ctl;
    sim::ControllerLine line;
    sim::SimModem modem;
    sim::SimMenu357 menu;
    std::int64_t nowMs = 0;
    sim::LinePort port;
    RecordingNotify notify;
    std::unique_ptr<TKrLink> link;
};

sim::SimMenu357Config menuOn() {
    sim::SimMenu357Config c;
    c.enabled = true;
    return c;
}

const std::vector<std::string> kSetup{"ATI",           "AT+SLEDS=1,500,500", "AT+SLEDS=2,300,2700", "AT+VTD=3",
                                      "AT+DDET=1,350", "AT+MORING=1",        "AT+CLVL=60"};
const std::string kDial = "ATD" + kPhone + ";";
const std::string kPinTones = "AT+VTS=\"4,3,2,1\"";

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- the kick-off ----------------------------------------------------------------------

struct KickOffCase {
    const char* name;
    sim::SimMenu357Config menu;
    std::vector<std::string> wire;  // from the identification on
    TLinkProg result;
    bool serverOpens;
};

TEST(DtmfKickOff, WireTranscripts) {
    sim::SimMenu357Config wrongPin = menuOn(), noAnswer = menuOn();
    wrongPin.wrongPin = true;
    noAnswer.noAnswer = true;
    const std::vector<KickOffCase> cases{
        // Address and port set and read back, start delay set and read back, go now; the
        // call is hung up (ATH, then the call state) before the server opens.
        {"kick-off",
         menuOn(),
         concat({kSetup,
                 {kDial, kPinTones, "AT+VTS=\"3,5,7,*\"", "AT+VTS=\"1,*\"", "AT+VTS=\"1,2,7,*\"", "AT+VTS=\"0,*\"",
                  "AT+VTS=\"0,*\"", "AT+VTS=\"1,*\"", "AT+VTS=\"4,7,0,1,1,*\"", "AT+VTS=\"2,*\"", "AT+VTS=\"5,*\"",
                  "AT+VTS=\"1,5,*\"", "AT+VTS=\"6,*\"", "AT+VTS=\"8,*\"", "AT", "ATH", "AT+CPAS"}}),
         LINKPROG_DTMFOKCOMPLETE,
         true},
        // The menu never opens: the passcode is tried twice, then the call is hung up.
        {"wrong pin",
         wrongPin,
         concat({kSetup, {kDial, kPinTones, "AT+VTS=\"3,5,7,*\"", kPinTones, "AT+VTS=\"3,5,7,*\"", "AT", "ATH", "AT+CPAS"}}),
         LINKPROG_DTMFERRANSWERED,
         false},
        // It rings and rings: the dial is given up and hung up.
        {"no answer", noAnswer, concat({kSetup, {kDial, "AT", "ATH", "AT+CPAS"}}), LINKPROG_DTMFERRDIALLING, false},
    };
    for (const KickOffCase& c : cases) {
        SCOPED_TRACE(c.name);
        DtmfBench b(Type::Sim800, c.menu);
        b.post(LINKCMND_DTMFMODEMVOICE);
        ASSERT_TRUE(b.until([&] { return b.settled() || b.serverWaiting(); }));
        EXPECT_EQ(b.wireFrom("ATI"), c.wire);
        EXPECT_EQ(b.result(), c.result);
        EXPECT_EQ(b.serverWaiting(), c.serverOpens);
        EXPECT_FALSE(b.modem.callUp());
        if (!c.serverOpens) {
            // The failure's event outlives IDLE, for a front end that looks once a second.
            EXPECT_EQ(b.link->DataProgress(), c.result);
            EXPECT_FALSE(linkDtmf(*b.link).failure().empty());
        }
    }
}

TEST(DtmfKickOff, ControllerIsToldTheAdvertisedAddressNotTheBindAddress) {
    DtmfBench b(Type::Sim800, menuOn());
    linkDtmf(*b.link).setAdvertised({81, 2, 30, 4}, 8080);
    linkDtmf(*b.link).FnIPsckRetryTime = 20;
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.serverWaiting() || b.settled(); }));
    ASSERT_TRUE(b.menu.lastGoNow().has_value());
    EXPECT_EQ(b.menu.lastGoNow()->host, "81.2.30.4");
    EXPECT_EQ(b.menu.lastGoNow()->port, 8080);
    EXPECT_EQ(b.menu.lastGoNow()->delaySeconds, 20);
    // The server itself listens where it was told to bind.
    EXPECT_TRUE(b.serverWaiting());
    EXPECT_GT(linkTcp(*b.link).listeningPort.load(), 0);
}

// The controller said it goes now but never calls: the server gives up after its wait and
// the engine ends in IDLE, nothing left open.
TEST(DtmfKickOff, NoConnectBackEndsWhenTheServerWaitRunsOut) {
    sim::SimMenu357Config never = menuOn();
    never.neverConnects = true;
    DtmfBench b(Type::Sim800, never);
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.serverWaiting(); }));
    const std::uint64_t listening = b.link->tickCount();
    ASSERT_TRUE(b.until([&] { return b.settled(); }, 3000));
    EXPECT_GE(b.link->tickCount() - listening, 1000u);  // the server's wait: 10 s
    EXPECT_TRUE(b.notify.logged("TCP/IP server: timed out", 0));
    EXPECT_EQ(linkTcp(*b.link).listeningPort.load(), 0);
    EXPECT_FALSE(b.modem.callUp());
}

TEST(DtmfKickOff, PortOnlyAndQuickKickOffs) {
    struct Case {
        const char* name;
        bool portOnly, quick;
        std::vector<std::string> menuWire;
    };
    const std::vector<Case> cases{
        {"port only", true, false, {"AT+VTS=\"1,5,*\"", "AT+VTS=\"4,7,0,1,1,*\"", "AT+VTS=\"1,6,*\"", "AT+VTS=\"8,*\""}},
        {"quick", false, true, {"AT+VTS=\"8,*\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DtmfBench b(Type::Sim800, menuOn());
        linkDtmf(*b.link).FbPortKickoffByDTMF = c.portOnly;
        linkDtmf(*b.link).FbQuickKickoffByDTMF = c.quick;
        b.post(LINKCMND_DTMFMODEMVOICE);
        ASSERT_TRUE(b.until([&] { return b.serverWaiting() || b.settled(); }));
        std::vector<std::string> menu = b.wireFrom("AT+VTS=\"3,5,7");
        menu.erase(menu.begin());
        menu.resize(c.menuWire.size());
        EXPECT_EQ(menu, c.menuWire);
        EXPECT_TRUE(b.serverWaiting());
    }
}

// On a multi-panel site the panel's digits go first, then the passcode.
TEST(DtmfKickOff, PanelDigitsComeBeforeThePasscode) {
    DtmfBench b(Type::Sim800, menuOn());
    linkModem(*b.link).setPanelNum("2");
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.serverWaiting() || b.settled(); }));
    const std::vector<std::string> wire = b.wireFrom(kDial);
    ASSERT_GE(wire.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(wire.begin() + 1, wire.begin() + 4),
              (std::vector<std::string>{"AT+VTS=\"2\"", kPinTones, "AT+VTS=\"3,5,7,*\""}));
    EXPECT_TRUE(b.serverWaiting());
}

// The user hangs up in the middle of menu 357: the menu's exit tones, then the hang-up, and
// no server is opened.
TEST(DtmfKickOff, HangUpMidCallLeavesTheMenuAndHangsUp) {
    DtmfBench b(Type::Sim800, menuOn());
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_DTMFSIM800MENU357SUB2; }));
    ASSERT_TRUE(b.modem.callUp());
    b.post(LINKCMND_DISCONNECT);
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    const std::vector<std::string> tail = b.wireFrom("AT+VTS=\"#,*,0");
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.front(), "AT+VTS=\"#,*,0,*,0,*,0,*\"");
    EXPECT_TRUE(std::find(tail.begin(), tail.end(), "ATH") != tail.end());
    EXPECT_FALSE(b.modem.callUp());
    EXPECT_EQ(b.link->tKrLinkDTMFnext, LSTATE_IDLE);
    ASSERT_TRUE(b.until([&] { return b.settled(); }, 500));
    EXPECT_FALSE(b.serverWaiting());
}

// A controller that hangs up while an answer is awaited is noticed from the module's
// "NO CARRIER", not after the wait's time-out.
TEST(DtmfKickOff, NoCarrierWhileAwaitingTonesEndsAtOnce) {
    sim::SimMenu357Config hangsUp = menuOn();
    hangsUp.hangUpOn = "2";
    DtmfBench b(Type::Sim800, hangsUp);
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_DTMFSIM800MENU357POSTSUB2; }));
    const std::uint64_t at = b.link->tickCount();
    ASSERT_TRUE(b.until([&] { return b.result() == LINKPROG_DTMFERRINIT; }, 500));
    EXPECT_LT(b.link->tickCount() - at, 200u);  // the wait's time-out is 1000
    EXPECT_EQ(linkDtmf(*b.link).failure(), "the controller hung up");
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    EXPECT_FALSE(b.serverWaiting());
    EXPECT_FALSE(b.modem.callUp());
}

TEST(DtmfKickOff, Sim7600SkipsTheSim800OnlySteps) {
    DtmfBench b(Type::Sim7600, menuOn());
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.settled() || b.serverWaiting(); }));
    EXPECT_TRUE(b.serverWaiting());  // the kick-off went through to the server's wait
    const auto& wire = b.modem.commands();
    for (const char* sim800Only : {"AT+SLEDS", "AT+MORING"})
        EXPECT_TRUE(std::none_of(wire.begin(), wire.end(),
                                 [&](const std::string& s) { return s.rfind(sim800Only, 0) == 0; }))
            << sim800Only;
    EXPECT_EQ(b.wireFrom("ATI").at(1), "AT+VTD=3");
    EXPECT_EQ(b.link->FmodemType.load(), COMMODEMTYPE_GSM_SIM7500);
}

TEST(DtmfKickOff, RefusesANumberThatIsNoDialString) {
    DtmfBench b(Type::Sim800, menuOn());
    linkModem(*b.link).setPhoneNumber("0770;ATH");
    b.post(LINKCMND_DTMFMODEMVOICE);
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    EXPECT_TRUE(b.modem.commands().empty());
    EXPECT_EQ(b.result(), LINKPROG_DTMFERRINIT);
}

TEST(DtmfHelpers, ToneArgumentsAndReadBack) {
    EXPECT_EQ(dtmfToneArg("1234"), "\"1,2,3,4\"");
    EXPECT_EQ(dtmfToneArg("1a;B*#\r"), "\"1,B,*,#\"");
    EXPECT_EQ(dtmfToneArg("xyz"), "");
    EXPECT_EQ(dtmfReadBack("\r\nOK\r2#192*168*x*10*8080*0#", "2#"), (std::vector<long>{192, 168, 0, 10, 8080}));
    EXPECT_EQ(dtmfReadBack("16#47011*0#", "16#"), (std::vector<long>{47011}));
    EXPECT_TRUE(dtmfReadBack("OK", "2#").empty());
}

// ---- voice calls -------------------------------------------------------------------------

struct VoiceCase {
    const char* name;
    Type type;
    std::vector<std::string> inCall;  // the ring's commands, then the hang-up
};

// Levels, a tone and the user's hang-up served from the voice ring, on both modules (the
// SIM7600 serves the ring too, with its own commands).
TEST(VoiceCall, TheRingIsServedAndTheUsersHangUpReachesTheModule) {
    const std::vector<VoiceCase> cases{
        {"sim800", Type::Sim800, {"AT+CLVL=70", "AT+CMIC=0,3", "AT+CLDTMF=2,\"5,#\",200", "AT+CPAS", "ATH"}},
        {"sim7600", Type::Sim7600, {"AT+CLVL=40", "AT+CMICGAIN=2", "AT+VTS=\"5,#\"", "AT+CPAS", "AT+CHUP"}},
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimMenu357Config off;
        DtmfBench b(c.type, off, 2);
        b.post(LINKCMND_QUERYGSMMODEMTYPE);
        ASSERT_TRUE(b.until([&] { return b.settled(); }));
        auto& v = linkVoice(*b.link);
        v.FnSIM800spkrLevel = 70;
        v.setMicGainDb(4.5);
        v.FnSIM7500spkrLevel = 40;
        v.FnSIM7500micLevel = 2;
        b.post(LINKCMND_SIM800OUTGOINGVOICECALL);
        ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_SIM800INVOICECALL; }));
        EXPECT_TRUE(linkModem(*b.link).FbGSMmdmInVoiceCall.load());
        const std::size_t before = b.modem.commands().size();
        b.post(LINKCMND_SIM800SETAUDIOLEVELS);
        b.post(LINKCMND_PLAYSIM800DTMFTONE, "5#");
        b.post(LINKCMND_HANGUPVOICECALL);
        ASSERT_TRUE(b.until([&] { return b.settled(); }));
        std::vector<std::string> wire(b.modem.commands().begin() + static_cast<long>(before), b.modem.commands().end());
        wire.resize(std::min(wire.size(), c.inCall.size()));
        EXPECT_EQ(wire, c.inCall);
        EXPECT_FALSE(b.modem.callUp());
    }
}

// Hung up while the call is still being made: the call is ended as soon as it is up.
TEST(VoiceCall, HangUpWhileDiallingStillReachesTheModule) {
    sim::SimMenu357Config off;
    DtmfBench b(Type::Sim800, off, 2);
    b.post(LINKCMND_QUERYGSMMODEMTYPE);
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    b.post(LINKCMND_SIM800OUTGOINGVOICECALL);
    ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_WAITRESPONSE || b.link->state() == LSTATE_GETRESPONSE; }));
    b.post(LINKCMND_HANGUPVOICECALL);
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    const auto wire = b.wireFrom("ATD");
    ASSERT_FALSE(wire.empty());
    EXPECT_TRUE(std::find(wire.begin(), wire.end(), "ATH") != wire.end());
    EXPECT_FALSE(b.modem.callUp());
    EXPECT_FALSE(linkVoice(*b.link).inCall.load());
}

// One-shots asked for while the modem's identification runs: the first waits in the held
// slot and goes out once the query has ended; one that finds the slot taken is reported
// and never sent.
struct HeldOneShotCase {
    const char* name;
    std::vector<std::pair<TLinkCmnd, std::string>> posted;  // during the query, in order
    std::vector<std::string> wire;                           // after the query, in this order
    std::string absent;                                      // a command that must not go out
    std::string error;                                       // the report, when one is due
};

TEST(VoiceCall, OneShotsAskedForDuringAQueryAreHeldOrReported) {
    const std::string kLevelsRefused =
        "ERR: audio levels not sent: the modem is busy and another command already waits for it";
    const std::vector<HeldOneShotCase> cases{
        {"voice call", {{LINKCMND_SIM800OUTGOINGVOICECALL, ""}}, {"AT+MORING=1", kDial}, "", ""},
        {"tone", {{LINKCMND_PLAYSIM800DTMFTONE, "5#"}}, {"AT+CLDTMF=2,\"5,#\",100"}, "", ""},
        {"levels", {{LINKCMND_SIM800SETAUDIOLEVELS, ""}}, {"AT+CLVL=70", "AT+CMIC=0,3"}, "", ""},
        {"second one-shot",
         {{LINKCMND_PLAYSIM800DTMFTONE, "1"}, {LINKCMND_SIM800SETAUDIOLEVELS, ""}},
         {"AT+CLDTMF=2,\"1\",100"},
         "AT+CLVL=70",
         kLevelsRefused},
    };
    // The identification alone: the commands it puts on the wire.
    std::size_t identification = 0;
    {
        DtmfBench b(Type::Sim800, sim::SimMenu357Config{}, 2);
        b.post(LINKCMND_QUERYGSMMODEMTYPE);
        ASSERT_TRUE(b.until([&] { return b.settled(); }));
        identification = b.modem.commands().size();
    }
    for (const HeldOneShotCase& c : cases) {
        SCOPED_TRACE(c.name);
        DtmfBench b(Type::Sim800, sim::SimMenu357Config{}, 2);
        auto& v = linkVoice(*b.link);
        v.FnSIM800spkrLevel = 70;
        v.setMicGainDb(4.5);
        b.post(LINKCMND_QUERYGSMMODEMTYPE);
        ASSERT_TRUE(b.link->isHeld());
        for (const auto& [cmd, param] : c.posted) b.post(cmd, param);
        ASSERT_TRUE(b.until([&] { return b.settled() || b.link->state() == LSTATE_SIM800INVOICECALL; }));
        EXPECT_TRUE(b.notify.logged("Command deferred whilst modem busy", 0));
        // What went out once the identification was over.
        const auto& all = b.modem.commands();
        ASSERT_GT(all.size(), identification);
        const std::vector<std::string> after(all.begin() + static_cast<long>(identification), all.end());
        auto at = after.begin();
        for (const std::string& cmd : c.wire) {
            at = std::find(at, after.end(), cmd);
            ASSERT_NE(at, after.end()) << cmd << " not sent in order";
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(std::find(after.begin(), after.end(), c.absent), after.end());
        }
        if (!c.error.empty()) {
            EXPECT_TRUE(b.notify.logged(c.error, 5)) << c.error;
        }
    }
}

// A tone asked for while the call is still being made belongs to that call: it is reported,
// not played after the call has ended.
TEST(VoiceCall, ToneBeforeTheCallIsUpIsReported) {
    DtmfBench b(Type::Sim800, sim::SimMenu357Config{}, 2);
    b.post(LINKCMND_QUERYGSMMODEMTYPE);
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    b.post(LINKCMND_SIM800OUTGOINGVOICECALL);
    b.post(LINKCMND_PLAYSIM800DTMFTONE, "7");
    EXPECT_TRUE(b.notify.logged("ERR: DTMF tone 7 not sent: the voice call is not up yet", 5));
    ASSERT_TRUE(b.until([&] { return b.link->state() == LSTATE_SIM800INVOICECALL; }));
    b.post(LINKCMND_HANGUPVOICECALL);
    ASSERT_TRUE(b.until([&] { return b.settled(); }));
    for (const std::string& cmd : b.modem.commands()) EXPECT_NE(cmd.rfind("AT+CLDTMF", 0), 0u) << cmd;
}

TEST(VoiceCall, MicrophoneGainTable) {
    LinkVoicePart v;
    v.FnSIM800micLevel = 20;
    EXPECT_DOUBLE_EQ(v.micGainDb(), 9.0);
    v.FnSIM800micLevel = 2;
    v.setMicGainDb(4.4);
    EXPECT_EQ(v.FnSIM800micLevel.load(), 2);
    v.setMicGainDb(4.5);
    EXPECT_EQ(v.FnSIM800micLevel.load(), 3);
    EXPECT_EQ(LinkVoicePart::clampLevel(150), 100);
    EXPECT_EQ(LinkVoicePart::clampLevel(-5), 0);
}

}  // namespace
}  // namespace kr::test

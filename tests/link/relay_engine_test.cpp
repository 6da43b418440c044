// The relay, EE and gate interrogator queries tick by tick against a fake port: what goes on
// the wire, what the engine keeps, and when the link is kept or ended.
#include <gtest/gtest.h>

#include <string>

#include "link/LinkRelay.h"
#include "support/LinkBench.h"

namespace kr::test {
namespace {

struct RelayBench : LinkBench {
    // The default 2.10 passes relayFirmware, so relay commands go out unless a case gives an older
    // version.
    RelayBench(int ver = 2, int rev = 10) {
        openSerial();
        markFirmware(*link, ver, rev);
        restAtPcMenu(*link);
    }
    LinkRelayPart& part() { return linkRelay(*link); }
    // Ticks until `text` was sent, then lets the controller answer.
    void answer(const std::string& text, const std::string& reply) {
        // Output is collected for up to 20 ticks; everything sent through the match is then
        // dropped, so a later call looks only at what followed.
        for (int i = 0; i < 20 && sent.find(text) == std::string::npos; ++i) {
            ticks(1);
            sent += port.takeWritten();
        }
        ASSERT_NE(sent.find(text), std::string::npos) << "not sent: " << text << " (sent: " << sent << ")";
        sent.erase(0, sent.find(text) + text.size());
        port.inject(reply);
    }
    // Returns all output not yet consumed by an answer, including what was sent before these
    // ticks.
    std::string settle(int n = 10) {
        ticks(n);
        sent += port.takeWritten();
        return sent;
    }
    std::string sent;
};

TEST(RelayEngine, OperateSelectsTheRelayAndSendsTheOperation) {
    RelayBench b;
    b.part().setPanel(0);
    b.part().setSlot(1);
    b.part().setRelayAB(RELAY_B, 2);
    b.part().setRelayOp(RLOP_PULSE);
    const unsigned served = b.part().served.load();
    b.link->AddLinkCommand(LINKCMND_OPERATERELAY);
    // Panel 0 and slot 1 go out as set; 3 and 8 are the channel and relay that relaySelectOf gives
    // for slot 1, side B, 2.
    b.answer("2401\r0\r", "\r\nPC[");
    b.answer("2402\r1\r", "\r\nPC[");
    b.answer("2403\r3\r", "\r\nPC[");
    b.answer("2404\r8\r", "\r\nPC[");
    b.answer("2407\r3\r", "\r\nPC[");
    b.settle();
    // Each of the five steps counts once as served.
    EXPECT_EQ(b.part().served.load() - served, 5u);
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
}

TEST(RelayEngine, NoOperationSelectsButSendsNothingMore) {
    RelayBench b;
    b.link->AddLinkCommand(LINKCMND_OPERATERELAY);
    for (const char* sel : {"2401\r", "2402\r", "2403\r", "2404\r"}) b.answer(sel, "\r\nPC[");
    // With no operation set, the four selection steps are the whole exchange.
    EXPECT_EQ(b.settle(20).find("2407"), std::string::npos);
}

TEST(RelayEngine, OldFirmwareTakesRelayCommandsWithoutEffect) {
    // 1.48 is the newest version here that sends nothing, matching relayFirmware.
    for (auto [ver, rev, sends] : {std::tuple{1, 48, false}, std::tuple{1, 49, true}, std::tuple{2, 10, true}}) {
        RelayBench b(ver, rev);
        b.link->AddLinkCommand(LINKCMND_GETMODSLOTCOUNT);
        EXPECT_EQ(b.settle(5).find("2401") != std::string::npos, sends) << ver << "." << rev;
    }
}

TEST(RelayEngine, ModuleAnswerIsDecodedAndAMissingOneIsCounted) {
    RelayBench b;
    b.link->AddMachineCommand(LINKMACH_GETMODSLOTTYPE);
    // The text before the answer carries field letters of its own; the decoder still reads the
    // fields from the "2414..." line.
    b.answer("2414\r", "\r\nSlot info\r\n2414P3S1C1E0=13\r\nPC[");
    b.settle();
    const TKrRelay r = b.part().relay();
    EXPECT_EQ(r.nRlPanel, 3);
    EXPECT_EQ(r.nRlSlot, 1);
    EXPECT_EQ(r.RlAB, RELAY_B);
    EXPECT_EQ(r.nRlModIdent, 13);
    EXPECT_EQ(b.part().answers.load(), 1u);

    b.link->AddMachineCommand(LINKMACH_GETMODRELAYSTATE);
    b.answer("2417\r", "\r\nWhat?\r\nPC[");
    b.settle();
    // An answer without the expected code counts as bad and leaves the stored relay as it was.
    EXPECT_EQ(b.part().badAnswers.load(), 1u);
    EXPECT_EQ(b.part().relay().nRlModIdent, 13);  // nothing changed
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);  // and the link is kept
}

TEST(RelayEngine, AnUnansweredModuleQueryEndsTheConnection) {
    RelayBench b;
    b.link->AddMachineCommand(LINKMACH_GETMODPULSETIME);
    b.settle(5);
    const unsigned served = b.part().served.load();
    // 1000 ticks with no answer at all.
    b.ticks(1000);
    EXPECT_NE(b.link->state(), LSTATE_PCMENUIDLE);
    EXPECT_EQ(b.part().served.load(), served);
    bool logged = false;
    for (const auto& l : b.notify.logLines(5)) logged = logged || l == "ERR: no response to get module pulse time";
    EXPECT_TRUE(logged);
}

TEST(RelayEngine, GateInterrogatorPostsKeepTheirOwnTexts) {
    RelayBench b;
    ASSERT_TRUE(postGiInput(*b.link, LINKCMND_GIINPUTCOMMAND, {"3001", "1", "2", "1"}));
    ASSERT_TRUE(postGiInput(*b.link, LINKCMND_GIINPUTREAD, {"3003", "4", "5", ""}));
    // A field holding a CR is refused and the call returns false.
    EXPECT_FALSE(postGiInput(*b.link, LINKCMND_GIINPUTREAD, {"3003", "4\r0", "5", ""}));
    b.answer("3001\r1\r2\r1\r", "\r\nPC[");
    // The empty fourth field sends nothing, not even a CR.
    b.answer("3003\r4\r5\r", "\r\nPC[");
    b.settle();
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_GIINPUTREADPOSTED);
}

TEST(RelayEngine, MonitoringLinesArePassedOnWhileMonitoring) {
    RelayBench b;
    b.link->AddLinkCommand(LINKCMND_GISTARTMONITOR);
    b.answer("3002\r19\r", "\r\nPC[");
    b.settle();
    b.port.inject("\r\n#~B !11=1 E~#\r\nnoise\r");
    b.settle();
    // Of the two lines received while monitoring, only the one framed by "#~" and "~#" is kept and
    // counted.
    EXPECT_EQ(b.part().giMonitorRx(), "#~B !11=1 E~#");
    EXPECT_EQ(b.part().giLines.load(), 1u);
    b.link->AddLinkCommand(LINKCMND_GISTOPMONITOR);
    b.answer("3002\r0\r", "\r\nPC[");
    b.settle();
    b.port.inject("\r\n#~B !11=0 E~#\r");
    b.settle();
    // After the stop, a framed line is no longer counted.
    EXPECT_EQ(b.part().giLines.load(), 1u);
}

TEST(RelayEngine, EECommandsRaiseTheirEventAndKeepTheLink) {
    RelayBench b;
    b.link->AddLinkCommand(LINKCMND_EELABELTOADDR);
    b.settle();
    EXPECT_EQ(b.link->DataProgress(), LINKPROG_EEOPERATIONPOSTED);
    EXPECT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
}

TEST(RelayEngine, EEReadsAndAWriteOfMinusOneHasItsOwnCompletion) {
    RelayBench b;
    ASSERT_FALSE(b.part().setEELabel("BAD\rLABEL"));
    ASSERT_TRUE(b.part().setEELabel("TAGOFFSET"));
    // Set to -1 beforehand so the 18 read back (0x0012) can only come from the answer.
    b.part().nEEaddress = -1;
    b.link->AddMachineCommand(LINKMACH_EELABELTOADDR);
    b.answer("80\rTAGOFFSET\r", "\r\n0x0012=18\r\nPC[");
    b.settle();
    EXPECT_EQ(b.part().nEEaddress.load(), 18);

    b.link->AddMachineCommand(LINKMACH_READINTEEBYLABELADDR);
    b.answer("81\rTAGOFFSET\r", "\r\n0x0012=-2\r\nPC[");
    b.settle();
    EXPECT_EQ(b.part().nEEinteger.load(), -2);

    b.part().nEEinteger = -1;
    b.link->AddMachineCommand(LINKMACH_WRITEEEINTBYADDRESS);
    b.settle(3);
    // The value already equals -1, yet the write counts as done only when its exchange ends.
    EXPECT_EQ(b.part().eeWrites.load(), 0u);  // -1 already, yet not done
    b.answer("72\r18\r-1\r", "\r\nPC[");
    b.settle();
    EXPECT_EQ(b.part().eeWrites.load(), 1u);
}

TEST(RelayEngine, RelayListAtTheFirmwareThatHasIt) {
    RelayBench b;
    b.link->AddMachineCommand(LINKMACH_GETRELAYLIST);
    b.answer("7\r", "\r\nPanel: 0 Slots: 2\r\nPanel: 2 Slots: 1\r\nPanel: 9\r\nPC[");
    b.settle();
    // Panel 9 in the answer marks nothing; only panels 0 and 2 read as present.
    for (int p = 0; p < 8; ++p) EXPECT_EQ(b.part().panelPresent(p), p == 0 || p == 2) << p;
}

TEST(RelayEngine, PulseTimeIsClamped) {
    RelayBench b;
    b.part().setPulseTime(0);
    // The pulse time is kept between 1 and 31999: 0 becomes 1 and 40000 becomes 31999.
    EXPECT_EQ(b.part().pulseTime(), 1);
    b.part().setPulseTime(40000);
    EXPECT_EQ(b.part().pulseTime(), 31999);
}

}  // namespace
}  // namespace kr::test

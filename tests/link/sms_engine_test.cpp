// The engine's SMS states against the simulated GSM modem, tick by tick: the set-up once,
// then only AT+CMGS; a refused SMS is an error that sets the modem up again next time; a
// text that cannot go is never handed to the modem.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkModem.h"
#include "link/LinkModemSms.h"
#include "sim/Controller.h"
#include "sim/SimLine.h"
#include "sim/SimModem.h"
#include "support/RecordingNotify.h"

namespace kr::test {
namespace {

const std::string kTo = "+447700900123";
const std::vector<std::string> kSetUp = {"AT&F", "AT+CMGF=1", "AT+CPMS=\"SM\",\"SM\",\"SM\"", "AT+CSMP=17,167,0,0",
                                         "AT+CMGS=\"+447700900123\",145"};

struct SmsBench {
    explicit SmsBench(sim::SimModemConfig mc) : line(ctl), modem(line, mc) {
        TKrLink::Options o;
        o.portFactory = [this] { return std::unique_ptr<IPort>(new sim::LinePort(modem, [this] { return nowMs; })); };
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        link->setPortName("/dev/ttySIM0");
        link->setLinkType(2);
        linkModem(*link).setPhoneNumber(kTo);
        link->tick();
    }
    // Sends one SMS and runs the engine until it is back at rest; the SMS's result.
    int send(const std::string& text) {
        LinkSmsPart& s = linkSms(*link);
        const std::size_t smsBefore = modem.smsSent().size();
        textTick = -1;
        EXPECT_TRUE(s.setText(text));
        s.result = LINKPROG_SMSSENDPOSTED;
        link->AddLinkCommand(LINKCMND_SENDSMS);
        for (int i = 0; i < 20000 && (s.result.load() == LINKPROG_SMSSENDPOSTED || link->state() != LSTATE_WAITIDLE); ++i) {
            nowMs += 10;
            link->tick();
            ++ticks;
            while (commandTicks.size() < modem.commands().size()) commandTicks.push_back(ticks);
            if (textTick < 0 && modem.smsSent().size() > smsBefore) textTick = ticks;
        }
        return s.result.load();
    }
    std::vector<std::string> takeCommands() {
        std::vector<std::string> c(modem.commands().begin() + static_cast<long>(seen), modem.commands().end());
        seen = modem.commands().size();
        return c;
    }

    sim::Controller ctl{sim::SimConfig{}};
    sim::ControllerLine line;
    sim::SimModem modem;
    std::int64_t nowMs = 0;
    RecordingNotify notify;
    std::unique_ptr<TKrLink> link;
    std::size_t seen = 0;
    int ticks = 0;
    std::vector<int> commandTicks;  // the tick at which each of the modem's commands had arrived
    int textTick = -1;              // the tick at which the last SMS's text had arrived
};

sim::SimModemConfig gsm() {
    sim::SimModemConfig c;
    c.type = sim::SimModemConfig::Type::Sim7600;
    return c;
}

TEST(SmsEngine, SetUpOnceThenOnlyTheMessage) {
    SmsBench b(gsm());
    EXPECT_EQ(b.send("1234.60743.839"), LINKPROG_SMSSENDCOMPLETE);
    EXPECT_EQ(b.takeCommands(), kSetUp);
    EXPECT_EQ(b.send("1234.60743.10"), LINKPROG_SMSSENDCOMPLETE);
    EXPECT_EQ(b.takeCommands(), std::vector<std::string>{kSetUp.back()});
    ASSERT_EQ(b.modem.smsSent().size(), 2u);
    EXPECT_EQ(b.modem.smsSent()[1], std::make_pair(kTo, std::string("1234.60743.10")));

    linkSms(*b.link).alwaysConfig = true;  // the set-up before every SMS
    EXPECT_EQ(b.send("1234.60743.839"), LINKPROG_SMSSENDCOMPLETE);
    EXPECT_EQ(b.takeCommands(), kSetUp);
}

// The modem's pauses (a second after AT&F, 200 ms before the text) are ticks of the engine:
// nothing goes to the modem while they last, and the link thread is never put to sleep.
TEST(SmsEngine, PausesAreTicksOfTheEngine) {
    SmsBench b(gsm());
    EXPECT_EQ(b.send("1234.60743.839"), LINKPROG_SMSSENDCOMPLETE);
    ASSERT_EQ(b.commandTicks.size(), kSetUp.size());
    EXPECT_GE(b.commandTicks[1] - b.commandTicks[0], 100) << "AT+CMGF=1 a second after AT&F";
    EXPECT_GE(b.textTick - b.commandTicks[4], 20) << "the text 200 ms after the prompt";
}

TEST(SmsEngine, RefusedSmsIsAnErrorAndTheModemIsSetUpAgain) {
    sim::SimModemConfig refused = gsm();
    refused.smsRefused = true;
    SmsBench b(refused);
    EXPECT_EQ(b.send("1234.60743.839"), LINKPROG_SMSSENDERROR);
    EXPECT_TRUE(b.modem.smsSent().empty());
    EXPECT_FALSE(linkSms(*b.link).configured);
    b.takeCommands();
    EXPECT_EQ(b.send("1234.60743.839"), LINKPROG_SMSSENDERROR);
    EXPECT_EQ(b.takeCommands(), kSetUp);  // set up again after the error
}

TEST(SmsEngine, TextsThatCannotGoAreRefused) {
    SmsBench b(gsm());
    LinkSmsPart& s = linkSms(*b.link);
    EXPECT_FALSE(s.setText(std::string(161, 'x')));
    EXPECT_FALSE(s.setText("1234.60743.821.IP.823.a\x1A"));
    EXPECT_FALSE(s.setText(""));
    EXPECT_TRUE(s.text().empty());
    EXPECT_TRUE(s.setText(std::string(160, 'x')));
}

}  // namespace
}  // namespace kr::test

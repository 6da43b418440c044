// The modem dialogue tick by tick against the simulated modem in front of the simulated
// controller: the command lines each scenario puts on the wire, the DTR line, and how every
// failure ends (IDLE, port closed, call down).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkLogin.h"
#include "link/LinkModem.h"
#include "sim/Controller.h"
#include "sim/SimLine.h"
#include "sim/SimModem.h"
#include "support/RecordingNotify.h"

namespace kr::test {
namespace {

using sim::SimModemConfig;
using Type = SimModemConfig::Type;

const std::string kPhone = "01614960123";

// Records the DTR line (tick, level) on its way to the modem.
class DtrTap final : public IPort {
public:
    // The link is held as a reference to a pointer, so each DTR change records the tick of
    // whatever link the pointer names at that moment; a change made while it is still null is
    // recorded at tick 0.
    DtrTap(IPort& inner, const TKrLink* const& link, std::vector<std::pair<std::uint64_t, bool>>& dtr)
        : inner_(inner), link_(link), dtr_(dtr) {}
    bool open(const SerialSettings& s, std::string& e) override { return inner_.open(s, e); }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    std::size_t rxCount() override { return inner_.rxCount(); }
    int getc() override { return inner_.getc(); }
    bool putc(std::uint8_t c) override { return inner_.putc(c); }
    // Reports nothing pending and ignores clears instead of forwarding them, so the link never
    // sees output waiting behind the tap.
    std::size_t txPending() override { return 0; }
    void txClear() override {}
    // The change is recorded before it is forwarded, so it is logged even if the inner port
    // refuses it.
    bool setDtr(bool on, std::string& w) override {
        dtr_.emplace_back(link_ ? link_->tickCount() : 0, on);
        return inner_.setDtr(on, w);
    }
    // RTS and break are answered as done without reaching the simulated modem.
    bool setRts(bool, std::string&) override { return true; }
    bool sendBreak(int, std::string&) override { return true; }

private:
    IPort& inner_;
    const TKrLink* const& link_;
    std::vector<std::pair<std::uint64_t, bool>>& dtr_;
};

// Keeps only the last modemSignal call; "?" and -1 stay when it is never called, which is how the
// cases below tell that a signal was not shown.
class SignalNotify : public RecordingNotify {
public:
    void modemSignal(const std::string& level, int bars) override {
        signalLevel = level;
        signalBars = bars;
    }
    std::string signalLevel = "?";
    int signalBars = -1;
};

// Members are built in declaration order, controller, line, modem, clock, port, so each exists
// before the next one wraps it; the link is declared last so it is destroyed first, before the
// port, DTR log and notifier it refers to.
struct ModemBench {
    ModemBench(SimModemConfig mc, int linkType)
        : ctl(controllerConfig(mc)), line(ctl), modem(line, mc), port(modem, [this] { return nowMs; }) {
        TKrLink::Options o;
        // Every port the link opens is a fresh tap over the same simulated port, sharing one DTR
        // log.
        o.portFactory = [this] { return std::unique_ptr<IPort>(new DtrTap(port, linkPtr, dtr)); };
        o.notify = &notify;
        link = std::make_unique<TKrLink>(std::move(o));
        // Set only after the link exists; the tap reads it through its reference, so later DTR
        // changes carry real tick counts.
        linkPtr = link.get();
        link->setPortName("/dev/ttySIM0");
        link->setLinkType(linkType);
        // Taken from the simulated controller's own configuration, so the login it is given is the
        // one the controller accepts.
        linkLogin(*link).setPasscode(ctl.config().effectivePasscode());
        linkModem(*link).setPhoneNumber(kPhone);
        ticks(1);
    }
    static sim::SimConfig controllerConfig(const SimModemConfig& mc) {
        sim::SimConfig c;
        // Only the landline controller stays silent on connect; GSM types greet.
        c.greetOnConnect = mc.type != Type::Landline;
        return c;
    }
    // Each tick adds 10 ms to the clock the port reads, so 200 ticks are 2 s of simulated time.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            nowMs += 10;
            link->tick();
        }
    }
    // The condition is checked before every tick and once more after the last, so a condition
    // already true costs no tick; the default 30000 ticks are 300 s of simulated time.
    bool until(const std::function<bool()>& cond, int maxTicks = 30000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (cond()) return true;
            ticks(1);
        }
        return cond();
    }
    // One tick after queueing lets the link take the command up.
    void post(TLinkCmnd c) {
        link->AddLinkCommand(c);
        ticks(1);
    }
    bool idle() const { return link->state() == LSTATE_WAITIDLE; }
    bool loggedInQuiet() const {
        // All three must hold: resting in the PC menu, the logged-in flag set and no machine
        // command left pending.
        return link->state() == LSTATE_PCMENUIDLE && link->FbKyRenLoggedIn.load() && link->pendingMachineCommands().empty();
    }
    // Searches every command line the modem has received since the bench was built, not only the
    // latest.
    bool sent(const std::string& cmd) const {
        const auto& c = modem.commands();
        return std::find(c.begin(), c.end(), cmd) != c.end();
    }
    // Failures are looked up at level 5, whereas the OK texts below are looked up at level 0.
    bool errorLogged(const std::string& text) const { return notify.logged(text, 5); }

    sim::Controller ctl;
    sim::ControllerLine line;
    sim::SimModem modem;
    std::int64_t nowMs = 0;
    sim::LinePort port;
    std::vector<std::pair<std::uint64_t, bool>> dtr;
    const TKrLink* linkPtr = nullptr;
    SignalNotify notify;
    std::unique_ptr<TKrLink> link;
};

SimModemConfig modemOf(Type t) {
    SimModemConfig c;
    c.type = t;
    return c;
}

// ---- identification, set-up, registration and signal --------------------------------

struct IdentCase {
    const char* name;
    SimModemConfig modem;
    TCommModemType type;
    // The exact command lines the modem must receive, in order; any extra or missing line fails
    // the case.
    std::vector<std::string> wire;
    int reg;
    std::string level;
    // Signal text and bar count as last passed to modemSignal, or "?" and -1 when it was never
    // called.
    int bars;
};

TEST(ModemEngine, IdentifiesEachModemAndSetsItUp) {
    SimModemConfig denied = modemOf(Type::Sim800);
    // The case expects this setting to read back as COMMODEMGSMREG_REGISTRATIONDENIED.
    denied.registration = 3;
    SimModemConfig mute = modemOf(Type::Sim800);
    // A modem that never answers: "AT" is tried three times and the type ends as
    // COMMODEMTYPE_NORESPONSE.
    mute.mute = true;
    const std::vector<IdentCase> cases{
        {"sim800",
         modemOf(Type::Sim800),
         COMMODEMTYPE_GSM_SIM800,
         {"AT", "AT&F", "ATI", "AT+CNETLIGHT=1", "AT+SLEDS=1,500,500", "AT+SLEDS=2,300,2700", "AT+SLEDS=3,40,4960",
          "AT+CREG?", "AT+CSQ", "AT+SGPIO=0,1,1,0", "AT+SGPIO=0,3,1,1", "AT+SGPIO=0,2,1,1"},
         COMMODEMGSMREG_REGISTEREDHOME,
         "-79 dBm",
         3},
        // Denied: no signal query, unknown quality, only LED 1 lit.
        {"sim800 denied",
         denied,
         COMMODEMTYPE_GSM_SIM800,
         {"AT", "AT&F", "ATI", "AT+CNETLIGHT=1", "AT+SLEDS=1,500,500", "AT+SLEDS=2,300,2700", "AT+SLEDS=3,40,4960",
          "AT+CREG?", "AT+SGPIO=0,1,1,1", "AT+SGPIO=0,3,1,0", "AT+SGPIO=0,2,1,0"},
         COMMODEMGSMREG_REGISTRATIONDENIED,
         "",
         0},
        // No LED set-up; the signal is read but not shown.
        {"sim7600",
         modemOf(Type::Sim7600),
         COMMODEMTYPE_GSM_SIM7500,
         {"AT", "AT&F", "ATI", "AT+CREG?", "AT+CSQ"},
         COMMODEMGSMREG_REGISTEREDHOME,
         "?",
         -1},
        {"landline", modemOf(Type::Landline), COMMODEMTYPE_GSM_GENERIC, {"AT", "AT&F", "ATI"},
         COMMODEMGSMREG_NOTREGNOTSEARCHING, "?", -1},
        {"mute", mute, COMMODEMTYPE_NORESPONSE, {"AT", "AT", "AT"}, COMMODEMGSMREG_NOTREGNOTSEARCHING, "?", -1},
    };
    for (const IdentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Link type 2 is the one every GSM case in this file uses, and 1 the landline one.
        ModemBench b(c.modem, 2);
        b.post(LINKCMND_QUERYGSMMODEMTYPE);
        ASSERT_TRUE(b.until([&] { return b.idle(); }));
        EXPECT_EQ(b.modem.commands(), c.wire);
        EXPECT_EQ(b.link->FmodemType.load(), c.type);
        EXPECT_EQ(linkModem(*b.link).FmodemGSMreg.load(), c.reg);
        EXPECT_EQ(b.notify.signalLevel, c.level);
        EXPECT_EQ(b.notify.signalBars, c.bars);
        // Identification opens the port only for itself: afterwards it is closed and the held
        // state is IDLE.
        EXPECT_FALSE(b.link->bPortOpen());
        EXPECT_EQ(b.link->tKrLinkStateHeld, LSTATE_IDLE);
    }
}

TEST(ModemEngine, RegistrationDeniedIsShownOnTheModemLabel) {
    SimModemConfig m = modemOf(Type::Sim800);
    m.registration = 3;
    ModemBench b(m, 2);
    b.post(LINKCMND_QUERYGSMMODEMTYPE);
    ASSERT_TRUE(b.until([&] { return b.idle(); }));
    const auto msgs = b.notify.events("modemMessage");
    EXPECT_TRUE(std::any_of(msgs.begin(), msgs.end(), [](const auto& e) { return e.text == "registration denied"; }));
    // Besides the label event, the modem-messages flag is left set.
    EXPECT_TRUE(linkModem(*b.link).FbModemMsgs.load());
}

// ---- data calls ----------------------------------------------------------------------

// A GSM data call on an identified SIM800: start beep, bearer, in-call LED, dial, login;
// the end: logout, DTR dropped three times, escape, ATH; then IDLE hangs the call up by its
// state, plays the end beep and puts the LED back. The call is posted while the
// identification runs and waits for it.
TEST(ModemEngine, GsmDataCallOnSim800FromHeldCommandToHangUp) {
    ModemBench b(modemOf(Type::Sim800), 2);
    b.post(LINKCMND_QUERYGSMMODEMTYPE);
    // Posted on the tick after the identification, so it arrives while that is still running and
    // must be deferred, as the next check shows.
    b.post(LINKCMND_CONNECT);
    ASSERT_TRUE(b.until([&] { return b.loggedInQuiet(); }));
    EXPECT_TRUE(b.notify.logged("Command deferred whilst modem busy", 0));
    EXPECT_TRUE(b.notify.logged("OK: data connection established", 0));
    const auto& cmds = b.modem.commands();
    const std::vector<std::string> dial{"AT+SIMTONE=1,2300,200,0,300", "AT&F", "AT+CBST=71,0,1", "AT+SLEDS=2,2960,40",
                                        "AT+MORING=1", "ATD" + kPhone};
    ASSERT_GE(cmds.size(), dial.size());
    // Only the tail is compared, because the identification commands come first in the same
    // history.
    EXPECT_EQ(std::vector<std::string>(cmds.end() - static_cast<long>(dial.size()), cmds.end()), dial);
    EXPECT_TRUE(b.modem.online());

    // The end-of-call lines are compared from this count onwards.
    const std::size_t before = cmds.size();
    const std::uint64_t at = b.link->tickCount();
    // Earlier DTR changes are dropped so that index 0 is the first change made by the disconnect.
    b.dtr.clear();
    b.post(LINKCMND_DISCONNECT);
    ASSERT_TRUE(b.until([&] { return b.idle(); }));
    // DTR: low, high, low, 200 ticks apart, then low again when the port closes.
    ASSERT_GE(b.dtr.size(), 3u);
    EXPECT_FALSE(b.dtr[0].second);
    EXPECT_TRUE(b.dtr[1].second);
    EXPECT_FALSE(b.dtr[2].second);
    // 200 ticks are 2 s at 10 ms a tick; the margin of 2 allows for the tick on which each step is
    // taken.
    EXPECT_NEAR(static_cast<double>(b.dtr[1].first - b.dtr[0].first), 200.0, 2.0);
    EXPECT_NEAR(static_cast<double>(b.dtr[2].first - b.dtr[1].first), 200.0, 2.0);
    // The first drop comes after the disconnect was posted, not before.
    EXPECT_GT(b.dtr[0].first, at);
    // "+++" reaches a modem already in command mode (DTR dropped the call), so only the ATH
    // after it is a command.
    const std::vector<std::string> end{"ATH", "AT+CPAS", "AT+SIMTONE=1,400,200,0,700", "AT+SLEDS=2,300,2700"};
    EXPECT_EQ(std::vector<std::string>(cmds.begin() + static_cast<long>(before), cmds.end()), end);
    EXPECT_FALSE(b.modem.callUp());
    EXPECT_GE(b.modem.hangups(), 1);
    EXPECT_FALSE(b.link->bPortOpen());
    EXPECT_FALSE(linkLogin(*b.link).FbGSMmdmInCSDCall.load());
}

TEST(ModemEngine, LandlineDialsPanelAndPasscodeAndHangsUp) {
    ModemBench b(modemOf(Type::Landline), 1);
    // The panel is dialled as a separate tone string, "ATDT2;", between the number and the
    // passcode.
    linkModem(*b.link).setPanelNum("2");
    b.post(LINKCMND_CONNECT);
    ASSERT_TRUE(b.until([&] { return b.loggedInQuiet(); }));
    const std::string pass = b.ctl.config().effectivePasscode();
    // A trailing ";" on a dial string returns a Hayes modem to command mode, so the number and the
    // panel carry it and the next ATDT can follow; the passcode, sent last, has none.
    const std::vector<std::string> dial{"AT&F", "ATS11=150", "AT\\N0", "ATDT" + kPhone + ";", "ATDT2;", "ATDT" + pass};
    EXPECT_EQ(b.modem.commands(), dial);
    // Only the panel and passcode digits are expected as tones, panel first.
    EXPECT_EQ(b.modem.tonesSent(), "2" + pass);
    // The passcode is logged masked, both as sent and as the modem echoes its command line.
    EXPECT_TRUE(b.notify.logged(kSentTextMask, 1));
    // Checks every log line, at any level, for the unmasked passcode dial.
    for (const std::string& line : b.notify.logLines())
        EXPECT_EQ(line.find("ATDT" + pass), std::string::npos) << line;

    b.post(LINKCMND_DISCONNECT);
    ASSERT_TRUE(b.until([&] { return b.idle(); }));
    EXPECT_EQ(b.modem.commands().back(), "ATH");
    EXPECT_FALSE(b.modem.callUp());
    EXPECT_FALSE(b.link->bPortOpen());
}

// ---- failures: each ends in IDLE with the port closed and no call up -------------------

struct FailCase {
    const char* name;
    SimModemConfig modem;
    int linkType;
    std::string error;  // logged as an error
    bool hangupSent;    // ATH went out
};

// In each case below the link must reach the idle state with the port closed, no call up, no data
// in progress and not logged in; only the landline that never answers has ATH sent.
TEST(ModemEngine, FailuresEndWithThePortClosedAndNoCall) {
    SimModemConfig busy = modemOf(Type::Sim800);
    busy.busy = true;
    SimModemConfig mute = modemOf(Type::Sim800);
    mute.mute = true;
    SimModemConfig muteLand = modemOf(Type::Landline);
    muteLand.mute = true;
    SimModemConfig noAnswer = modemOf(Type::Landline);
    noAnswer.noAnswer = true;
    SimModemConfig gsmNoAnswer = modemOf(Type::Sim800);
    gsmNoAnswer.noAnswer = true;
    const std::vector<FailCase> cases{
        {"busy gsm line", busy, 2, "ERR: busy line", false},
        {"gsm no carrier", gsmNoAnswer, 2, "ERR: unable to connect", false},
        {"mute gsm modem", mute, 2, "ERR: no response to modem init", false},
        {"mute landline modem", muteLand, 1, "ERR: no response to modem init", false},
        {"landline never answers", noAnswer, 1, "ERR: no carrier from the remote modem", true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModemBench b(c.modem, c.linkType);
        b.post(LINKCMND_CONNECT);
        ASSERT_TRUE(b.until([&] { return b.idle(); }));
        EXPECT_TRUE(b.errorLogged(c.error));
        EXPECT_EQ(b.sent("ATH"), c.hangupSent);
        EXPECT_FALSE(b.modem.callUp());
        EXPECT_FALSE(b.link->bPortOpen());
        // DataProgress is left at LINKPROG_IDLE in every failure, whatever stage it failed at.
        EXPECT_EQ(b.link->DataProgress(), LINKPROG_IDLE);
        EXPECT_FALSE(b.link->FbKyRenLoggedIn.load());
    }
}

TEST(ModemEngine, UnansweredHangupStillEndsTheLink) {
    SimModemConfig m = modemOf(Type::Landline);
    m.ignoreHangup = true;
    ModemBench b(m, 1);
    b.post(LINKCMND_CONNECT);
    ASSERT_TRUE(b.until([&] { return b.loggedInQuiet(); }));
    b.post(LINKCMND_DISCONNECT);
    ASSERT_TRUE(b.until([&] { return b.idle(); }));
    EXPECT_TRUE(b.errorLogged("ERR: no response to modem hangup"));
    EXPECT_FALSE(b.link->bPortOpen());
    // Closing the port drops DTR, which the modem takes as the end of the call.
    EXPECT_FALSE(b.modem.callUp());
}

TEST(ModemEngine, RefusesNumbersAndPasscodesAModemCannotDial) {
    // Pairs of link type and number: a ";H" tail, an empty number, a CR and a space are each
    // refused.
    const std::vector<std::pair<int, std::string>> phones{{2, "0161;H"}, {2, ""}, {1, "0161\r"}, {1, "12 34"}};
    for (const auto& [type, phone] : phones) {
        SCOPED_TRACE(phone);
        // Type 1 gets the landline modem, anything else the SIM800.
        ModemBench b(modemOf(type == 1 ? Type::Landline : Type::Sim800), type);
        linkModem(*b.link).setPhoneNumber(phone);
        b.post(LINKCMND_CONNECT);
        ASSERT_TRUE(b.until([&] { return b.idle(); }));
        // The number is checked before the port is used, so not even "AT" reaches the modem.
        EXPECT_TRUE(b.modem.commands().empty());
        EXPECT_TRUE(b.errorLogged("ERR: the telephone number cannot be dialled: only digits, +, *, # and , are allowed"));
        EXPECT_FALSE(b.link->bPortOpen());
    }
    ModemBench b(modemOf(Type::Landline), 1);
    // A passcode with a ";" and a command after it is refused the same way, before any command is
    // sent.
    linkLogin(*b.link).setPasscode("1234;ATH");
    b.post(LINKCMND_CONNECT);
    ASSERT_TRUE(b.until([&] { return b.idle(); }));
    EXPECT_TRUE(b.modem.commands().empty());
    EXPECT_TRUE(b.errorLogged("ERR: the passcode cannot be dialled: only digits, +, *, # and , are allowed"));
}

// ---- decoding what the module says --------------------------------------------------------

TEST(ModemDecode, SignalQualityOnlyFromCompleteFields) {
    // A field counts only when a comma or CR ends it: "+CSQ: 1" at the end of the text and "+CSQ:
    // 7\r" differ only in that CR. An empty or over-long field gives 99; 99 received is passed
    // through unchanged.
    const std::vector<std::pair<std::string, int>> cases{
        {"\r\n+CSQ: 17,0\r\n", 17}, {"+CSQ: 0,0", 0},      {"+CSQ: 31,99", 31}, {"+CSQ: 99,99", 99},
        {"+CSQ: 1", 99},            {"+CSQ: ,0", 99},      {"+CSQ: 12345,0", 99}, {"+CSQ: 7\r", 7},
        {"nothing", 99}};
    for (const auto& [rx, q] : cases) EXPECT_EQ(decodeCsq(rx), q) << rx;
    EXPECT_EQ(decodeCpas("\r\n+CPAS: 4\r\n\r\nOK"), 4);
    EXPECT_EQ(decodeCpas("+CPAS: 0\r"), 0);
    // With no digits, or too many, the result is -1.
    EXPECT_EQ(decodeCpas("+CPAS: "), -1);
    EXPECT_EQ(decodeCpas("+CPAS: 99999\r"), -1);
}

TEST(ModemDecode, SignalTable) {
    struct Row {
        int q;
        std::string level;
        int bars;
        bool led1, led3, led2;
    };
    // The level follows -113 + 2q dBm: q 9 gives -95, q 20 gives -73; above 31 it stays at -51.
    // Unknown values light only LED 1, and 100 lights none. The LED order here, 1, 3, 2, is the
    // order of the SGPIO lines in the identification case, where -79 dBm with 3 bars lit LEDs 3
    // and 2.
    const std::vector<Row> rows{{0, "-113 dBm", 0, true, false, false},  {9, "-95 dBm", 1, true, true, false},
                                {10, "-93 dBm", 2, false, true, false},  {20, "-73 dBm", 3, false, true, true},
                                {31, "-51 dBm", 4, false, false, true},  {45, "-51 dBm", 4, false, false, true},
                                {99, "", 0, true, false, false},         {-3, "", 0, true, false, false},
                                {100, "", 0, false, false, false}};
    for (const Row& r : rows) {
        const SignalShow s = signalShow(r.q);
        EXPECT_EQ(s.level, r.level) << r.q;
        EXPECT_EQ(s.bars, r.bars) << r.q;
        EXPECT_EQ(std::vector<bool>({s.led1, s.led3, s.led2}), std::vector<bool>({r.led1, r.led3, r.led2})) << r.q;
    }
    EXPECT_STREQ(registrationText(COMMODEMGSMREG_REGISTRATIONDENIED), "registration denied");
    // A value outside the known ones gets the fallback text, compared character for character as
    // the function returns it.
    EXPECT_STREQ(registrationText(9), "registration unknowm");
}

}  // namespace
}  // namespace kr::test

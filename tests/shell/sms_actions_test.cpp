// The window's SMS sender: what stops an SMS before anything is sent (the messages the window
// shows), "show only", the copy field, and the web service's kick-off, which lets the server
// listen only when the service took the post and otherwise gives the connect controls back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/KrLink.h"
#include "shell/Session.h"
#include "shell/SmsActions.h"
#include "support/FakeSmsService.h"

namespace kr::test {
namespace {

// Tests the window's SMS sender through a bench that stands in for the window. A fake UI records
// every message and counts how often the connect controls are given back. Jobs run at once on the
// bench's own session, and the copy field and log lines are captured. After each send, `posted()`
// reads the link commands left pending on the session, which shows whether a server was told to
// listen. One test checks the texts refused before sending, one "show only" and the copy field,
// and one the web service's kick-off, accepted or refused.
struct SmsUi final : shell::IShellUi {
    std::vector<std::string> messages;
    int controlsBack = 0;
    void message(const std::string& text) override { messages.push_back(text); }
    Answer ask(const std::string&, const std::string&, bool) override { return Answer::No; }
    void connectControls(bool enabled) override { controlsBack += enabled ? 1 : 0; }
};

// Every test builds its own bench, so messages, copied text and pending commands never carry over
// from an earlier case.
struct SmsSenderBench {
    SmsSenderBench() {
        k.sKRcommPhoneNo = "07700900123";
        k.sKRcommDialPasscode = "24680";
        k.sKRcommServerPublicIPaddr = "081.002.030.004";
        k.nKRcommServerPublicTCPport = 5000;
        shell::SmsSender::Hooks h;
        h.ui = &ui;
        // The job runs at once and `done` is called before this returns, so a test can check the
        // outcome as soon as `sms()` or `send()` returns.
        h.runJob = [this](shell::Job job, std::function<void(const shell::JobOutcome&)> done) {
            done(session.jobs().run(job, {}));
            return true;
        };
        h.copyField = [this](const std::string& text) { copied = text; };
        h.log = [this](const std::string& line) { log.push_back(line); };
        sender = std::make_unique<shell::SmsSender>(session, k, std::move(h));
    }
    // The commands the sender left for the engine.
    std::vector<TLinkCmnd> posted() {
        // Only the command of each pending slot is kept, so tests can compare against a plain list
        // such as `{LINKCMND_CONNECT}`.
        std::vector<TLinkCmnd> c;
        for (const LinkCommandSlot& s : session.link().pendingLinkCommands()) c.push_back(s.cmnd);
        return c;
    }

    // The tests change `k` after the sender is built and expect the change to count, so the sender
    // must see these same settings.
    data::TKyRen k;
    SmsUi ui;
    shell::Session session{shell::SessionSetup{}};
    std::string copied;
    std::vector<std::string> log;
    // Built last in the constructor body, after `session`, `ui`, `copied` and `log` exist, because
    // the hooks point at them.
    std::unique_ptr<shell::SmsSender> sender;
};

TEST(SmsSender, NothingGoesWhenTheTextCannotBeMade) {
    struct Case {
        const char* name;
        std::function<void(data::TKyRen&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"no number", [](data::TKyRen& k) { k.sKRcommPhoneNo = "--"; },
         "Please enter the telephone number of the remote Device"},
        {"no login", [](data::TKyRen& k) { k.sKRcommDialPasscode.clear(); },
         "Please enter either a serial number or full passcode"},
        {"no address to call", [](data::TKyRen& k) { k.sKRcommServerPublicIPaddr.clear(); }, "Please enter an IP address"},
        {"no port to call", [](data::TKyRen& k) { k.nKRcommServerPublicTCPport = 0; }, "Please enter a TCP port number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmsSenderBench b;
        // The clipboard service sends nothing over the network, so only the refusal message can
        // come out.
        b.k.nKRsmsService = shell::SMSSERVICE_CLIPBOARD;
        c.change(b.k);
        EXPECT_FALSE(b.sender->sms());
        EXPECT_EQ(b.ui.messages, std::vector<std::string>{c.message});
        // A refused text reaches neither the copy field nor the engine.
        EXPECT_TRUE(b.copied.empty());
        EXPECT_TRUE(b.posted().empty());
    }
}

TEST(SmsSender, ShowOnlyAndCopyField) {
    SmsSenderBench b;
    b.k.nKRsmsService = shell::SMSSERVICE_CLIPBOARD;
    b.k.bKrCommSMSshowOnly = true;
    EXPECT_FALSE(b.sender->sms());
    ASSERT_EQ(b.ui.messages.size(), 1u);
    EXPECT_EQ(b.ui.messages[0].rfind("To: 07700900123\r\nSMS: 24680,60743,841,81.2.30.4,843,5000,", 0), 0u)
        << b.ui.messages[0];
    EXPECT_TRUE(b.posted().empty());

    // Copied: the text is in the copy field and the kick-off's server listens.
    b.k.bKrCommSMSshowOnly = false;
    EXPECT_TRUE(b.sender->sms());
    EXPECT_EQ(b.copied.rfind("24680,60743,841,81.2.30.4,843,5000,", 0), 0u) << b.copied;
    EXPECT_EQ(b.posted(), std::vector<TLinkCmnd>{LINKCMND_CONNECT});
    EXPECT_TRUE(b.sender->send(shell::SmsItem::Restart));
    EXPECT_EQ(b.copied, "24680.60743.839");
    // The count stays at one: the earlier kick-off's connect is still pending and the restart SMS
    // adds nothing.
    EXPECT_EQ(b.posted().size(), 1u);  // a command SMS starts no server
}

TEST(SmsSender, WebKickOffListensOnlyWhenTheServiceTookIt) {
    FakeSmsService service("", "", "right");
    ASSERT_TRUE(service.running());
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "wrong key");
        SmsSenderBench b;
        b.k.nKRsmsService = shell::SMSSERVICE_WEB;
        // Plain http is accepted here only because the fake service listens on the loopback.
        b.k.sKRsmsServiceURL = service.url("http");
        b.k.sKRsmsMsgBirdAuthKey = accepted ? "right" : "wrong";
        EXPECT_TRUE(b.sender->sms());
        // The number set as "07700900123" reaches the service as "+447700900123".
        EXPECT_EQ(service.posts().back().recipients, "+447700900123");
        if (accepted) {
            EXPECT_EQ(b.posted(), std::vector<TLinkCmnd>{LINKCMND_CONNECT});
            EXPECT_TRUE(b.ui.messages.empty());
            EXPECT_EQ(b.ui.controlsBack, 0);
        } else {
            EXPECT_TRUE(b.posted().empty());
            ASSERT_EQ(b.ui.messages.size(), 1u);
            EXPECT_NE(b.ui.messages[0].find("401"), std::string::npos) << b.ui.messages[0];
            EXPECT_EQ(b.ui.controlsBack, 1);
        }
        // For both keys, no log line may hold the access key.
        for (const std::string& l : b.log) EXPECT_EQ(l.find(b.k.sKRsmsMsgBirdAuthKey), std::string::npos) << l;
    }
}

}  // namespace
}  // namespace kr::test

// The SMS web service and the public address lookup against local servers: the lookup's
// answer read safely; the post over HTTPS, verified against a CA file, sent only when the
// service accepts it, and a certificate that does not verify an error naming the host; the
// access key never in the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpTestServer.h"
#include "shell/SmsWeb.h"
#include "support/FakeSmsService.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

TEST(SmsWebService, PublicIpAnswers) {
    struct Case {
        const char* body;
        const char* ip;
    };
    const std::vector<Case> cases{
        {R"({"ip":"81.2.30.4"})", "81.2.30.4"},
        {R"({"ip":"2001:db8::1"})", ""},
        {R"({"ip":"81.2.30.400"})", ""},
        {R"({"ip":81})", ""},
        {R"(["81.2.30.4"])", ""},
        {"<html>garbage", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::publicIpFromAnswer(c.body), c.ip) << c.body;
}

TEST(SmsWebService, LookupAndRefusedPostAgainstALocalServer) {
    HttpTestServer server;
    std::string error;
    ASSERT_TRUE(server.start("127.0.0.1", 0, R"({"ip":"81.2.30.4"})", [](HttpTestServer::Event) {}, error)) << error;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.boundPort());
    std::vector<std::string> log;
    const auto keep = [&log](const std::string& l) { log.push_back(l); };

    const shell::PublicIpOutcome ip = shell::lookupPublicIp(url + "/", "", keep);
    EXPECT_TRUE(ip.ok) << ip.error;
    EXPECT_EQ(ip.ip, "81.2.30.4");

    // The page answers a POST 405: a failure, with the key nowhere in the log.
    shell::SmsWebRequest r;
    r.url = url;
    r.key = "live_secret_key";
    r.recipient = "+447700900123";
    r.text = "1234.60743.839";
    const shell::SmsSendOutcome sent = shell::sendSmsWeb(r, keep);
    EXPECT_FALSE(sent.ok);
    EXPECT_NE(sent.error.find("405"), std::string::npos) << sent.error;
    for (const std::string& l : log) EXPECT_EQ(l.find("live_secret_key"), std::string::npos) << l;
    EXPECT_EQ(log.front(), "OK: public IP request: " + url + "/");

    // The same through curl: its output logged, the key neither logged nor on its command line.
    log.clear();
    const shell::SmsSendOutcome curl = shell::sendSmsCurl(r, keep);
    EXPECT_FALSE(curl.ok);
    EXPECT_NE(curl.error.find("405"), std::string::npos) << curl.error << "\n" << testing::PrintToString(log);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("-H @<key file>"), std::string::npos) << log.front();
    for (const std::string& l : log) EXPECT_EQ(l.find("live_secret_key"), std::string::npos) << l;
    const shell::SmsSendOutcome missing = shell::sendSmsCurl(r, keep, "kyren-no-such-curl");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("cannot create process"), std::string::npos) << missing.error;

    r.key.clear();
    EXPECT_FALSE(shell::sendSmsWeb(r, keep).ok);
    server.stop();
    r.key = "k";
    const shell::SmsSendOutcome none = shell::sendSmsWeb(r, keep);  // nothing listens now
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.find("127.0.0.1"), std::string::npos) << none.error;
}

// Each post over HTTPS, by the library and by the curl program: the service's answer decides.
TEST(SmsWebService, HttpsPostIsSentOnlyWhenTheServiceAcceptsIt) {
    TempDir dir;
    const TestCertificate cert = makeTestCertificate(dir.path, "service");
    const TestCertificate other = makeTestCertificate(dir.path, "other");
    ASSERT_TRUE(cert.error.empty() && other.error.empty()) << cert.error << other.error;
    FakeSmsService service(cert.cert, cert.key, "live_secret_key");
    ASSERT_TRUE(service.running());
    service.refuseRecipient("+447700900999");

    struct Case {
        const char* name;
        std::string key, recipient, caFile;
        bool sent;
        const char* error;  // part of the failure's text
    };
    const std::vector<Case> cases{
        {"accepted", "live_secret_key", "+447700900123", cert.cert, true, ""},
        {"wrong key", "wrong_key", "+447700900123", cert.cert, false, "401"},
        {"refused recipient", "live_secret_key", "+447700900999", cert.cert, false, "422"},
        {"certificate of another CA", "live_secret_key", "+447700900123", other.cert, false, "127.0.0.1"},
        {"certificate unknown to the system", "live_secret_key", "+447700900123", "", false, "127.0.0.1"},
    };
    for (const bool curl : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (curl ? " (curl)" : ""));
            shell::SmsWebRequest r;
            r.url = service.url();
            r.key = c.key;
            r.originator = "KyRen";
            r.recipient = c.recipient;
            r.text = "1234+60743+841+81.2.30.4+843+8080";  // "+" and "." must reach the service unchanged
            r.caFile = c.caFile;
            std::vector<std::string> log;
            const auto keep = [&log](const std::string& l) { log.push_back(l); };
            const std::size_t before = service.posts().size();
            const shell::SmsSendOutcome out = curl ? shell::sendSmsCurl(r, keep) : shell::sendSmsWeb(r, keep);
            EXPECT_EQ(out.ok, c.sent) << out.error;
            EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
            for (const std::string& l : log) EXPECT_EQ(l.find(r.key), std::string::npos) << l;
            EXPECT_EQ(out.error.find(r.key), std::string::npos) << out.error;
            if (c.caFile != cert.cert) {
                EXPECT_NE(out.error.find("did not verify"), std::string::npos) << out.error;
            }
            const auto posts = service.posts();
            if (c.caFile != cert.cert) {
                EXPECT_EQ(posts.size(), before) << "nothing reaches a service whose certificate did not verify";
                continue;
            }
            ASSERT_EQ(posts.size(), before + 1);
            EXPECT_EQ(posts.back().recipients, c.recipient);
            EXPECT_EQ(posts.back().originator, "KyRen");
            EXPECT_EQ(posts.back().body, r.text);
            if (!curl) {
                EXPECT_EQ(posts.back().datacoding, "plain");
            }
        }
    }
}

// The key and the passcode go only to https:// addresses, or to the loopback for testing.
TEST(SmsWebService, KeyGoesOnlyOverHttpsOrToTheLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const Case c : {
             Case{"https://rest.messagebird.com", true},
             Case{"HTTPS://sms.example.org:8443/v1", true},
             Case{"http://127.0.0.1:8080", true},
             Case{"http://localhost/", true},
             Case{"http://[::1]:9000/", true},
             Case{"http://rest.messagebird.com", false},
             Case{"http://127.0.0.1.evil.example/", false},
             Case{"http://localhost.evil.example/", false},
             Case{"http://127.0.0.1@evil.example/", false},
             Case{"ftp://127.0.0.1/", false},
             Case{"rest.messagebird.com", false},
         }) {
        const std::string why = shell::keyRefusedFor(c.url);
        EXPECT_EQ(why.empty(), c.allowed) << c.url << ": " << why;
    }
    // Refused before anything is sent, by both ways of posting.
    shell::SmsWebRequest r;
    r.url = "http://192.0.2.1";
    r.key = "live_secret_key";
    r.text = "1234.60743.839";
    for (const bool curl : {false, true}) {
        const shell::SmsSendOutcome out = curl ? shell::sendSmsCurl(r, {}) : shell::sendSmsWeb(r, {});
        EXPECT_FALSE(out.ok);
        EXPECT_NE(out.error.find("https://"), std::string::npos) << out.error;
    }
}

// A stand-in for curl that records what it got (its arguments, its standard input) and
// then waits, so the test can look at every process's command line while it runs.
struct FakeCurl {
    TempDir dir;
    std::string program = (dir.path / "curl").string();
    std::string record = (dir.path / "record").string();
    explicit FakeCurl(const std::string& then) {
        writeBytes(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".args\ncat > " + record + ".in\n" + then + "\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    // A request to a service that is never reached (the stand-in answers).
    static shell::SmsWebRequest request(std::string text) {
        shell::SmsWebRequest r;
        r.url = "https://127.0.0.1:1";
        r.key = "live_secret_key";
        r.text = std::move(text);
        return r;
    }
};

// True when some process's command line holds `text`, sampled until `done` turns true.
bool seenInAnyCommandLine(const std::string& text, const std::atomic<bool>& done) {
    bool seen = false;
    while (!done && !seen) {
        for (const auto& e : std::filesystem::directory_iterator("/proc", std::filesystem::directory_options::skip_permission_denied)) {
            std::string cmd = readBytes(e.path() / "cmdline");
            if (cmd.find(text) != std::string::npos) seen = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}

// The passcode's text goes to curl on its standard input, never its command line; the
// service's answer quoting it is logged masked.
TEST(SmsWebService, CurlGetsTheTextOnItsInputNeverItsCommandLine) {
    FakeCurl fake("sleep 1; echo '{\"body\":\"5557771.60743.839\"}'; echo; echo 201");
    shell::SmsWebRequest r = FakeCurl::request("5557771.60743.839");
    r.passcode = "5557771";
    std::vector<std::string> log;
    std::atomic<bool> done{false};
    bool seen = false;
    std::thread sampler([&] { seen = seenInAnyCommandLine(r.passcode, done); });
    const shell::SmsSendOutcome out = shell::sendSmsCurl(r, [&log](const std::string& l) { log.push_back(l); }, fake.program);
    done = true;
    sampler.join();
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_FALSE(seen);
    EXPECT_EQ(readBytes(fake.record + ".in"), r.text);
    const std::string args = readBytes(fake.record + ".args");
    EXPECT_NE(args.find("body@-"), std::string::npos) << args;
    EXPECT_NE(args.find("--max-time"), std::string::npos) << args;
    for (const std::string& l : log) {
        EXPECT_EQ(l.find(r.passcode), std::string::npos) << l;
        EXPECT_EQ(l.find(r.key), std::string::npos) << l;
    }
}

// Ctrl+C while curl runs: curl and what it started end, the key file is removed, and the
// send is a failure.
TEST(SmsWebService, InterruptedCurlEndsAndLeavesNoKeyFile) {
    FakeCurl fake("sleep 60 | cat");
    const shell::SmsWebRequest r = FakeCurl::request("1234.60743.839");
    const auto t0 = std::chrono::steady_clock::now();
    const shell::SmsSendOutcome out = shell::sendSmsCurl(r, {}, fake.program, [t0] {
        return std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(500);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("interrupted"), std::string::npos) << out.error;
    const std::string args = readBytes(fake.record + ".args");
    const auto at = args.find("@/");
    ASSERT_NE(at, std::string::npos) << args;
    const std::string keyFile = args.substr(at + 1, args.find('\n', at) - at - 1);
    EXPECT_FALSE(std::filesystem::exists(keyFile)) << keyFile;
}

}  // namespace
}  // namespace kr::test

// The SMS web service and the public address lookup against local servers: the lookup's
// answer read safely; the post over HTTPS, verified against a CA file, sent only when the
// service accepts it, and a certificate that does not verify an error naming the host; the
// access key never in the log.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace kr::test

// The SMS web service and the public address lookup against a local one-page server: the
// lookup's answer read safely, and a post the service does not accept reported as a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HttpTestServer.h"
#include "shell/SmsWeb.h"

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

}  // namespace
}  // namespace kr::test

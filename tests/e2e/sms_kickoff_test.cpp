// kyrenctl's TCP/IP server method with an SMS kick-off against kyren-sim: the kick-off SMS
// naming the PC's server on loopback goes by the PC's GSM modem, by the SMS web service (a
// local HTTPS stand-in that hands the text on to the controller's module) or is printed for
// copying; the controller calls in once its retry interval has passed and the login runs
// over TCP. An SMS that is not sent fails the command and the server never listens.
// `kyrenctl sms send` sends a command SMS the same ways, through curl too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/HttpTestServer.h"
#include "shell/ConnMethod.h"
#include "support/FakeSmsService.h"
#include "support/LoopbackPort.h"
#include "support/SimScenario.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";
const std::string kKey = "test_access_key_81723";

// The controller calls five seconds after the kick-off SMS (the shortest retry interval it
// takes), not the usual fifteen.
void quickRetry(const TempDir& dir) {
    std::filesystem::create_directories(dir.path / "Brevanta");
    writeBytes(dir.path / "Brevanta" / "kyRENlink.ini", "[Communication\\TCPserver]\nTCPpublicRetryInterval=5\n");
}

std::vector<std::string> kickOff(const std::string& port, const std::string& command) {
    return {"--method", "tcp-server", "--host",  "127.0.0.1",   "--listen-port", port,
            "--kick-off", "sms",      "--phone", "+447700900123", command};
}

TEST(SmsKickOffE2e, ControllerCallsInAndLogsInOverTcp) {
    TempDir dir;
    quickRetry(dir);
    const auto runs = runAgainstSim(dir.path.string(), kPass, {"--pty", "--pc-modem", "sim800"},
                                    {kickOff(std::to_string(freeLoopbackPort()), "info"),
                                     {"--phone", "07700900123", "sms", "send", "notify", "3600"}},
                                    {}, {kFastEngineClock});
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].code, 0) << runs[0].out << runs[0].err << runs[0].log;
    EXPECT_NE(runs[0].log.find("AT+CMGS=\"+447700900123\",145"), std::string::npos) << runs[0].log;
    EXPECT_NE(runs[0].log.find("OK: GSM SMS message sent"), std::string::npos);
    EXPECT_NE(runs[0].log.find("TCP/IP server: client connected"), std::string::npos) << runs[0].log;
    // The text carries the passcode: the log shows it masked, the modem's echo included.
    EXPECT_NE(runs[0].log.find("****"), std::string::npos);
    EXPECT_EQ(runs[0].log.find(kPass + "."), std::string::npos) << runs[0].log;

    // A second SMS: the national number goes to the modem as it is, type 129.
    EXPECT_EQ(runs[1].code, 0) << runs[1].err << runs[1].log;
    EXPECT_NE(runs[1].log.find("AT+CMGS=\"07700900123\",129"), std::string::npos) << runs[1].log;
    EXPECT_EQ(runs[1].out, "SMS sent to 07700900123\n");
    EXPECT_EQ(runs[1].log.find(kPass + "."), std::string::npos) << runs[1].log;
}

TEST(SmsKickOffE2e, RefusedSmsFailsAndTheServerNeverListens) {
    TempDir dir;
    const auto runs = runAgainstSim(dir.path.string(), kPass, {"--pty", "--pc-modem", "sim800", "--pc-modem-sms-refused"},
                                    {kickOff(std::to_string(freeLoopbackPort()), "connect"),
                                     {"--phone", "07700900123", "sms", "send", "restart"}},
                                    {}, {kFastEngineClock});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].code, 1) << runs[0].out << runs[0].err;
    // The reason itself, not a pointer to a log nobody is writing.
    EXPECT_NE(runs[0].err.find("did not send the kick-off SMS: the modem answered ERROR, or nothing, to the message text"),
              std::string::npos)
        << runs[0].err;
    EXPECT_EQ(runs[0].err.find("connection log"), std::string::npos) << runs[0].err;
    EXPECT_EQ(runs[0].log.find("TCP/IP server: listening"), std::string::npos) << runs[0].log;
    EXPECT_EQ(runs[1].code, 1) << runs[1].err;
}

// The web service takes the post (over HTTPS, its certificate verified against --ca-file)
// and the network hands the text to the controller's module, which calls the PC's server at
// the public address the lookup service gave.
TEST(SmsKickOffE2e, WebServiceKickOffThenLoginOverTcp) {
    TempDir dir;
    quickRetry(dir);
    const TestCertificate cert = makeTestCertificate(dir.path, "service");
    ASSERT_TRUE(cert.error.empty()) << cert.error;
    FakeSmsService service(cert.cert, cert.key, kKey);
    ASSERT_TRUE(service.running());
    const int module = freeLoopbackPort();
    service.deliverTo(module);
    // The address the controller is told is the PC's public one, from the lookup service.
    kr::HttpTestServer lookup;
    std::string error;
    ASSERT_TRUE(lookup.start("127.0.0.1", 0, R"({"ip":"127.0.0.1"})", [](kr::HttpTestServer::Event) {}, error)) << error;
    writeBytes(dir.path / "Brevanta" / "kyRENlink.ini",
               "[Communication\\TCPserver]\nTCPpublicRetryInterval=5\n[Topic]\nPublicIPlookupURL=http://127.0.0.1:" +
                   std::to_string(lookup.boundPort()) + "/\n");
    const std::string listen = std::to_string(freeLoopbackPort());
    std::vector<std::string> web = kickOff(listen, "info");
    web.insert(web.end(), {"--sms-service", "web", "--sms-url", service.url(), "--ca-file", cert.cert,
                           "--originator", "KyRen", "--advertise", "public:" + listen});
    const auto runs = runAgainstSim(dir.path.string(), kPass, {"--pty", "--sms-listen", std::to_string(module)}, {web},
                                    {}, {kFastEngineClock, "KYREN_SMS_KEY=" + kKey});
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].code, 0) << runs[0].out << runs[0].err << runs[0].log;
    EXPECT_NE(runs[0].log.find("Posting Messagebird SMS send request to: " + service.url() + "/messages"),
              std::string::npos)
        << runs[0].log;
    EXPECT_NE(runs[0].log.find("TCP/IP server: client connected"), std::string::npos) << runs[0].log;
    EXPECT_NE(runs[0].log.find("OK: public IP response: {\"ip\":\"127.0.0.1\"}"), std::string::npos) << runs[0].log;
    for (const std::string* text : {&runs[0].out, &runs[0].err, &runs[0].log})
        EXPECT_EQ(text->find(kKey), std::string::npos) << *text;
    const auto posts = service.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].recipients, "+447700900123");
    EXPECT_EQ(posts[0].originator, "KyRen");
    EXPECT_EQ(posts[0].body.rfind(kPass + ",60743,841,127.0.0.1,843," + listen + ",", 0), 0u) << posts[0].body;
}

// A refused post (here a wrong key) fails the kick-off: nothing listens.
TEST(SmsKickOffE2e, RefusedWebPostFailsAndTheServerNeverListens) {
    TempDir dir;
    FakeSmsService service("", "", kKey);
    ASSERT_TRUE(service.running());
    std::vector<std::string> web = kickOff(std::to_string(freeLoopbackPort()), "connect");
    web.insert(web.end(), {"--sms-service", "web", "--sms-url", service.url("http")});
    const auto runs =
        runAgainstSim(dir.path.string(), kPass, {"--pty"}, {web}, {}, {kFastEngineClock, "KYREN_SMS_KEY=wrong"});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, 1) << runs[0].out << runs[0].err;
    EXPECT_NE(runs[0].err.find("kick-off failed"), std::string::npos) << runs[0].err;
    EXPECT_NE(runs[0].err.find("401"), std::string::npos) << runs[0].err;
    EXPECT_EQ(runs[0].log.find("TCP/IP server: listening"), std::string::npos) << runs[0].log;
}

// Copy to clipboard: the text is printed and the server listens; the user sends it by other
// means (here straight to the controller's module) and the controller calls in.
TEST(SmsKickOffE2e, ClipboardTextSentByHandThenLoginOverTcp) {
    TempDir dir;
    quickRetry(dir);
    const int module = freeLoopbackPort();
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    SimProcess sim(kSimProgram, {"--passcode", kPass, "--sms-listen", std::to_string(module)},
                   ProcessOptions().withEnv(env));
    ASSERT_FALSE(sim.path().empty()) << sim.process().err();
    std::vector<std::string> args = {kCtlProgram, "--log-file", (dir.path / "ctl.log").string(), "-c", kPass};
    for (const std::string& a : kickOff(std::to_string(freeLoopbackPort()), "info")) args.push_back(a);
    args.insert(args.end(), {"--sms-service", "clipboard"});
    std::vector<std::string> ctlEnv = env;
    ctlEnv.push_back(kFastEngineClock);
    Process ctl(args, ProcessOptions().withEnv(ctlEnv).withDeadline(std::chrono::seconds(90)));
    ASSERT_EQ(ctl.readLine(), "To: +447700900123");
    const std::string sms = ctl.readLine();
    ASSERT_EQ(sms.rfind("SMS: " + kPass + ",60743,841,127.0.0.1,", 0), 0u) << sms;
    FakeSmsService network("", "", kKey);  // a post by hand, handed on to the module
    network.deliverTo(module);
    httplib::Client hand(network.url("http"));
    const auto sent = hand.Post("/messages", {{"Authorization", "AccessKey " + kKey}},
                                httplib::Params{{"recipients", "+447700900123"}, {"body", sms.substr(5)}});
    ASSERT_TRUE(sent && sent->status == 201);
    EXPECT_EQ(ctl.wait(), 0) << ctl.out() << ctl.err();
    EXPECT_NE(readBytes(dir.path / "ctl.log").find("TCP/IP server: client connected"), std::string::npos);
}

// The head passcode of an SMS: a passcode as given; a serial number behind the J1 prefix of
// the settings' edition, as the controller takes the login over J1; a passcode from
// KYREN_PASSCODE as every other command takes it.
TEST(SmsKickOffE2e, SerialNumberLoginCarriesTheEditionsJ1Prefix) {
    const struct {
        const char* title;
        std::vector<std::string> login;
        std::string head;
        std::string envPasscode;
    } cases[] = {
        {"KY-REN", {"-s", "123456"}, kr::shell::GetLoginPrefix("KY-REN").j1 + "123456", ""},
        {"RLV-CAN", {"-s", "123456"}, kr::shell::GetLoginPrefix("RLV-CAN").j1 + "123456", ""},
        {"RLV-CAN", {"-c", "24680"}, "24680", ""},
        {"KY-REN", {}, "13579", "13579"},
        {"KY-REN", {"-c", "24680"}, "24680", "13579"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directories(dir.path / "Brevanta");
        writeBytes(dir.path / "Brevanta" / "kyRENlink.ini", std::string("[Communication]\nSystemTitle=") + c.title + "\n");
        std::vector<std::string> args = {kCtlProgram};
        args.insert(args.end(), c.login.begin(), c.login.end());
        args.insert(args.end(), {"sms", "send", "operator", "--phone", "07700900123", "--print"});
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
        if (!c.envPasscode.empty()) env.push_back("KYREN_PASSCODE=" + c.envPasscode);
        const RunResult r = run(args, ProcessOptions().withEnv(env));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("SMS: " + c.head + "."), std::string::npos) << c.title << " " << c.head << ": " << r.out;
    }
}

// A kick-off by serial number: the controller finds its own login in the SMS, calls in and
// takes the same login over TCP.
TEST(SmsKickOffE2e, SerialNumberKickOffLogsIn) {
    TempDir dir;
    quickRetry(dir);
    const std::string serial = "123456";
    std::vector<std::string> command = kickOff(std::to_string(freeLoopbackPort()), "info");
    command.insert(command.begin(), {"-s", serial});
    const auto runs = runAgainstSim(dir.path.string(), kr::shell::defaultLoginPrefix().j1 + serial,
                                    {"--pty", "--pc-modem", "sim800"}, {command}, {}, {kFastEngineClock});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, 0) << runs[0].out << runs[0].err << runs[0].log;
    EXPECT_NE(runs[0].log.find("TCP/IP server: client connected"), std::string::npos) << runs[0].log;
}

// `sms send` through the curl program: sent when curl is on PATH, a clear failure when not.
TEST(SmsKickOffE2e, CurlFoundAndMissing) {
    TempDir dir;
    const TestCertificate cert = makeTestCertificate(dir.path, "service");
    ASSERT_TRUE(cert.error.empty()) << cert.error;
    FakeSmsService service(cert.cert, cert.key, kKey);
    std::filesystem::create_directories(dir.path / "empty");
    const std::vector<std::string> args = {kCtlProgram, "-c", kPass, "--phone", "07700900123", "sms", "send", "status",
                                           "--sms-service", "curl", "--sms-url", service.url(), "--ca-file", cert.cert,
                                           "-v"};
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string(),
                                          "KYREN_SMS_KEY=" + kKey};
    const RunResult found = run(args, ProcessOptions().withEnv(env));
    EXPECT_EQ(found.code, 0) << found.out << found.err;
    EXPECT_EQ(found.out, "SMS sent to +447700900123\n");
    EXPECT_EQ(found.err.find(kKey), std::string::npos) << found.err;
    ASSERT_EQ(service.posts().size(), 1u);
    EXPECT_EQ(service.posts()[0].recipients, "+447700900123");  // 07... goes to the service as +447...

    std::vector<std::string> noCurl = env;
    noCurl.push_back("PATH=" + (dir.path / "empty").string());
    const RunResult missing = run(args, ProcessOptions().withEnv(noCurl));
    EXPECT_EQ(missing.code, 1) << missing.out << missing.err;
    EXPECT_NE(missing.err.find("cannot create process"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("curl is not installed or not on PATH"), std::string::npos) << missing.err;
    EXPECT_EQ(service.posts().size(), 1u);
}

}  // namespace

// kyrenctl's TCP/IP server method with an SMS kick-off against kyren-sim: the PC's GSM modem
// sends the controller the kick-off SMS naming the PC's server on loopback, the controller
// calls in and the login runs over TCP. An SMS the modem refuses fails the command and the
// server never listens. `kyrenctl sms send` sends a command SMS the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LoopbackPort.h"
#include "support/SimScenario.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";

std::vector<std::string> kickOff(const std::string& port, const std::string& command) {
    return {"--method", "tcp-server", "--host",  "127.0.0.1",   "--listen-port", port,
            "--kick-off", "sms",      "--phone", "+447700900123", command};
}

TEST(SmsKickOffE2e, ControllerCallsInAndLogsInOverTcp) {
    TempDir dir;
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
    EXPECT_NE(runs[0].err.find("did not send the kick-off SMS"), std::string::npos) << runs[0].err;
    EXPECT_EQ(runs[0].log.find("TCP/IP server: listening"), std::string::npos) << runs[0].log;
    EXPECT_EQ(runs[1].code, 1) << runs[1].err;
}

}  // namespace

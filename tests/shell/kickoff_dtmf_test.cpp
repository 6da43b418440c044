// The DTMF kick-off as a user action: what the controller may be told to call, and the
// kick-offs refused before anything is posted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/KrLink.h"
#include "link/LinkModemDtmf.h"
#include "shell/ConnMethod.h"
#include "shell/KickOffDtmf.h"

namespace kr::test {
namespace {

TEST(DtmfKickOffShell, AdvertisedAddressAndPort) {
    struct Case {
        const char* text;
        bool ok;
        std::array<int, 4> ip;
        int port;
    };
    const std::vector<Case> cases{
        {"81.2.30.4:8080", true, {81, 2, 30, 4}, 8080},
        {"127.0.0.1:1", true, {127, 0, 0, 1}, 1},
        {"081.002.030.004:80", true, {81, 2, 30, 4}, 80},  // decimal, never octal
        {"1.2.3.4", false, {}, 0},
        {"1.2.3:80", false, {}, 0},
        {"1.2.3.4.5:80", false, {}, 0},
        {"1.2.3.256:80", false, {}, 0},
        {"1.2.3.4:0", false, {}, 0},
        {"1.2.3.4:65536", false, {}, 0},
        {"a.b.c.d:80", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<int, 4> ip{};
        int port = 0;
        const std::string why = shell::parseAdvertise(c.text, ip, port);
        EXPECT_EQ(why.empty(), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(ip, c.ip);
            EXPECT_EQ(port, c.port);
        }
    }
}

// Nothing is posted when the controller could not be told where to call; with the public
// address set, that is what it is told (not the server's bind address).
TEST(DtmfKickOffShell, RefusalsAndThePublicAddress) {
    TKrLink link;
    link.setLinkType(shell::CONNMETHOD_TCPSERVER);
    data::TKyRen k;
    k.sKRcommIFaceServerIPaddr[3] = "0.0.0.0";
    k.nKRcommIFaceServerTCPport[3] = 8080;
    {
        shell::DtmfKickOff kick(link, k, nullptr);
        EXPECT_FALSE(kick.dtmf());
        EXPECT_NE(kick.why().find("0.0.0.0"), std::string::npos);
        EXPECT_TRUE(link.pendingLinkCommands().empty());
    }
    k.sKRcommServerPublicIPaddr = "81.2.30.4";
    k.nKRcommServerPublicTCPport = 9000;
    k.nKRcommServerRetryInterval = 30;
    {
        shell::DtmfKickOff kick(link, k, nullptr);
        EXPECT_TRUE(kick.dtmf());
        EXPECT_EQ(linkDtmf(link).advertisedIp(), (std::array<int, 4>{81, 2, 30, 4}));
        EXPECT_EQ(linkDtmf(link).advertisedPort(), 9000);
        EXPECT_EQ(linkDtmf(link).FnIPsckRetryTime.load(), 30);
        ASSERT_EQ(link.pendingLinkCommands().size(), 1u);
        EXPECT_EQ(link.pendingLinkCommands()[0].cmnd, LINKCMND_DTMFMODEMVOICE);
    }
    link.setLinkType(shell::CONNMETHOD_J1);
    shell::DtmfKickOff kick(link, k, nullptr);
    EXPECT_FALSE(kick.dtmf());
    EXPECT_EQ(kick.poll(), shell::DtmfKickOff::State::Failed);
}

}  // namespace
}  // namespace kr::test

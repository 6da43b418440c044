// The HTTP test button through the real engine: the first press serves the test page on
// the public address and port, the second stops it; a public port that cannot be served
// is refused with a reason and nothing is posted.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <thread>

#include "link/KrLink.h"
#include "link/LinkTcp.h"
#include "shell/HttpTest.h"
#include "shell/LinkEngine.h"
#include "support/Process.h"
#include "support/RecordingNotify.h"

namespace kr::test {
namespace {

using namespace kr::shell;

int freeTcpPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

template <class F>
bool waitFor(F done) {
    for (int i = 0; i < 300; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(HttpTestToggle, StartsOnThePublicAddressAndStopsOnTheSecondPress) {
    RecordingNotify notify;
    TKrLink::Options o;
    o.notify = &notify;
    TKrLink link(o);
    TKrLinkEngine engine(link);
    link.start();

    data::TKyRen k;
    k.sKRcommServerPublicIPaddr = "127.0.0.1";
    k.nKRcommServerPublicTCPport = 0;
    k.nKrCommServerContactTimeout = 60;
    HttpTestToggle r = toggleHttpTest(engine, k);
    EXPECT_FALSE(r.posted);
    EXPECT_NE(r.error, "");

    k.nKRcommServerPublicTCPport = freeTcpPort();
    r = toggleHttpTest(engine, k);
    ASSERT_TRUE(r.posted) << r.error;
    EXPECT_FALSE(r.stopping);
    ASSERT_TRUE(waitFor([&] { return link.state() == LSTATE_WAITHTTPCONNECT; }));
    EXPECT_TRUE(engine.linked());
    const std::string url = "http://127.0.0.1:" + std::to_string(k.nKRcommServerPublicTCPport) + "/";
    const auto get = run({"/usr/bin/curl", "-sS", url});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find(httpTestPage()), std::string::npos);

    r = toggleHttpTest(engine, k);
    EXPECT_TRUE(r.posted && r.stopping);
    EXPECT_TRUE(waitFor([&] { return notify.lastStatus() == "HTTP test server: inactive"; }));
    link.stop();
    EXPECT_NE(run({"/usr/bin/curl", "-sS", url}).code, 0);
}

}  // namespace
}  // namespace kr::test

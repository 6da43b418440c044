// `kyrenctl http-test`: the page is served on the given address and port until someone
// fetches it (exit 0), nobody fetching it within the wait gives 3, a bad port 2.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <string>
#include <vector>

#include "link/LinkTcp.h"
#include "support/Process.h"
#include "support/TestFiles.h"

using namespace kr::test;

namespace {

const std::string kCtl = kCtlProgram;

// Binds loopback port 0 so the system picks a free port and returns its number; the acceptor
// closes on return so kyrenctl can bind that port.
std::string freeTcpPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return std::to_string(a.local_endpoint().port());
}

TEST(HttpTestCli, ServedOnceNobodyAndBadPort) {
    TempDir dir;
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.path.string(), "HOME=" + dir.path.string()};
    const std::string port = freeTcpPort();
    Process served({kCtl, "http-test", "--address", "127.0.0.1", "--port", port, "--wait", "30"},
                   ProcessOptions().withEnv(env).withDeadline(60s));
    const std::string url = "http://127.0.0.1:" + port;
    std::string line;
    // Reads up to 40 lines, waiting 2 s for each, until one is exactly the URL, so curl runs only
    // once the page is being served.
    for (int i = 0; i < 40 && line != url; ++i) line = served.readLine(2s);  // the instructions name the address
    ASSERT_EQ(line, url) << served.err();
    const RunResult get = run({"/usr/bin/curl", "-sS", url + "/"});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find(kr::httpTestPage()), std::string::npos);
    // One fetch is enough for the server to end with 0.
    EXPECT_EQ(served.wait(), 0) << served.err();

    const RunResult nobody = run({kCtl, "http-test", "--address", "127.0.0.1", "--port", freeTcpPort(), "--wait", "10"},
                                 ProcessOptions().withEnv(env).withDeadline(40s));
    EXPECT_EQ(nobody.code, 3) << nobody.err;
    EXPECT_NE(nobody.err.find("nobody fetched the page"), std::string::npos);

    // 70000 is above the largest TCP port, 65535, so the command is refused with 2 without serving
    // anything.
    EXPECT_EQ(run({kCtl, "http-test", "--port", "70000"}, ProcessOptions().withEnv(env)).code, 2);
}

}  // namespace

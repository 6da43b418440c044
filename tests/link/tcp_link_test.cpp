// The network links of the engine on loopback, driven tick by tick: the waits and their
// texts, what goes on the wire, drops, and the HTTP test page fetched with curl.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "link/KrLink.h"
#include "link/LinkTcp.h"
#include "platform/AdapterSearch.h"
#include "support/LoopbackPort.h"
#include "support/Process.h"
#include "support/RecordingNotify.h"

namespace {

using namespace kr;
using kr::test::RecordingNotify;

// A plain socket on 127.0.0.1 as the engine's other end.
struct Peer {
    // -1 means no socket; close() resets it, so calling it again or from the destructor does
    // nothing.
    int fd = -1;
    ~Peer() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool connect(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        // A failed connect closes the new socket and returns false with fd back at -1.
        close();
        return false;
    }
    std::string read(int ms = 200) {
        std::string out;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        // Waits up to ms for the first data, then 20 ms for each further chunk; it ends on a quiet
        // spell, a closed peer or an error.
        while (::poll(&p, 1, ms) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            ms = 20;
        }
        return out;
    }
};

struct Bench {
    RecordingNotify notify;
    TKrLink link;
    Bench() : link(options(notify)) {}
    static TKrLink::Options options(RecordingNotify& n) {
        TKrLink::Options o;
        o.notify = &n;
        return o;
    }
    LinkTcpPart& tcp() { return linkTcp(link); }
    void settings(int linkType, const std::function<void(LinkTcpSettings&)>& edit) {
        LinkTcpSettings s;
        s.svrIPaddr = s.remoteIPaddr = s.joIPHostIPaddr = "127.000.000.001";
        s.svrTCPport = 0;
        s.svrWaitTime = 10;
        edit(s);
        tcp().setSettings(s);
        link.setLinkType(linkType);
    }
    // Ticks (the sockets' threads get a moment between ticks) until done() or the limit.
    bool tickUntil(const std::function<bool()>& done, int maxTicks, bool pause = true) {
        for (int i = 0; i < maxTicks; ++i) {
            link.tick();
            if (done()) return true;
            if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool logged(const std::string& part) const {
        const auto lines = notify.logLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

TEST(TcpServerLink, NobodyConnectsWithinTheWait) {
    Bench b;
    b.settings(3, [](LinkTcpSettings&) {});
    b.link.AddLinkCommand(LINKCMND_CONNECT);
    ASSERT_TRUE(b.tickUntil([&] { return b.link.state() == LSTATE_WAITTCPIPSERVERCONNECT; }, 5));
    const int port = b.tcp().listeningPort.load();
    ASSERT_GT(port, 0);
    EXPECT_EQ(b.link.lampMode(), LINKLAMPMODE_CONNECTING);
    // Ten seconds are 1000 ticks: not over at 990, over by 1010.
    EXPECT_FALSE(b.tickUntil([&] { return b.link.isIdle(); }, 990, false));
    EXPECT_TRUE(b.tickUntil([&] { return b.link.state() == LSTATE_WAITIDLE; }, 20, false));
    EXPECT_TRUE(b.notify.logged("TCP/IP server: timed out", 0));
    EXPECT_EQ(b.link.lampMode(), LINKLAMPMODE_OFF);
    const auto status = b.notify.statusLines();
    const std::string waiting = "TCP/IP server: listening on port " + std::to_string(port);
    // The countdown's status lines must include 5 and 1 seconds left, but never 6.
    EXPECT_NE(std::find(status.begin(), status.end(), waiting + " (5sec)"), status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), waiting + " (1sec)"), status.end());
    EXPECT_EQ(std::find(status.begin(), status.end(), waiting + " (6sec)"), status.end());  // first after ~4 s
    EXPECT_EQ(b.notify.lastStatus(), "TCP/IP server: inactive");
    // The listener is gone with the link.
    Peer late;
    // The refused connect shows that the listener was closed when the wait ended.
    EXPECT_FALSE(late.connect(port));
}

TEST(TcpServerLink, EscapedLinesOneControllerAndADropEndsTheLink) {
    Bench b;
    b.settings(3, [](LinkTcpSettings&) {});
    b.link.AddLinkCommand(LINKCMND_CONNECT);
    ASSERT_TRUE(b.tickUntil([&] { return b.tcp().listeningPort.load() > 0; }, 5));
    const int port = b.tcp().listeningPort.load();
    Peer controller;
    ASSERT_TRUE(controller.connect(port));
    // The state moves past the wait for a connection once the engine has accepted the peer.
    ASSERT_TRUE(b.tickUntil([&] { return b.link.state() > LSTATE_WAITTCPIPSERVERCONNECT; }, 500));
    EXPECT_TRUE(b.logged("TCP/IP server: client connected from 127.0.0.1:"));
    // Nobody else gets in while the controller is connected.
    Peer intruder;
    // While the controller is connected, a second client cannot connect.
    EXPECT_FALSE(intruder.connect(port));

    // The controller's prompt is answered with a line of its own, control characters
    // escaped, ended by CR LF.
    const std::string prompt = "Passcode:\r\n";
    ASSERT_EQ(::send(controller.fd, prompt.data(), prompt.size(), 0), static_cast<ssize_t>(prompt.size()));
    // The condition is never true, so exactly 20 ticks run, giving the engine time to answer the
    // prompt.
    b.tickUntil([] { return false; }, 20);
    const std::string login = controller.read();
    ASSERT_FALSE(login.empty());
    EXPECT_EQ(login.substr(login.size() - 2), "\r\n");
    // The only raw CR must be the closing one; any CR inside the answer goes out escaped as
    // "<0D>".
    EXPECT_EQ(login.find('\r'), login.size() - 2) << login;
    EXPECT_NE(login.find("<0D>"), std::string::npos) << login;

    // End of file leaves at once on its own line, not with the next command.
    b.link.KrIoPutc(0x1A);
    // Three ticks are enough for the EOF byte to leave as its own "<1A>" line, without waiting for
    // the next command.
    b.tickUntil([] { return false; }, 3);
    EXPECT_NE(controller.read().find("<1A>\r\n"), std::string::npos);

    // The controller says something and goes: what it said is read, then the link ends as
    // a failure.
    const std::string bye = "Hello<0D>\r\n";
    ASSERT_EQ(::send(controller.fd, bye.data(), bye.size(), 0), static_cast<ssize_t>(bye.size()));
    controller.close();
    // The engine first reads "Hello", then sees the close, ends the link as a failure and sets the
    // ERR lamp.
    ASSERT_TRUE(b.tickUntil([&] { return b.link.state() == LSTATE_WAITIDLE; }, 500));
    EXPECT_TRUE(b.logged("Hello"));
    EXPECT_TRUE(b.logged("ERR: TCP/IP server: the controller closed the connection"));
    EXPECT_EQ(b.link.lampMode(), LINKLAMPMODE_ERR);
}

TEST(TcpClientLink, RefusedAddressFailsAtOnce) {
    Bench b;
    // No server listens on this port, so the connect attempt is refused at once instead of waiting
    // out the timeout.
    const int port = test::freeLoopbackPort();
    b.settings(4, [&](LinkTcpSettings& s) { s.remoteTCPport = port; });
    b.link.AddLinkCommand(LINKCMND_CONNECT);
    // Refused within a handful of ticks, long before the 10 s wait.
    ASSERT_TRUE(b.tickUntil([&] { return b.link.tickCount() > 2 && b.link.state() == LSTATE_WAITIDLE; }, 300));
    EXPECT_TRUE(b.logged("ERR: client cannot connect: "));
    EXPECT_EQ(b.link.lampMode(), LINKLAMPMODE_ERR);
    // After the failure the client socket is released.
    EXPECT_EQ(b.tcp().clientSock, nullptr);
}

TEST(HttpTestPage, GetHeadAndEverythingElse) {
    Bench b;
    b.settings(0, [](LinkTcpSettings&) {});
    // start() runs the engine on its own thread, so the test polls state() with sleeps instead of
    // calling tick().
    b.link.start();
    b.link.AddLinkCommand(LINKCMND_STARTHTTPTESTSERVER);
    for (int i = 0; i < 200 && b.link.state() != LSTATE_WAITHTTPCONNECT; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(b.link.state(), LSTATE_WAITHTTPCONNECT);
    const std::string url = "http://127.0.0.1:" + std::to_string(b.tcp().listeningPort.load()) + "/";
    EXPECT_TRUE(b.logged(url.substr(0, url.size() - 1)));  // the address without zero padding

    const auto get = kr::test::run({"/usr/bin/curl", "-sS", "-i", url});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(get.out.find(httpTestPage()), std::string::npos);
    const auto head = kr::test::run({"/usr/bin/curl", "-sS", "-I", url});
    ASSERT_EQ(head.code, 0) << head.err;
    EXPECT_NE(head.out.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(head.out.find("Content-Length: " + std::to_string(httpTestPage().size())), std::string::npos);
    // HEAD answers with the page's Content-Length but no body, so no "<html>" appears.
    EXPECT_EQ(head.out.find("<html>"), std::string::npos);
    const auto post = kr::test::run({"/usr/bin/curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-d", "x=1", url});
    // Any method other than GET or HEAD gets 405.
    EXPECT_EQ(post.out, "405");

    // The server logs the disconnect from its own thread, so the test waits up to about a second
    // for it.
    for (int i = 0; i < 100 && !b.logged("HTTP test server: client disconnected"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(b.logged("HTTP test server: file served"));
    EXPECT_TRUE(b.logged("HTTP test server: client disconnected"));
    // Starting the page again closes it.
    b.link.AddLinkCommand(LINKCMND_STARTHTTPTESTSERVER);
    for (int i = 0; i < 200 && b.link.state() != LSTATE_WAITIDLE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b.link.stop();
    EXPECT_TRUE(b.logged("HTTP test server: close"));
    EXPECT_EQ(b.notify.lastStatus(), "HTTP test server: inactive");
    // After the close, curl can no longer fetch the page.
    EXPECT_NE(kr::test::run({"/usr/bin/curl", "-sS", url}).code, 0);
}

TEST(AdapterSearchList, RepliesCapAndRepeats) {
    // Builds a reply of len bytes with the code in byte 3 and the port low byte first in bytes 24
    // and 25.
    auto reply = [](std::size_t len, std::uint8_t code, int port) {
        std::string d(len, '\0');
        d[3] = static_cast<char>(code);
        d[24] = static_cast<char>(port & 0xFF);
        d[25] = static_cast<char>(port >> 8);
        return d;
    };
    AdapterList list;
    // A 25-byte reply is rejected; the 30-byte replies below are accepted.
    EXPECT_FALSE(list.offer(reply(25, 0xF9, 1), "10.0.0.1"));  // too short
    EXPECT_FALSE(list.offer(reply(30, 0xF8, 1), "10.0.0.1"));  // a query, not a reply
    EXPECT_TRUE(list.offer(reply(30, 0xF9, 10001), "10.0.0.1"));
    EXPECT_FALSE(list.offer(reply(30, 0xF9, 10001), "10.0.0.1"));  // the same adapter again
    for (int i = 2; i <= 25; ++i) list.offer(reply(30, 0xF9, 10001), "10.0.0." + std::to_string(i));
    // Replies arrive from 25 different addresses, but the list keeps only 19 adapters.
    ASSERT_EQ(list.adapters().size(), 19u);
    EXPECT_EQ(list.lines().front(), "10.0.0.1:10001        (Possible Lantronix XPort)");
    // An empty list still yields one line, so the display never shows a blank list.
    EXPECT_EQ(AdapterList().lines(), std::vector<std::string>{"No devices found"});
}

}  // namespace

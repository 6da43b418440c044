#include "SimTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "Controller.h"

namespace kr::sim {

namespace {

constexpr int kLineFlushMs = 5;    // a partial line (a prompt) leaves after this much quiet
// Pause between failed attempts to connect to --tcp-connect.
constexpr int kRetryMs = 200;
// Longest poll wait, so the stop flag and the clock are looked at at least this often.
constexpr int kPollMs = 20;
// Bytes of an unfinished received line beyond this are dropped.
constexpr std::size_t kMaxLine = 64 * 1024;

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// What the controller says, as it travels: control characters and the brackets escaped.
std::string escapeLine(const std::string& raw) {
    // "a<" followed by CR becomes "a<3C><0D>"; bytes 127 and above pass unchanged.
    std::string out;
    for (unsigned char c : raw) {
        if (c < 32 || c == '<' || c == '>')
            out += fmt::format("<{:02X}>", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// A received line back to bytes: characters below 32 are no part of it, "<hh>" is one byte.
std::string unescapeLine(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // A raw control character in a line never reaches the controller; a CR the controller
        // should see must arrive as "<0D>".
        if (c < 32) continue;
        // Only a complete "<hh>" with two hex digits decodes: "<41>B" gives "AB", while "<zz>" or
        // a "<4" at the end passes through as written.
        if (c == '<' && i + 3 < line.size() && isHex(line[i + 1]) && isHex(line[i + 2]) && line[i + 3] == '>') {
            out += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

bool parseHostPort(const std::string& text, sockaddr_in& a) {
    // rfind takes the last colon; the text before it must be a dotted IPv4 address for inet_pton
    // to accept it.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    a = sockaddr_in{};
    a.sin_family = AF_INET;
    const int port = std::atoi(text.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return false;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &a.sin_addr) == 1;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; after EINTR the same remainder is
        // sent again.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the peer has gone; the read side notices
        at += static_cast<std::size_t>(n);
    }
}

// State of the one network connection; fd -1, as in a default Conn, means there is none.
struct Conn {
    int fd = -1;
    bool adapter = false;
    bool through = false;  // past the adapter's password (always for the line form)
    std::string in;        // received bytes of a line (or password) not yet ended
    std::string outLine;   // controller output of a line not yet sent
    // Time the last controller byte joined outLine; the kLineFlushMs flush counts from it.
    std::int64_t lastOutMs = 0;
    // Lines received from the PC, counted against --drop-after-lines.
    int lines = 0;
};

}  // namespace

int openLoopbackListener(int type, int port, int& bound, std::string& error) {
    // Serves the TCP listeners (SOCK_STREAM, listened with a backlog of 1) and the UDP discovery
    // socket (SOCK_DGRAM, only bound).
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = fmt::format("socket: {}", std::strerror(errno));
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 1) != 0)) {
        error = fmt::format("cannot listen on 127.0.0.1:{}: {}", port, std::strerror(errno));
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return fd;
}

void addTcpOptions(CLI::App& app, SimTcpConfig& cfg) {
    // Port 0 passes the range check and binds a free port, which runTcp prints.
    app.add_option("--tcp-listen", cfg.listenPort, "Listen on 127.0.0.1:PORT for a PC that connects as TCP/IP client")
        ->check(CLI::Range(0, 65535));
    app.add_option("--tcp-connect", cfg.connectTo, "Connect to the PC's TCP/IP server at HOST:PORT (retried)");
    app.add_option("--adapter-listen", cfg.adapterPort, "Be a serial-to-Ethernet adapter on 127.0.0.1:PORT (raw J1)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--adapter-password", cfg.adapterPassword, "Password the adapter asks for (none: no prompt)");
    app.add_option("--discovery-port", cfg.discoveryPort, "Answer the adapter search on UDP 127.0.0.1:PORT")
        ->check(CLI::Range(0, 65535));
    // 0 passes the range and drops nothing, since runTcp drops only for a value above 0.
    app.add_option("--drop-after-lines", cfg.dropAfterLines,
                   "Close the network connection for good after this many lines from the PC")
        ->check(CLI::Range(0, 100000000));
}

int runTcp(Controller& ctl, const SimTcpConfig& cfg, const std::atomic<bool>& stop, void (*onSignal)(int),
           bool verbose) {
    // Without SA_RESTART a signal interrupts poll, which returns -1, so the loop goes round and
    // rechecks stop.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a closed peer then comes back as an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    int lineL = -1, adapterL = -1, udp = -1, bound = 0, adapterBound = 0;
    sockaddr_in target{};
    // The target is parsed before any socket is opened, so a bad address ends with code 2 and
    // nothing to close.
    if (!cfg.connectTo.empty() && !parseHostPort(cfg.connectTo, target)) {
        std::fprintf(stderr, "kyren-sim: --tcp-connect: expected IPv4ADDRESS:PORT, got \"%s\"\n", cfg.connectTo.c_str());
        return 2;
    }
    if (cfg.listenPort >= 0) {
        // A failed listener jumps to failed, which closes those already open and returns 1.
        if ((lineL = openLoopbackListener(SOCK_STREAM, cfg.listenPort, bound, error)) < 0) goto failed;
        // Ports are printed to stdout and flushed below, so a launcher can read which ports were
        // bound when 0 was asked.
        std::printf("tcp 127.0.0.1:%d\n", bound);
    }
    if (cfg.adapterPort >= 0) {
        if ((adapterL = openLoopbackListener(SOCK_STREAM, cfg.adapterPort, adapterBound, error)) < 0) goto failed;
        std::printf("adapter 127.0.0.1:%d\n", adapterBound);
    }
    if (cfg.discoveryPort >= 0) {
        if ((udp = openLoopbackListener(SOCK_DGRAM, cfg.discoveryPort, bound, error)) < 0) goto failed;
        std::printf("discovery 127.0.0.1:%d\n", bound);
    }
    if (!cfg.connectTo.empty()) std::printf("connect %s\n", cfg.connectTo.c_str());
    std::fflush(stdout);

    {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        // Controller time is milliseconds since this point on a steady clock.
        auto nowMs = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(); };
        Conn conn;
        // Set once --drop-after-lines fires; from then no listener is polled and no connect
        // retried, so no connection comes up again until stop.
        bool dropped = false;
        std::int64_t nextTry = 0;
        // Closes the socket and disconnects the controller only if it had been connected, past any
        // password; the reset Conn then has fd -1.
        auto hangUp = [&](const char* why) {
            if (verbose) std::fprintf(stderr, "kyren-sim: network connection %s\n", why);
            ::close(conn.fd);
            if (conn.through) ctl.disconnect();
            conn = Conn{};
        };
        auto sendLine = [&] {
            // Each line leaves escaped and ended by CRLF; a CR from the controller stays inside it
            // as "<0D>".
            sendAll(conn.fd, escapeLine(conn.outLine) + "\r\n");
            conn.outLine.clear();
        };
        auto start = [&](int fd, bool adapter) {
            conn = Conn{};
            conn.fd = fd;
            conn.adapter = adapter;
            // The line form and a password-less adapter connect the controller at once; otherwise
            // it stays disconnected until the right password.
            conn.through = !adapter || cfg.adapterPassword.empty();
            if (verbose) std::fprintf(stderr, "kyren-sim: network connection %s\n", adapter ? "to the adapter" : "up");
            if (conn.through)
                ctl.connect();
            else
                sendAll(fd, "\rPassword ? ");
        };
        // Bytes from the PC, by the connection's form. False when the connection ended.
        auto received = [&](const char* data, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                const char c = data[i];
                if (!conn.through) {  // the adapter's password, ended by CR
                    if (c != '\r') {
                        // Password input is capped at 256 bytes; further characters are dropped
                        // before the comparison.
                        if (conn.in.size() < 256) conn.in += c;
                        continue;
                    }
                    // A wrong password ends the connection at once; the rest of this buffer is not
                    // read.
                    if (conn.in != cfg.adapterPassword) {
                        hangUp("dropped: wrong adapter password");
                        return false;
                    }
                    conn.in.clear();
                    conn.through = true;
                    // The adapter acknowledges the password with a lone CR before the controller
                    // is connected.
                    sendAll(conn.fd, "\r");
                    ctl.connect();
                    continue;
                }
                bool lineEnd = false;
                if (conn.adapter) {
                    // Adapter bytes are fed one at a time, each after bringing the controller to
                    // the current time; a CR counts as a line for the drop limit.
                    ctl.advanceTo(nowMs());
                    ctl.feed(static_cast<std::uint8_t>(c));
                    lineEnd = c == '\r';
                } else if (c == '\r' || c == '\n') {
                    // Empty lines, such as the LF after a CR, are skipped and not counted.
                    if (!conn.in.empty()) {
                        ctl.advanceTo(nowMs());
                        ctl.feed(unescapeLine(conn.in));
                        conn.in.clear();
                        lineEnd = true;
                    }
                } else if (conn.in.size() < kMaxLine) {
                    conn.in += c;
                }
                if (lineEnd && cfg.dropAfterLines > 0 && ++conn.lines >= cfg.dropAfterLines) {
                    dropped = true;
                    hangUp("dropped on purpose");
                    return false;
                }
            }
            return true;
        };

        char buf[16384];
        while (!stop.load()) {
            const std::int64_t now = nowMs();
            // Advancing first lets output that is due by now be read in this same pass.
            ctl.advanceTo(now);
            if (conn.fd >= 0 && conn.through) {
                std::string raw;
                // In the adapter form all output of the pass goes in one send; in the line form
                // each CR ends a line and sends it.
                for (int c; (c = ctl.read()) >= 0;) {
                    if (conn.adapter) {
                        raw += static_cast<char>(c);
                        continue;
                    }
                    conn.outLine += static_cast<char>(c);
                    conn.lastOutMs = now;
                    if (c == '\r') sendLine();
                }
                if (!raw.empty()) sendAll(conn.fd, raw);
                // A partial line quiet for kLineFlushMs, such as a prompt, goes out without a CR
                // of its own.
                if (!conn.outLine.empty() && now - conn.lastOutMs >= kLineFlushMs) sendLine();
            }
            // A connect is tried only while no connection is up; after a failure the next try
            // waits kRetryMs.
            if (conn.fd < 0 && !cfg.connectTo.empty() && !dropped && now >= nextTry) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
                    start(fd, false);
                } else {
                    if (fd >= 0) ::close(fd);
                    nextTry = now + kRetryMs;
                }
            }

            pollfd p[4];
            int np = 0, iLine = -1, iAdapter = -1, iConn = -1, iUdp = -1;
            // Listeners are polled only while no connection is up, so another PC waits in the
            // backlog until the current one is gone.
            if (conn.fd < 0 && !dropped && lineL >= 0) iLine = np, p[np++] = {lineL, POLLIN, 0};
            if (conn.fd < 0 && !dropped && adapterL >= 0) iAdapter = np, p[np++] = {adapterL, POLLIN, 0};
            if (conn.fd >= 0) iConn = np, p[np++] = {conn.fd, POLLIN, 0};
            if (udp >= 0) iUdp = np, p[np++] = {udp, POLLIN, 0};
            int timeout = kPollMs;
            // The wait shrinks to the controller's next output time, and further to the flush time
            // of a pending partial line, never below 0.
            if (const std::int64_t next = ctl.msUntilOutput(); next >= 0) timeout = static_cast<int>(std::min<std::int64_t>(timeout, next));
            if (!conn.outLine.empty())
                timeout = static_cast<int>(std::clamp<std::int64_t>(conn.lastOutMs + kLineFlushMs - now, 0, timeout));
            // Timeouts and interrupted polls go straight back to advancing the clock and checking
            // stop.
            if (::poll(p, static_cast<nfds_t>(np), timeout) <= 0) continue;
            // When both listeners are ready in one pass, the line listener is accepted; the
            // adapter waits, as it is not polled while a connection is up.
            if (iLine >= 0 && (p[iLine].revents & POLLIN)) {
                if (const int fd = ::accept4(lineL, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) start(fd, false);
            } else if (iAdapter >= 0 && (p[iAdapter].revents & POLLIN)) {
                if (const int fd = ::accept4(adapterL, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) start(fd, true);
            }
            // Any event, POLLHUP or POLLERR included, leads to recv, whose 0 or error ends the
            // connection.
            if (iConn >= 0 && p[iConn].revents != 0) {
                const ssize_t n = ::recv(conn.fd, buf, sizeof buf, 0);
                if (n > 0)
                    received(buf, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    hangUp("closed by the PC");
            }
            // Discovery is answered whether or not a connection is up.
            if (iUdp >= 0 && (p[iUdp].revents & POLLIN)) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                static constexpr unsigned char kQuery[4] = {0x00, 0x00, 0x00, 0xF8};
                // Only a 4-byte datagram equal to kQuery gets a reply, sent back to the sender's
                // address.
                if (n == 4 && std::memcmp(buf, kQuery, 4) == 0) {
                    unsigned char reply[30] = {};
                    reply[3] = 0xF9;
                    // The 30-byte reply is zero but for byte 3 and the adapter's bound port, low
                    // byte at 24 and high byte at 25; without --adapter-listen that port is 0.
                    reply[24] = static_cast<unsigned char>(adapterBound & 0xFF);
                    reply[25] = static_cast<unsigned char>((adapterBound >> 8) & 0xFF);
                    ::sendto(udp, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), len);
                }
            }
        }
        // On stop the connection's socket is closed without disconnecting the controller.
        if (conn.fd >= 0) ::close(conn.fd);
    }
    // On a normal stop the listeners and the UDP socket are closed here and 0 is returned.
    for (int fd : {lineL, adapterL, udp})
        if (fd >= 0) ::close(fd);
    return 0;

failed:
    std::fprintf(stderr, "kyren-sim: %s\n", error.c_str());
    for (int fd : {lineL, adapterL, udp})
        if (fd >= 0) ::close(fd);
    return 1;
}

}  // namespace kr::sim

/*
 * Finds serial-to-Ethernet adapters by broadcasting a query over UDP and collecting the replies.
 * searchAdapters owns the socket and the timing loop, and hands each datagram, with its sender's
 * address, to AdapterList::offer, which checks the reply and keeps adapters not seen before. Each
 * new adapter resets the round countdown, so the search ends only after o.rounds quiet intervals
 * in a row. lines() then turns the list into text.
 */
#include "platform/AdapterSearch.h"

#include <poll.h>

#include <asio.hpp>

#include <array>

#include "platform/TcpSocket.h"

namespace kr {

namespace {
constexpr std::uint8_t kReplyCode = 0xF9;
constexpr std::size_t kMinReply = 26;
constexpr const char* kAdapterMessage = "(Possible Lantronix XPort)";
}  // namespace

bool AdapterList::offer(std::string_view d, const std::string& sender) {
    // Bytes 3, 24 and 25 are read below, so a reply shorter than kMinReply (26 bytes) is dropped
    // before any byte is touched.
    if (d.size() < kMinReply || static_cast<std::uint8_t>(d[3]) != kReplyCode) return false;
    TXPort x;
    x.cCode = static_cast<std::uint8_t>(d[3]);
    x.nLen = static_cast<int>(d.size());
    x.sIPaddr = sender;
    // The port is little-endian: 0x50 at byte 24 and 0x00 at byte 25 give port 80.
    x.wTCPport = static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[24]) | (static_cast<std::uint8_t>(d[25]) << 8));
    x.sMessage = kAdapterMessage;
    // An adapter counts as already seen only when code, length, address and port all match. A
    // repeat only refreshes the message and returns false, so it grants no extra rounds.
    for (TXPort& known : list_)
        if (known.cCode == x.cCode && known.nLen == x.nLen && known.sIPaddr == x.sIPaddr && known.wTCPport == x.wTCPport) {
            known.sMessage = x.sMessage;
            return false;
        }
    // Once the list holds kMaxAdapters entries, a new adapter is dropped and also returns false.
    if (static_cast<int>(list_.size()) >= kMaxAdapters) return false;
    list_.push_back(std::move(x));
    return true;
}

std::vector<std::string> AdapterList::lines() const {
    std::vector<std::string> out;
    for (const TXPort& x : list_) out.push_back(x.sIPaddr + ":" + std::to_string(x.wTCPport) + "        " + x.sMessage);
    if (out.empty()) out.emplace_back("No devices found");
    return out;
}

std::vector<std::string> searchAdapters(const AdapterSearchOptions& o, AdapterList* found) {
    using asio::ip::udp;
    using Clock = std::chrono::steady_clock;
    AdapterList local;
    AdapterList& list = found ? *found : local;
    // An empty result from ipv4Decimal means the broadcast address cannot be used.
    const std::string target = ipv4Decimal(o.broadcast);
    if (target.empty() || o.port <= 0 || o.port > 65535) return {"ERR: not an IPv4 address and port: " + o.broadcast};

    asio::io_context io;
    udp::socket sock(io);
    asio::error_code ec;
    sock.open(udp::v4(), ec);
    if (!ec) sock.set_option(asio::socket_base::broadcast(true), ec);
    // Binding to port 0 lets the system pick a free local port, and replies come back to it.
    if (!ec) sock.bind(udp::endpoint(udp::v4(), 0), ec);
    if (ec) return {"ERR: " + ec.message()};
    const udp::endpoint dest(asio::ip::make_address_v4(target), static_cast<std::uint16_t>(o.port));
    static constexpr std::array<std::uint8_t, 4> kQuery{0x00, 0x00, 0x00, 0xF8};

    // The first query goes out only when due passes, one interval from now. With 3 rounds of 2000
    // ms and no new adapters, queries leave at 2, 4 and 6 s, and the loop ends at 8 s.
    int countdown = o.rounds;
    auto due = Clock::now() + o.interval;
    std::array<char, 1500> buf{};
    for (;;) {
        const auto now = Clock::now();
        if (now >= due) {
            if (countdown <= 0) break;
            --countdown;
            sock.send_to(asio::buffer(kQuery), dest, 0, ec);
            if (ec) return {"ERR: " + ec.message()};
            due = Clock::now() + o.interval;
            continue;
        }
        pollfd p{sock.native_handle(), POLLIN, 0};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        // The wait is at least 1 ms, so a remainder that rounds to 0 cannot spin. A timeout or
        // poll error goes back to check the clock.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, wait))) <= 0) continue;
        udp::endpoint from;
        const std::size_t n = sock.receive_from(asio::buffer(buf), from, 0, ec);
        if (ec) continue;
        if (list.offer(std::string_view(buf.data(), n), from.address().to_string())) countdown = o.rounds;
        due = Clock::now() + o.interval;  // each reply restarts the wait
    }
    return list.lines();
}

}  // namespace kr

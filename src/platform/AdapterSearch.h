#pragma once
// Search for serial-to-Ethernet adapters: a 4-byte query broadcast on UDP, and the
// adapters' replies collected into a short list.
//
// The query (00 00 00 F8) goes to port 30718 of the broadcast address three times, two
// seconds apart; each new adapter found grants three more rounds. A reply counts when it
// is longer than 25 bytes with F9 in its fourth byte; the adapter's TCP port is the 16-bit
// little-endian value at bytes 24..25. The socket's own port is the system's choice, so
// two searches never collide; replies come back to it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

struct TXPort {
    std::uint8_t cCode = 0;
    int nLen = 0;
    std::string sIPaddr;
    std::uint16_t wTCPport = 0;
    std::string sMessage;
};

// The search results: at most 19 adapters, a repeated reply only refreshes its message.
class AdapterList {
public:
    static constexpr int kMaxAdapters = 19;
    // Takes one datagram from sender; true when it named an adapter not seen before.
    bool offer(std::string_view datagram, const std::string& sender);
    const std::vector<TXPort>& adapters() const { return list_; }
    // "address:port        message" per adapter, or "No devices found".
    std::vector<std::string> lines() const;

private:
    std::vector<TXPort> list_;
};

struct AdapterSearchOptions {
    std::string broadcast = "255.255.255.255";
    int port = 30718;
    std::chrono::milliseconds interval{2000};
    int rounds = 3;
};

// Runs the whole search on the calling thread. On a socket fault the list holds one line,
// "ERR: " and the fault.
std::vector<std::string> searchAdapters(const AdapterSearchOptions& options, AdapterList* found = nullptr);

}  // namespace kr

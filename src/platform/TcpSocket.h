#pragma once
// One TCP connection driven by its own I/O thread (Asio), for the engine's network links.
//
// The engine thread never blocks on the network: listen() binds at once and accepts in the
// background, connect() starts a non-blocking connect whose outcome is read from state()
// at the next tick, writes are queued and sent by the I/O thread, and received bytes wait
// in a bounded buffer until the engine takes them. The I/O thread only fills that buffer
// and the state; it never touches the engine.
//
// A server accepts one peer and then closes its listener, so nobody else can connect while
// the controller is in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

// A dotted IPv4 address with each part read as a decimal number ("192.168.001.010" is
// 192.168.1.10, never octal). Empty when it is not four parts of 0..255.
std::string ipv4Decimal(std::string_view text);

class TcpStream {
public:
    enum class State : std::uint8_t {
        Closed,      // nothing open
        Listening,   // waiting for the one peer
        Connecting,  // connect in progress
        Connected,   // bytes flow
        PeerClosed,  // the peer ended the connection in good order
        Failed,      // a connect or a socket fault; error() says which
    };

    // Received bytes wait in a buffer of this size; reading pauses while it is full.
    static constexpr std::size_t kRxCapacity = 1u << 20;

    TcpStream();
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Binds and listens (address "" or all zeros: every interface; port 0: the system
    // chooses, see boundPort). False with a text when the address cannot be bound.
    bool listen(const std::string& address, int port, std::string& error);
    int boundPort() const;
    // Starts connecting; false with a text when the address is no IPv4 address.
    bool connect(const std::string& address, int port, std::string& error);
    // Ends the connection (and the listener); queued bytes both ways are dropped.
    void close();

    State state() const;
    std::string error() const;
    // "address:port" of the peer once connected.
    std::string peer() const;
    // Number of connections accepted or made since the stream was created.
    int connections() const;

    // Queues bytes for sending (ignored unless connected).
    void write(std::string_view bytes);
    // Bytes queued but not yet handed to the system.
    std::size_t txPending() const;
    // Received bytes waiting, and taking up to max of them.
    std::size_t rxCount() const;
    std::string take(std::size_t max = kRxCapacity);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kr

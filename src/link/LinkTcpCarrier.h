#pragma once
// The character carriers of the network links, as the engine sees them (IPort).
//
// LineCarrier: the server and client links. The engine's characters go into a translation
// queue, which cuts them into escaped lines; the pump writes one line per tick, ended by
// CR LF. Received bytes are split into lines at CR or LF (empty lines are nothing) and
// queued for the engine to read as characters. A line longer than kMaxLine is cut, so a
// peer that never ends its lines cannot grow the buffer without bound.
//
// In binary use (frames, file pages, flash blocks) a CR or ESC among the bytes must not
// cut the line and nothing may wait for one: the queue escapes every byte and cuts a line
// only on flushBinary, so a frame or a page travels as one line, sent when it is complete.
//
// RawCarrier: J1 over IP. Bytes pass unchanged both ways; what the engine puts in a tick
// leaves at the end of that tick (flush).
#include <cstdint>
#include <string>

#include "link/SerParStr.h"
#include "platform/IPort.h"
#include "platform/TcpSocket.h"

namespace kr {

class LineCarrier final : public IPort {
public:
    static constexpr std::size_t kMaxLine = 64u * 1024u;

    explicit LineCarrier(TSerParStr& queue) : q_(queue) {}

    void attach(TcpStream* stream) { stream_ = stream, partial_.clear(), inbox_.clear(); }
    void setOpen(bool open) { open_ = open; }

    // Moves received lines into the queue, then writes one outgoing line; true when a
    // line came in or went out.
    bool pump();
    // Drops what waits to be sent (a new peer must not get an earlier peer's lines).
    void dropOutgoing();

    bool open(const SerialSettings&, std::string&) override { return true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    std::size_t rxCount() override;
    int getc() override;
    bool putc(std::uint8_t c) override;
    std::size_t txPending() override;
    void txClear() override {}
    bool setDtr(bool, std::string&) override { return true; }
    bool setRts(bool, std::string&) override { return true; }
    bool sendBreak(int, std::string&) override { return true; }
    void setBinaryUse(bool on) override;
    void flushBinary() override;

private:
    bool takeReceived();

    TSerParStr& q_;
    TcpStream* stream_ = nullptr;
    bool open_ = false;
    std::string inbox_;    // received bytes not yet split (kept while the queue is full)
    std::string partial_;  // received bytes of a line not yet ended
};

class RawCarrier final : public IPort {
public:
    void attach(TcpStream* stream) { stream_ = stream, rx_.clear(), rxAt_ = 0, tx_.clear(); }
    void setOpen(bool open) { open_ = open; }
    void flush();

    bool open(const SerialSettings&, std::string&) override { return true; }
    void close() override { open_ = false; }
    // Open while the adapter is connected, and until what it sent before it went has been read.
    bool isOpen() const override;
    std::size_t rxCount() override;
    int getc() override;
    bool putc(std::uint8_t c) override;
    std::size_t txPending() override;
    void txClear() override { tx_.clear(); }
    bool setDtr(bool, std::string&) override { return true; }
    bool setRts(bool, std::string&) override { return true; }
    bool sendBreak(int, std::string&) override { return true; }
    void flushBinary() override { flush(); }

private:
    void refill();

    TcpStream* stream_ = nullptr;
    bool open_ = false;
    std::string rx_;
    std::size_t rxAt_ = 0;
    std::string tx_;
};

}  // namespace kr

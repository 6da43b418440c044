/*
 * Implements TcpStream over an Asio io_context that runs on a private thread; socket work is
 * started on that thread, and a mutex guards the state shared with the caller. Public calls either
 * take the mutex to read or change shared fields, or hand work to the I/O thread through runSync
 * and wait until it has run. Each listen, connect or close bumps a generation number, and every
 * handler carries the generation it was started under, so completions from an older connection
 * change nothing. Received bytes pile up in rx until take drains them. Outgoing chunks queue in tx
 * and are written one at a time by a writeNext chain.
 */
#include "platform/TcpSocket.h"

#include <asio.hpp>

#include <array>
#include <cctype>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace kr {

std::string ipv4Decimal(std::string_view text) {
    std::string out;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return {};
        int value = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i] - '0');
            // The digit limit is checked as each digit is read, so "0001" fails on its fourth
            // digit even though its value is small.
            if (++digits > 3 || value > 255) return {};
            ++i;
        }
        out += (parts ? "." : "") + std::to_string(value);
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return {};
            ++i;
        }
    }
    // Trailing text of any kind, even one space, rejects the whole address.
    return i == text.size() ? out : std::string();
}

using asio::ip::tcp;

struct TcpStream::Impl {
    asio::io_context io;
    // Keeps io.run() from returning while no work is pending, so the thread lives until the
    // destructor resets the guard.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    tcp::socket socket{io};
    std::thread thread;

    mutable std::mutex mu;
    // The fields from state through writing are shared with the caller's thread and touched only
    // under mu.
    State state = State::Closed;
    std::string error, peer;
    int boundPort = 0;
    int connections = 0;
    unsigned generation = 0;  // handlers of an earlier connection find it changed and stop
    std::string rx;
    bool rxPaused = false;
    std::deque<std::string> tx;
    // Bytes queued by write and not yet completed; each finished chunk subtracts its size.
    std::size_t txBytes = 0;
    // True while a writeNext chain is running or posted, so write starts at most one chain.
    bool writing = false;
    std::array<char, 16384> buf{};

    // thread is declared after io and work, so both exist when it starts running the context.
    Impl() : thread([this] { io.run(); }) {}
    // The close is run on the I/O thread first; only then are the guard dropped, the context
    // stopped and the thread joined. Stopping first would leave runSync's posted job unrun and its
    // wait endless.
    ~Impl() {
        runSync([this] { closeOnIo(); });
        work.reset();
        io.stop();
        thread.join();
    }

    // Posts fn to the I/O thread and blocks until it has run, so fn may capture locals by
    // reference. Calling it from the I/O thread itself would wait forever on a job that thread
    // must run.
    template <class F>
    void runSync(F fn) {
        std::promise<void> done;
        asio::post(io, [&] {
            fn();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Bumping generation orphans every pending handler of the old socket: their cancelled
    // completions arrive with a stale generation and are ignored. error, peer and connections are
    // left as they were.
    void closeOnIo() {
        asio::error_code ec;
        acceptor.close(ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        std::lock_guard lk(mu);
        ++generation;
        state = State::Closed;
        rx.clear();
        tx.clear();
        txBytes = 0;
        writing = false;
        rxPaused = false;
    }

    // End-of-stream means the peer closed in order and becomes PeerClosed. Any other error, such
    // as a refused connect or a failed accept, becomes Failed with the system's message.
    void fault(unsigned gen, const asio::error_code& ec) {
        std::lock_guard lk(mu);
        if (gen != generation) return;
        if (ec == asio::error::eof) {
            state = State::PeerClosed;
            error = "Connection closed gracefully";
        } else {
            state = State::Failed;
            error = ec.message();
        }
    }

    void connected(unsigned gen) {
        asio::error_code ec;
        const auto ep = socket.remote_endpoint(ec);
        {
            std::lock_guard lk(mu);
            if (gen != generation) return;
            state = State::Connected;
            // A remote_endpoint failure still counts as connected, with "?" as the peer.
            peer = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
            ++connections;
        }
        read(gen);
    }

    void read(unsigned gen) {
        socket.async_read_some(asio::buffer(buf), [this, gen](const asio::error_code& ec, std::size_t n) {
            if (ec) return fault(gen, ec);
            std::lock_guard lk(mu);
            if (gen != generation) return;
            rx.append(buf.data(), n);
            // Pausing when less than one buffer of room is left keeps rx within kRxCapacity. A
            // read is only started while rx is at most 1 MiB minus 16 KiB, and one read adds at
            // most 16 KiB.
            if (rx.size() + buf.size() > kRxCapacity) {
                rxPaused = true;  // the engine resumes reading once it has taken some
                return;
            }
            asio::post(io, [this, gen] { read(gen); });
        });
    }

    // Each completion calls writeNext again, so the chain ends, clearing writing, only when the
    // queue is empty or the connection has changed.
    void writeNext(unsigned gen) {
        std::unique_lock lk(mu);
        if (gen != generation || tx.empty()) {
            writing = false;
            return;
        }
        writing = true;
        // The chunk moves into a shared_ptr held by the handler, which keeps its bytes alive until
        // async_write completes.
        auto chunk = std::make_shared<std::string>(std::move(tx.front()));
        tx.pop_front();
        lk.unlock();
        asio::async_write(socket, asio::buffer(*chunk), [this, gen, chunk](const asio::error_code& ec, std::size_t) {
            {
                std::lock_guard lk2(mu);
                // A chunk is counted off on failure as well as on success.
                if (gen == generation) txBytes -= std::min(txBytes, chunk->size());
            }
            if (ec) {
                {
                    std::lock_guard lk2(mu);
                    if (gen == generation) writing = false;
                }
                // After a fault the rest of tx stays queued; write adds nothing more once state
                // has left Connected.
                return fault(gen, ec);
            }
            writeNext(gen);
        });
    }
};

TcpStream::TcpStream() : impl_(std::make_unique<Impl>()) {}
TcpStream::~TcpStream() = default;

bool TcpStream::listen(const std::string& address, int port, std::string& error) {
    // An empty address binds every interface; any other must pass ipv4Decimal. Port 0 passes here
    // and lets the system choose.
    const std::string addr = address.empty() ? std::string("0.0.0.0") : ipv4Decimal(address);
    if (addr.empty() || port < 0 || port > 65535) {
        error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return false;
    }
    bool ok = false;
    impl_->runSync([&] {
        // Any earlier connection or listener is torn down first, which also moves to a new
        // generation.
        impl_->closeOnIo();
        asio::error_code ec;
        const tcp::endpoint ep(asio::ip::make_address_v4(addr, ec), static_cast<std::uint16_t>(port));
        auto& acc = impl_->acceptor;
        if (!ec) acc.open(ep.protocol(), ec);
        if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acc.bind(ep, ec);
        // A backlog of one, since a single peer is accepted.
        if (!ec) acc.listen(1, ec);
        if (ec) {
            error = ec.message();
            asio::error_code ignore;
            acc.close(ignore);
            return;
        }
        const unsigned gen = [&] {
            std::lock_guard lk(impl_->mu);
            impl_->state = State::Listening;
            // Read back so that a port 0 request reports the port the system chose.
            impl_->boundPort = acc.local_endpoint().port();
            impl_->error.clear();
            return impl_->generation;
        }();
        acc.async_accept(impl_->socket, [this, gen](const asio::error_code& aec) {
            if (aec) return impl_->fault(gen, aec);
            asio::error_code ignore;
            impl_->acceptor.close(ignore);  // one controller at a time
            impl_->connected(gen);
        });
        ok = true;
    });
    return ok;
}

int TcpStream::boundPort() const {
    std::lock_guard lk(impl_->mu);
    return impl_->boundPort;
}

bool TcpStream::connect(const std::string& address, int port, std::string& error) {
    const std::string addr = ipv4Decimal(address);
    // Port 0 is rejected here, unlike in listen. A true result only means the attempt started; its
    // outcome shows later in state().
    if (addr.empty() || port <= 0 || port > 65535) {
        error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return false;
    }
    impl_->runSync([&] {
        impl_->closeOnIo();
        const unsigned gen = [&] {
            std::lock_guard lk(impl_->mu);
            impl_->state = State::Connecting;
            impl_->error.clear();
            return impl_->generation;
        }();
        // addr is already a canonical dotted quad from ipv4Decimal, so no error code is asked for.
        const tcp::endpoint ep(asio::ip::make_address_v4(addr), static_cast<std::uint16_t>(port));
        impl_->socket.async_connect(ep, [this, gen](const asio::error_code& ec) {
            if (ec) return impl_->fault(gen, ec);
            impl_->connected(gen);
        });
    });
    return true;
}

void TcpStream::close() {
    impl_->runSync([this] { impl_->closeOnIo(); });
}

TcpStream::State TcpStream::state() const {
    std::lock_guard lk(impl_->mu);
    return impl_->state;
}

std::string TcpStream::error() const {
    std::lock_guard lk(impl_->mu);
    return impl_->error;
}

std::string TcpStream::peer() const {
    std::lock_guard lk(impl_->mu);
    return impl_->peer;
}

int TcpStream::connections() const {
    std::lock_guard lk(impl_->mu);
    return impl_->connections;
}

void TcpStream::write(std::string_view bytes) {
    if (bytes.empty()) return;
    std::lock_guard lk(impl_->mu);
    if (impl_->state != State::Connected) return;
    impl_->tx.emplace_back(bytes);
    impl_->txBytes += bytes.size();
    // writeNext is posted only when no chain is running, and it carries the current generation, so
    // a close in between discards it.
    if (!impl_->writing) {
        impl_->writing = true;
        const unsigned gen = impl_->generation;
        asio::post(impl_->io, [this, gen] { impl_->writeNext(gen); });
    }
}

std::size_t TcpStream::txPending() const {
    std::lock_guard lk(impl_->mu);
    return impl_->txBytes;
}

std::size_t TcpStream::rxCount() const {
    std::lock_guard lk(impl_->mu);
    return impl_->rx.size();
}

std::string TcpStream::take(std::size_t max) {
    std::lock_guard lk(impl_->mu);
    std::string out;
    // When everything fits, rx is swapped out whole instead of copied.
    if (impl_->rx.size() <= max) {
        out.swap(impl_->rx);
    } else {
        out = impl_->rx.substr(0, max);
        impl_->rx.erase(0, max);
    }
    // A paused reader resumes once a full buffer fits again, with a read started under the current
    // generation.
    if (impl_->rxPaused && impl_->rx.size() + impl_->buf.size() <= kRxCapacity) {
        impl_->rxPaused = false;
        const unsigned gen = impl_->generation;
        asio::post(impl_->io, [this, gen] { impl_->read(gen); });
    }
    return out;
}

}  // namespace kr

/*
 * start() builds a fresh Impl holding the server, its thread, the bound port, the page and the
 * event sink. It then configures the server, binds it and runs listen_after_bind on its own
 * thread. stop() stops the server, joins that thread and drops the Impl. The handlers capture the
 * raw Impl pointer, which stays valid because stop() joins before impl_ is reset.
 */
#include "platform/HttpTestServer.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/TcpSocket.h"

namespace kr {

struct HttpTestServer::Impl {
    httplib::Server server;
    std::thread thread;
    std::atomic<int> port{0};
    std::string page;
    EventSink sink;
};

HttpTestServer::HttpTestServer() = default;

HttpTestServer::~HttpTestServer() { stop(); }

bool HttpTestServer::start(const std::string& address, int port, std::string page, EventSink sink,
                           std::string& error) {
    stop();
    // An empty result from ipv4Decimal is refused as not an IPv4 address.
    const std::string addr = address.empty() ? std::string("0.0.0.0") : ipv4Decimal(address);
    if (addr.empty() || port < 0 || port > 65535) {
        error = "not an IPv4 address and port: " + address + ":" + std::to_string(port);
        return false;
    }
    impl_ = std::make_unique<Impl>();
    impl_->page = std::move(page);
    impl_->sink = std::move(sink);
    Impl* im = impl_.get();
    auto& svr = im->server;
    // One request per connection, no bodies, short waits: a stray client cannot hold the
    // page up or feed it unbounded data.
    svr.set_keep_alive_max_count(1);
    svr.set_payload_max_length(0);
    svr.set_read_timeout(5, 0);
    svr.set_write_timeout(5, 0);
    // Answers every request before routing, so no routes are registered and every path gets the
    // same page.
    svr.set_pre_routing_handler([im](const httplib::Request& req, httplib::Response& res) {
        im->sink(Event::ClientConnected);
        if (req.method == "GET" || req.method == "HEAD") {
            // The library leaves the body out of a HEAD response and keeps its length.
            res.set_content(im->page, "text/html");
            im->sink(Event::FileServed);
        } else {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
        }
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    svr.set_logger([im](const httplib::Request&, const httplib::Response&) { im->sink(Event::ClientDisconnected); });
    // With port 0, bind_to_any_port returns the port the system chose. Otherwise bound is the
    // given port, or -1 when binding fails.
    const int bound = port == 0 ? svr.bind_to_any_port(addr) : (svr.bind_to_port(addr, port) ? port : -1);
    if (bound <= 0) {
        error = "cannot listen on " + addr + ":" + std::to_string(port);
        impl_.reset();
        return false;
    }
    im->port = bound;
    im->thread = std::thread([im] { im->server.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    for (int i = 0; i < 400 && !im->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

void HttpTestServer::stop() {
    if (!impl_) return;
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_.reset();
}

bool HttpTestServer::running() const { return impl_ != nullptr; }

int HttpTestServer::boundPort() const { return impl_ ? impl_->port.load() : 0; }

}  // namespace kr

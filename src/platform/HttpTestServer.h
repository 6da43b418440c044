#pragma once
// A one-page HTTP server on its own thread: whoever reaches it gets the same page, so a
// remote tester can prove that the PC's port is reachable from outside.
//
// GET (any path) returns the page; HEAD returns its headers only; any other method is
// answered 405, a malformed request 400. Requests are bounded (request line and headers
// by the library's limits, bodies refused), and the connection is closed after each
// response. What happens is reported through the event callback, on the server's thread.
#include <functional>
#include <memory>
#include <string>

namespace kr {

class HttpTestServer {
public:
    enum class Event { ClientConnected, FileServed, ClientDisconnected };
    using EventSink = std::function<void(Event)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Binds (address "" or all zeros: every interface; port 0: the system chooses) and
    // serves in the background. False with a text when it cannot bind.
    bool start(const std::string& address, int port, std::string page, EventSink sink, std::string& error);
    void stop();
    bool running() const;
    int boundPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kr

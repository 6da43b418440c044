#pragma once
// A local request/response server under a name: a Unix domain stream socket in a folder
// only this user can enter ($XDG_RUNTIME_DIR/kyrenlink, or /tmp/kyrenlink-<uid> when that
// is not set), the socket itself mode 0600. One thread of its own serves up to kMaxClients
// clients at once (more wait in the backlog), so a silent client delays nobody else; a
// client sends requests of text lines, each ended by an empty line, and gets one reply per
// request. A request larger than kMaxRequest, or one not complete within kIdleTimeout of
// the connection or of the last reply (however slowly its bytes trickle in), ends the
// connection (the oversized request still gets a reply, marked incomplete, so the client
// learns why).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kr::platform {

struct LocalClient;

class LocalServer {
public:
    // The reply to one request; `complete` is false when the request was cut at kMaxRequest.
    using Handler = std::function<std::string(std::string_view request, bool complete)>;
    using OnConnect = std::function<void()>;

    static constexpr std::size_t kMaxRequest = 4096;
    static constexpr std::chrono::milliseconds kIdleTimeout{5000};
    static constexpr std::size_t kMaxClients = 16;
    static constexpr int kBacklog = 64;

    LocalServer() = default;
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // A name is 1..64 characters, letters, digits and ". _ -", and not "." or "..".
    static bool validName(std::string_view name, std::string& why);
    // The folder of the sockets (not created here) and the socket of `name`.
    static std::string folder();
    static std::string socketPath(std::string_view name);

    // Creates the folder (0700, ours, not a link), binds and listens. Fails when the name is
    // bad or another server already answers under it; a dead socket left behind is replaced.
    bool start(std::string_view name, Handler handler, OnConnect onConnect, std::string& error);
    // Stops listening, ends the thread and removes the socket.
    void stop();
    bool listening() const { return listening_.load(); }
    std::string path() const;

private:
    void serve();
    // Reads what one client sent and answers its complete requests.
    void serveClient(LocalClient& c);

    Handler handler_;
    OnConnect onConnect_;
    int listenFd_ = -1;
    int wakeFd_ = -1;  // eventfd: stop() wakes the thread
    std::string path_;
    mutable std::mutex mutex_;
    std::atomic<bool> listening_{false};
    std::thread thread_;
};

// A client for tests and scripts: sends `request` (which should end with an empty line) to
// the server under `name` and returns its reply (up to the reply's empty line). False with
// the reason on failure.
bool askLocalServer(std::string_view name, std::string_view request, std::string& reply, std::string& error);

}  // namespace kr::platform

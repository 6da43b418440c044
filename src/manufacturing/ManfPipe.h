#pragma once
// The production pipe server: a test station or a line controller asks the program, by a
// name given on the window's command line, whether it runs and which version it is.
//
// A request is text lines NAME=VALUE ended by an empty line. Its integer MANFCOMMAND 1000
// is answered
//     ID:<n>
//     MANFRESPONSE=1000
//     STRVAL1=<the program's version>
//     (empty line)
// and any other command, or a request without a readable MANFCOMMAND, with
//     ID:<n>
//     MANFRESPONSE=-1
//     (empty line)
// where n counts the requests since the server started (1 for the first). The transport
// is a local socket named after the pipe (platform/LocalServer.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kr::platform {
class LocalServer;
}

namespace kr::manf {

inline constexpr int kManfCommandVersion = 1000;

// The reply to one request (`complete` false: the request was cut for its size).
std::string manfPipeReply(std::string_view request, bool complete, std::uint64_t id, std::string_view version);

class ManfPipe {
public:
    explicit ManfPipe(std::string version);
    ~ManfPipe();
    ManfPipe(const ManfPipe&) = delete;
    ManfPipe& operator=(const ManfPipe&) = delete;

    // Starts listening under `name`; false with the reason (bad name, name in use).
    bool start(const std::string& name, std::string& error);
    void stop();
    bool listening() const;
    const std::string& name() const { return name_; }
    std::string path() const;  // the socket, for clients
    std::uint64_t requestCount() const { return count_.load(); }

    std::uint64_t connectionCount() const { return connections_.load(); }

    // Called on the server's own thread when a client connects (the page's lamp lights
    // for a moment), and for each request as it is answered, with the request count. May
    // be set or cleared at any time (a window posts them on to its own thread).
    void setOnConnection(std::function<void()> onConnection);
    void setOnRequest(std::function<void(std::uint64_t)> onRequest);

private:
    std::string version_;
    std::string name_;
    std::atomic<std::uint64_t> count_{0};
    std::atomic<std::uint64_t> connections_{0};
    std::mutex callbacks_;
    std::function<void()> onConnection_;
    std::function<void(std::uint64_t)> onRequest_;
    std::unique_ptr<platform::LocalServer> server_;
};

// The program's pipe server, when the command line started one (else null). The window
// sets it at start-up; the Manufacturing page reads it for its lamp and label.
ManfPipe* manfPipe();
void setManfPipe(ManfPipe* pipe);

}  // namespace kr::manf

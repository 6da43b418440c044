/*
 * Serves requests over a Unix socket named by a pipe name inside a per-user folder, and asks such
 * a server as a client. start() checks the name and folder, replaces a leftover socket only when
 * nothing answers on it, binds, and runs serve() on its own thread; stop() wakes that thread
 * through an eventfd, joins it and removes the socket. serve() polls the eventfd, the listening
 * socket and every client together, and serveClient() splits each client's bytes into requests
 * ended by an empty line, passing each to the handler and sending back its reply. askLocalServer()
 * sends one request and reads until the reply holds an empty line.
 */
#include "platform/LocalServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/core.h>

namespace kr::platform {

namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copying size()+1 bytes takes the terminating NUL too, so a path must leave room for it in
// sun_path.
bool fillAddress(const std::string& path, sockaddr_un& addr, std::string& error) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = fmt::format("the socket path {} is too long", path);
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The folder of the sockets: made when missing, and only ever ours alone.
bool ensureFolder(const std::string& dir, std::string& error) {
    // EEXIST is accepted because the kind, owner and mode of whatever is there are checked next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = sysError("cannot create " + dir);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path is refused below instead of
    // being used.
    if (::lstat(dir.c_str(), &st) != 0) {
        error = sysError("cannot look at " + dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = fmt::format("{} is not a folder of this user; not using it", dir);
        return false;
    }
    // Only a folder with some group or other permission bit is changed; one already at 0700 is
    // left as it is.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        error = sysError("cannot close " + dir + " to other users");
        return false;
    }
    return true;
}

// Sends all of `text`; false when the client is gone or stopped reading.
bool sendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL makes a vanished peer give an error here instead of a SIGPIPE to the
        // process.
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Nothing sent, or any error other than EINTR (including EAGAIN on a full non-blocking
        // socket or an expired send timeout) ends the attempt.
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void setTimeouts(int fd, std::chrono::milliseconds t) {
    timeval tv{};
    // Splits the duration into seconds and microseconds: 2500 ms gives 2 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

bool LocalServer::validName(std::string_view name, std::string& why) {
    if (name.empty() || name.size() > 64) {
        why = "a pipe name has 1 to 64 characters";
        return false;
    }
    // A name of "." alone would pass the character check below, so it is refused here with "..".
    if (name == "." || name == ".." || name.find("..") != std::string_view::npos) {
        why = fmt::format("the pipe name \"{}\" may not hold \"..\"", name);
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '.' || c == '_' || c == '-')) {
            why = fmt::format("the pipe name \"{}\" may hold only letters, digits and . _ - (no \"/\")", name);
            return false;
        }
    }
    return true;
}

std::string LocalServer::folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is ignored; the /tmp fallback carries the user id, so user 1000
    // gets /tmp/kyrenlink-1000.
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/kyrenlink";
    return fmt::format("/tmp/kyrenlink-{}", ::getuid());
}

std::string LocalServer::socketPath(std::string_view name) { return folder() + "/" + std::string(name); }

LocalServer::~LocalServer() { stop(); }

std::string LocalServer::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool LocalServer::start(std::string_view name, Handler handler, OnConnect onConnect, std::string& error) {
    if (listening_.load()) {
        error = "the server is already listening";
        return false;
    }
    if (!validName(name, error)) return false;
    const std::string dir = folder();
    if (!ensureFolder(dir, error)) return false;
    const std::string path = socketPath(name);
    sockaddr_un addr{};
    if (!fillAddress(path, addr, error)) return false;

    struct stat st {};
    // An existing entry is replaced only when it is a socket that refuses a connection, so a
    // running server keeps its socket.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = fmt::format("{} exists and is not a socket; not replacing it", path);
            return false;
        }
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (alive) {
            error = fmt::format("another program already serves the pipe \"{}\" ({})", name, path);
            return false;
        }
        ::unlink(path.c_str());  // left behind by a server that is gone
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = sysError("cannot create a socket");
        return false;
    }
    // The socket is limited to this user by chmod before listen lets any client connect.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        error = sysError("cannot listen on " + path);
        ::close(fd);
        return false;
    }
    // stop() writes to this eventfd to wake serve() out of poll.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        error = sysError("cannot create an event");
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    // Members are set only once every resource exists, so a failed start leaves the server
    // untouched; listening_ is stored before the thread starts so serve()'s loop runs at least
    // once.
    handler_ = std::move(handler);
    onConnect_ = std::move(onConnect);
    listenFd_ = fd;
    wakeFd_ = wake;
    {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    listening_.store(true);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void LocalServer::stop() {
    // A server never started or already stopped has no joinable thread, which lets the destructor
    // call stop() in every case.
    if (!thread_.joinable()) return;
    listening_.store(false);
    const std::uint64_t one = 1;
    // Any nonzero eventfd counter raises POLLIN, so the result of the write is not needed.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    // path_ is removed and cleared under the mutex, so a concurrent path() sees either the full
    // old path or an empty one.
    std::lock_guard lock(mutex_);
    ::unlink(path_.c_str());
    path_.clear();
}

// One client of the server: what it has sent so far and when its current request must be
// complete.
struct LocalClient {
    int fd = -1;
    std::string pending;
    // Deadline for the client's current request; each reply sent moves it kIdleTimeout ahead.
    std::chrono::steady_clock::time_point due;
    // Set when the client closed, failed a send or overflowed; the serve loop closes it on its
    // next pass.
    bool done = false;
};

void LocalServer::serve() {
    using Clock = std::chrono::steady_clock;
    std::vector<LocalClient> clients;
    std::vector<pollfd> p;
    while (listening_.load()) {
        // A full house takes no new client until one leaves; they wait in the backlog.
        const bool accepting = clients.size() < kMaxClients;
        // Entry 0 is the wake eventfd, entry 1 the listening socket (-1, which poll skips, when
        // full), and client i sits at i+2.
        p.assign({{wakeFd_, POLLIN, 0}, {accepting ? listenFd_ : -1, POLLIN, 0}});
        auto wait = Clock::time_point::max();
        for (const LocalClient& c : clients) {
            p.push_back({c.fd, POLLIN, 0});
            wait = std::min(wait, c.due);
        }
        int timeout = -1;
        // Poll waits until the nearest deadline plus 1 ms, clamped to 0..60000: a deadline 250.4
        // ms away gives 250+1 = 251 ms, so poll does not return just before it.
        if (wait != Clock::time_point::max())
            timeout = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(wait - Clock::now()).count() + 1, 0, 60000));
        if (::poll(p.data(), p.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event on the eventfd means stop() asked the thread to end.
        if (p[0].revents != 0) break;
        for (std::size_t i = 0; i < clients.size(); ++i)
            if (p[i + 2].revents != 0) serveClient(clients[i]);
        const auto now = Clock::now();
        for (LocalClient& c : clients) {
            // A client whose request is not complete in time is dropped, whether it is
            // silent or sends a byte now and then: it cannot hold a place for ever.
            if (c.done || now >= c.due) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        // Clients are erased only after the serving loop, so their indices matched the p entries
        // while being served.
        std::erase_if(clients, [](const LocalClient& c) { return c.fd < 0; });
        if (accepting && (p[1].revents & POLLIN) != 0) {
            // SOCK_NONBLOCK keeps one client's recv or send from holding up the others.
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (onConnect_) onConnect_();
                clients.push_back({fd, {}, Clock::now() + kIdleTimeout});
            }
        }
    }
    for (const LocalClient& c : clients) ::close(c.fd);
    // Also reached when poll fails, so listening_ then reports that nothing is served.
    listening_.store(false);
}

void LocalServer::serveClient(LocalClient& c) {
    char buf[1024];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    // Readiness with nothing to read leaves the client as it is until the next event.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // The client said all it had: a last request without its empty line is answered too.
        if (c.pending.find_first_not_of("\r\n \t") != std::string::npos) sendAll(c.fd, handler_(c.pending, true));
        c.done = true;
        return;
    }
    for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') c.pending += buf[i];  // CR LF line ends read as LF
    // Every complete request gets its reply, and the client its time for the next one.
    for (std::size_t end; (end = c.pending.find("\n\n")) != std::string::npos;) {
        // The request keeps the first newline of its ending; "a\nb\n\nc" gives the request
        // "a\nb\n" and leaves "c" pending.
        const std::string request = c.pending.substr(0, end + 1);
        c.pending.erase(0, end + 2);
        // The socket does not block: a client that does not read its replies is dropped.
        if (!sendAll(c.fd, handler_(request, true))) {
            c.done = true;
            return;
        }
        c.due = std::chrono::steady_clock::now() + kIdleTimeout;
    }
    // An unfinished request longer than kMaxRequest is answered from its first kMaxRequest bytes
    // with false, then the client is closed.
    if (c.pending.size() > kMaxRequest) {
        sendAll(c.fd, handler_(std::string_view(c.pending).substr(0, kMaxRequest), false));
        c.done = true;
    }
}

bool askLocalServer(std::string_view name, std::string_view request, std::string& reply, std::string& error) {
    reply.clear();
    if (!LocalServer::validName(name, error)) return false;
    sockaddr_un addr{};
    if (!fillAddress(LocalServer::socketPath(name), addr, error)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = sysError("cannot create a socket");
        return false;
    }
    // Both send and receive time out after kIdleTimeout, so a server that never answers cannot
    // block the caller for ever.
    setTimeouts(fd, LocalServer::kIdleTimeout);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok) error = sysError(fmt::format("nothing serves the pipe \"{}\"", name));
    if (ok && !sendAll(fd, request)) {
        error = sysError("cannot send the request");
        ok = false;
    }
    char buf[1024];
    while (ok && reply.find("\n\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = sysError("no reply");
            ok = false;
        }
        // A server closing the connection ends reading with ok still true, returning whatever
        // arrived even without its empty line.
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

}  // namespace kr::platform

/*
 * Answers production pipe requests. The local server passes each request in, and manfPipeReply
 * reads its MANFCOMMAND and builds the reply text. Meanwhile the ManfPipe object counts requests
 * and connections and passes each event to a callback that may be swapped at any time under a
 * mutex. A process-wide atomic pointer lets other code find the running server.
 */
#include "manufacturing/ManfPipe.h"

#include <atomic>
#include <charconv>
#include <optional>

#include <fmt/core.h>

#include "platform/LocalServer.h"

namespace kr::manf {

namespace {

// Strips spaces and tabs only. A string made only of blanks gives an empty view, and " \t7 " gives
// "7".
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The integer MANFCOMMAND of a request; none when it is missing or not a whole number.
std::optional<long long> manfCommand(std::string_view request) {
    std::optional<long long> command;
    while (!request.empty()) {
        const auto end = request.find('\n');
        const std::string_view line = request.substr(0, end);
        // Skips past the newline, or takes the rest when there is none, so the loop ends. Lines
        // after the blank end line are read as well.
        request.remove_prefix(end == std::string_view::npos ? request.size() : end + 1);
        const auto eq = line.find('=');
        // The key must match exactly after trimming, so "manfcommand" is ignored.
        if (eq == std::string_view::npos || trimmed(line.substr(0, eq)) != "MANFCOMMAND") continue;
        const std::string_view value = trimmed(line.substr(eq + 1));
        long long n = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The last MANFCOMMAND line wins, and an unreadable one clears an earlier value. Text
        // after the digits, as in "1000x", or a leading "+" makes the parse fail.
        command = ec == std::errc() && ptr == value.data() + value.size() && !value.empty()
                      ? std::optional<long long>(n)
                      : std::nullopt;
    }
    return command;
}

std::atomic<ManfPipe*> gPipe{nullptr};

}  // namespace

std::string manfPipeReply(std::string_view request, bool complete, std::uint64_t id, std::string_view version) {
    // A request that was cut for its size is never parsed and always gets -1.
    const auto command = complete ? manfCommand(request) : std::nullopt;
    if (command && *command == kManfCommandVersion)
        return fmt::format("ID:{}\nMANFRESPONSE={}\nSTRVAL1={}\n\n", id, kManfCommandVersion, version);
    return fmt::format("ID:{}\nMANFRESPONSE=-1\n\n", id);
}

ManfPipe::ManfPipe(std::string version) : version_(std::move(version)) {}

ManfPipe::~ManfPipe() {
    stop();
    // Serves as the expected value, so the global is cleared only if it still points at this
    // object.
    ManfPipe* self = this;
    gPipe.compare_exchange_strong(self, nullptr);  // the accessor never hands out a freed server
}

bool ManfPipe::start(const std::string& name, std::string& error) {
    // After a failed start there is no server, and the previous name stays in place.
    stop();
    auto server = std::make_unique<platform::LocalServer>();
    const auto handler = [this](std::string_view request, bool complete) {
        // Refused requests get ids too. The first id is 1, and a restart does not reset the count.
        const std::uint64_t id = ++count_;
        std::string reply = manfPipeReply(request, complete, id, version_);
        std::function<void(std::uint64_t)> cb;
        {
            // The callback is copied under the lock and run outside it, so a callback that calls a
            // setter does not lock the non-recursive mutex a second time.
            std::lock_guard lock(callbacks_);
            cb = onRequest_;
        }
        if (cb) cb(id);
        return reply;
    };
    const auto connected = [this] {
        ++connections_;
        std::function<void()> cb;
        {
            std::lock_guard lock(callbacks_);
            cb = onConnection_;
        }
        if (cb) cb();
    };
    if (!server->start(name, handler, connected, error)) return false;
    server_ = std::move(server);
    name_ = name;
    return true;
}

void ManfPipe::stop() {
    if (server_) server_->stop();
    server_.reset();
}

void ManfPipe::setOnConnection(std::function<void()> onConnection) {
    std::lock_guard lock(callbacks_);
    onConnection_ = std::move(onConnection);
}

void ManfPipe::setOnRequest(std::function<void(std::uint64_t)> onRequest) {
    std::lock_guard lock(callbacks_);
    onRequest_ = std::move(onRequest);
}

bool ManfPipe::listening() const { return server_ && server_->listening(); }

std::string ManfPipe::path() const { return server_ ? server_->path() : std::string(); }

ManfPipe* manfPipe() { return gPipe.load(); }
void setManfPipe(ManfPipe* pipe) { gPipe.store(pipe); }

}  // namespace kr::manf

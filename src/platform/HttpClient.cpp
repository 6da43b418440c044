/*
 * httpGet and httpPostForm fill in a cpp-httplib Request and pass it to request(). request()
 * splits the URL, sets up a Client with the time-outs and certificate verification, and collects
 * the body through a capped receiver. The send runs under a Watchdog that stops the client when
 * the total time is up. Failures are reported in a fixed order: an over-long body first, then the
 * total time, then the library's error. Anything else is ok, with the server's status and body.
 */
#include "platform/HttpClient.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace kr::platform {

namespace {

struct Target {
    std::string origin;  // scheme://host[:port]
    std::string host;
    std::string path;
};

bool split(const std::string& url, Target& t) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string s = url.substr(0, scheme);
    if (s != "http" && s != "https") return false;
    const auto slash = url.find('/', scheme + 3);
    t.origin = url.substr(0, slash);
    t.host = url.substr(scheme + 3, slash == std::string::npos ? std::string::npos : slash - scheme - 3);
    t.path = slash == std::string::npos ? "/" : url.substr(slash);
    return !t.host.empty();
}

// Stops the client's request when the whole request has taken `limit`: the per-read
// time-out alone lets a server that sends a byte now and then hold the caller for ever.
class Watchdog {
public:
    // The thread starts with the object and waits until finish() sets done_ or the limit passes.
    // It unlocks before stopping the client, so finish() is not kept from the mutex while the
    // client shuts down.
    Watchdog(httplib::Client& cli, std::chrono::milliseconds limit)
        : thread_([this, &cli, limit] {
              std::unique_lock lk(m_);
              if (cv_.wait_for(lk, limit, [this] { return done_; })) return;
              fired_ = true;
              lk.unlock();
              cli.stop();  // shuts the socket: the reading thread gets an error at once
          }) {}
    ~Watchdog() { finish(); }
    // True when the limit had passed before the request ended.
    bool finish() {
        {
            std::lock_guard lk(m_);
            done_ = true;
        }
        cv_.notify_all();
        // Joining before returning keeps the thread from outliving cli, which it holds by
        // reference. A second call, as from the destructor, finds nothing to join and returns the
        // same answer.
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

// What a failed request ran into, in words a user can act on (the library's own names,
// such as "Connection", say nothing to them).
std::string failureText(httplib::Error e) {
    switch (e) {
        case httplib::Error::Connection: return "connection refused or host unreachable";
        case httplib::Error::ConnectionTimeout: return "timed out while connecting";
        case httplib::Error::Read: return "timed out or closed while the answer was read";
        case httplib::Error::Write: return "the connection closed while the request was sent";
        case httplib::Error::Canceled: return "cancelled";
        case httplib::Error::SSLConnection: return "the secure connection could not be set up";
        case httplib::Error::SSLLoadingCerts: return "the CA certificates could not be loaded";
        case httplib::Error::ExceedRedirectCount: return "too many redirections";
        default: return httplib::to_string(e);
    }
}

HttpAnswer request(const std::string& url, const HttpOptions& o, httplib::Request req) {
    HttpAnswer a;
    Target t;
    if (!split(url, t)) {
        a.error = fmt::format("\"{}\" is not an http:// or https:// address", url);
        return a;
    }
    httplib::Client cli(t.origin);
    cli.set_connection_timeout(o.connectTimeout);
    cli.set_read_timeout(o.readTimeout);
    cli.enable_server_certificate_verification(true);
    if (!o.caFile.empty()) cli.set_ca_cert_path(o.caFile);
    req.path = t.path;
    // The answer is kept up to maxBody bytes; a longer one ends the request.
    std::string body;
    bool tooLong = false;
    // Returning false ends the transfer. The check comes before the append, so body never exceeds
    // maxBody: with a limit of 1,048,576 and 1,048,000 bytes kept, a 1,000-byte chunk stops it.
    req.content_receiver = [&](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
        if (body.size() + n > o.maxBody) {
            tooLong = true;
            return false;
        }
        body.append(data, n);
        return true;
    };
    httplib::Response res;
    httplib::Error e = httplib::Error::Success;
    Watchdog watchdog(cli, o.totalTimeout);
    const bool sent = cli.send(req, res, e);
    const bool late = watchdog.finish();
    // Checked before late and sent, because an abort from the receiver also makes send fail, and
    // the library's error text would hide the real reason.
    if (tooLong) {
        a.error = fmt::format("the answer from {} is longer than {} bytes", t.host, o.maxBody);
        return a;
    }
    if (late) {
        // Whole seconds, truncated: 60000 ms shows as 60, and 1500 ms as 1.
        a.error = fmt::format("no complete answer from {} within {} s", t.host,
                              std::chrono::duration_cast<std::chrono::seconds>(o.totalTimeout).count());
        return a;
    }
    if (!sent) {
        a.error = e == httplib::Error::SSLServerVerification
                      ? fmt::format("the certificate of {} did not verify", t.host)
                      : fmt::format("no answer from {}: {}", t.host, failureText(e));
        return a;
    }
    // ok means only that an answer arrived; a 404 or a 500 is ok too, with its status left for the
    // caller to judge.
    a.ok = true;
    a.status = res.status;
    a.body = std::move(body);
    return a;
}

}  // namespace

HttpAnswer httpPostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::vector<std::pair<std::string, std::string>>& fields, const HttpOptions& options) {
    httplib::Request req;
    req.method = "POST";
    for (const auto& [k, v] : headers) req.headers.emplace(k, v);
    httplib::Params p;
    for (const auto& [k, v] : fields) p.emplace(k, v);
    req.body = httplib::detail::params_to_query_str(p);
    req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
    return request(url, options, std::move(req));
}

HttpAnswer httpGet(const std::string& url, const HttpOptions& options) {
    httplib::Request req;
    req.method = "GET";
    return request(url, options, std::move(req));
}

}  // namespace kr::platform

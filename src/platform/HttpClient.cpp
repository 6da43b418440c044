#include "platform/HttpClient.h"

#include <httplib.h>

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

template <typename Fn>
HttpAnswer request(const std::string& url, const HttpOptions& o, Fn fn) {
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
    httplib::Result r = fn(cli, t.path);
    if (!r) {
        const httplib::Error e = r.error();
        a.error = e == httplib::Error::SSLServerVerification
                      ? fmt::format("the certificate of {} did not verify", t.host)
                      : fmt::format("no answer from {}: {}", t.host, httplib::to_string(e));
        return a;
    }
    a.ok = true;
    a.status = r->status;
    a.body = r->body;
    return a;
}

}  // namespace

HttpAnswer httpPostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::vector<std::pair<std::string, std::string>>& fields, const HttpOptions& options) {
    return request(url, options, [&](httplib::Client& cli, const std::string& path) {
        httplib::Headers h;
        for (const auto& [k, v] : headers) h.emplace(k, v);
        httplib::Params p;
        for (const auto& [k, v] : fields) p.emplace(k, v);
        return cli.Post(path, h, p);
    });
}

HttpAnswer httpGet(const std::string& url, const HttpOptions& options) {
    return request(url, options, [](httplib::Client& cli, const std::string& path) { return cli.Get(path); });
}

}  // namespace kr::platform

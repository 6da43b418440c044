#pragma once
// Small HTTP(S) requests for the SMS web service and the public address lookup. HTTPS
// certificates are verified against the system's store, or against `caFile` when given; a
// certificate that fails is an error naming the host. Secrets given in headers are never
// part of an error text. Every request ends within its total time and keeps at most
// maxBody bytes of the answer.
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kr::platform {

struct HttpOptions {
    std::string caFile;
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds readTimeout{10000};   // between two reads
    std::chrono::milliseconds totalTimeout{60000};  // the whole request, however the server trickles
    std::size_t maxBody = 1 << 20;                  // a longer answer is an error, not kept
};

struct HttpAnswer {
    bool ok = false;     // an answer arrived (any status)
    int status = -1;
    std::string body;
    std::string error;   // why no answer arrived
};

// url: "http(s)://host[:port][/path]".
HttpAnswer httpPostForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                        const std::vector<std::pair<std::string, std::string>>& fields, const HttpOptions& options);
HttpAnswer httpGet(const std::string& url, const HttpOptions& options);

}  // namespace kr::platform

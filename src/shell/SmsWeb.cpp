#include "shell/SmsWeb.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/HttpClient.h"
#include "shell/ConnMethod.h"

namespace kr::shell {

SmsSendOutcome sendSmsWeb(const SmsWebRequest& r, const LogLine& log) {
    SmsSendOutcome out;
    std::string url = r.url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/messages";
    if (r.key.empty()) {
        out.error = "no access key for the SMS service (KYREN_SMS_KEY or the settings)";
        return out;
    }
    if (log) log("Posting Messagebird SMS send request to: " + url);
    platform::HttpOptions o;
    o.caFile = r.caFile;
    const platform::HttpAnswer a = platform::httpPostForm(
        url, {{"Authorization", "AccessKey " + r.key}},
        {{"recipients", r.recipient}, {"originator", r.originator}, {"datacoding", "plain"}, {"body", r.text}}, o);
    if (!a.ok) {
        out.error = a.error;
        if (log) log("ERR: " + a.error);
        return out;
    }
    if (log) {
        log(fmt::format("MessageBird response Code: {}", a.status));
        std::size_t start = 0;
        while (start < a.body.size()) {
            const auto nl = a.body.find('\n', start);
            log(a.body.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    out.ok = a.status >= 200 && a.status < 300;
    if (!out.ok) out.error = fmt::format("the SMS service refused the SMS (response code {})", a.status);
    return out;
}

std::string publicIpFromAnswer(std::string_view body) {
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("ip") || !j["ip"].is_string()) return {};
    const std::string ip = j["ip"].get<std::string>();
    // Four dotted parts of 0..255 only: an IPv6 or odd answer is no address to tell.
    const std::string sock = ipAddressForSocket(ip);
    return sock == ip ? ip : std::string();
}

PublicIpOutcome lookupPublicIp(const std::string& url, const std::string& caFile, const LogLine& log) {
    PublicIpOutcome out;
    if (log) log("OK: public IP request: " + url);
    platform::HttpOptions o;
    o.caFile = caFile;
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.readTimeout = std::chrono::milliseconds(2000);
    const platform::HttpAnswer a = platform::httpGet(url, o);
    if (!a.ok || a.status != 200) {
        if (log) log("ERR: public IP no response");
        out.error = a.ok ? fmt::format("the lookup service answered {}", a.status) : a.error;
        return out;
    }
    if (log) log("OK: public IP response: " + a.body);
    out.ip = publicIpFromAnswer(a.body);
    out.ok = !out.ip.empty();
    if (!out.ok) out.error = "the lookup service's answer holds no IPv4 address (\"ip\")";
    return out;
}

}  // namespace kr::shell

#include "shell/SmsWeb.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/ChildProcess.h"
#include "platform/HttpClient.h"
#include "shell/ConnMethod.h"

namespace kr::shell {

SmsWebRequest smsWebRequest(const TKrSMS& sms, const data::TKyRen& k, std::string text) {
    SmsWebRequest r;
    if (!k.sKRsmsServiceURL.empty()) r.url = k.sKRsmsServiceURL;
    r.key = sms.authKey;
    r.originator = sms.originator();
    r.recipient = sms.phoneNumber();
    r.text = std::move(text);
    r.caFile = k.sKRsmsCAfile;
    return r;
}

SmsSendOutcome sendSmsByWeb(const TKrSMS& sms, const SmsWebRequest& r, const LogLine& log,
                            const std::string& curlProgram) {
    if (sms.service() == SMSSERVICE_CURL) return sendSmsCurl(r, log, curlProgram);
    if (sms.service() == SMSSERVICE_WEB) return sendSmsWeb(r, log);
    return SmsSendOutcome{false, std::string(sSMSerrorMessage(SMSERR_NOSRVCPROVIDER))};
}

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

namespace {

// The program as a path: a bare name is looked up on PATH; empty when not found.
std::string onPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        const std::string full = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::access(full.c_str(), X_OK) == 0) return full;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

// The host of an http(s) address, for messages.
std::string hostOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto from = scheme == std::string::npos ? 0 : scheme + 3;
    return url.substr(from, url.find('/', from) - from);
}

// Why curl failed, in the words the library's failures use (curl's exit codes).
std::string curlFailure(int exitCode, const std::string& url) {
    switch (exitCode) {
        case 60:
        case 77:
        case 35:
        case 58: return fmt::format("the certificate of {} did not verify (curl exit code {})", hostOf(url), exitCode);
        case 6:
        case 7:
        case 28: return fmt::format("no answer from {} (curl exit code {})", hostOf(url), exitCode);
        default: return fmt::format("curl ended with exit code {}", exitCode);
    }
}

}  // namespace

SmsSendOutcome sendSmsCurl(const SmsWebRequest& r, const LogLine& log, const std::string& program) {
    SmsSendOutcome out;
    if (r.key.empty()) {
        out.error = "no access key for the SMS service (KYREN_SMS_KEY or the settings)";
        return out;
    }
    const std::string exe = onPath(program);
    if (exe.empty()) {
        out.error = fmt::format("ERROR: cannot create process... ({} is not installed or not on PATH)", program);
        return out;
    }
    std::string url = r.url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/messages";
    std::string headerFile = (std::filesystem::temp_directory_path() / "kyren-sms-XXXXXX").string();
    const int fd = ::mkstemp(headerFile.data());  // mode 0600
    if (fd < 0) {
        out.error = "cannot create the header file for curl";
        return out;
    }
    const std::string header = "Authorization: AccessKey " + r.key + "\n";
    const bool written = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    ::close(fd);
    std::vector<std::string> argv = {exe, "-sS", "-X", "POST", url, "-H", "@" + headerFile,
                                     "--data-urlencode", "recipients=" + r.recipient,
                                     "--data-urlencode", "originator=" + r.originator,
                                     "--data-urlencode", "body=" + r.text, "-w", "\n%{http_code}\n"};
    if (!r.caFile.empty()) argv.insert(argv.begin() + 1, {"--cacert", r.caFile});
    if (log) log(fmt::format("{} -sS -X POST {} -H @<key file> --data-urlencode recipients=... originator=... body=...",
                             program, url));
    std::vector<std::string> lines;
    platform::ChildOptions o;
    o.deadline = std::chrono::seconds(60);
    o.onOutLine = [&](const std::string& l) {
        lines.push_back(l);
        if (log) log(l);
    };
    o.onErrLine = [&](const std::string& l) {
        if (log) log(l);
    };
    const platform::ChildResult c = written ? platform::runChild(argv, o) : platform::ChildResult{};
    std::filesystem::remove(headerFile);
    if (!c.started) {
        out.error = written ? fmt::format("ERROR: cannot create process... ({})", c.error) : "cannot write the header file for curl";
        return out;
    }
    int code = -1;
    if (!lines.empty()) std::from_chars(lines.back().data(), lines.back().data() + lines.back().size(), code);
    out.ok = c.exitCode == 0 && code >= 200 && code < 300;
    if (!out.ok)
        out.error = c.exitCode != 0 ? curlFailure(c.exitCode, url)
                                    : fmt::format("the SMS service refused the SMS (response code {})", code);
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

std::string publicIpLookupUrl(const data::TKyRen& k) {
    const std::string& stored = k.sKRpublipIPlookupURL;
    return stored.rfind("http", 0) == 0 ? stored : std::string(kPublicIpUrl);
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

/*
 * Sends a built SMS text to the web SMS service, either in process over HTTP or by running curl,
 * and looks up the machine's public IPv4 address. smsWebRequest gathers the recipient, originator,
 * key, passcode and text, and sendSmsByWeb dispatches on the sender's service to sendSmsWeb or
 * sendSmsCurl. Before sending, both refuse an empty key and any address keyRefusedFor rejects.
 * Both post to the address with "/messages" appended and log through maskedLog, so the key,
 * passcode and text are masked. A 2xx response code is the only success.
 */
#include "shell/SmsWeb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/SecretMask.h"
#include "platform/ChildProcess.h"
#include "platform/HttpClient.h"
#include "shell/ConnMethod.h"

namespace kr::shell {

// The service address is replaced only by a non-empty setting; otherwise the request keeps its own
// default.
SmsWebRequest smsWebRequest(const TKrSMS& sms, const data::TKyRen& k, std::string text) {
    SmsWebRequest r;
    if (!k.sKRsmsServiceURL.empty()) r.url = k.sKRsmsServiceURL;
    r.key = sms.authKey;
    r.originator = sms.originator();
    r.recipient = sms.phoneNumber();
    r.text = std::move(text);
    r.passcode = sms.passcode;
    r.caFile = k.sKRsmsCAfile;
    return r;
}

std::string keyRefusedFor(const std::string& url) {
    std::string lower = url;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("https://", 0) == 0) return {};
    if (lower.rfind("http://", 0) == 0) {
        // The host is what lies between the scheme and the first '/', '?' or '#'. User info up to
        // the last '@' is dropped, then the port, or the brackets of an IPv6 literal.
        std::string host = lower.substr(7, lower.find_first_of("/?#", 7) - 7);
        if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
        if (host.rfind('[', 0) == 0)
            host = host.substr(1, host.find(']') - 1);
        else
            host = host.substr(0, host.find(':'));
        // An address starting "127." counts as loopback only when ipAddressForSocket gives a
        // non-empty result for it.
        const bool loopback = host == "localhost" || host == "::1" ||
                              (host.rfind("127.", 0) == 0 && !ipAddressForSocket(host).empty());
        if (loopback) return {};
        return fmt::format("the SMS service's address {} is plain http: its access key and the passcode go only to "
                           "an https:// address (http:// only on this machine's loopback, for testing)",
                           url);
    }
    // Any other scheme, or none at all, is refused.
    return fmt::format("the SMS service's address {} is not an https:// address", url);
}

namespace {

// The caller's log with the request's secrets masked: a service may quote the posted text
// (which holds the passcode) or the header in its answer.
LogLine maskedLog(const SmsWebRequest& r, const LogLine& log) {
    // With no caller log there is nothing to mask, and the empty log is passed on as is.
    if (!log) return log;
    // The secrets are copied into the closure, so it does not depend on the request staying alive.
    return [log, secrets = std::vector<std::string>{r.key, r.passcode, r.text}](const std::string& line) {
        log(maskSecrets(line, secrets));
    };
}

}  // namespace

SmsSendOutcome sendSmsByWeb(const TKrSMS& sms, const SmsWebRequest& r, const LogLine& log,
                            const std::string& curlProgram, const std::function<bool()>& cancelled) {
    // The modem and clipboard services have no web path and get the no-provider error.
    if (sms.service() == SMSSERVICE_CURL) return sendSmsCurl(r, log, curlProgram, cancelled);
    if (sms.service() == SMSSERVICE_WEB) return sendSmsWeb(r, log);
    return SmsSendOutcome{false, std::string(sSMSerrorMessage(SMSERR_NOSRVCPROVIDER))};
}

SmsSendOutcome sendSmsWeb(const SmsWebRequest& r, const LogLine& callerLog) {
    const LogLine log = maskedLog(r, callerLog);
    SmsSendOutcome out;
    std::string url = r.url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/messages";
    // The key is checked before the scheme, and the scheme is checked on the address as
    // configured, not the extended one.
    if (r.key.empty()) {
        out.error = "no access key for the SMS service (KYREN_SMS_KEY or the settings)";
        return out;
    }
    if (out.error = keyRefusedFor(r.url); !out.error.empty()) return out;
    if (log) log("Posting Messagebird SMS send request to: " + url);
    platform::HttpOptions o;
    o.caFile = r.caFile;
    // The key goes in the Authorization header; the text, which holds the passcode, goes in the
    // form body.
    const platform::HttpAnswer a = platform::httpPostForm(
        url, {{"Authorization", "AccessKey " + r.key}},
        {{"recipients", r.recipient}, {"originator", r.originator}, {"datacoding", "plain"}, {"body", r.text}}, o);
    if (!a.ok) {
        out.error = a.error;
        if (log) log("ERR: " + a.error);
        return out;
    }
    // The answer body is logged one line at a time through the masking log.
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
    // Only 2xx counts as sent; e.g. 401 gives the refusal text with that code.
    out.ok = a.status >= 200 && a.status < 300;
    if (!out.ok) out.error = fmt::format("the SMS service refused the SMS (response code {})", a.status);
    return out;
}

namespace {

// The program as a path: a bare name is looked up on PATH; empty when not found.
std::string onPath(const std::string& program) {
    // A name containing '/' is used as given, without checking that it exists.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        // An empty PATH entry means the current directory.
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
    // Exit codes are grouped as certificate failures or no answer; any other code is reported by
    // its number.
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

SmsSendOutcome sendSmsCurl(const SmsWebRequest& r, const LogLine& callerLog, const std::string& program,
                           const std::function<bool()>& cancelled) {
    const LogLine log = maskedLog(r, callerLog);
    SmsSendOutcome out;
    if (r.key.empty()) {
        out.error = "no access key for the SMS service (KYREN_SMS_KEY or the settings)";
        return out;
    }
    if (out.error = keyRefusedFor(r.url); !out.error.empty()) return out;
    // The order is key, scheme, then curl's presence, so a missing curl is not reported for an
    // address that would be refused anyway.
    const std::string exe = onPath(program);
    if (exe.empty()) {
        out.error = fmt::format("ERROR: cannot create process... ({} is not installed or not on PATH)", program);
        return out;
    }
    std::string url = r.url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/messages";
    // mkstemp replaces the trailing XXXXXX in place with a unique name and opens the file; the key
    // then reaches curl only as "@path" on its command line.
    std::string headerFile = (std::filesystem::temp_directory_path() / "kyren-sms-XXXXXX").string();
    const int fd = ::mkstemp(headerFile.data());  // mode 0600
    if (fd < 0) {
        out.error = "cannot create the header file for curl";
        return out;
    }
    const std::string header = "Authorization: AccessKey " + r.key + "\n";
    // A short or failed write keeps curl from running; the header file is removed below either
    // way.
    const bool written = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    ::close(fd);
    // The text holds the passcode: it reaches curl on its standard input ("body@-"), never
    // on its command line, which every user of the machine can read.
    std::vector<std::string> argv = {exe, "-sS", "--max-time", std::to_string(kCurlMaxSeconds), "-X", "POST", url,
                                     "-H", "@" + headerFile,
                                     "--data-urlencode", "recipients=" + r.recipient,
                                     "--data-urlencode", "originator=" + r.originator,
                                     "--data-urlencode", "body@-", "-w", "\n%{http_code}\n"};
    // --cacert goes right after the program name, ahead of every other option.
    if (!r.caFile.empty()) argv.insert(argv.begin() + 1, {"--cacert", r.caFile});
    // The logged command line shows neither the header file's path nor the values.
    if (log)
        log(fmt::format("{} -sS --max-time {} -X POST {} -H @<key file> --data-urlencode recipients=... originator=... "
                        "body@<standard input>",
                        program, kCurlMaxSeconds, url));
    std::vector<std::string> lines;
    platform::ChildOptions o;
    o.input = r.text;
    // curl's own limit ends it first; this one ends a curl that ignores it.
    o.deadline = std::chrono::seconds(kCurlMaxSeconds + 15);
    o.grace = std::chrono::seconds(2);
    // Ctrl+C: curl's group gets the interrupt (and is killed if it lingers); the key file
    // goes below as always.
    o.interrupted = cancelled;
    o.stopAfterInterrupt = std::chrono::seconds(2);
    // -w prints the response code on its own last line, so every stdout line is kept and the last
    // one is read afterwards.
    o.onOutLine = [&](const std::string& l) {
        lines.push_back(l);
        if (log) log(l);
    };
    o.onErrLine = [&](const std::string& l) {
        if (log) log(l);
    };
    const platform::ChildResult c = written ? platform::runChild(argv, o) : platform::ChildResult{};
    std::error_code ignored;
    std::filesystem::remove(headerFile, ignored);
    if (!c.started) {
        out.error = written ? fmt::format("ERROR: cannot create process... ({})", c.error) : "cannot write the header file for curl";
        return out;
    }
    // An interruption counts as not sent, whatever curl's exit code and response.
    if (cancelled && cancelled()) {
        out.error = "interrupted: curl was stopped";
        return out;
    }
    int code = -1;
    // The code stays -1 when the last line is no number, and the send is then refused with
    // response code -1.
    if (!lines.empty()) std::from_chars(lines.back().data(), lines.back().data() + lines.back().size(), code);
    out.ok = c.exitCode == 0 && code >= 200 && code < 300;
    if (!out.ok)
        out.error = c.exitCode != 0 ? curlFailure(c.exitCode, url)
                                    : fmt::format("the SMS service refused the SMS (response code {})", code);
    return out;
}

// Parses without exceptions; an unparsable body, or one without a string "ip", gives an empty
// string.
std::string publicIpFromAnswer(std::string_view body) {
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("ip") || !j["ip"].is_string()) return {};
    const std::string ip = j["ip"].get<std::string>();
    // Four dotted parts of 0..255 only: an IPv6 or odd answer is no address to tell.
    const std::string sock = ipAddressForSocket(ip);
    // The address is returned only when ipAddressForSocket gives back exactly the same text.
    return sock == ip ? ip : std::string();
}

std::string publicIpLookupUrl(const data::TKyRen& k) {
    const std::string& stored = k.sKRpublipIPlookupURL;
    // A stored address is used only when it starts with "http", which covers https as well;
    // otherwise the built-in lookup address is used.
    return stored.rfind("http", 0) == 0 ? stored : std::string(kPublicIpUrl);
}

PublicIpOutcome lookupPublicIp(const std::string& url, const std::string& caFile, const LogLine& log) {
    PublicIpOutcome out;
    if (log) log("OK: public IP request: " + url);
    platform::HttpOptions o;
    o.caFile = caFile;
    // Short timeouts keep a slow lookup service from holding up the caller.
    o.connectTimeout = std::chrono::milliseconds(3000);
    o.readTimeout = std::chrono::milliseconds(2000);
    const platform::HttpAnswer a = platform::httpGet(url, o);
    // Only exactly 200 is accepted; a transport failure keeps the client's own error text.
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

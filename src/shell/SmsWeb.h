#pragma once
// The SMS web service (a form post to "<address>/messages" with the access key in an
// "Authorization: AccessKey" header) and the public address lookup (a JSON answer with
// "ip"). The key is never logged or put into an error.
#include <functional>
#include <string>
#include <string_view>

#include "data/settings/KyRen.h"
#include "shell/Sms.h"
#include "shell/SmsSend.h"

namespace kr::shell {

inline constexpr const char* kSmsServiceUrl = "https://rest.messagebird.com";
inline constexpr const char* kPublicIpUrl = "https://api.ipify.org?format=json";

struct SmsWebRequest {
    std::string url = kSmsServiceUrl;  // the service's address; "/messages" is added
    std::string key;
    std::string originator, recipient, text;
    std::string passcode;  // the text's head: masked in every line logged, as the key is
    std::string caFile;
};

using LogLine = std::function<void(const std::string&)>;

// Why the access key (and the text's passcode) may not be posted to the service at `url`:
// only https:// addresses take them, and http:// ones on the loopback (127.x.x.x,
// localhost, [::1]) for a local test service. Empty when they may.
std::string keyRefusedFor(const std::string& url);

// The request for a built text by a configured sender: its recipient (already in the web
// service's form), originator and key, the service's address and CA file from the settings
// (the default address when none is set).
SmsWebRequest smsWebRequest(const TKrSMS& sms, const data::TKyRen& k, std::string text);

// A built text sent by the sender's web service (SMSSERVICE_WEB or SMSSERVICE_CURL).
// cancelled (may be empty): true ends a curl under way.
SmsSendOutcome sendSmsByWeb(const TKrSMS& sms, const SmsWebRequest& r, const LogLine& log,
                            const std::string& curlProgram = "curl", const std::function<bool()>& cancelled = {});

// Sent only when the service answered 2xx; any other answer, or none, is a failure.
SmsSendOutcome sendSmsWeb(const SmsWebRequest& r, const LogLine& log);

// The same post made by the curl program, run with an argument vector (no shell): the values
// are form-encoded by curl, the key reaches it in a header file readable only by the user
// and the text (with its passcode) on its standard input, neither on its command line; its
// output is logged. `program` is found on PATH. curl has kCurlMaxSeconds for the whole
// post; when `cancelled` turns true its process group is interrupted. The key file is
// removed however it ends.
inline constexpr int kCurlMaxSeconds = 30;
SmsSendOutcome sendSmsCurl(const SmsWebRequest& r, const LogLine& log, const std::string& program = "curl",
                           const std::function<bool()>& cancelled = {});

// The dotted IPv4 address of a lookup answer ({"ip": "81.2.30.4"}); empty when the answer
// is not such an object.
std::string publicIpFromAnswer(std::string_view body);

// The lookup service of the settings (an http(s) address), else the default one.
std::string publicIpLookupUrl(const data::TKyRen& k);

struct PublicIpOutcome {
    bool ok = false;
    std::string ip, error;
};
PublicIpOutcome lookupPublicIp(const std::string& url, const std::string& caFile, const LogLine& log);

}  // namespace kr::shell

// `kyrenctl sms send --phone NUMBER ITEM [VALUE]`: a command SMS to a controller's GSM modem.
//
//   network                 the GSM network access settings (from the settings, or --apn ...)
//   server-timeout MIN      run time of the controller's own server
//   status                  ask for the server's status (answered to --reply-to or the sender)
//   notify SECONDS          a status SMS when the server starts within that time
//   restart                 reset the back-off and restart the controller's server
//   operator                ask for the GSM operator
//
// The text starts with the login (-c PASSCODE, or -s SERIAL after the login prefix). It goes
// through the PC's GSM modem on -p (--sms-service modem), the SMS web service (web, or curl:
// the same through the curl program), or is printed for copying (--print, --sms-service
// clipboard); without --sms-service the settings' service is used. A text that cannot be
// built or sent is exit 1 (2 for bad input), never a success.
#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "cli/CliJobs.h"
#include "cli/LinkMethods.h"
#include "cli/LinkSession.h"
#include "data/settings/SettingsFiles.h"
#include "shell/ConnMethod.h"
#include "shell/Sms.h"
#include "shell/SmsSend.h"
#include "shell/SmsWeb.h"

namespace {

using namespace kr;
using namespace kr::cli;

struct SmsArgs {
    std::string item;
    int value = -1;
    bool print = false;
    std::string apn, user, password, replyTo;
    int authType = -1;
    std::string lookupUrl;
};

const std::map<std::string, shell::SmsItem> kItems{{"network", shell::SmsItem::Network},
                                                   {"server-timeout", shell::SmsItem::ServerTimeout},
                                                   {"status", shell::SmsItem::Status},
                                                   {"notify", shell::SmsItem::Notify},
                                                   {"restart", shell::SmsItem::Restart},
                                                   {"operator", shell::SmsItem::Operator}};

int runSend(const CliContext& ctx, const SmsArgs& a) {
    const shell::SmsItem item = kItems.at(a.item);
    const bool needsValue = item == shell::SmsItem::ServerTimeout || item == shell::SmsItem::Notify;
    if (needsValue != (a.value >= 0)) {
        fmt::print(stderr, "kyrenctl: sms send {}: {}\n", a.item, needsValue ? "give the value (a number)" : "takes no value");
        return kExitUsage;
    }
    const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
    data::TKyRen k = loaded.state.kr;
    const GlobalOptions& o = ctx.opts;
    if (!o.phone.empty()) k.sKRcommPhoneNo = o.phone;
    // The login as every command takes it: -c, else -s, else KYREN_PASSCODE.
    const char* envPasscode = std::getenv("KYREN_PASSCODE");
    if (o.passcodeGiven) {
        k.sKRcommDialPasscode = o.passcode;
        if (!o.serialGiven) k.sKRcommDialSerialNo.clear();
    } else if (!o.serialGiven && envPasscode && *envPasscode) {
        k.sKRcommDialPasscode = envPasscode;
        k.sKRcommDialSerialNo.clear();
    }
    if (o.serialGiven) k.sKRcommDialSerialNo = o.serial;
    if (!a.apn.empty()) k.sKrCommGSMNapn = a.apn;
    if (!a.user.empty()) k.sKrCommGSMNuser = a.user;
    if (!a.password.empty()) k.sKrCommGSMNpass = a.password;
    if (a.authType >= 0) k.nKrCommGSMNauthType = a.authType;
    if (!a.replyTo.empty()) k.sKrCommGSMNsvrSMSresponseNumber = a.replyTo;
    applySmsOptions(o, k);
    if (a.print) k.nKRsmsService = shell::SMSSERVICE_CLIPBOARD;

    shell::TKrSMS sms;
    // A serial number logs in as it does over J1: the edition's J1 prefix in front of it.
    switch (ConfigSMSfromSettings(k, shell::GetLoginPrefix(k.sKRcommSysTitle).j1, sms)) {
        case 3: fmt::print(stderr, "kyrenctl: Please enter the telephone number of the remote Device (--phone)\n"); return kExitUsage;
        case 2: fmt::print(stderr, "kyrenctl: Please enter either a serial number or full passcode (-s or -c)\n"); return kExitUsage;
        default: break;
    }
    if (item == shell::SmsItem::ServerTimeout) sms.autoTimeout = a.value;
    if (item == shell::SmsItem::Notify) sms.runNotifySeconds = a.value;
    const shell::SmsText t = shell::buildSms(sms, item);
    if (!t.ok()) {
        fmt::print(stderr, "kyrenctl: {}\n", t.message());
        return kExitUsage;
    }
    if (sms.service() == shell::SMSSERVICE_CLIPBOARD) {
        fmt::print("To: {}\nSMS: {}\n", sms.phoneNumber(), t.text);
        return kExitOk;
    }

    if (sms.service() == shell::SMSSERVICE_WEB || sms.service() == shell::SMSSERVICE_CURL) {
        const auto log = [&o](const std::string& line) {
            if (o.verbose) fmt::print(stderr, "{}\n", line);
        };
        // Ctrl+C stops curl's whole group and still removes its key file.
        LinkSession::installSignalHandlers();
        const shell::SmsSendOutcome out = shell::sendSmsByWeb(sms, shell::smsWebRequest(sms, k, t.text), log, "curl",
                                                              [] { return LinkSession::interrupted(); });
        if (!out.ok) {
            fmt::print(stderr, "kyrenctl: sms send failed: {}\n", out.error);
            return kExitLinkFailed;
        }
        fmt::print("SMS sent to {}\n", sms.phoneNumber());
        return kExitOk;
    }

    GlobalOptions opts = o;
    opts.method = "gsm";
    opts.phone = sms.phoneNumber();
    int code = kExitOk;
    auto session = LinkSession::fromOptions(opts, {.terminal = false, .uninitialised = true, .onTerminalChar = {}}, code);
    if (!session) return code;
    LinkSession::installSignalHandlers();
    shell::SmsSendOutcome out;
    const shell::JobOutcome job =
        runCliJob(*session, shell::modemSmsJob(t.text, session->settings().bKrCommSMSreconfig, out), nullptr);
    if (!job.ok() || !out.ok) {
        fmt::print(stderr, "kyrenctl: sms send failed: {}\n", job.error.empty() ? out.error : job.error);
        return kExitLinkFailed;
    }
    fmt::print("SMS sent to {}\n", sms.phoneNumber());
    return kExitOk;
}

void setupSms(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<SmsArgs>();
    auto* cmd = app.add_subcommand("sms", "Command SMS to a controller's GSM modem");
    cmd->require_subcommand(1);
    auto* s = cmd->add_subcommand("send", "Build a command SMS and send it (the login from -c or -s, the number --phone)");
    std::map<std::string, std::string> names;
    for (const auto& [n, i] : kItems) names[n] = n;
    s->add_option("ITEM", a->item, "network, server-timeout, status, notify, restart or operator")
        ->required()
        ->check(CLI::IsMember(names));
    s->add_option("VALUE", a->value, "server-timeout: minutes; notify: seconds")->check(CLI::Range(0, 99999999));
    s->add_flag("--print", a->print, "Print the text for copying instead of sending it");
    s->add_option("--apn", a->apn, "network: the access point name (default: the settings')");
    s->add_option("--user", a->user, "network: the network user name");
    s->add_option("--password", a->password, "network: the network password");
    s->add_option("--auth", a->authType, "network: 0 none, 1 PAP, 2 CHAP, 3 PAP or CHAP")->check(CLI::Range(0, 3));
    s->add_option("--reply-to", a->replyTo, "status, notify: the number the controller answers");
    s->footer("The service: --sms-service modem|clipboard|web|curl, with --sms-url, --originator and --ca-file for "
              "web and curl (the key from KYREN_SMS_KEY or the settings).\n"
              "Exit codes: 0 sent (or printed); 1 the SMS was not sent; 2 bad input, nothing sent.");
    s->callback([&ctx, a] { ctx.exitCode = runSend(ctx, *a); });
}

int runPublicIp(const CliContext& ctx, const SmsArgs& a) {
    std::string url = a.lookupUrl;
    if (url.empty()) {
        const data::LoadedSettings loaded = data::loadUserSettings(data::SettingsContext::fromEnvironment());
        // The lookup service of the settings (not the page that shows the address to a person).
        url = shell::publicIpLookupUrl(loaded.state.kr);
    }
    const auto log = [&ctx](const std::string& line) {
        if (ctx.opts.verbose) fmt::print(stderr, "{}\n", line);
    };
    const shell::PublicIpOutcome r = shell::lookupPublicIp(url, ctx.opts.caFile, log);
    if (!r.ok) {
        fmt::print(stderr, "kyrenctl: public-ip: {}\n", r.error);
        return kExitLinkFailed;
    }
    fmt::print("{}\n", r.ip);
    return kExitOk;
}

void setupPublicIp(CLI::App& app, CliContext& ctx) {
    auto a = std::make_shared<SmsArgs>();
    auto* cmd = app.add_subcommand("public-ip", "Print the PC's public IPv4 address, from the lookup service");
    cmd->add_option("--lookup-url", a->lookupUrl, "The lookup service (answers JSON with \"ip\")");
    cmd->footer("Exit codes: 0 printed; 1 no answer, or no IPv4 address in it.");
    cmd->callback([&ctx, a] { ctx.exitCode = runPublicIp(ctx, *a); });
}

KR_CLI_COMMAND(setupSms);
KR_CLI_COMMAND(setupPublicIp);

}  // namespace

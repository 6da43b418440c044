#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "cli/LinkMethods.h"
#include "cli/LinkSession.h"
#include "data/settings/SerialLink.h"
#include "shell/ConnMethod.h"
#include "shell/KickOffDtmf.h"
#include "shell/KickOffSms.h"
#include "shell/LinkControls.h"
#include "shell/Sms.h"

namespace kr::cli {

namespace {

std::string checkAddress(const std::string& host) {
    if (shell::ipAddressForSocket(host).empty())
        return fmt::format("address \"{}\" refused: give four decimal parts of 0..255, e.g. 192.168.1.20", host);
    return {};
}

std::string checkPort(int port, const char* option) {
    if (port < 0 || port > 65535) return fmt::format("{} {} refused: a port is 1..65535", option, port);
    return {};
}

constexpr auto kMobile = static_cast<std::size_t>(shell::CONNMETHOD_MOBILE);
constexpr auto kServer = static_cast<std::size_t>(shell::CONNMETHOD_TCPSERVER);
// A kick-off dials the controller, tells it where to call and hears its answers: allow
// the time of a slow call and menu, but not for ever.
constexpr std::chrono::minutes kKickOffTime{3};

// The GSM modem that calls the controller or sends its SMS: -p (the mobile method's port).
std::string modemPort(const GlobalOptions& opts, data::TKyRen& k) {
    if (opts.portGiven) {
        if (opts.port.empty()) return "the GSM modem's port given is empty";
        k.sKRcommIFacePort[kMobile] = opts.port;
    }
    if (k.sKRcommIFacePort[kMobile].empty()) return "give -p MODEM: the GSM modem that calls the controller";
    if (opts.baudGiven)
        if (const auto index = data::baudIndexFromRate(opts.baud)) k.nKRcommIFaceBaud[kMobile] = *index;
    if (!shell::isDialable(k.sKRcommPhoneNo))
        return fmt::format("telephone number \"{}\" refused: a modem dials only digits, +, *, # and ,",
                           k.sKRcommPhoneNo);
    return {};
}

// --kick-off dtmf: the GSM modem on -p (the mobile method's port) calls the controller;
// --kick-off sms: the SMS goes by --sms-service (the modem on -p, or a web service). What the
// controller is told is --advertise, else the address and port the server binds.
std::string applyKickOff(const GlobalOptions& opts, data::TKyRen& k) {
    bool modem = true;
    if (opts.kickOff == "sms") {
        k.bKrCommServerSendLoginBySMS = true;
        applySmsOptions(opts, k);
        modem = k.nKRsmsService <= 0 || k.nKRsmsService > 3;
        if (!modem && !shell::isDialable(k.sKRcommPhoneNo))
            return fmt::format("telephone number \"{}\" refused: give digits and + only", k.sKRcommPhoneNo);
    } else {
        k.bKrCommServerSetLoginByDTMF = true;
    }
    if (modem) {
        if (std::string why = modemPort(opts, k); !why.empty()) return why;
    }
    std::array<int, 4> ip{};
    int port = 0;
    if (opts.advertise.rfind(shell::kAdvertisePublic, 0) == 0) {
        // The address is looked up when the kick-off runs; the port is checked now.
        if (opts.kickOff != "sms") return "--advertise public:PORT goes with --kick-off sms";
        if (!shell::parseAdvertise("0.0.0.0:" + opts.advertise.substr(shell::kAdvertisePublic.size()), ip, port).empty())
            return fmt::format("--advertise {}: give public:PORT with a port of 1..65535", opts.advertise);
        return {};
    }
    if (!opts.advertise.empty()) return shell::parseAdvertise(opts.advertise, ip, port);
    const std::string bind = shell::ipAddressForSocket(shell::normaliseIpAddress(k.sKRcommIFaceServerIPaddr[kServer]));
    if (bind.empty() || bind == "0.0.0.0" || k.nKRcommIFaceServerTCPport[kServer] <= 0)
        return "give --advertise ADDR:PORT: the server listens on no one address and port the controller could be told "
               "(or give --host and --listen-port)";
    return {};
}

}  // namespace

void applySmsOptions(const GlobalOptions& opts, data::TKyRen& k) {
    if (!opts.smsService.empty())
        k.nKRsmsService = opts.smsService == "clipboard" ? shell::SMSSERVICE_CLIPBOARD
                          : opts.smsService == "web"     ? shell::SMSSERVICE_WEB
                          : opts.smsService == "curl"    ? shell::SMSSERVICE_CURL
                                                         : shell::SMSSERVICE_MODEM;
    if (!opts.smsUrl.empty()) k.sKRsmsServiceURL = opts.smsUrl;
    if (!opts.originator.empty()) k.sKRsmsOriginatorNo = opts.originator;
    if (!opts.caFile.empty()) k.sKRsmsCAfile = opts.caFile;
    if (const char* key = std::getenv("KYREN_SMS_KEY"); key && *key) k.sKRsmsMsgBirdAuthKey = key;
}

// --host names what the PC connects to (client, adapter) or, for the server, the address it
// listens on; the ports and the adapter's password go into the method's own settings, so the
// shell checks them as it checks stored ones.
std::string applyTcpOptions(const GlobalOptions& opts, int method, data::TKyRen& k) {
    const auto slot = static_cast<std::size_t>(method);
    if (!opts.host.empty())
        if (std::string why = checkAddress(opts.host); !why.empty()) return why;
    if (std::string why = checkPort(opts.tcpPort, "--tcp-port"); !why.empty()) return why;
    if (std::string why = checkPort(opts.listenPort, "--listen-port"); !why.empty()) return why;
    switch (method) {
        case shell::CONNMETHOD_TCPSERVER:
            if (!opts.host.empty()) k.sKRcommIFaceServerIPaddr[slot] = opts.host;
            if (opts.listenPort > 0) k.nKRcommIFaceServerTCPport[slot] = opts.listenPort;
            if (opts.requirePrompt) k.bKrCommServerRequirePrompt = true;
            // The controller's number belongs to the method (a kick-off calls it).
            if (!opts.phone.empty()) k.sKRcommPhoneNo = opts.phone;
            if (k.sKRcommPhoneNo.empty()) return "give --phone NUMBER: the controller's telephone number";
            if (opts.kickOff == "dtmf" || opts.kickOff == "sms") return applyKickOff(opts, k);
            if (!opts.advertise.empty()) return "--advertise is told to the controller by a kick-off: give --kick-off dtmf";
            break;
        case shell::CONNMETHOD_TCPCLIENT:
            if (!opts.host.empty()) k.sKRcommRemoteIPaddr = opts.host;
            if (opts.tcpPort > 0) k.nKRcommRemoteTCPport = opts.tcpPort;
            if (shell::ipAddressForSocket(k.sKRcommRemoteIPaddr).empty() || k.sKRcommRemoteIPaddr.empty())
                return "give --host ADDRESS: the controller or relay server to connect to";
            break;
        case shell::CONNMETHOD_JOIP:
            if (!opts.host.empty()) k.sKRcommServerJoIPaddr[slot] = opts.host;
            if (opts.tcpPort > 0) k.nKRcommServerJoIPport[slot] = opts.tcpPort;
            if (shell::ipAddressForSocket(k.sKRcommServerJoIPaddr[slot]).empty())
                return "give --host ADDRESS: the serial-to-Ethernet adapter";
            if (opts.adapterPasswordGiven)
                k.sKRcommServerJoIPpassword = opts.adapterPassword;
            else if (const char* env = std::getenv("KYREN_ADAPTER_PASSWORD"))
                k.sKRcommServerJoIPpassword = env;
            break;
        default: return "not a TCP/IP method";
    }
    if (!opts.kickOff.empty()) return "--kick-off is for the tcp-server method";
    return {};
}

std::optional<shell::SessionSetup::KickOffRequest> tcpKickOff(const GlobalOptions& opts, const data::TKyRen& k) {
    if (opts.kickOff != "dtmf" && opts.kickOff != "sms") return std::nullopt;
    std::string advertise = opts.advertise;
    if (advertise.empty())
        advertise = fmt::format("{}:{}", shell::ipAddressForSocket(shell::normaliseIpAddress(k.sKRcommIFaceServerIPaddr[kServer])),
                                k.nKRcommIFaceServerTCPport[kServer]);
    using Kind = shell::SessionSetup::KickOffKind;
    shell::SessionSetup::KickOffRequest r{opts.kickOff == "sms" ? Kind::Sms : Kind::Dtmf, k, advertise, kKickOffTime, {}};
    // Copy to clipboard: the text is printed for the user to send by other means.
    r.showSms = [](const std::string& to, const std::string& text) {
        fmt::print("To: {}\nSMS: {}\n", to, text);
        std::fflush(stdout);
    };
    return r;
}

}  // namespace kr::cli

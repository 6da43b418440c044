#include <cstdlib>

#include <fmt/format.h>

#include "cli/LinkMethods.h"
#include "shell/ConnMethod.h"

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

}  // namespace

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
            // The controller's number belongs to the method (a kick-off calls it).
            if (!opts.phone.empty()) k.sKRcommPhoneNo = opts.phone;
            if (k.sKRcommPhoneNo.empty()) return "give --phone NUMBER: the controller's telephone number";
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
                k.nKRcommServerJoIPpassword = opts.adapterPassword;
            else if (const char* env = std::getenv("KYREN_ADAPTER_PASSWORD"))
                k.nKRcommServerJoIPpassword = env;
            break;
        default: return "not a TCP/IP method";
    }
    return {};
}

}  // namespace kr::cli

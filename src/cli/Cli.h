#pragma once
// kyrenctl: the command-line front end. Each command lives in its own file and
// registers itself with KR_CLI_COMMAND, so adding a command touches no other file.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace kr::cli {

// Exit codes scripts can rely on.
enum ExitCode : int {
    kExitOk = 0,
    kExitLinkFailed = 1,  // the controller or the link failed; stderr says why
    kExitUsage = 2,       // a usage error or bad input, nothing sent
    kExitDifferent = 3,   // a comparison found differences (or a search found nothing)
};

struct GlobalOptions {
    std::string port;          // device path of the serial lead
    bool portGiven = false;
    int baud = 9600;
    bool baudGiven = false;
    std::string passcode;
    bool passcodeGiven = false;
    std::string serial;        // log in with the edition's prefix and this serial number
    bool serialGiven = false;
    bool verbose = false;      // connection log lines to stderr
    std::string logFile;       // connection log lines to this file
    std::string connectionFile;  // a site's connection file: how to reach it (options given override it)
    std::string sessionReport; // the controller's serial number and the session's failure, as JSON
    // --method: j1, landline, gsm, tcp-server, tcp-client or joe; empty keeps the settings'
    // method (or J1 when -p is given). Each link family reads its own options below.
    std::string method;
    std::string phone;            // --phone: the number a modem dials
    std::string host;             // --host: the controller or adapter to connect to
    int tcpPort = 0;              // --tcp-port: its port (0: the stored one)
    int listenPort = 0;           // --listen-port: the PC server's port (0: the stored one)
    bool requirePrompt = false;   // --require-prompt: the server drops a peer that sends no prompt
    std::string adapterPassword;  // --adapter-password (or KYREN_ADAPTER_PASSWORD)
    bool adapterPasswordGiven = false;
    std::string kickOff;          // --kick-off dtmf: the tcp-server method calls the controller first
    std::string advertise;        // --advertise ADDR:PORT: what the controller is told to call
    // The SMS services (--kick-off sms, sms send): modem, clipboard, web or curl (empty: the
    // settings' service), the web service's address, the originator, a CA file for HTTPS.
    std::string smsService;
    std::string smsUrl;
    std::string originator;
    std::string caFile;
};

struct CliContext {
    GlobalOptions opts;
    int exitCode = kExitOk;
};

using CommandSetup = std::function<void(CLI::App& app, CliContext& ctx)>;

// Adds a command's set-up to the list main() applies; returns a dummy for static init.
int registerCommand(CommandSetup setup);

}  // namespace kr::cli

#define KR_CLI_CONCAT2(a, b) a##b
#define KR_CLI_CONCAT(a, b) KR_CLI_CONCAT2(a, b)
#define KR_CLI_COMMAND(setupFn) \
    static const int KR_CLI_CONCAT(krCliReg_, __LINE__) = ::kr::cli::registerCommand(setupFn)

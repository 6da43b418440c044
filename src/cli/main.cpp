/*
 * Builds the kyrenctl command line and runs the one command it names. Command files add setup
 * functions to a shared list through registerCommand before main starts. main declares the global
 * options into a CliContext, then lets each setup add its subcommand to the same CLI::App and
 * context. Parsing runs the chosen command. The process exit code is either a help, version or
 * usage result, or whatever the command left in the context.
 */
#include <cstdio>
#include <vector>

#include "cli/Cli.h"

namespace kr::cli {

// The list is a function-local static so that it is constructed on first use. registerCommand can
// run from other files' static initializers before main, when a namespace-scope vector might not
// be constructed yet.
static std::vector<CommandSetup>& commands() {
    static std::vector<CommandSetup> list;
    return list;
}

// Returns 0 only so that a call can serve as a variable's initializer. Setups are kept in
// registration order, and the same setup registered twice runs twice.
int registerCommand(CommandSetup setup) {
    commands().push_back(std::move(setup));
    return 0;
}

}  // namespace kr::cli

int main(int argc, char** argv) {
    using namespace kr::cli;
    // Options and command callbacks capture ctx by reference, so it must stay alive until parsing
    // and the command's callbacks are done.
    CliContext ctx;
    CLI::App app{"kyrenctl: configure and service Ky-Ren door-entry controllers"};
    // With a positive count, CLI11 requires exactly that many subcommands. A bare `kyrenctl` is
    // therefore a parse error.
    app.require_subcommand(1);
    // Global options may also follow the command: `kyrenctl upload callpoints -i F -p PORT`.
    app.fallthrough();
    // The each callback fires only when the option appears on the command line. portGiven lets
    // later code tell an explicit -p from the default, which is how -p, -b, -c and -s override a
    // connection file.
    app.add_option("-p,--port", ctx.opts.port, "Serial device of the controller lead (e.g. /dev/ttyUSB0)")
        ->each([&](const std::string&) { ctx.opts.portGiven = true; });
    // capture_default_str shows the field's starting value as the default in the help text.
    app.add_option("-b,--baud", ctx.opts.baud, "Baud rate of the lead")
        ->capture_default_str()
        ->each([&](const std::string&) { ctx.opts.baudGiven = true; });
    app.add_option("-c,--passcode", ctx.opts.passcode, "Controller passcode (or KYREN_PASSCODE; asked for on a terminal)")
        ->each([&](const std::string&) { ctx.opts.passcodeGiven = true; });
    app.add_option("-s,--serial", ctx.opts.serial, "Log in by the controller's serial number instead of a passcode")
        ->each([&](const std::string&) { ctx.opts.serialGiven = true; });
    app.add_flag("-v,--verbose", ctx.opts.verbose, "Write the connection log to stderr");
    app.add_option("--log-file", ctx.opts.logFile, "Write the connection log to FILE");
    app.add_option("-C,--connection", ctx.opts.connectionFile,
                   "Reach the controller the way a site's connection file says (method, port, line, addresses, "
                   "login); -p, -b, -c and -s override it");
    app.add_option("--session-report", ctx.opts.sessionReport,
                   "Write the controller's serial number and the session's failure to FILE as JSON (for scripts)");
    // IsMember rejects any other value during parsing, which ends in the usage exit below.
    app.add_option("--method", ctx.opts.method, "How to reach the controller: j1, landline, gsm, tcp-server, tcp-client or joe")
        ->check(CLI::IsMember({"j1", "landline", "gsm", "tcp-server", "tcp-client", "joe"}));
    app.add_option("--phone", ctx.opts.phone, "Number the PC's modem dials (landline and gsm methods)");
    app.add_option("--host", ctx.opts.host, "Address to connect to (tcp-client and joe methods)");
    app.add_option("--tcp-port", ctx.opts.tcpPort, "Port to connect to (tcp-client and joe methods)");
    app.add_option("--listen-port", ctx.opts.listenPort, "Port the PC's server listens on (tcp-server method)");
    app.add_flag("--require-prompt", ctx.opts.requirePrompt,
                 "Drop a controller that calls in without a login prompt instead of sending it the passcode "
                 "(tcp-server method; the setting TCPserverRequirePrompt)");
    app.add_option("--adapter-password", ctx.opts.adapterPassword,
                   "Password of the serial-to-Ethernet adapter (joe method; or KYREN_ADAPTER_PASSWORD)")
        ->each([&](const std::string&) { ctx.opts.adapterPasswordGiven = true; });
    app.add_option("--kick-off", ctx.opts.kickOff,
                   "tcp-server method: first kick the controller off: dtmf (a voice call from the GSM modem on -p) or "
                   "sms (by --sms-service)")
        ->check(CLI::IsMember({"dtmf", "sms"}));
    app.add_option("--advertise", ctx.opts.advertise,
                   "Address and port the kicked-off controller calls, ADDR:PORT (default: --host and --listen-port); "
                   "public:PORT (SMS kick-off): the PC's public address from the lookup service of the settings");
    app.add_option("--sms-service", ctx.opts.smsService,
                   "How an SMS goes (--kick-off sms, sms send): modem (the PC's GSM modem on -p), clipboard (the text "
                   "is printed for copying), web (the SMS web service; key from KYREN_SMS_KEY or the settings) or curl "
                   "(the same through the curl program); default: the settings' service")
        ->check(CLI::IsMember({"modem", "clipboard", "web", "curl"}));
    app.add_option("--sms-url", ctx.opts.smsUrl, "The SMS web service's address (\"/messages\" is added)");
    app.add_option("--originator", ctx.opts.originator, "The originating number or name of SMS sent by the web service");
    app.add_option("--ca-file", ctx.opts.caFile,
                   "Verify HTTPS certificates against this CA file instead of the system's store");
    // Setups run after the global options exist and before parsing. Each one receives the same app
    // and ctx.
    for (auto& setup : commands()) setup(app, ctx);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CLI11 derives the help and version exceptions from ParseError, so they must be caught
        // first. Otherwise `--help` or `--version` would end with kExitUsage.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the parse error and usage hint; its own return code is dropped in favour
        // of kExitUsage.
        app.exit(e);
        return kExitUsage;
    }
    // The selected command's callback runs inside app.parse, so by this point ctx.exitCode holds
    // its result.
    return ctx.exitCode;
}

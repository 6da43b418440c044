/*
 * Registers the command-line options that fill SimInfoConfig, all in the "Information report" help
 * group. Text fields and counts go through two small lambdas that show their defaults; counts are
 * limited to 0..999999. --clock is validated with parseCivilTime before its callback runs, so the
 * callback stores a parsed time. The two flags turn on the faults of commands 8 and 23. Every
 * option writes through a reference into `info`, so `info` must outlive parsing.
 */
#include "PcInfoOptions.h"

namespace kr::sim {

void addInfoOptions(CLI::App& app, SimInfoConfig& info) {
    const std::string group = "Information report";
    // Both lambdas capture app and group by reference, which is valid because they run only inside
    // this function.
    auto text = [&](const char* name, std::string& field, const char* what) {
        app.add_option(name, field, what)->capture_default_str()->group(group);
    };
    auto count = [&](const char* name, int& field, const char* what) {
        app.add_option(name, field, what)->capture_default_str()->check(CLI::Range(0, 999999))->group(group);
    };
    app.add_option_function<std::string>(
           "--clock", [&info](const std::string& s) { info.clockStart = parseCivilTime(s); },
           "Start the controller's clock at \"YYYY-MM-DD HH:MM[:SS]\" (default: the host's local time)")
        ->check([](const std::string& s) {
            // CLI11 treats an empty string from a check as success and any other string as the
            // error message.
            return parseCivilTime(s) ? std::string() : "expected a real date and time \"YYYY-MM-DD HH:MM[:SS]\"";
        })
        ->group(group);
    // Each text option may be given empty; for --tts, --modem and --humidity an empty value drops
    // the matching report line.
    text("--pcb", info.pcb, "Circuit board reported after \"PCB: \"");
    text("--tts", info.tts, "Speech unit reported after \"TTS: \" (empty: no such line)");
    text("--modem", info.modem, "The controller's own modem after \"MDM: \" (empty: no modem lines)");
    text("--modem-model", info.modemModel, "Modem model (\"SIM800...\" or another)");
    text("--modem-firmware", info.modemFirmware, "Modem firmware after \"f/w: \"");
    text("--imei", info.modemImei, "Modem IMEI");
    text("--sim-id", info.modemSim, "SIM identification");
    text("--bridge", info.bridge, "Bridge board after \"BRIDGE: \" (\"GSM\", \"Land\" or \"One-2\" name the telephony)");
    text("--module-type", info.moduleType, "Module type name after \"GMODEL: \" (empty: not available)");
    text("--active-tps", info.activeTps, "Digits of the time periods active now (after \"AP:\")");
    text("--in-tps", info.inTps, "Digits of the time periods in their \"in\" state (after \"TP:\")");
    text("--voltages", info.voltages, "Supply voltages after \"PSU: \"");
    text("--temperature", info.temperature, "Temperature after \"TEMP: \" (\"N/A\" when there is no sensor)");
    text("--humidity", info.humidity, "Humidity after \"HUMID: \" (empty: no such line)");
    text("--gsm-operator", info.gsmOperator, "GSM operator after \" gsmop: \"");
    text("--rssi", info.rssi, "GSM signal after \"RSSI: \", e.g. \"-71dBm (3)\" or \"not registered\"");
    // The four counts feed commands 701, 704, 702 and 1012.
    count("--cp-in-use", info.cpInUse, "Call points in use");
    count("--ic-in-use", info.icInUse, "Incoming numbers in use");
    count("--ec-in-use", info.ecInUse, "Entry codes in use");
    count("--disp-msgs", info.dispMsgs, "Number of display messages");
    text("--dfsec1", info.dfsec1, "Value of the DFSEC1 line");
    // Sets the starting model number that command 24 reports and command 23 can change.
    count("--product-model", info.productModel, "Product model number");
    app.add_flag("--no-dfsec1", info.noDfsec1, "Fault: 8 answers with the prompt alone, no DFSEC1 line");
    app.add_flag("--model-ignored", info.modelIgnored, "Fault: 23 takes the entry but keeps the model number it had");
}

}  // namespace kr::sim

/*
 * Registers the kyren-sim options that fill a SimModemConfig, one option or flag per field, each
 * with its own check, and parses the modem type by name.
 */
#include "SimModemOptions.h"

#include <map>

namespace kr::sim {

void addModemOptions(CLI::App& app, SimModemConfig& modem) {
    // CheckedTransformer with ignore_case matches names in any case, so "SIM800" selects Sim800;
    // "sim7500" and "sim7600" both give Sim7600, and any other name is refused by the parser.
    static const std::map<std::string, SimModemConfig::Type> kTypes{{"landline", SimModemConfig::Type::Landline},
                                                                    {"sim800", SimModemConfig::Type::Sim800},
                                                                    {"sim7500", SimModemConfig::Type::Sim7600},
                                                                    {"sim7600", SimModemConfig::Type::Sim7600}};
    app.add_option("--pc-modem", modem.type,
                   "Put a modem in front of the controller: landline, sim800, sim7600 (sim7500 is the same module); "
                   "the PC then dials the controller")
        ->transform(CLI::CheckedTransformer(kTypes, CLI::ignore_case));
    // capture_default_str shows the config's value at registration in the help text as the
    // default, 9600 unless the caller set another.
    app.add_option("--pc-modem-rate", modem.lineBps, "Bit rate of the modem's data call (paces the controller's line)")
        ->capture_default_str()
        ->check(CLI::Range(300, 115200));
    app.add_flag("--pc-modem-busy", modem.busy, "The controller's line is busy: a data call is answered BUSY");
    app.add_flag("--pc-modem-no-answer", modem.noAnswer, "The controller never answers: a data call ends in NO CARRIER");
    app.add_flag("--pc-modem-mute", modem.mute, "The modem never answers anything");
    // No default is captured here; the config's -1 means the carrier never drops, and the range
    // admits only 0 and above, so the option can set a limit but not give back "never".
    app.add_option("--pc-modem-carrier-lost-after", modem.carrierLostAfter,
                   "Drop the carrier after this many data bytes of a call (both ways)")
        ->check(CLI::Range(0L, 1000000000L));
    app.add_flag("--pc-modem-ignore-hangup", modem.ignoreHangup, "ATH and AT+CHUP get no answer");
    app.add_option("--pc-modem-creg", modem.registration, "Registration state n the GSM module reports (+CREG: 0,n)")
        ->capture_default_str()
        ->check(CLI::Range(0, 5));
    app.add_option("--pc-modem-csq", modem.signal, "Signal quality the GSM module reports (+CSQ: q,0)")
        ->capture_default_str()
        ->check(CLI::Range(0, 99));
    // The count goes into the modem's scan config, so the cells the SIM800 scan lists follow it; 0
    // gives a scan that lists no cells.
    app.add_option("--pc-modem-netscan-cells", modem.netScan.cells, "Cells the SIM800 modem's network scan lists")
        ->capture_default_str()
        ->check(CLI::Range(0, 200));
    app.add_flag("--pc-modem-sms-refused", modem.smsRefused, "A GSM modem answers each SMS text with an error");
    app.add_flag("--pc-modem-sms-silent", modem.smsSilent, "A GSM modem never answers an SMS text");
    app.add_flag("--pc-modem-netscan-garbage", modem.netScan.garbage, "Noise lines among the scan's cells");
}

}  // namespace kr::sim

// `kyrenctl info`: logs in, reads what the controller reports about itself, prints one
// "Name: value" line per field, and logs out.
#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Cli.h"
#include "common/VisibleText.h"
#include "cli/LinkSession.h"
#include "shell/Info.h"
#include "shell/LinkControls.h"

namespace {

using namespace kr;
using namespace kr::cli;

constexpr const char* kUnknown = "-";

// Only space characters are stripped, from both ends; an all-space value becomes empty, which
// `shown` then prints as "-".
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// A line stored with its key, shown without it.
std::string withoutKey(const std::string& line, std::string_view key) {
    std::string_view s = line;
    // The key is removed only when the line begins with it exactly; any other line is kept whole
    // and only trimmed, so "PSU: 13.8V " with key "PSU: " gives "13.8V", while "13.8V" stays
    // "13.8V".
    if (s.substr(0, key.size()) == key) s.remove_prefix(key.size());
    return trimmed(s);
}

std::string shown(const std::string& value) { return value.empty() ? kUnknown : value; }

// Slot 0 of the ten flags is never read; each set flag from 1 to 9 adds its digit in ascending
// order, so flags 2 and 5 give "25". No flag set gives "none", which differs from the "-" printed
// when the periods were not read at all.
std::string periods(const std::array<bool, 10>& flags) {
    std::string s;
    for (int i = 1; i <= 9; ++i)
        if (flags[i]) s += static_cast<char>('0' + i);
    return s.empty() ? "none" : s;
}

// Any value other than the three named ones prints "unknown" rather than "-", as the footer
// promises for Telephony.
const char* telephonyName(TTelephonyTypes t) {
    switch (t) {
        case TELEPHONY_PSTN: return "PSTN";
        case TELEPHONY_GSM: return "GSM";
        case TELEPHONY_ONE2ONE: return "One-2-One";
        default: return "unknown";
    }
}

// A modem type other than the two known ones is printed as "-".
const char* modemTypeName(int t) {
    switch (t) {
        case COMMODEMTYPE_GSM_SIM800: return "SIM800";
        case COMMODEMTYPE_GSM_GENERIC: return "GSM";
        default: return kUnknown;
    }
}

// The vector's order is the printed order and must stay in step with the footer's list. Several
// values are picked by their read or valid flags, so a field the controller never sent prints "-"
// instead of its default.
std::vector<std::pair<const char*, std::string>> infoLines(const shell::InfoValues& v) {
    // A negative version or revision means it was not reported and prints "-"; zero prints as "0".
    auto number = [](int n) { return n < 0 ? std::string(kUnknown) : std::to_string(n); };
    return {
        {"Serial number", shown(v.sSerialNumber)},
        {"PCB", shown(v.sPCB)},
        {"Firmware", shown(v.sFirmware)},
        {"Firmware version", number(v.nFirmwareVer)},
        {"Firmware revision", number(v.nFirmwareRev)},
        {"TTS", shown(v.sTTS)},
        {"Modem", shown(v.sModem)},
        {"Modem model", shown(v.sModemModel)},
        {"Modem type", modemTypeName(v.gsmModemType)},
        {"Modem firmware", shown(v.sModemFirmware)},
        {"Modem IMEI", shown(v.sModemIMEI)},
        {"Modem SIM", shown(v.sModemSIM)},
        {"Bridge", shown(v.sBridgeType)},
        {"Telephony", telephonyName(v.telephony)},
        {"Module type", v.bBridgeModelNameValid ? shown(v.sBridgeModelName) : kUnknown},
        {"Time and date", shown(withoutKey(v.sTimeDate, "TIME: "))},
        {"Time", shown(v.sTime)},
        {"Date", shown(v.sDate)},
        {"Active time periods", v.activeTpsShown ? periods(v.tpActives) : kUnknown},
        {"In time periods", v.inTpsRead ? periods(v.tpIn) : kUnknown},
        {"Voltages", shown(withoutKey(v.sVoltages, "PSU: "))},
        {"Temperature", shown(v.sTemperature)},
        {"Humidity", shown(v.sHummididity)},
        {"GSM operator", shown(v.sGSMoperator)},
        {"GSM signal", shown(withoutKey(v.sGSMsignal, "RSSI: "))},
        {"GSM bars", v.sGSMsignal.empty() ? kUnknown : std::to_string(v.nGSMbars)},
        {"Call points in use", shown(withoutKey(v.sCpMemory, "In use"))},
        {"Incoming numbers in use", shown(withoutKey(v.sIcMemory, "In use"))},
        {"Entry codes in use", shown(withoutKey(v.sEcMemory, "In use"))},
        {"Display messages", shown(withoutKey(v.sDispMsgs, "Disp msgs:"))},
        {"Model number", v.bProductModelRead ? std::to_string(v.nProductModel) : kUnknown},
        {"DFSEC1", shown(withoutKey(v.sDfSec1, "DFSEC1: "))},
    };
}

int runInfo(const CliContext& ctx) {
    int code = kExitOk;
    // When no logged-in session can be made, `code` has been set by openLoggedIn and is returned
    // as it stands.
    auto session = LinkSession::openLoggedIn(ctx.opts, {}, code);
    if (!session) return code;
    shell::InfoValues values;
    shell::JobRunner& runner = session->session().jobs();
    const shell::JobOutcome out = runner.run(shell::informationJob(session->session(), values),
                                             jobEvents());
    // A failed information job is turned into the command's exit code by the session, which
    // reports `out.error`.
    if (!out.ok()) return session->fail(out.error);
    // Each value goes through visibleText before printing, so every line keeps the "Name: value"
    // shape.
    for (const auto& [name, value] : infoLines(values)) fmt::print("{}: {}\n", name, visibleText(value));
    // Output is flushed before logging out, so the lines are out even if the logout is slow or
    // fails.
    std::fflush(stdout);
    // Whatever the logout returns becomes the command's exit code, even after a good read.
    return session->logout();
}

void setupInfo(CLI::App& app, CliContext& ctx) {
    auto* cmd = app.add_subcommand("info", "Print what the controller reports about itself");
    cmd->footer(
        "Prints one \"Name: value\" line per field, in this order; \"-\" when the controller did not\n"
        "report it (the GSM operator and signal are asked only of GSM controllers with firmware\n"
        "version 3 or later and revision 82 or later):\n"
        "  Serial number, PCB, Firmware (as reported, e.g. 3.82), Firmware version, Firmware revision,\n"
        "  TTS, Modem, Modem model, Modem type (SIM800 or GSM), Modem firmware, Modem IMEI, Modem SIM,\n"
        "  Bridge, Telephony (PSTN, GSM, One-2-One or unknown), Module type,\n"
        "  Time and date (the controller's time line), Time (hh:mm), Date (dd/mm/yyyy),\n"
        "  Active time periods (digits 1-9, or none), In time periods (digits 1-9, or none),\n"
        "  Voltages, Temperature (N/A without a sensor), Humidity, GSM operator, GSM signal, GSM bars (0-4),\n"
        "  Call points in use, Incoming numbers in use, Entry codes in use, Display messages,\n"
        "  Model number, DFSEC1.\n"
        "Exit codes: 0 read; 1 the link or the controller failed (stderr says why); 2 a usage error.");
    // `ctx` is captured by reference and must outlive the parse that runs this callback.
    cmd->callback([&ctx] { ctx.exitCode = runInfo(ctx); });
}

KR_CLI_COMMAND(setupInfo);

}  // namespace

#pragma once
// What the simulated controller reports about itself through the PC menu's information
// commands (identity lines, bridge board, readings, GSM, memory use, model number) and
// where its clock starts. The serial number and firmware are SimConfig's own.
#include <cstdint>
#include <optional>
#include <string>

namespace kr::sim {

struct SimInfoConfig {
    // "1": the version report.
    std::string pcb = "KR-MB7";
    std::string tts = "1.2";           // speech unit; empty: no TTS line
    std::string modem = "GSM";         // the controller's own modem; empty: no modem lines
    std::string modemModel = "SIM800C";
    std::string modemFirmware = "1418B04SIM800C24";
    std::string modemImei = "860000000000001";
    std::string modemSim = "8944000000000000001";
    // "2": bridge board (names the telephony: "GSM", "Land", "One-2").
    std::string bridge = "GSM bridge";
    // "16": module type name; empty: the command is answered with the prompt alone.
    std::string moduleType = "KR-GSM4";
    // "90" / "91": digits of the time periods active now / in their "in" state.
    std::string activeTps = "13";
    std::string inTps = "2";
    // "4", "5", "25": readings; an empty humidity leaves its line out.
    std::string voltages = "13.80/12.01";
    std::string temperature = "23.5C";
    std::string humidity = "45%";
    // "10", "11": GSM operator and signal line ("-71dBm (3)" or "not registered").
    std::string gsmOperator = "Vodafone UK";
    std::string rssi = "-71dBm (3)";
    // "701", "704", "702", "1012": records in use and display messages.
    int cpInUse = 123, icInUse = 45, ecInUse = 6, dispMsgs = 12;
    // "8": the DFSEC1 line's value.
    std::string dfsec1 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    // "24" / "23": product model number (23 changes it).
    int productModel = 12;
    // Faults: "8" answers with the prompt alone (no DFSEC1 line); "23" takes the entry but
    // keeps the model it had.
    bool noDfsec1 = false;
    bool modelIgnored = false;
    // Where the clock starts, in civil seconds (see ControllerClock); none: the host's time.
    std::optional<std::int64_t> clockStart;
};

// Civil seconds of a calendar date and time (years 1970..9999); nothing when it is not a
// real one (31/04, 29/02 outside leap years, 24:00 ...).
std::optional<std::int64_t> civilSeconds(int year, int month, int day, int hour, int minute, int second);

// "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD HH:MM") as civil seconds; nothing when malformed
// or not a real date and time.
std::optional<std::int64_t> parseCivilTime(const std::string& text);

}  // namespace kr::sim

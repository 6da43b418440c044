#pragma once
// Decoders of the controller's information answers: pure functions from the received text
// (everything received between sending a PC-menu command and its closing "PC[") to the
// values the engine stores. They change nothing themselves, so a state applies a decoder's
// whole result at once or not at all, and a fuzzer or a table test can call them directly.
//
// The controller's answers are lines keyed by a fixed text ("SER: 123456", "TEMP: 23.5C").
// A keyed value counts only when its line is complete, i.e. ended by CR or LF: a line cut
// off by a dropped connection or by line noise is treated as missing, never as a shorter
// value. Digit texts from the controller are converted without overflow: a number that
// does not fit counts as no number at all.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kr::info {

// ---- text helpers ------------------------------------------------------------------

// The decimal digits of a text, in order ("V3.82b" -> "382").
std::string digitsOf(std::string_view text);
// A text of digits only as a number; nothing when it is empty, holds another character,
// or does not fit in an int.
std::optional<int> digitsToInt(std::string_view digits);
// The text after the first `key`, up to (not including) the next CR or LF. Nothing when the
// key is missing or its line is not ended.
std::optional<std::string> valueAfter(std::string_view rx, std::string_view key);
// The same with the key included.
std::optional<std::string> lineFrom(std::string_view rx, std::string_view key);

// ---- one decoder per answer --------------------------------------------------------

// "1": serial number, board, firmware, speech unit and the controller's own modem.
struct VersionInfo {
    std::optional<std::string> serial;    // "SER: "
    std::optional<std::string> pcb;       // "PCB: "
    std::optional<std::string> firmware;  // "F/W: " (controller)
    std::string firmVer, firmRev;         // digits before / after the first "." of firmware
    std::optional<int> nFirmVer, nFirmRev;  // set only from non-empty digit texts that fit
    std::optional<std::string> tts;       // "TTS: "
    std::optional<std::string> modem;     // "MDM: "
    std::optional<std::string> modemModel;     // "model: "
    bool modemIsSim800 = false;                // the model contains "SIM800"
    std::optional<std::string> modemFirmware;  // "f/w: " (modem; keys are case-sensitive)
    std::optional<std::string> modemImei;      // "imei: "
    std::optional<std::string> modemSim;       // "sim: "
};
VersionInfo decodeVersionInfo(std::string_view rx);

// "2": the bridge board names the telephony interface.
enum class Telephony : int { Unknown = 0, Pstn = 1, Gsm = 2, One2One = 3 };
struct BridgeInfo {
    std::string type;
    Telephony telephony = Telephony::Unknown;
};
std::optional<BridgeInfo> decodeBridgeType(std::string_view rx);
// "GSM" is tested first, then "Land", then "One-2".
Telephony telephonyOf(std::string_view bridgeType);

// "16": the module type name after "GMODEL: ".
std::optional<std::string> decodeModuleType(std::string_view rx);

// "3": "TIME: hh:mm  Ddd, dd/Mmm/yyyy".
struct TimeDate {
    std::string line;  // from "TIME: " to the end of its line
    std::string time;  // after the line's first blank, up to the next blank
    std::string date;  // "dd/mm/yyyy" with the month as a number; empty when the line has none
};
std::optional<TimeDate> decodeTimeDate(std::string_view rx);
// "dd/Mmm/yyyy" -> "dd/mm/yyyy": day = digits before the first "/", month "Jan".."Dec" ->
// "01".."12" (any other text "01"), year = digits after the second "/" up to a blank.
// Empty when the text does not have two "/".
std::string convertDate(std::string_view date);

// "90" with key "AP:" (time periods active now), "91" with key "TP:" (periods in their
// "in" state): every digit d of the rest of the line sets flag d, the others are clear.
std::optional<std::array<bool, 10>> decodePeriodFlags(std::string_view rx, std::string_view key);

// "4": the whole "PSU: " line.
std::optional<std::string> decodeVoltages(std::string_view rx);
// "5": the value after "TEMP: ".
std::optional<std::string> decodeTemperature(std::string_view rx);
// "25": the value after "HUMID: ".
std::optional<std::string> decodeHumidity(std::string_view rx);
// "10": the operator after " gsmop:" and the first blank that follows it.
std::optional<std::string> decodeGsmOperator(std::string_view rx);

// "11": "RSSI: -71dBm (3)". Without a (complete) RSSI line, the text is empty and 0 bars.
struct GsmSignal {
    std::string text;         // the line from "RSSI: ", cut before "(" when bars were read
    std::optional<int> bars;  // nothing: keep the previous bar count
};
GsmSignal decodeGsmSignal(std::string_view rx);

// "701", "702", "704" with key "In use", "1012" with key "Disp msgs:": the line from the
// key, and its digits as a number (the progress maximum of a download; 1 without them).
struct Count {
    int progressMax = 1;
    std::optional<std::string> line;
};
Count decodeCount(std::string_view rx, std::string_view key);

// "8": the whole "DFSEC1: " line.
std::optional<std::string> decodeDfSec1(std::string_view rx);
// "24": "MODEL: 12;" -> 12. Nothing without the ";" or without digits before it.
std::optional<int> decodeModelNumber(std::string_view rx);

// ---- clock-setting texts -----------------------------------------------------------

// A local date and time as the user or the PC clock gives it.
struct DateTime {
    int year = 2010, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    static DateTime localNow();
    bool validTime() const;
    bool validDate() const;
};

struct TimeTexts {
    std::string hhmm;         // "hh:mm"
    std::string hhmmss;       // "hh:mm:ss"
    std::string hhmmssBare;   // "hhmmss"
};
// Fallbacks "00:00", "00:00:00", "000000" for a time that is not valid.
TimeTexts timeTexts(const DateTime& t);
// "dd/mm/yyyy"; "01/01/2010" for a date that is not valid.
std::string dateText(const DateTime& d);
// A date and time as a command's parameter, "yyyy-mm-dd hh:mm:ss", and back; false when the
// text is not one, or not a valid date and time.
std::string clockParam(const DateTime& t);
bool readClockParam(const std::string& text, DateTime& t);

}  // namespace kr::info

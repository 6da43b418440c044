#pragma once
// The serial lead of the J1 method (method 0) as a command-line program uses it: the
// stored settings, with the --port, --baud and --passcode options taking precedence.
#include <optional>
#include <string>

#include "data/settings/KyRen.h"

namespace kr::data {

// The device path for a stored port text: a path ("/dev/ttyUSB0") is kept, "COMn" (or
// any text whose digits give n >= 1) maps to /dev/ttyS(n-1). Empty or without such
// digits: nullopt.
std::optional<std::string> portPathFromSetting(const std::string& stored);

// Baud rate for a stored index (0..9), and the index of a rate; nullopt when unknown.
std::optional<int> baudRateFromIndex(int index);
std::optional<int> baudIndexFromRate(int rate);

struct J1SerialLink {
    std::string portPath;    // device path to open
    int baudRate = 9600;     // bits per second
    int parityIndex = 0;     // 0 None, 1 Odd, 2 Even, 3 Mark, 4 Space
    int dataIndex = 3;       // 0 "5" .. 3 "8"
    int stopIndex = 2;       // 0 "1", 1 "1.5", 2 "2"
    std::string passcode;    // login passcode (never stored; empty unless given)
    std::string serialNo;    // remembered login serial number
    int idleTimeoutSeconds = 0;
};

struct J1SerialLinkResult {
    bool ok = false;
    std::string error;  // why no link can be made, for stderr
    J1SerialLink link;
};

// Port: `port` when given, else the stored J1 port. Baud: `baudRate` when given (must be
// one of 110 ... 115200), else the stored J1 baud index. Passcode: `passcode` when given,
// else the record's run-time J1 passcode. Parity, data and stop bits come from the record.
J1SerialLinkResult resolveJ1SerialLink(const TKyRen& k, const std::optional<std::string>& port,
                                       std::optional<int> baudRate, const std::optional<std::string>& passcode);

}  // namespace kr::data

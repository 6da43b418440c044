#pragma once
// The stored names of serial ports and baud rates, as the connection methods read them.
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

}  // namespace kr::data

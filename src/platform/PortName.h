#pragma once
// Serial ports are named by their device path (/dev/ttyUSB0, /dev/serial/by-id/...,
// /dev/pts/7). Old connection files and settings store a port as "COMn" or as its digits
// alone; those map to /dev/ttyS(n-1). The texts the engine shows for a port name it by
// its path.
#include <string>
#include <string_view>

namespace kr {

// "COM3", "com3" and "3" give "/dev/ttyS2"; anything else (a path) is returned as it is,
// without surrounding blanks. "COM0" and numbers too large for a port stay unmapped.
std::string portDevicePath(std::string_view stored);

// Status line and log (error class) text of a port that could not be opened.
std::string portOpenFailedText(std::string_view path);   // "ERR: Cannot open /dev/ttyS0"
// Status line text after a successful open.
std::string portOpenedText(std::string_view path);       // "/dev/ttyS0 opened"
// Log (progress class) text after a successful open.
std::string portOpenedLogText(std::string_view path, bool hardwareFlow);  // "... opened (hw flow)"
// Status line text when the engine closes the port.
std::string portClosedText(std::string_view path);       // "/dev/ttyS0 closed"

}  // namespace kr

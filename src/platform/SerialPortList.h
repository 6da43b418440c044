#pragma once
// The serial ports present on this machine, as a port selector offers them: the stable
// names under /dev/serial/by-id first, then the USB (ttyUSB*, ttyACM*) and built-in
// (ttyS*) ports, each in natural order ("ttyS2" before "ttyS10").
#include <filesystem>
#include <string>
#include <vector>

namespace kr::platform {

// `dev` is the device folder (a test passes its own); built-in ports are listed only when
// the kernel knows a UART behind them (/sys/class/tty/ttySn/type is not 0), unless
// `sysClass` is empty.
std::vector<std::string> listSerialPorts(const std::filesystem::path& dev = "/dev",
                                         const std::filesystem::path& sysClass = "/sys/class/tty");

}  // namespace kr::platform

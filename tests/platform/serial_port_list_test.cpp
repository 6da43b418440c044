// The serial ports a port selector offers, from a device folder made for the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/SerialPortList.h"
#include "support/TestFiles.h"

namespace kr::test {
namespace {

TEST(SerialPortList, StableNamesFirstThenUsbThenUartsInNaturalOrder) {
    TempDir dev, sys;
    namespace fs = std::filesystem;
    fs::create_directories(dev.path / "serial" / "by-id");
    for (const char* n : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS12", "tty0", "ttyprintk",
                          "serial/by-id/usb-FTDI_FT232R-if00-port0"})
        writeBytes(dev.path / n, "");
    // Only ttyS1 and ttyS12 have a UART behind them.
    for (const auto& [n, type] : {std::pair{"ttyS0", "0"}, {"ttyS1", "4"}, {"ttyS12", "4"}}) {
        fs::create_directories(sys.path / n);
        writeBytes(sys.path / n / "type", std::string(type) + "\n");
    }
    const auto d = dev.path.string();
    const std::vector<std::string> want = {d + "/serial/by-id/usb-FTDI_FT232R-if00-port0",
                                           d + "/ttyACM0", d + "/ttyUSB2", d + "/ttyUSB10", d + "/ttyS1", d + "/ttyS12"};
    EXPECT_EQ(platform::listSerialPorts(dev.path, sys.path), want);
    EXPECT_TRUE(platform::listSerialPorts(dev.path / "none", sys.path).empty());
}

}  // namespace
}  // namespace kr::test

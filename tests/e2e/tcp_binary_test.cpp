// Binary traffic over the three network methods, kyrenctl against kyren-sim on loopback:
// CAN frames (a bus scan, in and out of pass-through), a KRFS file upload and a flash
// region written and read back. Every payload holds each byte value, CR, LF, ESC, "<",
// ">" and Ctrl-Z among them, so a byte that cuts or is held back by a text line shows.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "common/Crc16.h"
#include "support/NetworkSite.h"

using namespace kr::test;

namespace {

const std::string kPass = "24680";

// Each byte value in turn, then a run of line ends, escapes and brackets.
std::string payload(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) {
        s += static_cast<char>(i & 0xFF);
        if (i % 97 == 0) s += "\r\n\x1b<0D>\x1a\r";
    }
    s.resize(n);
    return s;
}

int lineCount(const std::string& text) {
    std::istringstream in(text);
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
}

class TcpBinaryLinks : public ::testing::TestWithParam<const char*> {};

TEST_P(TcpBinaryLinks, CanScanFindsTheBusAndLeavesPassThrough) {
    NetworkSite site;
    ASSERT_TRUE(site.start(GetParam(), kPass));
    const RunResult scan = site.ctl({"can", "scan"});
    ASSERT_EQ(scan.code, 0) << scan.out << scan.err;
    // A heading and the simulator's six modules.
    EXPECT_EQ(lineCount(scan.out), 7) << scan.out;
    // Back at the PC menu after the exit frame: the link still serves a second command.
    const RunResult again = site.ctl({"can", "scan", "--json"});
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["modules"].size(), 6u) << again.out;
}

TEST_P(TcpBinaryLinks, KrfsUploadArrivesWhole) {
    NetworkSite site;
    ASSERT_TRUE(site.start(GetParam(), kPass));
    const std::string bytes = payload(1000);
    writeBytes(site.file("up.bin"), bytes);
    const RunResult up = site.ctl({"krfs", "upload", site.file("up.bin"), "--file", "9"});
    ASSERT_EQ(up.code, 0) << up.out << up.err;
    const RunResult list = site.ctl({"krfs", "list", "--json"});
    ASSERT_EQ(list.code, 0) << list.out << list.err;
    const auto listed = nlohmann::json::parse(list.out);
    bool found = false;
    for (const auto& f : listed["files"])
        if (f["number"] == 9) {
            found = true;
            EXPECT_EQ(f["length"], 1000);
            EXPECT_EQ(f["crc"], kr::crc16Xmodem(bytes));
        }
    EXPECT_TRUE(found) << list.out;
}

TEST_P(TcpBinaryLinks, FlashRegionWrittenAndReadBack) {
    NetworkSite site;
    ASSERT_TRUE(site.start(GetParam(), kPass));
    const std::string bytes = payload(3000);
    writeBytes(site.file("region.bin"), bytes);
    const RunResult write = site.ctl(
        {"flash", "write", site.file("region.bin"), "--slave", "1", "--start-address", "0", "--erase", "0-0"});
    ASSERT_EQ(write.code, 0) << write.out << write.err;
    EXPECT_NE(write.out.find(fmt::format("CRC {:04X} matches", kr::crc16Xmodem(bytes))), std::string::npos)
        << write.out;
    const RunResult read = site.ctl(
        {"flash", "read", "-o", site.file("back.bin"), "--slave", "1", "--start-address", "0", "--count", "3000"});
    ASSERT_EQ(read.code, 0) << read.out << read.err;
    EXPECT_EQ(readBytes(site.file("back.bin")), bytes);
}

INSTANTIATE_TEST_SUITE_P(Links, TcpBinaryLinks, ::testing::Values("tcp-server", "tcp-client", "joe"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::erase(n, '-');
                             return n;
                         });

}  // namespace

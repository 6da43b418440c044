// The file system's node decoder: every tag, absent tags, values that are not clean
// numbers, dates that do not exist, and buffers holding more or less than one node.
#include <gtest/gtest.h>

#include <string>

#include "link/KrfsNode.h"

namespace kr {
namespace {

TEST(KrfsNode, EveryTagIsDecoded) {
    const KrfsNode n = decodeKrfsNode(
        ";11,2;12,8000;13,Voice;14,512;41,17;42,4660;43,door bell.wav;44,70000;45,03/11/2024;46,13:45;"
        "47,3;48,21;49,7;65,1;~\r");
    EXPECT_EQ(n.partNumName, 2);
    EXPECT_EQ(n.partSize, 8000);
    EXPECT_EQ(n.partTextName, "Voice");
    EXPECT_EQ(n.partMaxFiles, 512);
    EXPECT_EQ(n.fileNumName, 17);
    EXPECT_EQ(n.crc, 4660);
    EXPECT_EQ(n.fileTextName, "door bell.wav");
    EXPECT_EQ(n.length, 70000);
    EXPECT_EQ(n.dateTime, (KrfsDateTime{2024, 11, 3, 13, 45}));
    EXPECT_EQ(n.version, 3);
    EXPECT_EQ(n.page, 21);
    EXPECT_EQ(n.position, 7);
    EXPECT_EQ(n.openMode, 1);
    EXPECT_TRUE(n.rejected.empty());
}

TEST(KrfsNode, AbsentTagsKeepTheirDefaults) {
    const KrfsNode n = decodeKrfsNode(";41,5;~\r");
    EXPECT_EQ(n.fileNumName, 5);
    EXPECT_EQ(n.partNumName, -1);
    EXPECT_EQ(n.partSize, 0);
    EXPECT_EQ(n.partMaxFiles, -1);
    EXPECT_EQ(n.crc, 65535);
    EXPECT_EQ(n.fileTextName, "");
    EXPECT_EQ(n.length, 0);
    EXPECT_EQ(n.dateTime, (KrfsDateTime{2010, 1, 1, 0, 0}));
    EXPECT_EQ(n.version, 0);
    EXPECT_EQ(n.page, -1);
    EXPECT_EQ(n.position, 0);
    EXPECT_FALSE(n.openMode.has_value());
}

TEST(KrfsNode, ValuesAsTheControllerMaySendThem) {
    const struct {
        const char* node;
        int crc;
        int page;
        KrfsDateTime time;
        bool rejected;
    } cases[] = {
        {";42,12a3;~\r", 123, -1, {2010, 1, 1, 0, 0}, false},           // only the digits count
        {";42,abc;48,;~\r", 65535, -1, {2010, 1, 1, 0, 0}, false},      // no digits: the default
        {";42,65536;~\r", 65535, -1, {2010, 1, 1, 0, 0}, true},         // too wide for a CRC
        {";48,99999999999;~\r", 65535, -1, {2010, 1, 1, 0, 0}, true},   // too wide for a number
        {";42,7;48,3~\r", 7, 3, {2010, 1, 1, 0, 0}, false},             // the last value without ";"
        {";45,31/02/2024;~\r", 65535, -1, {2000, 1, 1, 0, 0}, false},   // no such date
        {";46,25:10;~\r", 65535, -1, {2000, 1, 1, 0, 0}, false},        // no such time
        {";45,7/8/2023;46,9:5;~\r", 65535, -1, {2023, 8, 7, 9, 5}, false},
        {";45,1/1/99999999999;~\r", 65535, -1, {2000, 1, 1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const KrfsNode n = decodeKrfsNode(c.node);
        EXPECT_EQ(n.crc, c.crc);
        EXPECT_EQ(n.page, c.page);
        EXPECT_EQ(n.dateTime, c.time);
        EXPECT_EQ(!n.rejected.empty(), c.rejected);
    }
}

// Two nodes in one buffer: the first lacks a CRC and a name, which must not be taken from
// the second.
TEST(KrfsNode, ANodeEndsAtItsOwnEnd) {
    const std::string rx = "\r;41,1;44,10;~\r\r;41,2;42,999;43,two;48,4;~\r\rPC[";
    const std::size_t first = krfsNodeLength(rx);
    ASSERT_EQ(rx.substr(0, first), "\r;41,1;44,10;~\r");
    const KrfsNode a = decodeKrfsNode(rx.substr(0, first));
    EXPECT_EQ(a.fileNumName, 1);
    EXPECT_EQ(a.crc, 65535);
    EXPECT_EQ(a.fileTextName, "");
    EXPECT_EQ(a.page, -1);
    const std::string rest = rx.substr(first);
    const KrfsNode b = decodeKrfsNode(rest.substr(0, krfsNodeLength(rest)));
    EXPECT_EQ(b.fileNumName, 2);
    EXPECT_EQ(b.crc, 999);
    EXPECT_EQ(b.page, 4);
}

TEST(KrfsNode, ASplitNodeIsNotComplete) {
    EXPECT_EQ(krfsNodeLength(";48,3;42,12"), 0u);
    EXPECT_EQ(krfsNodeLength(";48,3;42,1234;~"), 0u);
    EXPECT_EQ(krfsNodeLength(";48,3;42,1234;~\r"), 16u);
    EXPECT_EQ(krfsNodeLength("PC["), 0u);
}

}  // namespace
}  // namespace kr

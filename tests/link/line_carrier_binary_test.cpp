// The TCP/IP links' line carrier in binary use: bytes that would cut a text line (CR, ESC,
// Ctrl-Z) stay in one line, every byte is escaped, nothing leaves before the flush, and
// leaving binary use sends what is held before text lines are cut at CR again.
#include <gtest/gtest.h>

#include <string>

#include "link/LinkTcpCarrier.h"
#include "link/SerParStr.h"

namespace kr::test {
namespace {

void put(LineCarrier& c, const std::string& bytes) {
    for (char b : bytes) ASSERT_TRUE(c.putc(static_cast<std::uint8_t>(b)));
}

TEST(LineCarrierBinary, AFrameIsOneEscapedLineSentOnTheFlush) {
    TSerParStr q;
    LineCarrier c(q);
    c.setOpen(true);
    c.setBinaryUse(true);
    put(c, std::string("\x02\x00\x0d\x1b\x1a<A\xff", 8));
    EXPECT_EQ(q.StringsToRead(), 0) << "nothing leaves before the flush";
    c.flushBinary();
    EXPECT_EQ(q.StringsToRead(), 1);
    EXPECT_EQ(c.txPending(), 8u) << "pending counts the bytes, not the lines";
    EXPECT_EQ(q.GetString(), "<02><00><0D><1B><1A><3C><41><FF>");

    // Bytes still held when binary use ends leave first, in their own escaped line; text
    // after them is cut at CR with only control characters escaped.
    put(c, "\x7f\x0d");
    c.setBinaryUse(false);
    put(c, "990\r");
    EXPECT_EQ(q.GetString(), "<7F><0D>");
    EXPECT_EQ(q.GetString(), "990<0D>");
    EXPECT_EQ(q.StringsToRead(), 0);
}

TEST(LineCarrierBinary, TextUseStillSendsACtrlZAtOnce) {
    TSerParStr q;
    LineCarrier c(q);
    c.setOpen(true);
    put(c, "A\x1a");
    EXPECT_EQ(q.GetString(), "A<1A>");
}

}  // namespace
}  // namespace kr::test

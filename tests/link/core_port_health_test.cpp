// What the serial port notices on its own thread reaches the engine: its warnings are
// logged, and a device that goes away under an open link ends the link.
#include <gtest/gtest.h>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

TEST(LinkPortHealth, WarningsAreLoggedAsErrors) {
    LinkBench b;
    b.ticks(1);
    b.openSerial();
    b.port.addWarning("receive queue full (1048576 bytes); reading paused");
    b.ticks(1);
    EXPECT_TRUE(b.notify.logged("ERR: receive queue full (1048576 bytes); reading paused", 5));
    b.ticks(1);
    EXPECT_EQ(b.notify.logLines(5).size(), 1u);
}

TEST(LinkPortHealth, LostDeviceEndsTheLinkAndClosesThePort) {
    LinkBench b;
    b.ticks(1);
    b.openSerial();
    b.link->setState(LSTATE_PCMENUIDLE);
    b.ticks(1);
    ASSERT_EQ(b.link->state(), LSTATE_PCMENUIDLE);
    b.port.setDeviceLost(true);
    b.ticks(1);  // IDLE runs in the same tick and settles in WAITIDLE
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    EXPECT_EQ(b.link->lampMode(), LINKLAMPMODE_ERR);
    EXPECT_TRUE(b.notify.logged("ERR: /dev/ttyFAKE0 has gone away", 5));
    EXPECT_EQ(b.port.closeCount(), 1);
    EXPECT_FALSE(b.port.isOpen());
}

TEST(LinkPortHealth, LostDeviceWhileIdleIsLeftToTheNextOpen) {
    LinkBench b;
    b.ticks(1);
    b.openSerial();
    b.port.setDeviceLost(true);
    b.ticks(3);
    EXPECT_EQ(b.link->state(), LSTATE_WAITIDLE);
    EXPECT_EQ(b.notify.logLines(5).size(), 0u);
}

}  // namespace
}  // namespace kr::test

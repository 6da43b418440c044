// The real link thread: it ticks on its own and stops cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/LinkBench.h"

namespace kr::test {
namespace {

TEST(LinkThread, RunsAndStopsCleanly) {
    LinkBench b;
    // The CONNECT is served on the thread, which opens the port; the loop polls every 5 ms for
    // that and at least 5 ticks, giving up after 5 s. After stop, neither the tick count nor the
    // notifier's events may change over 50 ms.
    b.link->start();
    EXPECT_TRUE(b.link->running());
    b.link->AddLinkCommand(LINKCMND_CONNECT);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((b.port.openCount() == 0 || b.link->tickCount() < 5) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(b.port.openCount(), 1) << "the posted command was served by the thread";
    b.link->stop();
    EXPECT_FALSE(b.link->running());
    const auto ticks = b.link->tickCount();
    const auto events = b.notify.events().size();
    EXPECT_GE(ticks, 5u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(b.link->tickCount(), ticks);
    EXPECT_EQ(b.notify.events().size(), events) << "nothing reaches the notifier after stop";
    b.link->stop();  // a second stop is harmless
}

TEST(LinkThread, DestructorStopsARunningThread) {
    LinkBench b;
    b.link->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Destroying the link while its thread runs must stop the thread; the test passes if reset
    // returns.
    b.link.reset();
    SUCCEED();
}

}  // namespace
}  // namespace kr::test

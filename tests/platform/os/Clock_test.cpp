// The millisecond clock: its start, the unsigned difference across the wrap, and the test hook.
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

namespace {

uint32_t fakeTime = 0;
uint32_t fakeClock() {
    return fakeTime;
}

TEST(ClockTest, StartsFarFromZeroAndNeverGoesBack) {
    const uint32_t first = os::nowMs();
    EXPECT_GE(first, 0x10000000u) << "a fresh time must not look like \"never\" (0)";
    os::sleepMs(3);
    EXPECT_GE(os::elapsedMs(os::nowMs(), first), 3u);
}

TEST(ClockTest, DifferencesHoldAcrossTheWrap) {
    EXPECT_EQ(os::elapsedMs(0x00000010u, 0xFFFFFFF0u), 0x20u);
    EXPECT_EQ(os::elapsedMs(1000u, 250u), 750u);
}

TEST(ClockTest, ATestClockReplacesTheSystemClockUntilRestored) {
    fakeTime = 0xFFFFFFFFu;
    os::setClockForTest(&fakeClock);
    EXPECT_EQ(os::nowMs(), 0xFFFFFFFFu);
    fakeTime = 4;
    EXPECT_EQ(os::nowMs(), 4u);
    os::setClockForTest(nullptr);
    EXPECT_GE(os::nowMs(), 0x10000000u);
}

} // namespace

// The millisecond clock: its start, the unsigned difference across the wrap, and the test hook.
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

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

// The machine may have been up for any time: a boot-relative count would reach 0 whenever the
// uptime is near a multiple of 2^32 ms.
TEST(ClockTest, CountsFromTheProcessNotFromBoot) {
    const uint64_t systemBefore = monotonicMs();
    const uint32_t reading = os::nowMs();
    EXPECT_GE(reading, os::kClockStartMs);
    EXPECT_LT(uint64_t{reading - os::kClockStartMs}, systemBefore)
        << "the time before this process started must not count";
}

TEST(ClockTest, StaysFarFromZeroForWeeksWhateverTheStart) {
    constexpr uint64_t kDay = 24ull * 3600 * 1000;
    // Boot-relative starts where the count once passed 0 or wrapped, and a start after long uptime.
    const uint64_t starts[] = {0,         0xEFFFFFFFull, 0xF0000000ull, 0xFFFFFFFFull,
                               50 * kDay, 1ull << 40};
    for (uint64_t start : starts) {
        EXPECT_EQ(os::clockReading(start, start), os::kClockStartMs) << start;
        for (uint64_t later : {uint64_t{1}, 3 * kDay, 40 * kDay}) {
            const uint32_t t = os::clockReading(start + later, start);
            EXPECT_GT(t, os::kClockStartMs) << start << " + " << later;
            EXPECT_EQ(os::elapsedMs(t, os::kClockStartMs), later) << start << " + " << later;
        }
        // A reading from a thread that lost the race to take the start never lies before it.
        EXPECT_EQ(os::clockReading(start, start + 1), os::kClockStartMs) << start;
    }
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

// A fake clock that sleeping moves on: the waits of a gesture take no real time in a test.
TEST(ClockTest, ATestSleepReplacesTheRealOneUntilRestored) {
    fakeTime = 100;
    os::setClockForTest(&fakeClock);
    os::setSleepForTest([](uint32_t ms) { fakeTime += ms; });
    os::sleepMs(40);
    os::sleepMs(0);
    EXPECT_EQ(os::nowMs(), 140u);
    os::setSleepForTest(nullptr);
    os::setClockForTest(nullptr);
    const uint32_t before = os::nowMs();
    os::sleepMs(2);
    EXPECT_GE(os::elapsedMs(os::nowMs(), before), 2u);
    EXPECT_EQ(fakeTime, 140u);
}

} // namespace

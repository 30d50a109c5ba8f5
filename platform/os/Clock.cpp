// Monotonic millisecond clock with a test hook.
#include "platform/os/Clock.h"

#include <atomic>
#include <ctime>

namespace os {
namespace {

std::atomic<ClockFn> testClock{nullptr};
std::atomic<SleepFn> testSleep{nullptr};

// The system clock's milliseconds at the process's first reading, plus 1 (0: not taken yet). Taken
// by whichever thread reads first, without a lock, so the audio thread may be the one.
std::atomic<uint64_t> processStartPlusOne{0};

uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t systemClock() {
    const uint64_t now = monotonicMs();
    uint64_t start = processStartPlusOne.load(std::memory_order_acquire);
    if (start == 0 && processStartPlusOne.compare_exchange_strong(start, now + 1))
        start = now + 1;
    return clockReading(now, start - 1);
}

} // namespace

uint32_t clockReading(uint64_t monotonicMs, uint64_t startMs) {
    const uint64_t since = monotonicMs > startMs ? monotonicMs - startMs : 0;
    return kClockStartMs + static_cast<uint32_t>(since);
}

uint32_t nowMs() {
    ClockFn fn = testClock.load(std::memory_order_acquire);
    return fn ? fn() : systemClock();
}

void sleepMs(uint32_t ms) {
    if (SleepFn fn = testSleep.load(std::memory_order_acquire)) {
        fn(ms);
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void setClockForTest(ClockFn fn) { testClock.store(fn, std::memory_order_release); }

void setSleepForTest(SleepFn fn) { testSleep.store(fn, std::memory_order_release); }

} // namespace os

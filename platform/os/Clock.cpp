// Monotonic millisecond clock with a test hook.
#include "platform/os/Clock.h"

#include <atomic>
#include <ctime>

namespace os {
namespace {

std::atomic<ClockFn> testClock{nullptr};

// Offset so that the first reading is far from 0 and from the wrap.
constexpr uint32_t kClockBase = 0x10000000u;

uint32_t systemClock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms) + kClockBase;
}

} // namespace

uint32_t nowMs() {
    ClockFn fn = testClock.load(std::memory_order_acquire);
    return fn ? fn() : systemClock();
}

void sleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void setClockForTest(ClockFn fn) { testClock.store(fn, std::memory_order_release); }

} // namespace os

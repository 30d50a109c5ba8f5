// The millisecond clock and sleep that every time stamp of the plug-in uses.
// Times are 32-bit counts that wrap; compare them only by unsigned difference (elapsedMs).
#pragma once

#include <cstdint>

namespace os {

using ClockFn = uint32_t (*)();

// Any thread. Monotonic; starts well above zero so that "never" (0) is not a recent time.
uint32_t nowMs();

// Milliseconds from `earlier` to `later`, correct across the 32-bit wrap.
inline uint32_t elapsedMs(uint32_t later, uint32_t earlier) { return later - earlier; }

// Any thread; blocks the caller.
void sleepMs(uint32_t ms);

// Tests only: replace the clock (nullptr restores the system clock).
void setClockForTest(ClockFn fn);

} // namespace os

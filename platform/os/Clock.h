// The millisecond clock and sleep that every time stamp of the plug-in uses.
// Times are 32-bit counts that wrap; compare them only by unsigned difference (elapsedMs).
#pragma once

#include <cstdint>

namespace os {

using ClockFn = uint32_t (*)();
using SleepFn = void (*)(uint32_t ms);

// The first reading of a process: far from 0, so that "never" (0) is not a recent time, and far
// from the wrap, which comes about 46 days after the process's first reading.
constexpr uint32_t kClockStartMs = 0x10000000u;

// Any thread. Monotonic; counts from the process's first reading, never from the system's boot.
uint32_t nowMs();

// What nowMs reads at `monotonicMs` of the system's clock in a process whose first reading was at
// `startMs` of it (a time before the start reads as the start).
uint32_t clockReading(uint64_t monotonicMs, uint64_t startMs);

// Milliseconds from `earlier` to `later`, correct across the 32-bit wrap.
inline uint32_t elapsedMs(uint32_t later, uint32_t earlier) { return later - earlier; }

// Any thread; blocks the caller.
void sleepMs(uint32_t ms);

// Tests only: replace the clock (nullptr restores the system clock).
void setClockForTest(ClockFn fn);
// Tests only: replace sleepMs, so that a fake clock can move on instead (nullptr restores it).
void setSleepForTest(SleepFn fn);

} // namespace os

// The process-wide 15-bit random generator: lock-free, so the audio thread may draw from it, and
// shared by every plug-in instance in the process.
#pragma once

#include <cstdint>

namespace os {

// Any thread, the audio thread too: one atomic step, no lock, no allocation. 0..32767.
uint32_t random15();

// Any thread. The same seed gives the same sequence (when one thread draws).
void seedRandom(uint64_t seed);

// Seeds from the wall clock in nanoseconds, so instances built within one second still differ.
void seedRandomFromTime();

using RandomFn = uint32_t (*)();
// Tests only: every draw is fn's answer, cut to 15 bits (nullptr restores the generator).
void setRandomForTest(RandomFn fn);

} // namespace os

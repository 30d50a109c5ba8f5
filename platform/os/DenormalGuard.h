// Flush-to-zero and denormals-are-zero for the length of a scope. The render entries run in
// this float mode, so a state decaying towards 0 (a filter fed silence) never slows down on
// subnormal numbers, and the host gets its own mode back, bit for bit, when they return.
//
// Threads: any; the mode belongs to the calling thread.
#pragma once

#include <cstdint>
#include <xmmintrin.h>

namespace os {

class DenormalGuard {
public:
    static constexpr uint32_t kFlushToZero = 0x8000;      // MXCSR bit 15: results
    static constexpr uint32_t kDenormalsAreZero = 0x0040; // MXCSR bit 6: operands

    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    const uint32_t saved;
};

} // namespace os

// Flush-to-zero, denormals-are-zero and rounding to nearest for the length of a scope. The
// render entries run in this float mode, so a state decaying towards 0 (a filter fed silence)
// never slows down on subnormal numbers, a host's own rounding mode never reaches the sound
// (every kernel path gives the same bits only when all of them round to nearest, as the
// compiler does with the constants it folds), and the host gets its own mode back, bit for bit,
// when they return.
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
    static constexpr uint32_t kRoundingBits = 0x6000;     // MXCSR bits 13 and 14; 0: nearest

    DenormalGuard() : saved(_mm_getcsr()) {
        _mm_setcsr((saved & ~kRoundingBits) | kFlushToZero | kDenormalsAreZero);
    }
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    const uint32_t saved;
};

} // namespace os

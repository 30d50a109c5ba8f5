// The inner loop of the audio stages' sample kernels: one control step of up to eight samples,
// added into an output or written over it.
#pragma once

#include "framework/core/Rates.h"

#include <cstdint>

namespace stage {

constexpr int32_t kStep = kControlTick;

// out[j] (+)= sample(j) for j < n (n <= kStep). A full step computes all eight before it writes
// any, so the output may be the very storage that sample reads, and the fixed-length loops
// vectorise without the compiler having to prove the arrays apart.
template <bool kAdd, typename Sample> inline void emitStep(float* out, int32_t n, Sample sample) {
    if (n == kStep) {
        float r[kStep];
        for (int32_t j = 0; j < kStep; ++j)
            r[j] = sample(j);
        for (int32_t j = 0; j < kStep; ++j) {
            if constexpr (kAdd)
                out[j] += r[j];
            else
                out[j] = r[j];
        }
    } else {
        for (int32_t j = 0; j < n; ++j) {
            const float y = sample(j);
            if constexpr (kAdd)
                out[j] += y;
            else
                out[j] = y;
        }
    }
}

} // namespace stage

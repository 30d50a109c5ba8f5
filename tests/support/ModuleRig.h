// What every module rig needs around the module: the product's anti-denormal fill, owners that
// stand in for the plug-in's module registry, and a block of samples or noise written into a
// signal buffer the way a voice writes it. Tests and benchmarks share it, so it reports through
// return values only.
#pragma once

#include "framework/engine/InBuffer2.h"
#include "framework/params/Part.h"
#include "framework/core/Denormal.h"
#include "tests/support/Noise.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The product's anti-denormal fill.
inline const float* fillPattern() {
    return denormalTable();
}

// Parameter changes reach no module: the module reads its row when a note starts.
class NoOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c*, int32_t, int32_t) override {}
};

// One module group, walked on every change as the registry walks it: each member whose current
// part is the row applies the column.
class GroupOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c* /*module*/, int32_t row, int32_t column) override {
        for (Part_c* m : group)
            if (m->getCurrentPart() == row)
                m->applyParameter(column);
    }
    std::vector<Part_c*> group;
};

// n samples into the buffer's current block: stereo when right is given, mono otherwise. False
// when the buffer refused the write; nothing is written then.
inline bool writeBlock(InBuffer2_c& buffer, const float* left, const float* right, int32_t n) {
    if (right) {
        float* l = nullptr;
        float* r = nullptr;
        if (!buffer.openStereoWrite(&l, &r))
            return false;
        std::copy(left, left + n, l);
        std::copy(right, right + n, r);
        buffer.closeStereoWrite();
        return true;
    }
    float* d = nullptr;
    if (!buffer.openMonoWrite(&d, false))
        return false;
    std::copy(left, left + n, d);
    buffer.closeMonoWrite();
    return true;
}

// n samples of seeded noise into the buffer's current block, on one channel or two (the right
// one from the next seed).
inline bool writeNoise(InBuffer2_c& buffer, int32_t n, int32_t channels, float amplitude,
                       uint32_t seed) {
    const std::vector<float> left = noise(size_t(n), amplitude, seed);
    const std::vector<float> right = noise(size_t(n), amplitude, seed + 1);
    return writeBlock(buffer, left.data(), channels == 2 ? right.data() : nullptr, n);
}

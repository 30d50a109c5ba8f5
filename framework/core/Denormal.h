// The anti-denormal fill: what the host outputs and every work buffer start each block from
// instead of zeros, so that the sums written into them never sink to subnormal numbers.
#pragma once

#include <cstdint>

constexpr int32_t kDenormalTableSize = 256; // floats; a fill copies the table over and over

// -1e-7 and +1e-7 alternating, first negative. Built once for the process at first use, so that
// two instances starting together never write it at the same time.
inline const float* denormalTable() {
    struct Table {
        float values[kDenormalTableSize];
        Table() {
            for (int32_t i = 0; i < kDenormalTableSize; ++i)
                values[i] = (i & 1) ? 1e-7f : -1e-7f;
        }
    };
    static const Table table;
    return table.values;
}

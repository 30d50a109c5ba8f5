// A fingerprint of sound or table bits, for what must not move by one bit.
#pragma once

#include <cstdint>
#include <cstring>

// FNV-1a over the bits of the floats.
inline uint64_t hashFloats(const float* t, int32_t n, uint64_t h = 1469598103934665603ull) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &t[i], sizeof bits);
        for (int32_t byte = 0; byte < 4; ++byte) {
            h ^= (bits >> (8 * byte)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

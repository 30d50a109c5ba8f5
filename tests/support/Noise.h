// Seeded white noise, the same on every run, for tests and benchmarks that feed a stage a
// broadband signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// n samples spread evenly over [-amplitude, amplitude].
inline std::vector<float> noise(size_t n, float amplitude, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x)
        v = u(random);
    return x;
}

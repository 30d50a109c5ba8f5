// Test tones at 44100 Hz and the amplitude of one component, for tests that listen to a stage.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

constexpr double kToneRate = 44100.0; // Hz

inline std::vector<float> sine(double hz, double amplitude, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kToneRate));
    return x;
}

// Amplitude of the component at hz; the window must hold whole periods of every tone in x.
inline double amplitudeAt(const std::vector<float>& x, double hz) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * hz * double(i) / kToneRate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / double(x.size());
}

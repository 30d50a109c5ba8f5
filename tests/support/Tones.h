// Test tones at 44100 Hz, and what a listener would check of a stage's output: the amplitude of
// one component, the pitch from zero crossings, the peak and that nothing is NaN or infinite.
#pragma once

#include <algorithm>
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

// Frequency from the rising zero crossings, placed between samples by linear interpolation.
inline double measuredHz(const std::vector<float>& s, double rate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
            const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : double(crossings - 1) * rate / (last - first);
}

inline double cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}

inline bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

inline float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

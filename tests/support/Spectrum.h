// What a listener's analyser shows of a tone: its spectrum through a Blackman-Harris window, how
// far it lies from another, and how far below its strongest harmonic the loudest component lies
// that is no harmonic of it (a partial folded back at half the rate).
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

// Magnitudes of bins 0 .. n/2 of x, whose length must be a power of two; a sine of amplitude a
// on a bin reads about a.
inline std::vector<double> windowedSpectrum(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> v(n);
    const double tau = 2.0 * std::numbers::pi;
    double gain = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = tau * double(i) / double(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        v[i] = double(x[i]) * w;
        gain += w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(v[i], v[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -tau / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> a = v[i + k], b = v[i + k + len / 2] * w;
                v[i + k] = a + b;
                v[i + k + len / 2] = a - b;
                w *= step;
            }
        }
    }
    std::vector<double> magnitude(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        magnitude[k] = 2.0 * std::abs(v[k]) / gain;
    return magnitude;
}

// How far two spectra of the same length lie apart, against the first one's energy: 0.1 is a
// difference 20 dB below the sound.
inline double spectralDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0, e = 0.0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        d += (a[k] - b[k]) * (a[k] - b[k]);
        e += a[k] * a[k];
    }
    return e > 0.0 ? std::sqrt(d / e) : 0.0;
}

struct Partials {
    double strongestHarmonic = 0.0; // magnitude
    double loudestOther = 0.0;      // magnitude of the loudest bin away from every harmonic
    double otherHz = 0.0;
    // dB of the loudest other component below the strongest harmonic; -inf when nothing sounds.
    double otherDb() const {
        return strongestHarmonic > 0.0
                   ? 20.0 * std::log10(std::max(loudestOther, 1e-300) / strongestHarmonic)
                   : -INFINITY;
    }
};

// The harmonics of f0 below half the rate, against everything else (the window's main lobe is
// 4 bins wide on each side; 6 are left to every harmonic and to the constant).
inline Partials partialsOf(const std::vector<float>& x, double f0, double rate) {
    const std::vector<double> m = windowedSpectrum(x);
    const double binHz = rate / double(x.size());
    Partials p;
    for (size_t k = 0; k < m.size(); ++k) {
        const double hz = double(k) * binHz;
        const double harmonic = std::max(1.0, std::round(hz / f0));
        const bool nearHarmonic = std::fabs(hz - harmonic * f0) <= 6.0 * binHz;
        if (k <= 6)
            continue;
        if (nearHarmonic) {
            p.strongestHarmonic = std::max(p.strongestHarmonic, m[k]);
        } else if (m[k] > p.loudestOther) {
            p.loudestOther = m[k];
            p.otherHz = hz;
        }
    }
    return p;
}

// Listens to the second-preset render: the probe chords exported before and after Ardour loaded
// the second program ("2 closed", its filter nearly shut). Both renders are audible and finite,
// and the second is clearly darker: the RMS of its first difference over its RMS (how much of
// its energy lies in the upper partials) falls to less than half. Exit 0 only then; prints what
// it measured.
//
// usage: check_preset BEFORE.wav AFTER.wav
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kRmsFloor = 0.01;
constexpr double kDarker = 0.5;

struct Heard {
    bool ok = false;
    double rms = 0.0;
    double brightness = 0.0;
    // The brightest 20 ms windows (start in ms, rms, brightness), for telling a click or a late
    // load from a program that never arrived when the check fails.
    std::vector<std::array<double, 3>> brightest;
};

Heard listen(const char* path) {
    Heard h;
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return h;
    }
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames || info.channels < 1 || info.frames < 2) {
        std::fprintf(stderr, "%s: short read\n", path);
        return h;
    }
    double level = 0.0, slope = 0.0;
    const size_t channels = size_t(info.channels);
    for (size_t ch = 0; ch < channels; ++ch) {
        for (size_t i = 1; i < size_t(info.frames); ++i) {
            const double s = frames[i * channels + ch];
            if (!std::isfinite(s)) {
                std::fprintf(stderr, "%s: a sample is not finite\n", path);
                return h;
            }
            const double d = s - frames[(i - 1) * channels + ch];
            level += s * s;
            slope += d * d;
        }
    }
    const size_t window = size_t(info.samplerate / 50 > 0 ? info.samplerate / 50 : 1);
    for (size_t start = 1; start + window <= size_t(info.frames); start += window) {
        double l = 0.0, d2 = 0.0;
        for (size_t i = start; i < start + window; ++i)
            for (size_t ch = 0; ch < channels; ++ch) {
                const double s = frames[i * channels + ch];
                const double d = s - frames[(i - 1) * channels + ch];
                l += s * s;
                d2 += d * d;
            }
        h.brightest.push_back({1000.0 * double(start) / info.samplerate,
                               std::sqrt(l / double(window * channels)),
                               // near-silence says nothing of the tone
                               l > 1e-6 * double(window * channels) ? std::sqrt(d2 / l) : 0.0});
    }
    std::sort(h.brightest.begin(), h.brightest.end(),
              [](const auto& a, const auto& b) { return a[2] > b[2]; });
    if (h.brightest.size() > 5)
        h.brightest.resize(5);
    h.rms = std::sqrt(level / double(frames.size()));
    h.brightness = level > 0.0 ? std::sqrt(slope / level) : 0.0;
    h.ok = true;
    std::printf("%s: rms %.4f, brightness %.4f\n", path, h.rms, h.brightness);
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BEFORE.wav AFTER.wav\n", argv[0]);
        return 2;
    }
    const Heard before = listen(argv[1]);
    const Heard after = listen(argv[2]);
    if (!before.ok || !after.ok)
        return 1;
    bool ok = true;
    if (before.rms < kRmsFloor || after.rms < kRmsFloor) {
        std::fprintf(stderr, "a render is silent\n");
        ok = false;
    }
    if (!(after.brightness < before.brightness * kDarker)) {
        std::fprintf(stderr, "the second preset is not heard: brightness %.4f after, %.4f before\n",
                     after.brightness, before.brightness);
        for (const auto& w : after.brightest)
            std::fprintf(stderr, "  after, %.0f ms: rms %.4f, brightness %.4f\n", w[0], w[1], w[2]);
        ok = false;
    }
    return ok ? 0 : 1;
}

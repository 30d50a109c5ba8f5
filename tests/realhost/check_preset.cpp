// Listens to the second-preset render: the probe chords exported before and after Ardour loaded
// the second program ("2 closed", its filter nearly shut). Both renders are audible and finite,
// and the second is clearly darker: the RMS of its first difference over its RMS (how much of
// its energy lies in the upper partials) falls to less than half. Exit 0 only then; prints what
// it measured.
//
// usage: check_preset BEFORE.wav AFTER.wav
#include <sndfile.h>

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
        ok = false;
    }
    return ok ? 0 : 1;
}

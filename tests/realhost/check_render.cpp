// Listens to Ardour's render of the probe chords (probe_chords.lua: four 4-note chords, one every
// 0.5 s, each held 0.45 s, looped): every sample finite and bounded, the whole render audible,
// and in every chord each key played sounds at its own pitch, stronger than the semitones on
// either side of it. Exit 0 only then; prints what it measured.
//
// usage: check_render RENDER.wav
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// As probe_chords.lua plays them.
constexpr int kChords[4][4] = {
    {48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59}};
constexpr double kStep = 0.5;  // seconds from chord to chord
constexpr double kFrom = 0.05; // the part of each chord listened to, seconds after its start
constexpr double kTo = 0.44;
constexpr double kRmsFloor = 0.01;
constexpr float kBound = 4.0f;
constexpr double kPitchTolerance = 25.0; // cents: the chorus sways the pitch a little
constexpr double kNeighbourRatio = 2.0;  // a played key over the semitones beside it

double keyHz(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

// Amplitude of the component at hz over x, Hann-windowed.
double amplitudeAt(const std::vector<float>& x, double hz, double rate) {
    double re = 0.0, im = 0.0;
    const double n = double(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / n);
        const double a = 2.0 * std::numbers::pi * hz * double(i) / rate;
        re += w * x[i] * std::cos(a);
        im += w * x[i] * std::sin(a);
    }
    return 4.0 * std::hypot(re, im) / n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RENDER.wav\n", argv[0]);
        return 2;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    if (got != info.frames || info.channels < 1) {
        std::fprintf(stderr, "short read\n");
        return 1;
    }
    const double rate = info.samplerate;
    bool ok = true;
    // Every sample, every channel.
    double sum = 0.0;
    float peak = 0.0f;
    for (float s : frames) {
        if (!std::isfinite(s)) {
            std::fprintf(stderr, "a sample is not finite\n");
            return 1;
        }
        peak = std::max(peak, std::fabs(s));
        sum += double(s) * s;
    }
    const double rms = std::sqrt(sum / double(frames.size()));
    std::printf("render: %lld frames, %d channels, rms %.4f, peak %.4f\n",
                static_cast<long long>(info.frames), info.channels, rms, peak);
    if (rms < kRmsFloor || peak >= kBound) {
        std::fprintf(stderr, "not audible, or out of bounds\n");
        ok = false;
    }

    // The first channel, chord by chord.
    const int chordsRendered = int(double(info.frames) / rate / kStep);
    for (int k = 0; k < chordsRendered; ++k) {
        const size_t a = size_t((k * kStep + kFrom) * rate);
        const size_t b = std::min(size_t((k * kStep + kTo) * rate), size_t(info.frames));
        std::vector<float> x;
        for (size_t i = a; i < b; ++i)
            x.push_back(frames[i * size_t(info.channels)]);
        for (int key : kChords[k % 4]) {
            // The strongest component within half a semitone of the key.
            double best = -1.0, bestCents = 0.0;
            for (double c = -50.0; c <= 50.0; c += 2.0) {
                const double v = amplitudeAt(x, keyHz(key + c / 100.0), rate);
                if (v > best) {
                    best = v;
                    bestCents = c;
                }
            }
            const double below = amplitudeAt(x, keyHz(key - 1), rate);
            const double above = amplitudeAt(x, keyHz(key + 1), rate);
            const bool pitched = std::fabs(bestCents) <= kPitchTolerance &&
                                 best > kNeighbourRatio * std::max(below, above);
            std::printf("chord %d key %d: %+.0f cents, %.4f (semitone below %.4f, above %.4f)%s\n",
                        k, key, bestCents, best, below, above, pitched ? "" : "  <- off");
            ok = ok && pitched;
        }
    }
    if (chordsRendered < 4) {
        std::fprintf(stderr, "fewer than four chords rendered\n");
        ok = false;
    }
    return ok ? 0 : 1;
}

// The whole plug-in's sound, bit for bit, on every instruction-set path: a table of sounds,
// voice counts, block sizes and rates rendered through the host's calls and fingerprinted. The
// fingerprints are those of the plain one-voice-after-another render with no wide kernels; the
// faster paths (the CPU's own level and the baseline forced) must reproduce them exactly.
#include "instrument/Kovra.h"

#include "platform/os/CpuFeatures.h"
#include "platform/os/Random.h"
#include "tests/support/FloatHash.h"
#include "tests/support/KovraRig.h"
#include "tests/support/MidiEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Host parameters and controllers of the sounds below.
enum : int32_t {
    kFilterType = 10,
    kCutoff = 11,
    kResonance = 12,
    kEnvDepth = 13,
    kFilEnvAttack = 17,
    kLfo1Frequency = 32,
    kModAmount1 = 41,
    kGlideTime = 50,
    kDetune = 61,
    kOscBalance = 62,
    kModSource1 = 77,
    kModDest1 = 84,
};
enum : uint8_t {
    kCcFmSource = 31,
    kCcRingMod = 70,
    kCcNoise = 72,
    kCcFmDepth = 73,
    kCcDrive = 82,
};

struct Sound {
    const char* name;
    std::vector<std::pair<int32_t, float>> parameters;
    std::vector<std::pair<uint8_t, uint8_t>> controllers;
};

const std::vector<Sound>& sounds() {
    static const std::vector<Sound> s = {
        {"default", {}, {}},
        {"LP24 resonant", {{kFilterType, 0.34f}, {kResonance, 0.9f}, {kCutoff, 0.45f}}, {}},
        {"BP12 inverted envelope", {{kFilterType, 0.67f}, {kEnvDepth, 0.1f}}, {}},
        {"HP12 slow filter envelope", {{kFilterType, 1.0f}, {kFilEnvAttack, 0.5f}}, {}},
        {"glide and detune", {{kGlideTime, 0.5f}, {kDetune, 0.8f}, {kOscBalance, 0.3f}}, {}},
        {"noise FM", {}, {{kCcFmSource, 127}, {kCcFmDepth, 100}, {kCcNoise, 90}}},
        {"oscillator FM", {{kResonance, 0.5f}}, {{kCcFmSource, 0}, {kCcFmDepth, 120}}},
        {"ring modulator", {}, {{kCcRingMod, 127}}},
        {"drive", {{kResonance, 0.7f}}, {{kCcDrive, 100}}},
        {"matrix",
         {{kModAmount1, 0.9f},
          {kModAmount1 + 1, 0.2f},
          {kModAmount1 + 2, 0.7f},
          {kModSource1, 0.3f},
          {kModSource1 + 1, 0.6f},
          {kModDest1, 0.4f},
          {kModDest1 + 1, 0.15f},
          {kLfo1Frequency, 0.8f}},
         {}},
    };
    return s;
}

struct Case {
    int32_t sound;
    int32_t voices;
    int32_t block;
    float rate;
    uint64_t hash;
};

// clang-format off
const Case kCases[] = {
    {0, 8, 512, 48000.0f, 0x90b07e849ce94227ull},
    {0, 1, 32, 44100.0f, 0x8163af717000da25ull},
    {0, 2, 4096, 96000.0f, 0x1aaac59cd80db8d8ull},
    {0, 3, 100, 48000.0f, 0xa0945ab579559d59ull},
    {0, 5, 257, 44100.0f, 0x5d777ef0891081b1ull},
    {1, 8, 64, 44100.0f, 0x3413c170b979f22full},
    {1, 4, 4096, 48000.0f, 0x5aa917e2256c6794ull},
    {2, 8, 1000, 96000.0f, 0xed4d598b8742cef9ull},
    {3, 6, 512, 44100.0f, 0x7db9f4ce88ae3bdbull},
    {4, 8, 128, 48000.0f, 0x3f3d494155e7e192ull},
    {4, 1, 512, 96000.0f, 0xf8219146e331b5f6ull},
    {5, 8, 512, 44100.0f, 0xab1dfe22ede701bdull},
    {5, 3, 33, 48000.0f, 0x83b09c8a1bc5bf21ull},
    {6, 8, 256, 48000.0f, 0xd4def2d5beee9a7aull},
    {7, 7, 512, 44100.0f, 0xbde5d2e7a9627117ull},
    {8, 8, 2048, 48000.0f, 0x3bb8510ab99d67ull},
    {9, 8, 512, 44100.0f, 0xd89540364b34ce0eull},
    {9, 2, 96, 96000.0f, 0x5b51c4a4fa34641ull},
};
// clang-format on

class Rig : public KovraRig {
public:
    void send(std::initializer_list<MidiEvents::Message> messages) {
        MidiEvents e(messages);
        processEvents(e.get());
    }
    // Plays frames in blocks of `block`, both channels into the fingerprint.
    uint64_t play(int32_t frames, int32_t block, uint64_t h) {
        std::vector<float> left, right;
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(block, frames - done);
            left.assign(size_t(n), 0.0f);
            right.assign(size_t(n), 0.0f);
            float* outs[2] = {left.data(), right.data()};
            processReplacing(nullptr, outs, n);
            for (int32_t i = 0; i < n; ++i)
                finite =
                    finite && std::isfinite(left[size_t(i)]) && std::isfinite(right[size_t(i)]);
            h = hashFloats(left.data(), n, h);
            h = hashFloats(right.data(), n, h);
            done += n;
        }
        return h;
    }
    bool finite = true;
};

uint32_t drawState = 0;

// A chord of `voices` keys struck at different velocities, a bend and a wheel while they are
// held, then released into the tail.
uint64_t render(const Case& c, bool* finite) {
    // The noise table and the noise's start points draw from the process's generator, which
    // every instance seeds from the clock: here it gives the same draws every time.
    drawState = 0x4b6f7672u;
    os::setRandomForTest([] {
        drawState = drawState * 1103515245u + 12345u;
        return drawState >> 16;
    });
    auto rig = std::make_unique<Rig>();
    rig->start(c.rate, c.block);
    const Sound& s = sounds()[size_t(c.sound)];
    for (const auto& [index, value] : s.parameters)
        rig->setParameter(index, value);
    for (const auto& [cc, value] : s.controllers)
        rig->send({{0, {0xB0, cc, value}}});
    uint64_t h = rig->play(c.block, c.block, hashFloats(nullptr, 0));
    const uint8_t keys[] = {48, 55, 60, 64, 67, 71, 74, 79};
    for (int32_t v = 0; v < c.voices; ++v)
        rig->send({{v * 3, {0x90, keys[v], uint8_t(40 + 11 * v)}}});
    const int32_t second = int32_t(c.rate);
    h = rig->play(second / 4, c.block, h);
    rig->send({{5, {0xE0, 0x00, 0x58}}, {9, {0xB0, 1, 90}}});
    h = rig->play(second / 4, c.block, h);
    for (int32_t v = 0; v < c.voices; ++v)
        rig->send({{v, {0x80, keys[v], 0}}});
    h = rig->play(second / 2, c.block, h);
    *finite = rig->finite;
    rig.reset();
    os::setRandomForTest(nullptr);
    return h;
}

class KovraRenderPaths : public ::testing::TestWithParam<os::SimdLevel> {
protected:
    void TearDown() override { os::clearSimdLevelForTest(); }
};

TEST_P(KovraRenderPaths, EverySoundKeepsEveryBit) {
    if (!os::forceSimdLevelForTest(GetParam()))
        GTEST_SKIP() << "this CPU has no AVX2";
    for (const Case& c : kCases) {
        bool finite = false;
        const uint64_t h = render(c, &finite);
        EXPECT_TRUE(finite);
        EXPECT_EQ(h, c.hash) << sounds()[size_t(c.sound)].name << ", " << c.voices
                             << " voices, block " << c.block << ", " << c.rate << " Hz: 0x"
                             << std::hex << h << "ull";
    }
}

INSTANTIATE_TEST_SUITE_P(, KovraRenderPaths,
                         ::testing::Values(os::SimdLevel::kBaseline, os::SimdLevel::kAvx2),
                         [](const auto& info) {
                             return info.param == os::SimdLevel::kAvx2 ? "Avx2" : "Baseline";
                         });

} // namespace

// Ring modulator, measured as sound: the blend between the second input and the ring product,
// the tones the product makes, the level and mix ramps across note starts and short blocks, and
// the control buffers it needs.
#include "modules/RingMod.h"

#include "tests/support/ModuleRig.h"
#include "tests/support/Tones.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kSteps = kFrames / kControlTick;

// One ring modulator wired as a voice wires it: two mono inputs, a mono output and the two
// control rows, each holding one value for the whole block unless a test says otherwise.
class Rig {
public:
    Rig() {
        first.setup("a", kFrames, 1, fillPattern(), kDenormalTableSize, true, true);
        second.setup("b", kFrames, 1, fillPattern(), kDenormalTableSize, true, true);
        output.setup("out", kFrames, 1, fillPattern(), kDenormalTableSize, true, true);
        ring.defineParameters(cell, 1);
        ring.setInputBuffer(&first);
        ring.setSecondInputBuffer(&second);
        ring.setOutputBuffer(0, &output, 0);
        ring.setModulationBuffers(level.data(), mix.data());
        ring.setSampleRate(44100.0f);
        controls(1.0f, 1.0f);
    }

    void controls(float levelValue, float mixValue) {
        level.fill(levelValue);
        mix.fill(mixValue);
    }

    void start(bool legato = false) { ring.startNote(0, Note_c(60, 100), legato); }

    // One block of n samples; what the ring modulator added comes back.
    std::vector<float> block(const float* a, const float* b, int32_t n) {
        first.beginBlock(n);
        second.beginBlock(n);
        output.beginBlock(n);
        write(first, a, n);
        write(second, b, n);
        ring.processBlock(n);
        const float* y = nullptr;
        EXPECT_TRUE(output.openMonoRead(&y, false));
        std::vector<float> added(n);
        for (int32_t i = 0; i < n; ++i)
            added[i] = y[i] - fillPattern()[i];
        return added;
    }

    std::vector<float> block(float a, float b, int32_t n) {
        const std::vector<float> x(n, a), y(n, b);
        return block(x.data(), y.data(), n);
    }

    ParaSetCell cell;
    RingMod_c ring;
    InBuffer2_c first, second, output;
    std::array<float, kSteps> level{}, mix{};

private:
    static void write(InBuffer2_c& buffer, const float* x, int32_t n) {
        float* d = nullptr;
        ASSERT_TRUE(buffer.openMonoWrite(&d, false));
        std::copy(x, x + n, d);
        buffer.closeMonoWrite();
    }
};

TEST(RingMod, HeldMixBlendsTheSecondInputWithTheProduct) {
    const std::vector<float> a = sine(300.0, 0.9, kFrames);
    const std::vector<float> b = sine(1000.0, 0.7, kFrames);
    using Expect = std::function<float(float, float)>;
    const struct {
        float mix, level;
        Expect expected;
    } cases[] = {
        {0.0f, 0.5f, [](float, float y) { return 0.5f * y; }},
        {1.0f, 0.5f, [](float x, float y) { return 0.5f * x * y; }},
        {0.25f, 1.0f, [](float x, float y) { return 0.25f * x * y + 0.75f * y; }},
        // The mix is held to 0..1, a NaN at 0; the level is taken as it comes.
        {1.5f, 0.5f, [](float x, float y) { return 0.5f * x * y; }},
        {-2.0f, 0.5f, [](float, float y) { return 0.5f * y; }},
        {std::nanf(""), 0.5f, [](float, float y) { return 0.5f * y; }},
        {0.0f, 3.0f, [](float, float y) { return 3.0f * y; }},
        {1.0f, -2.0f, [](float x, float y) { return -2.0f * x * y; }},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.controls(c.level, c.mix);
        rig.start();
        const std::vector<float> ramped = rig.block(a.data(), b.data(), kFrames);
        const std::vector<float> held = rig.block(a.data(), b.data(), kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            const float want = c.expected(a[i], b[i]);
            if (i >= kControlTick) {
                ASSERT_NEAR(ramped[i], want, 1e-6f) << "mix " << c.mix << " sample " << i;
            }
            ASSERT_NEAR(held[i], want, 1e-6f)
                << "mix " << c.mix << " level " << c.level << " at " << i;
        }
    }
}

// Two tones multiplied give their sum and difference and neither of their own.
TEST(RingMod, ProductMovesTheTonesToSumAndDifference) {
    const size_t n = 4410; // 0.1 s: every tone below is a whole number of periods
    const std::vector<float> a = sine(300.0, 1.0, n);
    const std::vector<float> b = sine(1000.0, 1.0, n);
    for (float mixValue : {1.0f, 0.0f}) {
        Rig rig;
        rig.controls(1.0f, mixValue);
        rig.start();
        rig.block(a.data(), b.data(), kFrames); // past the ramp
        std::vector<float> y;
        for (size_t at = 0; at < n; at += kFrames) {
            const int32_t len = int32_t(std::min<size_t>(kFrames, n - at));
            const std::vector<float> part = rig.block(a.data() + at, b.data() + at, len);
            y.insert(y.end(), part.begin(), part.end());
        }
        const double ring = mixValue; // 0.5 at each of sum and difference when fully ringed
        EXPECT_NEAR(amplitudeAt(y, 700.0), 0.5 * ring, 1e-3) << mixValue;
        EXPECT_NEAR(amplitudeAt(y, 1300.0), 0.5 * ring, 1e-3) << mixValue;
        EXPECT_NEAR(amplitudeAt(y, 1000.0), 1.0 - ring, 1e-3) << mixValue;
        EXPECT_NEAR(amplitudeAt(y, 300.0), 0.0, 1e-3) << mixValue;
    }
}

TEST(RingMod, NonLegatoStartRampsLevelAndMixFromZero) {
    Rig rig;
    rig.start();
    rig.block(0.5f, 0.8f, kFrames);
    EXPECT_FLOAT_EQ(rig.ring.getLevel(), 1.0f);
    EXPECT_FLOAT_EQ(rig.ring.getMix(), 1.0f);

    // Legato carries both on: full product from the first sample.
    rig.start(true);
    std::vector<float> y = rig.block(0.5f, 0.8f, kFrames);
    EXPECT_NEAR(y[0], 0.4f, 1e-6f);

    rig.start(false);
    EXPECT_FLOAT_EQ(rig.ring.getLevel(), 0.0f);
    EXPECT_FLOAT_EQ(rig.ring.getMix(), 0.0f);
    y = rig.block(0.5f, 0.8f, kFrames);
    for (int32_t j = 0; j < 8; ++j) {
        const float r = float(j + 1) / 8.0f; // level and mix together
        EXPECT_NEAR(y[j], r * (r * 0.4f + (1.0f - r) * 0.8f), 1e-6f) << j;
    }
    EXPECT_NEAR(y[8], 0.4f, 1e-6f);

    // A new target in the next block is met over its first eight samples.
    rig.controls(0.5f, 1.0f);
    y = rig.block(0.5f, 0.8f, kFrames);
    for (int32_t j = 0; j < 8; ++j)
        EXPECT_NEAR(y[j], (1.0f - 0.0625f * float(j + 1)) * 0.4f, 1e-6f) << j;
    EXPECT_NEAR(y[100], 0.2f, 1e-6f);
}

// A block that ends inside a control step leaves the ramp where it stopped; the next block
// starts a new step toward its first target from there.
TEST(RingMod, ShortBlocksCarryTheRampOn) {
    Rig rig;
    rig.controls(1.0f, 0.0f);
    rig.start();
    const std::vector<float> first = rig.block(0.5f, 1.0f, 4);
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_NEAR(first[j], 0.125f * float(j + 1), 1e-6f) << j;
    EXPECT_FLOAT_EQ(rig.ring.getLevel(), 0.5f);
    const std::vector<float> second = rig.block(0.5f, 1.0f, 13);
    for (int32_t j = 0; j < 8; ++j)
        EXPECT_NEAR(second[j], 0.5f + 0.0625f * float(j + 1), 1e-6f) << j;
    for (int32_t j = 8; j < 13; ++j)
        EXPECT_NEAR(second[j], 1.0f, 1e-6f) << j;
}

TEST(RingMod, NeedsBothControlBuffersAndKeepsThemWhenOneIsMissing) {
    const std::array<float, kSteps> loud = [] {
        std::array<float, kSteps> v{};
        v.fill(2.0f);
        return v;
    }();
    {
        Rig rig;
        RingMod_c bare;
        ParaSetCell cell;
        bare.defineParameters(cell, 1);
        bare.setInputBuffer(&rig.first);
        bare.setSecondInputBuffer(&rig.second);
        bare.setOutputBuffer(0, &rig.output, 0);
        bare.setSampleRate(44100.0f);
        EXPECT_EQ(bare.isReady(), 0.0f);
        bare.setModulationBuffers(loud.data(), nullptr);
        bare.setSampleRate(48000.0f);
        EXPECT_EQ(bare.isReady(), 0.0f);
        bare.startNote(0, Note_c(60, 100), false);
        rig.output.beginBlock(kFrames);
        bare.processBlock(kFrames);
        EXPECT_EQ(rig.output.getLastWrite(), InBuffer2_c::kNothingOpened);
    }
    Rig rig;
    rig.controls(0.5f, 0.0f);
    rig.ring.setModulationBuffers(loud.data(), nullptr);
    rig.ring.setModulationBuffers(nullptr, loud.data());
    rig.ring.setSampleRate(48000.0f);
    EXPECT_EQ(rig.ring.isReady(), 1.0f);
    rig.start();
    rig.block(0.3f, 0.6f, kFrames);
    const std::vector<float> y = rig.block(0.3f, 0.6f, kFrames);
    EXPECT_NEAR(y[0], 0.3f, 1e-6f); // level 0.5 of the plain second input, not 2 of the product
}

// The voice always connects both inputs: one left out is a wiring fault, which stops the test
// builds rather than leaving the ring modulator quietly silent.
TEST(RingMod, AMissingInputIsAWiringFault) {
    Rig rig;
    rig.ring.setSecondInputBuffer(nullptr);
    rig.start();
    rig.output.beginBlock(kFrames);
#if defined(KOVRA_ASSERTS_ABORT)
    EXPECT_DEATH(rig.ring.processBlock(kFrames), "wiring fault: inputBuffer && secondInputBuffer");
#else
    rig.ring.processBlock(kFrames);
    EXPECT_EQ(rig.output.getLastWrite(), InBuffer2_c::kNothingOpened);
#endif
}

} // namespace

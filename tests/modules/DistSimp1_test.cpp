// Distortion, measured as sound: the curves at their worked points in every layout (mono and
// stereo, in place and into a separate output), the limit and the harmonics of a loud sine, the
// Modula gain ramp across blocks and note starts, and the cases that render nothing.
#include "modules/DistSimp1.h"

#include "tests/support/ModuleRig.h"
#include "tests/support/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kSteps = kFrames / kControlTick;
constexpr float kHeld = 0.125f; // what a separate output holds before the distortion adds

class FakeOwner : public PartOwner_c {
public:
    explicit FakeOwner(Part_c* m) : module(m) {}
    void applyParameterToRow(Part_c*, int32_t row, int32_t column) override {
        if (module->getCurrentPart() == row)
            module->applyParameter(column);
    }
    Part_c* module;
};

enum class Layout { kMonoInPlace, kMonoApart, kStereoInPlace, kStereoApart };
constexpr Layout kLayouts[] = {Layout::kMonoInPlace, Layout::kMonoApart, Layout::kStereoInPlace,
                               Layout::kStereoApart};

bool isStereo(Layout l) {
    return l == Layout::kStereoInPlace || l == Layout::kStereoApart;
}
bool isInPlace(Layout l) {
    return l == Layout::kMonoInPlace || l == Layout::kStereoInPlace;
}

struct Signal {
    std::vector<float> left, right;
};

// One distortion on a two-channel input, shaping in place (the voice's way) or into a
// separate output that already holds kHeld on every channel.
class Rig {
public:
    explicit Rig(Layout l, int32_t type = DistSimp1_c::kHard, int32_t intense = 0)
        : layout(l), owner(&dist) {
        input.setup("in", kFrames, 2, fillPattern(), kDenormalTableSize, true, true);
        output.setup("out", kFrames, 2, fillPattern(), kDenormalTableSize, true, true);
        dist.attach(&owner, nullptr);
        dist.defineParameters(cell, 1);
        dist.setInputBuffer(&input);
        dist.setOutputBuffer(0, isInPlace(l) ? &input : &output, 0);
        dist.setSampleRate(44100.0f);
        dist.setParameterValue(0, DistSimp1_c::kType, type);
        dist.setParameterValue(0, DistSimp1_c::kIntense, intense);
        dist.startNote(0, Note_c(60, 100), false);
    }

    // One block; stereo layouts feed -x on the right. The writes here replace the fill pattern,
    // so what comes back is exactly what the shaping left (beyond kHeld for a separate output).
    Signal block(const std::vector<float>& x) {
        const int32_t n = int32_t(x.size());
        input.beginBlock(n);
        output.beginBlock(n);
        if (isStereo(layout)) {
            float* l = nullptr;
            float* r = nullptr;
            EXPECT_TRUE(input.openStereoWrite(&l, &r));
            for (int32_t i = 0; i < n; ++i) {
                l[i] = x[i];
                r[i] = -x[i];
            }
            input.closeStereoWrite();
        } else {
            float* d = nullptr;
            EXPECT_TRUE(input.openMonoWrite(&d, false));
            std::copy(x.begin(), x.end(), d);
            input.closeMonoWrite();
        }
        if (!isInPlace(layout)) {
            float* l = nullptr;
            float* r = nullptr;
            EXPECT_TRUE(output.openStereoWrite(&l, &r));
            std::fill(l, l + n, kHeld);
            std::fill(r, r + n, kHeld);
            output.closeStereoWrite();
        }
        dist.processBlock(n);
        InBuffer2_c& result = isInPlace(layout) ? input : output;
        const float base = isInPlace(layout) ? 0.0f : kHeld;
        const float* l = nullptr;
        const float* r = nullptr;
        EXPECT_TRUE(result.openStereoRead(&l, &r));
        Signal s;
        for (int32_t i = 0; i < n; ++i) {
            s.left.push_back(l[i] - base);
            s.right.push_back(r[i] - base);
        }
        return s;
    }

    Layout layout;
    FakeOwner owner;
    ParaSetCell cell;
    DistSimp1_c dist;
    InBuffer2_c input, output;
};

TEST(DistSimp1, ParametersAndModulationBase) {
    Rig rig(Layout::kMonoInPlace, DistSimp1_c::kSoft, 40);
    EXPECT_EQ(Part_c::typeIdToText(rig.dist.getTypeId()), "VD01");
    EXPECT_EQ(rig.dist.findParameterListValue(0, DistSimp1_c::kType, "Modula"), 2);
    EXPECT_TRUE(rig.dist.isParameterOn(0, DistSimp1_c::kOnOff));
    EXPECT_FLOAT_EQ(rig.dist.getModulationBase(0), 0.4f);
    EXPECT_FLOAT_EQ(rig.dist.getModulationBase(1), 0.0f);
    DistSimp1_c unstarted;
    ParaSetCell cell;
    unstarted.defineParameters(cell, 1);
    EXPECT_FLOAT_EQ(unstarted.getModulationBase(0), 0.0f);
}

// Each curve at its worked points, in all four layouts: in place the signal is replaced by its
// shaped value, a separate output gets it added to what it held. A stereo right channel carries
// -x; a mono one reads as the left.
TEST(DistSimp1, CurvesAtTheirWorkedPoints) {
    const struct {
        int32_t type, intense;
        float x, y;
    } cases[] = {
        {DistSimp1_c::kHard, 0, 0.3f, 0.3f},
        {DistSimp1_c::kHard, 0, -0.9f, -0.9f},
        {DistSimp1_c::kSoft, 0, 0.7f, 0.7f},
        {DistSimp1_c::kSoft, 0, -1.5f, -1.5f},
        {DistSimp1_c::kHard, 100, 1.0f, 0.4f / 1.001f},
        {DistSimp1_c::kHard, 100, -1.0f, -0.4f / 1.001f},
        {DistSimp1_c::kHard, 100, 8.0f, 0.4f * 8.0f / 8.001f}, // held near 0.4
        {DistSimp1_c::kSoft, 100, 0.5f, 0.75f},
        {DistSimp1_c::kSoft, 100, 1.0f, 0.5f},
        {DistSimp1_c::kSoft, 100, 0.01f, 0.0248f}, // gain about 2.5 for small signals
        // Half intensity: Hard bends with a = 0.5^0.25, Soft blends halfway.
        {DistSimp1_c::kHard, 50, 0.5f, 0.3343289f},
        {DistSimp1_c::kHard, 50, 0.1f, 0.1452275f},
        {DistSimp1_c::kSoft, 50, 0.5f, 0.625f},
    };
    for (const Layout layout : kLayouts) {
        for (const auto& c : cases) {
            Rig rig(layout, c.type, c.intense);
            // 20 samples: two full steps and a short one.
            const Signal s = rig.block(std::vector<float>(20, c.x));
            for (size_t i = 0; i < s.left.size(); ++i) {
                ASSERT_NEAR(s.left[i], c.y, 1e-6f) << "layout " << int(layout) << " type " << c.type
                                                   << " x " << c.x << " at " << i;
                ASSERT_NEAR(s.right[i], isStereo(layout) ? -c.y : c.y, 1e-6f)
                    << "layout " << int(layout) << " at " << i;
            }
        }
    }
}

// Hard at no intensity, in place (the voice's way), gives back every sample bit for bit, the
// extremes too, as shaping them would.
TEST(DistSimp1, HardAtNoIntensityKeepsEveryBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> x = {0.3f, -0.0f, 0.0f, 1e-7f, -1e30f, inf, -inf, 0.1f, 7.0f};
    Rig rig(Layout::kMonoInPlace, DistSimp1_c::kHard, 0);
    const Signal s = rig.block(x);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(std::signbit(s.left[i]), std::signbit(x[i])) << i;
        EXPECT_EQ(s.left[i], x[i]) << i;
    }
}

// Mono content in place (the voice's way, which may leave samples unshaped) comes out as the
// stereo content's left channel, which is always shaped: every bit, both curves, at no intensity
// and just above it, NaN and the infinities included.
TEST(DistSimp1, MonoInPlaceShapesAsStereo) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> x = {0.3f, -0.0f, 0.0f, 1e-7f, -1e30f, inf, -inf, nan, 0.1f, 7.0f};
    for (const int32_t type : {DistSimp1_c::kHard, DistSimp1_c::kSoft}) {
        for (const int32_t intense : {0, 1, 40}) {
            Rig mono(Layout::kMonoInPlace, type, intense);
            Rig stereo(Layout::kStereoInPlace, type, intense);
            const Signal m = mono.block(x);
            const Signal s = stereo.block(x);
            for (size_t i = 0; i < x.size(); ++i)
                EXPECT_EQ(std::bit_cast<uint32_t>(m.left[i]), std::bit_cast<uint32_t>(s.left[i]))
                    << "type " << type << " intense " << intense << " x " << x[i];
        }
    }
}

// A loud sine through Hard at full intensity comes out limited near 0.4 and rich in odd
// harmonics; at no intensity it comes out clean.
TEST(DistSimp1, HardAtFullIntensityLimitsALoudSine) {
    const std::vector<float> x = sine(441.0, 1.0, 1000); // ten whole periods
    for (int32_t intense : {100, 0}) {
        Rig rig(Layout::kMonoApart, DistSimp1_c::kHard, intense);
        std::vector<float> y;
        for (size_t at = 0; at < x.size(); at += kFrames) {
            const size_t end = std::min(x.size(), at + kFrames);
            const Signal s = rig.block(std::vector<float>(x.begin() + at, x.begin() + end));
            y.insert(y.end(), s.left.begin(), s.left.end());
        }
        float peak = 0.0f;
        for (float v : y)
            peak = std::max(peak, std::fabs(v));
        const double third = amplitudeAt(y, 3.0 * 441.0);
        if (intense == 100) {
            EXPECT_LE(peak, 0.4f);
            EXPECT_GT(peak, 0.399f);
            EXPECT_GT(third / amplitudeAt(y, 441.0), 0.2);
        } else {
            EXPECT_NEAR(peak, 1.0f, 1e-3f);
            EXPECT_LT(third, 1e-5);
        }
    }
}

// Modula is Hard with its intensity and an output gain from the control buffers. The gain ramps
// over eight samples from where the last block left it, also across a note start.
TEST(DistSimp1, ModulaGainCarriesAcrossBlocksAndNotes) {
    const std::vector<float> x = sine(1000.0, 0.8, kFrames);
    Rig reference(Layout::kMonoApart, DistSimp1_c::kHard, 50);
    const Signal hard = reference.block(x);

    Rig rig(Layout::kMonoApart, DistSimp1_c::kModula);
    std::array<float, kSteps> intensity{}, gain{};
    intensity.fill(0.5f);
    gain.fill(1.0f);
    EXPECT_TRUE(rig.dist.setModulationBuffers(intensity.data(), gain.data()));
    EXPECT_FLOAT_EQ(rig.dist.getGain(), 0.0f);

    auto expectRamp = [&](const Signal& s, float from, float to, const char* what) {
        for (int32_t i = 0; i < kFrames; ++i) {
            const float g = i < 8 ? from + (to - from) * float(i + 1) / 8.0f : to;
            ASSERT_NEAR(s.left[i], g * hard.left[i], 1e-6f) << what << " sample " << i;
        }
    };
    expectRamp(rig.block(x), 0.0f, 1.0f, "first block");
    gain.fill(0.5f);
    expectRamp(rig.block(x), 1.0f, 0.5f, "second block");
    rig.dist.startNote(0, Note_c(72, 100), false);
    EXPECT_FLOAT_EQ(rig.dist.getGain(), 0.5f);
    gain.fill(2.0f);
    expectRamp(rig.block(x), 0.5f, 2.0f, "after a note start");
}

TEST(DistSimp1, ModulaHoldsItsIntensityInRange) {
    const std::vector<float> x = sine(1000.0, 0.8, kFrames);
    std::array<float, kSteps> gain{};
    gain.fill(1.0f);
    auto modula = [&](float value) {
        Rig rig(Layout::kMonoApart, DistSimp1_c::kModula);
        std::array<float, kSteps> intensity{};
        intensity.fill(value);
        rig.dist.setModulationBuffers(intensity.data(), gain.data());
        rig.block(x);
        return rig.block(x).left;
    };
    Rig reference(Layout::kMonoApart, DistSimp1_c::kHard, 99);
    const std::vector<float> highest = reference.block(x).left;
    for (float above : {0.99f, 2.0f}) {
        const std::vector<float> y = modula(above);
        for (int32_t i = 0; i < kFrames; ++i)
            ASSERT_NEAR(y[i], highest[i], 1e-6f) << above << " at " << i;
    }
    const std::vector<float> lowest = modula(0.00001f);
    EXPECT_EQ(modula(0.0f), lowest);
    EXPECT_EQ(modula(-1.0f), lowest);
    EXPECT_EQ(modula(std::nanf("")), lowest);
    EXPECT_NE(lowest, x); // even the lowest intensity bends the curve a little
}

// Content that a mono read could only take as a downmix is left as it is in place: the mix would
// sit in the scratch that the mono write hands out, and its close would add the shaped mix onto
// every channel.
TEST(DistSimp1, InPlaceLeavesContentItCannotReadAsMono) {
    const std::vector<float> x = sine(1000.0, 0.8, 64);
    for (const int32_t type : {DistSimp1_c::kHard, DistSimp1_c::kModula}) {
        const int32_t channels = type == DistSimp1_c::kHard ? 6 : 2;
        InBuffer2_c buffer;
        buffer.setup("in", kFrames, channels, fillPattern(), kDenormalTableSize, true, true);
        ParaSetCell cell;
        DistSimp1_c dist;
        std::array<float, kSteps> rows{};
        rows.fill(1.0f);
        dist.defineParameters(cell, 1);
        dist.setInputBuffer(&buffer);
        dist.setOutputBuffer(0, &buffer, 0);
        dist.setModulationBuffers(rows.data(), rows.data());
        dist.setParameterValue(0, DistSimp1_c::kType, type);
        dist.setParameterValue(0, DistSimp1_c::kIntense, 100);
        dist.startNote(0, Note_c(60, 100), false);
        buffer.beginBlock(64);
        float* out[6] = {};
        if (channels == 6)
            ASSERT_TRUE(buffer.openSixWrite(out));
        else
            ASSERT_TRUE(buffer.openStereoWrite(&out[0], &out[1]));
        for (int32_t c = 0; c < channels; ++c)
            std::copy(x.begin(), x.end(), out[c]);
        channels == 6 ? buffer.closeSixWrite() : buffer.closeStereoWrite();
        dist.processBlock(64);
        const float* in[6] = {};
        if (channels == 6)
            ASSERT_TRUE(buffer.openSixRead(in));
        else
            ASSERT_TRUE(buffer.openStereoRead(&in[0], &in[1]));
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < 64; ++i)
                ASSERT_EQ(in[c][i], x[i]) << "type " << type << " channel " << c << " at " << i;
    }
}

// Nothing to shape: no part row yet, a type beyond the list, or Modula without its buffers. In
// place the signal stays as it was; a separate output keeps what it held.
TEST(DistSimp1, RendersNothingWithoutARowATypeOrModulaBuffers) {
    const std::vector<float> x = sine(1000.0, 0.8, 64);
    enum Case { kNoRow, kTypeBelow, kTypeAbove, kModulaBare, kModulaHalf };
    for (const Layout layout : {Layout::kMonoInPlace, Layout::kMonoApart}) {
        for (const Case c : {kNoRow, kTypeBelow, kTypeAbove, kModulaBare, kModulaHalf}) {
            Rig rig(layout, DistSimp1_c::kHard, 100);
            std::array<float, kSteps> rows{};
            rows.fill(1.0f);
            if (c == kNoRow) {
                DistSimp1_c fresh;
                ParaSetCell cell;
                fresh.defineParameters(cell, 1);
                fresh.setInputBuffer(&rig.input);
                fresh.setOutputBuffer(0, &rig.input, 0);
                rig.input.beginBlock(64);
                float* d = nullptr;
                ASSERT_TRUE(rig.input.openMonoWrite(&d, false));
                std::copy(x.begin(), x.end(), d);
                rig.input.closeMonoWrite();
                fresh.processBlock(64);
                const float* y = nullptr;
                ASSERT_TRUE(rig.input.openMonoRead(&y, false));
                for (int32_t i = 0; i < 64; ++i)
                    ASSERT_EQ(y[i], x[i]) << i;
                continue;
            }
            if (c == kTypeBelow || c == kTypeAbove) {
                // Widen the list so that the stored type can leave 0..2.
                rig.dist.getParameterRow(0)[DistSimp1_c::kType].replaceListText(
                    -1, "Below Hard  Soft  ModulaAbove ");
                rig.dist.setParameterValue(0, DistSimp1_c::kType, c == kTypeBelow ? -1 : 3);
            } else {
                rig.dist.setParameterValue(0, DistSimp1_c::kType, DistSimp1_c::kModula);
                if (c == kModulaHalf)
                    rig.dist.setModulationBuffers(rows.data(), nullptr);
            }
            const Signal s = rig.block(x);
            for (int32_t i = 0; i < 64; ++i)
                ASSERT_EQ(s.left[i], isInPlace(layout) ? x[i] : 0.0f)
                    << "case " << c << " layout " << int(layout) << " at " << i;
        }
    }
}

} // namespace

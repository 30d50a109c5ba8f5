// Chorus, heard and measured: its mixing gains and LFO rates, the dry path, the inverted wet
// signal, the delays at which an impulse comes back, the write-counter rebase, silence at low
// rates and after a failed line, a line long enough for the furthest tap, and a mono host output;
// the render a step at a time against the render one sample at a time, bit for bit.
#include "modules/Chorus1.h"

#include "platform/os/CpuFeatures.h"
#include "tests/support/ModuleRig.h"
#include "tests/support/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFrames = 256;
using C = Chorus1_c;

// Stands in for the plug-in's module registry: each module is a group of its own.
class FakeOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c* module, int32_t row, int32_t column) override {
        if (module->getCurrentPart() == row)
            module->applyParameter(column);
    }
};

class TestChorus : public Chorus1_c {
public:
    std::unique_ptr<float[]> allocateLine(int32_t length) override {
        ++allocations;
        return failAllocation ? nullptr : Chorus1_c::allocateLine(length);
    }
    // The writer and every tap move on by whole lines: the same sound on another counter.
    void shiftCounter(int32_t lines) {
        const int32_t by = lines * delayLength;
        writeIndex += by;
        for (double& p : readPosition)
            p += by;
    }
    void renderOneByOne() { referenceRender = true; }
    // Every LFO's slope NaN: its value is NaN until its next segment.
    void spoilLfos() {
        std::fill(std::begin(lfoSlope), std::end(lfoSlope),
                  std::numeric_limits<float>::quiet_NaN());
    }
    int32_t allocations = 0;
    bool failAllocation = false;
};

struct Signal {
    std::vector<float> left, right;
    void append(const Signal& s) {
        left.insert(left.end(), s.left.begin(), s.left.end());
        right.insert(right.end(), s.right.begin(), s.right.end());
    }
};

// The chorus wired as the instrument wires it: its four LFOs as modules of their own, the
// voices' sum as input and the host channels, zeroed here, behind an external output buffer.
class Rig {
public:
    explicit Rig(float rate, bool start = true) {
        input.setup("EffBuf0", kFrames, 2, fillPattern(), kDenormalTableSize, false, true);
        output.setupExternal("OutBuf", kFrames, 2, fillPattern(), kDenormalTableSize);
        for (int32_t k = 0; k < C::kLfoCount; ++k) {
            LFOSimp_c* lfo = chorus.getLfo(k);
            lfo->attach(&owner, nullptr);
            lfo->defineParameters(lfoCells[k], 1);
            lfo->setSampleRate(rate);
        }
        chorus.attach(&owner, nullptr);
        chorus.defineParameters(cell, 1);
        chorus.setInputBuffer(&input);
        chorus.setOutputBuffer(0, &output, 0);
        chorus.setSampleRate(rate);
        if (start) {
            chorus.startNote(0, Note_c(60, 100), false);
            chorus.resume();
        }
    }

    void set(int32_t column, int32_t value) { chorus.setParameterValue(0, column, value); }

    // One block of input (none: the input buffer keeps only its fill); what reached the host
    // channels comes back. A mono output points both chorus outputs at one channel.
    Signal block(const float* xl, const float* xr, int32_t n, bool monoOutput = false) {
        input.beginBlock(n);
        if (xl) {
            EXPECT_TRUE(writeBlock(input, xl, xr, n));
        }
        Signal s;
        s.left.assign(size_t(n), 0.0f);
        s.right.assign(size_t(n), 0.0f);
        float* channels[2] = {s.left.data(), monoOutput ? s.left.data() : s.right.data()};
        output.setChannelPointers(channels);
        output.beginBlock(n);
        chorus.processBlock(n);
        if (monoOutput)
            s.right.clear();
        return s;
    }

    Signal run(const std::vector<float>& xl, const std::vector<float>* xr = nullptr,
               int32_t blockSize = kFrames, bool monoOutput = false) {
        Signal all;
        for (size_t at = 0; at < xl.size(); at += size_t(blockSize)) {
            const int32_t n = int32_t(std::min(size_t(blockSize), xl.size() - at));
            all.append(block(xl.data() + at, xr ? xr->data() + at : nullptr, n, monoOutput));
        }
        return all;
    }

    FakeOwner owner;
    ParaSetCell cell;
    ParaSetCell lfoCells[C::kLfoCount];
    TestChorus chorus;
    InBuffer2_c input, output;
};

std::vector<float> tones(size_t n, double rate) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        x[i] = float(0.3 * std::sin(2.0 * std::numbers::pi * 200.0 * t) +
                     0.2 * std::sin(2.0 * std::numbers::pi * 330.0 * t));
    }
    return x;
}

double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * double(v);
    return std::sqrt(sum / double(std::max<size_t>(x.size(), 1)));
}

bool silent(const Signal& s) {
    auto zero = [](float v) { return v == 0.0f; };
    return std::all_of(s.left.begin(), s.left.end(), zero) &&
           std::all_of(s.right.begin(), s.right.end(), zero);
}

// Arrival times of the separate echoes in a signal: the centroid of each run of non-zero
// samples.
std::vector<double> echoes(const std::vector<float>& y, std::vector<double>* weights = nullptr) {
    std::vector<double> found;
    double sum = 0.0, moment = 0.0;
    int32_t quiet = 0;
    for (size_t i = 0; i <= y.size(); ++i) {
        const double v = i < y.size() ? std::fabs(double(y[i])) : 0.0;
        if (v > 1e-6) {
            sum += v;
            moment += v * double(i);
            quiet = 0;
        } else if (sum > 0.0 && ++quiet > 2) {
            found.push_back(moment / sum);
            if (weights)
                weights->push_back(sum);
            sum = moment = 0.0;
        }
    }
    return found;
}

TEST(Chorus1, DefaultsGiveTheDocumentedGainsAndLfoRates) {
    // The set's row 0 is current from its creation, so the defaults apply with the first rate,
    // before the instrument starts the chorus.
    for (bool started : {false, true}) {
        SCOPED_TRACE(started);
        Rig rig(44100.0f, started);
        EXPECT_NEAR(rig.chorus.getWetDirect(), 0.3768f, 1e-6f);
        EXPECT_EQ(rig.chorus.getWetCross(), 0.0f);
        EXPECT_NEAR(rig.chorus.getDryGain(), 0.628f, 1e-6f);
        EXPECT_NEAR(rig.chorus.getBaseDelay(), 88.2f, 1e-4f); // 2.00 ms
        EXPECT_NEAR(rig.chorus.getDelayUp(), 88.2f * 1.369f, 1e-3f);
        EXPECT_NEAR(rig.chorus.getDelayDown(), 88.2f * 0.568f, 1e-3f);
        // 0.5 Hz, spread by the single-precision 0.30: trunc(0.69999999 x 50) is 34.
        const int32_t rates[C::kLfoCount] = {50, 34, 65, 100};
        for (int32_t k = 0; k < C::kLfoCount; ++k) {
            EXPECT_EQ(rig.chorus.getLfo(k)->getParameterValue(0, LFOSimp_c::kFrequency), rates[k])
                << "LFO " << k;
            EXPECT_EQ(rig.chorus.getLfo(k)->isConnected(), k < C::kMovingLfos);
        }
    }
    Rig rig(44100.0f);
    EXPECT_EQ(Part_c::typeIdToText(rig.chorus.getTypeId()), "VCH0");
    EXPECT_FLOAT_EQ(rig.chorus.getTailSeconds(), 0.01f);
    // A slowest speed of 0.020 Hz spread by 0.90 truncates to 0 for LFO 2: its range makes it 1.
    rig.set(C::kSpeedSpread, 90);
    rig.set(C::kSpeed, 20);
    EXPECT_EQ(rig.chorus.getLfo(1)->getParameterValue(0, LFOSimp_c::kFrequency), 1);
    EXPECT_EQ(rig.chorus.getLfo(2)->getParameterValue(0, LFOSimp_c::kFrequency), 3);
}

TEST(Chorus1, GainsFollowWetDryStereoAndInvert) {
    const struct {
        int32_t wet, dry, stereo;
        bool invert;
        float direct, cross, dryGain;
    } cases[] = {
        {0, 100, 100, false, 0.0f, 0.0f, 1.0f},        // no wet: no compensation
        {0, 50, 0, true, 0.0f, 0.0f, 0.5f},            //
        {60, 100, 0, false, 0.2226f, 0.2226f, 0.742f}, // mono wet: c = 1 - 0.258
        {60, 100, 100, true, -0.3768f, 0.0f, 0.628f},  // inverted, compensated by |W|
        {100, 0, 50, false, 0.35625f, 0.11875f, 0.0f}, // c = 1 - 0.43 - 0.095
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wet << " " << c.dry << " " << c.stereo);
        Rig rig(44100.0f);
        rig.set(C::kWet, c.wet);
        rig.set(C::kDry, c.dry);
        rig.set(C::kStereo, c.stereo);
        rig.set(C::kInvert, c.invert ? 1 : 0);
        EXPECT_NEAR(rig.chorus.getWetDirect(), c.direct, 1e-5f);
        EXPECT_NEAR(rig.chorus.getWetCross(), c.cross, 1e-5f);
        EXPECT_NEAR(rig.chorus.getDryGain(), c.dryGain, 1e-5f);
    }
}

// With no wet signal the output is the input times "Chorus Dry", channel by channel; a pure side
// signal puts nothing into the line, so even a full wet mix adds nothing to it.
TEST(Chorus1, DryPathCarriesEachChannelAndTheLineTheMid) {
    const size_t n = 4 * kFrames + 100;
    const std::vector<float> left = noise(n, 0.5f, 1);
    const std::vector<float> right = noise(n, 0.5f, 2);
    std::vector<float> side(n);
    std::transform(left.begin(), left.end(), side.begin(), [](float v) { return -v; });
    const struct {
        int32_t wet, dry;
        const std::vector<float>* xr;
        float gain;
    } cases[] = {
        {0, 100, nullptr, 1.0f},
        {0, 50, &right, 0.5f},
        {0, 100, &right, 1.0f},
        {100, 100, &side, 0.38f}, // the dry part compensated, and nothing else
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wet << " " << c.dry << " " << (c.xr != nullptr));
        Rig rig(44100.0f);
        rig.set(C::kMode, 1);
        rig.set(C::kWet, c.wet);
        rig.set(C::kDry, c.dry);
        const Signal y = rig.run(left, c.xr);
        const std::vector<float>& xr = c.xr ? *c.xr : left;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(y.left[i], c.gain * left[i], 1e-6f) << i;
            ASSERT_NEAR(y.right[i], c.gain * xr[i], 1e-6f) << i;
        }
    }
}

TEST(Chorus1, InvertFlipsOnlyTheWetSignal) {
    const std::vector<float> x = noise(8 * kFrames, 0.5f, 3);
    auto play = [&](bool invert, int32_t dry) {
        Rig rig(44100.0f);
        rig.set(C::kMode, 1);
        rig.set(C::kStereo, 50);
        rig.set(C::kDry, dry);
        rig.set(C::kInvert, invert ? 1 : 0);
        return rig.run(x);
    };
    const Signal plain = play(false, 0);
    const Signal inverted = play(true, 0);
    EXPECT_GT(rms(plain.left), 0.1 * rms(x));
    EXPECT_GT(rms(plain.right), 0.1 * rms(x));
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(inverted.left[i], -plain.left[i]) << i;
        ASSERT_EQ(inverted.right[i], -plain.right[i]) << i;
    }
    // With the dry signal in, the two mixes still average to the dry part alone.
    const Signal withDry = play(false, 100);
    const Signal invertedWithDry = play(true, 100);
    const float dryGain = 1.0f - 0.43f * 0.6f - 0.19f * 0.5f * 0.6f;
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(0.5f * (withDry.left[i] + invertedWithDry.left[i]), dryGain * x[i], 1e-6f);
}

// LFOs placed at known phases and all but still (0.02 Hz): an impulse comes back once per tap,
// at the tap's target delay plus the 8 samples by which a tap settles behind its target.
TEST(Chorus1, AnImpulseComesBackAtEachTapsDelay) {
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Rig rig(44100.0f);
        rig.set(C::kTime, 400); // 4 ms: a = 176.4 samples
        rig.set(C::kSpeed, 20);
        rig.set(C::kWet, 100);
        rig.set(C::kDry, 0);
        rig.set(C::kMode, mode);
        rig.chorus.getLfo(0)->setPhase(0.125); // rising through 0.5
        rig.chorus.getLfo(1)->setPhase(0.625); // falling through -0.5
        rig.chorus.getLfo(2)->setPhase(0.2);   // rising to 0.8
        const std::vector<float> zeros(kFrames, 0.0f);
        for (int32_t b = 0; b < 8; ++b)
            EXPECT_TRUE(silent(rig.block(zeros.data(), nullptr, kFrames)));

        const double a = rig.chorus.getBaseDelay();
        const double v = 0.66666 * rig.chorus.getLfoValue(0);
        const double p = rig.chorus.getLfoValue(1);
        const double q = rig.chorus.getLfoValue(2);
        EXPECT_NEAR(v, 0.33, 0.01);
        std::vector<double> left = {(1.0 + v) * a + 8.0};
        std::vector<double> right = {(1.0 - v) * a + 8.0};
        if (mode == 1) {
            left.push_back((1.0 - 0.75 * p) * rig.chorus.getDelayUp() + 8.0);
            right.push_back((1.0 + 0.75 * q) * rig.chorus.getDelayDown() + 8.0);
        }
        std::sort(left.begin(), left.end());
        std::sort(right.begin(), right.end());

        std::vector<float> impulse(kFrames, 0.0f);
        impulse[0] = 1.0f;
        Signal y = rig.block(impulse.data(), nullptr, kFrames);
        y.append(rig.block(zeros.data(), nullptr, kFrames));
        y.append(rig.block(zeros.data(), nullptr, kFrames));
        std::vector<double> leftWeights, rightWeights;
        const std::vector<double> heardLeft = echoes(y.left, &leftWeights);
        const std::vector<double> heardRight = echoes(y.right, &rightWeights);
        ASSERT_EQ(heardLeft.size(), left.size());
        ASSERT_EQ(heardRight.size(), right.size());
        for (size_t k = 0; k < left.size(); ++k) {
            EXPECT_NEAR(heardLeft[k], left[k], 0.5) << "left echo " << k;
            EXPECT_NEAR(heardRight[k], right[k], 0.5) << "right echo " << k;
            // Full wet at full width: each tap at 0.38, in its own channel only.
            EXPECT_NEAR(leftWeights[k], 0.38, 0.02);
            EXPECT_NEAR(rightWeights[k], 0.38, 0.02);
        }
    }
}

// A restart forgets what the line held and starts the LFOs again as triangles, whatever shape
// their rows had.
TEST(Chorus1, ResumeClearsTheLineAndRestartsTriangles) {
    Rig rig(44100.0f);
    rig.set(C::kMode, 1);
    rig.set(C::kDry, 0);
    for (int32_t k = 0; k < C::kLfoCount; ++k)
        rig.chorus.getLfo(k)->setParameterValue(0, LFOSimp_c::kWaveform, LFOSimp_c::kSine);
    rig.run(noise(8 * kFrames, 0.5f, 10));
    rig.chorus.resume();
    EXPECT_EQ(rig.chorus.getWriteIndex(), C::kStartIndex);
    const std::vector<float> zeros(4 * kFrames, 0.0f);
    EXPECT_TRUE(silent(rig.run(zeros)));
    for (int32_t k = 0; k < C::kLfoCount; ++k)
        EXPECT_EQ(rig.chorus.getLfo(k)->getParameterValue(0, LFOSimp_c::kWaveform),
                  k < C::kMovingLfos ? LFOSimp_c::kTriangle : LFOSimp_c::kSine)
            << "LFO " << k;
}

// LFOs that never got a rate cannot give a segment: the chorus asks once and then holds, rather
// than asking again at every control step.
TEST(Chorus1, AnLfoThatCannotRunIsAskedOnce) {
    Rig rig(44100.0f);
    TestChorus idle;
    ParaSetCell cell;
    ParaSetCell lfoCells[C::kLfoCount];
    for (int32_t k = 0; k < C::kLfoCount; ++k)
        idle.getLfo(k)->defineParameters(lfoCells[k], 1);
    idle.defineParameters(cell, 1);
    idle.setInputBuffer(&rig.input);
    idle.setOutputBuffer(0, &rig.output, 0);
    idle.setSampleRate(44100.0f);
    idle.startNote(0, Note_c(60, 100), false);
    idle.resume();
    idle.setParameterValue(0, C::kMode, 1);
    std::vector<float> left(kFrames), right(kFrames);
    float* channels[2] = {left.data(), right.data()};
    rig.output.setChannelPointers(channels);
    for (int32_t b = 0; b < 4; ++b) {
        rig.input.beginBlock(kFrames);
        rig.output.beginBlock(kFrames);
        idle.processBlock(kFrames);
    }
    EXPECT_NE(left, std::vector<float>(kFrames)); // it did render: the dry fill came through
    for (int32_t k = 0; k < C::kMovingLfos; ++k) {
        // The LFO copies the user's count when asked: -1 at the one renewal, after the first
        // step's decrement.
        EXPECT_EQ(idle.getLfo(k)->getWaveStepsLeft(), -1) << "LFO " << k;
        EXPECT_EQ(idle.getLfoValue(k), 0.0f);
    }
}

// Six-channel input content reaches the chorus as the mix of its first two channels.
TEST(Chorus1, SixChannelInputIsTakenAsItsFirstTwoChannelsMix) {
    Rig rig(44100.0f);
    rig.set(C::kWet, 0);
    InBuffer2_c six;
    six.setup("six", kFrames, 6, fillPattern(), kDenormalTableSize, false, true);
    rig.chorus.setInputBuffer(&six);
    const std::vector<float> x = noise(6 * kFrames, 0.5f, 11);
    six.beginBlock(kFrames);
    float* channels[6] = {};
    ASSERT_TRUE(six.openSixWrite(channels));
    for (int32_t c = 0; c < 6; ++c)
        std::copy(x.begin() + c * kFrames, x.begin() + (c + 1) * kFrames, channels[c]);
    six.closeSixWrite();
    const Signal y = rig.block(nullptr, nullptr, kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        const float mix = (x[size_t(i)] + x[size_t(kFrames + i)]) * 0.5f;
        ASSERT_NEAR(y.left[size_t(i)], mix, 1e-6f) << i;
        ASSERT_NEAR(y.right[size_t(i)], mix, 1e-6f) << i;
    }
}

// Only one LFO's taps move in one-LFO mode; switching to three LFOs starts taps 2 and 3 from
// tap 0, while a load's all-columns application leaves them where they are.
TEST(Chorus1, ModeSwitchStartsTapsTwoAndThreeFromTapZero) {
    Rig rig(44100.0f);
    const std::vector<float> x = noise(8 * kFrames, 0.5f, 4);
    rig.run(x);
    EXPECT_EQ(rig.chorus.getReadPosition(2), 0.0);
    EXPECT_EQ(rig.chorus.getReadPosition(3), 0.0);
    // Written as a load writes it, then applied with all columns.
    rig.chorus.getParameterSet()->setValue(0, C::kMode, 1);
    rig.chorus.applyParameter(-1);
    rig.block(x.data(), nullptr, 1);
    EXPECT_LT(rig.chorus.getReadPosition(2), 2.0);
    EXPECT_LT(rig.chorus.getReadPosition(3), 2.0);
    rig.set(C::kMode, 1);
    const double tap0 = rig.chorus.getReadPosition(0);
    EXPECT_GT(tap0, 1000.0);
    rig.block(x.data(), nullptr, 1);
    EXPECT_NEAR(rig.chorus.getReadPosition(2), tap0, 1.3);
    EXPECT_NEAR(rig.chorus.getReadPosition(3), tap0, 1.3);
}

// Two equal choruses, one moved by whole lines to just below the rebase, played alike: the block
// that ends on a write counter of 1000001 rebases it into the line's second length, keeps every
// tap's distance, and nothing is heard of it.
TEST(Chorus1, RebaseAt1000001LeavesTheSoundUnchanged) {
    const double rate = 44100.0;
    Rig moved{float(rate)};
    Rig kept{float(rate)};
    for (Rig* r : {&moved, &kept})
        r->set(C::kMode, 1);
    const std::vector<float> x = tones(80 * kFrames, rate);
    size_t at = 0;
    double heard = 0.0; // the loudest block, so the comparison is not of silence
    auto play = [&](int32_t n) {
        const Signal a = moved.block(x.data() + at, nullptr, n);
        const Signal b = kept.block(x.data() + at, nullptr, n);
        at += size_t(n);
        heard = std::max(heard, rms(a.left));
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_NEAR(a.left[i], b.left[i], 1e-3f) << at;
            ASSERT_NEAR(a.right[i], b.right[i], 1e-3f) << at;
        }
    };
    for (int32_t b = 0; b < 8; ++b)
        play(kFrames);

    const int32_t length = moved.chorus.getDelayLength();
    ASSERT_EQ(length, 1024);
    moved.chorus.shiftCounter((C::kRebaseAbove - moved.chorus.getWriteIndex()) / length);
    int32_t left = C::kRebaseAbove + 1 - moved.chorus.getWriteIndex();
    ASSERT_GT(left, 0);
    for (; left > kFrames; left -= kFrames)
        play(kFrames);
    EXPECT_EQ(moved.chorus.getWriteIndex() + left, 1000001);
    play(left);

    EXPECT_EQ(moved.chorus.getWriteIndex(), length + 1000001 % length);
    for (int32_t k = 0; k < C::kTaps; ++k) {
        const double movedDelay = moved.chorus.getWriteIndex() - moved.chorus.getReadPosition(k);
        const double keptDelay = kept.chorus.getWriteIndex() - kept.chorus.getReadPosition(k);
        EXPECT_NEAR(movedDelay, keptDelay, 0.1) << "tap " << k;
    }
    for (int32_t b = 0; b < 16; ++b)
        play(kFrames);
    EXPECT_GT(heard, 0.05);
}

TEST(Chorus1, SilentAtOrBelow22000Hz) {
    const std::vector<float> x = noise(4 * kFrames, 0.5f, 5);
    for (float rate : {8000.0f, 22000.0f}) {
        SCOPED_TRACE(rate);
        Rig rig(rate);
        EXPECT_EQ(rig.chorus.isReady(), 0.0f);
        EXPECT_TRUE(rig.chorus.hasDelayLine());
        EXPECT_TRUE(silent(rig.run(x))); // not even the dry signal
    }
    Rig rig(22050.0f);
    EXPECT_EQ(rig.chorus.getDelayLength(), 512);
    EXPECT_GT(rms(rig.run(x).left), 0.1);
}

// A line that cannot be had leaves no line and no readiness behind, whatever is asked of the
// chorus, until a later rate succeeds; a rate that keeps the length keeps the line.
TEST(Chorus1, AFailedLineLeavesSilenceUntilARateSucceeds) {
    const std::vector<float> x = noise(4 * kFrames, 0.5f, 6);
    Rig rig(44100.0f);
    EXPECT_EQ(rig.chorus.allocations, 1);
    const Signal before = rig.run(x);
    EXPECT_GT(rms(before.left), 0.1);

    rig.chorus.failAllocation = true;
    rig.chorus.setSampleRate(48000.0f);
    EXPECT_EQ(rig.chorus.allocations, 2);
    EXPECT_FALSE(rig.chorus.hasDelayLine());
    EXPECT_EQ(rig.chorus.isReady(), 0.0f);
    EXPECT_EQ(rig.chorus.getSampleRate(), 44100.0f); // the rate is not taken
    EXPECT_TRUE(silent(rig.run(x)));
    rig.chorus.resume();
    rig.set(C::kTime, 300);
    rig.set(C::kMode, 1);
    rig.chorus.setTempo(140.0);
    EXPECT_TRUE(silent(rig.run(x)));
    EXPECT_EQ(rig.chorus.isReady(), 0.0f);

    rig.chorus.failAllocation = false;
    rig.chorus.setSampleRate(48000.0f);
    EXPECT_EQ(rig.chorus.getDelayLength(), 2048);
    EXPECT_EQ(rig.chorus.isReady(), 1.0f);
    rig.chorus.resume();
    EXPECT_GT(rms(rig.run(x).left), 0.1);

    // A chorus whose very first line fails is never ready either.
    TestChorus fresh;
    fresh.failAllocation = true;
    fresh.setSampleRate(44100.0f);
    EXPECT_EQ(fresh.isReady(), 0.0f);
    fresh.resume();
    fresh.processBlock(kFrames);
}

TEST(Chorus1, TheLineIsReplacedOnlyWhenItsLengthChanges) {
    const std::vector<float> x = tones(12 * kFrames, 44100.0);
    Rig once(44100.0f);
    Rig twice(44100.0f);
    const Signal a1 = once.run(std::vector<float>(x.begin(), x.begin() + 6 * kFrames));
    const Signal b1 = twice.run(std::vector<float>(x.begin(), x.begin() + 6 * kFrames));
    // The instrument and the module registry both pass the rate on: the second changes nothing.
    twice.chorus.setSampleRate(44100.0f);
    EXPECT_EQ(twice.chorus.allocations, 1);
    const Signal a2 = once.run(std::vector<float>(x.begin() + 6 * kFrames, x.end()));
    const Signal b2 = twice.run(std::vector<float>(x.begin() + 6 * kFrames, x.end()));
    EXPECT_EQ(a2.left, b2.left);
    EXPECT_EQ(a2.right, b2.right);

    twice.chorus.setSampleRate(44000.0f);
    EXPECT_EQ(twice.chorus.allocations, 1);
    twice.chorus.setSampleRate(48000.0f);
    EXPECT_EQ(twice.chorus.allocations, 2);
    EXPECT_EQ(twice.chorus.getDelayLength(), 2048);
    for (float refused : {0.0f, -1.0f, NAN, 2.0e7f})
        twice.chorus.setSampleRate(refused);
    EXPECT_EQ(twice.chorus.allocations, 2);
    EXPECT_EQ(twice.chorus.getSampleRate(), 48000.0f);
}

// "Chorus Time" 6.00 ms and "Chorus TimeSpread" 0.90 send tap 2 about 22 ms behind the writer;
// sized from 12 ms alone the line would be 1024 long at 48 kHz and that tap would read recent
// samples in place of old ones. Every tap's distance is taken at every control step.
TEST(Chorus1, EveryTapStaysInsideTheLineAtExtremeSettings) {
    const struct {
        float rate;
        int32_t length;
    } cases[] = {{44100.0f, 1024}, {48000.0f, 2048}, {96000.0f, 4096}, {192000.0f, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(C::lineLengthFor(c.rate), c.length);
        Rig rig(c.rate);
        EXPECT_EQ(rig.chorus.getDelayLength(), c.length);
        rig.set(C::kMode, 1);
        rig.set(C::kTime, 600);
        rig.set(C::kTimeSpread, 90);
        rig.set(C::kSpeed, 4000);
        rig.set(C::kSpeedSpread, 90);
        rig.set(C::kWet, 100);
        const size_t n = size_t(3.0 * c.rate); // past the slowest LFO's trough, at 0.39 Hz
        const std::vector<float> x = noise(n, 0.5f, 7);
        double furthest = 0.0;
        float loudest = 0.0f;
        for (size_t at = 0; at + kControlTick <= n; at += kControlTick) {
            const Signal y = rig.block(x.data() + at, nullptr, kControlTick);
            for (int32_t k = 0; k < C::kTaps; ++k)
                furthest = std::max(furthest, double(rig.chorus.getWriteIndex()) -
                                                  rig.chorus.getReadPosition(k));
            for (size_t i = 0; i < y.left.size(); ++i)
                loudest = std::max({loudest, std::fabs(y.left[i]), std::fabs(y.right[i])});
        }
        // The furthest tap got near its extreme, and with the step's drift and the second
        // interpolation point it still read inside the line.
        EXPECT_GT(furthest, 0.97 * 1.75 * rig.chorus.getDelayUp());
        EXPECT_LT(furthest + 2.5, double(rig.chorus.getDelayLength()));
        EXPECT_TRUE(std::isfinite(loudest));
        EXPECT_LT(loudest, 2.0f);
    }
}

// The panel and the host change settings on their own threads while the audio thread renders.
TEST(Chorus1, ParameterChangesFromAnotherThreadWhileRendering) {
    const std::vector<float> x = noise(kFrames, 0.5f, 12);
    Rig rig(48000.0f);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int32_t k = 0; !done.load(); ++k) {
            rig.set(C::kTime, 1 + (k * 37) % 600);
            rig.set(C::kTimeSpread, k % 91);
            rig.set(C::kSpeed, 20 + (k * 53) % 3981);
            rig.set(C::kWet, k % 101);
            rig.set(C::kMode, k % 2);
            rig.set(C::kInvert, (k / 2) % 2);
        }
    });
    float loudest = 0.0f;
    for (int k = 0; k < 400; ++k) {
        const Signal y = rig.block(x.data(), nullptr, kFrames);
        for (size_t i = 0; i < y.left.size(); ++i)
            loudest = std::max({loudest, std::fabs(y.left[i]), std::fabs(y.right[i])});
    }
    done.store(true);
    changer.join();
    EXPECT_TRUE(std::isfinite(loudest));
    EXPECT_LT(loudest, 2.0f);
}

// A part on a mono host output points both chorus outputs at one channel: it gets their sum.
TEST(Chorus1, MonoOutputSumsBothChannels) {
    const std::vector<float> left = noise(6 * kFrames + 40, 0.5f, 8);
    const std::vector<float> right = noise(left.size(), 0.5f, 9);
    Rig stereo(44100.0f);
    Rig mono(44100.0f);
    for (Rig* r : {&stereo, &mono}) {
        r->set(C::kMode, 1);
        r->set(C::kStereo, 70);
    }
    const Signal s = stereo.run(left, &right);
    const Signal m = mono.run(left, &right, kFrames, true);
    ASSERT_EQ(m.left.size(), left.size());
    EXPECT_GT(rms(s.left), 0.1);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR(m.left[i], s.left[i] + s.right[i], 1e-6f) << i;
}

// Whichever instruction-set level runs, the chorus renders every bit as it does one sample at a
// time: both modes, mono and stereo input, odd and long blocks, the rates, the shortest delay
// (taps at the writer), the widest settings, a tap ahead of the writer, taps left far behind by a
// load, a counter about to rebase, negative positions, input that is not finite and LFOs gone NaN.
class Chorus1Levels : public testing::Test {
protected:
    void TearDown() override { os::clearSimdLevelForTest(); }
};

TEST_F(Chorus1Levels, EveryLevelRendersTheSamplesOfTheOneByOneRender) {
    constexpr int32_t kKeep = -1;
    // Loaded: three LFOs by a program load halfway, which leaves taps 2 and 3 where one LFO left
    // them, and they sweep round the line as they catch up.
    enum Twist { kNone, kUnfinite, kLoaded, kLfoNaN };
    const struct {
        const char* name;
        float rate;
        int32_t block, mode;
        bool stereoInput;
        int32_t time, timeSpread, speed, speedSpread;
        int32_t counter; // the write counter moved by whole lines to about this; 0: left alone
        Twist twist;
    } cases[] = {
        {"default", 44100.0f, 256, 1, false, kKeep, kKeep, kKeep, kKeep, 0, kNone},
        {"one LFO, single samples", 44100.0f, 1, 0, false, kKeep, kKeep, kKeep, kKeep, 0, kNone},
        {"stereo, 7", 48000.0f, 7, 1, true, kKeep, kKeep, kKeep, kKeep, 0, kNone},
        {"one LFO stereo, 100", 96000.0f, 100, 0, true, kKeep, kKeep, kKeep, kKeep, 0, kNone},
        {"shortest delay", 44100.0f, 256, 1, false, 1, 0, 4000, 0, 0, kNone},
        {"shortest delay, spread", 88200.0f, 100, 1, true, 1, 90, 20, 90, 0, kNone},
        {"a few samples", 44100.0f, 256, 1, false, 12, 50, 4000, 90, 0, kNone},
        {"widest", 96000.0f, 256, 1, true, 600, 90, 4000, 90, 0, kNone},
        // A negative spread delay sends tap 3 ahead of the writer, back and forth across it.
        {"a tap crossing the writer", 44100.0f, 256, 1, false, 110, 90, 4000, 90, 0, kNone},
        {"a tap crossing the writer, 7", 96000.0f, 7, 1, true, 60, 90, 4000, 90, 0, kNone},
        {"rebase", 44100.0f, 256, 1, false, kKeep, 30, 1000, 50, 996000, kNone},
        {"rebase, one LFO", 48000.0f, 7, 0, true, kKeep, kKeep, kKeep, kKeep, 998000, kNone},
        {"negative positions", 44100.0f, 256, 1, false, kKeep, kKeep, kKeep, kKeep, -9000, kNone},
        {"NaN and infinity", 48000.0f, 100, 1, true, kKeep, kKeep, kKeep, kKeep, 0, kUnfinite},
        {"LFOs gone NaN", 44100.0f, 256, 1, false, kKeep, kKeep, 20, kKeep, 0, kLfoNaN},
        {"three LFOs by a load", 44100.0f, 256, 0, false, kKeep, kKeep, kKeep, kKeep, 0, kLoaded},
        {"three LFOs by a load, 100", 48000.0f, 100, 0, false, 1, kKeep, 4000, kKeep, 0, kLoaded},
    };
    auto same = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) ||
               (std::isnan(a) && std::isnan(b)); // a NaN's payload is not heard
    };
    for (os::SimdLevel level : {os::SimdLevel::kBaseline, os::SimdLevel::kAvx2}) {
        if (!os::forceSimdLevelForTest(level))
            GTEST_SKIP() << "this CPU has no AVX2: the baseline alone was compared";
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", level " << int(level));
            Rig lanes(c.rate);
            Rig reference(c.rate);
            reference.chorus.renderOneByOne();
            for (Rig* r : {&lanes, &reference}) {
                r->set(C::kMode, c.mode);
                r->set(C::kWet, 90);
                r->set(C::kStereo, 70);
                const int32_t settings[][2] = {{C::kTime, c.time},
                                               {C::kTimeSpread, c.timeSpread},
                                               {C::kSpeed, c.speed},
                                               {C::kSpeedSpread, c.speedSpread}};
                for (const auto& [column, value] : settings)
                    if (value != kKeep)
                        r->set(column, value);
                if (c.counter != 0)
                    r->chorus.shiftCounter((c.counter - r->chorus.getWriteIndex()) /
                                           r->chorus.getDelayLength());
                if (c.twist == kLfoNaN)
                    r->chorus.spoilLfos();
            }
            // Taps left behind by a load cross the writer once in about 4000 samples.
            const size_t n = size_t(c.rate / (c.twist == kLoaded ? 1.0f : 4.0f));
            std::vector<float> left = noise(n, 0.5f, 20);
            std::vector<float> right = noise(n, 0.5f, 21);
            if (c.twist == kUnfinite)
                for (size_t i = 1000; i < n; i += 1777)
                    left[i] = (i / 1777) % 2 ? std::numeric_limits<float>::quiet_NaN()
                                             : std::numeric_limits<float>::infinity();
            const std::vector<float>* xr = c.stereoInput ? &right : nullptr;
            Signal a, b;
            if (c.twist == kLoaded) {
                const size_t half = n / 2;
                const std::vector<float> l1(left.begin(), left.begin() + half);
                a = lanes.run(l1, nullptr, c.block);
                b = reference.run(l1, nullptr, c.block);
                for (Rig* r : {&lanes, &reference}) {
                    r->chorus.getParameterSet()->setValue(0, C::kMode, 1);
                    r->chorus.applyParameter(-1);
                }
                const std::vector<float> l2(left.begin() + half, left.end());
                a.append(lanes.run(l2, nullptr, c.block));
                b.append(reference.run(l2, nullptr, c.block));
            } else {
                a = lanes.run(left, xr, c.block);
                b = reference.run(left, xr, c.block);
            }
            size_t differing = 0, first = n;
            for (size_t i = 0; i < n; ++i)
                if (!same(a.left[i], b.left[i]) || !same(a.right[i], b.right[i])) {
                    ++differing;
                    first = std::min(first, i);
                }
            EXPECT_EQ(differing, 0u) << "first at " << first;
            if (c.counter > 0) {
                EXPECT_LT(lanes.chorus.getWriteIndex(), c.counter); // it rebased
            }
            if (c.twist != kUnfinite) {
                EXPECT_GT(rms(b.left), 0.05);
            }
        }
    }
}

} // namespace

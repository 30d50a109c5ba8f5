// The product voice, listened to and measured: pitch, level and spectrum of a note, the
// envelope's end, the control rows of one tick, the matrix routes, the tick accounting, the
// render order (noise only as FM source, ring modulator only while on, FM above its threshold,
// an oscillator as FM source with the ring modulator off),
// voices sharing the rows, and programs at their extremes.
#include "instrument/KovraTone.h"

#include "framework/core/Assert.h"
#include "tests/support/Spectrum.h"
#include "tests/support/Tones.h"
#include "tests/support/VoiceRig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace voice_rig;
using G = KovraGlo_c;
using T = KovraTone_c;

// The voice with its segment counts and tick counter within a test's reach.
class ProbeTone : public KovraTone_c {
public:
    using KovraTone_c::modIncrement;
    using KovraTone_c::modTicksLeft;
    using KovraTone_c::sampleCounter;
};
using Rig = VoiceRig<ProbeTone>;

constexpr int32_t kSecond = int32_t(kRate);

// A matrix slot (1..7): source, amount in -1..1, destination.
void route(Rig& r, int32_t slot, int32_t source, double amount, int32_t destination) {
    r.set(G::kModSource1 + slot - 1, source);
    r.set(G::kModAmount1 + slot - 1, int32_t(std::lround(amount * 10000.0)));
    r.set(G::kModDest1 + slot - 1, destination);
}

class KovraToneTest : public ::testing::Test {
protected:
    std::unique_ptr<Rig> made = std::make_unique<Rig>();
    Rig& rig = *made;
    ProbeTone& voice = rig.voices[0];
};

TEST_F(KovraToneTest, ModulesSitInTheirGroupSlotsWithTheirSegmentsConnected) {
    const Part_c* slots[T::kModuleCount] = {
        &voice.lfo1,           &voice.lfo2,    &voice.lfo3,       &voice.ampEnvelope,
        &voice.filterEnvelope, &voice.glide,   &voice.osc1,       &voice.osc2,
        &voice.noise,          &voice.ringMod, &voice.distortion, &voice.filter};
    for (int32_t i = 0; i < T::kModuleCount; ++i)
        EXPECT_EQ(voice.getMember(i), slots[i]) << "slot " << i;
    EXPECT_EQ(voice.getMemberCount(), T::kModuleCount);
    const Modulator_c* order[] = {&voice.ampEnvelope, &voice.glide, &voice.filterEnvelope,
                                  &voice.lfo1,        &voice.lfo2,  &voice.lfo3};
    for (const Modulator_c* m : order)
        EXPECT_TRUE(m->isConnected());
    for (int32_t m = 0; m < T::kModulatorCount; ++m)
        EXPECT_EQ(voice.getModulatorTicksLeft(m), kHoldSteps) << "holds until the first note";
}

// The rows of the last tick of a chunk, once both envelopes stand at their sustain of 1.
TEST_F(KovraToneTest, RowValuesOfOneTick) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        std::vector<std::pair<int32_t, float>> rows;
    };
    const float mainLevel = rig.global.getParameterGain(0, G::kMainVol) * 0.95f * 2.0f;
    const Case cases[] = {
        {"balance 0.5",
         [](Rig& r) { r.set(G::kOscBal, 50); },
         {{T::kRowOsc1Level, 0.175f},
          {T::kRowOsc2Level, 0.175f},
          {T::kRowOsc1Mix, 0.175f},
          {T::kRowRingLevel, 0.175f},
          {T::kRowOsc1Pitch, 0.0f},
          {T::kRowOsc1PulseWidth, 1.0f},
          {T::kRowOsc2PulseWidth, 1.0f},
          {T::kRowNoiseLevel, 0.0f},
          {T::kRowFilterLevel, mainLevel}}},
        {"balance 0 silences oscillator 2",
         [](Rig& r) { r.set(G::kOscBal, 0); },
         {{T::kRowOsc1Level, 0.35f}, {T::kRowOsc2Level, 0.0f}}},
        {"detune 12",
         [](Rig& r) { r.set(G::kDetune, 120); },
         {{T::kRowOsc1Pitch, 0.01f}, {T::kRowOsc2Pitch, -0.01f}}},
        {"EnvDepth +0.5 at cutoff 0.3",
         [](Rig& r) {
             r.voices[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 412);
             r.set(G::kEnvDepth, 50);
         },
         {{T::kRowCutoff, 0.3f + 0.5f * 0.7f}}},
        {"EnvDepth -0.5 at cutoff 0.3",
         [](Rig& r) {
             r.voices[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 412);
             r.set(G::kEnvDepth, -50);
         },
         {{T::kRowCutoff, 0.3f - 0.5f * 0.3f}}},
        {"resonance base",
         [](Rig& r) { r.voices[0].filter.setParameterValue(0, FilterSV3_c::kResonance, 40); },
         {{T::kRowResonance, 0.4f}}},
        {"ring modulator on",
         [](Rig& r) {
             r.set(G::kOscBal, 20);
             r.set(G::kRingModOn, 1);
             r.set(G::kRingModMix, 60);
         },
         {{T::kRowOsc1Level, 1.0f},
          {T::kRowOsc2Level, 1.0f},
          {T::kRowRingLevel, 0.07f},
          {T::kRowOsc1Mix, 0.28f},
          {T::kRowRingMix, 0.6f}}},
        {"FM depth", [](Rig& r) { r.set(G::kFilterFmDepth, 25); }, {{T::kRowFmDepth, 0.25f}}},
        {"master tuning",
         [](Rig& r) {
             r.set(G::kDetune, 120);
             r.tuningOffset = masterTuningOffset(466.1638f);
         },
         {{T::kRowOsc1Pitch, 1.0f / 48 + 0.01f}, {T::kRowOsc2Pitch, 1.0f / 48 - 0.01f}}},
    };
    for (const Case& c : cases) {
        Rig r;
        c.setup(r);
        r.start(0);
        r.chunk(kChunk);
        r.chunk(kChunk);
        const int32_t last = kChunk / kControlTick - 1;
        EXPECT_EQ(r.voices[0].getControlIndex(), last + 1) << c.name;
        for (const auto& [row, want] : c.rows)
            EXPECT_NEAR(r.row(row, last), want, 2e-3f) << c.name << ", row " << row;
    }
}

// The bend is the smoothed wheel times the part's range for its direction, on both pitches.
TEST_F(KovraToneTest, PitchBendUsesTheRangeOfItsDirection) {
    rig.bendRanges(12, 5);
    for (const auto& [lsb, msb, want] : {std::tuple{127, 127, 12.0f / 48}, {0, 0, -5.0f / 48}}) {
        rig.instrument.handleMidi(0xE0, uint8_t(lsb), uint8_t(msb), false);
        rig.start(0);
        for (int32_t i = 0; i < 200; ++i)
            rig.chunk(kChunk);
        EXPECT_NEAR(voice.getBendValue(), want, 1e-3f);
        EXPECT_NEAR(rig.row(T::kRowOsc1Pitch, 31), want, 1e-3f);
        EXPECT_NEAR(rig.row(T::kRowOsc2Pitch, 31), want, 1e-3f);
    }
}

// Each source slot reads what it names and each destination writes where it says: one route
// at a time, read in the last tick of a chunk (envelopes at 1, cutoff base 1, balance 0.5).
TEST_F(KovraToneTest, MatrixRoutesReachTheirDestinations) {
    struct Route {
        int32_t source;
        double amount;
        int32_t destination;
    };
    struct Case {
        const char* name;
        std::vector<Route> routes;
        int32_t key;
        std::function<void(Rig&)> before;
        int32_t row;
        float want;
    };
    const auto none = [](Rig&) {};
    const float mainLevel = rig.global.getParameterGain(0, G::kMainVol) * 0.95f * 2.0f;
    const Case cases[] = {
        {"constant to osc 1 pitch",
         {{G::kSourceConstant, 0.5, G::kDestOsc1Pitch}},
         69,
         none,
         T::kRowOsc1Pitch,
         0.5f},
        {"constant scales osc 1 level",
         {{G::kSourceConstant, 0.5, G::kDestOsc1Amplitude}},
         69,
         none,
         T::kRowOsc1Level,
         0.175f * 1.5f},
        {"constant scales osc 2 level",
         {{G::kSourceConstant, -0.5, G::kDestOsc2Amplitude}},
         69,
         none,
         T::kRowOsc2Level,
         0.175f * 0.5f},
        {"velocity to osc 2 pitch",
         {{G::kSourceVelocity, -0.25, G::kDestOsc2Pitch}},
         69,
         none,
         T::kRowOsc2Pitch,
         -0.25f},
        {"key to main pitch",
         {{G::kSourceKeyLinear, 0.1, G::kDestMainPitch}},
         127,
         none,
         T::kRowOsc2Pitch,
         0.1f},
        {"amplitude envelope to osc 1 width",
         {{G::kSourceAmpEnvelope, 0.5, G::kDestOsc1Symmetry}},
         69,
         none,
         T::kRowOsc1PulseWidth,
         1.5f},
        {"filter envelope to osc 2 width",
         {{G::kSourceFilterEnvelope, -0.25, G::kDestOsc2Symmetry}},
         69,
         none,
         T::kRowOsc2PulseWidth,
         0.75f},
        {"controller 16 to cutoff",
         {{G::kSourceCc16, 0.1, G::kDestCutoff}},
         69,
         [](Rig& r) { r.instrument.controlChange(0, 16, 127); },
         T::kRowCutoff,
         1.1f},
        {"controller 19 to cutoff",
         {{G::kSourceCc19, -0.2, G::kDestCutoff}},
         69,
         [](Rig& r) { r.instrument.controlChange(0, 19, 0); },
         T::kRowCutoff,
         1.2f},
        {"aftertouch to osc 1 pitch",
         {{G::kSourceAftertouch, 1.0, G::kDestOsc1Pitch}},
         69,
         [](Rig& r) { r.instrument.setChannelPressure(0.5f); },
         T::kRowOsc1Pitch,
         0.5f},
        {"constant scales resonance",
         {{G::kSourceConstant, 0.5, G::kDestResonance}},
         69,
         [](Rig& r) { r.voices[0].filter.setParameterValue(0, FilterSV3_c::kResonance, 40); },
         T::kRowResonance,
         0.6f},
        {"constant scales main level",
         {{G::kSourceConstant, -0.5, G::kDestMainAmplitude}},
         69,
         none,
         T::kRowFilterLevel,
         mainLevel * 0.5f},
        {"matrix depth 1 adds to slot 1's amount",
         {{G::kSourceConstant, 0.25, G::kDestOsc1Pitch},
          {G::kSourceConstant, 0.5, G::kDestMatrixDepth1}},
         69,
         none,
         T::kRowOsc1Pitch,
         0.75f},
        {"matrix depth 3 adds to slot 3's amount",
         {{G::kSourceConstant, 0.5, G::kDestMatrixDepth3},
          {G::kSourceNone, 0.0, G::kDestNone},
          {G::kSourceConstant, -0.25, G::kDestOsc2Pitch}},
         69,
         none,
         T::kRowOsc2Pitch,
         0.25f},
    };
    for (const Case& c : cases) {
        Rig r;
        for (size_t i = 0; i < c.routes.size(); ++i)
            route(r, int32_t(i) + 1, c.routes[i].source, c.routes[i].amount,
                  c.routes[i].destination);
        r.set(G::kOscBal, 50);
        c.before(r);
        r.start(0, c.key);
        r.chunk(kChunk);
        r.chunk(kChunk);
        EXPECT_NEAR(r.row(c.row, 31), c.want, 2e-3f) << c.name;
    }
}

// A block of 100 runs 13 ticks, 4 samples ahead; the third such block passes a whole tick
// ahead, so every running segment takes one tick more and still ends where it was aimed.
TEST_F(KovraToneTest, TickAccountingOverThreeBlocksOf100) {
    voice.glide.setParameterValue(0, RampGlide_c::kMode, RampGlide_c::kOn);
    voice.glide.setParameterValue(0, RampGlide_c::kTime, 1000); // 1 s: 5513 ticks
    rig.instrument.setLastNote(0, 57);
    rig.start(0, 69);
    ASSERT_EQ(voice.getModulatorTicksLeft(T::kGlide), 5513);
    const float slope = voice.getModulatorIncrement(T::kGlide);
    EXPECT_NEAR(voice.getModulatorValue(T::kGlide), -0.25f, 1e-6f);

    std::vector<int32_t> before(T::kModulatorCount);
    const int32_t counters[] = {4, 8, 4};
    const int32_t glideLeft[] = {5500, 5487, 5475};
    for (int32_t b = 0; b < 3; ++b) {
        for (int32_t m = 0; m < T::kModulatorCount; ++m)
            before[m] = voice.getModulatorTicksLeft(m);
        rig.chunk(100);
        EXPECT_EQ(voice.getControlIndex(), 13);
        EXPECT_EQ(voice.getSampleCounter(), counters[b]) << "block " << b;
        EXPECT_EQ(voice.getModulatorTicksLeft(T::kGlide), glideLeft[b]) << "block " << b;
    }
    EXPECT_NEAR(voice.getModulatorIncrement(T::kGlide), slope * 5487.0f / 5488.0f,
                1e-6f * std::fabs(slope));
    for (int32_t m = 0; m < T::kModulatorCount; ++m) {
        if (before[m] > 13 && before[m] < kHoldSteps) {
            EXPECT_EQ(voice.getModulatorTicksLeft(m), before[m] + 1 - 13) << "modulator " << m;
        }
    }
}

TEST_F(KovraToneTest, ARenderOfNothingRunsNoTick) {
    rig.start(0);
    rig.chunk(100);
    const int32_t counter = voice.getSampleCounter();
    std::vector<int32_t> left;
    for (int32_t m = 0; m < T::kModulatorCount; ++m)
        left.push_back(voice.getModulatorTicksLeft(m));
    rig.rows[T::kRowFilterLevel][0] = 123.0f;
    rig.chunk(0);
    EXPECT_EQ(voice.getSampleCounter(), counter);
    EXPECT_EQ(voice.getControlIndex(), 0);
    EXPECT_EQ(rig.row(T::kRowFilterLevel, 0), 123.0f) << "no row written";
    for (int32_t m = 0; m < T::kModulatorCount; ++m)
        EXPECT_EQ(voice.getModulatorTicksLeft(m), left[m]);
}

// A segment writer that writes nothing (here an LFO without a part row, never started) leaves
// its count at 0: the ticks must still move on, and the LFO then holds instead of being asked
// again at every tick.
TEST_F(KovraToneTest, ASegmentWriterThatWritesNothingCannotStallTheTicks) {
    voice.lfo3.disablePart(0);
    rig.start(0);
    rig.chunk(kChunk);
    EXPECT_EXIT(
        {
            alarm(10); // a stalled loop ends here, as a failure
            // Below 0 a run of f ticks would count backwards and write past the control rows.
            for (int32_t left : {0, -5}) {
                voice.modTicksLeft[T::kLfo3] = left;
                rig.chunk(kChunk);
                if (voice.getControlIndex() != kChunk / kControlTick)
                    std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    voice.modTicksLeft[T::kLfo3] = 0;
    voice.modIncrement[T::kLfo3] = 0.01f;
    rig.chunk(kChunk);
    EXPECT_EQ(voice.getControlIndex(), kChunk / kControlTick) << "every tick ran";
    EXPECT_GE(voice.getModulatorTicksLeft(T::kLfo3), kHoldSteps - kChunk / kControlTick)
        << "held since its first tick";
    EXPECT_EQ(voice.getModulatorIncrement(T::kLfo3), 0.0f);
}

// A count below 1 at the catch-up has nothing to stretch: old / (old + 1) must not divide by 0.
TEST_F(KovraToneTest, TheCatchUpLeavesCountsBelowOneAlone) {
    rig.start(0);
    rig.chunk(kChunk);
    for (int32_t old : {-1, 0}) {
        voice.sampleCounter = 8; // a block of 100 then passes a whole tick ahead
        voice.modTicksLeft[T::kGlide] = old;
        voice.modIncrement[T::kGlide] = 0.001f;
        const std::vector<float> s = rig.chunk(100);
        EXPECT_TRUE(std::isfinite(voice.getModulatorIncrement(T::kGlide))) << old;
        EXPECT_TRUE(std::isfinite(voice.getModulatorValue(T::kGlide))) << old;
        for (int32_t i = 0; i < 13; ++i)
            EXPECT_TRUE(std::isfinite(rig.row(T::kRowOsc1Pitch, i))) << old << " tick " << i;
        EXPECT_TRUE(allFinite(s)) << old;
    }
}

// Rate modulation beyond two octaves' worth is held at the limit, mid-segment as at a segment's
// end: the LFO's step counts grow with 2^(2 x speed).
TEST_F(KovraToneTest, LfoSpeedModulationIsLimitedOnBothPaths) {
    for (double amount : {1.0, -1.0}) {
        Rig r;
        for (int32_t slot = 1; slot <= 3; ++slot)
            route(r, slot, G::kSourceConstant, amount, G::kDestLfo1Speed);
        r.voices[0].lfo1.setParameterValue(0, LFOSimp_c::kDivision, kDivisionFirst);
        r.voices[0].lfo1.setParameterValue(0, LFOSimp_c::kFrequency, 1000); // 10 Hz
        r.start(0);
        const float limit = float(amount) * T::kLfoSpeedLimit;
        r.chunk(kChunk);
        EXPECT_FLOAT_EQ(r.voices[0].lfo1.getRateModulation(), limit) << "mid-segment";
        int32_t renewals = 0;
        int32_t left = r.voices[0].getModulatorTicksLeft(T::kLfo1);
        for (int32_t i = 0; i < 400; ++i) {
            const std::vector<float> s = r.chunk(kChunk);
            ASSERT_TRUE(allFinite(s));
            EXPECT_LE(std::fabs(r.voices[0].lfo1.getRateModulation()), T::kLfoSpeedLimit);
            const int32_t now = r.voices[0].getModulatorTicksLeft(T::kLfo1);
            renewals += now > left;
            left = now;
        }
        EXPECT_GT(renewals, 0) << "segments ended along the way";
        EXPECT_FLOAT_EQ(r.voices[0].lfo1.getRateModulation(), limit) << "after segment ends";
    }
}

TEST_F(KovraToneTest, ARenderLongerThanAChunkIsAWiringFault) {
    rig.start(0);
#if defined(KOVRA_ASSERTS_ABORT)
    EXPECT_DEATH(voice.render(kChunk + 1), "wiring fault");
#else
    EXPECT_FALSE(voice.render(kChunk + 1));
#endif
}

// Without a tuning table every key plays 440 Hz; the master tuning moves the whole voice.
TEST_F(KovraToneTest, ANoteSoundsAtItsPitchAndLevel) {
    struct Case {
        float tuningHz;
        int32_t velocity;
        double wantHz;
        double toleranceCents;
    };
    const Case cases[] = {{440.0f, 127, 440.0, 0.5},
                          {466.1638f, 127, 466.1638, 12.0},
                          {415.3047f, 127, 415.3047, 12.0},
                          {440.0f, 32, 440.0, 0.5}};
    for (const Case& c : cases) {
        Rig r;
        r.velocityCurve(0);
        r.set(G::kOscBal, 0); // oscillator 1 alone, a sine
        r.tuningOffset = masterTuningOffset(c.tuningHz);
        r.start(0, 69, c.velocity);
        const std::vector<float> s = r.play(kSecond);
        ASSERT_TRUE(allFinite(s));
        const std::vector<float> settled(s.begin() + kSecond / 2, s.end());
        EXPECT_NEAR(cents(measuredHz(settled, kRate), c.wantHz), 0.0, c.toleranceCents)
            << c.tuningHz << " Hz";
        // 0.35 for oscillator 1, times the main level: -6 dB x (0.9 x velocity + 1) / 2 x 2.
        const float v = 2.0f * float(c.velocity) / 127.0f - 1.0f;
        const double level = 0.35 * r.global.getParameterGain(0, G::kMainVol) * (0.9 * v + 1.0);
        EXPECT_NEAR(peak(settled), level, 0.05 * level) << "velocity " << c.velocity;
    }
}

TEST_F(KovraToneTest, FilterCutoffMovesTheSpectrum) {
    const auto harmonics = [](int32_t cutoffHz) {
        Rig r;
        r.wave(0, kSawtooth);
        r.set(G::kOscBal, 0);
        r.voices[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, cutoffHz);
        r.start(0);
        r.play(kSecond / 4);
        const std::vector<float> s = r.play(kSecond);
        return std::vector<double>{amplitudeAt(s, 440.0), amplitudeAt(s, 8 * 440.0)};
    };
    const std::vector<double> open = harmonics(20000);
    const std::vector<double> closed = harmonics(800);
    // A sawtooth's 8th harmonic is an 8th of its fundamental.
    EXPECT_NEAR(open[1] / open[0], 1.0 / 8.0, 0.02) << "the open filter passes it";
    EXPECT_LT(closed[1] / closed[0], 0.1 / 8.0) << "800 Hz takes it down by 20 dB more";
    EXPECT_GT(closed[0], 0.2 * open[0]) << "the fundamental is still heard";
}

TEST_F(KovraToneTest, TheAmplitudeEnvelopeEndsInSilence) {
    voice.ampEnvelope.setParameterValue(0, EnvADSFR_c::kReleaseTime, 300); // 0.3 s
    rig.start(0);
    const std::vector<float> held = rig.play(kSecond / 4);
    ASSERT_FALSE(rig.ended);
    rig.release(0);
    std::vector<float> windows;
    int32_t chunks = 0;
    while (!rig.ended && chunks < 400) {
        const std::vector<float> c = rig.chunk(kChunk);
        ASSERT_TRUE(allFinite(c));
        windows.push_back(peak(c));
        ++chunks;
    }
    ASSERT_TRUE(rig.ended) << "the voice reports its end";
    EXPECT_GT(chunks, 20) << "after about 0.3 s, not at once";
    EXPECT_LT(chunks, 200);
    EXPECT_LT(windows.back(), 1e-3f * peak(held)) << "ends in silence";
    for (size_t i = 8; i < windows.size(); i += 8)
        EXPECT_LE(windows[i], windows[i - 8] * 1.01f + 1e-6f) << "falls all the way";
}

// The voices share the control rows and the work buffers: each consumes what it wrote before
// the next renders, so two voices together are the sum of each alone.
TEST_F(KovraToneTest, TwoVoicesTogetherAreTheSumOfEachAlone) {
    const auto setup = [](Rig& r) {
        r.wave(0, kSawtooth);
        r.set(G::kDetune, 300);
        r.set(G::kEnvDepth, 60);
        route(r, 1, G::kSourceLfo1, 0.05, G::kDestOsc1Pitch);
        route(r, 2, G::kSourceVelocity, 0.3, G::kDestCutoff);
        r.voices[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 2000);
        r.voices[0].filterEnvelope.setParameterValue(0, EnvADSFR_c::kDecayTime, 200);
        r.voices[0].filterEnvelope.setParameterValue(0, EnvADSFR_c::kSustainLevel, 200);
    };
    const int32_t lead = 1000; // the second voice starts later, and softer
    const auto playBoth = [&](bool first, bool second) {
        Rig r;
        setup(r);
        std::vector<float> s;
        if (first)
            r.start(0, 69, 127);
        const std::vector<float> a = r.play(lead, {0}, 200);
        s.insert(s.end(), a.begin(), a.end());
        // The first voice's filter glides to its new cutoff; the second starts there.
        r.voices[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 800);
        if (second)
            r.start(1, 69, 60);
        const std::vector<float> b = r.play(6000, {0, 1}, 200);
        s.insert(s.end(), b.begin(), b.end());
        return s;
    };
    const std::vector<float> a = playBoth(true, false);
    const std::vector<float> b = playBoth(false, true);
    const std::vector<float> both = playBoth(true, true);
    ASSERT_EQ(both.size(), a.size());
    ASSERT_GT(peak(b), 0.01f);
    for (size_t i = 0; i < both.size(); ++i)
        ASSERT_NEAR(both[i], a[i] + b[i], 1e-5f) << "sample " << i;
}

// The noise renders only as the filter's FM source, then at full scale; FM runs only above
// its threshold.
TEST_F(KovraToneTest, NoiseOnlyAsFmSourceAndFmOnlyAboveItsThreshold) {
    struct Case {
        int32_t source, depth;
        bool noiseRenders, fm;
    };
    const Case cases[] = {{G::kFmOsc1, 50, false, true},
                          {G::kFmOsc2, 0, false, false},
                          {G::kFmNoise, 50, true, true},
                          {G::kFmNoise, 1, true, true},
                          {G::kFmNoise, 0, true, false}};
    for (const Case& c : cases) {
        Rig r;
        r.set(G::kFilterFmSource, c.source);
        r.set(G::kFilterFmDepth, c.depth);
        r.start(0);
        // Every render draws a new random run: over 8 chunks the index moves, or nothing ran.
        bool rendered = false;
        int32_t index = r.voices[0].noise.getNoiseIndex();
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_TRUE(allFinite(r.chunk(kChunk)));
            rendered = rendered || r.voices[0].noise.getNoiseIndex() != index;
            index = r.voices[0].noise.getNoiseIndex();
        }
        EXPECT_EQ(r.voices[0].isNoiseFmSource(), c.source == G::kFmNoise);
        EXPECT_EQ(rendered, c.noiseRenders) << c.source << "/" << c.depth;
        if (c.noiseRenders) {
            EXPECT_FALSE(r.voices[0].noise.usesAmplitudeBuffer()) << "full scale";
        }
        EXPECT_EQ(r.voices[0].filter.getFmMode() != 0, c.fm) << c.source << "/" << c.depth;
        EXPECT_EQ(r.fmSelections > 0, c.fm) << c.source << "/" << c.depth;
    }
}

// "Filter FM Source" reaches a sounding voice with its wiring, block by block: a setting that
// the routes do not follow yet changes nothing (before, the voice took it at its note start and
// played full-scale noise into the filter input), and the rewired voice renders the noise while
// its route leads to the FM input, and stops when it leads back.
TEST_F(KovraToneTest, TheNoiseFollowsItsWiringFromBlockToBlock) {
    Rig plain;
    plain.start(0);
    rig.start(0);
    const auto noiseRuns = [&](int32_t chunks) {
        const int32_t before = voice.noise.getNoiseIndex();
        std::vector<float> s = rig.play(chunks * kChunk);
        return std::make_pair(voice.noise.getNoiseIndex() != before, s);
    };
    rig.play(kChunk);
    plain.play(kChunk);

    rig.set(G::kFilterFmSource, G::kFmNoise);
    const auto [unwired, sound] = noiseRuns(4);
    EXPECT_FALSE(unwired) << "the route still leads into the filter input";
    EXPECT_FALSE(voice.isNoiseFmSource());
    EXPECT_EQ(sound, plain.play(4 * kChunk)) << "the sound is the plain sound";

    rig.wire();
    EXPECT_TRUE(noiseRuns(4).first);
    EXPECT_TRUE(voice.isNoiseFmSource());

    rig.set(G::kFilterFmSource, G::kFmOsc1);
    rig.wire();
    EXPECT_FALSE(noiseRuns(4).first);
    EXPECT_FALSE(voice.isNoiseFmSource());

    // A note that starts while the setting says "Noise" and the routes do not yet.
    rig.set(G::kFilterFmSource, G::kFmNoise);
    voice.startNote(0, NoteC_c(69, 127, 0), false, false);
    EXPECT_FALSE(noiseRuns(4).first);
    EXPECT_FALSE(voice.isNoiseFmSource());
}

// With the ring modulator off, "Filter FM Source" "Osc 1" or "Osc 2" feeds that oscillator to the
// filter's FM input (before, nothing wrote the buffer the FM copy reads: the control did
// nothing). The filtered sound moves with the depth and differs between the two sources, while
// the filter input still holds both oscillators at their levels.
TEST_F(KovraToneTest, FmFromAnOscillatorWithTheRingModulatorOff) {
    struct Heard {
        std::vector<double> spectrum;
        std::vector<float> filterInput; // the last chunk's
        bool fmFromApart;
    };
    const auto listen = [](int32_t source, int32_t depth) {
        Rig r;
        r.wave(1, kSawtooth); // oscillator 2 a sawtooth beside oscillator 1's sine
        r.set(G::kFilterFmSource, source);
        r.set(G::kFilterFmDepth, depth);
        r.voices[0].filter.setParameterValue(0, FilterSV3_c::kCutoff, 1200);
        r.start(0, 57);
        r.play(kSecond / 4);
        const std::vector<float> s = r.play(8192);
        EXPECT_TRUE(allFinite(s));
        const float* in = r.filBuf0.slot(0);
        return Heard{windowedSpectrum(s), std::vector<float>(in, in + kChunk),
                     r.voices[0].getFmOscillator() >= 0};
    };
    const Heard still = listen(G::kFmOsc1, 0);
    const Heard osc1 = listen(G::kFmOsc1, 60);
    const Heard osc2 = listen(G::kFmOsc2, 60);
    EXPECT_FALSE(still.fmFromApart);
    EXPECT_TRUE(osc1.fmFromApart && osc2.fmFromApart);
    EXPECT_GT(spectralDistance(still.spectrum, osc1.spectrum), 0.1) << "Osc 1 moves the filter";
    EXPECT_GT(spectralDistance(still.spectrum, osc2.spectrum), 0.1) << "Osc 2 moves the filter";
    EXPECT_GT(spectralDistance(osc1.spectrum, osc2.spectrum), 0.1) << "each by its own oscillator";
    for (const Heard* h : {&osc1, &osc2}) {
        ASSERT_EQ(h->filterInput.size(), still.filterInput.size());
        for (size_t i = 0; i < still.filterInput.size(); ++i)
            ASSERT_NEAR(h->filterInput[i], still.filterInput[i], 1e-6f) << "sample " << i;
    }
}

// With the ring modulator on, the oscillators already write its inputs: FM from either of them
// reads those and leaves the filter input as the depth-0 sound has it, sample for sample
// (oscillator 1 beside the ring modulator once, oscillator 2 only through it).
TEST_F(KovraToneTest, FmFromAnOscillatorLeavesTheRingModulatorPathAlone) {
    const auto filterInput = [](int32_t source, int32_t depth) {
        Rig r;
        r.wave(1, kSawtooth);
        r.set(G::kRingModOn, 1);
        r.set(G::kRingModMix, 50);
        r.set(G::kFilterFmSource, source);
        r.set(G::kFilterFmDepth, depth);
        r.start(0, 57);
        r.play(kSecond / 8);
        const float* in = r.filBuf0.slot(0);
        return std::vector<float>(in, in + kChunk);
    };
    for (int32_t source : {G::kFmOsc1, G::kFmOsc2}) {
        const std::vector<float> still = filterInput(source, 0);
        ASSERT_GT(peak(still), 0.05f);
        EXPECT_EQ(filterInput(source, 60), still) << "source " << source;
    }
}

// Ring modulation of two 440 Hz sines puts 880 Hz into the sound, and only while it is on.
TEST_F(KovraToneTest, RingModulatorOnlyWhileOn) {
    for (bool on : {false, true}) {
        Rig r;
        r.set(G::kRingModOn, on ? 1 : 0);
        r.set(G::kRingModMix, 100);
        r.start(0);
        r.play(kSecond / 4);
        const std::vector<float> s = r.play(kSecond / 4);
        EXPECT_EQ(r.ringMixes > 0, on);
        const double product = amplitudeAt(s, 880.0);
        const double fundamental = amplitudeAt(s, 440.0);
        if (on) {
            EXPECT_GT(product, 0.05) << "the product of the two oscillators";
            EXPECT_GT(fundamental, 0.05) << "oscillator 1 mixed beside it";
        } else {
            EXPECT_LT(product, 1e-3);
        }
    }
}

TEST_F(KovraToneTest, GlideSweepsBothPitchesFromThePreviousNote) {
    voice.glide.setParameterValue(0, RampGlide_c::kMode, RampGlide_c::kOn);
    voice.glide.setParameterValue(0, RampGlide_c::kTime, 100); // 0.1 s
    rig.instrument.setLastNote(0, 57);
    rig.start(0, 69);
    rig.chunk(kControlTick);
    EXPECT_NEAR(rig.row(T::kRowOsc1Pitch, 0), -0.25f, 1e-3f) << "an octave below, in 48ths";
    EXPECT_NEAR(rig.row(T::kRowOsc2Pitch, 0), -0.25f, 1e-3f);
    rig.play(kSecond / 5);
    EXPECT_NEAR(rig.row(T::kRowOsc1Pitch, 31), 0.0f, 1e-5f);
}

// A mono LFO starts at the part's tempo phase; otherwise every note starts it alike.
TEST_F(KovraToneTest, AMonoLfoStartsAtThePartsTempoPhase) {
    const auto lfoAt = [](bool mono, double phase) {
        Rig r;
        r.set(G::kLfo1Mono, mono ? 1 : 0);
        r.instrument.setPhaseIncrement(0, phase / 1000.0);
        r.instrument.advancePhases(1000);
        r.start(0);
        r.chunk(kChunk);
        return r.voices[0].getModulatorValue(T::kLfo1);
    };
    EXPECT_FLOAT_EQ(lfoAt(false, 0.25), lfoAt(false, 0.75));
    EXPECT_GT(std::fabs(lfoAt(true, 0.25) - lfoAt(true, 0.75)), 0.1f);
}

// Everything at its extreme at once: the sound stays finite and bounded, and the note ends.
TEST_F(KovraToneTest, AnExtremeProgramStaysFiniteAndEnds) {
    const int32_t sources[] = {G::kSourceConstant, G::kSourceLfo1,   G::kSourceAmpEnvelope,
                               G::kSourceVelocity, G::kSourceKeyLog, G::kSourceFilterEnvelope,
                               G::kSourceConstant};
    const int32_t destinations[] = {G::kDestMatrixDepth2, G::kDestCutoff,    G::kDestOsc1Pitch,
                                    G::kDestResonance,    G::kDestLfo1Speed, G::kDestMainAmplitude,
                                    G::kDestOsc2Symmetry};
    for (double amount : {1.0, -1.0}) {
        Rig r;
        for (int32_t i = 0; i < 7; ++i)
            route(r, i + 1, sources[i], i % 2 ? amount : 1.0, destinations[i]);
        r.wave(0, kSawtooth);
        r.wave(1, kSawtooth);
        r.set(G::kDetune, 1000);
        r.set(G::kEnvDepth, -100);
        r.set(G::kRingModOn, 1);
        r.set(G::kRingModMix, 100);
        r.set(G::kFilterFmSource, G::kFmNoise);
        r.set(G::kFilterFmDepth, 100);
        r.set(G::kMainVol, 45); // +9 dB
        ProbeTone& t = r.voices[0];
        t.filter.setParameterValue(0, FilterSV3_c::kResonance, 100);
        t.filter.setParameterValue(0, FilterSV3_c::kType, FilterSV3_c::kBP24);
        t.distortion.setParameterValue(0, DistSimp1_c::kIntense, 100);
        t.distortion.setParameterValue(0, DistSimp1_c::kType, DistSimp1_c::kSoft);
        t.glide.setParameterValue(0, RampGlide_c::kMode, RampGlide_c::kBendMode);
        t.glide.setParameterValue(0, RampGlide_c::kBend, 48);
        t.lfo1.setParameterValue(0, LFOSimp_c::kWaveform, LFOSimp_c::kSampleHold);
        t.lfo1.setParameterValue(0, LFOSimp_c::kDivision, kDivisionFirst);
        t.lfo1.setParameterValue(0, LFOSimp_c::kFrequency, 3200);
        r.start(0, 127, 127);
        const std::vector<float> s = r.play(kSecond);
        ASSERT_TRUE(allFinite(s)) << amount;
        EXPECT_LT(peak(s), 100.0f) << amount;
        r.release(0);
        int32_t chunks = 0;
        while (!r.ended && chunks < 1000) {
            ASSERT_TRUE(allFinite(r.chunk(kChunk))) << amount;
            ++chunks;
        }
        EXPECT_TRUE(r.ended) << amount;
    }
}

TEST_F(KovraToneTest, WithoutItsPlugInTheVoiceDoesNothing) {
    KovraTone_c loose;
    loose.setup(nullptr, &rig, &rig.global, 0);
    loose.startNote(0, NoteC_c(69, 100, 0), false, false);
    EXPECT_EQ(loose.getInstrument(), nullptr);
    EXPECT_TRUE(loose.render(kChunk)) << "nothing sounds, so it may be freed";
    EXPECT_EQ(loose.getControlIndex(), -1) << "no tick ran";
}

} // namespace

// LFOs through the segment contract: breakpoint segments and cycle length, symmetry, jumps,
// tempo sync, random shapes, the voice LFO's delay-attack-decay, rate modulation, start phases
// and the cycle after a kill.
#include "modules/LFO.h"

#include "tests/support/ModulatorUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using L = LFOSimp_c;

// Drives one LFO of type T through a ModulatorUser, so that the tests read the value, slope and
// remaining steps of the current segment. Control steps come once per 8 samples, which gives
// 5512.5 steps per second at the default 44100 Hz; the step counts expected below derive from that
// rate.
template <typename T> struct Rig {
    explicit Rig(float rate = 44100.0f) {
        lfo.defineParameters(cell, 1);
        lfo.attach(nullptr, nullptr);
        lfo.setSampleRate(rate);
        set(L::kDivision, kDivisionFirst); // the free rate unless a test syncs
    }
    void set(int32_t column, int32_t value) { lfo.setParameterValue(0, column, value); }
    void start(bool legato = false, bool monoLegato = false) {
        lfo.noteOn(0, Note_c(60, 100), legato, monoLegato);
    }
    // Ticks until the LFO's breakpoint index comes back to 0 from a later one.
    int64_t ticksToNextCycle() {
        // The index must be seen away from 0 first, otherwise a call made at the start of a cycle
        // would return at once. Called mid-cycle, it counts only the rest of that cycle.
        bool left = false;
        return user.runUntil(10000000, [&] {
            left = left || lfo.getStage() != 0;
            return left && lfo.getStage() == 0;
        });
    }

    ParaSetCell cell;
    T lfo;
    // Built from lfo, so it has to be declared after it.
    ModulatorUser user{lfo};
};

TEST(LFOSimp, SineAtOneHertzDrawsFourteenPiecesAndKeepsTheCycleLength) {
    Rig<LFOSimp_c> r;
    r.set(L::kWaveform, L::kSine);
    r.start();
    EXPECT_EQ(r.user.value, 0.0f);
    EXPECT_EQ(r.user.steps, 551); // 5512.5 x 0.10, carry 0.25
    // The slope divides by the whole steps actually run, 551, not by 551.25, so the piece lands on
    // its breakpoint.
    EXPECT_FLOAT_EQ(r.user.slope, 0.6f / 551.0f);
    const float ends[] = {0.6f,  0.9f,  1.0f,  1.0f,  0.9f,  0.6f,  0.0f,
                          -0.6f, -0.9f, -1.0f, -1.0f, -0.9f, -0.6f, 0.0f};
    int64_t cycle = 0;
    for (const float end : ends) {
        // Steps are read before the segment is finished, because finishing it loads the next
        // segment's count.
        cycle += r.user.steps;
        r.user.finishSegment();
        EXPECT_NEAR(r.user.value, end, 1e-4f);
    }
    // One cycle is 5512.5 steps, so a single one comes out at either whole neighbour, depending on
    // the carry.
    EXPECT_TRUE(cycle == 5512 || cycle == 5513) << cycle;
    EXPECT_EQ(r.lfo.getStage(), 0);

    // The carry keeps 5512.5 steps per cycle on average.
    const int64_t first = r.user.ticks;
    // Dropping the half step in each cycle would leave the total 50 ticks short after 100 cycles,
    // far outside the tolerance of 1.
    for (int32_t i = 0; i < 100; ++i)
        r.ticksToNextCycle();
    EXPECT_NEAR(double(r.user.ticks - first), 551250.0, 1.0);
}

// Symmetry is the share of the cycle given to the first half: 25 % of 5512.5 is 1378 steps, 75 %
// is 4134. The second half takes up the rest, so the cycle length stays the same.
TEST(LFOSimp, SymmetryMovesTheHalfCycleBoundary) {
    const struct {
        int32_t symmetry;
        int64_t firstHalf;
    } cases[] = {{25, 1378}, {50, 2756}, {75, 4134}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symmetry);
        Rig<LFOSimp_c> r;
        r.set(L::kWaveform, L::kTriangle);
        r.set(L::kSymmetry, c.symmetry);
        r.start();
        // The triangle rises and falls back to 0 in its first two segments, so index 2 marks the
        // half-cycle boundary.
        const int64_t half = r.user.runUntil(10000, [&] { return r.lfo.getStage() == 2; });
        EXPECT_NEAR(half, c.firstHalf, 1);
        const int64_t rest = r.ticksToNextCycle();
        EXPECT_NEAR(half + rest, 5512, 1);
    }
}

TEST(LFOSimp, SawtoothJumpsToTheTopAtEveryCycleStart) {
    Rig<LFOSimp_c> r;
    r.set(L::kWaveform, L::kSawtooth);
    r.start();
    for (int32_t cycle = 0; cycle < 3; ++cycle) {
        EXPECT_EQ(r.user.value, 1.0f);
        EXPECT_LT(r.user.slope, 0.0f);
        r.user.finishSegment();
        EXPECT_NEAR(r.user.value, 0.0f, 1e-4f);
        // The end of the second half is computed from the segment, since running through it would
        // already show the next cycle's jump to +1 instead of -1.
        const Segment fall = r.user.segment();
        EXPECT_NEAR(fall.value + float(fall.steps) * fall.slope, -1.0f, 1e-4f);
        // The renewal at its end starts the next cycle with the jump.
        r.user.finishSegment();
    }
}

TEST(LFOSimp, ANoteStartMidCycleBeginsWithTheWholeFirstHalf) {
    for (int32_t shape : {L::kSquare, L::kSawtooth}) {
        Rig<LFOSimp_c> r;
        r.set(L::kWaveform, shape);
        r.start();
        const int32_t firstHalf = r.user.steps;
        ASSERT_GT(firstHalf, 8) << shape;
        r.user.run(100);
        // The index is already 1 while the first half runs, because the jump at breakpoint 0 takes
        // no steps. A restart therefore has to go back to 0 and pass the jump again to get the
        // full length.
        ASSERT_EQ(r.lfo.getStage(), 1) << shape;
        r.start(); // restarted while the first half runs
        EXPECT_EQ(r.user.value, 1.0f) << shape;
        EXPECT_EQ(r.user.steps, firstHalf) << shape;
    }
}

TEST(LFOSimp, TempoDivisionOverridesTheFreeRate) {
    Rig<LFOSimp_c> r;
    r.set(L::kWaveform, L::kTriangle);
    r.set(L::kFrequency, 500); // 5 Hz, ignored while synced
    r.lfo.setParameterString(0, L::kDivision, " 1/4 ");
    ASSERT_EQ(r.lfo.getParameterValue(0, L::kDivision), 7);
    r.start();
    // The quarter division gives 2 cycles per second here, where the free rate would give 5.
    EXPECT_FLOAT_EQ(r.lfo.getCyclesPerStep(0), 2.0f / 5512.5f);
    for (int32_t i = 0; i < 8; ++i)
        r.ticksToNextCycle();
    // 5512.5 / 2 is 2756.25 steps per cycle, so eight cycles take 22050 ticks.
    EXPECT_NEAR(double(r.user.ticks), 8 * 2756.25, 1.0);

    r.set(L::kDivision, kDivisionFirst);
    EXPECT_FLOAT_EQ(r.lfo.getCyclesPerStep(0), 5.0f / 5512.5f);
    r.set(L::kWaveform, L::kNoise);
    // A random shape runs through 256 bytes in one cycle, and the rate is divided by 32, so 256 /
    // 32 = 8 bytes fall into each period of the set frequency.
    EXPECT_FLOAT_EQ(r.lfo.getCyclesPerStep(0), 5.0f / 32.0f / 5512.5f);
    EXPECT_EQ(r.lfo.getCyclesPerStep(3), 0.0f);
}

TEST(LFOSimp, TurningSyncOffClearsTheDivision) {
    Rig<LFOSimp_c> r;
    r.set(L::kDivision, 7);
    // Switching sync off acts on the division column: that one falls back to its first entry,
    // while kSync itself still reads as on afterwards.
    r.set(L::kSync, 0);
    EXPECT_EQ(r.lfo.getParameterValue(0, L::kDivision), kDivisionFirst);
    EXPECT_TRUE(r.lfo.isParameterOn(0, L::kSync));
    char text[kTextSize];
    r.lfo.getParameterDisplay(0, L::kDivision, text, 16);
    EXPECT_STREQ(text, "Off  ");
}

TEST(LFOSimp, RandomShapesStepThroughTheirBytesEveryEighthCycle) {
    for (const int32_t shape : {L::kNoise, L::kSampleHold}) {
        SCOPED_TRACE(shape);
        // Seeded before the LFO is built, so that its random bytes repeat from run to run.
        OsLib_c::seedRandom(1234);
        Rig<LFOSimp_c> r;
        r.set(L::kWaveform, shape);
        r.start();
        for (int32_t i = 0; i < 20; ++i) {
            const int32_t position = r.lfo.getStage();
            // Maps a byte to -1..+1: 0 gives -1 and 255 gives +1.
            const float expected = float(r.lfo.getRandomByte(position)) / 255.0f * 2.0f - 1.0f;
            EXPECT_EQ(r.user.steps, 689); // 5512.5 / 8
            if (shape == L::kSampleHold) {
                EXPECT_EQ(r.user.value, expected);
                EXPECT_EQ(r.user.slope, 0.0f);
            }
            // Noise glides towards the byte of its current position and reaches it at the
            // segment's end; sample and hold has it from the start, so the same check fits both.
            EXPECT_NEAR(r.user.value + float(r.user.steps) * r.user.slope, expected, 2e-3f);
            r.user.finishSegment();
            EXPECT_EQ(r.lfo.getStage(), (position + 1) % 256);
        }
    }
}

TEST(LFOSimp, RateBeyondOneStepPerRecordHoldsAndKeepsProgressing) {
    Rig<LFOSimp_c> r(2000.0f); // 250 control steps per second
    r.set(L::kWaveform, L::kSine);
    r.set(L::kFrequency, 3200);
    // Modulation r scales the rate by 4^r, so 2.0 makes 32 Hz into 512 Hz. Against 250 control
    // steps per second that is about two cycles in each step.
    r.lfo.storeRateModulation(2.0f); // 16 times faster: under one step per cycle
    r.start();
    int32_t holds = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        r.user.tick();
        ASSERT_GE(r.user.steps, 1);
        ASSERT_LE(std::fabs(r.user.value), 1.0001f);
    }
    for (const Segment& s : r.user.renewals)
        holds += s.steps == 8 && s.slope == 0.0f;
    // Guards the test itself: at least one flat segment of 8 steps shows that the hold was really
    // reached.
    EXPECT_GT(holds, 0);
}

// Shared by both LFO classes: a kill ramps the running value to 0, and the renewal after that ramp
// starts a new cycle at breakpoint 0.
template <typename T> void killStartsTheNextCycleFromZero() {
    Rig<T> r;
    r.set(L::kWaveform, L::kSine);
    // The voice LFO is killed in its attack, whose segments are shorter than the wave's.
    if constexpr (std::is_same_v<T, LFO_c>)
        r.set(L::kAttack, 80); // 0.08 s
    // The attack lasts 441 steps, so tick 300 still lies inside it, and inside the sine's first
    // piece of 551 steps as well.
    r.start();
    r.user.run(300);
    ASSERT_GT(r.user.value, 0.1f);
    r.lfo.kill();
    EXPECT_EQ(r.user.steps, 28);
    r.user.finishSegment();
    EXPECT_NEAR(r.user.value, 0.0f, 1e-5f);
    EXPECT_EQ(r.lfo.getStage(), 0);
    EXPECT_NEAR(r.user.value, 0.0f, 1e-5f);
    // The slope of an unscaled sine: after the kill the voice LFO runs at full amplitude, although
    // it was stopped during its attack.
    EXPECT_NEAR(r.user.slope, 0.6f / 551.0f, 1e-5f);
    r.user.finishSegment();
    EXPECT_NEAR(r.user.value, 0.6f, 1e-3f);
}

TEST(LFOSimp, CycleAfterAKillStartsFromZero) {
    killStartsTheNextCycleFromZero<LFOSimp_c>();
}

TEST(LFO, CycleAfterAKillStartsFromZero) {
    killStartsTheNextCycleFromZero<LFO_c>();
}

TEST(LFO, DefinesTheVoiceColumns) {
    Rig<LFO_c> r;
    // Replaces the free rate set by the rig with the defaults, among them a division of 7.
    r.lfo.resetParameters();
    EXPECT_EQ(r.lfo.getParameterValue(0, L::kDivision), 7);
    char text[kTextSize];
    r.lfo.getParameterDisplay(0, L::kDivision, text, 16);
    EXPECT_STREQ(text, " 1/4 ");
    r.lfo.setParameterValue(0, L::kDivision, kDivisionFirst);
    r.lfo.getParameterDisplay(0, L::kDivision, text, 16);
    EXPECT_STREQ(text, " Off ");
    r.lfo.getParameterDisplay(0, L::kDecay, text, 8);
    EXPECT_STREQ(text, "oo");
    r.lfo.getParameterDisplay(0, L::kWaveform, text, 16);
    EXPECT_STREQ(text, "Triang");
}

TEST(LFO, DelayAttackAndEndlessDecayShapeTheAmplitude) {
    Rig<LFO_c> r;
    r.set(L::kWaveform, L::kSquare);
    r.set(L::kFrequency, 400); // 4 Hz
    r.set(L::kDelay, 1000);    // 1 s
    r.set(L::kAttack, 500);    // 0.5 s
    r.start();
    float peak = 0.0f;
    // The square is always at +1 or -1, so its absolute value is the amplitude envelope alone.
    for (int32_t i = 0; i < 5512; ++i)
        peak = std::max(peak, std::fabs(r.user.tick()));
    EXPECT_LT(peak, 1e-5f);
    EXPECT_EQ(r.lfo.getAmpStage(), LFO_c::kAmpAttack);
    // The attack: the envelope of the square grows linearly to 1 over 2756 steps.
    for (int32_t i = 1; i <= 2756; ++i) {
        const float v = std::fabs(r.user.tick());
        EXPECT_LE(v, float(i) / 2756.0f + 0.01f) << i;
        if (i % 100 == 0) {
            EXPECT_GE(v, float(i) / 2756.0f - 0.01f) << i;
        }
    }
    // Five more seconds at full level: with the endless decay the stage is kAmpDecay, yet the
    // amplitude does not fall.
    for (int32_t i = 0; i < 5512 * 5; ++i) {
        const float v = std::fabs(r.user.tick());
        ASSERT_NEAR(v, 1.0f, 0.01f) << i;
    }
    EXPECT_EQ(r.lfo.getAmpStage(), LFO_c::kAmpDecay);
}

TEST(LFO, FiniteDecayFallsToSilence) {
    Rig<LFO_c> r;
    r.set(L::kWaveform, L::kSquare);
    r.set(L::kDecay, 100); // 0.1 s
    r.start();
    // 0.1 s is about 551 steps, so 600 ticks go past the end of the decay.
    r.user.run(600);
    EXPECT_EQ(r.lfo.getAmpStage(), LFO_c::kAmpDone);
    float peak = 0.0f;
    for (int32_t i = 0; i < 5000; ++i)
        peak = std::max(peak, std::fabs(r.user.tick()));
    EXPECT_LT(peak, 1e-5f);
}

TEST(LFO, RateModulationMidSegmentKeepsTheEndValue) {
    const struct {
        float r;
        int32_t rest;
    } cases[] = {{1.0f, 175}, {-1.0f, 2800}, {0.5f, 350}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        Rig<LFO_c> r;
        r.set(L::kWaveform, L::kTriangle);
        r.start();
        ASSERT_EQ(r.user.steps, 1378);
        // Leaves 700 of the 1378 steps. The rate factor 4^r turns them into 700 / 4 = 175, 700 x 4
        // = 2800 and 700 / 2 = 350, and the slope has to follow for the segment to still end at
        // +1.
        r.user.run(678);
        r.lfo.setRateModulation(c.r);
        EXPECT_EQ(r.user.steps, c.rest);
        r.user.finishSegment();
        EXPECT_NEAR(r.user.value, 1.0f, 1e-4f);
        EXPECT_EQ(r.lfo.getRateModulation(), c.r);
        // A change below 0.001 is ignored.
        const Segment before = r.user.segment();
        r.lfo.setRateModulation(c.r + 0.0005f);
        EXPECT_EQ(r.user.steps, before.steps);
    }
}

// The phase column counts in percent of a cycle, while setPhase takes a fraction. At 10 % the
// triangle is 10 / 25 = 0.4 of the way up its first quarter.
TEST(LFO, NoteStartsAtThePhaseAndSetPhaseHoldsFullAmplitude) {
    const struct {
        int32_t shape;
        int32_t phase;
        float value;
        int32_t steps;
    } cases[] = {
        {L::kTriangle, 10, 0.4f, 826}, // 1378 x 0.6
        {L::kSine, 25, 1.0f, 55},      // halfway through the 2 % record of 110 steps
        {L::kSawtooth, 0, 1.0f, 2756},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        Rig<LFO_c> r;
        r.set(L::kWaveform, c.shape);
        r.set(L::kPhase, c.phase);
        r.start();
        EXPECT_NEAR(r.user.value, c.value, 1e-5f);
        EXPECT_NEAR(r.user.steps, c.steps, 1);
    }
    Rig<LFO_c> r;
    r.set(L::kWaveform, L::kTriangle);
    r.set(L::kDelay, 2000);
    r.start();
    EXPECT_EQ(r.user.value, 0.0f);
    // Ends the 2 s delay at once by raising the amplitude to 1. The fall from +1 to 0 spans 0.25
    // to 0.5 of the cycle, so 0.125 x 5512.5 = 689 steps remain.
    r.lfo.setPhase(0.375); // half-way down from +1
    EXPECT_FLOAT_EQ(r.lfo.getAmplitude(), 1.0f);
    EXPECT_NEAR(r.user.value, 0.5f, 1e-5f);
    EXPECT_NEAR(r.user.steps, 689, 1);
    r.user.finishSegment();
    EXPECT_NEAR(r.user.value, 0.0f, 1e-4f);
}

TEST(LFO, LegatoNotesRestartOrContinue) {
    Rig<LFO_c> r;
    r.set(L::kWaveform, L::kTriangle);
    r.start();
    // Tick 2000 lies in the second segment, steps 1378 to 2756, so a restart would show in both
    // the index and the step count.
    r.user.run(2000);
    const Segment running = r.user.segment();
    const int32_t index = r.lfo.getStage();
    r.start(true, true); // mono-legato: nothing changes
    EXPECT_EQ(r.user.steps, running.steps);
    EXPECT_EQ(r.lfo.getStage(), index);
    r.start(true, false); // legato: the wave restarts at breakpoint 0, the amplitude runs on
    EXPECT_EQ(r.lfo.getStage(), 0);
    EXPECT_EQ(r.user.value, 0.0f);
    EXPECT_EQ(r.user.steps, 1378);
}

} // namespace

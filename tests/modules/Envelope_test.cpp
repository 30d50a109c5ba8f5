// Envelope behaviour through the segment contract: stage lengths, curves, early release, kill,
// fades, sync, key and modulation time scaling and counts that would overflow 32 bits.
#include "modules/Modulator.h"

#include "tests/support/ModulatorUser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using E = EnvADSFR_c;

// The envelope counts in steps of eight samples, so the default 44100 Hz gives 5512.5 steps a
// second, and most expected counts below are a time in seconds times that figure, cut to a whole
// number.
class Envelope : public ::testing::Test {
protected:
    explicit Envelope(float rate = 44100.0f) {
        env.defineParameters(cell, 1);
        env.attach(nullptr, nullptr);
        env.setSampleRate(rate);
    }
    void set(int32_t column, int32_t value) { env.setParameterValue(0, column, value); }
    void start(int32_t key = 60, int32_t velocity = 100) {
        env.noteOn(0, Note_c(key, velocity), false, false);
    }
    // Counts ticks from the moment of the call, not from the start of the stage, so a test that
    // has already run part of a stage gets only the rest. It stops on the first tick that shows
    // another stage, by which time the user already holds the new stage's first segment.
    int64_t ticksInStage(int32_t stage, int64_t limit = 10000000) {
        return user.runUntil(limit, [&] { return env.getStage() != stage; });
    }

    // The order of these members matters: user binds to env in its initializer, so env must be
    // declared first. Destruction then runs in reverse, and the user goes before the envelope it
    // refers to.
    ParaSetCell cell;
    EnvADSFR_c env;
    ModulatorUser user{env};
};

// Fractions are cut, not rounded (2.9 gives 2), and NaN, negatives and anything below 1 give 1, so
// a segment never has zero steps. From 2147482623 on, the result is the hold value. The input is a
// double because a float cannot tell 2147482622.5 from its neighbours.
TEST(StepCount, SaturatesIntoOneToHold) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {-5.0, 1},
        {0.0, 1},
        {0.99, 1},
        {2.9, 2},
        {2147482622.5, 2147482622},
        {2147482623.0, kHoldSteps},
        {3e9, kHoldSteps},
        {std::numeric_limits<double>::infinity(), kHoldSteps},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepCount(c.in), c.out) << c.in;
}

TEST_F(Envelope, DefaultsRunFiveStepStagesHoldAndReleaseIn22) {
    EXPECT_TRUE(env.isFinished());
    start();
    EXPECT_FALSE(env.isFinished());
    EXPECT_EQ(user.steps, 5);
    EXPECT_EQ(ticksInStage(E::kAttack), 5);
    EXPECT_NEAR(user.value, 1.0f, 1e-5f);
    // This is already the decay's count: the stage change loaded the next segment. A stage of 1 ms
    // gives the same 5, as 5512.5 * 0.001 = 5.5 is cut.
    EXPECT_EQ(user.steps, 5);
    EXPECT_EQ(ticksInStage(E::kDecay), 5);
    // 99999 s towards the sustain level: one segment, the level holds.
    EXPECT_EQ(user.steps, int32_t(5512.5f * 99999.0f));
    // 20000 ticks are a tiny part of the roughly 551 million steps loaded, so the stage must still
    // be the fade and the level must not have drifted.
    user.run(20000);
    EXPECT_EQ(env.getStage(), E::kFade);
    EXPECT_NEAR(user.value, 1.0f, 1e-5f);

    env.noteOff();
    EXPECT_EQ(env.getStage(), E::kRelease);
    EXPECT_FALSE(env.isReleasedEarly());
    EXPECT_EQ(user.steps, 22);
    EXPECT_EQ(ticksInStage(E::kRelease), 22);
    EXPECT_EQ(env.getStage(), E::kOff);
    EXPECT_TRUE(env.isFinished());
    EXPECT_EQ(user.value, 0.0f);
    EXPECT_EQ(user.steps, kHoldSteps);

    // A note end once finished only keeps the hold.
    user.steps = 3;
    // The count was set to 3 just before, so finding the hold value again proves that this call
    // wrote it and that it is not left over from the end of the release.
    env.noteOff();
    EXPECT_EQ(user.steps, kHoldSteps);
}

TEST_F(Envelope, CurvedSubSegmentsAddUpToTheStageAndFollowTheCurve) {
    set(E::kAttackTime, 1000); // 1 s: 5512 steps
    for (const int32_t curve : {15, 71, 100, 150, 185}) {
        SCOPED_TRACE(curve);
        set(E::kAttackCurve, curve);
        start();
        // 5512 / 68 would allow 81 sub-segments, so the cap of 32 decides.
        ASSERT_EQ(env.getCurveCount(), 32); // 5512 / 68 sub-segments, at most 32
        int64_t sum = 0;
        float previous = 0.0f;
        for (int32_t i = 0; i < env.getCurveCount(); ++i) {
            const auto& s = env.getCurveSegment(i);
            EXPECT_GE(s.steps, 1);
            EXPECT_GE(s.level, previous);
            sum += s.steps;
            previous = s.level;
        }
        // 5512 / 32 is 172.25, so equal whole shares cannot fill the stage. The sum catches any
        // remainder lost in splitting, which would make the attack too short.
        EXPECT_EQ(sum, 5512);
        EXPECT_NEAR(previous, 0.999999f, 1e-5f);
        // The first sub-segment covers more than its share below 1, less above, the share at 1.
        const float first = env.getCurveSegment(0).level;
        if (curve < 100)
            EXPECT_GT(first, 1.2f / 32.0f);
        else if (curve > 100)
            EXPECT_LT(first, 0.8f / 32.0f);
        else
            EXPECT_NEAR(first, 0.999999f / 32.0f, 1e-6f);

        // The user meets every sub-segment's end level on its way.
        const int32_t count = env.getCurveCount();
        // The count is read before the loop because finishing the last sub-segment enters the
        // decay, which brings its own curve. For the same reason the last level is not compared
        // inside the loop.
        for (int32_t i = 0; i < count; ++i) {
            user.finishSegment();
            if (i + 1 < count) {
                EXPECT_NEAR(user.value, env.getCurveSegment(i).level, 1e-4f) << i;
            }
        }
        EXPECT_EQ(env.getStage(), E::kDecay);
        // Ends the note and runs well past the default 22-step release, so the next curve starts
        // from a finished envelope.
        env.noteOff();
        user.run(2000);
    }
}

// The decay from 1.0 to 0.995 spans only 0.005, so splitting it is pointless although 5512 steps
// would allow 32 parts. The single segment must still last the whole second.
TEST_F(Envelope, LevelsWithinOnePercentMakeOneSubSegment) {
    set(E::kDecayTime, 1000);
    set(E::kSustainLevel, 995);
    start();
    user.finishSegment();
    ASSERT_EQ(env.getStage(), E::kDecay);
    EXPECT_EQ(env.getCurveCount(), 1);
    EXPECT_EQ(user.steps, 5512);
}

TEST_F(Envelope, EarlyReleaseFromHalfWayRunsAtTheFullReleaseRate) {
    set(E::kAttackTime, 1000);
    set(E::kReleaseTime, 1000);
    set(E::kLogDecay, 0);
    start();
    user.runUntil(10000, [&] { return user.value >= 0.5f; });
    const float reached = user.value;
    env.noteOff();
    EXPECT_TRUE(env.isReleasedEarly());
    EXPECT_EQ(user.value, reached);
    EXPECT_NEAR(user.steps, 2756, 1);
    const int64_t ticks = ticksInStage(E::kRelease);
    EXPECT_NEAR(ticks, 2756, 1); // 0.5 s
    EXPECT_TRUE(env.isFinished());
}

// The release curve is laid out from 1.0 down to 0, and an early note end joins it part way. The
// entry index is the sub-segment whose start level is at or above the reached level and whose end
// level is at or below it, so the value does not jump.
TEST_F(Envelope, EarlyReleaseOnTheCurveEntersTheSubSegmentHoldingTheLevel) {
    set(E::kAttackTime, 1000);
    set(E::kReleaseTime, 1000);
    start();
    user.runUntil(10000, [&] { return user.value >= 0.5f; });
    const float reached = user.value;
    env.noteOff();
    EXPECT_EQ(user.value, reached);
    const int32_t u = env.getCurveIndex();
    // Index 0 would leave no earlier sub-segment to read as the upper bound in the next check.
    ASSERT_GT(u, 0);
    EXPECT_GE(env.getCurveSegment(u - 1).level, reached);
    EXPECT_LE(env.getCurveSegment(u).level, reached);
    // Only the rest of the 1.0 -> 0 curve remains.
    int64_t rest = user.steps;
    for (int32_t i = u + 1; i < env.getCurveCount(); ++i)
        rest += env.getCurveSegment(i).steps;
    const int64_t ticks = ticksInStage(E::kRelease);
    EXPECT_EQ(ticks, rest);
    EXPECT_LT(ticks, 5512);
    EXPECT_TRUE(env.isFinished());
}

// The level is still 0 here, so the release has nothing left to fall. It still gets one step,
// because the envelope reaches its off stage only when the user finishes a segment.
TEST_F(Envelope, ReleaseInTheFirstAttackStepEndsAfterOneStep) {
    set(E::kAttackTime, 1000);
    for (const int32_t curved : {0, 1}) {
        SCOPED_TRACE(curved);
        set(E::kLogDecay, curved);
        start();
        env.noteOff();
        EXPECT_EQ(user.value, 0.0f);
        EXPECT_EQ(user.steps, 1);
        user.tick();
        EXPECT_TRUE(env.isFinished());
        EXPECT_EQ(user.value, 0.0f);
    }
}

TEST_F(Envelope, KillMidDecayReachesOffInTheRampsSteps) {
    set(E::kDecayTime, 1000);
    set(E::kSustainLevel, 200);
    start();
    ticksInStage(E::kAttack);
    user.run(1000);
    ASSERT_EQ(env.getStage(), E::kDecay);
    // Makes sure the kill interrupts a curve that is under way; otherwise the last check, that the
    // curve does not resume, would prove little.
    ASSERT_GT(env.getCurveIndex(), 0);
    const float level = user.value;
    env.kill();
    EXPECT_EQ(env.getStage(), Modulator_c::kKillStage);
    // 0.005 * 5512.5 = 27.56. The ramp rounds this to 28, where the cut used for stage times would
    // give 27.
    EXPECT_EQ(user.steps, 28); // 5 ms at 5512.5 steps/s, rounded
    EXPECT_FLOAT_EQ(user.slope, -level / 28.0f);
    EXPECT_EQ(ticksInStage(Modulator_c::kKillStage), 28);
    EXPECT_EQ(env.getStage(), E::kOff);
    EXPECT_TRUE(env.isFinished());
    user.run(10000);
    EXPECT_EQ(user.value, 0.0f); // the decay curve does not resume
}

// A larger fade amount is faster: the time is 10.01 s less the amount, so 5.00 leaves 5.01 s, or
// 27617 steps. The sign picks the target, 0 or 1.
TEST_F(Envelope, FadeRisesOrFallsOver501Seconds) {
    const struct {
        int32_t fade;
        float end;
        bool finished;
    } cases[] = {{-500, 0.0f, true}, {500, 1.0f, false}};
    set(E::kSustainLevel, 500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fade);
        set(E::kFadeTime, c.fade);
        start();
        ticksInStage(E::kAttack);
        ticksInStage(E::kDecay);
        ASSERT_EQ(env.getStage(), E::kFade);
        EXPECT_EQ(env.getStageTarget(), c.end);
        // The falling fade ends by leaving the stage, but the rising one stays in it and holds at
        // 1.0 until the note ends. Waiting for the stage change alone would run to the limit in
        // that case.
        const int64_t ticks = user.runUntil(
            100000, [&] { return env.getStage() != E::kFade || user.steps == kHoldSteps; });
        EXPECT_EQ(ticks, int64_t(5512.5f * (10.01f - 5.0f)));
        EXPECT_NEAR(user.value, c.end, 1e-4f);
        EXPECT_EQ(env.isFinished(), c.finished);
        env.noteOff();
        user.run(100);
    }
}

// Long straight stages add thousands of float increments: the level they reach must still be
// the stage's own, or a fall to 0 never ends the envelope.
TEST(EnvelopeLongFalls, FinishAtZeroAtEveryRateAndInBothDecayModes) {
    const struct {
        int32_t sustain, decay, fade; // stored: steps of 0.001, 0.001 s and 0.01
    } cases[] = {
        {500, 1, -500},                              // the level falls to 0 in 5.01 s
        {500, 1, -100}, {1000, 1, -1}, {0, 3000, 0}, // no fade: finished as the decay ends
        {0, 10000, 0},
    };
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const int32_t curved : {0, 1}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, Log Decay " << curved << ", S " << c.sustain << ", D "
                             << c.decay << ", F " << c.fade);
                ParaSetCell cell;
                EnvADSFR_c env;
                env.defineParameters(cell, 1);
                env.setSampleRate(rate);
                // Creating the user is what connects the envelope, so it has to come before the
                // note starts.
                ModulatorUser user(env);
                env.setParameterValue(0, E::kLogDecay, curved);
                env.setParameterValue(0, E::kSustainLevel, c.sustain);
                env.setParameterValue(0, E::kDecayTime, c.decay);
                env.setParameterValue(0, E::kFadeTime, c.fade);
                env.noteOn(0, Note_c(60, 100), false, false);
                user.runUntil(1000000, [&] { return env.getStage() == E::kDecay; });
                const int64_t decay =
                    user.runUntil(1000000, [&] { return env.getStage() != E::kDecay; });
                // The expected count goes through the same cut as the envelope's: 3 s at 44100 Hz
                // is 16537.5, so 16537 steps.
                EXPECT_EQ(decay, stepCount(rate / 8.0f * float(c.decay) * 0.001f));
                const int64_t fade =
                    user.runUntil(1000000, [&] { return env.getStage() != E::kFade; });
                EXPECT_EQ(env.getStage(), E::kOff);
                EXPECT_TRUE(env.isFinished());
                // Compared exactly, since a rounding remainder left by thousands of additions
                // would keep the level off zero.
                EXPECT_EQ(user.value, 0.0f);
                if (c.fade != 0) {
                    const float seconds = 10.01f - std::fabs(float(c.fade) * 0.01f);
                    EXPECT_EQ(fade, int64_t(rate / 8.0f * seconds));
                }
            }
        }
    }
}

// With nothing to sustain and no fade to raise the level, the fade stage is skipped; entering it
// would hold a silent note for 99999 s.
TEST_F(Envelope, NoSustainAndNoFadeFinishesWhenTheDecayEnds) {
    set(E::kSustainLevel, 0);
    start();
    ticksInStage(E::kAttack);
    ticksInStage(E::kDecay);
    EXPECT_EQ(env.getStage(), E::kOff);
    EXPECT_TRUE(env.isFinished());
}

TEST_F(Envelope, SyncedAttackIgnoresKeyAndVelocity) {
    set(E::kLogDecay, 0);
    set(E::kAttackSync, 400); // 4 sixteenths at 120 BPM: 0.5 s
    set(E::kPitchScale, 100);
    set(E::kVelocityScale, 100);
    set(E::kVelocityAttack, 0);
    const struct {
        int32_t sync;
        int32_t key;
        int32_t steps;
    } cases[] = {
        {1, 96, 2756},
        {1, 60, 2756},
        {0, 72, 2756}, // 1 s halved by one octave above the centre, velocity 64 about 1
    };
    set(E::kAttackTime, 1000);
    // Key 96 would cut the time to an eighth if scaling applied, so the synced rows show that it
    // does not. The unsynced row reaches the same 2756 by halving 5512, with a tolerance of 30
    // because velocity 64 is only roughly neutral.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        set(E::kSync, c.sync);
        start(c.key, c.sync ? 127 : 64);
        EXPECT_NEAR(user.steps, c.steps, c.sync ? 0 : 30);
    }
}

// The input is a float stored as its bits in a state word. It is written during the attack, before
// the decay's length is worked out on entry; a factor of a quarter makes 5512 steps 1378.
TEST_F(Envelope, DecayModulationInputShortensTheDecay) {
    set(E::kLogDecay, 0);
    set(E::kDecayTime, 1000);
    start();
    *env.noteStateWord(1) = std::bit_cast<int32_t>(1.0f); // about 2^-2
    ticksInStage(E::kAttack);
    EXPECT_NEAR(user.steps, 5512 / 4, 20);
}

// At this rate there are 24000 steps a second, so the 99999 s hold needs about 2.4 billion, more
// than a signed 32-bit count can carry. At 44100 Hz the same hold still fits.
class EnvelopeAt192k : public Envelope {
protected:
    EnvelopeAt192k() : Envelope(192000.0f) {}
};

TEST_F(EnvelopeAt192k, EndlessFadeAndHugeTimeFactorsHoldInsteadOfOverflowing) {
    for (const int32_t curved : {0, 1}) {
        SCOPED_TRACE(curved);
        set(E::kLogDecay, curved);
        start();
        ticksInStage(E::kAttack);
        ticksInStage(E::kDecay);
        ASSERT_EQ(env.getStage(), E::kFade);
        EXPECT_EQ(user.steps, kHoldSteps);
        EXPECT_LT(std::fabs(user.slope), 1e-12f);
        env.noteOff();
        user.run(100);
    }
}

TEST_F(Envelope, PitchScaleHalvesTimesPerOctave) {
    set(E::kLogDecay, 0);
    set(E::kAttackTime, 1000);
    set(E::kPitchScale, 100);
    start(72);
    EXPECT_FLOAT_EQ(env.getKeyTimeFactor(), 0.5f);
    EXPECT_EQ(user.steps, 2756);
}

// The lone envelope has parameters and a sample rate but no ModulatorUser, so there is no segment
// to write to. Each call must return without effect and leave it finished in stage 0.
TEST_F(Envelope, UnconnectedEnvelopeIgnoresNotesAndSegmentRequests) {
    ParaSetCell other;
    EnvADSFR_c lone;
    lone.defineParameters(other, 1);
    lone.setSampleRate(44100.0f);
    lone.noteOn(0, Note_c(60, 100), false, false);
    lone.nextSegment();
    lone.kill();
    lone.noteOff();
    EXPECT_TRUE(lone.isFinished());
    EXPECT_EQ(lone.getStage(), 0);
}

// A restart would return to the attack. The equal index, value and remaining steps also show that
// the current sub-segment is neither rewound nor recomputed when the legato note arrives.
TEST_F(Envelope, MonoLegatoNoteContinuesTheRunningStage) {
    set(E::kDecayTime, 1000);
    start();
    ticksInStage(E::kAttack);
    user.run(100);
    const int32_t index = env.getCurveIndex();
    const Segment before = user.segment();
    env.noteOn(0, Note_c(64, 100), true, true);
    EXPECT_EQ(env.getStage(), E::kDecay);
    EXPECT_EQ(env.getCurveIndex(), index);
    EXPECT_EQ(user.value, before.value);
    EXPECT_EQ(user.steps, before.steps);
}

} // namespace

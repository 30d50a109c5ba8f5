// Glide through the segment contract: start value and ramp length by mode and "Const", the hold
// after the ramp, legato from the offset reached, per-row memory and the kill.
#include "modules/RampGlide.h"

#include "tests/support/ModulatorUser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using G = RampGlide_c;

struct Rig {
    explicit Rig(int32_t rows = 1, float rate = 44100.0f) {
        glide.defineParameters(cell, rows);
        glide.attach(nullptr, nullptr);
        glide.setSampleRate(rate);
    }
    void set(int32_t column, int32_t value) { glide.setParameterValue(0, column, value); }
    // Stands for the caller that tells the glide which note came before. It has to run ahead of
    // start(), which computes the interval from it; -1 means no previous note.
    void from(int32_t previous, bool held = true, int32_t row = 0) {
        glide.setPreviousNote(row, previous, held);
    }
    void start(int32_t key, bool legato = false, int32_t part = 0) {
        glide.noteOn(part, Note_c(key, 100), legato, false);
    }
    // A glide from the held previous note, then ticks into the ramp.
    void glideFrom(int32_t mode, int32_t time, int32_t previous, int32_t key, int32_t ticks) {
        set(G::kMode, mode);
        set(G::kTime, time);
        // Mode, time and previous note are all in place before the note starts, because the start
        // value and ramp length are worked out at that moment.
        from(previous);
        start(key);
        user.run(ticks);
    }

    ParaSetCell cell;
    // Declared before user, which is built from it. Both exist before the constructor's body sets
    // up parameters and rate.
    G glide;
    ModulatorUser user{glide};
};

// After a ramp the offset is 0 (within the sum of the increments' rounding) and holds there.
// The last step is taken by hand: the stand-in user would hold by itself on a count left at 0.
void expectRampEndsAndHolds(G& glide, ModulatorUser& user) {
    user.run(user.steps - 1);
    user.value += user.slope;
    user.steps = 0;
    glide.nextSegment();
    EXPECT_NEAR(user.value, 0.0f, 1e-5f);
    EXPECT_EQ(user.slope, 0.0f);
    EXPECT_EQ(user.steps, kHoldSteps);
    const float reached = user.value;
    // Far more ticks than any ramp here, to show that a zero slope keeps the value where it ended.
    user.run(10000);
    EXPECT_EQ(user.value, reached);
}

TEST(RampGlide, StartValueAndLengthByModeAndConst) {
    struct Case {
        const char* what;
        int32_t mode, constant, time, bend, previous;
        bool held;
        int32_t key;
        // The offset counts 48 semitones as 1.0 and is clamped to -1..1: 48 to 60 starts at (48 -
        // 60) / 48 = -0.25, and 0 to 100 would be -2.08, so it starts at -1. Bend takes its own
        // amount in place of the interval.
        float start;
        // With "Rate" the time is scaled by the interval over 48 semitones: 24 semitones of 1.2 s
        // take 0.6 s, and trunc(3307.5 + 0.5) = 3308. An interval of 0 still gets 1 step, which
        // keeps the slope's division valid. Bend keeps the full time under "Rate" as well.
        int32_t steps;
    };
    const Case cases[] = {
        // trunc(5512.5 x 0.1 + 0.5): the control steps of 0.1 s at 44100 Hz.
        {"On, Time, 48 to 60", G::kOn, G::kConstTime, 100, 0, 48, true, 60, -0.25f, 551},
        // Rate: 12 semitones take a quarter of "Time", 0.025 s.
        {"On, Rate, 48 to 60", G::kOn, G::kConstRate, 100, 0, 48, true, 60, -0.25f, 138},
        {"On, Time, 60 to 48", G::kOn, G::kConstTime, 100, 0, 60, false, 48, 0.25f, 551},
        {"On, one semitone down", G::kOn, G::kConstTime, 100, 0, 61, true, 60, 1.0f / 48, 551},
        {"On, Rate, two octaves, 1.2 s", G::kOn, G::kConstRate, 1200, 0, 36, true, 60, -0.5f, 3308},
        {"On, default time 0.030 s", G::kOn, G::kConstTime, 30, 0, 48, true, 60, -0.25f, 165},
        {"Held, key held", G::kHeld, G::kConstTime, 100, 0, 48, true, 60, -0.25f, 551},
        {"Held, Rate, key held", G::kHeld, G::kConstRate, 100, 0, 48, true, 60, -0.25f, 138},
        {"Held, key released", G::kHeld, G::kConstTime, 100, 0, 48, false, 60, 0.0f, 551},
        {"Bend -12 from above", G::kBendMode, G::kConstTime, 100, -12, 72, true, 60, -0.25f, 551},
        {"Bend -12, Rate, no previous", G::kBendMode, G::kConstRate, 100, -12, -1, false, 60,
         -0.25f, 551},
        {"Bend +48", G::kBendMode, G::kConstTime, 100, 48, 60, true, 60, 1.0f, 551},
        {"Off", G::kOff, G::kConstTime, 100, -12, 48, true, 60, 0.0f, 551},
        {"On, no previous note", G::kOn, G::kConstTime, 100, 0, -1, true, 60, 0.0f, 551},
        {"On, Rate, no previous note", G::kOn, G::kConstRate, 100, 0, -1, true, 60, 0.0f, 1},
        {"Held, no previous note", G::kHeld, G::kConstTime, 100, 0, -1, true, 60, 0.0f, 551},
        {"On, 100 semitones down, clamped", G::kOn, G::kConstTime, 100, 0, 0, true, 100, -1.0f,
         551},
        {"On, 107 semitones up, clamped", G::kOn, G::kConstTime, 100, 0, 127, true, 20, 1.0f, 551},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.set(G::kMode, c.mode);
        r.set(G::kConst, c.constant);
        r.set(G::kTime, c.time);
        r.set(G::kBend, c.bend);
        r.from(c.previous, c.held);
        r.start(c.key);
        EXPECT_FLOAT_EQ(r.user.value, c.start);
        EXPECT_EQ(r.user.steps, c.steps);
        // The slope spreads the whole offset over the steps; when there is nothing to glide it is
        // 0, but the ramp still runs its length.
        EXPECT_FLOAT_EQ(r.user.slope, -c.start / float(c.steps));
        EXPECT_FALSE(r.glide.isFinished());
        expectRampEndsAndHolds(r.glide, r.user);
    }
}

TEST(RampGlide, LegatoAddsTheNewIntervalToTheOffsetReached) {
    Rig r;
    r.glideFrom(G::kOn, 100, 48, 60, 200);
    const float reached = r.user.value;
    // After 200 of 551 steps the offset is about -0.159, so the legato note from 60 to 72 starts
    // near -0.409 and takes a full 551 steps to reach 0.
    ASSERT_NEAR(reached, -0.25f + 200.0f * 0.25f / 551.0f, 1e-5f);

    r.from(60);
    r.start(72, true);
    EXPECT_FLOAT_EQ(r.user.value, reached - 0.25f);
    EXPECT_EQ(r.user.steps, 551);
    EXPECT_FLOAT_EQ(r.user.slope, -(reached - 0.25f) / 551.0f);
    expectRampEndsAndHolds(r.glide, r.user);

    // Rate: the length follows the new interval, not the offset.
    r.set(G::kConst, G::kConstRate);
    r.from(72);
    r.start(60);
    r.user.run(50);
    r.from(60);
    r.start(84, true);
    // The offset here is about 0.159 - 0.5 = -0.341. A length taken from it would be 188 steps,
    // while the 24 semitones give 276.
    EXPECT_EQ(r.user.steps, 276); // trunc(5512.5 x 0.05 + 0.5)

    // Without legato every glide starts from the interval alone, and the sum is clamped.
    r.set(G::kConst, G::kConstTime);
    r.from(60);
    r.start(12);
    r.user.run(10);
    ASSERT_GT(r.user.value, 0.9f);
    r.from(60);
    r.start(72);
    EXPECT_FLOAT_EQ(r.user.value, -0.25f);
    r.from(60);
    r.start(12);
    r.user.run(10);
    // From 36 to 12 adds 0.5 to the 0.98 or so still left, and the sum of about 1.48 is held at 1.
    r.from(36);
    r.start(12, true);
    EXPECT_FLOAT_EQ(r.user.value, 1.0f);
}

TEST(RampGlide, HeldAfterReleaseDoesNotGlideEvenLegato) {
    Rig r;
    r.glideFrom(G::kHeld, 100, 48, 60, 100);
    // The earlier glide is still at about -0.205 here. A released key in Held mode drops that
    // remainder too, rather than carrying it on as legato otherwise would.
    r.from(60, false);
    r.start(72, true);
    EXPECT_EQ(r.user.value, 0.0f);
    EXPECT_EQ(r.user.slope, 0.0f);
}

TEST(RampGlide, EachPartRowKeepsItsOwnPreviousNote) {
    Rig r(2);
    // set() writes row 0 alone, so row 1 needs its mode and time given directly.
    r.glide.setParameterValue(1, G::kMode, G::kOn);
    r.glide.setParameterValue(1, G::kTime, 100);
    r.set(G::kMode, G::kOn);
    r.from(48, true, 5); // rows above 1 are row 1
    EXPECT_EQ(r.glide.getPreviousNote(1), 48);
    EXPECT_EQ(r.glide.getPreviousNote(0), -1);
    r.start(60, false, 1);
    EXPECT_FLOAT_EQ(r.user.value, -0.25f);
    // Row 0 is also in On mode but has no previous note yet, so it starts at 0 even though row 1
    // has just glided.
    r.start(60, false, 0);
    EXPECT_EQ(r.user.value, 0.0f);
    r.from(72, false, -3); // negative rows are row 0
    EXPECT_EQ(r.glide.getPreviousNote(0), 72);
    EXPECT_FALSE(r.glide.isPreviousKeyHeld(0));
    // On mode glides whether or not the key is held: (72 - 60) / 48 = 0.25.
    r.start(60, false, 0);
    EXPECT_FLOAT_EQ(r.user.value, 0.25f);
}

TEST(RampGlide, KillRampsToZeroInFiveMillisecondsThenHolds) {
    Rig r;
    r.glideFrom(G::kOn, 1000, 36, 60, 100);
    // A one-second ramp from -0.5 has hardly moved after 100 steps, so the kill has a large offset
    // to bring down.
    ASSERT_LT(r.user.value, -0.4f);
    r.glide.kill();
    EXPECT_EQ(r.user.steps, 28); // trunc(5512.5 x 0.005 + 0.5)
    expectRampEndsAndHolds(r.glide, r.user);
}

TEST(RampGlide, WithoutOutputsOrParametersNothingIsWritten) {
    ParaSetCell cell;
    G lone;
    lone.defineParameters(cell, 1);
    lone.setSampleRate(44100.0f);
    lone.setPreviousNote(0, 48, true);
    lone.setParameterValue(0, G::kMode, G::kOn);
    // Nothing is attached to receive the segments, so these calls pass by returning without a
    // write through a missing output.
    lone.noteOn(0, Note_c(60, 100), false, false);
    lone.nextSegment();
    lone.kill();
    EXPECT_FALSE(lone.isConnected());

    G bare; // connected, but no parameter set
    ModulatorUser user(bare);
    bare.setPreviousNote(0, 48, true);
    bare.noteOn(0, Note_c(60, 100), false, false);
    // Without parameters the user is left at offset 0 and holding, so the note plays at its own
    // pitch.
    EXPECT_EQ(user.value, 0.0f);
    EXPECT_EQ(user.steps, kHoldSteps);
}

TEST(RampGlide, ParametersAndType) {
    Rig r;
    EXPECT_EQ(Part_c::typeIdToText(r.glide.getTypeId()), "MRG0");
    // The stored value is in milliseconds and the real one in seconds: the default 30 reads as
    // 0.030.
    EXPECT_FLOAT_EQ(r.glide.getParameterReal(0, G::kTime), 0.030f);
    EXPECT_EQ(r.glide.getParameterValue(0, G::kMode), G::kOff);
    char text[320];
    // Listed in the order of the mode values 0 to 3 and padded to four characters, as the display
    // returns them.
    const char* const modes[] = {"Off ", "Held", "On  ", "Bend"};
    for (int32_t m = 0; m < 4; ++m) {
        r.set(G::kMode, m);
        r.glide.getParameterDisplay(0, G::kMode, text, 16);
        EXPECT_STREQ(text, modes[m]);
    }
    r.set(G::kConst, G::kConstRate);
    r.glide.getParameterDisplay(0, G::kConst, text, 16);
    EXPECT_STREQ(text, "Rate");
    r.glide.getParameterLabel(0, G::kBend, text);
    EXPECT_STREQ(text, "semi");
    r.glide.getParameterLabel(0, G::kTime, text);
    EXPECT_STREQ(text, "sec");
}

} // namespace

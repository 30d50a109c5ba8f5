// Noise source: runs of 8 table values from seeded draws, the pink and brown recurrences with
// their leak, state across blocks and note starts, the shared table, readiness and the colours
// as a listener hears them.
#include "framework/engine/InBuffer2.h"
#include "modules/OscNoiseWPB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using N = OscNoiseWPB_c;

constexpr int32_t kBlock = kChunkFrames;
// The tests below index amplitude in groups of 8 samples, one value per control tick, so kSteps
// values cover one full block.
constexpr int32_t kSteps = kBlock / kControlTick;
constexpr float kRate = 44100.0f;
// A single zero as the buffer's fill pattern, so that a block holds the render alone and silence
// can be compared with exactly 0.
constexpr float kZero[1] = {0.0f};
constexpr uint32_t kSeed = 4242;

struct Rig {
    ParaSetCell cell;
    N noise;
    InBuffer2_c out;
    float amplitude[kSteps];

    // The noise keeps the address of the amplitude array, which is why tests may write new levels
    // into it after construction. A Rig must therefore stay where it was built.
    explicit Rig(float rate = kRate, int32_t colour = N::kWhite, bool connect = true) {
        noise.defineParameters(cell, 1);
        noise.attach(nullptr, nullptr);
        noise.setSampleRate(rate);
        noise.setParameterValue(0, N::kMode, colour);
        std::fill(amplitude, amplitude + kSteps, 1.0f);
        if (connect)
            noise.setInputs(amplitude, nullptr);
        out.setup("noise", kBlock, 1, kZero, 1, false, false);
        noise.setOutputBuffer(0, &out, 0);
    }
    void start(bool legato = false) { noise.startNote(0, Note_c(60, 100), legato); }
    // The last block is cut to what is left: 20000 samples in blocks of 256 are 78 full blocks and
    // one of 32. Each block is copied out before the next beginBlock reuses the buffer.
    std::vector<float> play(int32_t samples, int32_t block = kBlock) {
        std::vector<float> sound;
        while (int32_t(sound.size()) < samples) {
            const int32_t n = std::min(block, samples - int32_t(sound.size()));
            out.beginBlock(n);
            // False is expected for silent blocks too, so the not-ready cases have to be told from
            // the samples.
            EXPECT_FALSE(noise.render(n));
            const float* s = out.slot(0);
            sound.insert(sound.end(), s, s + n);
        }
        return sound;
    }
};

// The colours as described, in double, fed with the same draws (one per 8 samples of a block)
// from a generator seeded the same way.
struct Model {
    int32_t colour;
    double rate;
    double state = 0.0;
    int32_t groupsLeaking = 0, groupsInside = 0;

    // Draws come from the generator that seedRandom() sets for all users, so callers seed once
    // before this and again before the rig renders. Otherwise the rig would go on from the model's
    // last draw.
    std::vector<double> play(int32_t samples, int32_t block, const float* amplitude) {
        OsLib_c os;
        // About 0.249 at 44100 Hz, 0.229 at 48000 Hz and 0.115 at 96000 Hz. The cap at 1 matters
        // below 11000 Hz.
        const double k = std::min(11000.0 / rate, 1.0);
        std::vector<double> sound;
        for (int32_t done = 0; done < samples; done += block) {
            const int32_t n = std::min(block, samples - done);
            int32_t index = 0;
            double a = 1.0, leak = 0.0;
            // Groups are counted from the start of the block, so a length that is not a multiple
            // of 8 ends in a short group. A block of 100 makes 13 draws, the last used for 4
            // samples.
            for (int32_t i = 0; i < n; ++i) {
                if (i % 8 == 0) {
                    index = os.randInt() % 128;
                    a = amplitude ? amplitude[i / 8] : 1.0;
                    const double amount = colour == N::kPink ? 0.05 : 0.0625;
                    // The leak is fixed once per group from the state at its start, then added at
                    // each of its samples. Pink at 0.9 gives -0.05 x 0.4 = -0.02 a sample, brown
                    // at -0.7 gives +0.0125. A state of exactly 0.5 does not leak.
                    leak = state > 0.5    ? -amount * (state - 0.5)
                           : state < -0.5 ? -amount * (state + 0.5)
                                          : 0.0;
                    // The inner case yields exactly 0.0, so an equality test sorts the groups.
                    // White never moves the state, so its groups all count as inside.
                    ++(leak == 0.0 ? groupsInside : groupsLeaking);
                }
                const double x = N::tableValue(index++);
                if (colour == N::kWhite) {
                    sound.push_back(x * a);
                } else if (colour == N::kPink) {
                    // Amplitude scales the output and not the state, so a change of level leaves
                    // the recurrence's course alone. The state is a running sum that only the leak
                    // pulls back.
                    state = x * k + state + leak;
                    sound.push_back(state * a * 0.6);
                } else {
                    // The new value is added before the decay, so it is scaled by 0.9 as well.
                    // With x held at 1 and no leak the state would settle at 9, since (1 + 9) x
                    // 0.9 = 9.
                    state = (x + state) * 0.9 + leak;
                    sound.push_back(state * a * 0.33);
                }
            }
        }
        return sound;
    }
};

void expectClose(const std::vector<float>& got, const std::vector<double>& want, double tolerance,
                 const char* what) {
    // The lengths must match before the loop uses got's positions on want. A failed ASSERT leaves
    // just this helper, and the calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    double worst = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = std::fabs(double(got[i]) - want[i]);
        if (!(d <= worst)) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, tolerance) << what << ": sample " << at << " is " << got[at] << ", not "
                                << want[at];
}

TEST(OscNoiseWPB, WhiteGroupsAreEightConsecutiveTableValuesFromEachDraw) {
    Rig rig;
    // Each group gets its own level, rising by 1/64, so a level taken from a neighbouring group
    // would show.
    for (int32_t g = 0; g < kSteps; ++g)
        rig.amplitude[g] = 0.25f + float(g) / 64.0f;
    rig.start();
    // Seeding follows the note start, so the block's first draw is the first number after the
    // seed. The second seeding replays those draws for the check.
    OsLib_c::seedRandom(kSeed);
    const std::vector<float> s = rig.play(kBlock);
    OsLib_c::seedRandom(kSeed);
    OsLib_c os;
    std::set<int32_t> starts;
    for (int32_t g = 0; g < kSteps; ++g) {
        const int32_t j = os.randInt() % N::kStartRange;
        starts.insert(j);
        for (int32_t n = 0; n < 8; ++n)
            ASSERT_EQ(s[g * 8 + n], N::tableValue(j + n) * rig.amplitude[g])
                << "group " << g << " sample " << n;
    }
    EXPECT_GT(starts.size(), 16u); // a fresh start for every group, not one run
    // The index stands one past the last value read, so a start of at most 127 leaves it at 127 +
    // 8 = 135 or less.
    EXPECT_LE(rig.noise.getNoiseIndex(), 135);

    // Full scale stays within the table's -1..1.
    rig.noise.setUseAmplitudeBuffer(false);
    const std::vector<float> loud = rig.play(int32_t(kRate));
    EXPECT_TRUE(
        std::all_of(loud.begin(), loud.end(), [](float v) { return std::fabs(v) <= 1.0f; }));
}

TEST(OscNoiseWPB, ColoursFollowTheirRecurrencesWithTheLeakOnlyOutsideAHalf) {
    // Fills the amplitude array when the buffer is switched off, so that any use of it would turn
    // the samples into NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t colour;
        float rate;
        bool useAmplitude;
    };
    const Case cases[] = {{N::kWhite, 44100.0f, true}, {N::kPink, 44100.0f, true},
                          {N::kPink, 48000.0f, true},  {N::kPink, 96000.0f, false},
                          {N::kBrown, 44100.0f, true}, {N::kBrown, 48000.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " at " << c.rate << " Hz"
                                        << (c.useAmplitude ? "" : ", full scale"));
        Rig rig(c.rate, c.colour);
        for (int32_t g = 0; g < kSteps; ++g)
            rig.amplitude[g] = c.useAmplitude ? 1.0f - float(g) / 40.0f : nan;
        rig.noise.setUseAmplitudeBuffer(c.useAmplitude);
        rig.start();
        Model model{c.colour, double(c.rate)};
        // Two seconds, 11025 groups at 44100 Hz, give the state time to visit both sides of 0.5
        // often enough for the counts below.
        const int32_t samples = 2 * int32_t(c.rate);
        OsLib_c::seedRandom(kSeed);
        const std::vector<double> want =
            model.play(samples, kBlock, c.useAmplitude ? rig.amplitude : nullptr);
        OsLib_c::seedRandom(kSeed);
        expectClose(rig.play(samples), want, 1e-4, "render");
        if (c.colour != N::kWhite) {
            // Both sides of the leak's edge were exercised.
            EXPECT_GT(model.groupsLeaking, 100);
            EXPECT_GT(model.groupsInside, 100);
            EXPECT_NEAR(rig.noise.getNoiseState(), model.state, 1e-4);
        }
    }
}

TEST(OscNoiseWPB, StateRunsAcrossBlocksAndRestartsAtEveryNoteStart) {
    for (int32_t colour : {N::kPink, N::kBrown}) {
        // Blocks of 100 end in half a group and blocks of 1 draw anew for each sample, yet the
        // state has to carry over in all of them.
        for (int32_t block : {256, 100, 8, 1}) {
            SCOPED_TRACE(testing::Message() << "colour " << colour << " blocks of " << block);
            Rig rig(kRate, colour);
            rig.start();
            Model model{colour, kRate};
            OsLib_c::seedRandom(kSeed);
            const std::vector<double> want = model.play(20000, block, rig.amplitude);
            OsLib_c::seedRandom(kSeed);
            expectClose(rig.play(20000, block), want, 1e-4, "blocks");
        }
        for (bool legato : {false, true}) {
            Rig rig(kRate, colour);
            rig.start();
            rig.play(3000);
            // Without a nonzero state here, the check after the restart would pass on a source
            // that never resets.
            ASSERT_NE(rig.noise.getNoiseState(), 0.0f);
            rig.start(legato);
            EXPECT_EQ(rig.noise.getNoiseState(), 0.0f) << "legato " << legato;
            Model fresh{colour, kRate};
            OsLib_c::seedRandom(kSeed);
            const std::vector<double> want = fresh.play(kBlock, kBlock, rig.amplitude);
            OsLib_c::seedRandom(kSeed);
            expectClose(rig.play(kBlock), want, 1e-6, legato ? "after legato" : "after start");
        }
    }
}

// A voice built while others play must not change the values they are reading.
TEST(OscNoiseWPB, OnlyTheFirstSourceFillsTheSharedTable) {
    // The table can be read once a source has been constructed, whether this one filled it or one
    // from an earlier test did.
    Rig playing;
    std::vector<float> table;
    for (int32_t i = 0; i < N::kTableSize; ++i)
        table.push_back(N::tableValue(i));
    EXPECT_TRUE(
        std::all_of(table.begin(), table.end(), [](float v) { return std::fabs(v) <= 1.0f; }));
    // Many distinct values rule out a constant table, which would let the comparison below pass
    // for nothing.
    EXPECT_GT(std::set<float>(table.begin(), table.end()).size(), 200u);

    OsLib_c::seedRandom(kSeed + 1); // any refill would now draw other values
    std::vector<std::unique_ptr<N>> more;
    for (int32_t n = 0; n < 8; ++n)
        more.push_back(std::make_unique<N>());
    // Destroying the sources before comparing covers their destructors as well as their
    // constructors.
    more.clear();
    for (int32_t i = 0; i < N::kTableSize; ++i)
        ASSERT_EQ(N::tableValue(i), table[i]) << i;
}

TEST(OscNoiseWPB, SilentWhenNotReady) {
    struct Case {
        const char* what;
        float rate;
        bool connect;
        bool ready;
    };
    // The rate limit is strict: 22000 Hz is not ready and 22001 Hz is. The last case has a good
    // rate, so the unconnected amplitude is its only cause.
    const Case cases[] = {{"22000 Hz", 22000.0f, true, false},
                          {"11025 Hz", 11025.0f, true, false},
                          {"22001 Hz", 22001.0f, true, true},
                          {"no amplitude buffer", kRate, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.rate, N::kPink, c.connect);
        EXPECT_EQ(rig.noise.isReady(), c.ready ? 1.0f : 0.0f);
        rig.start();
        const std::vector<float> s = rig.play(kBlock);
        const bool silent = std::all_of(s.begin(), s.end(), [](float v) { return v == 0.0f; });
        EXPECT_EQ(silent, !c.ready);
    }

    // Without a parameter set.
    N bare;
    float amplitude[kSteps] = {};
    // Rate and amplitude are supplied, which leaves the parameter set as the one reason for a 0.
    bare.setSampleRate(kRate);
    bare.setInputs(amplitude, nullptr);
    EXPECT_EQ(bare.isReady(), 0.0f);

    // A note already sounding falls silent when the rate drops to 22000 Hz.
    Rig rig(kRate, N::kBrown);
    rig.start();
    rig.play(kBlock);
    // No note start follows, so the rate has to take effect on a note already running.
    rig.noise.setSampleRate(22000.0f);
    const std::vector<float> s = rig.play(kBlock);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return v == 0.0f; }));
}

TEST(OscNoiseWPB, ModeTakesEffectAtTheNextBlock) {
    Rig rig(kRate, N::kWhite);
    rig.start();
    rig.play(kBlock);
    rig.noise.setParameterValue(0, N::kMode, N::kPink);
    // A fresh model fits without a restart because white leaves the state at the 0 the note start
    // gave it.
    Model pink{N::kPink, kRate};
    OsLib_c::seedRandom(kSeed);
    const std::vector<double> want = pink.play(kBlock, kBlock, rig.amplitude);
    OsLib_c::seedRandom(kSeed);
    expectClose(rig.play(kBlock), want, 1e-6, "pink after white");
}

TEST(OscNoiseWPB, RingModulationMultipliesByTheInputAndFmRendersPlain) {
    InBuffer2_c in;
    in.setup("in", kBlock, 1, kZero, 1, false, false);
    in.beginBlock(kBlock);
    float* w = nullptr;
    ASSERT_TRUE(in.openMonoWrite(&w, false));
    // The values -0.5, -0.25, 0, 0.25 and 0.5 repeat every 5 samples, which does not line up with
    // the groups of 8.
    for (int32_t i = 0; i < kBlock; ++i)
        w[i] = float(i % 5) * 0.25f - 0.5f;
    in.closeMonoWrite();

    Rig plain(kRate, N::kPink);
    plain.start();
    OsLib_c::seedRandom(kSeed);
    const std::vector<float> reference = plain.play(kBlock);

    Rig fm(kRate, N::kPink);
    fm.noise.setMode(Generator_c::kFm);
    fm.start();
    OsLib_c::seedRandom(kSeed);
    EXPECT_EQ(fm.play(kBlock), reference);

    Rig ring(kRate, N::kPink);
    ring.noise.setMode(Generator_c::kRingMod);
    ring.start();
    OsLib_c::seedRandom(kSeed);
    const std::vector<float> silent = ring.play(kBlock); // no input yet
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
    ring.noise.setInputBuffer(&in);
    // The new start puts the state back to 0 and the seed repeats the draws, so this block can be
    // held against the reference whatever the silent one did.
    ring.start();
    OsLib_c::seedRandom(kSeed);
    const std::vector<float> s = ring.play(kBlock);
    for (int32_t i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ(s[i], reference[i] * in.slot(0)[i]) << i;
}

// What a listener hears: white is bright, pink and brown are dark, all at a sane level.
TEST(OscNoiseWPB, ColoursDifferInBrightnessAndStayBounded) {
    struct Case {
        int32_t colour;
        double lowBrightness, highBrightness;
    };
    // Brightness: mean square of the first difference over the mean square; 2 for white noise.
    const Case cases[] = {{N::kWhite, 1.6, 2.4}, {N::kPink, 0.0, 0.1}, {N::kBrown, 0.15, 0.5}};
    for (const Case& c : cases) {
        Rig rig(kRate, c.colour);
        rig.start();
        // No seed is set here, so ten seconds have to average out the luck of the draws.
        const std::vector<float> s = rig.play(10 * int32_t(kRate));
        double power = 0.0, diff = 0.0, peak = 0.0;
        for (size_t i = 0; i < s.size(); ++i) {
            ASSERT_TRUE(std::isfinite(s[i])) << i;
            power += double(s[i]) * s[i];
            peak = std::max(peak, std::fabs(double(s[i])));
            if (i > 0)
                diff += double(s[i] - s[i - 1]) * (s[i] - s[i - 1]);
        }
        const double rms = std::sqrt(power / double(s.size()));
        const double brightness = diff / power;
        EXPECT_GT(rms, 0.1) << c.colour;
        EXPECT_LT(peak, 3.0) << c.colour;
        EXPECT_GE(brightness, c.lowBrightness) << c.colour;
        EXPECT_LE(brightness, c.highBrightness) << c.colour;
    }
}

TEST(OscNoiseWPB, ParametersAndType) {
    Rig rig;
    EXPECT_EQ(Part_c::typeIdToText(rig.noise.getTypeId()), "GCN1");
    EXPECT_TRUE(rig.noise.usesAmplitudeBuffer());
    EXPECT_TRUE(rig.noise.isParameterOn(0, N::kOffOn));
    EXPECT_EQ(rig.noise.getParameterValue(0, N::kVersion), 200);
    char text[320];
    // Listed in the order of the colour values and padded to five characters. The loop runs to
    // kColours, so a new colour needs an entry here.
    const char* const names[] = {"White", "Pink ", "Brown"};
    for (int32_t m = 0; m < N::kColours; ++m) {
        rig.noise.setParameterValue(0, N::kMode, m);
        rig.noise.getParameterDisplay(0, N::kMode, text, 16);
        EXPECT_STREQ(text, names[m]);
    }
    rig.noise.getParameterName(0, N::kOffOn, text);
    EXPECT_STREQ(text, "OffOn");
}

} // namespace

// Audio stage bases: the tail state machine, run and bypass, parameters applied at note starts,
// and the level-and-pan render's ramp, pan law and smoothing.
#include "modules/Variator.h"

#include "tests/support/ModuleRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises the stage base through a subclass that records calls instead of making sound. The tail
// tests call process directly and compare its return value, the block count and the samples left;
// later ones connect buffers and go through run, bypass and note starts. The level-and-pan tests
// share a fixture whose level and pan outlive each render, because renderLevelPan takes them by
// pointer and writes them back. In each block a buffer is begun, written and closed before the
// stage reads it.
constexpr int32_t kFrames = 256;

// Records what the base asks of its stage.
class CountingStage : public VariatorTone_c {
public:
    uint32_t getTypeId() const override { return typeCode("TST1"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        // A false result ends the definition before parameterSet is touched.
        if (!acquireParameterSet(cell, rows, 2))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[1].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        // Has to follow both defineNumber calls, since only row 0 is filled by hand and a test
        // starts a note on row 1.
        parameterSet->replicateFirstRow();
    }
    void processBlock(int32_t count) override {
        ++blocks;
        lastCount = count;
    }
    // A note start passes -1 for all columns together, so one entry covers both parameters.
    void applyParameter(int32_t column) override { applied.push_back(column); }
    float getTailSeconds() const override { return tailSeconds; }

    float tailSeconds = 0.1f;
    int blocks = 0;
    int32_t lastCount = 0;
    std::vector<int32_t> applied;
};

// One process call: the input state passed in, the expected return value and the tail left
// afterwards. The tail may end below 0, because a chunk takes off its full length even when fewer
// samples remain.
struct Call {
    bool active;
    bool processed;
    int32_t tailAfter;
};

// Runs the calls in order on one stage, so each expectation rests on the state the earlier calls
// left. Blocks are compared as a difference, which lets a stage that has already processed be
// passed in.
void play(CountingStage& stage, const std::vector<Call>& calls, int32_t count) {
    for (size_t i = 0; i < calls.size(); ++i) {
        const int before = stage.blocks;
        EXPECT_EQ(stage.process(calls[i].active, count), calls[i].processed) << "call " << i;
        EXPECT_EQ(stage.blocks - before, calls[i].processed ? 1 : 0) << "call " << i;
        EXPECT_EQ(stage.getTailLeft(), calls[i].tailAfter) << "call " << i;
        EXPECT_EQ(stage.wasInputActive(), calls[i].active) << "call " << i;
    }
}

TEST(VariatorBase, NeverActiveStageNeverProcesses) {
    CountingStage stage;
    stage.setSampleRate(44100.0f);
    play(stage, {{false, false, 0}, {false, false, 0}}, 256);
}

TEST(VariatorBase, TailRunsOnAfterTheInputStops) {
    CountingStage stage;
    stage.setSampleRate(44100.0f);
    // 0.1 s at 44100 Hz is 4410 samples: 17 chunks of 256 leave 58, the 18th still processes.
    std::vector<Call> calls = {{true, true, 0}};
    // The active call leaves the tail at 0; the first silent one loads 4410 and takes off its own
    // 256 at once, leaving 4154.
    for (int32_t k = 1; k <= 18; ++k)
        calls.push_back({false, true, 4410 - 256 * k});
    // The refused call takes nothing off: the tail stays at 4410 - 4608 = -198.
    calls.push_back({false, false, 4410 - 256 * 18});
    play(stage, calls, 256);
    // The 18th silent chunk was processed at full length, not cut to the 58 samples that were
    // left.
    EXPECT_EQ(stage.lastCount, 256);
}

// The tail is loaded on the change from active to silent. The active fourth call leaves 3898 as it
// is; the silent fifth reloads 4410 and ends at 4154, where merely counting on would give 3642.
TEST(VariatorBase, ActivityInsideATailArmsAFullOne) {
    CountingStage stage;
    stage.setSampleRate(44100.0f);
    play(stage,
         {{true, true, 0},
          {false, true, 4410 - 256},
          {false, true, 4410 - 512},
          {true, true, 4410 - 512},
          {false, true, 4410 - 256}},
         256);
}

TEST(VariatorBase, TailLengthFollowsRateAndStage) {
    const struct {
        float seconds;
        float rate;
        // The truncated sample count divided by 256, rounded up: 9600 / 256 = 37.5 gives 38.
        int32_t silentBlocks; // of 256 samples
    } cases[] = {
        {0.1f, 44100.0f, 18},
        {0.01f, 44100.0f, 2}, // the chorus's 441 samples
        {0.1f, 96000.0f, 38},
        {0.1f, 5.0f, 0}, // 0.5 samples truncate to none
    };
    for (const auto& c : cases) {
        CountingStage stage;
        // Set before the rate, so the length is in place whenever the base turns seconds into
        // samples.
        stage.tailSeconds = c.seconds;
        stage.setSampleRate(c.rate);
        stage.process(true, 256);
        int processed = 0;
        // The refused call that ends the loop is not counted; the bound of 1000 stops a tail that
        // would never run out.
        while (stage.process(false, 256) && processed < 1000)
            ++processed;
        EXPECT_EQ(processed, c.silentBlocks) << c.seconds << " s at " << c.rate << " Hz";
        EXPECT_EQ(stage.blocks, 1 + c.silentBlocks);
    }
}

TEST(VariatorBase, RunAndBypassFollowTheInputsLastWrite) {
    InBuffer2_c input, output;
    input.setup("in", kFrames, 1, fillPattern(), kDenormalTableSize, true, true);
    output.setup("out", kFrames, 2, fillPattern(), kDenormalTableSize, true, true);
    ParaSetCell cell;
    CountingStage stage;
    stage.defineParameters(cell, 1);
    stage.setSampleRate(44100.0f);

    stage.run(64); // no input connected
    EXPECT_EQ(stage.blocks, 0);
    stage.setInputBuffer(&input);
    stage.setOutputBuffer(0, &output, 0);
    stage.startNote(0, Note_c(60, 100), false);

    input.beginBlock(64);
    output.beginBlock(64);
    // The block has begun but nothing was written to the input, so run processes nothing and
    // bypass leaves the output without content.
    stage.run(64);
    stage.bypass(64);
    EXPECT_EQ(stage.blocks, 0);
    EXPECT_FALSE(output.hasContent());

    float* x = nullptr;
    ASSERT_TRUE(input.openMonoWrite(&x, false));
    for (int32_t i = 0; i < 64; ++i)
        x[i] = 0.01f * float(i);
    input.closeMonoWrite();
    stage.run(64);
    EXPECT_EQ(stage.blocks, 1);
    EXPECT_TRUE(stage.wasInputActive());
    stage.bypass(64);
    stage.bypass(64); // it adds, never replaces
    const float* y = nullptr;
    ASSERT_TRUE(output.openMonoRead(&y, false));
    // The stage itself writes no samples, so the sum comes from the two bypasses alone: sample 10
    // is 0.1 + 0.1 = 0.2.
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_NEAR(y[i], 0.02f * float(i), 1e-6f) << i;
}

TEST(VariatorTone, NoteStartsApplyEveryParameter) {
    ParaSetCell cell;
    CountingStage stage;
    // Two rows, because the first note is started on part 1.
    stage.defineParameters(cell, 2);
    stage.startNote(1, Note_c(60, 100), false);
    EXPECT_EQ(stage.applied, std::vector<int32_t>({-1}));
    EXPECT_EQ(stage.getCurrentPart(), 1);
    // A note-on starts the note (applying once) and applies once more.
    stage.applied.clear();
    stage.noteOn(0, Note_c(64, 90), true, false);
    EXPECT_EQ(stage.applied, std::vector<int32_t>({-1, -1}));
    EXPECT_EQ(stage.getCurrentPart(), 0);
    EXPECT_EQ(stage.getCurrentNote().key, 64);
}

TEST(VariatorTone, NoteStartLeavesTheTailAlone) {
    CountingStage stage;
    stage.setSampleRate(44100.0f);
    stage.process(true, 256);
    stage.process(false, 256);
    stage.startNote(0, Note_c(60, 100), false);
    // Still the 4154 from before the note: a reset would show 0, a reload 4410.
    EXPECT_EQ(stage.getTailLeft(), 4410 - 256);
    EXPECT_FALSE(stage.wasInputActive());
}

// A stage wired to a mono input holding x and a stereo output, for the level-and-pan render.
class LevelPan : public ::testing::Test {
protected:
    void SetUp() override {
        input.setup("in", kFrames, 1, fillPattern(), kDenormalTableSize, true, true);
        output.setup("out", kFrames, 2, fillPattern(), kDenormalTableSize, true, true);
        stage.defineParameters(cell, 1);
        stage.setInputBuffer(&input);
        stage.setOutputBuffer(0, &output, 0);
        stage.startNote(0, Note_c(60, 100), false);
    }

    // Renders one block of constant input; left and right get what the render added.
    void render(int32_t n, float x, const float* levels, const float* pans) {
        input.beginBlock(n);
        output.beginBlock(n);
        float* in = nullptr;
        // A failed ASSERT leaves only this helper, not the calling test, so left and right would
        // keep their earlier samples.
        ASSERT_TRUE(input.openMonoWrite(&in, false));
        for (int32_t i = 0; i < n; ++i)
            in[i] = x;
        input.closeMonoWrite();
        stage.renderLevelPan(n, levels, pans, &level, &pan);
        const float* l = nullptr;
        const float* r = nullptr;
        ASSERT_TRUE(output.openStereoRead(&l, &r));
        left.assign(l, l + n);
        right.assign(r, r + n);
        for (int32_t i = 0; i < n; ++i) {
            // The first write of a block starts from the fill pattern rather than zeros, so it is
            // taken off again.
            left[i] -= fillPattern()[i];
            right[i] -= fillPattern()[i];
        }
    }

    InBuffer2_c input, output;
    ParaSetCell cell;
    CountingStage stage;
    float level = 0.0f;
    // Holds the right gain, with 2 - pan on the left: 1 is the centre, and pan inputs of -1 to 1
    // aim at 0 to 2.
    float pan = 1.0f;
    std::vector<float> left, right;
};

TEST_F(LevelPan, LevelReachesItsTargetOnTheEighthSample) {
    // One entry serves 8 samples, so 32 frames use four.
    const float levels[4] = {0.8f, 0.8f, 0.2f, 0.2f};
    const float pans[4] = {};
    render(32, 1.0f, levels, pans);
    // From level 0 the step is 0.8 / 8 = 0.1, added before the sample is scaled: sample 0 already
    // has 0.1.
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(left[i], 0.1f * float(i + 1), 1e-6f) << i;
        EXPECT_NEAR(right[i], left[i], 1e-6f) << i; // the centre gives unity on both sides
    }
    for (int32_t i = 8; i < 16; ++i)
        EXPECT_NEAR(left[i], 0.8f, 1e-6f) << i;
    // 0.8 down to 0.2 in eight equal steps.
    for (int32_t i = 16; i < 24; ++i)
        EXPECT_NEAR(left[i], 0.8f - 0.075f * float(i - 15), 1e-6f) << i;
    EXPECT_NEAR(level, 0.2f, 1e-6f);
}

TEST_F(LevelPan, PanFollowsItsInputOneStepInFour) {
    const float levels[2] = {1.0f, 1.0f};
    const float pans[2] = {1.0f, 1.0f};
    // Starting at the target keeps the level ramp out of the pan figures.
    level = 1.0f;
    render(16, 1.0f, levels, pans);
    // One step from the centre toward full right: 0.25 x 2 + 0.75 x 1.
    EXPECT_NEAR(right[0], 1.25f, 1e-6f);
    EXPECT_NEAR(left[0], 0.75f, 1e-6f);
    // The second step, 0.5 + 0.9375 = 1.4375, is in full effect on its first sample, unlike the
    // level, which ramps.
    EXPECT_NEAR(right[8], 0.25f * 2.0f + 0.75f * 1.25f, 1e-6f);
    EXPECT_NEAR(pan, 1.4375f, 1e-6f);
}

TEST_F(LevelPan, FullLeftStopsAtTheClamp) {
    std::vector<float> levels(32, 1.0f), pans(32, -1.0f);
    level = 1.0f;
    // Each step keeps 0.75 of the pan, so about 40 steps reach the clamp; 20 renders of 32 steps
    // go far past it.
    for (int k = 0; k < 20; ++k)
        render(256, 1.0f, levels.data(), pans.data());
    EXPECT_FLOAT_EQ(pan, 0.00001f);
    EXPECT_NEAR(right[255], 0.00001f, 1e-9f);
    EXPECT_FLOAT_EQ(left[255], 1.99999f);
}

TEST_F(LevelPan, NothingToRenderStillFinishesTheWrite) {
    const float levels[1] = {1.0f};
    const float pans[1] = {0.0f};
    render(0, 1.0f, levels, pans);
    EXPECT_EQ(output.getLastWrite(), InBuffer2_c::kWriteClosed);
    EXPECT_TRUE(output.hasStereoContent());
    // Without samples no step is taken: the level stays 0 although its target is 1.
    EXPECT_FLOAT_EQ(level, 0.0f);
    EXPECT_FLOAT_EQ(pan, 1.0f);
}

TEST_F(LevelPan, AddsToWhatTheOutputHolds) {
    const float levels[1] = {1.0f};
    const float pans[1] = {0.0f};
    level = 1.0f;
    // Spelled out because render begins the output block itself, leaving no place to write to it
    // before the stage does.
    input.beginBlock(8);
    output.beginBlock(8);
    float* in = nullptr;
    ASSERT_TRUE(input.openMonoWrite(&in, false));
    for (int32_t i = 0; i < 8; ++i)
        in[i] = 0.5f;
    input.closeMonoWrite();
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(output.openStereoWrite(&l, &r));
    for (int32_t i = 0; i < 8; ++i) {
        l[i] = 0.25f;
        r[i] = -0.25f;
    }
    output.closeStereoWrite();
    stage.renderLevelPan(8, levels, pans, &level, &pan);
    const float* ol = nullptr;
    const float* orr = nullptr;
    ASSERT_TRUE(output.openStereoRead(&ol, &orr));
    for (int32_t i = 0; i < 8; ++i) {
        // 0.25 + 0.5 on the left, -0.25 + 0.5 on the right. The earlier write assigned its samples
        // outright, so there is no fill pattern to take off.
        EXPECT_NEAR(ol[i], 0.75f, 1e-6f) << i;
        EXPECT_NEAR(orr[i], 0.25f, 1e-6f) << i;
    }
}

} // namespace

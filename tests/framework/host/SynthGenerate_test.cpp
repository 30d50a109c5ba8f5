// Random sounds (GEN) through a small product: one module with five settings for two parts, the
// host rows that GEN may vary handed over by the product, and the random draws scripted, so
// that every value is known: the choice between a fresh value and a move, the move's depth, the
// rows left alone, and the refresh at the end or after a run cut short.
#include "framework/host/Synth.h"

#include "framework/engine/Tone.h"
#include "platform/os/Random.h"
#include "tests/support/NoIdleTimer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0;
    default:
        return 0;
    }
}

// The draws a test scripts, 0..32767 each; beyond the script every draw is 0.
std::deque<uint32_t> script;
int draws = 0;
uint32_t scriptedDraw() {
    ++draws;
    if (script.empty())
        return 0;
    const uint32_t v = script.front();
    script.pop_front();
    return v;
}

class SoundModule : public Part_c {
public:
    static constexpr int32_t kColumns = 6; // Version and five settings 0..100, default 50
    uint32_t getTypeId() const override { return typeCode("SND0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, kColumns))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        for (int32_t c = 1; c < kColumns; ++c)
            row[c].defineNumber("Setting", "", 0.0f, 0, 100, 0, 50, 0);
        parameterSet->replicateFirstRow();
    }
    void parameterChanged(int32_t row, int32_t column) override {
        notices.emplace_back(row, column);
        if (probed && column > 0) {
            // Whether a controller on another thread could write the part now.
            bool free = false;
            std::thread([&] {
                free = probed->parameterLock.tryLock();
                if (free)
                    probed->parameterLock.unlock();
            }).join();
            lockFree.push_back(free);
        }
        Part_c::parameterChanged(row, column);
    }
    std::vector<std::pair<int32_t, int32_t>> notices;
    Instrument_c* probed = nullptr;
    std::vector<bool> lockFree;
};

class GenSynth : private NoIdleTimer, public Synth {
public:
    static constexpr int32_t kRows = 8;
    // Host rows 0..3 and 5 reach columns 1..5 of the current part; row 4 is bound to part 1;
    // row 6 reaches nothing.
    static constexpr int32_t kOtherPartRow = 4, kUnlistedRow = 5, kUnmappedRow = 6;
    GenSynth()
        : Synth(SynthSettings{.host = &hostCallback,
                              .programMemoryCount = 2,
                              .hostProgramCount = 128,
                              .tableRows = kRows,
                              .hostParamsPerPart = kRows,
                              .paramStride = 256,
                              .partCount = 2,
                              .voiceCount = 2,
                              .outputMaximum = 1,
                              .effectName = "Kovra Test",
                              .acceptedPluginIds = "KTST",
                              .versionText = "1.0",
                              .productName = "Kovra"}) {}

    SoundModule module;
    Instrument_c instruments[2];
    Tone_c tones[2];
    HostParamRow rows[kRows];
    int32_t moduleRow = -1;
    std::vector<int32_t> generationList{0, 1, 2, 3, -1};
    bool hasGeneration = true;
    int refreshes = 0;

    void setRange(int32_t percent) {
        synGlo.setParameterValue(0, SynGlo_c::kGenerationRange, percent);
    }
    int32_t value(int32_t part, int32_t column) const {
        return module.getParameterValue(part, column);
    }
    std::vector<int32_t> snapshot() const {
        std::vector<int32_t> all;
        for (int32_t p = 0; p < 2; ++p)
            for (int32_t c = 0; c < SoundModule::kColumns; ++c)
                all.push_back(value(p, c));
        return all;
    }

protected:
    void openProduct() override {
        registerModuleRow(moduleRow, &module, 7, 1);
        modules.setGlobalSet(&module);
        for (int32_t i = 0; i < kRows; ++i)
            rows[i] = HostParamRow{i, "-", 0, -1, 0, nullptr, -1, 0};
        for (int32_t i = 0; i < 4; ++i)
            rows[i] = HostParamRow{i, "Setting", 0, -1, 0, &module, i + 1, 0};
        rows[kOtherPartRow] = HostParamRow{kOtherPartRow, "Part 2", 0, 1, 0, &module, 1, 0};
        rows[kUnlistedRow] = HostParamRow{kUnlistedRow, "Setting", 0, -1, 0, &module, 5, 0};
        loadParameterTable(rows);
        for (int32_t i = 0; i < 2; ++i) {
            instruments[i].init(this, i, voiceCount, false);
            parts[i] = &instruments[i];
            voices[i] = &tones[i];
        }
        initialised.store(isAllocated());
    }
    const int32_t* getGenerationList() const override {
        return hasGeneration ? generationList.data() : nullptr;
    }
    void refreshEditor() override { ++refreshes; }
};

class SynthGenerateTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setRandomForTest(&scriptedDraw);
        script.clear();
        draws = 0;
        s = std::make_unique<GenSynth>();
        s->open();
        s->setSampleRate(44100.0f);
        s->setBlockSize(64);
        s->resume();
        s->module.notices.clear();
        s->refreshes = 0;
    }
    void TearDown() override {
        s.reset();
        os::setRandomForTest(nullptr);
    }
    bool generate(int32_t part = -1) { return s->handleCommand(kCmdGenerate, part, 0, nullptr); }

    std::unique_ptr<GenSynth> s;
};

TEST_F(SynthGenerateTest, RangeZeroChangesNothingButRefreshes) {
    s->setRange(0);
    script = {0, 0, 32767, 32767, 16384, 0, 1, 32767};
    const std::vector<int32_t> before = s->snapshot();
    EXPECT_TRUE(generate());
    EXPECT_EQ(s->snapshot(), before);
    EXPECT_EQ(draws, 8) << "a choice and a move for each of the four rows";
    EXPECT_EQ(s->refreshes, 1);
}

TEST_F(SynthGenerateTest, ScriptedDrawsGiveExactValues) {
    struct Case {
        int32_t range, start;
        uint32_t choice, second; // the draws in the order taken
        int32_t want;
        bool moved; // a move tells the module at once; a fresh value waits for the refresh
    };
    const Case cases[] = {
        {100, 50, 0, 8191, 25, false},       // fresh: 8191 / 32767 of the range
        {100, 50, 21822, 32767, 100, false}, // 0.66597: just below 0.666, fresh
        {100, 50, 21823, 0, 0, true},        // 0.66600: just above, a move all the way down
        {100, 50, 32767, 32767, 100, true},  // all the way up
        {50, 50, 32767, 8192, 37, true},     // a quarter of the way down: 0.375
        {50, 50, 32767, 24576, 62, true},    // a quarter of the way up: 0.625
        {5, 50, 32767, 32767, 52, true},     // at most 5 % of the distance
        {5, 50, 1000, 0, 0, false},          // 0.0305 below 0.0333: fresh
        {5, 0, 32767, 0, 0, true},           // nothing below 0
        {100, 100, 32767, 32767, 100, true}, // nothing above 1
    };
    s->generationList = {0, -1};
    for (const Case& c : cases) {
        s->setRange(c.range);
        s->module.setParameterValue(0, 1, c.start);
        s->module.notices.clear();
        script = {c.choice, c.second};
        draws = 0;
        ASSERT_TRUE(generate());
        EXPECT_EQ(s->value(0, 1), c.want)
            << c.range << "% from " << c.start << ": " << c.choice << ", " << c.second;
        EXPECT_EQ(draws, 2);
        ASSERT_FALSE(s->module.notices.empty());
        EXPECT_EQ(s->module.notices.front(), (c.moved ? std::pair<int32_t, int32_t>{0, 1}
                                                      : std::pair<int32_t, int32_t>{0, -1}))
            << "the first notice";
    }
}

TEST_F(SynthGenerateTest, AControllerWaitsWhileTheValuesAreWritten) {
    s->setRange(100);
    s->module.probed = &s->instruments[0];
    script = {32767, 0, 32767, 32767}; // two moves
    ASSERT_TRUE(generate());
    EXPECT_EQ(s->module.lockFree, (std::vector<bool>{false, false}));
    EXPECT_TRUE(s->instruments[0].parameterLock.tryLock()) << "and free again afterwards";
    s->instruments[0].parameterLock.unlock();
}

TEST_F(SynthGenerateTest, OnlyTheListedRowsOfThePartChange) {
    s->setRange(100);
    s->generationList = {0, 1, 2, 3, -1};
    const std::vector<int32_t> before = s->snapshot();
    script.clear(); // every draw 0: fresh values at the bottom of the range
    ASSERT_TRUE(generate());
    const std::vector<int32_t> after = s->snapshot();
    for (size_t i = 0; i < before.size(); ++i) {
        const int32_t part = int32_t(i) / SoundModule::kColumns;
        const int32_t column = int32_t(i) % SoundModule::kColumns;
        const bool listed = part == 0 && column >= 1 && column <= 4;
        EXPECT_EQ(after[i], listed ? 0 : before[i]) << "part " << part << " column " << column;
    }
}

TEST_F(SynthGenerateTest, ARunCutShortIsRefreshedWhenSomethingChanged) {
    s->setRange(100);
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        int32_t part;
        int wantDraws, wantRefreshes;
        int32_t want1, want2; // columns 1 and 2 of part 0
    };
    const Case cases[] = {
        {"a row of another part after a change",
         {0, GenSynth::kOtherPartRow, 1, -1},
         -1,
         2,
         1,
         0,
         50},
        {"a row of another part first", {GenSynth::kOtherPartRow, 0, -1}, -1, 0, 0, 50, 50},
        {"a row that reaches nothing", {GenSynth::kUnmappedRow, 0, -1}, -1, 0, 0, 50, 50},
        {"beyond the table", {100, 0, -1}, -1, 0, 0, 50, 50},
        {"an empty list", {-1, 0}, -1, 0, 1, 50, 50},
        {"another part than the current one", {0, 1, -1}, 1, 0, 0, 50, 50},
    };
    for (const Case& c : cases) {
        s->module.resetParameters();
        s->generationList = c.list;
        s->refreshes = 0;
        draws = 0;
        script.clear();
        EXPECT_TRUE(generate(c.part)) << c.name;
        EXPECT_EQ(draws, c.wantDraws) << c.name;
        EXPECT_EQ(s->refreshes, c.wantRefreshes) << c.name;
        EXPECT_EQ(s->value(0, 1), c.want1) << c.name;
        EXPECT_EQ(s->value(0, 2), c.want2) << c.name;
        EXPECT_EQ(s->value(1, 1), 50) << c.name;
    }

    // A product without a list has no GEN.
    s->hasGeneration = false;
    EXPECT_FALSE(generate());
}

} // namespace

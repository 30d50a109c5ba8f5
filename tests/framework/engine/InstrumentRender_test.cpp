// The instrument's block rendering: the chunk plan around events, the output channels the part's
// setting picks, the render lock, controller smoothing, the voices of a chunk and the tempo
// phases, through a small plug-in with a fake host clock.
#include "framework/engine/Instrument.h"
#include "framework/engine/PolyNoteTable.h"
#include "framework/engine/Tone.h"
#include "framework/host/Synth.h"
#include "platform/os/TimerSlots.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/FakeSynthSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

vst::VstTimeInfo hostTime{};
bool hostGivesTime = false;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterGetTime:
        return hostGivesTime ? reinterpret_cast<intptr_t>(&hostTime) : 0;
    default:
        return 0;
    }
}

// Records each chunk as "<samples>@<offset of output 0>/<offset of output 1>" against the
// host's channels, and each parsed event as "ev@<block position>".
class PlanInstrument : public Instrument_c {
public:
    std::vector<std::string> plan;
    float* const* base = nullptr;
    // The event waits, once, until another thread has let the render lock go.
    std::atomic<bool> releaseAtEvent{false};
    std::atomic<bool> atEvent{false};
    std::atomic<bool> released{false};
    bool fakeBar = false;
    int32_t fakeBarLength = 0;

    void handleMidi(uint8_t status, uint8_t data1, uint8_t data2, bool gate) override {
        plan.push_back("ev@" + std::to_string(renderPosition));
        if (releaseAtEvent.exchange(false)) {
            atEvent = true;
            while (!released.load())
                std::this_thread::yield();
        }
        Instrument_c::handleMidi(status, data1, data2, gate);
    }
    bool getBarPosition(int32_t& length, int32_t& position) override {
        if (!fakeBar)
            return Instrument_c::getBarPosition(length, position);
        length = fakeBarLength;
        position = 100;
        return true;
    }
    // Where the plug-in's input pair stood at each chunk, against inputBase.
    std::vector<int64_t> inputPlan;
    float* const* inputPair = nullptr;
    const float* inputBase = nullptr;
    Lock_c& renderLockForTest() { return renderLock; }
    void setPhase(int32_t i, double p) { phase[i] = p; }
    void chunk(int32_t n) { renderChunk(nullptr, n); }

protected:
    void renderChunk(float** outputs, int32_t n) override {
        std::string entry = std::to_string(n);
        if (outputs && base) {
            entry += "@" + channelOf(outputs[0]) + "/" + channelOf(outputs[1]);
        }
        plan.push_back(entry);
        if (inputPair && inputPair[0])
            inputPlan.push_back(inputPair[0] - inputBase);
        Instrument_c::renderChunk(outputs, n);
    }

private:
    std::string channelOf(const float* p) const {
        for (int32_t c = 0; c < 3; ++c)
            if (p >= base[c] && p < base[c] + 1024)
                return std::to_string(c) + ":" + std::to_string(p - base[c]);
        return "?";
    }
};

class CountingTone : public Tone_c {
public:
    std::vector<int32_t> renders;
    bool ends = false;
    // A voice that ticks as a voice does and reads the wheel every 64 samples of a chunk.
    std::vector<float> wheel;
    void walkWith(Instrument_c* part) { instrument = part; }
    float pressure() const { return channelPressure; }
    float poly() const { return polyPressure; }
    bool render(int32_t n) override {
        renders.push_back(n);
        for (int32_t s = 0; instrument && s < n; s += kControlTick) {
            if (s % kSmoothingStep == 0)
                wheel.push_back(instrument->getControllers().modWheel);
            applySteppedRoutes();
        }
        return ends;
    }
};

class RenderSynth : public Synth {
public:
    RenderSynth() : Synth(fakeSynthSettings(&hostCallback, 4)), table(8) {}
    ~RenderSynth() override { teardown(); }

    PlanInstrument instrument;
    PolyNoteTable_c table;
    CountingTone tones[8];
    std::vector<int32_t> ended;

    PolyNoteTable_c* getVoiceTable() override { return &table; }
    void showPartActivity(int32_t voice) override {
        ended.push_back(voice);
        table.free(voice);
    }
    void setOutput(int32_t o) { synGloIns.setParameterValue(0, SynGloIns_c::kOutput, o); }
    void setInputPair(float* left, float* right) {
        inputPair[0] = left;
        inputPair[1] = right;
    }
    float* const* inputPairForTest() const { return inputPair; }
    using Synth::renderContext;
    void openMonoOutput() {
        monoOutputs = 1;
        outputCount = 3;
        setNumOutputs(3);
    }

protected:
    void openProduct() override {
        parts[0] = &instrument;
        for (int32_t v = 0; v < 8; ++v)
            voices[v] = &tones[v];
        instrument.init(this, 0, 8, false);
        initialised.store(isAllocated());
    }
};

class InstrumentRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostGivesTime = false;
        hostTime = vst::VstTimeInfo{};
        timers.refuseStarts = true;
        os::setTimerBackendForTest(&timers);
        synth = std::make_unique<RenderSynth>();
        synth->open();
        ASSERT_TRUE(synth->isInitialised());
        synth->setSampleRate(44100.0f);
        for (int32_t c = 0; c < 3; ++c)
            channels[c] = host[c];
        inst().base = channels;
        inst().inputPair = synth->inputPairForTest();
        inst().inputBase = input[0];
    }
    void TearDown() override {
        synth.reset();
        os::setTimerBackendForTest(nullptr);
    }

    PlanInstrument& inst() { return synth->instrument; }
    std::vector<std::string>& plan() { return inst().plan; }
    void block(int32_t n) { inst().process(synth->renderContext(channels), n); }
    void breath(int32_t offset) { inst().queueEvent(offset, 0xB0, 2, 64); }
    void sound(int32_t voice, int32_t key) {
        synth->table.noteOn(0, &inst(), voice, NoteC_c(key, 100, 0));
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    os::ManualTimerBackend timers;
    std::unique_ptr<RenderSynth> synth;
    float host[3][1024] = {};
    float input[2][1024] = {};
    float* channels[3] = {};
};

TEST_F(InstrumentRenderTest, ChunksOfAtMost256AroundTheEvents) {
    const struct {
        int32_t block;
        std::vector<int32_t> events;
        std::vector<std::string> plan;
    } cases[] = {
        {600, {}, {"256@0:0/1:0", "256@0:256/1:256", "88@0:512/1:512"}},
        {600,
         {300},
         {"256@0:0/1:0", "44@0:256/1:256", "ev@300", "256@0:300/1:300", "44@0:556/1:556"}},
        {256, {}, {"256@0:0/1:0"}},
        {512, {0, 512}, {"ev@0", "256@0:0/1:0", "256@0:256/1:256", "ev@512"}},
    };
    for (const auto& c : cases) {
        plan().clear();
        for (int32_t at : c.events)
            breath(at);
        block(c.block);
        EXPECT_EQ(plan(), c.plan) << "block " << c.block;
        EXPECT_EQ(inst().getRenderPosition(), c.block);
        EXPECT_EQ(inst().getEventCount(), 0);
    }
}

// Each chunk reads the input at its own offset in the block, also after an event and after a
// stretch that was skipped; the next part starts again at the block's start.
TEST_F(InstrumentRenderTest, TheInputPairFollowsEveryStretch) {
    synth->setInputPair(input[0], input[1]);
    for (int32_t at : {100, 300})
        breath(at);
    block(600);
    EXPECT_EQ(plan(), (std::vector<std::string>{"100@0:0/1:0", "ev@100", "200@0:100/1:100",
                                                "ev@300", "256@0:300/1:300", "44@0:556/1:556"}));
    EXPECT_EQ(inst().inputPlan, (std::vector<int64_t>{0, 100, 300, 556}));
    EXPECT_EQ(synth->inputPairForTest()[0], input[0]);
    EXPECT_EQ(synth->inputPairForTest()[1], input[1]);
}

TEST_F(InstrumentRenderTest, TheOutputSettingPicksTheChannels) {
    synth->setOutput(1); // a second stereo pair, which is not open
    breath(10);
    block(64);
    EXPECT_TRUE(plan().empty()) << "nothing rendered, nothing parsed";
    EXPECT_EQ(inst().getEventCount(), 1) << "the event waits for a later block";

    // One mono output opens: "Output" 1 is now that channel, for both outputs of the part.
    synth->openMonoOutput();
    block(64);
    EXPECT_EQ(plan(), (std::vector<std::string>{"10@2:0/2:0", "ev@10", "54@2:10/2:10"}));
    EXPECT_EQ(inst().getEventCount(), 0);

    plan().clear();
    synth->setOutput(0);
    block(64);
    EXPECT_EQ(plan(), (std::vector<std::string>{"64@0:0/1:0"}));
}

TEST_F(InstrumentRenderTest, ABusyRenderLockSkipsStretchesButNotEvents) {
    std::atomic<bool> holding{false};
    std::thread loader([&] {
        inst().renderLockForTest().lock();
        holding = true;
        while (!inst().atEvent.load())
            std::this_thread::yield();
        inst().renderLockForTest().unlock();
        inst().released = true;
    });
    while (!holding.load())
        std::this_thread::yield();

    breath(300);
    block(600);
    EXPECT_EQ(plan(), (std::vector<std::string>{"ev@300"})) << "every stretch skipped";
    EXPECT_FLOAT_EQ(inst().getControllers().breathTarget, 64.0f / 127.0f);

    // The lock is let go while the event at 300 is parsed: the later stretch lands at 300,
    // not at 0 where the skipped one began.
    plan().clear();
    synth->setInputPair(input[0], input[1]);
    breath(300);
    inst().releaseAtEvent = true;
    block(600);
    loader.join();
    EXPECT_EQ(plan(), (std::vector<std::string>{"ev@300", "256@0:300/1:300", "44@0:556/1:556"}));
    EXPECT_EQ(inst().inputPlan, (std::vector<int64_t>{300, 556})) << "the input moves on too";
}

TEST_F(InstrumentRenderTest, SmoothingStepsOfAChunk) {
    EXPECT_NEAR(Instrument_c::smoothingCoefficient(44100.0f), 0.0317f, 1e-4f);
    EXPECT_FLOAT_EQ(Instrument_c::smoothingCoefficient(4000.0f), 0.25f) << "not 0.35";
    EXPECT_FLOAT_EQ(Instrument_c::smoothingCoefficient(560000.0f), 0.0025f);
    EXPECT_FLOAT_EQ(Instrument_c::smoothingCoefficient(2000000.0f), 0.0025f);

    inst().handleMidi(0xB0, 1, 127, false); // wheel target 1
    inst().smoothControllers(256);
    const float expected[] = {0.0317f, 0.0625f, 0.0922f, 0.1211f};
    // A voice walks the steps once per 64 samples, and one whose ticks run past the chunk's
    // steps stays on the last.
    for (int32_t j = 0; j < 7; ++j) {
        inst().nextControllerStep(-1);
        EXPECT_NEAR(inst().getControllers().modWheel, expected[std::min(j, 3)], 1e-4f) << j;
    }
    inst().controllerStepAt(128);
    EXPECT_NEAR(inst().getControllers().modWheel, expected[1], 1e-4f);
}

// Every voice of a chunk reads the same smoothed values at the same samples: the value the chunk
// began with, then its steps.
TEST_F(InstrumentRenderTest, EveryVoiceWalksTheChunksStepsFromTheStart) {
    for (int32_t v : {0, 1, 2}) {
        sound(v, 60 + v);
        synth->tones[v].walkWith(&inst());
    }
    inst().handleMidi(0xB0, 1, 127, false); // wheel target 1
    inst().chunk(256);
    inst().chunk(128);
    const std::vector<float> want{0.0f, 0.0317f, 0.0625f, 0.0922f, 0.1211f, 0.1490f};
    for (int32_t v : {0, 1, 2}) {
        const std::vector<float>& got = synth->tones[v].wheel;
        ASSERT_EQ(got.size(), want.size()) << "voice " << v;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-4f) << "voice " << v << " read " << i;
    }
}

TEST_F(InstrumentRenderTest, AnInactiveInstrumentJumpsToTheTargets) {
    block(64); // nothing sounds: the chunk leaves the instrument inactive
    ASSERT_FALSE(inst().isActive());
    inst().handleMidi(0xB0, 1, 127, false);
    inst().handleMidi(0xB0, 11, 0, false); // expression
    inst().chunk(100);
    EXPECT_FLOAT_EQ(inst().getControllers().modWheel, 1.0f);
    EXPECT_FLOAT_EQ(inst().getControllers().expression, 0.0f);
}

TEST_F(InstrumentRenderTest, EverySoundingVoiceOfThePartRendersAndAnEndedOneIsFreed) {
    sound(2, 60);
    sound(5, 64);
    synth->tones[5].ends = true;
    inst().chunk(100);
    EXPECT_EQ(synth->tones[2].renders, (std::vector<int32_t>{100}));
    EXPECT_EQ(synth->tones[5].renders, (std::vector<int32_t>{100}));
    EXPECT_TRUE(synth->tones[0].renders.empty());
    EXPECT_EQ(synth->ended, (std::vector<int32_t>{5}));
    EXPECT_TRUE(inst().isActive()) << "voice 2 still sounds";

    inst().setChannelPressure(0.5f);
    EXPECT_FLOAT_EQ(synth->tones[2].pressure(), 0.5f);
    inst().handleMidi(0xA0, 60, 127, false);
    EXPECT_FLOAT_EQ(synth->tones[2].poly(), 1.0f);

    synth->tones[2].ends = true;
    inst().chunk(100);
    EXPECT_FALSE(inst().isActive());
    inst().chunk(100);
    EXPECT_EQ(synth->tones[2].renders.size(), 2u) << "an inactive part renders no voice";
}

TEST_F(InstrumentRenderTest, PhasesAdvanceWhetherEnabledOrNot) {
    // Exact binary fractions, so the sums are exact.
    inst().setPhaseIncrement(0, 0.125);
    inst().setPhaseIncrement(1, 0.0625);
    inst().advancePhases(8);
    EXPECT_EQ(inst().getPhase(0), 1.0) << "exactly 1 stays 1";
    inst().advancePhases(80);
    EXPECT_EQ(inst().getPhase(0), 1.0) << "ten whole cycles later";
    EXPECT_EQ(inst().getPhase(1), 0.5);
    inst().advancePhases(4);
    EXPECT_EQ(inst().getPhase(0), 0.5);
    EXPECT_EQ(inst().getPhase(1), 0.75);
}

// 48000 Hz, 120 BPM, 4/4: a bar of 96000 samples; quarter 1.0 is sample 24000 of the bar.
TEST_F(InstrumentRenderTest, SyncPhasesAlignsToTheBar) {
    synth->setSampleRate(48000.0f);
    hostGivesTime = true;
    hostTime.tempo = 120.0;
    hostTime.ppqPos = 1.0;
    hostTime.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTransportPlaying;
    int32_t length = 0, position = 0;
    ASSERT_TRUE(inst().getBarPosition(length, position));
    EXPECT_EQ(length, 96000);
    EXPECT_EQ(position, 24000);
    block(100);
    ASSERT_TRUE(inst().getBarPosition(length, position));
    EXPECT_EQ(position, 24100) << "the block position is added";

    // Phase 0: two cycles a bar, so the phase is the bar position's: 24000 x 2 / 96000.
    // Phase 1: 1.3 cycles a bar; the target 0.325 steps by 0.3 a bar, and 0.025 is the step
    // nearest the running 0.1. Phase 2 is not enabled, phase 3 has no increment.
    const double increments[] = {2.0 / 96000, 1.3 / 96000, 2.0 / 96000, 0.0};
    for (int32_t i = 0; i < 4; ++i) {
        inst().setPhaseIncrement(i, increments[i]);
        inst().setPhaseEnabled(i, i != 2);
    }
    inst().setPhase(0, 0.9);
    inst().setPhase(1, 0.1);
    inst().setPhase(2, 0.9);
    inst().setPhase(3, 0.7);
    block(0); // the block position back to 0
    inst().syncPhases();
    EXPECT_NEAR(inst().getPhase(0), 0.5, 1e-9);
    EXPECT_NEAR(inst().getPhase(1), 0.025, 1e-9);
    EXPECT_DOUBLE_EQ(inst().getPhase(2), 0.9);
    EXPECT_DOUBLE_EQ(inst().getPhase(3), 0.7);

    hostTime.flags &= ~vst::kVstTransportPlaying;
    inst().setPhase(0, 0.9);
    inst().syncPhases();
    EXPECT_DOUBLE_EQ(inst().getPhase(0), 0.9) << "a stopped transport leaves the phases free";
}

TEST_F(InstrumentRenderTest, SyncPhasesEndsWithoutABar) {
    inst().setPhaseIncrement(0, 0.001);
    inst().setPhaseEnabled(0, true);
    inst().setPhase(0, 0.3);

    // A host time signature of 0/0 reads as 4/4.
    hostGivesTime = true;
    hostTime.tempo = 120.0;
    hostTime.ppqPos = 0.0;
    hostTime.timeSigNumerator = 0;
    hostTime.timeSigDenominator = 0;
    hostTime.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid |
                     vst::kVstTransportPlaying;
    int32_t length = 0, position = 0;
    ASSERT_TRUE(inst().getBarPosition(length, position));
    EXPECT_EQ(length, 88200);

    // A bar of no length at all would give zero cycles a bar: nothing to align to.
    inst().fakeBar = true;
    for (int32_t bar : {0, -88200}) {
        inst().fakeBarLength = bar;
        inst().syncPhases();
        EXPECT_DOUBLE_EQ(inst().getPhase(0), 0.3) << "bar " << bar;
    }
}

} // namespace

// The product instrument: the chorus in slot 0, started once; the chorus written into the
// part's host channels at every chunk's offset; its input flag around the last voice's end;
// nothing without every output channel; a mono output that takes both channels; and a rate
// change that replaces the chorus's line while the host keeps processing.
#include "instrument/KovraInst.h"

#include "framework/engine/InBuffer2.h"
#include "framework/engine/Tone.h"
#include "framework/host/Synth.h"
#include "instrument/KovraGlo.h"
#include "tests/support/FakeSynthSettings.h"
#include "tests/support/VoiceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kChunk = 256;
constexpr float kRate = 44100.0f;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// A voice that adds a steady 440 Hz tone into EffBuf0, as the voices' filters do, and ends
// after a number of renders (never, at -1).
class FeedTone : public Tone_c {
public:
    InBuffer2_c* effBuf = nullptr;
    int32_t rendersLeft = -1;
    bool render(int32_t n) override {
        float* out = nullptr;
        if (effBuf && effBuf->openMonoWrite(&out, false)) {
            for (int32_t i = 0; i < n; ++i, ++t)
                out[i] += 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * t / kRate));
            effBuf->closeMonoWrite();
        }
        return rendersLeft >= 0 && --rendersLeft <= 0;
    }

private:
    int64_t t = 0;
};

// What the chorus did in each chunk: its input flag, the instrument's activity, and whether a
// block saw the line replaced while it ran.
class ProbeInst : public KovraInst_c {
public:
    std::vector<bool> fed, active;
    std::atomic<int32_t> replacedDuringBlock{0};
    std::atomic<int32_t> lengthsSeen{0}; // bit 0: the 44.1 kHz line, bit 1: the 96 kHz one
    bool record = false;

protected:
    void processEffects(float** outputs, int32_t n) override {
        const int32_t length = getChorus().getDelayLength();
        KovraInst_c::processEffects(outputs, n);
        if (getChorus().getDelayLength() != length)
            ++replacedDuringBlock;
        lengthsSeen |= length == Chorus1_c::lineLengthFor(kRate) ? 1 : 2;
        if (record) {
            fed.push_back(getChorus().wasInputActive());
            active.push_back(isActive());
        }
    }
};

// The instrument as the module graph sets it up: the chorus and its LFOs defined, EffBuf0 as
// the chorus's per-chunk input, the external OutBuf as its output; fake voices feed EffBuf0.
class InstSynth : private voice_rig::Environment, public Synth {
public:
    explicit InstSynth(bool monoOutput = false)
        : Synth(fakeSynthSettings(&hostCallback, 4)), mono(monoOutput) {
        const float* fill = denormalTable();
        effBuf0.setup("EffBuf0", kChunk, 1, fill, kDenormalTableSize, false, true);
        outBuf.setupExternal("OutBuf", kChunk, 2, fill, kDenormalTableSize);
        open();
        setBlockSize(kChunk);
        global.attach(&moduleOwner, nullptr);
        global.defineParameters(globalCell, 1);
        Chorus1_c& chorus = inst.getChorus();
        for (int32_t k = 0; k < Chorus1_c::kLfoCount; ++k) {
            chorus.getLfo(k)->attach(&moduleOwner, nullptr);
            chorus.getLfo(k)->defineParameters(lfoCells[k], 1);
            // Module rows of their own in the plug-in; here they keep this one rate.
            chorus.getLfo(k)->setSampleRate(kRate);
        }
        chorus.attach(&moduleOwner, nullptr);
        chorus.defineParameters(chorusCell, 1);
        chorus.setInputBuffer(&effBuf0);
        chorus.setOutputBuffer(0, &outBuf, 0);
        setSampleRate(kRate);
        inst.setup(this, 0, &global);
        resume();
        if (mono)
            synGloIns.setParameterValue(0, SynGloIns_c::kOutput, 1);
    }
    ~InstSynth() override { teardown(); }

    void noteOn(int32_t renders = -1) {
        for (FeedTone& t : tones)
            t.rendersLeft = renders;
        inst.queueEvent(0, 0x90, 60, 100);
    }
    // One block into the host channels; the part's are 0 and 1, or 2 for the mono output.
    void block(int32_t n, float** channels) { inst.process(renderContext(channels), n); }
    int32_t sounding() const { return inst.getSoundingCount(); }

    voice_rig::ModuleOwner moduleOwner;
    ParaSetCell globalCell, chorusCell, lfoCells[Chorus1_c::kLfoCount];
    KovraGlo_c global;
    InBuffer2_c effBuf0, outBuf;
    ProbeInst inst;
    FeedTone tones[8];

protected:
    void openProduct() override {
        parts[0] = &inst;
        for (int32_t v = 0; v < 8; ++v) {
            tones[v].effBuf = &effBuf0;
            voices[v] = &tones[v];
        }
        setModuleInput(-1, &effBuf0); // listed for the per-chunk start, no module takes it
        if (mono) {
            synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, 1);
            monoOutputs = 1;
            outputCount = 3;
        }
        setNumOutputs(outputCount);
        initialised.store(isAllocated());
    }

private:
    bool mono = false;
};

struct Host {
    std::vector<float> channel[3];
    explicit Host(int32_t n) {
        for (std::vector<float>& c : channel)
            c.assign(size_t(n), 0.0f);
    }
    float* pointers[3] = {};
    float** at(int32_t offset) {
        for (int32_t c = 0; c < 3; ++c)
            pointers[c] = channel[c].data() + offset;
        return pointers;
    }
};

class KovraInstTest : public ::testing::Test {
protected:
    std::unique_ptr<InstSynth> made = std::make_unique<InstSynth>();
    InstSynth& synth = *made;
};

TEST_F(KovraInstTest, TheChorusSitsInSlot0AndStartsOnceAtSetup) {
    KovraInst_c& inst = synth.inst;
    EXPECT_EQ(inst.getMember(KovraInst_c::kChorusSlot), &inst.getChorus());
    EXPECT_EQ(inst.getOutputCount(), 2);
    EXPECT_TRUE(inst.isMonoLegatoEnabled());
    EXPECT_EQ(inst.getMaxVoices(), 8);
    EXPECT_EQ(inst.getChorus().getCurrentPart(), 0);
    // Notes come and go; the chorus keeps the note it was started with.
    Host host(kChunk);
    inst.queueEvent(0, 0x90, 72, 30);
    inst.queueEvent(100, 0x80, 72, 0);
    synth.block(kChunk, host.at(0));
    const Note_c& n = inst.getChorus().getCurrentNote();
    EXPECT_EQ(n.key, 60);
    EXPECT_EQ(n.velocity, 100);

    // Without the plug-in or the global set, nothing is set up and the chorus stays unstarted.
    KovraInst_c loose;
    loose.setup(&synth, 0, nullptr);
    loose.setup(nullptr, 0, &synth.global);
    EXPECT_EQ(loose.getPartIndex(), -1);
    EXPECT_EQ(loose.getChorus().getCurrentPart(), -1);
    // Nor is it started for a part without a row of the global set.
    KovraGlo_c undefined;
    KovraInst_c rowless;
    ParaSetCell cell;
    rowless.getChorus().defineParameters(cell, 1);
    rowless.setup(&synth, 0, &undefined);
    EXPECT_EQ(rowless.getPartIndex(), 0);
    EXPECT_EQ(rowless.getChorus().getCurrentPart(), -1);
}

// The chunk in which the last voice ends and the one after it feed the chorus; after them its
// own tail of 10 ms (441 samples) keeps the instrument rendering, two chunks more.
TEST_F(KovraInstTest, TheChorusIsFedUntilTheChunkAfterTheLastVoiceEnds) {
    Host host(kChunk);
    synth.noteOn(3);
    synth.inst.record = true;
    std::vector<int32_t> sounding;
    for (int32_t i = 0; i < 8; ++i) {
        synth.block(kChunk, host.at(0));
        sounding.push_back(synth.sounding());
    }
    EXPECT_EQ(sounding, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0})) << "ends in chunk 3";
    EXPECT_EQ(synth.inst.fed, (std::vector<bool>{true, true, true, true, false, false, false}));
    EXPECT_EQ(synth.inst.active, (std::vector<bool>{true, true, true, true, true, true, false}));
    EXPECT_FALSE(synth.inst.isActive()) << "then silent until the next note";
    EXPECT_FALSE(synth.inst.wasChorusFed());
}

// The chorus writes both channels: with either missing it does not run at all. Its tail does
// not count down and the instrument stays as active as it was, so the tail still sounds once
// the channels are back.
TEST_F(KovraInstTest, WithoutEveryOutputChannelTheChorusDoesNotRun) {
    struct Case {
        const char* name;
        bool left, right, any;
    };
    const Case cases[] = {{"no channels", false, false, false},
                          {"no left", false, true, true},
                          {"no right", true, false, true}};
    for (const Case& c : cases) {
        InstSynth s;
        Host host(kChunk);
        s.noteOn(2);
        // Fed while the voice sounds and in the chunk after, then into the tail.
        for (int32_t i = 0; i < 4; ++i)
            s.block(kChunk, host.at(0));
        const Chorus1_c& chorus = s.inst.getChorus();
        ASSERT_FALSE(chorus.wasInputActive()) << c.name;
        const int32_t written = chorus.getWriteIndex();
        const int32_t tail = chorus.getTailLeft();
        ASSERT_GT(tail, 0) << c.name;
        float* channels[2] = {c.left ? host.channel[0].data() : nullptr,
                              c.right ? host.channel[1].data() : nullptr};
        for (int32_t i = 0; i < 3; ++i) {
            s.block(kChunk, c.any ? channels : nullptr);
            EXPECT_EQ(chorus.getWriteIndex(), written) << c.name;
            EXPECT_EQ(chorus.getTailLeft(), tail) << c.name;
            EXPECT_TRUE(s.inst.isActive()) << c.name;
        }
        // With both channels back the rest of the tail runs.
        s.block(kChunk, host.at(0));
        EXPECT_EQ(chorus.getWriteIndex(), written + kChunk) << c.name;
        EXPECT_EQ(chorus.getTailLeft(), tail - kChunk) << c.name;
    }
}

// Every chunk lands at its own offset in the host's channels: one block of 704 sounds the same
// as eight blocks of 88 (whole control steps, so the chorus steps its taps alike).
TEST_F(KovraInstTest, EveryChunkLandsAtItsOffsetInTheHostChannels) {
    constexpr int32_t kLength = 704;
    InstSynth other;
    Host whole(kLength), pieces(kLength);
    synth.noteOn();
    other.noteOn();
    synth.block(kLength, whole.at(0));
    for (int32_t at = 0; at < kLength; at += 88)
        other.block(88, pieces.at(at));
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < kLength; ++i)
            ASSERT_NEAR(whole.channel[c][i], pieces.channel[c][i], 1e-6f)
                << "channel " << c << " sample " << i;
    }
    EXPECT_GT(*std::max_element(whole.channel[0].begin(), whole.channel[0].end()), 0.1f);
}

// A mono output takes both chorus channels into its one host channel.
TEST_F(KovraInstTest, AMonoOutputSumsBothChannels) {
    constexpr int32_t kLength = 4 * kChunk;
    InstSynth monoSynth(true);
    Host stereo(kLength), mono(kLength);
    synth.noteOn();
    monoSynth.noteOn();
    for (int32_t at = 0; at < kLength; at += kChunk) {
        synth.block(kChunk, stereo.at(at));
        monoSynth.block(kChunk, mono.at(at));
    }
    double difference = 0.0;
    for (int32_t i = 0; i < kLength; ++i) {
        ASSERT_NEAR(mono.channel[2][i], stereo.channel[0][i] + stereo.channel[1][i], 1e-5f)
            << "sample " << i;
        difference += std::fabs(stereo.channel[0][i] - stereo.channel[1][i]);
        ASSERT_EQ(mono.channel[0][i], 0.0f) << "the stereo pair is not the part's";
    }
    EXPECT_GT(difference, 1.0) << "the two channels differ, so the sum is seen";
}

// The chorus replaces its line on a rate change; the plug-in makes the change while the
// audio thread is kept out, so no block ever runs on a line that goes away under it. Under the
// sanitizers a line freed during a block would also be caught.
TEST_F(KovraInstTest, ARateChangeNeverReplacesTheLineDuringABlock) {
    ASSERT_NE(Chorus1_c::lineLengthFor(44100.0f), Chorus1_c::lineLengthFor(96000.0f));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> blocks{0};
    synth.noteOn();
    std::thread audio([&] {
        std::vector<float> l(kChunk), r(kChunk);
        float* outs[2] = {l.data(), r.data()};
        while (!stop) {
            synth.processReplacing(nullptr, outs, kChunk);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto waitForBlocks = [&] {
        const uint32_t from = blocks.load(std::memory_order_relaxed);
        while (blocks.load(std::memory_order_relaxed) - from < 3)
            std::this_thread::yield();
    };
    for (int32_t i = 0; i < 20; ++i) {
        waitForBlocks();
        synth.setSampleRate(i % 2 ? kRate : 96000.0f);
    }
    waitForBlocks();
    stop = true;
    audio.join();
    EXPECT_EQ(synth.inst.replacedDuringBlock.load(), 0);
    EXPECT_EQ(synth.inst.lengthsSeen.load(), 3) << "blocks ran on both lines";
    EXPECT_EQ(synth.inst.getChorus().getDelayLength(), Chorus1_c::lineLengthFor(kRate));
}

} // namespace

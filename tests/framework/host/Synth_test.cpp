// The plug-in object driven through its entries with a fake host: lifecycle order, the output
// fill, the render step's host timing, the idle fallback and the loading handshake.
#include "instrument/Kovra.h"
#include "platform/os/Clock.h"
#include "platform/os/SettingsStore.h"
#include "platform/os/TimerSlots.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/MidiEvents.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FakeHost {
    bool supplyIdle = false;
    bool giveTime = true;
    vst::VstTimeInfo time{};
    // Output pins the host reports as not connected. The plug-in has no input pins, so a question
    // about an input (value 0) is answered "not connected", as a host that knows its pins would.
    std::vector<int32_t> unconnected;
    int wantMidiCalls = 0;
    const char* product = nullptr; // the host's product string, when it tells one
    // Set while a test's loader is at work; a render step that asks for the time meanwhile is
    // counted as an overlap.
    const std::atomic<bool>* loaderAtWork = nullptr;
    std::atomic<int> renderOverlaps{0};
};

FakeHost* currentHost = nullptr;

intptr_t fakeHostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float) {
    FakeHost& h = *currentHost;
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterCanDo:
        return (h.supplyIdle && std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0) ? 1
                                                                                               : 0;
    case vst::audioMasterGetTime:
        if (h.loaderAtWork && h.loaderAtWork->load())
            ++h.renderOverlaps;
        return h.giveTime ? reinterpret_cast<intptr_t>(&h.time) : 0;
    case vst::audioMasterPinConnected:
        if (value == 0)
            return 1;
        for (int32_t pin : h.unconnected)
            if (pin == index)
                return 1;
        return 0;
    case vst::audioMasterWantMidi:
        ++h.wantMidiCalls;
        return 1;
    case vst::audioMasterGetProductString:
        if (!h.product)
            return 0;
        std::strcpy(static_cast<char*>(ptr), h.product);
        return 1;
    default:
        return 0;
    }
}

std::atomic<uint32_t> fakeNow{5000};
uint32_t fakeClock() {
    return fakeNow.load();
}

// Exposes what the tests set up or count; the product's behaviour is unchanged.
class TestSynth : public Kovra_c {
public:
    using Kovra_c::Kovra_c;
    int tempoCalls = 0;
    int starts = 0;
    int stops = 0;
    void setTempo(double tempo) override {
        ++tempoCalls;
        Kovra_c::setTempo(tempo);
    }
    int presetSteps = 0;
    void stepPartPreset(int32_t, bool) override { ++presetSteps; }
    // The factory folder's opening selects programs too; only the tests' own are counted.
    void loadPresetLists() override { Synth::loadPresetLists(); }
    // A selection that reloads, as program and preset selections do.
    int loads = 0;
    std::atomic<bool> loadBegun{false};
    std::atomic<bool> closing{false}; // set by a test just before it closes on another thread
    bool holdLoadUntilClosing = false;
    bool readyAfterLoad = false;
    uint32_t samplesAfterLoad = 0;
    void selectProgram(int32_t) override {
        beginLoading();
        loadBegun = true;
        if (holdLoadUntilClosing) {
            while (!closing)
                std::this_thread::yield();
            // Long enough for close to raise its own loading and wait for the plug-in lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ++loads;
        endLoading();
        readyAfterLoad = isReadyToRender();
        samplesAfterLoad = getSamplesProcessed();
    }
    // The start-up count as the product's open sees it while it builds the parts.
    int32_t startupSeenByProductOpen = -100;
    void resetParts() override {
        startupSeenByProductOpen = startupCount.load();
        Kovra_c::resetParts();
    }
    int32_t startupCountNow() const { return startupCount.load(); }
    SysGlo_c& systemSettings() { return sysGlo; }
    int32_t notesOn(int32_t part) const {
        return synGloIns.getParameterValue(part, SynGloIns_c::kNotesOn);
    }
    using Kovra_c::endLoading;
    // The loader's half of the handshake without its sleep: raised, then given up at once when
    // an audio call is inside, so that a test can try it many times over.
    bool tryBeginLoading() {
        loading.fetch_add(1);
        readyToRender.store(false);
        if (audioInside.load() == 0)
            return true;
        endLoading();
        return false;
    }
    // Asked while events are dispatched (for every program change): an event handled while a
    // test's loader is at work is counted as an overlap.
    const std::atomic<bool>* loaderAtWork = nullptr;
    mutable std::atomic<int> eventOverlaps{0};
    bool isMultiListLoaded() const override {
        if (loaderAtWork && loaderAtWork->load())
            ++eventOverlaps;
        return false;
    }
    void transportStarted() override { ++starts; }
    void transportStopped() override { ++stops; }
    void setMonoOuts(int32_t n) { synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, n); }
    int32_t monoOutsSetting() const { return synGlo.getParameterValue(0, SynGlo_c::kMonoOuts); }
    int32_t partOutput(int32_t part) const {
        return synGloIns.getParameterValue(part, SynGloIns_c::kOutput);
    }
    void setPartOutput(int32_t part, int32_t v) {
        synGloIns.setParameterValue(part, SynGloIns_c::kOutput, v);
    }
    void setInputCount(int32_t n) { inputCount = n; }
    Lock_c& lockForTest() { return pluginLock; }
};

bool isPattern(const float* data, int32_t n) {
    for (int32_t k = 0; k < n; ++k)
        if (data[k] != ((k & 1) ? 1e-7f : -1e-7f))
            return false;
    return true;
}

class SynthTest : public ::testing::Test {
protected:
    static constexpr int32_t kBlock = 512;

    void SetUp() override {
        currentHost = &host;
        fakeNow = 5000;
        os::setClockForTest(&fakeClock);
        // No idle timer can start, so a host without idle leaves idle to the render step.
        timers.refuseStarts = true;
        os::setTimerBackendForTest(&timers);
        host.time.tempo = 120.0;
        host.time.flags = vst::kVstTempoValid | vst::kVstTransportPlaying;
        host.time.timeSigNumerator = 4;
        host.time.timeSigDenominator = 4;
    }
    void TearDown() override {
        synth.reset();
        os::setTimerBackendForTest(nullptr);
        os::setClockForTest(nullptr);
        currentHost = nullptr;
    }

    TestSynth& make() {
        synth = std::make_unique<TestSynth>(&fakeHostCallback);
        return *synth;
    }
    TestSynth& started(float rate = 44100.0f) {
        TestSynth& s = make();
        s.open();
        s.setSampleRate(rate);
        s.setBlockSize(kBlock);
        s.resume();
        return s;
    }
    void render(TestSynth& s, int32_t n = kBlock) {
        buffers.assign(2, std::vector<float>(static_cast<size_t>(std::max(n, 1)), 5.0f));
        float* outs[2] = {buffers[0].data(), buffers[1].data()};
        s.processReplacing(nullptr, outs, n);
    }

    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    FakeHost host;
    os::ManualTimerBackend timers;
    std::unique_ptr<TestSynth> synth;
    std::vector<std::vector<float>> buffers;
};

TEST_F(SynthTest, FillPatternIsTheNearestFloatToATenthOfAMicro) {
    const float* t = Synth::denormalTable();
    uint32_t bits;
    std::memcpy(&bits, &t[1], sizeof(bits));
    EXPECT_EQ(bits, 0x33D6BF95u);
    EXPECT_EQ(t[0], -t[1]);
    EXPECT_TRUE(isPattern(t, kDenormalTableSize));
}

TEST_F(SynthTest, LifecycleRunsTwiceOnOneObject) {
    TestSynth& s = make();
    EXPECT_FALSE(s.isInitialised());
    for (int round = 0; round < 2; ++round) {
        s.open();
        EXPECT_TRUE(s.isInitialised());
        EXPECT_FALSE(s.isReadyToRender()) << "open leaves the plug-in suspended";
        s.setSampleRate(48000.0f);
        s.setBlockSize(kBlock);
        s.resume();
        render(s);
        EXPECT_TRUE(s.isReadyToRender());
        EXPECT_TRUE(isPattern(buffers[0].data(), kBlock));
        EXPECT_TRUE(isPattern(buffers[1].data(), kBlock));
        s.suspend();
        s.close();
        EXPECT_FALSE(s.isInitialised());
        EXPECT_FALSE(s.isReadyToRender());
        const uint32_t before = s.getSamplesProcessed();
        render(s);
        EXPECT_EQ(s.getSamplesProcessed(), before) << "a closed plug-in must not render";
    }
    EXPECT_EQ(s.getSamplesProcessed(), 2u * kBlock);
}

TEST_F(SynthTest, ResumeOpensAndAssumes44100) {
    TestSynth& s = make();
    s.resume();
    EXPECT_TRUE(s.isInitialised());
    EXPECT_EQ(s.getSynthSampleRate(), 44100.0f);
    EXPECT_GE(host.wantMidiCalls, 1);
    render(s);
    EXPECT_TRUE(s.isReadyToRender());
}

TEST_F(SynthTest, ReadyOnlyAboveOneKilohertz) {
    TestSynth& s = started();
    s.setSampleRate(1000.0f);
    render(s);
    EXPECT_FALSE(s.isReadyToRender());
    EXPECT_EQ(s.getSamplesProcessed(), 0u);
    s.setSampleRate(1000.5f);
    render(s);
    EXPECT_TRUE(s.isReadyToRender());
}

TEST_F(SynthTest, ProcessReplacingBlockSizes) {
    TestSynth& s = started();
    struct Case {
        int32_t n;
        bool written;
        bool rendered;
    };
    const Case cases[] = {{0, false, false},
                          {-4, false, false},
                          {1, true, true},
                          {kBlock, true, true},
                          // Too large to render, but filled rather than left as handed over.
                          {kBlock + 88, true, false}};
    for (const Case& c : cases) {
        const uint32_t before = s.getSamplesProcessed();
        render(s, c.n);
        const int32_t len = std::max(c.n, 1);
        if (c.written) {
            EXPECT_TRUE(isPattern(buffers[0].data(), len)) << c.n;
            EXPECT_TRUE(isPattern(buffers[1].data(), len)) << c.n;
        } else {
            EXPECT_EQ(buffers[0][0], 5.0f) << c.n;
        }
        EXPECT_EQ(s.getSamplesProcessed() - before, c.rendered ? static_cast<uint32_t>(c.n) : 0u)
            << c.n;
    }
}

TEST_F(SynthTest, PatternRestartsEvery256Samples) {
    TestSynth& s = make();
    s.open();
    s.setSampleRate(44100.0f);
    s.setBlockSize(600);
    s.resume();
    render(s, 600);
    const float* t = Synth::denormalTable();
    for (int32_t k = 0; k < 600; ++k)
        ASSERT_EQ(buffers[0][k], t[k % 256]) << k;
}

TEST_F(SynthTest, OutputsAreNeverIndexedPastTheAnnouncedCount) {
    TestSynth& s = started();
    // Settings asking for a stereo pair and a mono output, with two announced outputs.
    s.setMonoOuts(1);
    s.checkOutputConnections();
    ASSERT_EQ(s.getOutputCount(), 3);
    std::vector<float> left(kBlock, 5.0f);
    float* outs[2] = {left.data(), nullptr}; // a missing channel is skipped
    s.processReplacing(nullptr, outs, kBlock);
    EXPECT_TRUE(isPattern(left.data(), kBlock));
}

TEST_F(SynthTest, UnconnectedOutputsReduceTheCounts) {
    host.unconnected = {0, 1};
    TestSynth& s = started();
    s.setPartOutput(0, 1);
    render(s);
    EXPECT_EQ(s.getStereoOutputCount(), 1) << "fewer than two outputs: back to one pair";
    EXPECT_EQ(s.getMonoOutputCount(), 0);
    EXPECT_EQ(s.partOutput(0), 0);
}

// Hosts of kind 0 are not asked about their pins: the counts stay as open left them, the
// settings keep what they ask for, and the plug-in still becomes ready.
TEST_F(SynthTest, OutputCheckIsSkippedForHostKindZeroOnly) {
    const std::vector<int32_t> none, all = {0, 1, 2};
    const struct {
        const char* product;
        int32_t kind;
        const std::vector<int32_t>& unconnected;
        int32_t wantMonoSetting, wantMono, wantOutputs;
    } cases[] = {
        {"Cubase VST", 0, none, 1, 0, 2}, {"Cubase VST", 0, all, 1, 0, 2},
        {"Orion", 4, none, 1, 1, 3},      {"Orion", 4, all, 0, 0, 2},
        {nullptr, 18, none, 1, 1, 3},     {nullptr, 18, all, 0, 0, 2},
    };
    for (const auto& c : cases) {
        host.product = c.product;
        host.unconnected = c.unconnected;
        TestSynth& s = started();
        ASSERT_EQ(s.getHostKind(), c.kind);
        s.setMonoOuts(1);
        s.checkOutputConnections();
        const int32_t pins = static_cast<int32_t>(c.unconnected.size());
        EXPECT_EQ(s.monoOutsSetting(), c.wantMonoSetting) << c.kind << " " << pins;
        EXPECT_EQ(s.getStereoOutputCount(), 1) << c.kind << " " << pins;
        EXPECT_EQ(s.getMonoOutputCount(), c.wantMono) << c.kind << " " << pins;
        EXPECT_EQ(s.getOutputCount(), c.wantOutputs) << c.kind << " " << pins;
        render(s);
        EXPECT_TRUE(s.isReadyToRender()) << c.kind << " " << pins;
        EXPECT_TRUE(isPattern(buffers[0].data(), kBlock)) << c.kind << " " << pins;
        synth.reset();
    }
}

TEST_F(SynthTest, TempoReachesModulesOnceAndOnlyAboveOneBpm) {
    TestSynth& s = started();
    const double tempos[] = {120.0, 120.0, 1.0, 0.0, 90.0};
    const int expectedCalls[] = {1, 1, 1, 1, 2};
    for (size_t i = 0; i < std::size(tempos); ++i) {
        host.time.tempo = tempos[i];
        render(s);
        EXPECT_EQ(s.tempoCalls, expectedCalls[i]) << "tempo " << tempos[i];
    }
    EXPECT_DOUBLE_EQ(s.getMinutesPerBeat(), 1.0 / 90.0);
}

TEST_F(SynthTest, TransportEdges) {
    TestSynth& s = started();
    render(s);
    render(s);
    host.time.flags = vst::kVstTempoValid;
    render(s);
    host.giveTime = false; // no record: transport stays as it was
    render(s);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(s.stops, 1);
}

TEST_F(SynthTest, BarTiming) {
    struct Case {
        int32_t num, den, flags;
        double tempo, ppq;
        bool ok;
        int32_t length, position;
    };
    constexpr int32_t kSig = vst::kVstTimeSigValid | vst::kVstTransportPlaying;
    const Case cases[] = {
        {6, 8, kSig, 120.0, 0.0, true, 66150, 0},
        {6, 8, kSig, 120.0, 4.5, true, 66150, 33075}, // 1.5 quarters into the second bar
        {4, 4, kSig, 120.0, 5.0, true, 88200, 22050},
        {0, 0, kSig, 120.0, 1.0, true, 88200, 22050}, // a signature of 0/0 counts as 4/4
        {3, 4, vst::kVstTransportPlaying, 60.0, 0.0, true, 176400, 0}, // signature not valid
        {4, 4, vst::kVstTimeSigValid, 120.0, 0.0, false, 88200, 0},    // stopped
        {4, 4, kSig, 0.0, 0.0, false, 88200, 0},
        {4, 4, kSig, 120.0, -1.0, false, 88200, 0},
        {1, 1, kSig, 1e-300, 0.0, true, INT32_MAX, 0}, // clamped, not undefined
    };
    TestSynth& s = started();
    for (const Case& c : cases) {
        host.time.timeSigNumerator = c.num;
        host.time.timeSigDenominator = c.den;
        host.time.flags = c.flags | vst::kVstTempoValid;
        host.time.tempo = c.tempo;
        host.time.ppqPos = c.ppq;
        int32_t length = -1, position = -1;
        const bool playing = s.getBarTiming(length, position);
        EXPECT_EQ(playing, c.ok) << c.num << "/" << c.den << " at " << c.tempo;
        EXPECT_EQ(length, c.length) << c.num << "/" << c.den << " at " << c.tempo;
        EXPECT_EQ(position, c.position) << c.num << "/" << c.den << " at " << c.tempo;
    }
    host.giveTime = false;
    int32_t length = 0, position = 0;
    EXPECT_FALSE(s.getBarTiming(length, position));
    EXPECT_EQ(length, 88200);
}

TEST_F(SynthTest, IdleFallbackWithoutHostIdle) {
    TestSynth& s = started();
    ASSERT_FALSE(s.isIdleDriven());
    const uint32_t base = s.getIdleRunCount();
    // Blocks every 10 ms for 1 s: the fallback runs at most once per 250 ms.
    for (int i = 0; i < 100; ++i) {
        fakeNow += 10;
        render(s);
    }
    const uint32_t runs = s.getIdleRunCount() - base;
    EXPECT_GE(runs, 3u);
    EXPECT_LE(runs, 4u);
}

TEST_F(SynthTest, IdleFallbackOnlyWhenHostIdleStops) {
    host.supplyIdle = true;
    TestSynth& s = started();
    ASSERT_TRUE(s.isIdleDriven());
    uint32_t base = s.getIdleRunCount();
    for (int i = 0; i < 50; ++i) { // host idle every 100 ms: no fallback
        fakeNow += 50;
        if (i % 2 == 0)
            s.fxIdle();
        render(s);
    }
    EXPECT_EQ(s.getIdleRunCount() - base, 25u);
    base = s.getIdleRunCount();
    // Host idle stops for 2 s: the fallback runs 1 s into the silence, and since its own idle
    // counts as idle, again 1 s later.
    for (int i = 0; i < 200; ++i) {
        fakeNow += 10;
        render(s);
    }
    EXPECT_EQ(s.getIdleRunCount() - base, 2u);
}

TEST_F(SynthTest, IdleFallbackAcrossTheClockWrap) {
    host.supplyIdle = true;
    fakeNow = 0xFFFFFF00u;
    TestSynth& s = started();
    s.fxIdle();
    const uint32_t base = s.getIdleRunCount();
    fakeNow = 0x00000010u; // 272 ms later, across the wrap: host idle is still recent
    render(s);
    EXPECT_EQ(s.getIdleRunCount(), base);
}

TEST_F(SynthTest, IdleFallbackSkipsWhileThePluginLockIsHeld) {
    TestSynth& s = started();
    std::atomic<bool> held{false}, release{false};
    std::thread gui([&] {
        s.lockForTest().lock();
        held = true;
        while (!release)
            std::this_thread::yield();
        s.lockForTest().unlock();
    });
    while (!held)
        std::this_thread::yield();
    const uint32_t base = s.getIdleRunCount();
    fakeNow += 1000;
    render(s); // must return, not wait for the GUI thread
    EXPECT_EQ(s.getIdleRunCount(), base);
    release = true;
    gui.join();
    fakeNow += 1000;
    render(s);
    EXPECT_EQ(s.getIdleRunCount(), base + 1);
}

TEST_F(SynthTest, LoaderAndAudioThreadNeverOverlap) {
    TestSynth& s = started();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(kBlock), r(kBlock);
        float* outs[2] = {l.data(), r.data()};
        // Real events: an empty list returns before the handshake.
        MidiEvents events{{0x90, 60, 100}, {0xB0, 1, 64}, {0x80, 60, 0}};
        while (!stop) {
            s.processEvents(events.get());
            s.processReplacing(nullptr, outs, kBlock);
            // A host's audio thread waits for its next period between blocks.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 20; ++i) {
        s.resume();
        s.suspend();
        s.close();
        s.resume();
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(s.isInitialised());
}

TEST_F(SynthTest, PresetPathsAndOutputCountsPersistOnClose) {
    OsLib_c os;
    {
        TestSynth& s = make();
        s.close(); // never initialised: nothing is written
        uint32_t v = 0;
        EXPECT_FALSE(os.readRegDword("KovraStereoOuts", v));
    }
    TestSynth& s = started();
    s.close();
    char text[400];
    uint32_t stereo = 0, mono = 7;
    EXPECT_TRUE(os.readRegDword("KovraStereoOuts", stereo));
    EXPECT_TRUE(os.readRegDword("KovraMonoOuts", mono));
    EXPECT_EQ(stereo, 1u);
    EXPECT_EQ(mono, 0u);
    EXPECT_FALSE(os.readRegString("KovraLoadPresetPath0", text, sizeof(text)))
        << "an empty path writes no value";

    s.resume();
    s.setPresetLoadPath(0, "/home/user/presets/Bass.fxp");
    synth.reset(); // deleted without close: the close work still happens
    ASSERT_TRUE(os.readRegString("KovraLoadPresetPath0", text, sizeof(text)));
    EXPECT_STREQ(text, "/home/user/presets/Bass.fxp");
}

TEST_F(SynthTest, StoredPresetPathLongerThanAPathIsRefused) {
    OsLib_c os;
    const std::string fits(319, 'a'), tooLong(320, 'b');
    for (const std::string* value : {&fits, &tooLong}) {
        os.writeRegString("KovraLoadPresetPath0", value->c_str());
        TestSynth& s = make();
        s.resume();
        EXPECT_EQ(std::string(s.getPresetLoadPath(0)), value == &fits ? fits : std::string());
        synth.reset();
    }
}

TEST_F(SynthTest, BlockSizeIsGuarded) {
    TestSynth& s = make();
    s.setInputCount(1);
    s.setBlockSize(256);
    EXPECT_EQ(s.getBlockSize(), 256);
    for (int32_t bad : {0, -1, INT32_MAX, (INT32_MAX - 68) / 4 + 1})
        s.setBlockSize(bad);
    EXPECT_EQ(s.getBlockSize(), 256);
}

TEST_F(SynthTest, GetPartGivesPartZeroBelowAndNothingBeyond) {
    TestSynth& s = started();
    Instrument_c* only = s.getPart(0);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(s.getPart(-5), only);
    // A host index of a second part must not land in the first one.
    EXPECT_EQ(s.getPart(s.getPartCount()), nullptr);
}

TEST(SynthHostless, BuildsAndRunsWithoutAHost) {
    Kovra_c s(nullptr);
    s.resume();
    EXPECT_TRUE(s.isInitialised());
    EXPECT_EQ(s.getAeffect()->flags & vst::effFlagsIsSynth, 0) << "no host: no SDK flags";
    std::vector<float> l(64), r(64);
    float* outs[2] = {l.data(), r.data()};
    s.processReplacing(nullptr, outs, 64);
    EXPECT_TRUE(isPattern(l.data(), 64));
    s.close();
}

} // namespace

namespace {

TEST_F(SynthTest, EntriesDoNothingWhileNotOpen) {
    TestSynth& s = make();
    EXPECT_FALSE(s.handleCommand(kCmdNextPreset, 0, 0, nullptr));
    // Real events: an empty list returns before the plug-in's state is looked at.
    MidiEvents events{{0x90, 60, 100}, {0xC0, 3, 0}};
    EXPECT_EQ(s.processEvents(events.get()), 1); // taken, and read nowhere
    s.resume();
    EXPECT_TRUE(s.handleCommand(kCmdNextPreset, 0, 0, nullptr));
    s.close();
    EXPECT_FALSE(s.handleCommand(kCmdNextPreset, 0, 0, nullptr));
    EXPECT_EQ(s.processEvents(events.get()), 1); // taken, and read nowhere
    EXPECT_EQ(s.presetSteps, 1);
    EXPECT_EQ(s.getHostCallCount(), 0);
}

} // namespace

namespace {

TEST_F(SynthTest, ALoadFromTheRenderFallbackDoesNotWaitForItself) {
    TestSynth& s = started();
    ASSERT_FALSE(s.isIdleDriven());
    ASSERT_TRUE(s.postIdleCommand(kCmdSelectProgram, 0, 3));
    fakeNow += 1000;
    render(s); // the fallback runs the load on the audio thread, which must not wait for itself
    EXPECT_EQ(s.loads, 1);
    EXPECT_TRUE(s.isReadyToRender());
}

// Mono outputs come in pairs, and a plug-in always keeps at least one output pair.
TEST_F(SynthTest, StoredOutputCountsFollowThePairRules) {
    Synth wide(SynthSettings{.host = nullptr,
                             .programMemoryCount = 1,
                             .hostProgramCount = 128,
                             .tableRows = 4,
                             .hostParamsPerPart = 4,
                             .paramStride = 256,
                             .partCount = 1,
                             .voiceCount = 8,
                             .outputMaximum = 4,
                             .effectName = "Wide",
                             .acceptedPluginIds = "WIDE",
                             .versionText = "1.0",
                             .productName = "Wide"});
    OsLib_c os;
    const struct {
        int32_t stereo, mono, wantStereo, wantMono;
    } cases[] = {
        {0, 0, 1, 0}, {0, 1, 1, 0}, {2, 3, 2, 2}, {1, 1, 1, 0},
        {0, 2, 0, 2}, {4, 4, 4, 4}, {9, 7, 4, 4}, {3, 0, 3, 0},
    };
    for (const auto& c : cases) {
        os.writeRegDword("WideStereoOuts", uint32_t(c.stereo));
        os.writeRegDword("WideMonoOuts", uint32_t(c.mono));
        int32_t stereo = -1, mono = -1;
        wide.loadOutputCounts("Wide", stereo, mono, 1, 0);
        EXPECT_EQ(stereo, c.wantStereo) << c.stereo << " + " << c.mono;
        EXPECT_EQ(mono, c.wantMono) << c.stereo << " + " << c.mono;
    }
    // Values that were never stored take the defaults, under the same rules.
    int32_t stereo = -1, mono = -1;
    wide.loadOutputCounts("Never", stereo, mono, 2, 3);
    EXPECT_EQ(stereo, 2);
    EXPECT_EQ(mono, 2);
    wide.loadOutputCounts("Never", stereo, mono, 0, 0);
    EXPECT_EQ(stereo, 1);
    EXPECT_EQ(mono, 0);
}

TEST_F(SynthTest, StoredOutputCountsAreKeptInRange) {
    TestSynth& s = started();
    OsLib_c os;
    os.writeRegDword("KovraStereoOuts", 0x80000000u);
    os.writeRegDword("KovraMonoOuts", 0x80000000u);
    int32_t stereo = -1, mono = -1;
    s.loadOutputCounts("Kovra", stereo, mono, 1, 0);
    EXPECT_GE(stereo, 0);
    EXPECT_LE(stereo, 1);
    EXPECT_GE(mono, 0);
    EXPECT_LE(mono, 1);
}

} // namespace

namespace {

// Some hosts keep calling process between suspend and resume, and change the rate or the block
// size in that gap. Blocks run between every two steps, and the notes keep the instrument
// rendering, so that it reads the rate it is handed; under ThreadSanitizer both hand-overs must
// show no race.
TEST_F(SynthTest, RateAndBlockSizeChangeWhileTheHostKeepsProcessing) {
    TestSynth& s = started();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> calls{0};
    std::thread audio([&] {
        MidiEvents notes{{0x90, 60, 100}, {0xE0, 0, 80}, {0x80, 60, 0}, {0x90, 64, 90}};
        std::vector<float> l(kBlock), r(kBlock);
        float* outs[2] = {l.data(), r.data()};
        while (!stop) {
            // The block first: events would test the loading flag before the block reads the
            // size, and so order a hand-over that the block itself must order.
            s.processReplacing(nullptr, outs, 64);
            s.processEvents(notes.get());
            // Relaxed: the count must not order the plug-in's own hand-overs for the sanitizer.
            calls.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const auto waitForBlocks = [&] {
        const uint32_t from = calls.load(std::memory_order_relaxed);
        while (calls.load(std::memory_order_relaxed) - from < 2)
            std::this_thread::yield();
    };
    waitForBlocks();
    const float rates[] = {48000.0f, 96000.0f, 44100.0f};
    const int32_t sizes[] = {128, 64, 256};
    for (int i = 0; i < 12; ++i) {
        s.suspend();
        waitForBlocks();
        s.setSampleRate(rates[i % 3]);
        waitForBlocks();
        s.setBlockSize(sizes[i % 3]);
        waitForBlocks();
        s.resume();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(s.getPart(0)->getSampleRate(), 44100.0f);
    EXPECT_EQ(s.getBlockSize(), 256);
    const uint32_t before = s.getSamplesProcessed();
    render(s, 256);
    EXPECT_EQ(s.getSamplesProcessed() - before, 256u) << "renders at the last size given";
}

} // namespace

namespace {

// A load that the render fallback runs may still be at work when close begins on another
// thread. Its end must not let the audio thread back in while close frees the tables.
TEST_F(SynthTest, ALoadEndingInsideCloseKeepsTheAudioThreadOut) {
    TestSynth& s = started();
    ASSERT_FALSE(s.isIdleDriven());
    s.holdLoadUntilClosing = true;
    ASSERT_TRUE(s.postIdleCommand(kCmdSelectProgram, 0, 3));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        MidiEvents notes{{0x90, 60, 100}, {0x80, 60, 0}};
        std::vector<float> l(kBlock), r(kBlock);
        float* outs[2] = {l.data(), r.data()};
        while (!stop) {
            s.processEvents(notes.get());
            s.processReplacing(nullptr, outs, kBlock);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    while (!s.loadBegun)
        std::this_thread::yield();
    std::thread gui([&] {
        s.closing = true;
        s.close();
    });
    gui.join();
    const uint32_t afterClose = s.getSamplesProcessed();
    stop = true;
    audio.join();
    ASSERT_EQ(s.loads, 1);
    EXPECT_FALSE(s.readyAfterLoad) << "the inner load ended the loading that close began";
    EXPECT_EQ(afterClose, s.samplesAfterLoad) << "blocks rendered while close was at work";
    EXPECT_FALSE(s.isInitialised());
}

} // namespace

namespace {

TEST_F(SynthTest, StartUpIsMarkedDuringOpenAndEndsAtZero) {
    TestSynth& s = make();
    EXPECT_EQ(s.startupCountNow(), 0) << "after construction";
    s.open();
    EXPECT_GT(s.startupSeenByProductOpen, 0);
    EXPECT_EQ(s.startupCountNow(), 0) << "after open";
    s.close();
    s.startupSeenByProductOpen = -100;
    s.resume(); // opens again
    EXPECT_GT(s.startupSeenByProductOpen, 0);
    EXPECT_EQ(s.startupCountNow(), 0) << "after the reopen";
}

} // namespace

namespace {

// One object closed and opened again, as a host does when it switches a plug-in off and on.
TEST_F(SynthTest, SystemSettingsSurviveCloseAndReopen) {
    started().systemSettings().setParameterValue(0, SysGlo_c::kFontColor, 2);
    synth.reset();
    TestSynth& s = started(); // finds them in the store
    ASSERT_EQ(s.systemSettings().getParameterValue(0, SysGlo_c::kFontColor), 2);
    s.close();
    s.open();
    EXPECT_EQ(s.systemSettings().getParameterValue(0, SysGlo_c::kFontColor), 2)
        << "the stored value reads back at open";
    s.resume();
    s.systemSettings().setParameterValue(0, SysGlo_c::kPadVelocity, 0);
    synth.reset();
    TestSynth& next = started();
    EXPECT_EQ(next.systemSettings().getParameterValue(0, SysGlo_c::kFontColor), 2)
        << "a further change wrote defaults over the stored value";
    EXPECT_EQ(next.systemSettings().getParameterValue(0, SysGlo_c::kPadVelocity), 0);
}

} // namespace

namespace {

// An audio call that bounces off a loader still holds its audio scope for a moment. Close must
// write a dirty set all the same: nothing writes it once the plug-in is closed.
TEST_F(SynthTest, CloseWritesDirtySystemSettingsWhileAnAudioCallIsInside) {
    TestSynth& s = started();
    std::atomic<bool> changed{false}, closed{false};
    std::thread audio([&] {
        SysGlo_c::AudioScope audioSide(s.systemSettings());
        // Only marked dirty here: the audio thread writes no file.
        s.systemSettings().setParameterValue(0, SysGlo_c::kFontColor, 1);
        changed = true;
        while (!closed)
            std::this_thread::yield();
    });
    while (!changed)
        std::this_thread::yield();
    EXPECT_TRUE(s.systemSettings().isDirty());
    s.close();
    closed = true;
    audio.join();
    EXPECT_FALSE(s.systemSettings().isDirty());
    synth.reset();
    EXPECT_EQ(started().systemSettings().getParameterValue(0, SysGlo_c::kFontColor), 1);
}

} // namespace

namespace {

// A short wait of about a nanosecond a round, without the clock's own cost.
void spin(int32_t rounds) {
    std::atomic<int32_t> sink{0};
    for (int32_t k = 0; k < rounds; ++k)
        sink.store(k, std::memory_order_relaxed);
}

// A loader that begins while an audio call is on its way in must find it announced, or the
// call must find the loader: the entries announce themselves first and test afterwards. A call
// that tested first could slip past a loader that begins between its test and its announcement
// and work beside it; the host's time query (render step) and the program-change routing
// (events) notice that. Each trial starts both sides together at a shifted offset, so that over
// the trials the loader's start sweeps across the audio call's way in.
TEST_F(SynthTest, AudioEntriesNeverWorkBesideALoader) {
    TestSynth& s = started();
    render(s, 64);
    ASSERT_TRUE(s.isReadyToRender());
    std::atomic<bool> atWork{false};
    host.loaderAtWork = &atWork;
    s.loaderAtWork = &atWork;
    constexpr int32_t kTrials = 20000;
    std::atomic<int32_t> opened{0}, finished{0};
    int32_t loads = 0;
    std::thread loader([&] {
        for (int32_t t = 1; t <= kTrials; ++t) {
            while (opened.load() < t)
                std::this_thread::yield();
            spin(t * 37 % 100);
            if (s.tryBeginLoading()) {
                ++loads;
                atWork = true;
                spin(500);
                atWork = false;
                s.endLoading();
            }
            finished = t;
        }
    });
    MidiEvents events{{0xC0, 5, 0}};
    std::vector<float> l(64), r(64);
    float* outs[2] = {l.data(), r.data()};
    for (int32_t t = 1; t <= kTrials; ++t) {
        opened = t;
        spin(t * 53 % 100);
        if (t & 1)
            s.processEvents(events.get());
        else
            s.process(nullptr, outs, 64);
        while (finished.load() < t)
            std::this_thread::yield();
    }
    loader.join();
    EXPECT_EQ(host.renderOverlaps.load(), 0);
    EXPECT_EQ(s.eventOverlaps.load(), 0);
    EXPECT_GT(loads, 0);
    EXPECT_GT(s.getSamplesProcessed(), 64u) << "the audio thread never got in";
}

} // namespace

namespace {

// A resume starts from silence: the notes that sounded and a note still queued for the audio
// thread are gone, and the part's count of sounding notes reads 0.
TEST_F(SynthTest, ResumeEndsEveryNote) {
    TestSynth& s = started();
    MidiEvents on{{0x90, 60, 100}, {0x90, 64, 100}};
    s.processEvents(on.get());
    render(s);
    const Instrument_c* part = s.getPart(0);
    ASSERT_EQ(part->getSoundingCount(), 2);
    ASSERT_EQ(s.notesOn(0), 2);
    ASSERT_TRUE(s.queueNote(0, NoteC_c(67, 100, 0), true));
    s.suspend();
    EXPECT_EQ(part->getSoundingCount(), 2) << "suspend resets nothing";
    s.resume();
    EXPECT_EQ(part->getSoundingCount(), 0);
    EXPECT_EQ(s.notesOn(0), 0);
    render(s);
    EXPECT_EQ(part->getSoundingCount(), 0) << "the note queued before the resume started";
}

} // namespace

namespace {

// Ardour resumes on its audio thread, at every start of the transport. Open reads the store
// once, whether or not it holds the system settings (without them the defaults stand); no
// resume reads it again.
TEST_F(SynthTest, ResumeReadsNothingFromTheStore) {
    for (const bool stored : {false, true}) {
        if (stored) {
            started().systemSettings().setParameterValue(0, SysGlo_c::kFontColor, 2);
            synth.reset();
        }
        TestSynth& s = make();
        const uint32_t beforeOpen = os::SettingsStore::fileReadCount();
        s.open();
        EXPECT_GT(os::SettingsStore::fileReadCount(), beforeOpen) << "open reads the store";
        s.setSampleRate(44100.0f);
        s.setBlockSize(kBlock);
        const uint32_t opened = os::SettingsStore::fileReadCount();
        for (int i = 0; i < 3; ++i) {
            s.resume();
            s.suspend();
        }
        EXPECT_EQ(os::SettingsStore::fileReadCount(), opened)
            << (stored ? "with" : "without") << " system settings in the store";
        EXPECT_EQ(s.systemSettings().getParameterValue(0, SysGlo_c::kFontColor), stored ? 2 : 0);
        synth.reset();
    }
}

// Slow idle work (a program loading on the timer thread) holds the plug-in lock. A resume,
// which may come on the audio thread, does not wait for it: the next block renews the voices
// and parts before it renders, or else the idle that holds the lock before it lets go.
TEST_F(SynthTest, ResumeDoesNotWaitForIdleWork) {
    for (const bool blockFirst : {true, false}) {
        SCOPED_TRACE(blockFirst ? "renewed by the next block" : "renewed by the busy idle");
        TestSynth& s = started();
        MidiEvents on{{0x90, 60, 100}};
        s.processEvents(on.get());
        render(s);
        const Instrument_c* part = s.getPart(0);
        ASSERT_EQ(part->getSoundingCount(), 1);
        std::atomic<bool> held{false}, resumed{false};
        bool waited = false;
        std::thread slowIdle([&] {
            std::lock_guard<Lock_c> lock(s.lockForTest());
            held = true;
            waited = !waitFor([&] { return resumed.load(); });
            if (!blockFirst)
                s.idle();
        });
        ASSERT_TRUE(waitFor([&] { return held.load(); }));
        s.suspend();
        s.resume();
        if (blockFirst) {
            render(s);
            EXPECT_EQ(part->getSoundingCount(), 0) << "renewed while idle still holds the lock";
        }
        resumed = true;
        slowIdle.join();
        EXPECT_FALSE(waited) << "resume waited for the lock that idle held";
        EXPECT_EQ(part->getSoundingCount(), 0) << "the notes end all the same";
        EXPECT_EQ(s.notesOn(0), 0);
        render(s);
        EXPECT_TRUE(s.isReadyToRender());
        synth.reset();
    }
}

// Ardour resumes on its audio thread and hands the first notes of the next cycle over at once,
// before that cycle's block. A resume that found idle busy renews the parts later; the notes
// that came after it must survive the renewal, those from before it must not.
TEST_F(SynthTest, NotesAfterAResumeThatFoundIdleBusyStillPlay) {
    TestSynth& s = started();
    const Instrument_c* part = s.getPart(0);
    MidiEvents before{{0x90, 60, 100}};
    s.processEvents(before.get());
    std::atomic<bool> held{false}, done{false};
    std::thread slowIdle([&] {
        std::lock_guard<Lock_c> lock(s.lockForTest());
        held = true;
        waitFor([&] { return done.load(); });
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    s.suspend();
    s.resume();
    MidiEvents after{{0x90, 64, 100}, {0x90, 67, 100}};
    s.processEvents(after.get());
    render(s);
    EXPECT_EQ(part->getSoundingCount(), 2) << "the notes handed over after the resume";
    EXPECT_EQ(s.notesOn(0), 2);
    done = true;
    slowIdle.join();
    s.idle();
    render(s);
    EXPECT_EQ(part->getSoundingCount(), 2) << "an idle after the renewal ends nothing more";
}

// A program loading into a part holds the plug-in lock and the part's render lock. A resume in
// the meantime leaves the renewal to the audio thread, which does not reset the part under the
// loader: it renews once the load has let go.
TEST_F(SynthTest, TheAudioThreadRenewsNoPartThatALoaderHolds) {
    TestSynth& s = started();
    Instrument_c* part = s.getPart(0);
    MidiEvents on{{0x90, 60, 100}};
    s.processEvents(on.get());
    render(s);
    ASSERT_EQ(part->getSoundingCount(), 1);
    std::atomic<bool> held{false}, done{false};
    std::thread loader([&] {
        std::lock_guard<Lock_c> idleLock(s.lockForTest());
        std::lock_guard<Lock_c> renderLock(part->getRenderLock());
        held = true;
        waitFor([&] { return done.load(); });
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    s.suspend();
    s.resume();
    render(s);
    EXPECT_EQ(part->getSoundingCount(), 1) << "renewed while the loader held the part";
    done = true;
    loader.join();
    render(s);
    EXPECT_EQ(part->getSoundingCount(), 0) << "renewed once the load let go";
}

// The sanitizers' allocator hooks, counting what threads that ask for it allocate; a plain
// build has none to install.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));
thread_local bool countingAllocations = false;
std::atomic<int64_t> countedAllocations{0};
void countAllocation(const volatile void*, size_t) {
    if (countingAllocations)
        ++countedAllocations;
}
void ignoreFree(const volatile void*) {}

// The renewal that a resume left to the audio thread, because idle held the plug-in lock, runs
// there: it allocates nothing, as the rest of the audio thread's work.
TEST_F(SynthTest, TheAudioThreadsRenewalAfterAResumeAllocatesNothing) {
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks &&
        __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
    if (!hooked)
        GTEST_SKIP() << "no allocator hooks in this build";
    TestSynth& s = started();
    MidiEvents on{{0x90, 60, 100}};
    MidiEvents later{{0x90, 64, 100}};
    s.processEvents(on.get());
    render(s);
    ASSERT_EQ(s.getPart(0)->getSoundingCount(), 1);
    std::atomic<bool> held{false}, done{false};
    std::thread slowIdle([&] {
        std::lock_guard<Lock_c> lock(s.lockForTest());
        held = true;
        waitFor([&] { return done.load(); });
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    // The host's buffers, made beforehand.
    std::vector<float> left(kBlock), right(kBlock);
    float* outs[2] = {left.data(), right.data()};
    int64_t counted = -1;
    std::thread audio([&] {
        countingAllocations = true;
        s.suspend();
        s.resume();
        s.processEvents(later.get());
        s.processReplacing(nullptr, outs, kBlock);
        s.processReplacing(nullptr, outs, kBlock);
        countingAllocations = false;
        counted = countedAllocations.exchange(0);
    });
    audio.join();
    done = true;
    slowIdle.join();
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(s.getPart(0)->getSoundingCount(), 1) << "renewed, and the later note plays";
}

} // namespace

// kovra.so as a host sees it: its entry, its effect record, the host's call order over two
// cycles and two instances, the output fill, the symbols it exports, and GUI-side calls while
// another thread renders.
#include "tests/support/WaitFor.h"
#include "tools/vst-render/Loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vstrender::HostOptions;
using vstrender::LoadStatus;
using vstrender::MidiEvent;
using vstrender::Plugin;

constexpr float kFillEven = -1e-7f; // the anti-denormal pattern, first sample negative
constexpr float kFillOdd = 1e-7f;
constexpr float kSentinel = 0.5f;

std::unique_ptr<Plugin> loadKovra(const HostOptions& options = {}) {
    vstrender::LoadResult r = vstrender::load(KOVRA_SO_PATH, options);
    EXPECT_EQ(r.status, LoadStatus::kOk) << r.message;
    return std::move(r.plugin);
}

// Opened, configured with the host's block size and resumed.
std::unique_ptr<Plugin> startKovra(int32_t blockSize) {
    HostOptions options;
    options.blockSize = blockSize;
    auto p = loadKovra(options);
    if (p)
        p->start();
    return p;
}

void fillOutputs(Plugin& p, int32_t frames, float value) {
    for (int32_t ch = 0; ch < p.getOutputCount(); ++ch)
        for (float& s : p.output(ch, frames))
            s = value;
}

// The plug-in has no sound yet, so a block without notes holds exactly the fill.
void expectFill(Plugin& p, int32_t frames) {
    ASSERT_EQ(p.getOutputCount(), 2);
    for (int32_t ch = 0; ch < 2; ++ch) {
        std::span<float> out = p.output(ch, frames);
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[static_cast<size_t>(i)], i % 2 == 0 ? kFillEven : kFillOdd)
                << "channel " << ch << " frame " << i << " of " << frames;
        }
    }
}

void processAndExpectFill(Plugin& p, int32_t frames) {
    fillOutputs(p, frames, kSentinel);
    ASSERT_TRUE(p.processBlock(frames));
    expectFill(p, frames);
}

TEST(KovraHost, VersionAnswerOfZeroGivesNoEffect) {
    HostOptions options;
    options.versionAnswer = 0;
    vstrender::LoadResult r = vstrender::load(KOVRA_SO_PATH, options);
    EXPECT_EQ(r.status, LoadStatus::kNullEffect) << r.message;
    EXPECT_EQ(r.plugin, nullptr);
}

TEST(KovraHost, EffectRecordAnnouncesTheInstrument) {
    auto p = loadKovra();
    ASSERT_TRUE(p);
    const vst::AEffect* e = p->getEffect();
    EXPECT_EQ(p->getEntryName(), "VSTPluginMain");
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->numParams, 68);
    EXPECT_EQ(e->numPrograms, 128);
    EXPECT_EQ(e->uniqueID, vst::fourCC('T', 'w', 'K', 'F'));
    EXPECT_EQ(e->flagsHigh, 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    for (int32_t flag :
         {vst::effFlagsProgramChunks, vst::effFlagsCanReplacing, vst::effFlagsIsSynth})
        EXPECT_NE(e->flags & flag, 0) << "flag " << flag;
    EXPECT_EQ(p->dispatch(vst::effGetVstVersion), vst::kVstVersion);

    // The pin counts are set by open; hosts read them after it.
    p->start();
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
}

TEST(KovraHost, TwoCyclesOnOneInstanceAndASecondInstance) {
    HostOptions options;
    options.sampleRate = 48000.0;
    options.blockSize = 512;
    auto a = loadKovra(options);
    ASSERT_TRUE(a);
    const MidiEvent notes[] = {{0, 0x90, 60, 100}, {100, 0x90, 64, 90}, {300, 0x80, 60, 0}};
    auto playNotes = [&](Plugin& p, int32_t frames) {
        ASSERT_TRUE(p.processBlock(frames, notes));
        for (int32_t ch = 0; ch < p.getOutputCount(); ++ch)
            for (float s : p.output(ch, frames))
                ASSERT_TRUE(std::isfinite(s));
    };

    a->start();
    playNotes(*a, 512);
    processAndExpectFill(*a, 512);
    a->suspend();

    // The second cycle: the host changes rate and block size while suspended.
    a->configure(44100.0, 256);
    a->resume();
    playNotes(*a, 256);
    processAndExpectFill(*a, 256);

    // A second instance alongside the first.
    options.sampleRate = 96000.0;
    auto b = loadKovra(options);
    ASSERT_TRUE(b);
    b->start();
    processAndExpectFill(*b, 512);
    processAndExpectFill(*a, 256);
    a->suspend();
    a->close();
    processAndExpectFill(*b, 512);
    b.reset();
    a.reset();

    // Loading again after every instance was closed and unloaded.
    auto c = loadKovra();
    ASSERT_TRUE(c);
    c->start();
    processAndExpectFill(*c, 512);
}

TEST(KovraHost, ProcessReplacingFillsEveryOutputOverTheWholeBlock) {
    struct Case {
        int32_t blockSize; // set through effSetBlockSize
        int32_t frames;    // handed to processReplacing
    };
    // 600 and 1000 exceed the set block size: a host may send such a block, and it is filled
    // too. Blocks of 0 or fewer frames write nothing.
    const Case cases[] = {{512, 512}, {512, 1},    {512, 37}, {256, 256},
                          {64, 600},  {512, 1000}, {512, 0},  {512, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "block size " << c.blockSize << ", " << c.frames << " frames");
        auto p = startKovra(c.blockSize);
        ASSERT_TRUE(p);
        if (c.frames > 0) {
            processAndExpectFill(*p, c.frames);
            continue;
        }
        fillOutputs(*p, 16, kSentinel);
        ASSERT_TRUE(p->processBlock(c.frames));
        for (int32_t ch = 0; ch < 2; ++ch)
            for (float s : p->output(ch, 16))
                ASSERT_EQ(s, kSentinel);
    }
}

TEST(KovraHost, ExportsExactlyTheTwoEntries) {
    auto p = loadKovra();
    ASSERT_TRUE(p);
    EXPECT_NE(dlsym(p->getLibraryHandle(), "VSTPluginMain"), nullptr);
    EXPECT_NE(dlsym(p->getLibraryHandle(), "main"), nullptr);

    std::string command = std::string("nm -D --defined-only '") + KOVRA_SO_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"}));
}

// Events with offsets outside the block, a flood of notes, and every status byte: the plug-in
// takes them all on the audio thread, never writes past the block, and still fills it.
TEST(KovraHost, HostileEventsStayInsideTheBlock) {
    auto p = startKovra(256);
    ASSERT_TRUE(p);
    std::vector<MidiEvent> events;
    for (int32_t i = 0; i < 400; ++i) {
        events.push_back({(i % 7 == 0) ? -50000 : i * 977, static_cast<uint8_t>(0x80 + i % 128),
                          static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7)});
    }
    for (int round = 0; round < 4; ++round) {
        fillOutputs(*p, 256, kSentinel);
        ASSERT_TRUE(p->processBlock(256, events));
        expectFill(*p, 256);
    }
    p->suspend();
    p->close();
}

// A host's two threads at once: blocks with chords run on the loader's audio thread while this
// thread, as the host's GUI, sets and reads parameters, changes and names programs, asks for
// idle, and suspends and resumes.
TEST(KovraHost, GuiCallsWhileTheAudioThreadRendersBlocks) {
    auto p = startKovra(256);
    ASSERT_TRUE(p);
    std::atomic<int64_t> badSamples{0}, badBlocks{0};
    vstrender::AudioThreadHooks hooks;
    hooks.events = [](int64_t block, std::vector<MidiEvent>& events) {
        // A chord struck every eight blocks somewhere inside the block, let go four blocks later.
        for (uint8_t key : {48, 55, 60, 64}) {
            if (block % 8 == 0)
                events.push_back({static_cast<int32_t>(block % 256), 0x90, key, 100});
            else if (block % 8 == 4)
                events.push_back({0, 0x80, key, 0});
        }
    };
    hooks.inspect = [&](int64_t, Plugin& plugin) {
        if (plugin.getOutputCount() != 2)
            ++badBlocks;
        for (int32_t ch = 0; ch < plugin.getOutputCount(); ++ch)
            for (float s : plugin.output(ch, 256))
                badSamples += std::isfinite(s) ? 0 : 1;
    };
    // Four times real time: more blocks meet the GUI calls in the same time.
    ASSERT_TRUE(p->startAudioThread(256, hooks, 4.0));

    vst::AEffect* e = p->getEffect();
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        const int64_t before = p->getAudioBlocks();
        ASSERT_TRUE(waitFor([&] { return p->getAudioBlocks() > before; })) << "round " << round;
        const int32_t index = round % e->numParams;
        e->setParameter(e, index, static_cast<float>(round % 11) / 10.0f);
        EXPECT_TRUE(std::isfinite(e->getParameter(e, index))) << index;
        // Larger than any text the plug-in may write.
        char text[512] = {};
        p->dispatch(vst::effGetParamName, index, 0, text);
        p->dispatch(vst::effGetParamDisplay, index, 0, text);
        p->dispatch(vst::effSetProgram, 0, round % e->numPrograms);
        p->dispatch(vst::effGetProgramName, 0, 0, text);
        if (round % 10 == 0)
            p->dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("GUI thread"));
        p->idle();
        if (round % 25 == 24) {
            p->suspend();
            p->resume();
        }
    }
    const int64_t blocks = p->stopAudioThread();
    EXPECT_GE(blocks, kRounds);
    EXPECT_EQ(badBlocks, 0);
    EXPECT_EQ(badSamples, 0);

    // The plug-in came through: it renders on this thread again and closes.
    fillOutputs(*p, 256, kSentinel);
    ASSERT_TRUE(p->processBlock(256));
    for (int32_t ch = 0; ch < 2; ++ch)
        for (float s : p->output(ch, 256))
            ASSERT_TRUE(std::isfinite(s) && s != kSentinel);
    p->close();
    EXPECT_EQ(p->getEffect(), nullptr);
}

} // namespace

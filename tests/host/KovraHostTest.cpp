// kovra.so as a host sees it: its entry, its effect record, the host's call order over two
// cycles and two instances, the output fill, and the symbols it exports.
#include "tools/vst-render/Loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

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
        HostOptions options;
        options.blockSize = c.blockSize;
        auto p = loadKovra(options);
        ASSERT_TRUE(p);
        p->start();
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
    HostOptions options;
    options.blockSize = 256;
    auto p = loadKovra(options);
    ASSERT_TRUE(p);
    p->start();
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

} // namespace

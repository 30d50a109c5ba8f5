// kovra.so as a host sees it: its entry, its effect record, the host's call order over two
// cycles and two instances, the output fill, the symbols it exports, a changed sound carried by
// the bank chunk, and GUI-side calls while another thread renders.
#include "tests/support/WaitFor.h"
#include "tools/vst-render/Loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vstrender::HostOptions;
using vstrender::LoadStatus;
using vstrender::MidiEvent;
using vstrender::Plugin;

constexpr float kSentinel = 0.5f;
// What a host can rely on: silence is the anti-denormal fill (+-1e-7), inaudible; a sounding
// block is finite and bounded, and the default sound is well above a floor.
constexpr float kQuiet = 1e-6f;
constexpr float kBound = 4.0f;
constexpr double kSoundFloor = 0.01;    // RMS
constexpr double kReleaseSeconds = 2.0; // the default sound is silent this long after a release

std::unique_ptr<Plugin> loadKovra(const HostOptions& options = {}) {
    vstrender::LoadResult r = vstrender::load(KOVRA_SO_PATH, options);
    EXPECT_EQ(r.status, LoadStatus::kOk) << r.message;
    return std::move(r.plugin);
}

// Opened, configured with the host's rate and block size, and resumed.
std::unique_ptr<Plugin> startKovra(int32_t blockSize, double rate = 48000.0) {
    HostOptions options;
    options.blockSize = blockSize;
    options.sampleRate = rate;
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

// Both channels of the last block.
struct Level {
    bool finite = true;
    float peak = 0.0f;
    double rms = 0.0;
};
Level measure(Plugin& p, int32_t frames) {
    Level l;
    double sum = 0.0;
    for (int32_t ch = 0; ch < p.getOutputCount(); ++ch) {
        for (float s : p.output(ch, frames)) {
            l.finite = l.finite && std::isfinite(s);
            l.peak = std::max(l.peak, std::fabs(s));
            sum += double(s) * s;
        }
    }
    l.rms = std::sqrt(sum / std::max(1, 2 * frames));
    return l;
}

// Every output written over the whole block, and at the fill level.
void expectQuiet(Plugin& p, int32_t frames) {
    ASSERT_EQ(p.getOutputCount(), 2);
    const Level l = measure(p, frames);
    EXPECT_TRUE(l.finite);
    EXPECT_LE(l.peak, kQuiet) << frames << " frames";
}

void processAndExpectQuiet(Plugin& p, int32_t frames) {
    fillOutputs(p, frames, kSentinel);
    ASSERT_TRUE(p.processBlock(frames));
    expectQuiet(p, frames);
}

// Blocks until `seconds` have passed; every one finite and bounded. The RMS of the loudest.
double playFor(Plugin& p, double rate, int32_t block, double seconds,
               std::span<const MidiEvent> first = {}) {
    const int64_t frames = int64_t(seconds * rate);
    double loudest = 0.0;
    for (int64_t done = 0; done < frames; done += block) {
        fillOutputs(p, block, kSentinel);
        EXPECT_TRUE(p.processBlock(block, done == 0 ? first : std::span<const MidiEvent>{}));
        const Level l = measure(p, block);
        EXPECT_TRUE(l.finite);
        EXPECT_LT(l.peak, kBound);
        loudest = std::max(loudest, l.rms);
    }
    return loudest;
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
    const MidiEvent release[] = {{0, 0x80, 64, 0}};
    // Sound while 64 is held; the fill again some time after its release.
    auto playNotes = [&](Plugin& p, double rate, int32_t block) {
        EXPECT_GT(playFor(p, rate, block, 0.25, notes), kSoundFloor);
        playFor(p, rate, block, kReleaseSeconds, release);
        processAndExpectQuiet(p, block);
    };

    a->start();
    playNotes(*a, 48000.0, 512);
    a->suspend();

    // The second cycle: the host changes rate and block size while suspended.
    a->configure(44100.0, 256);
    a->resume();
    playNotes(*a, 44100.0, 256);

    // A second instance alongside the first.
    options.sampleRate = 96000.0;
    auto b = loadKovra(options);
    ASSERT_TRUE(b);
    b->start();
    processAndExpectQuiet(*b, 512);
    playNotes(*a, 44100.0, 256);
    a->suspend();
    a->close();
    playNotes(*b, 96000.0, 512);
    b.reset();
    a.reset();

    // Loading again after every instance was closed and unloaded.
    auto c = loadKovra();
    ASSERT_TRUE(c);
    c->start();
    processAndExpectQuiet(*c, 512);
    playNotes(*c, 48000.0, 512);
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
            processAndExpectQuiet(*p, c.frames);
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
// takes them all on the audio thread, never writes past the block, stays finite and bounded,
// and falls silent after an all-notes-off.
TEST(KovraHost, HostileEventsStayInsideTheBlock) {
    constexpr int32_t kBlock = 256;
    constexpr int32_t kPast = 64; // samples after the block that must keep the sentinel
    auto p = startKovra(kBlock);
    ASSERT_TRUE(p);
    std::vector<MidiEvent> events;
    for (int32_t i = 0; i < 400; ++i) {
        events.push_back({(i % 7 == 0) ? -50000 : i * 977, static_cast<uint8_t>(0x80 + i % 128),
                          static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 7)});
    }
    for (int round = 0; round < 4; ++round) {
        fillOutputs(*p, kBlock + kPast, kSentinel);
        ASSERT_TRUE(p->processBlock(kBlock, events));
        const Level l = measure(*p, kBlock);
        EXPECT_TRUE(l.finite);
        EXPECT_LT(l.peak, 64.0f) << "whatever the controllers set";
        for (int32_t ch = 0; ch < 2; ++ch) {
            std::span<float> out = p->output(ch, kBlock + kPast);
            for (int32_t i = 0; i < kBlock; ++i)
                ASSERT_NE(out[size_t(i)], kSentinel) << "channel " << ch << " frame " << i;
            for (int32_t i = kBlock; i < kBlock + kPast; ++i)
                ASSERT_EQ(out[size_t(i)], kSentinel) << "channel " << ch << " frame " << i;
        }
    }
    // All notes off on every channel, then the sound dies away.
    std::vector<MidiEvent> off;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        off.push_back({0, static_cast<uint8_t>(0xB0 + ch), 64, 0}); // sustain up
        off.push_back({0, static_cast<uint8_t>(0xB0 + ch), 123, 0});
    }
    playFor(*p, 48000.0, kBlock, 8.0, off);
    processAndExpectQuiet(*p, kBlock);
    p->suspend();
    p->close();
}

// The default sound at every host rate from 22.05 to 192 kHz and block sizes from 1 to 4096:
// a held note sounds at its pitch, finite and bounded, and falls silent after its release.
TEST(KovraHost, PlaysAtEveryRateAndBlockSize) {
    struct Case {
        double rate;
        int32_t block;
    };
    std::vector<Case> cases;
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        cases.push_back({rate, 512});
    for (int32_t block : {1, 2, 37, 64, 256, 1000, 4096})
        cases.push_back({48000.0, block});
    cases.push_back({22050.0, 4096});
    cases.push_back({192000.0, 1});
    cases.push_back({192000.0, 4096});
    const MidiEvent on[] = {{0, 0x90, 69, 100}};
    const MidiEvent off[] = {{0, 0x80, 69, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        auto p = startKovra(c.block, c.rate);
        ASSERT_TRUE(p);
        playFor(*p, c.rate, c.block, 0.2, on);
        // 0.2 s of the held note, collected block by block from the left channel.
        std::vector<float> held;
        const int64_t want = int64_t(0.2 * c.rate);
        while (int64_t(held.size()) < want) {
            ASSERT_TRUE(p->processBlock(c.block));
            std::span<float> left = p->output(0, c.block);
            held.insert(held.end(), left.begin(), left.end());
        }
        held.resize(size_t(want));
        double sum = 0.0;
        for (float s : held) {
            ASSERT_TRUE(std::isfinite(s));
            ASSERT_LT(std::fabs(s), kBound);
            sum += double(s) * s;
        }
        EXPECT_GT(std::sqrt(sum / double(held.size())), kSoundFloor);
        const auto amplitudeAt = [&](double hz) {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < held.size(); ++i) {
                const double w = 2.0 * std::numbers::pi * hz * double(i) / c.rate;
                re += held[i] * std::cos(w);
                im += held[i] * std::sin(w);
            }
            return 2.0 * std::hypot(re, im) / double(held.size());
        };
        const double at = amplitudeAt(440.0);
        EXPECT_GT(at, 3.0 * amplitudeAt(415.3)) << "a semitone down";
        EXPECT_GT(at, 3.0 * amplitudeAt(466.2)) << "a semitone up";
        playFor(*p, c.rate, c.block, kReleaseSeconds, off);
        processAndExpectQuiet(*p, c.block);
    }
}

// The index of the host parameter with this name; -1 when there is none.
int32_t findParameter(Plugin& p, const std::string& name) {
    for (int32_t i = 0; i < p.getEffect()->numParams; ++i) {
        char text[512] = {};
        p.dispatch(vst::effGetParamName, i, 0, text);
        if (name == text)
            return i;
    }
    return -1;
}

// A chord held for a while and let go: the left and right outputs one after the other.
std::vector<float> renderChord(Plugin& p, int32_t block) {
    const MidiEvent on[] = {{0, 0x90, 48, 100}, {0, 0x90, 55, 100}, {0, 0x90, 64, 100}};
    const MidiEvent off[] = {{0, 0x80, 48, 0}, {0, 0x80, 55, 0}, {0, 0x80, 64, 0}};
    std::vector<float> left, right;
    for (int32_t n = 0; n < 64; ++n) {
        std::span<const MidiEvent> events;
        if (n == 0)
            events = on;
        else if (n == 40)
            events = off;
        EXPECT_TRUE(p.processBlock(block, events));
        std::span<float> l = p.output(0, block);
        std::span<float> r = p.output(1, block);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double largest = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, double(std::fabs(a[i] - b[i])));
    return largest;
}

// What a host does when it saves a project and opens it again: it takes the bank chunk of an
// instance whose sound was changed and hands it to a new instance, which then plays the
// changed sound, not the default one. Each render starts on a fresh instance, so the voices
// start from the same state.
TEST(KovraHost, BankChunkCarriesAChangedSoundToANewInstance) {
    constexpr int32_t kBlock = 512;
    auto plain = startKovra(kBlock);
    ASSERT_TRUE(plain);
    const std::vector<float> defaultSound = renderChord(*plain, kBlock);

    auto changed = startKovra(kBlock);
    ASSERT_TRUE(changed);
    const int32_t cutoff = findParameter(*changed, "Filter Cutoff");
    ASSERT_GE(cutoff, 0);
    vst::AEffect* e = changed->getEffect();
    const float moved = e->getParameter(e, cutoff) > 0.5f ? 0.1f : 0.9f;
    e->setParameter(e, cutoff, moved);
    void* data = nullptr;
    const intptr_t size = changed->dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    ASSERT_NE(data, nullptr);
    // The plug-in owns the chunk only until its next call, as a host expects.
    const std::vector<char> saved(static_cast<char*>(data), static_cast<char*>(data) + size);
    const std::vector<float> changedSound = renderChord(*changed, kBlock);

    auto reopened = startKovra(kBlock);
    ASSERT_TRUE(reopened);
    std::vector<char> bytes = saved;
    EXPECT_NE(reopened->dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data()), 0);
    vst::AEffect* r = reopened->getEffect();
    EXPECT_FLOAT_EQ(r->getParameter(r, cutoff), e->getParameter(e, cutoff));
    const std::vector<float> reopenedSound = renderChord(*reopened, kBlock);

    double loudest = 0.0;
    for (float s : reopenedSound) {
        ASSERT_TRUE(std::isfinite(s));
        loudest = std::max(loudest, double(std::fabs(s)));
    }
    EXPECT_GT(loudest, kSoundFloor);
    EXPECT_LT(largestDifference(reopenedSound, changedSound), 1e-6);
    EXPECT_GT(largestDifference(reopenedSound, defaultSound), 0.05);
}

// A host's two threads at once: blocks with chords run on the loader's audio thread while this
// thread, as the host's GUI, automates every parameter, reads them, changes and names programs,
// asks for idle, and suspends and resumes; at a low and a high rate, with small and large
// blocks. Every block stays finite and bounded.
TEST(KovraHost, GuiCallsWhileTheAudioThreadRendersBlocks) {
    struct Case {
        double rate;
        int32_t block;
    };
    for (const Case& c : {Case{48000.0, 256}, Case{22050.0, 4096}, Case{192000.0, 64}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block);
        auto p = startKovra(c.block, c.rate);
        ASSERT_TRUE(p);
        const int32_t n = c.block;
        std::atomic<int64_t> badSamples{0}, badBlocks{0}, loudSamples{0};
        vstrender::AudioThreadHooks hooks;
        hooks.events = [n](int64_t block, std::vector<MidiEvent>& events) {
            // A chord struck every eight blocks somewhere inside the block, let go four later.
            for (uint8_t key : {48, 55, 60, 64}) {
                if (block % 8 == 0)
                    events.push_back({static_cast<int32_t>(block % n), 0x90, key, 100});
                else if (block % 8 == 4)
                    events.push_back({0, 0x80, key, 0});
            }
        };
        hooks.inspect = [&](int64_t, Plugin& plugin) {
            if (plugin.getOutputCount() != 2)
                ++badBlocks;
            for (int32_t ch = 0; ch < plugin.getOutputCount(); ++ch)
                for (float s : plugin.output(ch, n)) {
                    badSamples += std::isfinite(s) ? 0 : 1;
                    // Whatever the automation sets, resonance and drive among it.
                    loudSamples += std::fabs(s) < 64.0f ? 0 : 1;
                }
        };
        // Faster than real time: more blocks meet the GUI calls in the same time.
        ASSERT_TRUE(p->startAudioThread(n, hooks, 4.0));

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
        EXPECT_EQ(loudSamples, 0);

        // The plug-in came through: it renders on this thread again and closes.
        fillOutputs(*p, n, kSentinel);
        ASSERT_TRUE(p->processBlock(n));
        for (int32_t ch = 0; ch < 2; ++ch)
            for (float s : p->output(ch, n))
                ASSERT_TRUE(std::isfinite(s) && s != kSentinel);
        p->close();
        EXPECT_EQ(p->getEffect(), nullptr);
    }
}

// Counts allocations made on threads that ask for it, through the sanitizers' allocator hooks
// (ASan and TSan builds; a plain build has none). The hook runs inside malloc, so the flag is in
// the test program's own thread-local storage, which allocates nothing.
using MallocHook = void (*)(const volatile void*, size_t);
using FreeHook = void (*)(const volatile void*);
extern "C" int __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook)
    __attribute__((weak));
thread_local bool countAllocations = false;
std::atomic<int64_t> countedAllocations{0};
void onAllocation(const volatile void*, size_t) {
    if (countAllocations)
        ++countedAllocations;
}
void onFree(const volatile void*) {}

// A host's audio thread is often new to the library when the first blocks come, and its first
// use of anything the library keeps per thread must not allocate there: blocks with and without
// events, on a thread that has never called the plug-in.
TEST(KovraHost, TheAudioThreadsFirstBlocksAllocateNothing) {
    if (!__sanitizer_install_malloc_and_free_hooks)
        GTEST_SKIP() << "no allocator hooks in this build";
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(&onAllocation, &onFree) != 0;
    ASSERT_TRUE(installed);
    constexpr int32_t kFrames = 256;
    auto p = startKovra(kFrames);
    ASSERT_TRUE(p);
    // Warmed up on this thread: the host's buffers and the plug-in's first block.
    ASSERT_TRUE(p->processBlock(kFrames));
    const MidiEvent chord[] = {{0, 0x90, 60, 100}, {7, 0x90, 64, 100}, {9, 0xB0, 1, 64}};
    const MidiEvent release[] = {{0, 0x80, 60, 0}, {0, 0x80, 64, 0}};
    int64_t counted = -1;
    std::thread audio([&] {
        countAllocations = true;
        for (int block = 0; block < 8; ++block) {
            if (block == 0)
                p->processBlock(kFrames, chord);
            else if (block == 4)
                p->processBlock(kFrames, release);
            else
                p->processBlock(kFrames);
        }
        countAllocations = false;
        counted = countedAllocations.exchange(0);
    });
    audio.join();
    EXPECT_EQ(counted, 0);
}

} // namespace

// A host that answers "supplyIdle" and never calls idle (effIdle is deprecated in VST 2.4, and
// Ardour 7 behaves so): the program changes it sends are still heard, carried out by the idle
// timer off the audio thread, with a real timer thread and an audio thread of its own.
#include "framework/core/TextCopy.h"
#include "platform/os/Files.h"
#include "platform/os/TimerSlots.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/FxpRig.h"
#include "tests/support/MidiEvents.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_os::TestFolder;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCutoff = fxprig::Product::kCutoffRow;
constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 128;

intptr_t promisesIdle(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    if (opcode == vst::audioMasterVersion)
        return 2400;
    if (opcode == vst::audioMasterCanDo)
        return std::string(static_cast<const char*>(ptr)) == "supplyIdle" ? 1 : 0;
    return 0;
}

// The product with its factory folder below `pluginFolder`, on the real timer backend.
class IdlelessHostKovra : public Kovra_c {
public:
    explicit IdlelessHostKovra(const std::string& folder) : Kovra_c(&promisesIdle) {
        copyString(pluginFolder, folder.c_str(), kTextSize);
        pluginFolderKnown = true;
    }
};

// How bright a sounding block is: the RMS of its first difference over its RMS. A low cutoff
// leaves the partials near the fundamental, a high one lets the upper partials through. Below
// the level of a sounding note the block counts as silent (-1).
double brightness(const std::vector<float>& block) {
    double level = 0.0, slope = 0.0;
    for (size_t i = 1; i < block.size(); ++i) {
        level += double(block[i]) * block[i];
        const double d = double(block[i]) - block[i - 1];
        slope += d * d;
    }
    constexpr double kSounding = 1e-3; // RMS
    return level > kSounding * kSounding * double(block.size()) ? std::sqrt(slope / level) : -1.0;
}

class HostIdleMissingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two presets told apart by their cutoff, written by the product itself.
        const std::string folder = plugin / "Kovra 3 Banks";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/KovraFREE").c_str(), 0700), 0);
        fxprig::Product writer;
        writer.start();
        for (const auto& [name, cutoff] : {std::pair{"a dark.fxp", 0.1f}, {"b bright.fxp", 0.9f}}) {
            writer.setParameter(kCutoff, cutoff);
            ASSERT_TRUE(writer.writeFxp(0, (folder + "/KovraFREE/" + name).c_str()));
        }
    }

    // Plays a note in each plug-in on an audio thread of its own, paced as a host's, and plays
    // it again whenever it has ended (a load ends the notes that sound); `heard[i]` is the
    // brightness of plug-in i's last sounding block. `events` go to the first.
    void startAudio(std::vector<Synth*> synths) {
        audio = std::thread([this, synths] {
            std::vector<float> l(kBlock), r(kBlock);
            float* outs[2] = {l.data(), r.data()};
            MidiEvents note{{0x90, 48, 100}};
            std::vector<bool> silent(synths.size(), true);
            while (!stop.load()) {
                if (MidiEvents* e = events.exchange(nullptr))
                    synths[0]->processEvents(e->get());
                for (size_t i = 0; i < synths.size(); ++i) {
                    if (silent[i])
                        synths[i]->processEvents(note.get());
                    synths[i]->processReplacing(nullptr, outs, kBlock);
                    const double b = brightness(l);
                    silent[i] = b < 0.0;
                    if (!silent[i])
                        heard[i].store(b);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(2900)); // 128 frames
            }
        });
    }
    void TearDown() override {
        stop = true;
        if (audio.joinable())
            audio.join();
    }
    // The median brightness of plug-in `which` over the next 100 ms.
    double settled(size_t which = 0) {
        std::vector<double> seen;
        for (int i = 0; i < 20; ++i) {
            seen.push_back(heard[which].load());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::nth_element(seen.begin(), seen.begin() + 10, seen.end());
        return seen[10];
    }
    // Milliseconds from now until the sound passes `threshold` (upwards or downwards); -1 when
    // it does not within two seconds.
    double untilHeard(double threshold, bool brighter, size_t which = 0) {
        const auto start = Clock::now();
        const std::atomic<double>& b = heard[which];
        const bool ok =
            waitFor([&] { return brighter ? b.load() > threshold : b.load() < threshold; },
                    std::chrono::milliseconds(2000));
        return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
    }

    TestFolder plugin;
    TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    std::thread audio;
    std::atomic<bool> stop{false};
    static constexpr size_t kMostPlugins = 8;
    std::atomic<double> heard[kMostPlugins] = {};
    std::atomic<MidiEvents*> events{nullptr};
};

TEST_F(HostIdleMissingTest, ProgramChangesAreHeardWithinATenthOfASecond) {
    IdlelessHostKovra s(plugin.path());
    s.open();
    s.setSampleRate(kRate);
    s.setBlockSize(kBlock);
    s.resume();
    ASSERT_EQ(s.getProgram(), 0);
    startAudio({&s});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double dark = settled();
    ASSERT_GT(dark, 0.0) << "the note sounds";

    // The host's program change, on its own thread.
    s.dispatcher(vst::effSetProgram, 0, 1, nullptr, 0.0f);
    const double toBright = untilHeard(dark * 3.0, true);
    EXPECT_GE(toBright, 0.0) << "effSetProgram never heard";
    EXPECT_LE(toBright, 100.0) << "effSetProgram heard after " << toBright << " ms";
    const double bright = settled();
    ASSERT_GT(bright, dark * 3.0);

    // A MIDI program change back to the first program, on the audio thread.
    MidiEvents change{{0xC0, 0, 0}};
    events = &change;
    const double toDark = untilHeard(std::sqrt(dark * bright), false);
    EXPECT_GE(toDark, 0.0) << "the MIDI program change never heard";
    EXPECT_LE(toDark, 100.0) << "the MIDI program change heard after " << toDark << " ms";
    // One dark block can come early on its own (a note played again starts from its attack):
    // the sound settles dark and the program follows, or the change was never carried out.
    EXPECT_LT(settled(), std::sqrt(dark * bright));
    EXPECT_TRUE(waitFor([&] { return s.getProgram() == 0; }, std::chrono::milliseconds(2000)))
        << "the program is still " << s.getProgram();
    stop = true;
    audio.join();
    s.close();
}

// Every plug-in object of a host process gets its idle timer, however many there are: a project
// with six synth tracks hears every track's program change, and the tracks close in any order
// while the timer still fires for the others.
TEST_F(HostIdleMissingTest, SixPluginsInOneProcessEachHearTheirProgramChange) {
    constexpr size_t kPlugins = 6;
    static_assert(kPlugins <= kMostPlugins);
    std::vector<std::unique_ptr<IdlelessHostKovra>> synths;
    std::vector<Synth*> playing;
    for (size_t i = 0; i < kPlugins; ++i) {
        synths.push_back(std::make_unique<IdlelessHostKovra>(plugin.path()));
        Synth& s = *synths.back();
        s.open();
        s.setSampleRate(kRate);
        s.setBlockSize(kBlock);
        s.resume();
        EXPECT_TRUE(s.isIdleDriven()) << i;
        playing.push_back(&s);
    }
    EXPECT_EQ(os::timersInUse(), 1) << "timers of one period share a slot";
    startAudio(playing);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t i = 0; i < kPlugins; ++i) {
        const double dark = settled(i);
        ASSERT_GT(dark, 0.0) << "plug-in " << i << "'s note sounds";
        synths[i]->dispatcher(vst::effSetProgram, 0, 1, nullptr, 0.0f);
        const double toBright = untilHeard(dark * 3.0, true, i);
        EXPECT_GE(toBright, 0.0) << "plug-in " << i << " never heard effSetProgram";
        EXPECT_LE(toBright, 100.0) << "plug-in " << i << " heard it after " << toBright << " ms";
    }
    stop = true;
    audio.join();

    // Closed in mixed order while the timer fires for the rest, each with a program change
    // queued for its idle.
    for (const size_t i : {3u, 0u, 5u, 1u, 4u, 2u}) {
        for (auto& s : synths)
            if (s)
                s->dispatcher(vst::effSetProgram, 0, 0, nullptr, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        synths[i]->close();
        synths[i].reset();
    }
    EXPECT_EQ(os::timersInUse(), 0) << "the last close frees the slot";
}

} // namespace

// The product under load, in-process: a host thread that automates every host parameter as fast
// as it can while the audio thread plays and renders, and program and bank chunks set while the
// audio thread plays and takes automation on its own thread. Run under ThreadSanitizer too:
// nothing the audio thread uses may be raced.
#include "instrument/Kovra.h"

#include "tests/support/KovraRig.h"
#include "tests/support/MidiEvents.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 256; // 5.3 ms at 48 kHz

class LoadedKovra : public KovraRig {
public:
    int32_t visibleRows() const { return hostParameters.getVisibleRows(); }
    void send(std::initializer_list<MidiEvents::Message> messages) {
        MidiEvents e(messages);
        processEvents(e.get());
    }
    void block() {
        float* outs[2] = {left.data(), right.data()};
        processReplacing(nullptr, outs, kBlock);
    }
    bool finite() const {
        auto ok = [](float x) { return std::isfinite(x); };
        return std::all_of(left.begin(), left.end(), ok) &&
               std::all_of(right.begin(), right.end(), ok);
    }
    std::vector<uint8_t> chunk(bool program) {
        void* data = nullptr;
        const int32_t size = getChunk(&data, program);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }

    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

// How long a block holds up the audio thread, without what a busy machine takes from it
// (preemption, a virtual processor's steal time), which no plug-in can help: the thread's own
// processor time in the block, or the whole wall time when the thread slept in it (waited for
// a lock).
class BlockTimer {
public:
    void start() {
        wall = Clock::now();
        work = cpuTime();
        sleeps = voluntarySwitches();
    }
    Ms stop() const {
        if (voluntarySwitches() != sleeps)
            return Ms(Clock::now() - wall);
        return cpuTime() - work;
    }

private:
    static Ms cpuTime() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return Ms(double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6);
    }
    static long voluntarySwitches() {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        return r.ru_nvcsw;
    }
    Clock::time_point wall;
    Ms work{0.0};
    long sleeps = 0;
};

// A host thread sets every host parameter in turn, as fast as it can, for 1.5 s while the audio
// thread renders 256-frame blocks with a chord held. Each change also posts its controller
// feedback ("MIDI CC Mode" is "receive+send"), so the to-audio queue never runs dry: every block
// must still end within 10 ms (as BlockTimer measures it).
TEST(KovraUnderLoad, AHostThatAutomatesEveryParameterNeverHoldsABlockPast10Ms) {
    LoadedKovra k;
    k.start(kRate, kBlock);
    k.send({{0, {0x90, 48, 100}}, {0, {0x90, 55, 100}}, {0, {0x90, 60, 100}}, {0, {0x90, 64, 90}}});
    k.block();
    std::atomic<int64_t> sets{0};
    // Both stop at once, so a block that the automation holds up ends when it stops.
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    std::thread automation([&] {
        const int32_t rows = k.visibleRows();
        for (uint32_t i = 0; Clock::now() < end; ++i) {
            k.setParameter(int32_t(i % uint32_t(rows)), float((i * 37u) % 101u) / 100.0f);
            sets.fetch_add(1, std::memory_order_relaxed);
        }
    });
    Ms longest{0.0};
    int64_t blocks = 0;
    bool allFinite = true;
    BlockTimer timer;
    while (Clock::now() < end) {
        timer.start();
        k.block();
        longest = std::max(longest, timer.stop());
        allFinite = allFinite && k.finite();
        ++blocks;
    }
    automation.join();
    EXPECT_GT(sets.load(), int64_t(10) * k.visibleRows()) << "the automation ran";
    EXPECT_GT(blocks, 100);
    EXPECT_TRUE(allFinite);
    EXPECT_LT(longest.count(), 10.0) << "the longest block, ms";
}

// Program and bank chunks set on the host's thread while the audio thread plays notes and takes
// automation between its blocks, as Ardour sends it: the chunks stop the part's notes, and the
// voice table and the current part stay the audio thread's to use.
TEST(KovraUnderLoad, ChunksSetWhileNotesPlayAndTheAudioThreadAutomates) {
    LoadedKovra k;
    k.start(kRate, kBlock);
    const std::vector<uint8_t> program = k.chunk(true);
    const std::vector<uint8_t> bank = k.chunk(false);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(bank.empty());
    std::atomic<bool> done{false};
    bool allFinite = true;
    std::thread audio([&] {
        for (uint8_t i = 0; !done.load(); ++i) {
            const uint8_t key = uint8_t(48 + i % 24);
            k.send({{0, {0x90, key, 100}}, {10, {0x80, uint8_t(48 + (i + 12) % 24), 0}}});
            k.setParameter(int32_t(i % uint32_t(k.visibleRows())), float(i % 100) / 100.0f);
            k.block();
            allFinite = allFinite && k.finite();
        }
    });
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> p = program;
        EXPECT_EQ(k.setChunk(p.data(), int32_t(p.size()), true), int32_t(p.size()));
        std::vector<uint8_t> b = bank;
        EXPECT_GT(k.setChunk(b.data(), int32_t(b.size()), false), 0);
    }
    done = true;
    audio.join();
    EXPECT_TRUE(allFinite);
}

} // namespace

// Cost of the whole plug-in through its host entries: 8 held voices of the default sound (an
// 8-note chord), processReplacing over blocks of 512 frames at 48 kHz, as time per sample of
// the stereo output; and what a host waits for when it opens one more instance and resumes it.
#include "platform/os/CpuFeatures.h"
#include "tests/support/KovraRig.h"
#include "tests/support/MidiEvents.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32_t kBlock = 512;
constexpr float kRate = 48000.0f;

// Arg 0: the kernels' baseline instruction set, forced; 1: the CPU's own choice.
void BM_PluginEightVoices(benchmark::State& state) {
    if (state.range(0) == 0)
        os::forceSimdLevelForTest(os::SimdLevel::kBaseline);
    KovraRig k;
    k.start(kRate, kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    float* outs[2] = {left.data(), right.data()};
    MidiEvents chord{{0x90, 48, 100}, {0x90, 52, 100}, {0x90, 55, 100}, {0x90, 60, 100},
                     {0x90, 64, 100}, {0x90, 67, 100}, {0x90, 72, 100}, {0x90, 76, 100}};
    k.processEvents(chord.get());
    // Past the attack: the sustain holds for ever, so every block has all 8 voices.
    for (int32_t i = 0; i < 100; ++i)
        k.processReplacing(nullptr, outs, kBlock);
    for (auto _ : state) {
        k.processReplacing(nullptr, outs, kBlock);
        benchmark::DoNotOptimize(left[kBlock - 1]);
        benchmark::ClobberMemory();
    }
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(os::simdLevel() == os::SimdLevel::kAvx2
                       ? "8 voices, default sound, 48 kHz, AVX2"
                       : "8 voices, default sound, 48 kHz, baseline");
    os::clearSimdLevelForTest();
}
BENCHMARK(BM_PluginEightVoices)->Arg(0)->Arg(1);

// A further instance beside one already running at the host's rate: construction, open, the
// rate, the block size and resume, then its teardown.
void BM_OpenAndResume(benchmark::State& state) {
    KovraRig running;
    running.start(kRate, kBlock);
    for (auto _ : state) {
        KovraRig k;
        k.start(kRate, kBlock);
        benchmark::ClobberMemory();
    }
    state.SetLabel("beside an instance at 48 kHz");
}
BENCHMARK(BM_OpenAndResume)->Unit(benchmark::kMillisecond);

} // namespace

// Cost of the state-variable filter's kernels (mono, stereo, FM) per filter type over one
// 256-sample block, reported as time per sample; and of a chunk's voices' filters one at a time
// against side by side in lanes, as time per voice-sample.
#include "modules/FilterSV3.h"

#include "modules/FilterLanes.h"
#include "platform/os/CpuFeatures.h"
#include "platform/os/DenormalGuard.h"
#include "tests/support/FilterRig.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFrames = FilterRig::kFrames;

void writeInput(InBuffer2_c& b, int32_t channels, uint32_t seed) {
    b.beginBlock(kFrames);
    writeNoise(b, kFrames, channels, 0.5f, seed);
}

void writeZeros(InBuffer2_c& b) {
    const std::vector<float> zeros(kFrames, 0.0f);
    b.beginBlock(kFrames);
    writeBlock(b, zeros.data(), nullptr, kFrames);
}

enum Layout { kMono, kStereo, kFm };

// One filter of a given type as a voice wires it, its control rows set once and its note
// started.
struct TimedFilter : FilterRig {
    TimedFilter(int32_t type, Layout layout) : FilterRig(44100.0f, type) {
        for (int32_t k = 0; k < kSteps; ++k) {
            cutoff[k] = 0.4f + 0.01f * float(k);
            resonance[k] = 0.6f;
            level[k] = 0.8f;
        }
        start();
        filter.setFmMode(layout == kFm ? 1 : 0);
    }

    // The input stays written across blocks, so a block costs the kernel and the output's block
    // start only.
    void block() {
        output.beginBlock(kFrames);
        filter.processBlock(kFrames);
        benchmark::DoNotOptimize(output.slot(0)[kFrames - 1]);
        benchmark::ClobberMemory();
    }
};

void reportPerSample(benchmark::State& state, int32_t type) {
    state.counters["per_sample"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    static const char* const kNames[FilterSV3_c::kTypeCount] = {"LP12", "LP24", "HP12", "HP24",
                                                                "BP12", "BP24", "BR12", "BR24"};
    state.SetLabel(kNames[type - 1]);
}

void filterBlock(benchmark::State& state, Layout layout) {
    const int32_t type = int32_t(state.range(0));
    TimedFilter rig(type, layout);
    writeInput(rig.input, layout == kStereo ? 2 : 1, 1);
    writeInput(rig.fm, 1, 3);
    for (auto _ : state)
        rig.block();
    reportPerSample(state, type);
}

void BM_FilterMono(benchmark::State& state) {
    filterBlock(state, kMono);
}
void BM_FilterStereo(benchmark::State& state) {
    filterBlock(state, kStereo);
}
void BM_FilterFm(benchmark::State& state) {
    filterBlock(state, kFm);
}

BENCHMARK(BM_FilterMono)->DenseRange(FilterSV3_c::kLP12, FilterSV3_c::kBR24);
BENCHMARK(BM_FilterStereo)->DenseRange(FilterSV3_c::kLP12, FilterSV3_c::kBR24);
BENCHMARK(BM_FilterFm)->DenseRange(FilterSV3_c::kLP12, FilterSV3_c::kBR24);

// A mono filter fed exact zeros after 5 s of them (range 1 = 0), against the same filter fed
// noise (range 1 = 1). In the host's float mode (range 2 = 0) the silent filter's state has
// decayed into subnormal numbers; in the render entries' mode (range 2 = 1) it is flushed to 0.
void BM_FilterAfterSilence(benchmark::State& state) {
    const int32_t type = int32_t(state.range(0));
    const bool signal = state.range(1) != 0;
    std::optional<os::DenormalGuard> floatMode;
    if (state.range(2) != 0)
        floatMode.emplace();
    TimedFilter rig(type, kMono);
    writeInput(rig.input, 1, 1);
    for (int32_t b = 0; b < 8; ++b)
        rig.block();
    if (!signal) {
        writeZeros(rig.input);
        for (int32_t b = 0; b < 5 * 44100 / kFrames; ++b)
            rig.block();
    }
    for (auto _ : state)
        rig.block();
    reportPerSample(state, type);
    state.SetLabel(std::string(type == FilterSV3_c::kLP12 ? "LP12" : "LP24") +
                   (signal ? ", signal" : ", after 5 s of zeros") +
                   (floatMode ? ", render mode" : ", host mode"));
}
BENCHMARK(BM_FilterAfterSilence)
    ->ArgsProduct({{FilterSV3_c::kLP12, FilterSV3_c::kLP24}, {0, 1}, {0, 1}});

// A chunk of several voices' filters of one type and layout (range 0, 1), each with its own
// input: one at a time (range 3 = 0), or side by side at the baseline level (1) or the CPU's own
// (2), for range 2 voices.
void BM_FilterVoices(benchmark::State& state) {
    const int32_t type = int32_t(state.range(0));
    const Layout layout = Layout(state.range(1));
    const int32_t voices = int32_t(state.range(2));
    const int32_t mode = int32_t(state.range(3));
    if (mode == 1)
        os::forceSimdLevelForTest(os::SimdLevel::kBaseline);
    std::vector<std::unique_ptr<TimedFilter>> rigs;
    for (int32_t v = 0; v < voices; ++v) {
        rigs.push_back(std::make_unique<TimedFilter>(type, layout));
        writeInput(rigs.back()->input, 1, uint32_t(2 * v + 1));
        writeInput(rigs.back()->fm, 1, uint32_t(2 * v + 2));
    }
    FilterLanes_c lanes;
    for (auto _ : state) {
        for (const auto& r : rigs)
            r->output.beginBlock(kFrames);
        if (mode != 0)
            lanes.begin();
        for (const auto& r : rigs)
            lanes.process(r->filter, kFrames);
        lanes.finish();
        benchmark::DoNotOptimize(rigs.back()->output.slot(0)[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    os::clearSimdLevelForTest();
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kFrames * voices), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    static const char* const kModes[] = {"one at a time", "side by side, baseline",
                                         "side by side, CPU's level"};
    state.SetLabel(std::string(type == FilterSV3_c::kLP12 ? "LP12" : "BR24") +
                   (layout == kFm ? " FM, " : ", ") + kModes[mode]);
}
BENCHMARK(BM_FilterVoices)
    ->ArgsProduct({{FilterSV3_c::kLP12, FilterSV3_c::kBR24}, {kMono, kFm}, {2, 3, 8}, {0, 1, 2}});

} // namespace

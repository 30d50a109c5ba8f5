// Cost of the ring modulator and of the distortion's shapes over one 256-sample block, reported
// as time per sample. The distortion runs in place (the voice's way), into a separate output, and
// on stereo content.
#include "modules/DistSimp1.h"
#include "modules/RingMod.h"

#include "tests/support/ModuleRig.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kSteps = kFrames / kControlTick;

void setUp(InBuffer2_c& b, const char* name, int32_t channels) {
    b.setup(name, kFrames, channels, fillPattern(), kDenormalTableSize, true, true);
}

void writeInput(InBuffer2_c& b, int32_t channels, uint32_t seed) {
    b.beginBlock(kFrames);
    writeNoise(b, kFrames, channels, 1.0f, seed);
}

void perSample(benchmark::State& state) {
    state.counters["per_sample"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void BM_RingMod(benchmark::State& state) {
    ParaSetCell cell;
    RingMod_c ring;
    InBuffer2_c a, b, output;
    std::array<float, kSteps> level{}, mix{};
    for (int32_t k = 0; k < kSteps; ++k) {
        level[k] = 0.5f + 0.01f * float(k);
        mix[k] = 0.7f - 0.01f * float(k);
    }
    setUp(a, "a", 1);
    setUp(b, "b", 1);
    setUp(output, "out", 1);
    ring.defineParameters(cell, 1);
    ring.setInputBuffer(&a);
    ring.setSecondInputBuffer(&b);
    ring.setOutputBuffer(0, &output, 0);
    ring.setModulationBuffers(level.data(), mix.data());
    ring.setSampleRate(44100.0f);
    ring.startNote(0, Note_c(60, 100), false);
    writeInput(a, 1, 1);
    writeInput(b, 1, 2);
    for (auto _ : state) {
        output.beginBlock(kFrames);
        ring.processBlock(kFrames);
        benchmark::DoNotOptimize(output.slot(0)[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

enum Layout { kInPlace, kApart, kStereo };

// In place the input is shaped again on every iteration and settles near the curve's fixed
// points; Hard and Soft keep it bounded and clear of denormals, so the cost stays that of a
// fresh block. Modula adds, so it runs apart only.
void BM_Distortion(benchmark::State& state) {
    const int32_t type = int32_t(state.range(0));
    const Layout layout = Layout(state.range(1));
    NoOwner owner;
    ParaSetCell cell;
    DistSimp1_c dist;
    InBuffer2_c input, output;
    std::array<float, kSteps> intensity{}, gain{};
    intensity.fill(0.6f);
    gain.fill(0.8f);
    setUp(input, "in", 2);
    setUp(output, "out", 2);
    dist.attach(&owner, nullptr);
    dist.defineParameters(cell, 1);
    dist.setInputBuffer(&input);
    dist.setOutputBuffer(0, layout == kInPlace ? &input : &output, 0);
    dist.setModulationBuffers(intensity.data(), gain.data());
    dist.setSampleRate(44100.0f);
    dist.setParameterValue(0, DistSimp1_c::kType, type);
    dist.setParameterValue(0, DistSimp1_c::kIntense, 60);
    dist.startNote(0, Note_c(60, 100), false);
    writeInput(input, layout == kStereo ? 2 : 1, 3);
    for (auto _ : state) {
        if (layout != kInPlace)
            output.beginBlock(kFrames);
        dist.processBlock(kFrames);
        benchmark::DoNotOptimize((layout == kInPlace ? input : output).slot(0)[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    perSample(state);
    static const char* const kTypes[] = {"Hard", "Soft", "Modula"};
    static const char* const kLayouts[] = {"in place", "apart", "stereo"};
    state.SetLabel(std::string(kTypes[type]) + " " + kLayouts[layout]);
}

BENCHMARK(BM_RingMod);
BENCHMARK(BM_Distortion)
    ->ArgsProduct({{DistSimp1_c::kHard, DistSimp1_c::kSoft}, {kInPlace, kApart, kStereo}})
    ->Args({DistSimp1_c::kModula, kApart});

} // namespace

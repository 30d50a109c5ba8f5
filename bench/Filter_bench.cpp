// Cost of the state-variable filter's kernels (mono, stereo, FM) per filter type over one
// 256-sample block, reported as time per sample.
#include "modules/FilterSV3.h"

#include "framework/core/Denormal.h"
#include "framework/engine/InBuffer2.h"
#include "platform/os/DenormalGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>

namespace {

constexpr int32_t kFrames = 256;
constexpr int32_t kSteps = kFrames / VariatorBase_c::kControlStep;

// The product's anti-denormal fill.
const float* fillPattern() {
    return denormalTable();
}

class NoOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c*, int32_t, int32_t) override {}
};

void fillNoise(InBuffer2_c& b, int32_t channels, std::mt19937& random) {
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    b.beginBlock(kFrames);
    if (channels == 2) {
        float* l = nullptr;
        float* r = nullptr;
        b.openStereoWrite(&l, &r);
        for (int32_t i = 0; i < kFrames; ++i) {
            l[i] = u(random);
            r[i] = u(random);
        }
        b.closeStereoWrite();
    } else {
        float* d = nullptr;
        b.openMonoWrite(&d, false);
        for (int32_t i = 0; i < kFrames; ++i)
            d[i] = u(random);
        b.closeMonoWrite();
    }
}

void fillZeros(InBuffer2_c& b) {
    b.beginBlock(kFrames);
    float* d = nullptr;
    b.openMonoWrite(&d, false);
    std::fill(d, d + kFrames, 0.0f);
    b.closeMonoWrite();
}

enum Layout { kMono, kStereo, kFm };

// One filter of a given type as a voice wires it, its control rows set once.
struct FilterRig {
    explicit FilterRig(int32_t type, Layout layout) {
        for (int32_t k = 0; k < kSteps; ++k) {
            cutoff[k] = 0.4f + 0.01f * float(k);
            resonance[k] = 0.6f;
            level[k] = 0.8f;
        }
        input.setup("in", kFrames, 2, fillPattern(), kDenormalTableSize, true, true);
        fm.setup("fm", kFrames, 1, fillPattern(), kDenormalTableSize, true, true);
        output.setup("out", kFrames, 2, fillPattern(), kDenormalTableSize, true, true);
        filter.attach(&owner, nullptr);
        filter.defineParameters(cell, 1);
        filter.setInputBuffer(&input);
        filter.setSecondInputBuffer(&fm);
        filter.setOutputBuffer(0, &output, 0);
        filter.setSampleRate(44100.0f);
        filter.setModulationBuffers(cutoff.data(), resonance.data(), level.data(), balance.data());
        filter.setParameterValue(0, FilterSV3_c::kType, type);
        filter.startNote(0, Note_c(60, 100), false);
        filter.setFmMode(layout == kFm ? 1 : 0);
    }

    // The input stays written across blocks, so a block costs the kernel and the output's
    // block start only.
    void block() {
        output.beginBlock(kFrames);
        filter.processBlock(kFrames);
        benchmark::DoNotOptimize(output.slot(0)[kFrames - 1]);
        benchmark::ClobberMemory();
    }

    NoOwner owner;
    ParaSetCell cell;
    FilterSV3_c filter;
    InBuffer2_c input, fm, output;
    std::array<float, kSteps> cutoff{}, resonance{}, level{}, balance{};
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
    FilterRig rig(type, layout);
    std::mt19937 random(1);
    fillNoise(rig.input, layout == kStereo ? 2 : 1, random);
    fillNoise(rig.fm, 1, random);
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
    FilterRig rig(type, kMono);
    std::mt19937 random(1);
    fillNoise(rig.input, 1, random);
    for (int32_t b = 0; b < 8; ++b)
        rig.block();
    if (!signal) {
        fillZeros(rig.input);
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

} // namespace

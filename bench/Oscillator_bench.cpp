// Cost of the oscillator's block render, a wave bank's re-mix and the shared table build.
#include "modules/OscDigital3.h"
#include "modules/WaveROM3.h"
#include "platform/os/CpuFeatures.h"
#include "tests/support/ModuleRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int32_t kBlock = kChunkFrames;
constexpr int32_t kSteps = kBlock / kControlTick;

struct Bank {
    NoOwner owner;
    ParaSetCell cell;
    WaveROM3C_c bank;
    Bank() {
        bank.attach(&owner, nullptr);
        bank.init(true);
        bank.defineParameters(cell, 1);
    }
};

// How the block is read: sample by sample (the reference, and the baseline instruction set's
// path), or in closed-form steps of 8 with AVX2, which matches it bit for bit.
enum Path { kReference, kAvx2 };

// One oscillator rendering 256-sample blocks at a pitch input of range(0) / 16, read the way
// range(1) names.
void BM_OscillatorBlock(benchmark::State& state) {
    const auto path = Path(state.range(1));
    if (!os::forceSimdLevelForTest(path == kAvx2 ? os::SimdLevel::kAvx2
                                                 : os::SimdLevel::kBaseline)) {
        state.SkipWithError("no AVX2 on this machine");
        return;
    }
    Bank b;
    ParaSetCell oscCell;
    OscDigital3_c osc;
    InBuffer2_c out;
    float amplitude[kSteps], pitch[kSteps], pulseWidth[kSteps];
    std::fill(amplitude, amplitude + kSteps, 1.0f);
    std::fill(pitch, pitch + kSteps, float(state.range(0)) / 16.0f);
    std::fill(pulseWidth, pulseWidth + kSteps, 1.0f);
    osc.defineParameters(oscCell, 1);
    osc.attach(&b.owner, nullptr);
    osc.setSampleRate(44100.0f);
    osc.setInputs(&b.bank, amplitude, pitch, pulseWidth, nullptr);
    // The product's work buffer: its refill at each block start is one copy of the 256-float
    // pattern, so the time measured is the oscillator's.
    out.setup("osc", kBlock, 1, denormalTable(), kDenormalTableSize, false, false);
    osc.setOutputBuffer(0, &out, 0);
    osc.renderReferenceForTest(path == kReference);
    osc.startNote(0, Note_c(60, 100), false);
    for (auto _ : state) {
        out.beginBlock(kBlock);
        osc.render(kBlock);
        benchmark::DoNotOptimize(out.slot(0)[kBlock - 1]);
    }
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    os::clearSimdLevelForTest();
}
BENCHMARK(BM_OscillatorBlock)
    ->ArgNames({"pitch", "path"})
    ->ArgsProduct({{-16, 0, 5, 16}, {kReference, kAvx2}});

// A change of "Balance": all 40 bands mixed again and published.
void BM_BankRemix(benchmark::State& state) {
    Bank b;
    b.bank.setParameterValue(0, WaveROM3C_c::kRange2, 2);
    int32_t balance = 0;
    for (auto _ : state) {
        b.bank.setParameterValue(0, WaveROM3C_c::kBalance, balance);
        balance = (balance + 37) % 101;
        benchmark::DoNotOptimize(b.bank.mixTable(0)[1]);
    }
}
BENCHMARK(BM_BankRemix);

// What every open and every rate change pays: 30 waves x 40 bands.
void BM_SharedTableBuild(benchmark::State& state) {
    const float rate = float(state.range(0));
    for (auto _ : state) {
        auto set = WaveROM3_c::buildTableSet(rate, &WaveROM3C_c::waveRule);
        benchmark::DoNotOptimize(set.get());
    }
}
BENCHMARK(BM_SharedTableBuild)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

} // namespace

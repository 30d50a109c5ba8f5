// Cost of the noise source's block render in each colour.
#include "framework/engine/InBuffer2.h"
#include "modules/OscNoiseWPB.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int32_t kBlock = kChunkFrames;
// One amplitude value per control tick: a 256-sample block with 8-sample ticks takes 32, so the
// array handed to setInputs must hold at least that many.
constexpr int32_t kSteps = kBlock / kControlTick;
constexpr float kZero[1] = {0.0f};

// One noise source rendering 256-sample blocks in colour range(0).
void BM_NoiseBlock(benchmark::State& state) {
    ParaSetCell cell;
    OscNoiseWPB_c noise;
    InBuffer2_c out;
    float amplitude[kSteps];
    std::fill(amplitude, amplitude + kSteps, 0.5f);
    noise.defineParameters(cell, 1);
    noise.setSampleRate(44100.0f);
    noise.setInputs(amplitude, nullptr);
    noise.setParameterValue(0, OscNoiseWPB_c::kMode, int32_t(state.range(0)));
    out.setup("noise", kBlock, 1, kZero, 1, false, false);
    noise.setOutputBuffer(0, &out, 0);
    noise.startNote(0, Note_c(60, 100), false);
    for (auto _ : state) {
        // Each iteration has to open a new block before rendering into it, so the block start is
        // part of the measured time.
        out.beginBlock(kBlock);
        noise.render(kBlock);
        benchmark::DoNotOptimize(out.slot(0)[kBlock - 1]);
    }
    // The rate is samples per second and kInvert turns it into seconds per sample: 1000 iterations
    // in 1 ms are 256000 samples, shown as about 3.9n.
    state.counters["ns/sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NoiseBlock)
    ->Arg(OscNoiseWPB_c::kWhite)
    ->Arg(OscNoiseWPB_c::kPink)
    ->Arg(OscNoiseWPB_c::kBrown);

} // namespace

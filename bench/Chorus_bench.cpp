// Cost of the chorus over one 256-sample block: one LFO and two taps or three LFOs and four taps,
// from mono or stereo input, one sample at a time (the baseline) or a control step at once
// (AVX2), reported as time per sample.
#include "modules/Chorus1.h"

#include "platform/os/CpuFeatures.h"

#include "tests/support/ModuleRig.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kFrames = 256;

// The input stays written across iterations, so each one is the render and the output's block
// start only. The line and the taps run on from block to block, rebase included.
void BM_Chorus(benchmark::State& state) {
    const bool threeLfo = state.range(0) != 0;
    const bool stereo = state.range(1) != 0;
    const bool wide = state.range(2) != 0;
    if (!os::forceSimdLevelForTest(wide ? os::SimdLevel::kAvx2 : os::SimdLevel::kBaseline)) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    NoOwner owner;
    ParaSetCell cell;
    ParaSetCell lfoCells[Chorus1_c::kLfoCount];
    Chorus1_c chorus;
    InBuffer2_c input, output;
    input.setup("EffBuf0", kFrames, 2, denormalTable(), kDenormalTableSize, false, true);
    output.setupExternal("OutBuf", kFrames, 2, denormalTable(), kDenormalTableSize);
    std::vector<float> left(kFrames), right(kFrames);
    float* channels[2] = {left.data(), right.data()};
    output.setChannelPointers(channels);
    for (int32_t k = 0; k < Chorus1_c::kLfoCount; ++k) {
        chorus.getLfo(k)->attach(&owner, nullptr);
        chorus.getLfo(k)->defineParameters(lfoCells[k], 1);
        chorus.getLfo(k)->setSampleRate(44100.0f);
    }
    chorus.attach(&owner, nullptr);
    chorus.defineParameters(cell, 1);
    chorus.setInputBuffer(&input);
    chorus.setOutputBuffer(0, &output, 0);
    chorus.setSampleRate(44100.0f);
    chorus.startNote(0, Note_c(60, 100), false);
    chorus.setParameterValue(0, Chorus1_c::kMode, threeLfo ? 1 : 0);
    chorus.applyParameter(-1);
    chorus.resume();

    input.beginBlock(kFrames);
    writeNoise(input, kFrames, stereo ? 2 : 1, 0.5f, 1);
    for (auto _ : state) {
        output.beginBlock(kFrames);
        chorus.processBlock(kFrames);
        benchmark::DoNotOptimize(left[kFrames - 1]);
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    state.SetLabel(std::string(threeLfo ? "three LFOs" : "one LFO") +
                   (stereo ? ", stereo in" : ", mono in") + (wide ? ", AVX2" : ", baseline"));
    os::clearSimdLevelForTest();
}

BENCHMARK(BM_Chorus)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

} // namespace

// Cost of one product voice rendering a 256-sample chunk as the instrument renders it: the
// control ticks and the audio, plain (two oscillators, distortion, filter) or with everything
// on (ring modulator, noise as FM source, three matrix routes stepped every tick).
#include "tests/support/VoiceRig.h"

#include <benchmark/benchmark.h>

namespace {

using G = KovraGlo_c;

void BM_VoiceChunk(benchmark::State& state) {
    const bool everything = state.range(0) != 0;
    voice_rig::VoiceRig<> rig;
    rig.wave(0, voice_rig::kSawtooth);
    rig.wave(1, voice_rig::kSawtooth);
    rig.set(G::kDetune, 80);
    rig.set(G::kEnvDepth, 40);
    if (everything) {
        rig.set(G::kRingModOn, 1);
        rig.set(G::kRingModMix, 50);
        rig.set(G::kFilterFmSource, G::kFmNoise);
        rig.set(G::kFilterFmDepth, 30);
        const int32_t routes[][2] = {{G::kSourceLfo1, G::kDestOsc1Pitch},
                                     {G::kSourceAmpEnvelope, G::kDestCutoff},
                                     {G::kSourceFilterEnvelope, G::kDestOsc2Symmetry}};
        for (int32_t i = 0; i < 3; ++i) {
            rig.set(G::kModSource1 + i, routes[i][0]);
            rig.set(G::kModAmount1 + i, 2000);
            rig.set(G::kModDest1 + i, routes[i][1]);
        }
    }
    // The sustain holds for ever: every chunk is a sounding one.
    rig.start(0);
    for (auto _ : state) {
        rig.chunk(voice_rig::kChunk);
        benchmark::DoNotOptimize(rig.effBuf0.slot(0)[voice_rig::kChunk - 1]);
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(voice_rig::kChunk),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(everything ? "ring, noise FM, 3 routes" : "plain");
}

BENCHMARK(BM_VoiceChunk)->Arg(0)->Arg(1);

} // namespace

// Cost of the modulators producing one second of control ticks for a user that renews at the
// end of each segment. The user takes each segment in one step, so what is timed is the
// modulators' own work: the voice's per-tick additions cost the same whatever the modulator.
#include "modules/LFO.h"
#include "modules/Modulator.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr float kSampleRate = 44100.0f;                   // Hz
constexpr int32_t kTicksPerSecond = 44100 / kControlTick; // 5512

struct Outputs {
    float value = 0.0f;
    float slope = 0.0f;
    int32_t steps = 0;
};

// The voice's tick loop with each run of ticks taken at once: a segment is advanced to its end
// (or to the end of the ticks) in one addition, then renewed at a count of 0.
float runTicks(Modulator_c& m, Outputs& out, int32_t ticks, int64_t& segments) {
    float sum = 0.0f;
    while (ticks > 0) {
        const int32_t f = out.steps < ticks ? out.steps : ticks;
        out.value += out.slope * float(f);
        sum += out.value;
        ticks -= f;
        out.steps -= f;
        if (out.steps <= 0) {
            m.nextSegment();
            ++segments;
            if (out.steps <= 0)
                out.steps = kHoldSteps;
        }
    }
    return sum;
}

// Time per second of ticks, and the segments each second took.
void report(benchmark::State& state, int64_t segments) {
    state.SetItemsProcessed(state.iterations() * kTicksPerSecond);
    state.counters["segments"] =
        benchmark::Counter(double(segments), benchmark::Counter::kAvgIterations);
}

void prepare(Modulator_c& m, ParaSetCell& cell, Outputs& out) {
    m.defineParameters(cell, 1);
    m.setSampleRate(kSampleRate);
    m.connectOutputs(&out.value, &out.slope, &out.steps);
}

void BM_EnvelopeSecond(benchmark::State& state) {
    ParaSetCell cell;
    EnvADSFR_c env;
    Outputs out;
    prepare(env, cell, out);
    env.setParameterValue(0, EnvADSFR_c::kAttackTime, 200); // 0.2 s
    env.setParameterValue(0, EnvADSFR_c::kDecayTime, 300);  // 0.3 s
    env.setParameterValue(0, EnvADSFR_c::kSustainLevel, 500);
    env.setParameterValue(0, EnvADSFR_c::kFadeTime, -800);   // falls over 2.01 s
    env.setParameterValue(0, EnvADSFR_c::kReleaseTime, 200); // 0.2 s
    int64_t segments = 0;
    for (auto _ : state) {
        env.noteOn(0, Note_c(60, 100), false, false);
        float sum = runTicks(env, out, kTicksPerSecond * 3 / 4, segments);
        env.noteOff();
        sum += runTicks(env, out, kTicksPerSecond / 4, segments);
        benchmark::DoNotOptimize(sum);
    }
    report(state, segments);
}
BENCHMARK(BM_EnvelopeSecond);

template <typename T> void BM_LfoSecond(benchmark::State& state) {
    ParaSetCell cell;
    T lfo;
    Outputs out;
    prepare(lfo, cell, out);
    lfo.setParameterValue(0, LFOSimp_c::kWaveform, int32_t(state.range(0)));
    lfo.setParameterValue(0, LFOSimp_c::kDivision, kDivisionFirst);
    lfo.setParameterValue(0, LFOSimp_c::kFrequency, 500); // 5 Hz
    lfo.noteOn(0, Note_c(60, 100), false, false);
    int64_t segments = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(runTicks(lfo, out, kTicksPerSecond, segments));
    report(state, segments);
}
BENCHMARK_TEMPLATE(BM_LfoSecond, LFO_c)->Arg(LFOSimp_c::kSine)->Arg(LFOSimp_c::kNoise);
BENCHMARK_TEMPLATE(BM_LfoSecond, LFOSimp_c)->Arg(LFOSimp_c::kSine);

} // namespace

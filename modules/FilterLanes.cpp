// The held filter blocks: what each voice's block reads, the lane kernels (4 or 8 voices, in the
// baseline instruction set and in AVX2, chosen at every run from the CPU's level), and the adds
// into the outputs in the voices' order.
#include "modules/FilterLanes.h"

// The wide vectors pass only between functions that are always inlined: no call that takes or
// returns one is ever made, so the ABI change the compiler warns of (reported where the
// instantiations end, hence for the whole file and the arithmetic it includes) never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "framework/engine/InBuffer2.h"
#include "modules/FilterSV3Step.h"
#include "platform/os/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kLanes = FilterLanes_c::kLanes;

// The lanes' block: sample-major signals and control rows (sample or tick i of lane l at
// [i][l]), what the ticks make of the rows, and the filters' states.
struct LaneBlock {
    alignas(64) float input[kChunkFrames][kLanes];
    alignas(64) float fm[kChunkFrames][kLanes];
    // What each voice adds into its output, voice by voice: the filtered sample times its level.
    alignas(64) double contribution[kLanes][kChunkFrames];
    alignas(32) float cutoff[kControlValues][kLanes];
    alignas(32) float resonance[kControlValues][kLanes];
    alignas(32) float levelTarget[kControlValues][kLanes];
    alignas(32) float tickCoefficient[kControlValues][kLanes];
    alignas(32) float tickDamping[kControlValues][kLanes];
    alignas(64) double low1[kLanes], high1[kLanes], band1[kLanes];
    alignas(64) double low2[kLanes], high2[kLanes], band2[kLanes];
    alignas(32) float level[kLanes], levelStep[kLanes], smoothed[kLanes];
    alignas(32) float scale[kLanes], coefficient[kLanes], damping[kLanes];
};

template <class V, class T> [[gnu::always_inline]] inline V load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T> [[gnu::always_inline]] inline void put(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// The kernel loop of FilterSV3_c over kGroups groups of L's lanes, interleaved: each group's
// chain of dependent operations runs while the others wait for theirs. The ticks' coefficient
// work, which does not wait for the filters, runs first.
template <int32_t kType, class L, int32_t kGroups, bool kFm>
[[gnu::always_inline]] inline void runLanes(LaneBlock& b, int32_t count) {
    using D = typename L::D;
    using F = typename L::F;
    constexpr int32_t W = L::kCount;
    const int32_t ticks = (count + kControlTick - 1) / kControlTick;
    for (int32_t g = 0; g < kGroups; ++g) {
        const F scale = load<F>(b.scale + g * W);
        F coefficient = load<F>(b.coefficient + g * W);
        F damping = load<F>(b.damping + g * W);
        for (int32_t k = 0; k < ticks; ++k) {
            damping = filter_sv3::dampingOf<L>(load<F>(b.resonance[k] + g * W));
            const F power = filter_sv3::cutoffPower<L>(load<F>(b.cutoff[k] + g * W));
            coefficient = filter_sv3::nextCoefficient<L>(coefficient, power, scale);
            put(b.tickCoefficient[k] + g * W, coefficient);
            put(b.tickDamping[k] + g * W, damping);
        }
        put(b.coefficient + g * W, coefficient);
        put(b.damping + g * W, damping);
    }

    filter_sv3::Stage<L> s1[kGroups], s2[kGroups];
    F lvl[kGroups], lvlStep[kGroups], smoothed[kGroups];
    for (int32_t g = 0; g < kGroups; ++g) {
        s1[g] = {load<D>(b.low1 + g * W), load<D>(b.high1 + g * W), load<D>(b.band1 + g * W)};
        s2[g] = {load<D>(b.low2 + g * W), load<D>(b.high2 + g * W), load<D>(b.band2 + g * W)};
        lvl[g] = load<F>(b.level + g * W);
        lvlStep[g] = load<F>(b.levelStep + g * W);
        smoothed[g] = load<F>(b.smoothed + g * W);
    }
    for (int32_t start = 0, k = 0; start < count; start += kControlTick, ++k) {
        D q[kGroups], f[kGroups], gain[kGroups];
        F coefficient[kGroups];
        for (int32_t g = 0; g < kGroups; ++g) {
            lvlStep[g] = filter_sv3::rampStep<L>(load<F>(b.levelTarget[k] + g * W), lvl[g]);
            coefficient[g] = load<F>(b.tickCoefficient[k] + g * W);
            const F pass = coefficient[g] * (2.0f - coefficient[g]);
            q[g] = L::widen(load<F>(b.tickDamping[k] + g * W));
            f[g] = L::widen(pass);
            gain[g] = L::widen(1.0f - pass * 0.5f); // the high-pass types' gain
        }
        // The tick's contributions, turned voice by voice once the tick is done.
        D tile[kControlTick][kGroups];
        const int32_t samples = std::min(kControlTick, count - start);
        for (int32_t j = 0; j < samples; ++j) {
            for (int32_t g = 0; g < kGroups; ++g) {
                lvl[g] += lvlStep[g];
                const D x = L::widen(load<F>(b.input[start + j] + g * W));
                if constexpr (kFm) {
                    const D sum = filter_sv3::fmSample<kType, L>(s1[g], s2[g], x,
                                                                 load<F>(b.fm[start + j] + g * W),
                                                                 smoothed[g], coefficient[g], q[g]);
                    tile[j][g] = sum * 0.5 * L::widen(lvl[g]);
                } else {
                    const D y = filter_sv3::tick<kType, L>(s1[g], s2[g], x, f[g], q[g], gain[g]);
                    tile[j][g] = y * L::widen(lvl[g]);
                }
            }
        }
        for (int32_t g = 0; g < kGroups; ++g)
            for (int32_t l = 0; l < W; ++l)
                for (int32_t j = 0; j < samples; ++j)
                    b.contribution[g * W + l][start + j] = tile[j][g][l];
    }
    for (int32_t g = 0; g < kGroups; ++g) {
        put(b.low1 + g * W, s1[g].low);
        put(b.high1 + g * W, s1[g].high);
        put(b.band1 + g * W, s1[g].band);
        put(b.low2 + g * W, s2[g].low);
        put(b.high2 + g * W, s2[g].high);
        put(b.band2 + g * W, s2[g].band);
        put(b.level + g * W, lvl[g]);
        put(b.levelStep + g * W, lvlStep[g]);
        put(b.smoothed + g * W, smoothed[g]);
    }
}

using LaneKernel = void (*)(LaneBlock&, int32_t);

// The same loop compiled for each instruction set, over its registers' width: AVX2 only inside
// its own functions, so that nothing they share with the baseline callers carries it.
struct Baseline {
    using L = filter_sv3::Lanes2;
    template <int32_t kType, int32_t kGroups, bool kFm>
    static void run(LaneBlock& b, int32_t count) {
        runLanes<kType, L, kGroups, kFm>(b, count);
    }
};
struct Avx2 {
    using L = filter_sv3::Lanes4;
    template <int32_t kType, int32_t kGroups, bool kFm>
    [[gnu::target("avx2")]] static void run(LaneBlock& b, int32_t count) {
        runLanes<kType, L, kGroups, kFm>(b, count);
    }
};

// For 4 voices or 8.
template <class Isa, int32_t kVoices, bool kFm> struct TypeKernels {
    static constexpr int32_t kGroups = kVoices / Isa::L::kCount;
    static constexpr LaneKernel kByType[FilterSV3_c::kTypeCount] = {
        &Isa::template run<1, kGroups, kFm>, &Isa::template run<2, kGroups, kFm>,
        &Isa::template run<3, kGroups, kFm>, &Isa::template run<4, kGroups, kFm>,
        &Isa::template run<5, kGroups, kFm>, &Isa::template run<6, kGroups, kFm>,
        &Isa::template run<7, kGroups, kFm>, &Isa::template run<8, kGroups, kFm>,
    };
};

template <class Isa> LaneKernel kernelFor(bool fm, bool wide, int32_t type) {
    const int32_t t = type - FilterSV3_c::kLP12;
    if (fm)
        return wide ? TypeKernels<Isa, 8, true>::kByType[t] : TypeKernels<Isa, 4, true>::kByType[t];
    return wide ? TypeKernels<Isa, 8, false>::kByType[t] : TypeKernels<Isa, 4, false>::kByType[t];
}

} // namespace

struct FilterLanes_c::Store : LaneBlock {};

FilterLanes_c::FilterLanes_c() : store(std::make_unique<Store>()) {}

FilterLanes_c::~FilterLanes_c() = default;

void FilterLanes_c::process(FilterSV3_c& filter, int32_t count) {
    if (!collecting) {
        filter.processBlock(count);
        return;
    }
    // A filter held already renders that block before it plans another.
    for (int32_t p = 0; p < heldCount; ++p) {
        if (held[p].filter == &filter) {
            flush();
            break;
        }
    }
    FilterSV3_c::BlockPlan plan;
    if (!filter.planBlock(count, plan))
        return;
    if (!hold(filter, plan)) {
        flush();
        filter.renderPlanned(plan);
    }
}

bool FilterLanes_c::hold(FilterSV3_c& f, const FilterSV3_c::BlockPlan& plan) {
    using Layout = FilterSV3_c::Layout;
    InBuffer2_c* output = f.currentOutput.buffer;
    // Only a mono output is written in place; the others go through a scratch.
    if (plan.layout == Layout::kStereo || output->hasStereoContent() || output->hasSixContent())
        return false;
    if (heldCount == kLanes ||
        (heldCount > 0 && (plan.type != heldPlan.type || plan.layout != heldPlan.layout ||
                           plan.count != heldPlan.count)))
        flush();

    // Opened as the block's kernel opens them; where one fails, nothing renders.
    const bool fm = plan.layout == Layout::kFm;
    const float* x = nullptr;
    const float* m = nullptr;
    float* out = nullptr;
    if (!f.inputBuffer->openMonoRead(&x, true) ||
        (fm && !f.secondInputBuffer->openMonoRead(&m, true)) || !output->openMonoWrite(&out, false))
        return true;
    output->closeMonoWrite();

    Store& b = *store;
    const int32_t lane = heldCount;
    const int32_t n = plan.count;
    for (int32_t i = 0; i < n; ++i)
        b.input[i][lane] = x[i];
    if (fm)
        for (int32_t i = 0; i < n; ++i)
            b.fm[i][lane] = m[i];

    for (int32_t k = 0; k * kControlTick < n; ++k) {
        b.cutoff[k][lane] = f.cutoffBuffer[k];
        b.resonance[k][lane] = f.resonanceBuffer[k];
        b.levelTarget[k][lane] = f.levelBuffer[k];
    }
    b.scale[lane] = f.coefficientScale;
    b.coefficient[lane] = f.cutoffCoefficient;
    b.damping[lane] = f.damping;

    b.low1[lane] = f.leftStage1.low;
    b.high1[lane] = f.leftStage1.high;
    b.band1[lane] = f.leftStage1.band;
    b.low2[lane] = f.leftStage2.low;
    b.high2[lane] = f.leftStage2.high;
    b.band2[lane] = f.leftStage2.band;
    b.level[lane] = f.level;
    b.levelStep[lane] = f.levelStep;
    b.smoothed[lane] = f.fmSmoothed;

    heldPlan = plan;
    held[heldCount++] = Held{&f, out};
    ++heldTotal;
    return true;
}

void FilterLanes_c::finish() {
    flush();
    collecting = false;
}

void FilterLanes_c::flush() {
    if (heldCount == 0)
        return;
    Store& b = *store;
    const int32_t n = heldPlan.count;
    const int32_t ticks = (n + kControlTick - 1) / kControlTick;
    const bool wide = heldCount > 4;
    const int32_t width = wide ? 8 : 4;
    // The empty lanes run a silent filter at rest.
    for (int32_t lane = heldCount; lane < width; ++lane) {
        for (int32_t i = 0; i < n; ++i)
            b.input[i][lane] = b.fm[i][lane] = 0.0f;
        for (int32_t k = 0; k < ticks; ++k)
            b.cutoff[k][lane] = b.resonance[k][lane] = b.levelTarget[k][lane] = 0.0f;
        b.low1[lane] = b.high1[lane] = b.band1[lane] = 0.0;
        b.low2[lane] = b.high2[lane] = b.band2[lane] = 0.0;
        b.level[lane] = b.levelStep[lane] = b.smoothed[lane] = 0.0f;
        b.scale[lane] = b.coefficient[lane] = b.damping[lane] = 0.0f;
    }

    const bool fm = heldPlan.layout == FilterSV3_c::Layout::kFm;
    const LaneKernel kernel = os::simdLevel() == os::SimdLevel::kAvx2
                                  ? kernelFor<Avx2>(fm, wide, heldPlan.type)
                                  : kernelFor<Baseline>(fm, wide, heldPlan.type);
    kernel(b, n);

    for (int32_t p = 0; p < heldCount; ++p) {
        // Each voice's samples in the order the voices rendered, each rounded as it lands.
        float* __restrict out = held[p].out;
        const double* __restrict contribution = b.contribution[p];
        for (int32_t i = 0; i < n; ++i)
            out[i] = float(out[i] + contribution[i]);

        // The state goes back as the kernel leaves it; a bad input sample spoils this block only.
        FilterSV3_c& f = *held[p].filter;
        f.leftStage1 = FilterSV3_c::Stage{b.low1[p], b.high1[p], b.band1[p]};
        f.leftStage2 = FilterSV3_c::Stage{b.low2[p], b.high2[p], b.band2[p]};
        for (FilterSV3_c::Stage* stage :
             {&f.leftStage1, &f.leftStage2, &f.rightStage1, &f.rightStage2})
            filter_sv3::clearIfNotFinite(*stage);
        f.fmSmoothed = std::isfinite(b.smoothed[p]) ? b.smoothed[p] : 0.0f;
        f.cutoffCoefficient = b.coefficient[p];
        f.damping = b.damping[p];
        f.level = b.level[p];
        f.levelStep = b.levelStep[p];
    }
    heldCount = 0;
}

// State-variable filter: parameters, note start, the block dispatcher and the 24 kernels.
#include "modules/FilterSV3.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr const char* kTypeList = "LP12LP24HP12HP24BP12BP24BR12BR24";
constexpr float kReferenceRate = 44100.0f; // Hz at which the coefficient scale is 0.2

enum class Tap { kLow, kHigh, kBand, kNotch };

// What a filter type takes from its stages; the types come in pairs, 12 dB then 24 dB.
template <int32_t kType> struct Traits {
    static constexpr Tap kTap = Tap((kType - 1) / 2);
    static constexpr bool kTwoStages = kType % 2 == 0;
    static constexpr bool kHighPass = kTap == Tap::kHigh;
    // The low state of the first stage is held to +-1 for LP12 and BR12, +-0.75 otherwise.
    static constexpr double kFirstLimit =
        (kType == FilterSV3_c::kLP12 || kType == FilterSV3_c::kBR12) ? 1.0 : 0.75;
    // The second stage of HP24 and BP24 runs unclamped.
    static constexpr bool kClampSecond = kType == FilterSV3_c::kLP24 || kType == FilterSV3_c::kBR24;
};

template <Tap kTap> inline double tap(const FilterSV3_c::Stage& s) {
    if constexpr (kTap == Tap::kLow)
        return s.low;
    else if constexpr (kTap == Tap::kHigh)
        return s.high;
    else if constexpr (kTap == Tap::kBand)
        return s.band;
    else
        return s.high + s.low;
}

template <bool kClamp>
inline void integrate(FilterSV3_c::Stage& s, double x, double c, double d, double g, double limit) {
    s.high = (x - s.low - d * s.band) * g;
    s.band += c * s.high;
    const double low = s.low + c * s.band;
    if constexpr (kClamp)
        s.low = clampKeepNaN(low, -limit, limit);
    else
        s.low = low;
}

// One sample through one channel's stages; the output tap.
template <int32_t kType>
inline double tick(FilterSV3_c::Stage& first, FilterSV3_c::Stage& second, double x, double c,
                   double d, double g) {
    using T = Traits<kType>;
    integrate<true>(first, x, c, d, g, T::kFirstLimit);
    if constexpr (!T::kTwoStages) {
        return tap<T::kTap>(first);
    } else {
        integrate<T::kClampSecond>(second, tap<T::kTap>(first), c, 1.0, 1.0, 1.0);
        return tap<T::kTap>(second);
    }
}

// A control value that is not finite counts as the floor of its range (clampNonFiniteToLow for the
// cutoff and the resonance, 0 for the level): one bad value must not reach the state, where it
// would stay for the rest of the note.
inline float finiteOr(float value, float floor) {
    return std::isfinite(value) ? value : floor;
}

// A state that is not finite after a block starts again from rest.
inline void clearIfNotFinite(FilterSV3_c::Stage& s) {
    if (!std::isfinite(s.low + s.high + s.band))
        s = FilterSV3_c::Stage{};
}

// The frequency power of a cutoff on the 0..1 scale: close to 2^(10v - 10).
inline float cutoffPower(float value) {
    const double a = double(clampNonFiniteToLow(value, 0.0f, 1.0f)) * 10.0 - 5.0;
    const float p = float(1.0 + 0.174502948013078 * a + 0.0157739370387826 * a * a +
                          0.00082312050791077 * a * a * a);
    const float p2 = p * p;
    return p2 * p2 / 32.0f;
}

} // namespace

const FilterSV3_c::Kernel FilterSV3_c::kMonoKernels[kTypeCount] = {
    &FilterSV3_c::renderMono<kLP12>, &FilterSV3_c::renderMono<kLP24>,
    &FilterSV3_c::renderMono<kHP12>, &FilterSV3_c::renderMono<kHP24>,
    &FilterSV3_c::renderMono<kBP12>, &FilterSV3_c::renderMono<kBP24>,
    &FilterSV3_c::renderMono<kBR12>, &FilterSV3_c::renderMono<kBR24>,
};
const FilterSV3_c::Kernel FilterSV3_c::kStereoKernels[kTypeCount] = {
    &FilterSV3_c::renderStereo<kLP12>, &FilterSV3_c::renderStereo<kLP24>,
    &FilterSV3_c::renderStereo<kHP12>, &FilterSV3_c::renderStereo<kHP24>,
    &FilterSV3_c::renderStereo<kBP12>, &FilterSV3_c::renderStereo<kBP24>,
    &FilterSV3_c::renderStereo<kBR12>, &FilterSV3_c::renderStereo<kBR24>,
};
const FilterSV3_c::Kernel FilterSV3_c::kFmKernels[kTypeCount] = {
    &FilterSV3_c::renderFm<kLP12>, &FilterSV3_c::renderFm<kLP24>, &FilterSV3_c::renderFm<kHP12>,
    &FilterSV3_c::renderFm<kHP24>, &FilterSV3_c::renderFm<kBP12>, &FilterSV3_c::renderFm<kBP24>,
    &FilterSV3_c::renderFm<kBR12>, &FilterSV3_c::renderFm<kBR24>,
};

FilterSV3_c::FilterSV3_c() = default;

void FilterSV3_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumnCount))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[kOffOn].defineOnOff("OffOn", 1);
    row[kType].defineList("Type ", "", kLP12, kBR24, 4, kLP12, kTypeList, nullptr);
    row[kCutoff].defineNumber("Cutoff", "", 4.0f, 40, 20000, 0, 20000, 0);
    row[kResonance].defineNumber("Resonance", "", 0.0f, 0, 100, 0, 0, 0);
    row[kRoutBal].defineNumber("RoutBal", "", 0.0f, -100, 100, 2, 0, 0);
    row[kCutKeyF].defineNumber("Cut KeyF", "", 0.0f, 0, 100, 2, 0, 0);
    parameterSet->replicateFirstRow();
}

void FilterSV3_c::setModulationBuffers(const float* cutoff, const float* resonance,
                                       const float* levels, const float* balances) {
    cutoffBuffer = cutoff;
    resonanceBuffer = resonance;
    levelBuffer = levels;
    balanceBuffer = balances;
    update();
}

void FilterSV3_c::prepare() {
    VariatorTone_c::prepare();
    ready = ready && cutoffBuffer && resonanceBuffer && levelBuffer && sampleRate > kLowestRate;
}

void FilterSV3_c::setSampleRate(float rate) {
    // A rate the base refuses must not reach the scale either: a NaN would stay in the
    // coefficient for good.
    if (!std::isfinite(rate) || rate <= 0.0f || rate > kMaxSampleRate)
        return;
    coefficientScale = clampKeepNaN(0.2f * kReferenceRate / rate, 0.02f, 0.2f);
    VariatorTone_c::setSampleRate(rate);
}

void FilterSV3_c::applyParameter(int32_t /*column*/) {
    const int32_t row = currentPart;
    if (!getParameterRow(row))
        return;
    float v = getParameterReal(row, kCutoff) * 0.00005f; // 1 / 20000 Hz
    v = applyKeyFollow(v, getParameterReal(row, kCutKeyF));
    if (v > 0.0f)
        cutoffBase = 1.0f - 0.18033688f * std::log(1.0f / v); // 1 + log2(v) / 8
    resonanceBase = getParameterReal(row, kResonance) * 0.01f;
    filterType = getParameterValue(row, kType);
}

float FilterSV3_c::getModulationBase(int32_t index) const {
    if (index == 0)
        return cutoffBase;
    if (index == 1)
        return resonanceBase;
    return 0.0f;
}

void FilterSV3_c::resetSignalState() {
    leftStage1 = leftStage2 = rightStage1 = rightStage2 = Stage{};
    level = 0.0f;
    balance = 1.0f;
    fmSmoothed = 1.0f;
}

void FilterSV3_c::startNote(int32_t part, Note_c note, bool legato) {
    VariatorTone_c::startNote(part, note, legato);
    if (!currentRow)
        return;
    if (legato) {
        // A legato start carries everything on, but a coefficient that no block has set yet must
        // still be taken unsmoothed.
        if (coefficientSet)
            firstBlock = false;
        return;
    }
    firstBlock = true;
    resetSignalState();
}

void FilterSV3_c::processBlock(int32_t count) {
    if (!ready)
        return;
    if (firstBlock) {
        cutoffCoefficient = cutoffPower(cutoffBuffer[0]);
        firstBlock = false;
        coefficientSet = true;
    }
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(inputBuffer && output); // the voice connects both
    if (inputBuffer->getLastWrite() == InBuffer2_c::kNothingOpened || count <= 0)
        return;

    const int32_t type = filterType;
    if (type < kLP12 || type > kBR24)
        return;
    count = std::min({count, kChunkFrames, inputBuffer->getFrames(), output->getFrames()});
    const Kernel* kernels = kMonoKernels;
    if (fmMode && secondInputBuffer) {
        kernels = kFmKernels;
        count = std::min(count, secondInputBuffer->getFrames());
    } else if (inputBuffer->hasStereoContent()) {
        kernels = kStereoKernels;
    }
    (this->*kernels[type - 1])(count);
}

void FilterSV3_c::renderPassThrough(int32_t count) {
    renderLevelPan(count, levelBuffer, balanceBuffer, &level, &balance);
}

template <int32_t kType> void FilterSV3_c::renderMono(int32_t count) {
    InBuffer2_c* output = currentOutput.buffer;
    const float* x = nullptr;
    float* out = nullptr;
    if (!inputBuffer->openMonoRead(&x, true) || !output->openMonoWrite(&out, false))
        return;
    runKernel<kType, Layout::kMono>(x, nullptr, nullptr, out, nullptr, count);
    output->closeMonoWrite();
}

template <int32_t kType> void FilterSV3_c::renderStereo(int32_t count) {
    InBuffer2_c* output = currentOutput.buffer;
    const float* xl = nullptr;
    const float* xr = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    if (!inputBuffer->openStereoRead(&xl, &xr) || !output->openStereoWrite(&left, &right))
        return;
    runKernel<kType, Layout::kStereo>(xl, xr, nullptr, left, right, count);
    output->closeStereoWrite();
}

// Stereo input content is taken as its mono mix here: the voice only ever feeds mono.
template <int32_t kType> void FilterSV3_c::renderFm(int32_t count) {
    InBuffer2_c* output = currentOutput.buffer;
    const float* x = nullptr;
    const float* m = nullptr;
    float* out = nullptr;
    if (!inputBuffer->openMonoRead(&x, true) || !secondInputBuffer->openMonoRead(&m, true) ||
        !output->openMonoWrite(&out, false))
        return;
    runKernel<kType, Layout::kFm>(x, nullptr, m, out, nullptr, count);
    output->closeMonoWrite();
}

template <int32_t kType, FilterSV3_c::Layout kLayout>
void FilterSV3_c::runKernel(const float* inLeft, const float* inRight, const float* fm,
                            float* outLeft, float* outRight, int32_t count) {
    using T = Traits<kType>;
    // The state lives in locals for the loop and goes back at the end.
    Stage l1 = leftStage1, l2 = leftStage2, r1 = rightStage1, r2 = rightStage2;
    float coefficient = cutoffCoefficient;
    float q = damping;
    float lvl = level;
    float lvlStep = levelStep;
    float smoothed = fmSmoothed;
    const float scale = coefficientScale;
    const float leftWeight = 2.0f - balance;
    const float rightWeight = balance;

    // A cutoff input equal to the step before's has the same power.
    uint32_t lastCutoff = 0;
    float power = 0.0f;
    for (int32_t start = 0, k = 0; start < count; start += kControlTick, ++k) {
        const float r = clampNonFiniteToLow(0.9f * resonanceBuffer[k], 0.0f, 0.9f);
        q = 1.0f - r * (2.0f - r);
        lvlStep = (finiteOr(levelBuffer[k], 0.0f) - lvl) * 0.125f;
        const uint32_t cutoffBits = std::bit_cast<uint32_t>(cutoffBuffer[k]);
        if (k == 0 || cutoffBits != lastCutoff) {
            lastCutoff = cutoffBits;
            power = cutoffPower(cutoffBuffer[k]);
        }
        coefficient = power * scale + 0.8f * coefficient;
        const float f = coefficient * (2.0f - coefficient);
        const float g = T::kHighPass ? 1.0f - f * 0.5f : 1.0f;
        const int32_t end = std::min(start + kControlTick, count);

        for (int32_t i = start; i < end; ++i) {
            lvl += lvlStep; // before use: the level meets its target on the eighth sample
            if constexpr (kLayout == Layout::kFm) {
                const double x = inLeft[i];
                const float mod = fm[i];
                double sum = 0.0;
                float hpGain = 1.0f;
                for (int32_t sub = 0; sub < 2; ++sub) {
                    smoothed = 0.75f * smoothed + 0.25f * mod;
                    const float t = 1.0f + 0.819f * smoothed;
                    // A NaN from the modulation lands on the floor.
                    const float dm = clampNaNToLow(coefficient * (t * t * t), 0.0001f, 1.0f);
                    const float c = dm * (2.0f - dm) * 0.5f;
                    if (T::kHighPass && sub == 0)
                        hpGain = 1.0f - c * 0.5f;
                    sum += tick<kType>(l1, l2, x, c, q, hpGain);
                }
                outLeft[i] = float(outLeft[i] + sum * 0.5 * lvl);
            } else {
                const double y = tick<kType>(l1, l2, inLeft[i], f, q, g);
                if constexpr (kLayout == Layout::kMono) {
                    outLeft[i] = float(outLeft[i] + y * lvl);
                } else {
                    const double yr = tick<kType>(r1, r2, inRight[i], f, q, g);
                    outLeft[i] = float(outLeft[i] + y * lvl * leftWeight);
                    outRight[i] = float(outRight[i] + yr * lvl * rightWeight);
                }
            }
        }
    }

    // A bad input sample spoils this block only.
    for (Stage* stage : {&l1, &l2, &r1, &r2})
        clearIfNotFinite(*stage);
    if (!std::isfinite(smoothed))
        smoothed = 0.0f;
    leftStage1 = l1;
    leftStage2 = l2;
    rightStage1 = r1;
    rightStage2 = r2;
    cutoffCoefficient = coefficient;
    damping = q;
    level = lvl;
    levelStep = lvlStep;
    fmSmoothed = smoothed;
}

// State-variable filter: parameters, note start, the block dispatcher and the 24 kernels.
#include "modules/FilterSV3.h"

#include "modules/FilterSV3Step.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"

#include <algorithm>
#include <cmath>

using filter_sv3::clearIfNotFinite;
using filter_sv3::CutoffPower;
using filter_sv3::cutoffPower;
using filter_sv3::dampingOf;
using filter_sv3::fmSample;
using filter_sv3::nextCoefficient;
using filter_sv3::OneLane;
using filter_sv3::rampStep;
using filter_sv3::tick;

namespace {

// The names stand in the order of the Type enum, four characters each with no separator: type t
// starts at 4 * (t - 1), so kBP12, which is 5, starts at 16.
constexpr const char* kTypeList = "LP12LP24HP12HP24BP12BP24BR12BR24";
constexpr float kReferenceRate = 44100.0f; // Hz at which the coefficient scale is 0.2

} // namespace

// Each table is indexed by type - 1, so its entries must follow the Type enum.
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
    // The other rows take their definitions from row 0, so this follows the last define call.
    parameterSet->replicateFirstRow();
}

void FilterSV3_c::setModulationBuffers(const float* cutoff, const float* resonance,
                                       const float* levels, const float* balances) {
    // The pointers are kept and the rows are read at every block, so the arrays must outlive the
    // rendering.
    cutoffBuffer = cutoff;
    resonanceBuffer = resonance;
    levelBuffer = levels;
    balanceBuffer = balances;
    update();
}

void FilterSV3_c::prepare() {
    VariatorTone_c::prepare();
    // The balance row is no condition: the kernels use the balance member, and balanceBuffer
    // serves renderPassThrough alone.
    ready = ready && cutoffBuffer && resonanceBuffer && levelBuffer && sampleRate > kLowestRate;
}

void FilterSV3_c::setSampleRate(float rate) {
    // A rate the base refuses must not reach the scale either: a NaN would stay in the
    // coefficient for good.
    if (!std::isfinite(rate) || rate <= 0.0f || rate > kMaxSampleRate)
        return;
    // Gives 0.2 at 44100 Hz and 0.1 at 88200 Hz. Lower rates stay at 0.2, where the smoothing in
    // nextCoefficient settles exactly on the cutoff power: 0.2 * power + 0.8 * power.
    coefficientScale = clampKeepNaN(0.2f * kReferenceRate / rate, 0.02f, 0.2f);
    VariatorTone_c::setSampleRate(rate);
}

// Whichever column changed, all three values are worked out again from the current part's row.
void FilterSV3_c::applyParameter(int32_t /*column*/) {
    const int32_t row = currentPart;
    if (!getParameterRow(row))
        return;
    float v = getParameterReal(row, kCutoff) * 0.00005f; // 1 / 20000 Hz
    v = applyKeyFollow(v, getParameterReal(row, kCutKeyF));
    // Without key follow 20000 Hz gives 1 and 10000 Hz gives 0.875: an octave is an eighth of the
    // scale. At v of 0 the logarithm would be infinite, so the former base stays.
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

// The level restarts at 0, so a new note ramps up from silence over its first tick. Damping and
// level step need no reset, since each tick computes them before use.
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
    BlockPlan plan;
    if (planBlock(count, plan))
        renderPlanned(plan);
}

// Both processBlock and FilterLanes_c come through here. It changes the first-block flags and the
// coefficient, so it must run once per block, before the state is read for rendering.
bool FilterSV3_c::planBlock(int32_t count, BlockPlan& plan) {
    if (!ready)
        return false;
    // This comes after the ready check, since prepare grants ready only with a cutoff row, and
    // before the input checks, so a block without input also uses up the first-block start.
    if (firstBlock) {
        cutoffCoefficient = cutoffPower(cutoffBuffer[0]);
        firstBlock = false;
        coefficientSet = true;
    }
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(inputBuffer && output, false); // the voice connects both
    // With no input written the filter stands still: integrators and level keep their values until
    // a later block renders.
    if (inputBuffer->getLastWrite() == InBuffer2_c::kNothingOpened || count <= 0)
        return false;

    // The atomic is read once, so the range check and the kernel choice see the same type even if
    // applyParameter stores another meanwhile. The initial 0 fails the check.
    plan.type = filterType;
    if (plan.type < kLP12 || plan.type > kBR24)
        return false;
    // The limit of kChunkFrames also keeps a held block within the arrays of FilterLanes_c.
    plan.count = std::min({count, kChunkFrames, inputBuffer->getFrames(), output->getFrames()});
    plan.layout = Layout::kMono;
    // FM takes precedence over stereo; FM mode without a second input falls back to the plain
    // kernels.
    if (fmMode && secondInputBuffer) {
        plan.layout = Layout::kFm;
        plan.count = std::min(plan.count, secondInputBuffer->getFrames());
    } else if (inputBuffer->hasStereoContent()) {
        plan.layout = Layout::kStereo;
    }
    return true;
}

// Relies on planBlock having checked the type: type - 1 indexes the table unchecked.
void FilterSV3_c::renderPlanned(const BlockPlan& plan) {
    const Kernel* kernels = plan.layout == Layout::kFm       ? kFmKernels
                            : plan.layout == Layout::kStereo ? kStereoKernels
                                                             : kMonoKernels;
    (this->*kernels[plan.type - 1])(plan.count);
}

void FilterSV3_c::renderPassThrough(int32_t count) {
    renderLevelPan(count, levelBuffer, balanceBuffer, &level, &balance);
}

template <int32_t kType> void FilterSV3_c::renderMono(int32_t count) {
    InBuffer2_c* output = currentOutput.buffer;
    const float* x = nullptr;
    float* out = nullptr;
    // The input is opened first, so where it fails the output is not opened; either failure leaves
    // the filter's state as it was.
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

// The loop behind all three layouts. FilterLanes.cpp repeats its mono and FM forms in runLanes, so
// any change to the operations, their order or their rounding must be made there too, or held
// voices would no longer match bit for bit.
template <int32_t kType, FilterSV3_c::Layout kLayout>
void FilterSV3_c::runKernel(const float* inLeft, const float* inRight, const float* fm,
                            float* outLeft, float* outRight, int32_t count) {
    using L = OneLane;
    // The state lives in locals for the loop and goes back at the end.
    Stage l1 = leftStage1, l2 = leftStage2, r1 = rightStage1, r2 = rightStage2;
    float coefficient = cutoffCoefficient;
    float q = damping;
    float lvl = level;
    float lvlStep = levelStep;
    float smoothed = fmSmoothed;
    const float scale = coefficientScale;
    // A balance of 1 leaves both sides at full weight; 0.5 gives 1.5 left and 0.5 right.
    const float leftWeight = 2.0f - balance;
    const float rightWeight = balance;

    CutoffPower power;
    // A count of 20 makes ticks at 0, 8 and 16. The last has 4 samples, so the level gets halfway
    // to its target and the next block ramps on from there.
    for (int32_t start = 0, k = 0; start < count; start += kControlTick, ++k) {
        q = dampingOf<L>(resonanceBuffer[k]);
        lvlStep = rampStep<L>(levelBuffer[k], lvl);
        coefficient = nextCoefficient<L>(coefficient, power(k, cutoffBuffer[k]), scale);
        // A coefficient of 0.2 gives f = 0.36 and g = 0.82. The FM branch uses neither: fmSample
        // derives its own from the modulated coefficient.
        const float f = coefficient * (2.0f - coefficient);
        const float g = 1.0f - f * 0.5f; // the high-pass types' gain
        const int32_t end = std::min(start + kControlTick, count);

        for (int32_t i = start; i < end; ++i) {
            lvl += lvlStep; // before use: the level meets its target on the eighth sample
            if constexpr (kLayout == Layout::kFm) {
                const double sum =
                    fmSample<kType, L>(l1, l2, inLeft[i], fm[i], smoothed, coefficient, q);
                // The sum holds two half-steps, hence the 0.5. The product stays in double and is
                // rounded once, as it is added to the output.
                outLeft[i] = float(outLeft[i] + sum * 0.5 * lvl);
            } else {
                const double y = tick<kType, L>(l1, l2, inLeft[i], f, q, g);
                if constexpr (kLayout == Layout::kMono) {
                    outLeft[i] = float(outLeft[i] + y * lvl);
                } else {
                    const double yr = tick<kType, L>(r1, r2, inRight[i], f, q, g);
                    outLeft[i] = float(outLeft[i] + y * lvl * leftWeight);
                    outRight[i] = float(outRight[i] + yr * lvl * rightWeight);
                }
            }
        }
    }

    // A bad input sample spoils this block only.
    for (Stage* stage : {&l1, &l2, &r1, &r2})
        clearIfNotFinite(*stage);
    // The smoothing feeds on its own last value, so a NaN left here would persist into later
    // blocks.
    if (!std::isfinite(smoothed))
        smoothed = 0.0f;
    leftStage1 = l1;
    leftStage2 = l2;
    rightStage1 = r1;
    rightStage2 = r2;
    // These four need no such check: they depend on the control rows, whose bad values the tick
    // functions replace, and not on the audio input.
    cutoffCoefficient = coefficient;
    damping = q;
    level = lvl;
    levelStep = lvlStep;
    fmSmoothed = smoothed;
}

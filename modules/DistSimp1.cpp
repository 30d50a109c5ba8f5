// Distortion: parameters, the shape dispatcher and the Hard, Soft and Modula kernels.
#include "modules/DistSimp1.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/engine/InBuffer2.h"
#include "modules/StageLoop.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kTypeList = "Hard  Soft  Modula";

// y = x ((1 - a) + 0.4 a / (1.001 - a + |x|)) with a = I^0.25: the identity at I = 0, a limit
// near 0.4 at I = 1, where the 0.001 keeps the denominator above 0.
struct HardCurve {
    explicit HardCurve(float intensity)
        : a(std::sqrt(std::sqrt(intensity))), keep(1.0f - a), knee(0.4f * a), floor(1.001f - a) {}
    float operator()(float x) const { return x * (keep + knee / (floor + std::fabs(x))); }
    // At I = 0 every finite or infinite x comes back as itself: x (1 + 0 / (1.001 + |x|)). A
    // subnormal x would come back as 0 under the render's denormals-are-zero mode, but none
    // reaches the voice's buffers there (every sum is flushed, the fill is 1e-7).
    bool isIdentity() const { return a == 0.0f; }
    float a, keep, knee, floor;
};

// y = 0.5 I x (1 + 4 (1 - |x|)) + (1 - I) x: gain 2.5 for small signals at I = 1.
struct SoftCurve {
    explicit SoftCurve(float intensity) : half(0.5f * intensity), keep(1.0f - intensity) {}
    float operator()(float x) const {
        return half * x * (1.0f + 4.0f * (1.0f - std::fabs(x))) + keep * x;
    }
    // Never: at I = 0 an infinite x still gives 0 x inf.
    bool isIdentity() const { return false; }
    float half, keep;
};

// Shapes n samples of x into out: written over them when out is x, added otherwise.
template <typename Curve> void shape(float* out, const float* x, int32_t n, Curve curve) {
    const bool inPlace = out == x;
    for (int32_t i = 0; i < n; i += stage::kStep) {
        const int32_t m = std::min(stage::kStep, n - i);
        const float* in = x + i;
        auto shaped = [&](int32_t j) { return curve(in[j]); };
        if (inPlace)
            stage::emitStep<false>(out + i, m, shaped);
        else
            stage::emitStep<true>(out + i, m, shaped);
    }
}

} // namespace

DistSimp1_c::DistSimp1_c() = default;

void DistSimp1_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumnCount))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    // Stored with programs; the shaping does not look at it.
    row[kOnOff].defineOnOff("S0 On/Off", 1);
    row[kIntense].defineNumber("Intense", "%", 0.0f, 0, 100, 2, 0, 0);
    row[kType].defineList("Type ", "", kHard, kModula, 6, kHard, kTypeList, nullptr);
    parameterSet->replicateFirstRow();
}

bool DistSimp1_c::setModulationBuffers(const float* intensities, const float* gains) {
    intensityBuffer = intensities;
    gainBuffer = gains;
    return true;
}

float DistSimp1_c::intensity() const {
    return currentRow ? currentRow[kIntense].getReal() : 0.0f;
}

float DistSimp1_c::getModulationBase(int32_t index) const {
    return index == 0 ? intensity() : 0.0f;
}

void DistSimp1_c::processBlock(int32_t count) {
    if (!currentRow)
        return;
    KOVRA_ASSERT_RETURN(inputBuffer != nullptr); // the voice connects it
    const bool stereo = inputBuffer->hasStereoContent();
    switch (currentRow[kType].getValue()) {
    case kHard:
        stereo ? renderHardStereo(count) : renderHardMono(count);
        break;
    case kSoft:
        stereo ? renderSoftStereo(count) : renderSoft(count);
        break;
    case kModula:
        renderModula(count);
        break;
    default:
        break;
    }
}

void DistSimp1_c::renderHardMono(int32_t count) {
    renderMono(count, HardCurve(intensity()));
}

void DistSimp1_c::renderHardStereo(int32_t count) {
    renderStereo(count, HardCurve(intensity()));
}

void DistSimp1_c::renderSoft(int32_t count) {
    renderMono(count, SoftCurve(intensity()));
}

void DistSimp1_c::renderSoftStereo(int32_t count) {
    renderStereo(count, SoftCurve(intensity()));
}

bool DistSimp1_c::openMono(const float** x, float** out, int32_t* count) {
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(inputBuffer && output, false);
    // A buffer that is its own input is read without a downmix: the mix would sit in the scratch
    // that the mono write hands out, and the close would add the shaped mix onto the channels
    // instead of replacing them. Such content is left as it is.
    if (!inputBuffer->openMonoRead(x, inputBuffer != output) || !output->openMonoWrite(out, false))
        return false;
    *count = std::clamp(*count, 0, std::min(inputBuffer->getFrames(), output->getFrames()));
    return true;
}

template <typename Curve> void DistSimp1_c::renderMono(int32_t count, Curve curve) {
    const float* x = nullptr;
    float* out = nullptr;
    if (!openMono(&x, &out, &count))
        return;
    // In place, the identity leaves every sample as it is: Drive at 0 costs nothing.
    if (!(out == x && curve.isIdentity()))
        shape(out, x, count, curve);
    currentOutput.buffer->closeMonoWrite();
}

template <typename Curve> void DistSimp1_c::renderStereo(int32_t count, Curve curve) {
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(output != nullptr);
    const float* xl = nullptr;
    const float* xr = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    if (!inputBuffer->openStereoRead(&xl, &xr) || !output->openStereoWrite(&left, &right))
        return;
    count = std::clamp(count, 0, std::min(inputBuffer->getFrames(), output->getFrames()));
    shape(left, xl, count, curve);
    shape(right, xr, count, curve);
    output->closeStereoWrite();
}

// Stereo input content is taken as its mono mix here: the voice only ever feeds mono.
void DistSimp1_c::renderModula(int32_t count) {
    const float* x = nullptr;
    float* out = nullptr;
    if (!intensityBuffer || !gainBuffer || !openMono(&x, &out, &count))
        return;
    for (int32_t start = 0, k = 0; start < count; start += stage::kStep, ++k) {
        gainTarget = gainBuffer[k];
        gainStep = (gainTarget - gain) * 0.125f;
        // A NaN intensity lands on the floor.
        const HardCurve curve(clampNaNToLow(intensityBuffer[k], kModulaLowest, kModulaHighest));
        const int32_t n = std::min(stage::kStep, count - start);
        const float gain0 = gain, step = gainStep;
        const float* in = x + start;
        // The ramp value from the step's start, as in the ring modulator.
        auto shaped = [&](int32_t j) { return (gain0 + step * float(j + 1)) * curve(in[j]); };
        stage::emitStep<true>(out + start, n, shaped);
        gain = gain0 + step * float(n);
    }
    currentOutput.buffer->closeMonoWrite();
}

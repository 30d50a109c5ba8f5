// Ring modulator: parameters, note start, the control step and the block render.
#include "modules/RingMod.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"
#include "modules/StageLoop.h"

#include <algorithm>
#include <cmath>

RingMod_c::RingMod_c() = default;

void RingMod_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumnCount))
        return;
    parameterSet->getRow(0)[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    parameterSet->replicateFirstRow();
}

void RingMod_c::setModulationBuffers(const float* level, const float* mix) {
    if (!level || !mix)
        return;
    ringLevelBuffer = level;
    ringMixBuffer = mix;
}

void RingMod_c::prepare() {
    VariatorTone_c::prepare();
    ready = ready && ringLevelBuffer && ringMixBuffer;
}

void RingMod_c::startNote(int32_t part, Note_c note, bool legato) {
    VariatorTone_c::startNote(part, note, legato);
    if (currentRow && !legato) {
        ringLevel = 0.0f;
        ringMix = 0.0f;
    }
}

void RingMod_c::stepControls() {
    ringLevelStep = (*levelCursor++ - ringLevel) * 0.125f; // the level runs unclamped
    // A NaN mix lands on the plain second input.
    const float m = clampNaNToLow(*mixCursor++, 0.0f, 1.0f);
    ringMixStep = (m - ringMix) * 0.125f;
}

void RingMod_c::processBlock(int32_t count) {
    if (!ready)
        return;
    // The voice connects both inputs and the output before the first block.
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(inputBuffer && secondInputBuffer && output);
    // Stereo input content is taken as its mono mix: the voice only ever feeds mono.
    const float* a = nullptr;
    const float* b = nullptr;
    float* out = nullptr;
    if (!inputBuffer->openMonoRead(&a, true) || !secondInputBuffer->openMonoRead(&b, true) ||
        !output->openMonoWrite(&out, false))
        return;
    count = std::clamp(
        count, 0,
        std::min({inputBuffer->getFrames(), secondInputBuffer->getFrames(), output->getFrames()}));
    levelCursor = ringLevelBuffer;
    mixCursor = ringMixBuffer;

    for (int32_t start = 0; start < count; start += kControlTick) {
        stepControls();
        const int32_t n = std::min(kControlTick, count - start);
        const float level0 = ringLevel, levelStep = ringLevelStep;
        const float mix0 = ringMix, mixStep = ringMixStep;
        const float* x = a + start;
        const float* y = b + start;
        // Each sample's ramp value from the step's start rather than a running sum, so the samples
        // stand alone; the eighth meets the target all the same.
        auto ringed = [&](int32_t j) {
            const float t = float(j + 1);
            const float level = level0 + levelStep * t;
            const float mix = mix0 + mixStep * t;
            return level * (mix * x[j] * y[j] + (1.0f - mix) * y[j]);
        };
        stage::emitStep<true>(out + start, n, ringed);
        ringLevel = level0 + levelStep * float(n);
        ringMix = mix0 + mixStep * float(n);
    }
    output->closeMonoWrite();
}

// Audio stage bases: the tail state machine, run and bypass, and the level-and-pan render.
#include "modules/Variator.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"

#include <algorithm>

namespace {

// The pan state runs from about 0 to 2, with 1 as the centre; these limits keep both channel
// weights, 2 - pan and pan, just above zero.
constexpr float kPanLow = 0.00001f;
constexpr float kPanHigh = 1.99999f;
constexpr float kLargestTail = 2.0e9f; // samples; keeps the conversion inside int32_t

// Truncates to whole samples: 0.1 s at 44100 Hz gives 4410.
int32_t tailSamples(float seconds, float rate) {
    const float samples = seconds * rate;
    if (!(samples >= 1.0f)) // NaN too
        return 0;
    return samples < kLargestTail ? int32_t(samples) : int32_t(kLargestTail);
}

} // namespace

bool VariatorBase_c::process(bool inputActive, int32_t count) {
    if (inputActive) {
        inputWasActive = true;
        processBlock(count);
        return true;
    }
    // Only the first silent block after active input loads the tail; the flag is cleared below, so
    // later silent blocks just count it down. With 4410 samples and blocks of 64, 69 blocks are
    // processed and the count ends at -6.
    if (inputWasActive)
        tailLeft = tailSamples(getTailSeconds(), sampleRate);
    const bool processing = tailLeft > 0;
    if (processing) {
        processBlock(count);
        // A negative count must not lengthen the tail.
        tailLeft -= std::max(count, 0);
    }
    inputWasActive = false;
    return processing;
}

void VariatorBase_c::run(int32_t count) {
    if (inputBuffer)
        process(inputBuffer->getLastWrite() != InBuffer2_c::kNothingOpened, count);
}

// Leaves the tail count and the activity flag alone, so a later run picks them up as they stood.
void VariatorBase_c::bypass(int32_t count) {
    InBuffer2_c* output = currentOutput.buffer;
    if (inputBuffer && output && inputBuffer->getLastWrite() != InBuffer2_c::kNothingOpened)
        output->mixFrom(*inputBuffer, count, false, nullptr);
}

void VariatorTone_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    VariatorBase_c::noteOn(part, note, legato, monoLegato);
    applyParameter(-1);
}

void VariatorTone_c::startNote(int32_t part, Note_c note, bool legato) {
    VariatorBase_c::startNote(part, note, legato);
    applyParameter(-1);
}

void VariatorTone_c::renderLevelPan(int32_t count, const float* levels, const float* pans,
                                    float* levelState, float* panState) {
    // The states are the caller's own; the pan buffer may be missing (the filter's balance).
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(inputBuffer && output && levelState && panState);
    // Without both control rows nothing is added and the caller's states stay as they are.
    if (!levels || !pans)
        return;
    const float* x = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    if (!inputBuffer->openMonoRead(&x, true) || !output->openStereoWrite(&left, &right))
        return;
    count = std::clamp(count, 0, std::min(inputBuffer->getFrames(), output->getFrames()));

    float level = *levelState;
    float pan = *panState;
    float step = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (i % kControlTick == 0) {
            const int32_t k = i / kControlTick;
            // An eighth of the remaining distance: from 0.2 to a target of 1.0 the step is 0.1. A
            // group cut short by the block's end stops partway, and the next block ramps on from
            // there.
            step = (levels[k] - level) * 0.125f;
            // Moves a quarter of the way to input + 1 at each control step: from 1.0 with input
            // +1, the state goes to 1.25, then 1.4375.
            pan = clampKeepNaN((pans[k] + 1.0f) * 0.25f + pan * 0.75f, kPanLow, kPanHigh);
        }
        level += step; // before use: the level meets its target on the eighth sample
        const float g = level * x[i];
        // The weights sum to 2, so the centre passes each side at unity gain.
        left[i] += g * (2.0f - pan);
        right[i] += g * pan;
    }
    *levelState = level;
    *panState = pan;
    output->closeStereoWrite();
}

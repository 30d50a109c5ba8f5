// The bases of the audio stages: block processing that runs on for a short tail after the input
// falls silent, and the mono-to-stereo render with a ramped level and a smoothed pan.
//
// Threads: everything here runs on the audio thread, except that a parameter change may re-apply a
// stage's parameters from the thread that made it.
#pragma once

#include "framework/params/Part.h"

#include <cstdint>

class VariatorBase_c : public Part_c {
public:
    // True when the block was processed: while the input is active and through the tail after it.
    virtual bool process(bool inputActive, int32_t count);
    virtual void processBlock(int32_t /*count*/) {}
    virtual void run(int32_t count);
    virtual void bypass(int32_t count);
    // Non-zero selects audio-rate modulation.
    virtual void setFmMode(int32_t flag) { fmMode = flag; }
    virtual float getTailSeconds() const { return 0.1f; }

    bool wasInputActive() const { return inputWasActive; }
    int32_t getTailLeft() const { return tailLeft; }
    int32_t getFmMode() const { return fmMode; }

protected:
    bool inputWasActive = false;
    int32_t tailLeft = 0; // samples; may end below 0
    int32_t fmMode = 0;
};

class VariatorInst_c : public VariatorBase_c {};

// A per-voice stage: every note start applies all of the part row's parameters again.
class VariatorTone_c : public VariatorBase_c {
public:
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override;
    void startNote(int32_t part, Note_c note, bool legato) override;

    virtual void renderPassThrough(int32_t /*count*/) {}
    // Adds the mono input into the stereo output. level and pan are one value per 8 samples; the
    // states belong to the caller and carry over from block to block. The pan input runs -1 (left)
    // .. +1 (right); the pan state settles at input + 1 and weights left by 2 - pan, right by pan.
    virtual void renderLevelPan(int32_t count, const float* levels, const float* pans,
                                float* levelState, float* panState);
};

// The per-voice ring modulator: multiplies its two inputs and blends the product with the second
// input, with output level and blend ramped from the voice's control rows.
//
// Threads: set-up (parameters, buffers, sample rate) where the plug-in is built; notes and blocks
// on the audio thread.
#pragma once

#include "modules/Variator.h"

#include <cstdint>

class RingMod_c : public VariatorTone_c {
public:
    enum Column : int32_t { kVersion = 0, kColumnCount };

    RingMod_c();

    uint32_t getTypeId() const override { return typeCode("VRM1"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override;

    // The voice's control rows, one value per 8 samples: the output level and the blend between
    // the plain second input (0) and the ring product (1). Taken only when both are given.
    void setModulationBuffers(const float* level, const float* mix);

    void prepare() override;
    void startNote(int32_t part, Note_c note, bool legato) override;
    // Adds level x (mix x a x b + (1 - mix) x b) into the current output; a and b are the two
    // inputs, read as mono.
    void processBlock(int32_t count) override;

    float getLevel() const { return ringLevel; }
    float getMix() const { return ringMix; }

private:
    // Takes the next level and mix targets and sets the per-sample steps toward them.
    void stepControls();

    const float* ringLevelBuffer = nullptr;
    const float* ringMixBuffer = nullptr;
    const float* levelCursor = nullptr;
    const float* mixCursor = nullptr;
    float ringLevel = 0.0f;
    float ringLevelStep = 0.0f;
    float ringMix = 0.0f; // 0..1
    float ringMixStep = 0.0f;
};

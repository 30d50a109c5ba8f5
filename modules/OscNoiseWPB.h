// The voice's noise source: white, pink or brown noise read in runs of 8 from a random start in
// a table of 256 random values shared by every noise source of the process, scaled by the
// voice's amplitude buffer unless that is switched off.
//
// Threads: set-up (construction, parameters, setInputs, sample rate) where the voice is built;
// notes and render on the audio thread.
#pragma once

#include "modules/Generator.h"

#include <cstdint>

class OscNoiseWPB_c : public Generator_c {
public:
    enum Column : int32_t { kVersion, kOffOn, kMode, kColumns };
    enum Colour : int32_t { kWhite, kPink, kBrown, kColours };
    static constexpr int32_t kTableSize = 256;
    static constexpr int32_t kStartRange = 128;       // a run of 8 never leaves the table
    static constexpr float kMinSampleRate = 22000.0f; // Hz; at or below it the noise is silent

    // The first noise source of the process fills the shared table; the others find it filled,
    // so a voice built while others play never changes what they read.
    OscNoiseWPB_c();
    ~OscNoiseWPB_c() override;

    uint32_t getTypeId() const override { return typeCode("GCN1"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    // One amplitude value per 8 samples of a block; the voice owns the buffer.
    void setInputs(const float* amplitude, uint32_t* const* syncBitmaps);
    void prepare() override;
    // Clears the pink and brown state, legato or not.
    void startNote(int32_t part, Note_c note, bool legato) override;
    bool renderPlain(int32_t count, int32_t row) override;
    bool renderFm(int32_t count, int32_t row) override { return renderPlain(count, row); }
    // Every sample also multiplied by the input buffer's sample.
    bool renderRingMod(int32_t count, int32_t row) override;

    // Clear: full scale, and the amplitude buffer is not read. The voice sets it before each
    // render.
    void setUseAmplitudeBuffer(bool use) { useAmplitudeBuffer = use; }
    bool usesAmplitudeBuffer() const { return useAmplitudeBuffer; }
    float getNoiseState() const { return noiseState; }
    int32_t getNoiseIndex() const { return noiseIndex; }
    static float tableValue(int32_t i); // i taken modulo the table size

private:
    // The colour is chosen once per block: each colour and ring flag has its own sample loop.
    using Kernel = void (OscNoiseWPB_c::*)(float*, const float*, int32_t);
    static const Kernel kPlainKernels[kColours];
    static const Kernel kRingKernels[kColours];

    template <int32_t kColour, bool kRing>
    void renderColour(float* out, const float* ring, int32_t count);
    bool renderBlock(int32_t count, bool ring);

    bool useAmplitudeBuffer = true;
    const float* amplitudeBuffer = nullptr;
    float noiseState = 0.0f;
    int32_t noiseIndex = 0;
};

// The per-voice waveshaper: a saturating curve whose knee sharpens with the intensity, a
// polynomial blend, and the saturating curve with intensity and output gain from control buffers.
//
// Threads: set-up (parameters, buffers) where the plug-in is built; notes and blocks on the audio
// thread. The type and intensity are read from the part row once per block.
#pragma once

#include "modules/Variator.h"

#include <cstdint>

class DistSimp1_c : public VariatorInst_c {
public:
    enum Column : int32_t { kVersion = 0, kOnOff, kIntense, kType, kColumnCount };
    enum Type : int32_t { kHard = 0, kSoft, kModula };
    static constexpr float kModulaLowest = 0.00001f; // intensity range of the Modula input
    static constexpr float kModulaHighest = 0.99f;

    DistSimp1_c();

    uint32_t getTypeId() const override { return typeCode("VD01"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override;

    // Control buffers of the Modula shape, one value per 8 samples: intensity and output gain.
    // Without both, Modula renders nothing.
    bool setModulationBuffers(const float* intensity, const float* gain);
    // 0: the intensity of the current part row, 0..1.
    float getModulationBase(int32_t index) const override;

    // Hard and Soft replace the signal when the input is the output buffer and add into the
    // output otherwise; Modula always adds.
    void processBlock(int32_t count) override;

    float getGain() const { return gain; }

private:
    void renderHardMono(int32_t count);
    void renderHardStereo(int32_t count);
    void renderSoft(int32_t count);
    void renderSoftStereo(int32_t count);
    void renderModula(int32_t count);
    template <typename Curve> void renderMono(int32_t count, Curve curve);
    template <typename Curve> void renderStereo(int32_t count, Curve curve);
    bool openMono(const float** x, float** out, int32_t* count);
    float intensity() const;

    const float* intensityBuffer = nullptr;
    const float* gainBuffer = nullptr;
    float gainTarget = 0.0f;
    float gainStep = 0.0f;
    float gain = 0.0f; // carried from block to block and through note starts
};

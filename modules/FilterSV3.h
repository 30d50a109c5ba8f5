// The per-voice multimode filter: a two-integrator state-variable filter in double precision with
// eight types, mono, stereo and 2x-oversampled FM kernels, driven by control buffers.
//
// Threads: set-up (parameters, buffers, sample rate) where the plug-in is built; notes and blocks
// on the audio thread. applyParameter may also run on the thread that changes a parameter, so the
// values it leaves for the audio thread are atomics, read once per block.
#pragma once

#include "modules/Variator.h"

#include <cstdint>

class FilterLanes_c;

class FilterSV3_c : public VariatorTone_c {
public:
    enum Column : int32_t {
        kVersion = 0,
        kOffOn,
        kType,
        kCutoff,
        kResonance,
        kRoutBal,
        kCutKeyF,
        kColumnCount
    };
    enum Type : int32_t { kLP12 = 1, kLP24, kHP12, kHP24, kBP12, kBP24, kBR12, kBR24 };
    static constexpr int32_t kTypeCount = 8;
    // One integrator pair's state.
    struct Stage {
        double low = 0.0;
        double high = 0.0;
        double band = 0.0;
    };
    static constexpr float kLowestRate = 22000.0f; // Hz; at or below it the filter stays silent

    FilterSV3_c();

    uint32_t getTypeId() const override { return typeCode("VFS0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override;

    // The voice's control rows, one value per 8 samples: cutoff 0..1, resonance 0..1, level
    // (output gain) and balance. The first three must be given for the filter to render.
    void setModulationBuffers(const float* cutoff, const float* resonance, const float* level,
                              const float* balance);

    void prepare() override;
    void setSampleRate(float rate) override;
    void applyParameter(int32_t column) override;
    // 0: cutoff base, 1: resonance base, on the scales of the control rows.
    float getModulationBase(int32_t index) const override;
    void startNote(int32_t part, Note_c note, bool legato) override;

    // Adds the filtered input into the current output.
    void processBlock(int32_t count) override;
    void renderPassThrough(int32_t count) override;

    int32_t getFilterType() const { return filterType; }
    float getCutoffCoefficient() const { return cutoffCoefficient; }

private:
    // Runs the blocks of several voices' filters together, each with this filter's state.
    friend class FilterLanes_c;
    enum class Layout { kMono, kStereo, kFm };
    // What a block renders once its checks have passed: the type, the kernel's layout and the
    // samples.
    struct BlockPlan {
        int32_t type = 0;
        Layout layout = Layout::kMono;
        int32_t count = 0;
    };
    using Kernel = void (FilterSV3_c::*)(int32_t);
    static constexpr float kUnset = -9.9f;
    static const Kernel kMonoKernels[kTypeCount];
    static const Kernel kStereoKernels[kTypeCount];
    static const Kernel kFmKernels[kTypeCount];

    template <int32_t kType> void renderMono(int32_t count);
    template <int32_t kType> void renderStereo(int32_t count);
    template <int32_t kType> void renderFm(int32_t count);
    template <int32_t kType, Layout kLayout>
    void runKernel(const float* inLeft, const float* inRight, const float* fm, float* outLeft,
                   float* outRight, int32_t count);
    void resetSignalState();
    // The block's checks, with the effects they have on the filter; false when nothing renders.
    bool planBlock(int32_t count, BlockPlan& plan);
    void renderPlanned(const BlockPlan& plan);

    RelaxedAtomic<float> cutoffBase{1.0f};
    RelaxedAtomic<float> resonanceBase{0.0f};
    RelaxedAtomic<int32_t> filterType{0};
    const float* cutoffBuffer = nullptr;
    const float* resonanceBuffer = nullptr;
    const float* levelBuffer = nullptr;
    const float* balanceBuffer = nullptr;
    float cutoffCoefficient = kUnset;
    float damping = kUnset;
    float coefficientScale = 0.2f;
    float levelStep = kUnset;
    float level = 0.0f;
    float balance = 1.0f;
    float fmSmoothed = 1.0f;
    Stage leftStage1, leftStage2, rightStage1, rightStage2;
    // The very first block takes its coefficient straight from the cutoff, whatever kind of note
    // came first: smoothing from the unset marker would drive the filter unstable.
    bool firstBlock = true;
    bool coefficientSet = false;
};

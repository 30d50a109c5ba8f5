// The instrument's stereo chorus: one power-of-two delay line, written with the mono (or
// mid) input and read by two or four linearly interpolated taps that triangle LFOs move, mixed
// with the dry signal into both output channels.
//
// Threads: definition, the sample rate and destruction where the plug-in is built, never while
// audio runs (the sample rate may replace the line; the instrument keeps the audio thread out
// with the loading handshake); resume under that handshake; blocks on the audio thread.
// applyParameter may also run on the thread that changes a parameter, so what it leaves for the
// audio thread is atomic and read once per block.
#pragma once

#include "modules/LFO.h"
#include "modules/Variator.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Chorus1_c : public VariatorInst_c {
public:
    enum Column : int32_t {
        kVersion = 0,
        kOffOn, // stored; the chorus does not consult it
        kTime,
        kTimeSpread,
        kSpeed,
        kSpeedSpread,
        kWet,
        kMode, // 0: one LFO and two taps, 1: three LFOs and four taps
        kInvert,
        kDry,
        kStereo,
        kColumnCount
    };
    static constexpr int32_t kLfoCount = 4; // the fourth is never connected or started
    static constexpr int32_t kMovingLfos = 3;
    static constexpr int32_t kTaps = 4;
    static constexpr float kLowestRate = 22000.0f;   // Hz; at or below it the chorus is silent
    static constexpr int32_t kRebaseAbove = 1000000; // write counter
    static constexpr int32_t kStartIndex = 100;      // write counter after a restart
    static constexpr double kSlowestTap = 0.7937;    // samples per sample: about -4 semitones
    static constexpr double kFastestTap = 1.26;      // about +4 semitones

    Chorus1_c();
    ~Chorus1_c() override;

    uint32_t getTypeId() const override { return typeCode("VCH0"); }
    // Creating the set also takes its row 0 as the current row, so the defaults apply with the
    // first sample rate, before any note start.
    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    // Not while audio runs. A new line is allocated only when the length changes; when that
    // fails the chorus drops its line, keeps its old rate and renders nothing until a later
    // rate succeeds.
    void setSampleRate(float rate) override;
    void prepare() override;
    // Clears the line and restarts the three LFOs as triangles (host resume, program load).
    void resume() override;
    void applyParameter(int32_t column) override;
    float getTailSeconds() const override { return 0.01f; }
    // Adds the chorus of the input into the current output.
    void processBlock(int32_t count) override;

    // The line for a rate: the power of two that holds 12 ms, doubled until it also holds the
    // furthest a tap can trail the writer at the most extreme settings.
    static int32_t lineLengthFor(float rate);

    // 0..3, clamped. The product registers each as a module row of its own.
    LFOSimp_c* getLfo(int32_t index);

    bool hasDelayLine() const { return delayLine != nullptr; }
    int32_t getDelayLength() const { return delayLength; }
    int32_t getWriteIndex() const { return writeIndex; }
    double getReadPosition(int32_t tap) const { return readPosition[tap & (kTaps - 1)]; }
    float getBaseDelay() const { return baseDelay; }
    float getDelayUp() const { return delayUp; }
    float getDelayDown() const { return delayDown; }
    float getWetDirect() const { return wetDirect; }
    float getWetCross() const { return wetCross; }
    float getDryGain() const { return dryGain; }
    // The value the chorus last used from LFO 0..2.
    float getLfoValue(int32_t index) const;

protected:
    // Virtual so that a failing allocation can be shown.
    virtual std::unique_ptr<float[]> allocateLine(int32_t length);

    void renderOneLfoMono(int32_t count);
    void renderThreeLfoMono(int32_t count);
    void renderOneLfoStereo(int32_t count);
    void renderThreeLfoStereo(int32_t count);

    LFOSimp_c lfos[kLfoCount];
    float lfoValue[kMovingLfos] = {};
    float lfoSlope[kMovingLfos] = {};
    int32_t lfoStepsLeft[kMovingLfos] = {};

    std::unique_ptr<float[]> delayLine;
    int32_t delayLength = 0;
    int32_t delayMask = 0;
    int32_t writeIndex = 0;          // unwrapped; masked on use
    double readPosition[kTaps] = {}; // on the scale of writeIndex
    double readIncrement[kTaps] = {};
    // Renders sample by sample, never a step at once: what the step kernels are compared with.
    bool referenceRender = false;

private:
    bool lanesRender() const;
    // Advances the LFOs a control step: the factors of the taps' delays.
    template <bool kThreeLfo> void tapFactors(double (&factor)[kTaps]);
    // The increments toward the taps' targets for the control step at the write counter.
    template <bool kThreeLfo>
    void steer(int32_t write, const double (&position)[kTaps], double (&increment)[kTaps],
               const double (&delay)[kTaps]);
    template <bool kThreeLfo, bool kStereoInput> void render(int32_t count);
    // AVX2; chosen only where the CPU has it.
    template <bool kThreeLfo, bool kStereoInput>
    __attribute__((target("avx2"))) void renderLanes(int32_t count);
    void advanceLfo(int32_t index);
    void rebase();
    int32_t partRow() const;

    RelaxedAtomic<float> baseDelay{0.0f}; // samples
    RelaxedAtomic<float> delayUp{0.0f};
    RelaxedAtomic<float> delayDown{0.0f}; // negative for a time spread above 1 / 1.44
    RelaxedAtomic<float> wetDirect{0.0f};
    RelaxedAtomic<float> wetCross{0.0f};
    RelaxedAtomic<float> dryGain{0.0f};
    // A change of "Chorus Mode" moves taps 2 and 3 onto tap 0; the audio thread does it at its
    // next block, as it owns the positions.
    std::atomic<bool> joinTaps{false};

    // The current block's cursors.
    const float* inputLeft = nullptr;
    const float* inputRight = nullptr;
    float* outputLeft = nullptr;
    float* outputRight = nullptr;
};

// Low-frequency oscillators as straight segments of the modulator contract: periodic shapes
// between breakpoints, smoothed noise and sample-and-hold, free or tempo-synced, with symmetry
// and rate modulation; the voice LFO adds a delay-attack-decay amplitude and a start phase.
//
// Threads: set-up (definition, connectOutputs, sample rate) where the owner is built; notes,
// phases, rate modulation and nextSegment on the audio thread.
#pragma once

#include "modules/Modulator.h"

#include <cstdint>

class LFOSimp_c : public Modulator_c {
public:
    enum Column : int32_t {
        kVersion,
        kOn,
        kWaveform,
        kFrequency,
        kSync,
        kDivision,
        kDelay, // 6 to 8, 11 and 12: the voice LFO only; 9 is never defined
        kAttack,
        kDecay,
        kUnused,
        kSymmetry,
        kPhase,
        kKeyTrack,
        kVoiceColumns
    };
    static constexpr int32_t kColumns = kSymmetry + 1;
    enum Shape : int32_t { kSine, kTriangle, kSawtooth, kSquare, kNoise, kSampleHold, kShapes };
    static constexpr int32_t kBreakpointShapes = kNoise;
    static constexpr int32_t kMaxBreakpoints = 16;
    static constexpr int32_t kRandomCount = 256;

    struct Breakpoint {
        int32_t share; // percent of the cycle
        int32_t level; // units of 0.02: 50 is 1.0
        int32_t half;  // 0 first half of the cycle, 1 second half
    };

    LFOSimp_c();

    // Cycles per control step of the row's rate, without rate modulation or symmetry; the
    // random shapes count one cycle per 32 of theirs (their 256-value sequence).
    virtual float getCyclesPerStep(int32_t row);
    // Places the cycle at phase 0..1 and writes the segment to the user.
    virtual void setPhase(double phase);

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    uint32_t getTypeId() const override { return typeCode("ML02"); }
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override;
    void nextSegment() override;
    // Turning "Sync" off clears the division; "Sync" then reads on again.
    void parameterChanged(int32_t row, int32_t column) override;

    float getWaveValue() const { return waveValue; }
    float getWaveSlope() const { return waveSlope; }
    int32_t getWaveStepsLeft() const { return waveStepsLeft; }
    uint8_t getRandomByte(int32_t i) const { return randomBytes[i & (kRandomCount - 1)]; }

protected:
    // The shared definition of both LFOs; true when the caller defines its own columns next.
    bool defineCommonParameters(ParaSetCell& cell, int32_t rows, int32_t columns,
                                const char* divisionList, int32_t defaultDivision);
    // False when the note start stops early (no row, not connected, or a continuing mono-legato
    // note).
    bool startWave(int32_t part, Note_c note, bool legato, bool monoLegato);
    void nextWaveSegment(int32_t index);
    void nextShapeSegment(int32_t index);
    void nextNoiseSegment();
    void nextSampleHoldSegment();
    void seekPhase(double phase);
    void seekRandomPhase(double phase, bool smooth);
    void seekShapePhase(double phase, int32_t shape);
    void applyRateModulation(float r);
    void writeWave() { writeSegment(waveValue, waveSlope, waveStepsLeft); }

    int32_t shape() const;
    float rateHz() const;
    float cycleFraction(const Breakpoint& point) const;
    float stepFactor() const; // key, velocity and rate modulation on every step count
    float randomValue(int32_t position) const;
    int32_t randomSteps(float fraction) const;
    bool canRun() const { return currentRow && sampleRate > 1.0f; }

    static const Breakpoint kBreakpoints[kBreakpointShapes][kMaxBreakpoints];
    static const int32_t kBreakpointCount[kBreakpointShapes];

    uint8_t randomBytes[kRandomCount];
    float waveValue = 0.0f;
    float waveSlope = 0.0f;
    int32_t waveStepsLeft = 0;
    float stepCarry = 0.0f;
};

class LFO_c : public LFOSimp_c {
public:
    enum AmpStage : int32_t { kAmpDelay, kAmpAttack, kAmpDecay, kAmpDone };

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    uint32_t getTypeId() const override { return typeCode("ML01"); }
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override;
    void nextSegment() override;
    void setPhase(double phase) override;
    // After the ramp the next segment starts a new cycle from level 0.
    void kill() override;
    // The mid-segment rate change: the rest of the running segment ends at the same value.
    void setRateModulation(float r);

    float getAmplitude() const { return amplitude; }
    int32_t getAmpStage() const { return ampStage; }

private:
    void nextAmpStage(int32_t newStage);
    void endAmplitude();
    void writeOutput();

    float amplitude = 0.0f;
    int32_t ampStage = 0;
    float ampTarget = 0.0f;
    float ampSlope = 0.0f;
    int32_t ampStepsLeft = 0;
};

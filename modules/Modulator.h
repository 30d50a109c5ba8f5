// Control-rate modulators: the segment contract every modulator shares with its user, the curved
// envelope base and the voice's attack-decay-fade-release envelope.
//
// The user (the voice, or the chorus for its LFOs) owns three locations: a value, an increment
// per control step and a count of steps left. At every control step it adds the increment, then
// uses the value, and counts the step; when the count reaches 0 it calls nextSegment, which reads
// the value reached and writes the next straight segment. A count of kHoldSteps never runs out.
// A count of 0 or less after a renewal is a hold: the user must not renew again until something
// else (a note, a kill) writes a new segment.
//
// Threads: set-up (definition, connectOutputs, sample rate) where the owner is built; notes,
// kill and nextSegment on the audio thread.
#pragma once

#include "framework/params/Part.h"

#include <cstdint>

// A count that never runs out in practice (2^31 - 1025, so that float rounding of it stays
// below 2^31).
constexpr int32_t kHoldSteps = 2147482623;

// The one float-to-count conversion of every modulator: the count is clamped into 1..kHoldSteps
// before it becomes an integer, so a huge time (a 99999 s fade at 192 kHz, large key and
// velocity factors) holds instead of overflowing, and a NaN or a count below 1 gives 1. A float
// argument converts to double exactly, so both give the same count.
inline int32_t stepCount(double steps) {
    if (!(steps >= 1.0))
        return 1;
    if (steps >= double(kHoldSteps))
        return kHoldSteps;
    return int32_t(steps);
}

class Modulator_c : public Part_c {
public:
    static constexpr int32_t kKillStage = 99;
    static constexpr float kKillSeconds = 0.005f; // the choke ramp to 0

    // Ignored unless all three are given; the user holds at 0 until the first note.
    virtual void connectOutputs(float* value, float* slope, int32_t* steps);
    virtual void nextSegment() {}

    // Ramps the user's value to 0 in 5 ms; the segment after the ramp belongs to each modulator.
    void kill() override;
    // The modulator runs at the control rate: its sample rate is the host's rate / 8.
    void setSampleRate(float rate) override;

    bool isConnected() const { return connected; }
    bool isFinished() const { return finished != 0; }
    int32_t getStage() const { return stage; }
    float getStageTarget() const { return stageTarget; }
    float getRateModulation() const { return rateModulation; }
    // The voice stores its clamped speed here at a segment end, before nextSegment.
    void storeRateModulation(float r) { rateModulation = r; }

protected:
    float currentValue() const { return *valueOut; }
    void writeValue(float v) { *valueOut = v; }
    void writeSlope(float slope, int32_t steps) {
        *slopeOut = slope;
        *stepsOut = steps;
    }
    void writeSegment(float v, float slope, int32_t steps) {
        *valueOut = v;
        writeSlope(slope, steps);
    }

    float* valueOut = nullptr;
    float* slopeOut = nullptr;
    int32_t* stepsOut = nullptr;
    bool connected = false;
    int32_t finished = 1;
    float rateModulation = 0.0f;
    float keyTimeFactor = 1.0f;
    float velocityTimeFactor = 1.0f;
    int32_t stage = 0;
    float stageTarget = 0.0f;
};

// Stages made of up to 32 straight sub-segments along a power curve, and stage times scaled by
// the note's modulation inputs.
class Envelope_c : public Modulator_c {
public:
    static constexpr int32_t kMaxCurveSegments = 32;

    struct CurveSegment {
        float level = 0.0f; // reached at the sub-segment's end
        float slope = 0.0f; // per control step
        int32_t steps = 0;
    };

    // index 0 attack, 1 decay, 2 release: note state word index, read as a float.
    virtual void scaleTimeByModulation(float* seconds, int32_t index);
    // A continuing mono-legato note keeps the running stage's curve.
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override;

    int32_t getCurveCount() const { return curveCount; }
    int32_t getCurveIndex() const { return curveIndex; }
    const CurveSegment& getCurveSegment(int32_t i) const;

protected:
    // Replaces the straight stage from the current value to target over totalSteps by its curve;
    // leaves slope and steps alone when a sub-segment would be shorter than a control step.
    void buildCurve(float target, int32_t totalSteps, float curve, float* slope, int32_t* steps);
    bool nextCurveSegment(float* slope, int32_t* steps);
    // The curve of the running stage was built from start; continue it from level.
    void enterCurveAtLevel(float start, float level);
    void clearCurve() { curveIndex = curveCount = 0; }

    CurveSegment curveSegments[kMaxCurveSegments];
    int32_t curveIndex = 0;
    int32_t curveCount = 0;
};

class EnvADSFR_c : public Envelope_c {
public:
    enum Column : int32_t {
        kVersion,
        kAttackTime,
        kDecayTime,
        kSustainLevel,
        kFadeTime,
        kReleaseTime,
        kPitchScale,
        kVelocityScale,
        kVelocityAttack,
        kLogDecay,
        kAttackCurve,
        kDecayCurve,
        kFadeCurve,
        kReleaseCurve,
        kSync,
        kAttackSync,
        kDecaySync,
        kFadeSync,
        kReleaseSync,
        kColumns
    };
    enum Stage : int32_t { kAttack, kDecay, kFade, kRelease, kOff };

    static constexpr float kSilent = 0.0001f;       // a level this close to 0 ends the envelope
    static constexpr float kEndlessFade = 99999.0f; // seconds: "F Time" 0 holds the level

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    uint32_t getTypeId() const override { return typeCode("ME03"); }
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override;
    void noteOff() override;
    void nextSegment() override;

    bool isReleasedEarly() const { return releasedEarly; }
    float getKeyTimeFactor() const { return keyTimeFactor; }
    float getVelocityTimeFactor() const { return velocityTimeFactor; }

private:
    void startStage(int32_t newStage);
    void enterOffStage();
    // A segment that ran out ends where it was aimed: the sub-segment's end level on a curve,
    // the stage's target on a straight stage.
    void landOnSegmentEnd();
    float stageSeconds(int32_t newStage);
    float real(int32_t column) const { return currentRow[column].getReal(); }
    int32_t value(int32_t column) const { return currentRow[column].getValue(); }
    bool on(int32_t column) const { return currentRow[column].isOn(); }

    bool releasedEarly = false;
};

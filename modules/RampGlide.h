// The voice's glide: at a note start a pitch offset from the previous note (or a fixed bend)
// that ramps linearly to 0 as one segment of the modulator contract, then holds there. The
// offset is in units of 48 semitones: -1.0 starts 48 semitones below the played note.
//
// Threads: set-up (definition, connectOutputs, sample rate) where the voice is built; the
// previous note, notes, kill and nextSegment on the audio thread.
#pragma once

#include "modules/Modulator.h"

#include <cstdint>

class RampGlide_c : public Modulator_c {
public:
    enum Column : int32_t { kVersion, kMode, kBend, kTime, kConst, kColumns };
    enum Mode : int32_t { kOff, kHeld, kOn, kBendMode };
    enum Const : int32_t { kConstTime, kConstRate };
    static constexpr int32_t kMemoryRows = 2; // part rows with a previous-note memory
    static constexpr float kSemitonesPerUnit = 48.0f;

    // A negative note is no note: no glide from it. The row is clamped to 0..1.
    virtual void setPreviousNote(int32_t row, int32_t note, bool keyHeld);

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    uint32_t getTypeId() const override { return typeCode("MRG0"); }
    // The mono-legato flag is not used; with the legato flag a running glide carries on from
    // the offset reached, towards the newest note.
    void noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) override;
    // After the ramp (or a kill) the offset holds where it is.
    void nextSegment() override;

    int32_t getPreviousNote(int32_t row) const;
    bool isPreviousKeyHeld(int32_t row) const;

private:
    static int32_t memoryRow(int32_t row);

    int32_t previousNote[kMemoryRows] = {-1, -1};
    bool previousKeyHeld[kMemoryRows] = {false, false};
};

// The voice's wavetable oscillator: plays a wave bank's band-limited mixed tables with pitch
// modulation, a table re-chosen at every 3-semitone step, pulse-width shaping and free-run.
//
// Threads: set-up (parameters, setInputs) where the voice is built; notes and render on the
// audio thread.
#pragma once

#include "modules/Generator.h"

#include <cstdint>

class WaveROM3C_c;

class OscDigital3_c : public Generator_c {
public:
    enum Column : int32_t {
        kVersion,
        kOn,
        kCent,
        kOctave,
        kSemitone,
        kTrack,
        kFreeRun,
        kPulseWidth,
        kColumns
    };
    static constexpr int32_t kRows = 3;
    static constexpr float kMinSampleRate = 1000.0f; // Hz

    OscDigital3_c();

    uint32_t getTypeId() const override { return typeCode("GOD2"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    // Each buffer holds one value per 8 samples of a block; the voice owns them.
    void setInputs(WaveROM3C_c* bank, const float* amplitude, const float* pitch,
                   const float* pulseWidth, uint32_t* const* syncBitmaps);
    void prepare() override;
    void startNote(int32_t part, Note_c note, bool legato) override;
    bool renderPlain(int32_t count, int32_t row) override;

    double getRowPhase(int32_t row) const;
    int32_t getRowTableStep(int32_t row) const;
    int32_t getTableBand() const { return tableBand; } // -1 before the first note start
    float getBaseIncrement() const { return baseIncrement; }
    int32_t getNoteNumber() const { return noteNumber; }

    // Tests compare the wide render with the sample-by-sample one it must match bit for bit, and
    // place a phase that no note start or pitch could reach.
    void renderReferenceForTest(bool on) { referenceRender = on; }
    void setRowPhaseForTest(int32_t row, double phase);

private:
    WaveROM3C_c* waveBank = nullptr;
    const float* amplitudeBuffer = nullptr;
    const float* pitchBuffer = nullptr;
    const float* pulseWidthBuffer = nullptr;
    double rowPhase[kRows] = {};
    int32_t rowTableStep[kRows] = {};
    float baseIncrement = 0.0f; // table samples per sample
    float pulseWidthBase = 0.0f;
    int32_t noteNumber = 60;
    int32_t bandNote = 60; // the note whose tables the note plays, pitch modulation aside
    // The bank's band played; the table itself is taken from the bank at every control step.
    int32_t tableBand = -1;
    bool referenceRender = false;
};

// The computed waveform bank: 30 additive waveforms as band-limited tables shared by the process,
// and each bank's own mix of two of them that the oscillators play.
//
// Threads: construction, init, the sample rate and destruction on the GUI thread (the shared
// tables are built there). A re-mix runs on whichever thread changes the bank's parameters, the
// audio thread too (MIDI controllers): it never blocks and mixes at most once per call; a change
// that meets another thread's mix is mixed by the next call into the bank. The mixed tables are
// read by one thread at a time, the audio thread (mixTable, getWaveTable, getWaveBand), through a
// triple buffer: a reader never sees a table being written, however often the writers re-mix.
#pragma once

#include "framework/core/TripleBuffer.h"
#include "framework/params/Part.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class WaveBase_c : public Part_c {
public:
    // Scales the table so that its larger side just reaches 1; a peak already within one per
    // cent of 1, or a table of zeros, is left as it is.
    static void normalize(float* table, int32_t count);
};

// The 30 waves x 40 bands of one sample rate, band-major: wave w of band b starts at float
// (b x 30 + w) x 1024.
struct WaveTableSet {
    float sampleRate = 0.0f;
    std::unique_ptr<float[]> bands;
    const float* table(int32_t wave, int32_t band) const;
};

class WaveROM3_c : public WaveBase_c {
public:
    static constexpr int32_t kWaves = 30;
    // Bands of 3 semitones from note 41. Bands 0..24 (notes up to 113) keep the limits stored
    // sounds were made with; the bands above reach every note that footage and pitch
    // modulation ask for, and the last one holds nothing at any rate.
    static constexpr int32_t kBands = 40;
    static constexpr int32_t kLowBands = 25;
    static constexpr int32_t kTableLength = 1024; // floats per period
    static constexpr int32_t kTableMask = kTableLength - 1;
    static constexpr int32_t kHighestHarmonic = 383;
    static constexpr int32_t kFirstBandNote = 41; // base note of band 0; 3 semitones per band
    static constexpr int32_t kLastBandNote = kFirstBandNote + 3 * (kBands - 1);
    // How far above its base note a band is played: a pitch step of 3 semitones (0.09 more
    // where the step's approximation of 2^(4p) runs high) and up to 100 cents of "Cent".
    static constexpr double kBandReachSemitones = 4.1;
    static constexpr int32_t kMappedNotes = kLastBandNote + 1; // the note map's notes 0..158
    static constexpr float kMinTableRate = 10000.0f; // Hz; at or below it nothing is built

    // Receives the harmonics of one wave, each harmonic number above the one before, and sums
    // them into all bands whose limit lies above it.
    class HarmonicSink {
    public:
        virtual ~HarmonicSink() = default;
        // value is the reciprocal of the amplitude (a value of 0 counts as 1e9).
        virtual void addHarmonic(int32_t harmonic, float value) = 0;
    };
    using WaveRule = void (*)(int32_t wave, HarmonicSink& sink);

    WaveROM3_c();
    ~WaveROM3_c() override;

    // With tablesAtFirstRate the shared tables wait for the first setSampleRate, the rate the
    // bank will play at, instead of being made for 44.1 kHz and made again at once: nothing
    // plays a bank before its plug-in knows the rate, and the mixes wait with the tables.
    virtual void init(bool buildFlag, bool tablesAtFirstRate = false);
    virtual void getWaveTable(int32_t row, int32_t note, const float** table, float* multiplier);
    virtual void buildTables() {}
    void setSampleRate(float rate) override;
    void prepare() override;

    // Harmonics 1 .. limit - 1 belong to a band at a rate.
    static int32_t bandLimit(int32_t band, float rate);
    static int32_t bandOfNote(int32_t note); // (note - 41) / 3 truncated, within 0..39
    static int32_t mappedBand(int32_t note); // the nearest band at or above the note
    // The whole set built aside; null when the rate is too low or memory ran out.
    static std::shared_ptr<const WaveTableSet> buildTableSet(float rate, WaveRule rule);
    static bool hasTableSetFor(float rate); // a set of that rate is alive in the process
    static int64_t tableSetsBuilt();        // sets built in this process so far

    // The shared table of a wave (clamped to 0..29) for the band of a note; null before any set.
    const float* getBandTable(int32_t note, int32_t wave) const;
    // The current mixed table of a band (clamped); the reader's side of the triple buffer.
    const float* mixTable(int32_t band);
    // One set of mixed tables, part row 0's, serves every row.
    const float* getMixTable(int32_t /*row*/, int32_t note) { return mixTable(bandOfNote(note)); }
    float getTableSampleRate() const;

protected:
    // The set of this bank's rate: shared when one is alive, built with the rule only when
    // given one. A failed build, or a rate of 10 kHz or below, keeps the tables held now.
    void attachTables(WaveRule buildWith);
    // The writer's side: the table to fill for a band, then publish once all bands are written.
    float* backTable(int32_t band) { return mixTables.back()[band].get(); }
    void publishMix() { mixTables.publish(); }
    // Writers take turns through this flag; try only on a thread that must not wait.
    bool tryLockMix() { return !mixing.exchange(true, std::memory_order_acquire); }
    void lockMix();
    void unlockMix() { mixing.store(false, std::memory_order_release); }
    // After a holder other than the re-mix loop lets the flag go: serve a change that found it
    // taken meanwhile.
    virtual void mixFlagReleased() {}

    std::shared_ptr<const WaveTableSet> tables; // changed and read only under the mix flag
    bool buildsSharedTables = false;
    int32_t noteMap[kMappedNotes] = {};

private:
    TripleBuffer<std::array<std::unique_ptr<float[]>, kBands>> mixTables;
    std::atomic<bool> mixing{false};
};

class WaveROM3C_c : public WaveROM3_c {
public:
    enum Column : int32_t { kVersion, kWave1, kRange1, kWave2, kRange2, kBalance, kColumns };
    static constexpr int32_t kMinRange = -2;
    static constexpr int32_t kMaxRange = 2;

    uint32_t getTypeId() const override { return typeCode("TM01"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    void parameterChanged(int32_t row, int32_t column) override;
    void mixFlagReleased() override {
        if (mixPending.load(std::memory_order_seq_cst))
            parameterChanged(0, -1);
    }
    void buildTables() override;
    void getWaveTable(int32_t row, int32_t note, const float** table, float* multiplier) override;

    // The band to read for a note and the frequency multiplier of the lower range; false, with
    // nothing written, when the bank is not ready or has no parameters.
    bool getWaveBand(int32_t row, int32_t note, int32_t* band, float* multiplier) const;
    // weight: the share of wave 1. Waits for another writer, so not for the audio thread.
    void mixWaves(int32_t row, int32_t wave1, int32_t range1, float weight, int32_t wave2,
                  int32_t range2);
    static void waveRule(int32_t wave, HarmonicSink& sink);

private:
    void mixLocked(int32_t wave1, int32_t range1, float weight, int32_t wave2, int32_t range2);
    void mixFromParameters();

    std::atomic<bool> mixPending{false};
};

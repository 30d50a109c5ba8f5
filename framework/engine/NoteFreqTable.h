// The plug-in's tuning table: the frequency of every note 0..128, equal-tempered until a TUN text
// file retunes it note by note, with the notes per octave and the equal step found in it.
//
// Threads: definition, loads and every parameter change run on the GUI or host thread; a load
// reads a file, so it never runs on the audio thread, and a full refresh reads the file again only
// when its path text has changed. The table is read by one thread at a time, the audio thread
// (noteToFrequency, getNotesPerOctave, getStepSize), from a copy published through a triple
// buffer: it never sees a table half loaded and never waits for a writer.
#pragma once

#include "framework/core/TripleBuffer.h"
#include "framework/params/Part.h"

#include <atomic>
#include <cstdint>

class NoteFreqTable_c : public Part_c, public Tuning_c {
public:
    enum Column : int32_t { kVersion, kOnOff, kFrequencies, kPath, kLoadCommand, kColumns };
    static constexpr int32_t kNotes = 129;     // notes 0..128
    static constexpr int32_t kFileNotes = 128; // a file sets notes 0..127
    static constexpr double kNoteZeroHz = 8.175798915643707;
    static constexpr float kMaxFrequency = 100000.0f; // Hz; a file line above it fails
    static constexpr long kMaxFileBytes = 1L << 20;   // a larger file is not read
    static constexpr const char* kEqualName = "12 Tone Equal";
    static constexpr const char* kTonewheelName = "Tonewheel";

    NoteFreqTable_c();
    ~NoteFreqTable_c() override;

    uint32_t getTypeId() const override { return typeCode("TUN0"); }
    void defineGlobalParameters(ParaSetCell& cell) override;
    // Path (3): load that file. Full refresh (-1): load the file named by the path when the text
    // differs from the last one loaded. Load command (4): a text that is not empty becomes the
    // path. Every one of these, and a change of the frequencies (2), replaces entries that are not
    // a frequency (NaN, infinite, 0 or less, above 100 kHz: a bank may carry them) with the
    // equal-tempered value, analyses the table and publishes it.
    void parameterChanged(int32_t row, int32_t column) override;
    // Only a text changes the path and the load command: a value sent to them (a controller on
    // the audio thread) changes nothing and so loads no file.
    void setParameterNormalized(int32_t row, int32_t column, float position) override;
    void setParameterValue(int32_t row, int32_t column, int32_t value) override;

    // Fills the table (equal, or with the tonewheel's offsets) and names it in the path.
    virtual void buildTable(bool tonewheel);
    // Sets the notes that the file's note lines name. False when there is no table, the path is
    // empty or the file cannot be opened (only regular files of at most 1 MiB are), and when any
    // note line fails; the good lines stay applied. Separators of a Windows-era path are
    // normalised.
    bool loadTunFile(const char* path);
    // Repairs, analyses and publishes the table. Any thread: when another writer is busy, that
    // writer does it again.
    void analyzeTable();

    // Audio thread. 0 Hz without a table; between neighbouring notes linear in frequency,
    // outside 0..128 the first or last interval extended; a NaN note counts as note 0.
    float noteToFrequency(float note) override;
    int32_t getNotesPerOctave() override;
    float getStepSize() override; // semitones; 1 for an equal-tempered table

    // An entry the table may hold: finite and in (0, 100 kHz].
    static bool isFrequency(float hz);
    static float equalTempered(int32_t note);

private:
    struct Published {
        bool hasTable = false;
        float hz[kNotes] = {};
        int32_t notesPerOctave = 12;
        float stepSize = 1.0f;
    };

    // Writers take turns through this flag: try it where no wait is allowed, spin elsewhere.
    bool tryLockWrite() { return !writing.exchange(true, std::memory_order_acquire); }
    void lockWrite();
    void unlockWrite();
    // onlyNewPath: no file is read when the path is the one last loaded.
    bool loadAndPublish(const char* path, bool onlyNewPath);
    bool loadLocked(const char* path);
    void refreshLocked();
    void analyzeLocked();
    const Published& front();

    Parameter_c* frequencies = nullptr; // the "Frequencies" cell of row 0; none until defined
    int32_t notesPerOctave = 12;
    float stepSize = 1.0f;
    // The path text of the last load tried (or of the table built), so that a full refresh knows
    // whether the path has changed. Only under the write flag.
    char loadedPath[kParamTextSize] = {};

    TripleBuffer<Published> published;
    std::atomic<bool> writing{false};
    std::atomic<bool> refreshPending{false};
};

// The base of the sound generators: the block render with its render modes and the note number
// and pitch of a note from the generator's tuning columns.
//
// Threads: the render and the note operations on the audio thread.
#pragma once

#include "framework/params/Part.h"

#include <cstdint>

class Generator_c : public Part_c {
public:
    static constexpr int32_t kMaxRows = 5;
    enum Mode : int32_t { kPlain = 0, kFm = 1, kRingMod = 2 };

    explicit Generator_c(bool renderFlag);

    // One bitmap per row, one bit per sample of the block.
    virtual void setSyncBits(uint32_t* const* bits) { syncBits = bits; }
    virtual void setMode(int32_t mode) { renderMode = mode; }
    virtual void setOption(int32_t value) { option = value; }
    // Renders row 0 in the current mode; the result is the row's AND the constructor's flag.
    virtual bool render(int32_t count);
    virtual bool renderRow(int32_t count, int32_t row);
    virtual bool renderPlain(int32_t /*count*/, int32_t /*row*/) { return false; }
    virtual bool renderRingMod(int32_t /*count*/, int32_t /*row*/) { return false; }
    virtual bool renderFm(int32_t /*count*/, int32_t /*row*/) { return false; }

    // Column -1 leaves a column out. Both read the current part row.
    int32_t noteNumber(int32_t key, int32_t trackColumn, int32_t octaveColumn,
                       int32_t semitoneColumn) const;
    float notePitch(int32_t key, int32_t trackColumn, int32_t octaveColumn, int32_t semitoneColumn,
                    int32_t centColumn) const;
    // Untracked keys play note 24; not clamped.
    static int32_t noteNumberFor(int32_t key, bool tracked, int32_t octave, int32_t semitone,
                                 int32_t notesPerOctave);

    int32_t getMode() const { return renderMode; }
    int32_t getRowCount() const { return renderRowCount; }

protected:
    int32_t renderRowCount = kMaxRows;
    int32_t renderMode = kPlain;
    int32_t option = 0; // stored for subclasses; nothing here reads it
    float pitchFactor = 1.0f;
    uint32_t* const* syncBits = nullptr;

private:
    bool renderFlag;
};

// The note dispatch: what turns a part's notes into voices (mute, choke modes, key and velocity
// zones with their crossfade), the voice table it keeps, the notes-on count of each part, and the
// solo bookkeeping behind "Mute" and "Solo".
//
// Threads: the audio thread, or the loading handshake that keeps it out; updateMuteSolo also where
// a "Mute" or "Solo" change is applied (GUI or audio thread).
#pragma once

#include "framework/core/Note.h"
#include "framework/core/Rates.h"
#include "framework/engine/PolyNoteTable.h"

#include <cstdint>

class Instrument_c;
class SynGloIns_c;
class Tone_c;

// What the note dispatch needs of the plug-in: its parts and voices, and the editor's displays
// that follow the notes.
class NoteDispatchOwner_c {
public:
    virtual ~NoteDispatchOwner_c() = default;
    // Part 0 for a negative index; null for a part that does not exist.
    virtual Instrument_c* getPart(int32_t index) const = 0;
    // Null for an index outside the voices or a slot that is not filled.
    virtual Tone_c* getVoice(int32_t index) const = 0;
    // A note on, or off with velocity 0, for the editor's note monitors; all of them cleared.
    virtual void noteToMonitors(int32_t part, NoteC_c note) = 0;
    virtual void resetNoteMonitors() = 0;
    // A host row changed from inside the plug-in: the editor and the row's aliases hear of it.
    virtual void updateEditorParameter(int32_t row, bool immediate) = 0;
    virtual void refreshEditor() = 0;
};

class NoteDispatch_c {
public:
    // "Choke" values.
    static constexpr int32_t kChokeOwnPart = 1;
    static constexpr int32_t kChokePrevious = 2;
    static constexpr int32_t kChokeNext = 3;
    static constexpr int32_t kChokeGroupFirst = 4;
    static constexpr int32_t kChokeGroupLast = 8;

    // The per-part settings give each part's channel, zone, mute, solo and choke, and take its
    // notes-on count.
    NoteDispatch_c(NoteDispatchOwner_c& owner, SynGloIns_c& partSettings, int32_t partCount,
                   int32_t voiceCount);

    PolyNoteTable_c& getVoiceTable() { return voiceTable; }

    bool partReceivesChannel(int32_t channel, int32_t part) const;
    bool isNoteInPartZone(int32_t part, NoteC_c note) const;
    // The voice the note was given, negative for none.
    int32_t noteOn(int32_t part, NoteC_c note, NoteC_c received);
    int32_t noteOnWithPartMode(int32_t part, NoteC_c note, NoteC_c received);
    void noteOff(int32_t part, NoteC_c note);
    void startVoice(int32_t part, int32_t voice, bool takenOver, NoteC_c received);
    float getPartZoneWeight(int32_t part, NoteC_c received) const;
    float computeZoneWeight(int32_t part, int32_t key, int32_t velocity, int32_t keyLow,
                            int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh) const;
    int32_t findLowerKeyNeighbour(int32_t part, int32_t keyLow) const;
    int32_t findUpperKeyNeighbour(int32_t part, int32_t keyHigh) const;
    int32_t findLowerVelocityNeighbour(int32_t part, int32_t velocityLow) const;
    int32_t findUpperVelocityNeighbour(int32_t part, int32_t velocityHigh) const;
    void releasePartNotes(int32_t part);
    void chokeVoice(int32_t voice);
    void killPartVoices(int32_t part);
    void killAllVoices();
    // A voice has ended: its entry is freed and its part's count follows.
    void showPartActivity(int32_t voice);
    void clearPartKeyDisplay(int32_t part);
    void updateMuteSolo(int32_t part, bool soloChanged);
    // A loaded bank brings its own solos; the next mute or solo change counts from them.
    void setSoloedParts(int32_t count) { soloedParts = count; }
    // The host row that shows a part's sounding notes, and the distance between the parts' rows;
    // -1 for none.
    void setNotesOnDisplay(int32_t row, int32_t stride);

private:
    struct Zone {
        int32_t keyLow, keyHigh, velocityLow, velocityHigh;
    };
    Zone partZone(int32_t part) const;
    Instrument_c* clampedPart(int32_t& part) const;
    void updateNotesOn(int32_t part, const Instrument_c* instrument);
    void releaseHeldVoice(int32_t voice, int32_t part);
    template <typename F> void forEachZoneNeighbour(int32_t part, bool keys, F&& f) const;
    int32_t findNeighbour(int32_t part, bool keys, int32_t limit, bool lower) const;

    NoteDispatchOwner_c& owner;
    SynGloIns_c& partSettings;
    int32_t partCount = 0;
    int32_t voiceCount = 0;
    // Changed on the audio thread only, or under the loading handshake.
    PolyNoteTable_c voiceTable;
    int32_t notesOnDisplayRow = -1;
    int32_t notesOnDisplayStride = -1;
    int32_t soloedParts = 0;
    bool savedMute[kMaxParts] = {};
};

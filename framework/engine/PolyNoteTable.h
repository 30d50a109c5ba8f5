// The voice table: which voice plays which note, which voice a new note takes, and how many
// notes each instrument has sounding and held.
//
// Threads: construction and destruction where the plug-in is built (not while audio runs);
// everything else on the audio thread only, or under the loading handshake that keeps the audio
// thread out. Another thread that must free a part's voices asks the audio thread through the
// to-audio queue. No operation allocates after construction.
#pragma once

#include "framework/core/Note.h"
#include "framework/core/Tool.h"

#include <cstdint>
#include <memory>

class Instrument_c;

class PolyNoteTable_c : public Tool_c {
public:
    enum State : int32_t { kFree = 0, kHeld = 1, kReleased = 2, kEnding = 3 };

    static constexpr int32_t kAnyChannel = 16;
    static constexpr int32_t kAnyKey = 128;
    static constexpr int32_t kChannels = 16;
    static constexpr uint32_t kNoTime = 0xFFFFFFFFu; // a cleared time stamp
    static constexpr uint32_t kLegatoGapMs = 30;     // a note this much after another is legato

    // Returned by firstOfPart when nothing sounds at all, and at the end of a walk.
    static constexpr int32_t kNothingSounding = -3;
    static constexpr int32_t kWalkEnd = -2;

    struct Entry {
        int32_t state = kFree;
        int32_t part = -1;
        Instrument_c* owner = nullptr;
        int32_t key = -1;
        int32_t velocity = -1; // the note-off velocity once released
        int32_t channel = 0;
        uint8_t legato = 0;
        uint32_t onTime = kNoTime; // milliseconds of the clock; compare only by elapsedMs
        uint32_t offTime = kNoTime;
    };

    // A walk over one part's voices. Each walk keeps its own position, so walks may nest and a
    // voice may be freed while a walk stands on it.
    struct Walk {
        int32_t cursor = kWalkEnd;
    };

    explicit PolyNoteTable_c(int32_t voiceCount);
    ~PolyNoteTable_c() override;
    PolyNoteTable_c(const PolyNoteTable_c&) = delete;
    PolyNoteTable_c& operator=(const PolyNoteTable_c&) = delete;

    void resetAll();

    // Changing an entry; indices are clamped into the table.
    void noteOn(int32_t part, Instrument_c* owner, int32_t index, NoteC_c note);
    void release(int32_t index, int32_t noteOffVelocity);
    int32_t releaseNote(int32_t part, NoteC_c note); // channel 16 = any
    const Entry& free(int32_t index);
    const Entry& setEnding(int32_t index);

    // The voice for a new note, or a negative value when none can be had. *tookOver is true
    // when the voice was taken from a sounding note, false when a free one was used.
    int32_t allocate(int32_t part, Instrument_c* owner, int32_t limit, NoteC_c note, bool* tookOver,
                     bool reuse);
    int32_t chooseVictim(int32_t part, int32_t key, int32_t channel) const;
    void freeOldest(int32_t part, int32_t count);

    // Queries. A channel of 16 means any channel and a key of 128 any key where noted.
    bool getVoiceNote(int32_t index, NoteC_c* note) const;
    bool noteIfPart(int32_t index, int32_t part, int32_t* key) const;
    bool getHeld(int32_t index, int32_t* part, int32_t* key) const;
    int32_t findSounding(int32_t part, int32_t key, int32_t channel) const;
    int32_t firstFree() const;
    int32_t findReleasedOrFree(int32_t part, int32_t key, int32_t channel, bool* released) const;
    const Entry& entry(int32_t index) const;
    int32_t heldOnChannel(int32_t channel) const;

    // for (int v = t.firstOfPart(p, &k, w); v >= 0; v = t.nextOfPart(p, &k, w))
    int32_t firstOfPart(int32_t part, int32_t* key, Walk& walk) const;
    int32_t nextOfPart(int32_t part, int32_t* key, Walk& walk) const;

    // What the table keeps for each owning instrument: its sounding notes (held, released or
    // ending) and its held notes; an owner without sounding notes reads 0. The owner's own
    // first-held-key flags are written with every note that becomes held.
    int32_t soundingCount(const Instrument_c* owner) const;
    int32_t heldCount(const Instrument_c* owner) const;

    int32_t size() const { return voiceCount; }
    int32_t soundingTotal() const { return sounding; }
    int32_t heldTotal() const { return held; }
    bool isReady() const { return ready != 0; }

private:
    struct OwnerCounts {
        const Instrument_c* owner = nullptr;
        int32_t sounding = 0;
        int32_t held = 0;
    };

    int32_t clampIndex(int32_t index) const;
    void changeState(int32_t index, int32_t newState, Instrument_c* newOwner);
    int32_t heldOnChannelExcept(int32_t channel, int32_t except) const;
    // The entry of the given state, part (-1 any), key (128 any) and channel (16 any) whose
    // on-time (or off-time) lies furthest back; equal ages go to the lower index.
    int32_t findOldest(int32_t state, int32_t part, int32_t key, int32_t channel) const;
    int32_t scanPart(int32_t part, int32_t from, int32_t* key, Walk& walk) const;

    OwnerCounts* findOwner(const Instrument_c* owner);
    const OwnerCounts* findOwner(const Instrument_c* owner) const;
    OwnerCounts* bindOwner(const Instrument_c* owner);
    void settleOwner(OwnerCounts* counts);

    int32_t voiceCount = 0;
    std::unique_ptr<Entry[]> entries;
    int32_t sounding = 0;
    int32_t held = 0;
    uint8_t ready = 0;
    // One more than the voices: a new owner can be bound while every voice has another owner.
    int32_t ownerCapacity = 0;
    std::unique_ptr<OwnerCounts[]> owners;
};

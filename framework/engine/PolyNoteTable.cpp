// The voice table: allocation with its stealing order, and the per-owner counts kept with every
// change of an entry's state.
#include "framework/engine/PolyNoteTable.h"

#include "framework/engine/Instrument.h"
#include "platform/os/Clock.h"

#include <new>

namespace {

constexpr int32_t kAnyPart = -1; // internal wildcard of the oldest-entry search

// Stands in for a voice when the table has none, so that free, setEnding and entry can still
// return a reference. It reads as kFree with part and key -1.
const PolyNoteTable_c::Entry& emptyEntry() {
    static const PolyNoteTable_c::Entry empty;
    return empty;
}

} // namespace

// The sizes are set only once both arrays exist, so a failed allocation leaves a table of 0
// voices, which the methods check for or loop over zero times. A count of 8 gives 8 entries and 9
// owner records.
PolyNoteTable_c::PolyNoteTable_c(int32_t count) {
    if (count > 0) {
        entries.reset(new (std::nothrow) Entry[count]);
        owners.reset(new (std::nothrow) OwnerCounts[count + 1]);
        if (entries && owners) {
            voiceCount = count;
            ownerCapacity = count + 1;
        } else {
            entries.reset();
            owners.reset();
        }
    }
    resetAll();
    ready = 1;
}

PolyNoteTable_c::~PolyNoteTable_c() = default;

// Entries are written directly, not through changeState, so the owner records and both totals must
// be zeroed here as well or they would keep counting cleared notes.
void PolyNoteTable_c::resetAll() {
    for (int32_t i = 0; i < voiceCount; ++i) {
        Entry& e = entries[i];
        e.state = kFree;
        e.part = -1;
        e.key = -1;
        e.velocity = -1;
        e.onTime = kNoTime;
        e.offTime = kNoTime;
        e.legato = 0;
        e.owner = nullptr;
        // The channel stays as it was.
    }
    for (int32_t i = 0; i < ownerCapacity; ++i)
        owners[i] = OwnerCounts{};
    sounding = 0;
    held = 0;
}

// With no voices the range would be 0 to -1, so callers test voiceCount first. In a table of 8,
// index 12 becomes 7 and -3 becomes 0.
int32_t PolyNoteTable_c::clampIndex(int32_t index) const {
    clampInPlace(index, 0, voiceCount - 1);
    return index;
}

// A null owner marks an unused record, so a search for null has to be refused: it would return a
// vacant record as if it belonged to someone.
PolyNoteTable_c::OwnerCounts* PolyNoteTable_c::findOwner(const Instrument_c* owner) {
    if (owner == nullptr)
        return nullptr;
    for (int32_t i = 0; i < ownerCapacity; ++i)
        if (owners[i].owner == owner)
            return &owners[i];
    return nullptr;
}

const PolyNoteTable_c::OwnerCounts* PolyNoteTable_c::findOwner(const Instrument_c* owner) const {
    return const_cast<PolyNoteTable_c*>(this)->findOwner(owner);
}

// Returns the owner's record, or claims the first unused one with zeroed counts. Records never
// move, so pointers to other records stay valid across this call.
PolyNoteTable_c::OwnerCounts* PolyNoteTable_c::bindOwner(const Instrument_c* owner) {
    if (OwnerCounts* found = findOwner(owner))
        return found;
    if (owner == nullptr)
        return nullptr;
    for (int32_t i = 0; i < ownerCapacity; ++i) {
        if (owners[i].owner == nullptr) {
            owners[i] = OwnerCounts{};
            owners[i].owner = owner;
            return &owners[i];
        }
    }
    return nullptr; // cannot happen: there is one record more than there are voices
}

// Clamps the counts and gives the record back once its owner has nothing sounding.
void PolyNoteTable_c::settleOwner(OwnerCounts* counts) {
    if (counts == nullptr)
        return;
    clampInPlace(counts->sounding, 0, voiceCount);
    clampInPlace(counts->held, 0, voiceCount);
    if (counts->sounding == 0 && counts->held == 0)
        *counts = OwnerCounts{};
}

// Counts across all parts and owners. Pass -1 as the exception to leave no entry out, since no
// index is negative.
int32_t PolyNoteTable_c::heldOnChannelExcept(int32_t channel, int32_t except) const {
    int32_t count = 0;
    for (int32_t i = 0; i < voiceCount; ++i) {
        const Entry& e = entries[i];
        if (i != except && e.state == kHeld && (channel == kAnyChannel || e.channel == channel))
            ++count;
    }
    return count;
}

// Every count follows the entry's move from its state to the new one. The entry's channel is
// already the new note's when it becomes held.
void PolyNoteTable_c::changeState(int32_t index, int32_t newState, Instrument_c* newOwner) {
    Entry& e = entries[index];
    const int32_t old = e.state;
    if (newState == kHeld && newOwner == nullptr)
        return;
    OwnerCounts* o = findOwner(e.owner);
    const int32_t channel = e.channel;

    if (newState == kHeld) {
        OwnerCounts* n = bindOwner(newOwner);
        if (old == kFree) {
            ++sounding;
            ++held;
            if (n != nullptr) {
                ++n->sounding;
                ++n->held;
                // True when no other voice is held on this channel, whichever instrument owns it.
                newOwner->setFirstHeldKey(channel, heldOnChannelExcept(channel, index) == 0);
            }
        } else if (old == kHeld) {
            if (e.owner != newOwner) {
                if (o != nullptr) {
                    --o->sounding;
                    --o->held;
                }
                if (n != nullptr) {
                    ++n->sounding;
                    ++n->held;
                    // The entry was held before and still reads kHeld, so it counts itself: a
                    // result of 1 means it is alone on the channel.
                    newOwner->setFirstHeldKey(channel, heldOnChannelExcept(channel, -1) == 1);
                }
            }
        } else { // released or ending: a fading voice taken over
            if (o != nullptr)
                --o->sounding;
            ++held;
            if (n != nullptr) {
                ++n->sounding;
                ++n->held;
                newOwner->setFirstHeldKey(channel, heldOnChannelExcept(channel, index) == 0);
            }
        }
        e.state = newState;
        // Settling waits until here because a count can pass through zero on the way. An owner
        // whose only voice was released drops to 0 and 0 before it is raised again, and settling
        // then would give its record away.
        if (o != n)
            settleOwner(o);
        settleOwner(n);
        return;
    }

    if (old == kHeld && newState == kFree) {
        --held;
        --sounding;
        if (o != nullptr) {
            --o->held;
            --o->sounding;
        }
    } else if (old == kHeld && (newState == kReleased || newState == kEnding)) {
        --held;
        if (o != nullptr)
            --o->held;
    } else if ((old == kReleased || old == kEnding) && newState == kFree) {
        --sounding;
        if (o != nullptr)
            --o->sounding;
    }
    e.state = newState;
    clampInPlace(sounding, 0, voiceCount);
    clampInPlace(held, 0, voiceCount);
    settleOwner(o);
}

// Fills the entry first, since changeState reads the new channel from it, then moves the counts.
// The voice may be free or still carry another note; a taken-over voice needs no call to free
// beforehand.
void PolyNoteTable_c::noteOn(int32_t part, Instrument_c* owner, int32_t index, NoteC_c note) {
    // Without an owner nothing could count the note: the entry is left alone.
    if (voiceCount == 0 || owner == nullptr)
        return;
    const int32_t i = clampIndex(index);
    note.clamp();
    owner->setFirstHeldKey(note.channel, false);

    Entry& e = entries[i];
    e.part = part;
    e.key = note.key;
    e.velocity = note.velocity;
    e.channel = note.channel;
    const uint32_t now = os::nowMs();
    e.onTime = now;

    // Looks for the longest-held other note of the same part and channel. The voice itself is
    // skipped, as its on-time was just overwritten. Another note held for 50 ms makes this one
    // legato, one held for exactly 30 ms does not.
    bool found = false;
    uint32_t oldestAge = 0;
    for (int32_t j = 0; j < voiceCount; ++j) {
        const Entry& other = entries[j];
        if (j == i || other.state != kHeld || other.part != part || other.channel != e.channel)
            continue;
        const uint32_t age = os::elapsedMs(now, other.onTime);
        if (!found || age > oldestAge) {
            oldestAge = age;
            found = true;
        }
    }
    e.legato = found && oldestAge > kLegatoGapMs;

    // The owner is assigned after this call on purpose. Set earlier, it would make changeState
    // look up the new instrument as the old one, and the previous owner would keep a voice it has
    // lost.
    changeState(i, kHeld, owner);
    e.owner = owner;
}

// The off-time set here is what findOldest ranks released voices by. Releasing a voice that is
// already released restarts that time and replaces the velocity, but moves no count.
void PolyNoteTable_c::release(int32_t index, int32_t noteOffVelocity) {
    if (voiceCount == 0)
        return;
    const int32_t i = clampIndex(index);
    Entry& e = entries[i];
    // A free voice plays nothing, so it has nothing to release (nor would any count follow).
    if (e.state == kFree)
        return;
    e.offTime = os::nowMs();
    e.velocity = noteOffVelocity;
    changeState(i, kReleased, e.owner);
}

// Releases one voice per call, the lowest index that matches. If the same key is held twice, a
// second call is needed for the other voice; once none is held the result is -1.
int32_t PolyNoteTable_c::releaseNote(int32_t part, NoteC_c note) {
    for (int32_t i = 0; i < voiceCount; ++i) {
        const Entry& e = entries[i];
        if (e.state == kHeld && e.part == part && e.key == note.key &&
            (note.channel == kAnyChannel || e.channel == note.channel)) {
            release(i, note.velocity);
            return i;
        }
    }
    return -1;
}

// Only the state and the counts change. Part, key, owner and times stay readable in the returned
// entry until the voice is used again, so other methods must test the state before they trust
// those fields.
const PolyNoteTable_c::Entry& PolyNoteTable_c::free(int32_t index) {
    if (voiceCount == 0)
        return emptyEntry();
    const int32_t i = clampIndex(index);
    changeState(i, kFree, entries[i].owner);
    return entries[i];
}

// An ending voice still counts as sounding and is still visited by walks over its part, but
// findSounding, chooseVictim and freeOldest pass it over.
const PolyNoteTable_c::Entry& PolyNoteTable_c::setEnding(int32_t index) {
    if (voiceCount == 0)
        return emptyEntry();
    const int32_t i = clampIndex(index);
    if (entries[i].state != kFree)
        changeState(i, kEnding, entries[i].owner);
    return entries[i];
}

// Trims the owner to its limit, picks a voice and starts the note on it. A limit below 1 counts as
// 1, so one note can always be asked for.
int32_t PolyNoteTable_c::allocate(int32_t part, Instrument_c* owner, int32_t limit, NoteC_c note,
                                  bool* tookOver, bool reuse) {
    if (voiceCount == 0 || owner == nullptr)
        return -1;
    if (limit < 1)
        limit = 1;
    bool flag = true;

    // An owner can stand above its limit, for instance when a smaller one is passed than before.
    // With 6 sounding and a limit of 4, two are freed here and the new note then replaces one of
    // the remaining 4.
    const int32_t before = soundingCount(owner);
    if (before > limit)
        freeOldest(part, before - limit);

    int32_t index;
    // The count is read again because freeOldest may have freed fewer than asked. The second test
    // covers a full table while the owner is still below its own limit.
    if (soundingCount(owner) >= limit || sounding >= voiceCount) {
        index = chooseVictim(part, note.key, note.channel);
    } else if (reuse) {
        index = findReleasedOrFree(part, note.key, note.channel, &flag);
    } else {
        index = firstFree();
        flag = false;
    }
    // Written even when no voice was found, so it means something only together with an index of 0
    // or more.
    if (tookOver != nullptr)
        *tookOver = flag;
    if (index >= 0)
        noteOn(part, owner, index, note);
    return index;
}

int32_t PolyNoteTable_c::findOldest(int32_t state, int32_t part, int32_t key,
                                    int32_t channel) const {
    const uint32_t now = os::nowMs();
    int32_t best = -1;
    uint32_t bestAge = 0;
    for (int32_t i = 0; i < voiceCount; ++i) {
        const Entry& e = entries[i];
        if (e.state != state || (part != kAnyPart && e.part != part) ||
            (key != kAnyKey && e.key != key) || (channel != kAnyChannel && e.channel != channel))
            continue;
        // Held voices are aged from their start, others from their release. The strict comparison
        // below keeps the first of equals: ages 5, 9, 9 give the second voice.
        const uint32_t age = os::elapsedMs(now, state == kHeld ? e.onTime : e.offTime);
        if (best < 0 || age > bestAge) {
            best = i;
            bestAge = age;
        }
    }
    return best;
}

// Tries the passes in order and returns the first hit. It yields -1 when no voice is held or
// released, for example when all are ending.
int32_t PolyNoteTable_c::chooseVictim(int32_t part, int32_t key, int32_t channel) const {
    struct Pass {
        int32_t state;
        bool ownPart;
        bool sameKey;
        bool sameChannel;
    };
    // Within the part and channel, released voices go before held ones and the same key before
    // other keys. Only when that finds nothing do the last two passes take the oldest voice of any
    // part, again released first.
    static constexpr Pass kPasses[] = {
        {kReleased, true, true, true},    {kReleased, true, false, true},
        {kHeld, true, true, true},        {kHeld, true, false, true},
        {kReleased, false, false, false}, {kHeld, false, false, false},
    };
    for (const Pass& pass : kPasses) {
        const int32_t found =
            findOldest(pass.state, pass.ownPart ? part : kAnyPart, pass.sameKey ? key : kAnyKey,
                       pass.sameChannel ? channel : kAnyChannel);
        if (found >= 0)
            return found;
    }
    return -1;
}

// Searches anew in each round, because each free changes the candidates. Held notes are cut only
// once the part has no released voice left, and the loop stops early when neither remains.
void PolyNoteTable_c::freeOldest(int32_t part, int32_t count) {
    for (int32_t n = 0; n < count; ++n) {
        int32_t victim = findOldest(kReleased, part, kAnyKey, kAnyChannel);
        if (victim < 0)
            victim = findOldest(kHeld, part, kAnyKey, kAnyChannel);
        if (victim < 0)
            return;
        free(victim);
    }
}

// The state is not checked: a freed voice reports its last note, and a released one its note-off
// velocity.
bool PolyNoteTable_c::getVoiceNote(int32_t index, NoteC_c* note) const {
    if (voiceCount == 0 || note == nullptr)
        return false;
    const Entry& e = entries[clampIndex(index)];
    note->key = e.key;
    note->velocity = e.velocity;
    note->channel = e.channel;
    return true;
}

// On false the key is left unwritten, unlike getHeld, which writes -1.
bool PolyNoteTable_c::noteIfPart(int32_t index, int32_t part, int32_t* key) const {
    if (voiceCount == 0)
        return false;
    const Entry& e = entries[clampIndex(index)];
    if (e.state == kFree || e.part != part)
        return false;
    if (key != nullptr)
        *key = e.key;
    return true;
}

bool PolyNoteTable_c::getHeld(int32_t index, int32_t* part, int32_t* key) const {
    const Entry& e = entry(index);
    const bool isHeld = e.state == kHeld;
    if (part != nullptr)
        *part = isHeld ? e.part : -1;
    if (key != nullptr)
        *key = isHeld ? e.key : -1;
    return isHeld;
}

// Returns the lowest matching index, not the oldest voice. Ending voices do not match, although
// soundingCount includes them.
int32_t PolyNoteTable_c::findSounding(int32_t part, int32_t key, int32_t channel) const {
    for (int32_t i = 0; i < voiceCount; ++i) {
        const Entry& e = entries[i];
        if ((e.state == kHeld || e.state == kReleased) && e.part == part &&
            (key == kAnyKey || e.key == key) && (channel == kAnyChannel || e.channel == channel))
            return i;
    }
    return -1;
}

int32_t PolyNoteTable_c::firstFree() const {
    for (int32_t i = 0; i < voiceCount; ++i)
        if (entries[i].state == kFree)
            return i;
    return -1;
}

// The key is compared literally here, so kAnyKey is no wildcard. False in *released can also go
// with a result of -1, when no voice is free either.
int32_t PolyNoteTable_c::findReleasedOrFree(int32_t part, int32_t key, int32_t channel,
                                            bool* released) const {
    for (int32_t i = 0; i < voiceCount; ++i) {
        const Entry& e = entries[i];
        if (e.state == kReleased && e.part == part && e.key == key &&
            (channel == kAnyChannel || e.channel == channel)) {
            if (released != nullptr)
                *released = true;
            return i;
        }
    }
    if (released != nullptr)
        *released = false;
    return firstFree();
}

const PolyNoteTable_c::Entry& PolyNoteTable_c::entry(int32_t index) const {
    if (voiceCount == 0)
        return emptyEntry();
    return entries[clampIndex(index)];
}

int32_t PolyNoteTable_c::heldOnChannel(int32_t channel) const {
    return heldOnChannelExcept(channel, -1);
}

// The cursor keeps the index just returned and the next step starts one after it, so freeing that
// voice does not disturb the walk.
int32_t PolyNoteTable_c::scanPart(int32_t part, int32_t from, int32_t* key, Walk& walk) const {
    for (int32_t i = from; i < voiceCount; ++i) {
        const Entry& e = entries[i];
        if (e.state != kFree && e.part == part) {
            walk.cursor = i;
            if (key != nullptr)
                *key = e.key;
            return i;
        }
    }
    walk.cursor = kWalkEnd;
    if (key != nullptr)
        *key = -1;
    return kWalkEnd;
}

// On this early return neither the key nor the walk is written.
int32_t PolyNoteTable_c::firstOfPart(int32_t part, int32_t* key, Walk& walk) const {
    if (voiceCount == 0 || sounding <= 0)
        return kNothingSounding;
    return scanPart(part, 0, key, walk);
}

// A finished walk holds -2 and ends here with -1 instead of kWalkEnd, so loops should test for a
// negative value. After a hit at 3 the scan resumes at 4.
int32_t PolyNoteTable_c::nextOfPart(int32_t part, int32_t* key, Walk& walk) const {
    if (walk.cursor < -1)
        return -1;
    return scanPart(part, walk.cursor + 1, key, walk);
}

// No record means nothing sounding, because settleOwner gives a record back as soon as both of its
// counts reach 0.
int32_t PolyNoteTable_c::soundingCount(const Instrument_c* owner) const {
    const OwnerCounts* counts = findOwner(owner);
    return counts != nullptr ? counts->sounding : 0;
}

int32_t PolyNoteTable_c::heldCount(const Instrument_c* owner) const {
    const OwnerCounts* counts = findOwner(owner);
    return counts != nullptr ? counts->held : 0;
}

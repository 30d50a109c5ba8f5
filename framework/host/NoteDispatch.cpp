// The note dispatch: notes to voices through mute, choke modes and zones; the solo bookkeeping.
#include "framework/host/NoteDispatch.h"

#include "framework/engine/Instrument.h"
#include "framework/engine/Tone.h"
#include "framework/params/GlobalSettings.h"

#include <algorithm>

// Turns notes into voices and keeps the voice table, the displayed note counts and the mute states
// in step. A note on passes the mute check, gets a voice from the table, updates the count and
// monitors, and then starts the tone; choke modes wrap this and end other notes through the same
// table. Note offs and kills mark the table first and then tell the tone, while showPartActivity
// frees an entry once its voice has ended. Channel, zone, mute, solo and choke are read from the
// part settings at each use, so a changed setting counts from the next note.
NoteDispatch_c::NoteDispatch_c(NoteDispatchOwner_c& owner, SynGloIns_c& partSettings,
                               int32_t partCount, int32_t voiceCount)
    : owner(owner), partSettings(partSettings), partCount(partCount),
      voiceCount(std::max(0, voiceCount)), voiceTable(std::max(0, voiceCount)) {}

void NoteDispatch_c::setNotesOnDisplay(int32_t row, int32_t stride) {
    notesOnDisplayRow = row;
    notesOnDisplayStride = stride;
}

bool NoteDispatch_c::partReceivesChannel(int32_t channel, int32_t part) const {
    if (partCount <= 0)
        return false;
    channel = std::clamp(channel, 0, 15);
    part = std::clamp(part, 0, partCount - 1);
    const int32_t listens = partSettings.getParameterValue(part, SynGloIns_c::kInsChIdx);
    // A setting of 16 lies outside the channel range 0 to 15 and stands for every channel.
    return listens == channel || listens == 16;
}

bool NoteDispatch_c::isNoteInPartZone(int32_t part, NoteC_c note) const {
    if (partCount <= 0 || !partReceivesChannel(note.channel, part))
        return false;
    // partReceivesChannel clamped only its own copy, so the part is clamped again before its zone
    // is read. All four zone edges are inclusive.
    part = std::clamp(part, 0, partCount - 1);
    const Zone z = partZone(part);
    return note.key >= z.keyLow && note.key <= z.keyHigh && note.velocity >= z.velocityLow &&
           note.velocity <= z.velocityHigh;
}

NoteDispatch_c::Zone NoteDispatch_c::partZone(int32_t part) const {
    return Zone{partSettings.getParameterValue(part, SynGloIns_c::kNoteLow),
                partSettings.getParameterValue(part, SynGloIns_c::kNoteHigh),
                partSettings.getParameterValue(part, SynGloIns_c::kVeloLow),
                partSettings.getParameterValue(part, SynGloIns_c::kVeloHigh)};
}

// Writes the clamped index back through the reference, so callers go on with a part in range. Null
// means there are no parts or the owner has none at that index.
Instrument_c* NoteDispatch_c::clampedPart(int32_t& part) const {
    if (partCount <= 0)
        return nullptr;
    part = std::clamp(part, 0, partCount - 1);
    return owner.getPart(part);
}

// Recounts from the voice table instead of adding or subtracting one, so it must run after the
// table has changed. `part` must already be in range.
void NoteDispatch_c::updateNotesOn(int32_t part, const Instrument_c* instrument) {
    partSettings.setParameterValue(part, SynGloIns_c::kNotesOn,
                                   voiceTable.soundingCount(instrument));
    // With a display row of 10 and a stride of 200, part 2 is shown in host row 410.
    if (notesOnDisplayRow >= 0 && notesOnDisplayStride >= 0)
        owner.updateEditorParameter(notesOnDisplayRow + part * notesOnDisplayStride, false);
}

// `note` is what the voice table and monitors get; `received` serves only to work out the zone
// weight.
int32_t NoteDispatch_c::noteOn(int32_t part, NoteC_c note, NoteC_c received) {
    Instrument_c* instrument = clampedPart(part);
    if (!instrument || partSettings.isParameterOn(part, SynGloIns_c::kMute))
        return -1;
    bool tookOver = false;
    const int32_t voice =
        voiceTable.allocate(part, instrument, instrument->getPolyphony(), note, &tookOver, false);
    if (voice < 0)
        return voice;
    updateNotesOn(part, instrument);
    owner.noteToMonitors(part, note);
    // On the first note of a channel the last note becomes the note itself. Otherwise it keeps the
    // previous key until the voice has started, and only then does the new key replace it.
    if (instrument->getLastNote(note.channel) == -1)
        instrument->setLastNote(note.channel, note.key);
    startVoice(part, voice, tookOver, received);
    instrument->setLastNote(note.channel, note.key);
    return voice;
}

void NoteDispatch_c::startVoice(int32_t part, int32_t voice, bool takenOver, NoteC_c received) {
    Instrument_c* instrument = clampedPart(part);
    Tone_c* tone = owner.getVoice(voice);
    if (!instrument || !tone)
        return;
    // The note to play is read back from the voice table, so the tone starts with what the table
    // holds for that voice.
    NoteC_c stored;
    if (!voiceTable.getVoiceNote(voice, &stored))
        return;
    // With a single part there is nothing to crossfade with, so the weight is left alone.
    if (partCount > 1)
        tone->setZoneWeight(getPartZoneWeight(part, received));
    // Legato needs all three: a polyphony below 2, the mono legato setting, and a voice taken over
    // from another note.
    const bool legato =
        instrument->getPolyphony() < 2 && instrument->isMonoLegatoEnabled() && takenOver;
    tone->startNote(part, stored, takenOver, legato);
}

int32_t NoteDispatch_c::noteOnWithPartMode(int32_t part, NoteC_c note, NoteC_c received) {
    if (!clampedPart(part))
        return -1;
    const int32_t mode = partSettings.getParameterValue(part, SynGloIns_c::kChoke);
    // The part's own notes must go before the new one starts, because releasePartNotes would end
    // the new note too.
    if (mode == kChokeOwnPart) {
        releasePartNotes(part);
        return noteOn(part, note, received);
    }
    const int32_t voice = noteOn(part, note, received);
    // A choke that names the note's own part would end the note it just started.
    auto chokeOther = [&](int32_t target) {
        if (target != part)
            releasePartNotes(target);
    };
    // Adding partCount keeps the remainder from going negative: with 4 parts, part 0 gives (4 + 0
    // - 1) % 4 = 3. With one part both neighbours are the part itself, and chokeOther skips it.
    if (mode == kChokePrevious)
        chokeOther((partCount + part - 1) % partCount);
    else if (mode == kChokeNext)
        chokeOther((part + 1) % partCount);
    else if (mode >= kChokeGroupFirst && mode <= kChokeGroupLast)
        for (int32_t p = 0; p < partCount; ++p)
            if (p != part && partSettings.getParameterValue(p, SynGloIns_c::kChoke) == mode)
                releasePartNotes(p);
    return voice;
}

void NoteDispatch_c::noteOff(int32_t part, NoteC_c note) {
    Instrument_c* instrument = clampedPart(part);
    if (!instrument)
        return;
    // The monitors recognise an off by velocity 0, while the tone below still gets the note with
    // its own velocity. The monitors are told even if no voice is found.
    NoteC_c silent = note;
    silent.velocity = 0;
    owner.noteToMonitors(part, silent);
    const int32_t voice = voiceTable.releaseNote(part, note);
    if (voice < 0)
        return;
    updateNotesOn(part, instrument);
    if (Tone_c* tone = owner.getVoice(voice))
        tone->noteOff(part, note);
}

void NoteDispatch_c::releasePartNotes(int32_t part) {
    // Each choke marks its voice as ending, so the search moves on.
    for (int32_t guard = 0; guard <= voiceCount; ++guard) {
        const int32_t voice =
            voiceTable.findSounding(part, PolyNoteTable_c::kAnyKey, PolyNoteTable_c::kAnyChannel);
        if (voice < 0)
            return;
        chokeVoice(voice);
    }
}

void NoteDispatch_c::chokeVoice(int32_t voice) {
    const PolyNoteTable_c::Entry& e = voiceTable.setEnding(voice);
    // A copy, because clampedPart writes to its argument and the table entry is const.
    int32_t part = e.part;
    if (Instrument_c* instrument = clampedPart(part); instrument && e.owner)
        updateNotesOn(part, e.owner);
    if (Tone_c* tone = owner.getVoice(voice))
        tone->kill(part);
}

void NoteDispatch_c::killPartVoices(int32_t part) {
    for (int32_t v = 0; v < voiceCount; ++v) {
        int32_t heldPart = -1, key = -1;
        if (!voiceTable.getHeld(v, &heldPart, &key) || heldPart != part)
            continue;
        releaseHeldVoice(v, part);
    }
}

void NoteDispatch_c::killAllVoices() {
    for (int32_t v = 0; v < voiceCount; ++v) {
        int32_t heldPart = -1, key = -1;
        if (voiceTable.getHeld(v, &heldPart, &key))
            releaseHeldVoice(v, heldPart);
    }
    owner.resetNoteMonitors();
}

// The note is read from the table before noteOff changes the entry, and is used again to clear the
// instrument's held key.
void NoteDispatch_c::releaseHeldVoice(int32_t voice, int32_t part) {
    NoteC_c note;
    if (!voiceTable.getVoiceNote(voice, &note))
        return;
    noteOff(part, note);
    if (Instrument_c* instrument = clampedPart(part))
        instrument->clearHeldKey(note);
}

void NoteDispatch_c::showPartActivity(int32_t voice) {
    // Copies the entry, so the part and owner remain usable for the recount after the slot is
    // free.
    const PolyNoteTable_c::Entry e = voiceTable.free(voice);
    int32_t part = e.part;
    if (e.owner && clampedPart(part))
        updateNotesOn(part, e.owner);
}

void NoteDispatch_c::clearPartKeyDisplay(int32_t part) {
    for (int32_t v = 0; v < voiceCount; ++v) {
        int32_t key = -1;
        if (!voiceTable.noteIfPart(v, part, &key))
            continue;
        NoteC_c note;
        // The key display must be cleared before showPartActivity frees the entry that the note is
        // read from.
        if (voiceTable.getVoiceNote(v, &note)) {
            note.velocity = 0;
            owner.noteToMonitors(part, note);
        }
        showPartActivity(v);
    }
}

float NoteDispatch_c::getPartZoneWeight(int32_t part, NoteC_c received) const {
    if (partCount <= 0)
        return 0.0f;
    part = std::clamp(part, 0, partCount - 1);
    const Zone z = partZone(part);
    return computeZoneWeight(part, received.key, received.velocity, z.keyLow, z.keyHigh,
                             z.velocityLow, z.velocityHigh);
}

// The weight is 1 where no neighbour overlaps and ramps linearly across an overlap; key and
// velocity ramps multiply. Zones 40 to 63 and 60 to 80 overlap on 60 to 63: the upper zone gets
// 1/5, 2/5, 3/5, 4/5 and the lower one 4/5 down to 1/5, so each key sums to 1.
float NoteDispatch_c::computeZoneWeight(int32_t part, int32_t key, int32_t velocity, int32_t kl,
                                        int32_t kh, int32_t vl, int32_t vh) const {
    if (key < kl || key > kh || velocity < vl || velocity > vh)
        return 0.0f;
    const int32_t a = findLowerKeyNeighbour(part, kl);
    const int32_t b = findUpperKeyNeighbour(part, kh);
    const int32_t c = findLowerVelocityNeighbour(part, vl);
    const int32_t d = findUpperVelocityNeighbour(part, vh);
    // With no neighbour a is kl - 1, which is below every key in the zone. As a is never lower
    // than that, the divisor is at least 1; the upper edge works the same way with b at most kh +
    // 1.
    float w = a < key ? 1.0f : float(key - kl + 1) / float(a - kl + 2);
    if (key >= b)
        w *= float(kh - key + 1) / float(kh - b + 2);
    if (velocity <= c)
        w *= float(velocity - vl + 1) / float(c - vl + 2);
    if (velocity >= d)
        w *= float(vh - velocity + 1) / float(vh - d + 2);
    return w;
}

// The other parts that take part in crossfades: not muted, and with a restricted range.
template <typename F>
void NoteDispatch_c::forEachZoneNeighbour(int32_t part, bool keys, F&& f) const {
    for (int32_t p = 0; p < partCount; ++p) {
        if (p == part || partSettings.isParameterOn(p, SynGloIns_c::kMute))
            continue;
        const Zone z = partZone(p);
        const int32_t lo = keys ? z.keyLow : z.velocityLow;
        const int32_t hi = keys ? z.keyHigh : z.velocityHigh;
        // The full velocity range starts at 1, since velocity 0 means a note off.
        const bool full = keys ? (lo == 0 && hi == 127) : (lo == 1 && hi == 127);
        if (!full)
            f(lo, hi);
    }
}

// The neighbour's edge that overlaps `limit` from below (lower) or above, or the limit moved one
// step out when no neighbour overlaps it.
int32_t NoteDispatch_c::findNeighbour(int32_t part, bool keys, int32_t limit, bool lower) const {
    // For a lower limit of 60, neighbours 40 to 63 and 50 to 66 give 66, the highest edge reaching
    // in; with none the result is 59. A neighbour that starts exactly at 60 doesn't count as
    // coming from below.
    int32_t result = lower ? limit - 1 : limit + 1;
    forEachZoneNeighbour(part, keys, [&](int32_t lo, int32_t hi) {
        if (lower && lo < limit && limit <= hi)
            result = std::max(result, hi);
        else if (!lower && lo <= limit && limit < hi)
            result = std::min(result, lo);
    });
    return result;
}

int32_t NoteDispatch_c::findLowerKeyNeighbour(int32_t part, int32_t kl) const {
    return findNeighbour(part, true, kl, true);
}
int32_t NoteDispatch_c::findUpperKeyNeighbour(int32_t part, int32_t kh) const {
    return findNeighbour(part, true, kh, false);
}
int32_t NoteDispatch_c::findLowerVelocityNeighbour(int32_t part, int32_t vl) const {
    return findNeighbour(part, false, vl, true);
}
int32_t NoteDispatch_c::findUpperVelocityNeighbour(int32_t part, int32_t vh) const {
    return findNeighbour(part, false, vh, false);
}

// Called after the setting has changed: soloChanged tells whether Solo or Mute was moved. It first
// settles the part's own pair of switches, then the mutes of the other parts.
void NoteDispatch_c::updateMuteSolo(int32_t part, bool soloChanged) {
    if (partCount <= 0)
        return;
    part = std::clamp(part, 0, partCount - 1);
    auto isOn = [&](int32_t p, int32_t column) { return partSettings.isParameterOn(p, column); };
    auto set = [&](int32_t p, int32_t column, bool on) {
        partSettings.setParameterValue(p, column, on ? 1 : 0);
    };
    // The mutes are saved only while no solo is active; later solos would otherwise save the mutes
    // that soloing itself has set.
    if (soloChanged && soloedParts == 0)
        for (int32_t p = 0; p < partCount && owner.getPart(p); ++p)
            savedMute[p] = isOn(p, SynGloIns_c::kMute);
    int32_t sum = 0;
    for (int32_t p = 0; p < partCount; ++p)
        sum += isOn(p, SynGloIns_c::kSolo) ? 1 : 0;
    // Soloing a part unmutes it and ending its solo mutes it. Muting a part drops its solo, and
    // unmuting one while another part is soloed adds it to the solos.
    if (soloChanged)
        set(part, SynGloIns_c::kMute, !isOn(part, SynGloIns_c::kSolo));
    else if (isOn(part, SynGloIns_c::kMute))
        set(part, SynGloIns_c::kSolo, false);
    else if (sum > 0)
        set(part, SynGloIns_c::kSolo, true);
    // Counted again because the step above may have switched the part's solo.
    int32_t total = 0;
    for (int32_t p = 0; p < partCount; ++p)
        total += isOn(p, SynGloIns_c::kSolo) ? 1 : 0;
    if (total > 0) {
        for (int32_t p = 0; p < partCount; ++p)
            if (p != part)
                set(p, SynGloIns_c::kMute, !isOn(p, SynGloIns_c::kSolo));
    } else if (soloedParts > 0) {
        // The last solo has just ended, so the saved mutes return. If a mute change ended it, the
        // part itself is left out, or the mute just set would be overwritten.
        for (int32_t p = 0; p < partCount && owner.getPart(p); ++p)
            if (soloChanged || p != part)
                set(p, SynGloIns_c::kMute, savedMute[p]);
    }
    // Stored last, because the tests above compare with the count from the previous change.
    soloedParts = total;
    owner.refreshEditor();
}

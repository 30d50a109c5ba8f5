// MIDI from the host to the parts, and the note dispatch that turns notes into voices: mute,
// choke modes, key and velocity zones with their crossfade, solo, and notes queued by other
// threads for the audio thread.
//
// Threads: everything here runs on the audio thread, except queueNote (where parameter changes
// run; it only writes the to-audio queue) and resetAllNotes inside open and resume, where the
// loading handshake keeps the audio thread out.
#include "framework/host/Synth.h"

#include "framework/engine/Tone.h"

#include <algorithm>

namespace {

// A host passes as many events as it says; more than this in one block is not believed.
constexpr int32_t kMaxEventsPerBlock = 65536;

} // namespace

int32_t Synth::processEvents(vst::VstEvents* events) {
    if (!events || events->numEvents <= 0 || loading.load())
        return 1;
    CountScope inside(audioInside);
    SysGlo_c::AudioScope audioSide;
    // Announced, then tested again: a loader may have begun meanwhile.
    if (loading.load() || !initialised.load())
        return 1;
    const int32_t count = std::min(events->numEvents, kMaxEventsPerBlock);
    for (int32_t i = 0; i < count; ++i) {
        const vst::VstEvent* e = events->events[i];
        if (!e || e->type != vst::kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(e);
        const uint8_t bytes[4] = {
            static_cast<uint8_t>(midi->midiData[0]), static_cast<uint8_t>(midi->midiData[1]),
            static_cast<uint8_t>(midi->midiData[2]), static_cast<uint8_t>(midi->midiData[3])};
        dispatchMidi(midi->deltaFrames, bytes);
    }
    return 1;
}

void Synth::dispatchMidi(int32_t offset, const uint8_t (&bytes)[4]) {
    const uint8_t status = bytes[0];
    const uint8_t kind = status & 0xF0;
    const bool toFirstPart =
        kind == 0xF0 || (kind == 0xC0 && isMultiListLoaded()) ||
        (kind == 0xB0 && (bytes[1] == 0 || bytes[1] == 32) && isMultiBankListLoaded());
    for (int32_t p = 0; p < partCount; ++p) {
        if (toFirstPart ? p != 0 : !partReceivesChannel(status & 0x0F, p))
            continue;
        if (Instrument_c* instrument = parts[p])
            instrument->queueEvent(offset, status, bytes[1], bytes[2]);
    }
}

bool Synth::partReceivesChannel(int32_t channel, int32_t part) const {
    if (partCount <= 0)
        return false;
    channel = std::clamp(channel, 0, 15);
    part = std::clamp(part, 0, partCount - 1);
    const int32_t listens = synGloIns.getParameterValue(part, SynGloIns_c::kInsChIdx);
    return listens == channel || listens == 16;
}

bool Synth::isNoteInPartZone(int32_t part, NoteC_c note) const {
    if (partCount <= 0 || !partReceivesChannel(note.channel, part))
        return false;
    part = std::clamp(part, 0, partCount - 1);
    const Zone z = partZone(part);
    return note.key >= z.keyLow && note.key <= z.keyHigh && note.velocity >= z.velocityLow &&
           note.velocity <= z.velocityHigh;
}

Synth::Zone Synth::partZone(int32_t part) const {
    return Zone{synGloIns.getParameterValue(part, SynGloIns_c::kNoteLow),
                synGloIns.getParameterValue(part, SynGloIns_c::kNoteHigh),
                synGloIns.getParameterValue(part, SynGloIns_c::kVeloLow),
                synGloIns.getParameterValue(part, SynGloIns_c::kVeloHigh)};
}

void Synth::handleSystemMessage(uint8_t status, uint8_t, uint8_t) {
    if (status == 0xFF)
        resetAllNotes();
}

Instrument_c* Synth::clampedPart(int32_t& part) const {
    if (!parts || partCount <= 0)
        return nullptr;
    part = std::clamp(part, 0, partCount - 1);
    return parts[part];
}

void Synth::updateNotesOn(int32_t part, const Instrument_c* instrument) {
    synGloIns.setParameterValue(part, SynGloIns_c::kNotesOn, voiceTable.soundingCount(instrument));
    if (notesOnDisplayParam >= 0 && notesOnDisplayStride >= 0)
        updateEditorParameter(notesOnDisplayParam + part * notesOnDisplayStride, false);
}

int32_t Synth::noteOn(int32_t part, NoteC_c note, NoteC_c received) {
    Instrument_c* instrument = clampedPart(part);
    if (!instrument || synGloIns.isParameterOn(part, SynGloIns_c::kMute))
        return -1;
    bool tookOver = false;
    const int32_t voice =
        voiceTable.allocate(part, instrument, instrument->getPolyphony(), note, &tookOver, false);
    if (voice < 0)
        return voice;
    updateNotesOn(part, instrument);
    noteToMonitors(part, note);
    if (instrument->getLastNote(note.channel) == -1)
        instrument->setLastNote(note.channel, note.key);
    startVoice(part, voice, tookOver, received);
    instrument->setLastNote(note.channel, note.key);
    return voice;
}

void Synth::startVoice(int32_t part, int32_t voice, bool takenOver, NoteC_c received) {
    Instrument_c* instrument = clampedPart(part);
    if (!instrument || !voices || voice < 0 || voice >= voiceCount || !voices[voice])
        return;
    NoteC_c stored;
    if (!voiceTable.getVoiceNote(voice, &stored))
        return;
    Tone_c* tone = voices[voice];
    if (partCount > 1)
        tone->setZoneWeight(getPartZoneWeight(part, received));
    const bool legato =
        instrument->getPolyphony() < 2 && instrument->isMonoLegatoEnabled() && takenOver;
    tone->startNote(part, stored, takenOver, legato);
}

int32_t Synth::noteOnWithPartMode(int32_t part, NoteC_c note, NoteC_c received) {
    if (!clampedPart(part))
        return -1;
    const int32_t mode = synGloIns.getParameterValue(part, SynGloIns_c::kChoke);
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
    if (mode == kChokePrevious)
        chokeOther((partCount + part - 1) % partCount);
    else if (mode == kChokeNext)
        chokeOther((part + 1) % partCount);
    else if (mode >= kChokeGroupFirst && mode <= kChokeGroupLast)
        for (int32_t p = 0; p < partCount; ++p)
            if (p != part && synGloIns.getParameterValue(p, SynGloIns_c::kChoke) == mode)
                releasePartNotes(p);
    return voice;
}

void Synth::noteOff(int32_t part, NoteC_c note) {
    Instrument_c* instrument = clampedPart(part);
    if (!instrument)
        return;
    NoteC_c silent = note;
    silent.velocity = 0;
    noteToMonitors(part, silent);
    const int32_t voice = voiceTable.releaseNote(part, note);
    if (voice < 0)
        return;
    updateNotesOn(part, instrument);
    if (voices && voice < voiceCount && voices[voice])
        voices[voice]->noteOff(part, note);
}

void Synth::releasePartNotes(int32_t part) {
    // Each choke marks its voice as ending, so the search moves on.
    for (int32_t guard = 0; guard <= voiceCount; ++guard) {
        const int32_t voice =
            voiceTable.findSounding(part, PolyNoteTable_c::kAnyKey, PolyNoteTable_c::kAnyChannel);
        if (voice < 0)
            return;
        chokeVoice(voice);
    }
}

void Synth::chokeVoice(int32_t voice) {
    const PolyNoteTable_c::Entry& e = voiceTable.setEnding(voice);
    int32_t part = e.part;
    if (Instrument_c* instrument = clampedPart(part); instrument && e.owner)
        updateNotesOn(part, e.owner);
    if (voices && voice >= 0 && voice < voiceCount && voices[voice])
        voices[voice]->kill(part);
}

void Synth::killPartVoices(int32_t part) {
    for (int32_t v = 0; v < voiceCount; ++v) {
        int32_t heldPart = -1, key = -1;
        if (!voiceTable.getHeld(v, &heldPart, &key) || heldPart != part)
            continue;
        releaseHeldVoice(v, part);
    }
}

void Synth::killAllVoices() {
    for (int32_t v = 0; v < voiceCount; ++v) {
        int32_t heldPart = -1, key = -1;
        if (voiceTable.getHeld(v, &heldPart, &key))
            releaseHeldVoice(v, heldPart);
    }
    resetNoteMonitors();
}

void Synth::releaseHeldVoice(int32_t voice, int32_t part) {
    NoteC_c note;
    if (!voiceTable.getVoiceNote(voice, &note))
        return;
    noteOff(part, note);
    if (Instrument_c* instrument = clampedPart(part))
        instrument->clearHeldKey(note);
}

void Synth::resetAllNotes() {
    if (parts)
        for (int32_t p = 0; p < partCount; ++p)
            if (parts[p])
                parts[p]->allNotesOffAndReset();
    killAllVoices();
    voiceTable.resetAll();
    toAudioQueue.cancelNoteOns();
}

void Synth::showPartActivity(int32_t voice) {
    const PolyNoteTable_c::Entry e = voiceTable.free(voice);
    int32_t part = e.part;
    if (e.owner && clampedPart(part))
        updateNotesOn(part, e.owner);
}

void Synth::clearPartKeyDisplay(int32_t part) {
    for (int32_t v = 0; v < voiceCount; ++v) {
        int32_t key = -1;
        if (!voiceTable.noteIfPart(v, part, &key))
            continue;
        NoteC_c note;
        if (voiceTable.getVoiceNote(v, &note)) {
            note.velocity = 0;
            noteToMonitors(part, note);
        }
        showPartActivity(v);
    }
}

float Synth::getPartZoneWeight(int32_t part, NoteC_c received) const {
    if (partCount <= 0)
        return 0.0f;
    part = std::clamp(part, 0, partCount - 1);
    const Zone z = partZone(part);
    return computeZoneWeight(part, received.key, received.velocity, z.keyLow, z.keyHigh,
                             z.velocityLow, z.velocityHigh);
}

float Synth::computeZoneWeight(int32_t part, int32_t key, int32_t velocity, int32_t kl, int32_t kh,
                               int32_t vl, int32_t vh) const {
    if (key < kl || key > kh || velocity < vl || velocity > vh)
        return 0.0f;
    const int32_t a = findLowerKeyNeighbour(part, kl);
    const int32_t b = findUpperKeyNeighbour(part, kh);
    const int32_t c = findLowerVelocityNeighbour(part, vl);
    const int32_t d = findUpperVelocityNeighbour(part, vh);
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
template <typename F> void Synth::forEachZoneNeighbour(int32_t part, bool keys, F&& f) const {
    for (int32_t p = 0; p < partCount; ++p) {
        if (p == part || synGloIns.isParameterOn(p, SynGloIns_c::kMute))
            continue;
        const Zone z = partZone(p);
        const int32_t lo = keys ? z.keyLow : z.velocityLow;
        const int32_t hi = keys ? z.keyHigh : z.velocityHigh;
        const bool full = keys ? (lo == 0 && hi == 127) : (lo == 1 && hi == 127);
        if (!full)
            f(lo, hi);
    }
}

// The neighbour's edge that overlaps `limit` from below (lower) or above, or the limit moved one
// step out when no neighbour overlaps it.
int32_t Synth::findNeighbour(int32_t part, bool keys, int32_t limit, bool lower) const {
    int32_t result = lower ? limit - 1 : limit + 1;
    forEachZoneNeighbour(part, keys, [&](int32_t lo, int32_t hi) {
        if (lower && lo < limit && limit <= hi)
            result = std::max(result, hi);
        else if (!lower && lo <= limit && limit < hi)
            result = std::min(result, lo);
    });
    return result;
}

int32_t Synth::findLowerKeyNeighbour(int32_t part, int32_t kl) const {
    return findNeighbour(part, true, kl, true);
}
int32_t Synth::findUpperKeyNeighbour(int32_t part, int32_t kh) const {
    return findNeighbour(part, true, kh, false);
}
int32_t Synth::findLowerVelocityNeighbour(int32_t part, int32_t vl) const {
    return findNeighbour(part, false, vl, true);
}
int32_t Synth::findUpperVelocityNeighbour(int32_t part, int32_t vh) const {
    return findNeighbour(part, false, vh, false);
}

void Synth::updateMuteSolo(int32_t part, bool soloChanged) {
    if (partCount <= 0)
        return;
    part = std::clamp(part, 0, partCount - 1);
    auto isOn = [&](int32_t p, int32_t column) { return synGloIns.isParameterOn(p, column); };
    auto set = [&](int32_t p, int32_t column, bool on) {
        synGloIns.setParameterValue(p, column, on ? 1 : 0);
    };
    if (soloChanged && soloedParts == 0)
        for (int32_t p = 0; p < partCount && parts && parts[p]; ++p)
            savedMute[p] = isOn(p, SynGloIns_c::kMute);
    int32_t sum = 0;
    for (int32_t p = 0; p < partCount; ++p)
        sum += isOn(p, SynGloIns_c::kSolo) ? 1 : 0;
    if (soloChanged)
        set(part, SynGloIns_c::kMute, !isOn(part, SynGloIns_c::kSolo));
    else if (isOn(part, SynGloIns_c::kMute))
        set(part, SynGloIns_c::kSolo, false);
    else if (sum > 0)
        set(part, SynGloIns_c::kSolo, true);
    int32_t total = 0;
    for (int32_t p = 0; p < partCount; ++p)
        total += isOn(p, SynGloIns_c::kSolo) ? 1 : 0;
    if (total > 0) {
        for (int32_t p = 0; p < partCount; ++p)
            if (p != part)
                set(p, SynGloIns_c::kMute, !isOn(p, SynGloIns_c::kSolo));
    } else if (soloedParts > 0) {
        for (int32_t p = 0; p < partCount && parts && parts[p]; ++p)
            if (soloChanged || p != part)
                set(p, SynGloIns_c::kMute, savedMute[p]);
    }
    soloedParts = total;
    refreshEditor();
}

bool Synth::queueNote(int32_t part, NoteC_c note, bool gate) {
    int32_t key = std::clamp(note.key, 0, 127);
    int32_t velocity = std::clamp(note.velocity, 0, 127);
    const int32_t channel = std::clamp(note.channel, 0, 15);
    if (!sysGlo.isParameterOn(0, SysGlo_c::kPadVelocity))
        velocity = velocity > 0 ? 127 : 0;
    HoldData_c record;
    record.code = gate ? kCmdNoteOn : kCmdNoteOff;
    record.part = part >= 0 && part < kPartFieldNone ? static_cast<uint8_t>(part) : kPartFieldNone;
    record.midi[0] = static_cast<uint8_t>((velocity > 0 ? 0x90 : 0x80) + channel);
    record.midi[1] = static_cast<uint8_t>(key);
    record.midi[2] = static_cast<uint8_t>(velocity);
    record.midi[3] = 0;
    return toAudioQueue.push(&record);
}

void Synth::sendNoteToHost(int32_t, NoteC_c note, bool on) {
    if (!initialised.load())
        return;
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = 24;
    e.midiData[0] = static_cast<char>((on ? 0x90 : 0x80) + std::clamp(note.channel, 0, 15));
    e.midiData[1] = static_cast<char>(std::clamp(note.key, 0, 127));
    e.midiData[2] = static_cast<char>(std::clamp(note.velocity, 0, 127));
    vst::VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&e);
    sendVstEventsToHost(&list);
}

void Synth::handleQueuedNote(int32_t part, const uint8_t (&midi)[4], bool on) {
    // A queued note-on passes the part's zone; a note-off always reaches the part.
    if (Instrument_c* instrument = clampedPart(part))
        instrument->handleMidi(midi[0], midi[1], midi[2], on);
}

// MIDI from the host to the parts, notes queued by other threads for the audio thread, and the
// reset of every note; the note dispatch itself is NoteDispatch_c's.
//
// Threads: everything here runs on the audio thread, except queueNote (where parameter changes
// run; it only writes the to-audio queue) and resetAllNotes inside open and resume, where the
// loading handshake keeps the audio thread out.
#include "framework/host/Synth.h"

#include <algorithm>

namespace {

// A host passes as many events as it says; more than this in one block is not believed.
constexpr int32_t kMaxEventsPerBlock = 65536;

} // namespace

int32_t Synth::processEvents(vst::VstEvents* events) {
    if (!events || events->numEvents <= 0 || loading.load())
        return 1;
    CountScope inside(audioInside);
    SysGlo_c::AudioScope audioSide(sysGlo);
    // Announced, then tested again: a loader may have begun meanwhile.
    if (loading.load() || !initialised.load())
        return 1;
    // A resume that found idle busy resets the parts' event queues: before these are queued,
    // not in the block after them.
    if (renewalPending.load())
        renewOnAudioThread();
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

void Synth::handleSystemMessage(uint8_t status, uint8_t, uint8_t) {
    if (status == 0xFF)
        resetAllNotes();
}

void Synth::resetAllNotes() {
    if (parts)
        for (int32_t p = 0; p < partCount; ++p)
            if (parts[p])
                parts[p]->allNotesOffAndReset();
    killAllVoices();
    notes.getVoiceTable().resetAll();
    toAudioQueue.cancelNoteOns();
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
    if (partCount <= 0)
        return;
    if (Instrument_c* instrument = getPart(std::clamp(part, 0, partCount - 1)))
        instrument->handleMidi(midi[0], midi[1], midi[2], on);
}

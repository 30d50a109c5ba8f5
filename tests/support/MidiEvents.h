// A host's event list of MIDI messages, as processEvents receives it: each message at offset 0,
// or at an offset of its own.
#pragma once

#include "platform/vst/VstAbi.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Lays out, at construction, the memory a VST plug-in reads events from: a header with the count,
// then one pointer per message. Both constructors end in build, which fills midi and points the
// table in storage at it. get() only lends that table, so the object must outlive its reader.
class MidiEvents {
public:
    struct Message {
        Message(int32_t at, std::array<uint8_t, 3> m) : offset(at), bytes(m) {}
        int32_t offset;
        std::array<uint8_t, 3> bytes;
    };
    MidiEvents(std::initializer_list<Message> messages) { build(messages); }
    MidiEvents(std::initializer_list<std::array<uint8_t, 3>> messages) {
        std::vector<Message> atZero;
        for (const std::array<uint8_t, 3>& m : messages)
            atZero.emplace_back(0, m);
        build(atZero);
    }
    vst::VstEvents* get() { return reinterpret_cast<vst::VstEvents*>(storage.data()); }

private:
    template <class List> void build(const List& messages) {
        // Full size before the loop takes addresses: growing midi afterwards could move the events
        // away from the stored pointers.
        midi.resize(messages.size());
        // One pointer per message on top of the struct's own size keeps events[i] inside storage
        // for any count.
        storage.resize(sizeof(vst::VstEvents) + messages.size() * sizeof(vst::VstEvent*));
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(messages.size());
        size_t i = 0;
        for (const Message& m : messages) {
            midi[i].type = vst::kVstMidiType;
            midi[i].byteSize = sizeof(vst::VstMidiEvent);
            midi[i].deltaFrames = m.offset;
            for (size_t b = 0; b < 3; ++b)
                midi[i].midiData[b] = static_cast<char>(m.bytes[b]);
            list->events[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
            ++i;
        }
    }

    std::vector<vst::VstMidiEvent> midi;
    std::vector<char> storage;
};

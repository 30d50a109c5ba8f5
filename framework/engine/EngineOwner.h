// What the voice and the instrument need of the plug-in that owns them, and what one block's
// processing reads of it. The plug-in class implements the owners; an instrument or voice test
// hands the engine a small fake instead of a whole plug-in.
#pragma once

#include "framework/core/Note.h"

#include <cstdint>

class InBuffer2_c;
class Instrument_c;
class PolyNoteTable_c;
class SynGlo_c;
class SynGloIns_c;
class Tone_c;
class Tuning_c;

// What a voice needs: the part it plays for and the settings it reads at its note start.
class ToneOwner_c {
public:
    virtual ~ToneOwner_c() = default;
    // Part 0 for a negative index; null for a part that does not exist.
    virtual Instrument_c* getPart(int32_t index) const = 0;
    // The synth-wide settings (one row) and the per-part settings (one row per part).
    virtual SynGlo_c& getSynthSettings() = 0;
    virtual SynGloIns_c& getPartSettings() = 0;
    // The plug-in's tuning table; null without one.
    virtual Tuning_c* getTuning() = 0;
};

// What an instrument needs besides: its voices and their table, the note dispatch, the idle
// queue and the host's bar. Audio thread, except where the instrument's own entries say.
class InstrumentOwner_c : public ToneOwner_c {
public:
    // Null for an index outside the voices or a slot that is not filled.
    virtual Tone_c* getVoice(int32_t index) const = 0;
    virtual PolyNoteTable_c* getVoiceTable() = 0;
    // The voice the note was given, negative for none.
    virtual int32_t noteOn(int32_t part, NoteC_c note, NoteC_c received) = 0;
    virtual int32_t noteOnWithPartMode(int32_t part, NoteC_c note, NoteC_c received) = 0;
    virtual void noteOff(int32_t part, NoteC_c note) = 0;
    virtual bool isNoteInPartZone(int32_t part, NoteC_c note) const = 0;
    virtual void killPartVoices(int32_t part) = 0;
    // A voice has ended while its part rendered it.
    virtual void showPartActivity(int32_t voice) = 0;
    virtual void clearPartKeyDisplay(int32_t part) = 0;
    virtual void handleController(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void handleSystemMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // A command (framework/engine/Commands.h) for the next idle; false when it was not queued.
    virtual bool postIdleCommand(uint8_t code, int32_t part, int32_t value, void* data = nullptr,
                                 const char* title = nullptr) = 0;
    // Samples; true only while the host plays and tells its position.
    virtual bool getBarTiming(int32_t& barLength, int32_t& barPosition) = 0;
};

// What one block's processing reads of the plug-in; the same for every part of the block.
struct RenderContext {
    float** outputs = nullptr; // the host's output channels; null when it gave none
    int32_t hostChannels = 0;  // the open outputs, and no more than the host was told of
    int32_t stereoOutputs = 0;
    int32_t monoOutputs = 0;
    // The plug-in's two input pointers: the chunks move them on, the block puts them back.
    float** inputPair = nullptr;
    InBuffer2_c* const* signalBuffers = nullptr; // the registered buffers, started by the chunks
    int32_t signalBufferCount = 0;
    const SynGloIns_c* partSettings = nullptr; // each part's "Output" picks its channels
};

// One played instrument (a MIDI part): its time-ordered event queue, the MIDI parsing that turns
// messages into notes, controller values, settings changes and commands, the sustain pedal's
// deferred note-offs and the mono key stack; and the rendering of a host block: the part's output
// channels, the events at their offsets, chunks of at most 256 samples with the controllers
// smoothed in 64-sample steps, and the tempo phases.
//
// Threads. The parsing state (controllers, pedals, deferred list, key stack, RPN) belongs to the
// audio thread: handleMidi, the note operations and the block processing run there, or under the
// loading handshake that keeps the audio thread out. queueEvent may come from any thread and
// waits for the block that holds the queue. The receive gates, the transposition, the polyphony
// and the MIDI switch may be set from the GUI thread (often inside a parameter lock): they store
// their flag at once and leave what they do to the instrument's state, the voice table included,
// to the audio thread at its next message or block.
//
// Locks: the audio thread takes queueLock for a whole block and parameterLock inside it, never
// the other way round. So no thread that holds a parameterLock may call anything that waits for
// queueLock (queueEvent, setMidiEnabled).
#pragma once

#include "framework/core/Lock.h"
#include "framework/core/Note.h"
#include "framework/core/Rates.h"
#include "framework/engine/EngineOwner.h"
#include "framework/params/PartGroup.h"

#include <atomic>
#include <cstdint>
#include <memory>

class PolyNoteTable_c;

class Instrument_c : public PartGroup_c {
public:
    static constexpr int32_t kMaxEvents = 384;
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kAllChannels = 16; // allNotesOff: every channel
    static constexpr int32_t kKeys = 128;
    // Transposed keys are folded into 0..127 by octaves: a key that stays among the MIDI keys
    // plays itself (folding at 120 sounded keys 121 to 127 an octave low).
    static constexpr int32_t kTopKey = kKeys - 1;
    static constexpr int32_t kMaxOutputs = 6;
    static constexpr int32_t kTempoPhases = 4;
    static constexpr int32_t kGeneralPurpose = 4;
    static constexpr int32_t kNotHeld = -1; // a key stack time: held exactly when above 0
    static constexpr int32_t kSmoothed = 5; // pitch bend, wheel, breath, foot, expression
    // Smoothing steps kept; a chunk uses at most 4.
    static constexpr int32_t kSteps = kChunkFrames / kSmoothingStep + 1;

    struct Event {
        int32_t offset = 0; // samples into the block, as the host gave it
        uint8_t status = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
    };

    // Current values, the targets the smoothing moves them to, and the unsmoothed ones.
    struct Controllers {
        float pressure = 0.0f;
        float lastPressure = 0.0f; // the last channel pressure received, even while gated off
        float pitchBend = 0.0f;
        float pitchBendTarget = 0.0f;
        float modWheel = 0.0f;
        float modWheelTarget = 0.0f;
        float breath = 0.0f;
        float breathTarget = 0.0f;
        float foot = 0.0f;
        float footTarget = 0.0f;
        float expression = 1.0f;
        float expressionTarget = 1.0f;
        float volume = 0.0f; // -1..0
        float pan = 0.0f;    // -1..1
        float generalPurpose[kGeneralPurpose] = {};
    };

    explicit Instrument_c(int32_t outputCount = 2);
    ~Instrument_c() override;

    // Where the plug-in is built: ignored without an owner. Voice count = polyphony = the most
    // voices this part may take; the deferred list holds twice that.
    virtual void init(InstrumentOwner_c* owner, int32_t part, int32_t voiceCount, bool forwardMode);
    void resume() override;

    // Any thread but one that holds parameterLock: waits while a block is processed. Inserted
    // after every queued event of an equal or earlier offset; a full queue drops it.
    virtual void queueEvent(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2);
    // Audio thread, once per block: of the host's output channels the part's "Output" setting
    // picks its own.
    virtual void process(const RenderContext& context, int32_t sampleFrames);
    virtual void processBlock(const RenderContext& context, int32_t sampleFrames);

    // Controller smoothing: the steps of one chunk, then the voices walk through them.
    virtual void smoothControllers(int32_t sampleFrames);
    // Before each voice: the walk starts again, from the values the chunk began with.
    virtual void resetControllerStep();
    // The argument is the voice's own and is not read.
    virtual void nextControllerStep(int32_t argument);
    // The current values := the step that covers sample index i of the chunk.
    virtual void controllerStepAt(int32_t sampleIndex);
    // 1400 / rate, limited to 0.0025..0.25; the voices smooth their pressure with it too.
    static float smoothingCoefficient(float rate);

    // Tempo phases: advanced by every chunk, aligned to the host's bar before every note-on.
    virtual void advancePhases(int32_t sampleFrames);
    virtual void syncPhases();
    // Samples; true only while the host plays and tells its position.
    virtual bool getBarPosition(int32_t& barLength, int32_t& position);
    double getPhase(int32_t index) const;
    double getPhaseIncrement(int32_t index) const;
    bool isPhaseEnabled(int32_t index) const;
    void setPhaseIncrement(int32_t index, double cyclesPerSample);
    void setPhaseEnabled(int32_t index, bool on);

    // Any thread but one that holds parameterLock. Off drops the queued events at once; the
    // part's voices are freed by the audio thread before it handles anything else.
    virtual void setMidiEnabled(bool on);
    // Any thread: the audio thread frees the part's voices before it handles anything else.
    void requestVoiceClear() { requestWork(kPendingFreeVoices); }

    // Audio thread (or under the loading handshake).
    virtual void handleMidi(uint8_t status, uint8_t data1, uint8_t data2, bool zoneGate);
    virtual void controlChange(int32_t channel, int32_t controller, int32_t value);
    virtual void setSustain(int32_t channel, bool on);
    virtual void setChannelPressure(float value);
    virtual void noteOnEvent(NoteC_c note);
    virtual void noteOffEvent(NoteC_c note);
    // The voice index the plug-in gave, negative for none; -1 in forward mode.
    virtual int32_t noteOnToSynth(NoteC_c note, NoteC_c received);
    virtual void noteOffToSynth(NoteC_c note);
    virtual bool deferNoteOff(NoteC_c note);
    virtual void releaseSustained(int32_t channel);
    // A channel above 15 means every channel.
    virtual void allNotesOff(int32_t channel);
    virtual void allNotesOffAndReset();
    virtual void reset();
    void clearHeldKeys();
    virtual void clearHeldKey(const Note_c& note);

    // Settings reactions; any thread (see the top of the file).
    void setModWheelEnabled(bool on);
    void setAftertouchEnabled(bool on);
    void setSustainEnabled(bool on);
    void setPitchBendEnabled(bool on);
    void setTranspose(int32_t semitones);
    // 1..voice count; true when that makes the part monophonic.
    virtual bool setPolyphony(int32_t n);
    virtual int32_t getPolyphony() const { return polyphony.load(); }

    // Kept per channel until the reset; the voice table writes the first-held-key flags.
    virtual bool isFirstHeldKey(int32_t channel) const;
    virtual void setFirstHeldKey(int32_t channel, bool flag);
    virtual int32_t getLastNote(int32_t channel) const;
    virtual void setLastNote(int32_t channel, int32_t note);

    // The key as the part plays it: transposed, then folded into 0..127 by octaves.
    int32_t transposeKey(int32_t key) const;

    InstrumentOwner_c* getOwner() const { return owner; }
    int32_t getPartIndex() const { return partIndex; }
    int32_t getOutputCount() const { return outputCount; }
    int32_t getMaxVoices() const { return maxVoices; }
    bool isMonoMode() const { return monoMode.load(); }
    bool isForwardMode() const { return forwardMode; }
    bool isMonoLegatoEnabled() const { return monoLegatoEnabled; }
    bool isMidiEnabled() const { return midiEnabled.load(); }
    bool receivesModWheel() const { return receiveModWheel.load(); }
    bool receivesPitchBend() const { return receivePitchBend.load(); }
    bool receivesAftertouch() const { return receiveAftertouch.load(); }
    bool receivesSustain() const { return receiveSustain.load(); }
    int32_t getTranspose() const { return transpose.load(); }
    bool isActive() const { return active; }
    bool isSustainDown(int32_t channel) const;
    // Counted by the voice table for this instrument.
    int32_t getSoundingCount() const;
    int32_t getHeldCount() const;
    const Controllers& getControllers() const { return controllers; }
    float getAlternation() const { return alternation; }
    int32_t getEventCount() const { return eventCount; }
    int32_t getDeferredCount() const { return deferredCount; }
    int32_t getHeldKeyTime(int32_t key) const;
    int32_t getRenderPosition() const { return renderPosition; }
    int32_t getCurrentVoice() const { return currentVoice; }

    // Taken (waited for) by the parameter setters at their first nesting level; the renderer
    // only tries it.
    Lock_c parameterLock;
    // Held by a program loading into the part; the renderer skips the part's block meanwhile.
    Lock_c& getRenderLock() { return renderLock; }

protected:
    // A sounding voice's channel and poly pressure.
    virtual void sendPressureToVoice(int32_t voice, float value);
    virtual void sendPolyPressureToVoice(int32_t voice, float value);
    // The outputs are the part's own channel pointers, moved on by every stretch rendered or
    // skipped, so each stretch lands at its offset in the block.
    virtual void renderSegment(float** outputs, int32_t sampleFrames);
    virtual void render(float** outputs, int32_t sampleFrames);
    virtual void renderChunk(float** outputs, int32_t sampleFrames); // at most 256
    virtual void processEffects(float** outputs, int32_t sampleFrames);
    virtual void processSilent(float** /*outputs*/, int32_t /*sampleFrames*/) {}
    void advanceOutputs(float** outputs, int32_t sampleFrames) const;

    void monoNoteOff(NoteC_c note);
    // The velocity of the lowest held key, or the given one when no key is held.
    int32_t getHeldVelocity(int32_t velocity) const;
    // Work that a setting asked of the audio thread; runs first in every message and block.
    void applyPendingWork();

    InstrumentOwner_c* owner = nullptr; // set by init
    int32_t partIndex = -1;
    int32_t outputCount = 2;
    int32_t maxVoices = 0;
    std::atomic<int32_t> polyphony{0};
    std::atomic<bool> monoMode{false};
    bool forwardMode = false;
    bool monoLegatoEnabled = false; // a product sets it for mono legato
    std::atomic<bool> midiEnabled{true};
    std::atomic<bool> receiveModWheel{true};
    std::atomic<bool> receivePitchBend{true};
    std::atomic<bool> receiveAftertouch{true};
    std::atomic<bool> receiveSustain{true};
    std::atomic<int32_t> transpose{0};
    bool active = true; // rendering runs the voices; every note-on sets it again

    Event events[kMaxEvents];
    int32_t eventCount = 0;
    Lock_c queueLock;
    Lock_c renderLock; // a program loading into the part; the renderer only tries it

    bool sustain[kChannels] = {};
    bool firstHeldKey[kChannels] = {}; // the latest held note began with no other key held
    int32_t lastNote[kChannels];

    std::unique_ptr<NoteC_c[]> deferred;
    int32_t deferredCapacity = 0;
    int32_t deferredCount = 0;

    // By transposed key; the time is the clock's reading at the key's note-on.
    int32_t heldKeyTime[kKeys];
    NoteC_c heldKeyNote[kKeys];

    // By channel and received key: the key its latest note-on played, kNoPlayedKey when none.
    // The note-off releases that key, so a transposition changed meanwhile leaves nothing stuck.
    int8_t playedKeys[kChannels][kKeys];

    Controllers controllers;
    float expressionDefault = 1.0f;

    bool rpnComplete = true;
    int32_t rpnNumber = -1;

    float alternation = -1.0f; // its sign flips at every note-on
    int32_t renderPosition = 0;
    int32_t currentVoice = 0;
    double phase[kTempoPhases] = {};
    double phaseIncrement[kTempoPhases] = {};
    bool phaseEnabled[kTempoPhases] = {};
    float controllerSteps[kSmoothed][kSteps] = {};
    // The smoothed values as the chunk began: every voice starts its walk from them.
    float chunkStartValues[kSmoothed] = {};
    int32_t stepCursor = 0;
    bool clearSharedBuffers = false; // the shared buffers start every chunk anew
    // The block in processing, or the last one: the chunks start its signal buffers and move its
    // input pair.
    RenderContext block;

private:
    enum PendingWork : uint32_t {
        kPendingFreeVoices = 1u << 0,
        kPendingClearHeldKeys = 1u << 1,
        kPendingSustainGate = 1u << 2,
        kPendingModWheelGate = 1u << 3,
        kPendingPressureGate = 1u << 4,
    };
    void requestWork(uint32_t work) { pendingWork.fetch_or(work); }
    static constexpr int8_t kNoPlayedKey = -1;
    NoteC_c played(NoteC_c note) const;
    // The key that the received note's note-on played, or without one the key as now played.
    int32_t playedKey(const NoteC_c& received) const;
    // Ignored for a key or channel outside MIDI's.
    void setPlayedKey(const NoteC_c& received, int8_t key);
    float* smoothedValue(int32_t index);
    float smoothedTarget(int32_t index) const;
    void setControllersToStep(int32_t step);
    void keepChunkStartValues();
    // The plug-in's input pair moves with the stretches, as the outputs do; the block puts it
    // back at its start for the next part.
    void advanceInputPair(int32_t sampleFrames);
    PolyNoteTable_c* voiceTable() const;

    std::atomic<uint32_t> pendingWork{0};
};

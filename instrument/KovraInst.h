// The product's instrument, the plug-in's one part: the framework's instrument with the stereo
// chorus as its effect. Before every chunk the chorus's output buffer is pointed at the host
// channels the part plays on, so the chorus adds the part's sound straight into the host's
// buffers after the voices have rendered.
//
// Threads: construction and setup where the plug-in is built; the sample rate and resume under
// the loading handshake (the chorus then replaces its delay line); rendering on the audio thread.
#pragma once

#include "framework/engine/Instrument.h"
#include "modules/Chorus1.h"

#include <cstdint>

class KovraGlo_c;

class KovraInst_c : public Instrument_c {
public:
    static constexpr int32_t kOutputs = 2;
    static constexpr int32_t kVoices = 8;
    static constexpr int32_t kChorusSlot = 0;

    KovraInst_c();
    ~KovraInst_c() override;

    // Once, by the module graph, after the chorus and its LFOs are registered: nothing without
    // the plug-in or the global set. The chorus starts here, once, and never again with notes.
    void setup(InstrumentOwner_c* plugin, int32_t part, KovraGlo_c* global);

    // The module graph registers it and its four LFOs.
    Chorus1_c& getChorus() { return chorus; }
    const Chorus1_c& getChorus() const { return chorus; }
    // A voice of the part sounded in the last chunk rendered.
    bool wasChorusFed() const { return chorusWasFed; }

protected:
    void renderChunk(float** outputs, int32_t sampleFrames) override;
    void processEffects(float** outputs, int32_t sampleFrames) override;

private:
    Chorus1_c chorus;
    bool chorusWasFed = false;
    bool soundingAtChunkStart = false;
};

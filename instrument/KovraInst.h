// The product's instrument, the plug-in's one part: the framework's instrument with the stereo
// chorus as its effect. Before every chunk the chorus's output buffer is pointed at the host
// channels the part plays on, so the chorus adds the part's sound straight into the host's
// buffers after the voices have rendered.
//
// Threads: construction and setup where the plug-in is built; the sample rate and resume under
// the loading handshake (the chorus then replaces its delay line); rendering on the audio thread.
// Requests for the routes and the tempo phases may come from any thread: the audio thread takes
// them at the start of its next chunk, before any voice renders, so the wiring and the phases
// never change under a voice.
#pragma once

#include "framework/engine/Instrument.h"
#include "modules/Chorus1.h"
#include "modules/FilterLanes.h"

#include <atomic>
#include <cstdint>

class KovraGlo_c;

// Who applies the part's output routes when the instrument asks: on the audio thread, between
// voices.
class KovraRouteOwner_c {
public:
    virtual ~KovraRouteOwner_c() = default;
    virtual void applyRoutes(int32_t part) = 0;
};

class KovraInst_c : public Instrument_c {
public:
    static constexpr int32_t kOutputs = 2;
    static constexpr int32_t kVoices = 8;
    static constexpr int32_t kChorusSlot = 0;
    // From this many sounding voices on, the voices' filters run side by side; below it one at a
    // time costs less.
    static constexpr int32_t kLaneVoices = 3;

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
    // The voices' filters run through these lanes (the module graph hands them to each voice).
    FilterLanes_c& getFilterLanes() { return filterLanes; }
    // Tests: the fewest sounding voices whose filters run side by side (above kVoices: never).
    void setLaneVoicesForTest(int32_t voices) { laneVoices = voices; }

    // Where the plug-in is built, before any processing.
    void setRouteOwner(KovraRouteOwner_c* owner) { routeOwner = owner; }
    // Any thread: the routes are applied again before the next chunk's voices.
    void requestRoutes() { routesRequested.store(true); }
    // Any thread: tempo phase `index` takes this rate (cycles per sample), restarts at 0 when
    // asked, and is enabled or not, before the next chunk.
    void requestPhaseIncrement(int32_t index, double cyclesPerSample, bool restart);
    void requestPhaseEnabled(int32_t index, bool on);
    bool hasPendingRequests() const;

protected:
    void renderChunk(float** outputs, int32_t sampleFrames) override;
    void processEffects(float** outputs, int32_t sampleFrames) override;

private:
    enum PhaseRequest : uint32_t {
        kRequestIncrement = 1u << 0,
        kRequestRestart = 1u << 1,
        kRequestEnable = 1u << 2,
        kRequestDisable = 1u << 3
    };
    // Audio thread, at a chunk's start.
    void takeRequests();

    Chorus1_c chorus;
    FilterLanes_c filterLanes;
    int32_t laneVoices = kLaneVoices;
    bool chorusWasFed = false;
    bool soundingAtChunkStart = false;
    KovraRouteOwner_c* routeOwner = nullptr;
    std::atomic<bool> routesRequested{false};
    // Per tempo phase: the PhaseRequest bits, and the rate they hand over.
    std::atomic<uint32_t> phaseRequests[kTempoPhases] = {};
    std::atomic<double> requestedIncrement[kTempoPhases] = {};
};

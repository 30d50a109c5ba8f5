// The product instrument: the chorus after the voices, written into the part's host channels.
#include "instrument/KovraInst.h"

#include "framework/engine/InBuffer2.h"
#include "instrument/KovraGlo.h"

namespace {

constexpr int32_t kChorusKey = 60;
constexpr int32_t kChorusVelocity = 100;

} // namespace

KovraInst_c::KovraInst_c() : Instrument_c(kOutputs) {
    setPart(kChorusSlot, &chorus);
    monoLegatoEnabled = true;
}

KovraInst_c::~KovraInst_c() = default;

void KovraInst_c::setup(InstrumentOwner_c* plugin, int32_t part, KovraGlo_c* global) {
    if (!plugin || !global)
        return;
    Instrument_c::init(plugin, part, kVoices, false);
    if (global->getParameterRow(part))
        chorus.startNote(partIndex, Note_c(kChorusKey, kChorusVelocity), false);
}

void KovraInst_c::requestPhaseIncrement(int32_t index, double cyclesPerSample, bool restart) {
    if (index < 0 || index >= kTempoPhases)
        return;
    // The rate first: the flag that hands it over is raised after it.
    requestedIncrement[index].store(cyclesPerSample);
    phaseRequests[index].fetch_or(kRequestIncrement | (restart ? kRequestRestart : 0u));
}

void KovraInst_c::requestPhaseEnabled(int32_t index, bool on) {
    if (index < 0 || index >= kTempoPhases)
        return;
    // The newer of the two wins.
    phaseRequests[index].fetch_and(~(kRequestEnable | kRequestDisable));
    phaseRequests[index].fetch_or(on ? kRequestEnable : kRequestDisable);
}

bool KovraInst_c::hasPendingRequests() const {
    for (const std::atomic<uint32_t>& r : phaseRequests)
        if (r.load() != 0)
            return true;
    return routesRequested.load();
}

void KovraInst_c::takeRequests() {
    for (int32_t i = 0; i < kTempoPhases; ++i) {
        const uint32_t r = phaseRequests[i].exchange(0);
        if (r & kRequestIncrement)
            setPhaseIncrement(i, requestedIncrement[i].load());
        if (r & kRequestRestart)
            phase[i] = 0.0;
        if (r & (kRequestEnable | kRequestDisable))
            setPhaseEnabled(i, (r & kRequestEnable) != 0);
    }
    if (routeOwner && routesRequested.exchange(false))
        routeOwner->applyRoutes(partIndex);
}

void KovraInst_c::renderChunk(float** outputs, int32_t sampleFrames) {
    takeRequests();
    // The buffer the chorus writes (the plug-in's stereo output) takes this chunk's channels.
    if (InBuffer2_c* out = chorus.getCurrentOutput().buffer; out && outputs)
        out->setChannelPointers(outputs);
    // Taken before the voices render: a voice that ends in this chunk has still fed it.
    const int32_t sounding = getSoundingCount();
    soundingAtChunkStart = sounding > 0;
    if (sounding >= laneVoices)
        filterLanes.begin();
    Instrument_c::renderChunk(outputs, sampleFrames);
    // Where the effects did not run, nothing is left held for the next chunk.
    filterLanes.finish();
}

void KovraInst_c::processEffects(float** outputs, int32_t sampleFrames) {
    // The voices' held filter blocks land in the chorus's input before anything reads it.
    filterLanes.finish();
    // The chorus writes every output channel: without all of them it does not run.
    if (!outputs)
        return;
    for (int32_t i = 0; i < outputCount; ++i)
        if (!outputs[i])
            return;
    // Fed in the chunk where the last voice ends and in the one after it; the chorus's own tail
    // carries it on from there, and keeps the instrument rendering while it lasts.
    active = chorus.process(chorusWasFed || soundingAtChunkStart, sampleFrames);
    chorusWasFed = soundingAtChunkStart;
}

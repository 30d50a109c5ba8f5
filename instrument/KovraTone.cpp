// The product voice: its modules and matrix slots, the note start, and the render: the block's
// base values, the tick accounting, the control ticks and the audio in its fixed order.
#include "instrument/KovraTone.h"

#include "framework/core/Assert.h"
#include "framework/core/Numeric.h"
#include "framework/engine/Instrument.h"
#include "framework/params/Parameter.h"
#include "instrument/KovraGlo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using G = KovraGlo_c;

constexpr float kCutoffGlide = 0.002f; // per tick: cutoff changes settle over about 500 ticks
constexpr float kDetuneScale = 1.0f / 1200.0f;
constexpr float kOscShare = 0.5f;
constexpr int32_t kSharedLfos = 3; // LFO k follows the part's tempo phase k - 1 when mono

} // namespace

float masterTuningOffset(float hz) {
    return hz > 0.0f ? std::log2(hz / 440.0f) * 0.25f : 0.0f;
}

KovraTone_c::KovraTone_c() {
    Part_c* const slots[kModuleCount] = {&lfo1,           &lfo2,    &lfo3,       &ampEnvelope,
                                         &filterEnvelope, &glide,   &osc1,       &osc2,
                                         &noise,          &ringMod, &distortion, &filter};
    for (int32_t i = 0; i < kModuleCount; ++i)
        setPart(i, slots[i]);

    setModSource(G::kSourceKeyLog, &keyLog, true, false);
    setModSource(G::kSourceKeyLinear, &keyLinear, true, false);
    setModSource(G::kSourceVelocity, &velocityCurved, true, false);
    setModSource(G::kSourceAftertouch, &smoothedPressure, true, true);
    setModSource(G::kSourceAmpEnvelope, &modValue[kAmpEnvelope], false, true);
    setModSource(G::kSourceFilterEnvelope, &modValue[kFilterEnvelope], false, true);
    setModSource(G::kSourceLfo1, &modValue[kLfo1], false, false);

    struct Destination {
        int32_t slot;
        float* value;
        bool add;
    };
    const Destination destinations[] = {
        {G::kDestOsc1Amplitude, &live.osc1Level, false},
        {G::kDestOsc1Pitch, &live.osc1Pitch, true},
        {G::kDestOsc1Symmetry, &live.osc1PulseWidth, true},
        {G::kDestOsc2Amplitude, &live.osc2Level, false},
        {G::kDestOsc2Pitch, &live.osc2Pitch, true},
        {G::kDestOsc2Symmetry, &live.osc2PulseWidth, true},
        {G::kDestCutoff, &live.cutoff, true},
        {G::kDestResonance, &live.resonance, false},
        {G::kDestMainAmplitude, &live.mainLevel, false},
        {G::kDestMainPitch, &live.mainPitch, true},
        {G::kDestMatrixDepth1, getRouteAmountPtr(0), true},
        {G::kDestMatrixDepth2, getRouteAmountPtr(1), true},
        {G::kDestMatrixDepth3, getRouteAmountPtr(2), true},
        {G::kDestLfo1Speed, &live.lfo1Speed, true},
    };
    for (const Destination& d : destinations)
        setModDestination(d.slot, d.value, d.add, false, false);

    Modulator_c* const order[kModulatorCount] = {&ampEnvelope, &glide, &filterEnvelope,
                                                 &lfo1,        &lfo2,  &lfo3};
    for (int32_t m = 0; m < kModulatorCount; ++m) {
        modulators[m] = order[m];
        order[m]->connectOutputs(&modValue[m], &modIncrement[m], &modTicksLeft[m]);
    }
}

KovraTone_c::~KovraTone_c() = default;

int32_t KovraTone_c::clampModulator(int32_t m) {
    return std::clamp(m, int32_t{0}, kModulatorCount - 1);
}

void KovraTone_c::setControlRow(int32_t row, float* values) {
    KOVRA_ASSERT_RETURN(row >= 0 && row < kControlRows);
    controlRows[row] = values;
}

void KovraTone_c::setup(ToneOwner_c* plugin, KovraVoiceHost_c* host, KovraGlo_c* global, int32_t voice) {
    if (!plugin || !host || !global)
        return;
    for (const float* row : controlRows)
        KOVRA_ASSERT_RETURN(row != nullptr);
    Tone_c::init(plugin, global, voice, &saved, &live, sizeof(LiveValues),
                 G::kModulatedAmounts * sizeof(float));
    voiceHost = host;
    globalSet = global;
    float* const* r = controlRows;
    osc1.setInputs(host->getWaveSet(0), r[kRowOsc1Level], r[kRowOsc1Pitch], r[kRowOsc1PulseWidth],
                   nullptr);
    osc2.setInputs(host->getWaveSet(1), r[kRowOsc2Level], r[kRowOsc2Pitch], r[kRowOsc2PulseWidth],
                   nullptr);
    filter.setModulationBuffers(r[kRowCutoff], r[kRowResonance], r[kRowFilterLevel],
                                r[kRowFilterBalance]);
    noise.setInputs(r[kRowNoiseLevel], nullptr);
    ringMod.setModulationBuffers(r[kRowRingLevel], r[kRowRingMix]);
}

bool KovraTone_c::hasGlobalRow() const {
    return globalRow && globalColumns >= G::kColumnCount;
}

void KovraTone_c::startNote(int32_t part, NoteC_c received, bool legato, bool monoLegato) {
    if (!owner || !globalSet)
        return;
    Instrument_c* const partInstrument = owner->getPart(part);
    if (!partInstrument)
        return;
    const int32_t channel = received.channel;
    const int32_t last = partInstrument->getLastNote(channel);
    if (last >= 0)
        glide.setPreviousNote(part, last, !partInstrument->isFirstHeldKey(channel));

    // The part's controllers, for this note's instrument.
    const Instrument_c::Controllers& c = partInstrument->getControllers();
    setModSource(G::kSourcePitchWheel, &c.pitchBend, true, false);
    setModSource(G::kSourceModWheel, &c.modWheel, true, true);
    setModSource(G::kSourceBreath, &c.breath, true, true);
    setModSource(G::kSourceFoot, &c.foot, true, true);
    setModSource(G::kSourceExpression, &c.expression, true, true);
    for (int32_t k = 0; k < Instrument_c::kGeneralPurpose; ++k)
        setModSource(G::kSourceCc16 + k, &c.generalPurpose[k], true, false);

    Tone_c::startNote(part, received, legato, monoLegato);
    if (!hasGlobalRow())
        return;
    const Parameter_c* g = globalRow;

    // A mono LFO starts where the part's tempo phase stands, the same for every voice.
    LFO_c* const lfos[kSharedLfos] = {&lfo1, &lfo2, &lfo3};
    for (int32_t k = 0; k < kSharedLfos; ++k)
        if (g[G::kLfo1Mono + k].isOn())
            lfos[k]->setPhase(partInstrument->getPhase(k));

    compileRoutes(G::kModSource1, G::kModAmount1, G::kModDest1, G::kDestMatrixDepth1,
                  G::kVoiceModSlots, G::kModulatedAmounts, -1);
    gainFactor = kGainFactor;
    smoothedCutoff = filter.getModulationBase(0);
    const float depth = g[G::kEnvDepth].getReal();
    envelopeInverted = depth < 0.0f;
    envelopeAmount = std::fabs(depth);
    velocityAmount = (g[G::kVelToVol].getReal() * velocityCurved + 1.0f) * 0.5f;
}

bool KovraTone_c::render(int32_t sampleFrames) {
    // The control rows hold one chunk's values and a little more.
    KOVRA_ASSERT_RETURN(sampleFrames <= kChunkFrames, false);
    const int32_t n = std::max(sampleFrames, int32_t{0});
    if (!instrument || !controlRows[0])
        return ampEnvelope.isFinished();
    beginBlock();
    runTicks(accountTicks(n));
    if (hasGlobalRow() && owner && voiceHost)
        renderAudio(n);
    return ampEnvelope.isFinished();
}

void KovraTone_c::beginBlock() {
    if (!hasGlobalRow())
        return;
    const Parameter_c* g = globalRow;
    for (int32_t i = 0; i < G::kVoiceModSlots; ++i)
        routeAmounts[i] = g[G::kModAmount1 + i].getReal();
    // "RingMod OOL" and "Filter FM Source" reach the voice through its wiring, which the routes
    // change between voices: a setting moved meanwhile (a controller, another thread) is
    // followed at the same block as the wiring, so full-scale noise never lands in the mix.
    const InBuffer2_c* oscOut = osc1.getCurrentOutput().buffer;
    ringModOn = oscOut && oscOut == ringMod.getInputBuffer();
    const InBuffer2_c* noiseOut = noise.getCurrentOutput().buffer;
    noiseIsFmSource = noiseOut && noiseOut == filter.getSecondInputBuffer();
    live.ringModMix = g[G::kRingModMix].getReal();
    live.fmDepth = g[G::kFilterFmDepth].getReal();
    // With the ring modulator off both oscillators add into the filter input, where the FM
    // selection could not tell them apart: the one it takes writes the ring modulator's input
    // instead, at full scale as with the ring modulator on, and is mixed in from there.
    const int32_t fmSource = g[G::kFilterFmSource].getValue();
    const bool fmFromOscillator = fmSource == G::kFmOsc1 || fmSource == G::kFmOsc2;
    fmOscillator = !ringModOn && fmFromOscillator && std::fabs(live.fmDepth) > kFmThreshold &&
                           ringMod.getInputBuffer() && ringMod.getSecondInputBuffer()
                       ? fmSource - G::kFmOsc1
                       : -1;
    const float b = g[G::kOscBal].getReal();
    live.osc1Level = (1.0f - b) * gainFactor * kOscShare;
    live.osc2Level = b * gainFactor * kOscShare;
    live.noiseLevel = 0.0f;
    // Pitch units are 48 semitones, so this detune is four times what the cent label says.
    // Stored sounds were made with it: kept.
    const float t = g[G::kDetune].getReal() * kDetuneScale;
    live.osc1Pitch = t;
    live.osc2Pitch = -t;
    live.osc1PulseWidth = 1.0f;
    live.osc2PulseWidth = 1.0f;
    live.cutoff = 0.0f;
    live.resonance = filter.getModulationBase(1);
    live.mainPitch = voiceHost ? voiceHost->getTuningOffset() : 0.0f;
    live.lfo1Speed = 0.0f;
    live.lfo2Speed = 0.0f;
    live.mainLevel = g[G::kMainVol].getGain() * (instrument->getControllers().volume + 1.0f) *
                     velocityAmount * 2.0f;
    applyStaticRoutes();
}

int32_t KovraTone_c::accountTicks(int32_t sampleFrames) {
    controlIndex = 0;
    const int32_t ticks = (sampleFrames + kControlTick - 1) / kControlTick;
    // The ticks run ahead of the samples by up to 7 a block; once that lead passes a tick,
    // every segment takes one tick longer and still ends at the same value.
    sampleCounter += ticks * kControlTick - sampleFrames;
    if (sampleCounter > kControlTick) {
        for (int32_t m = 0; m < kModulatorCount; ++m) {
            const int32_t old = modTicksLeft[m];
            // A count of 0 or below (a writer that wrote no steps) has nothing to stretch, and
            // old / (old + 1) would divide by zero at -1.
            if (old < 1 || old == std::numeric_limits<int32_t>::max())
                continue;
            modTicksLeft[m] = old + 1;
            modIncrement[m] *= float(old) / float(old + 1);
        }
        sampleCounter -= kControlTick;
    }
    const float bend = instrument->getControllers().pitchBend;
    bendValue = bend * (bend >= 0.0f ? bendUpRange : bendDownRange);
    return ticks;
}

void KovraTone_c::runTicks(int32_t ticks) {
    // Read once per block, as every module reads its parameters.
    const float cutoffBase = filter.getModulationBase(0);
    for (int32_t c = ticks; c > 0;) {
        // No segment ends inside a run of f ticks. A count of 0 or below still runs one tick,
        // so that a segment writer that wrote nothing cannot hold the audio thread here.
        int32_t f = c;
        for (int32_t left : modTicksLeft)
            f = std::min(f, left);
        f = std::max(f, int32_t{1});
        for (int32_t i = 0; i < f; ++i)
            writeTick(cutoffBase);
        endSegments(f);
        c -= f;
    }
}

void KovraTone_c::writeTick(float cutoffBase) {
    for (int32_t m = 0; m < kModulatorCount; ++m)
        modValue[m] += modIncrement[m];
    applySteppedRoutes();
    smoothedCutoff = kCutoffGlide * cutoffBase + (1.0f - kCutoffGlide) * smoothedCutoff;
    live.cutoff += smoothedCutoff;
    // The envelope sweeps the cutoff towards 1 (towards 0 when inverted) by the depth.
    const float e = envelopeAmount * ((envelopeInverted ? 0.0f : 1.0f) - live.cutoff);
    const float pitch = modValue[kGlide] + live.mainPitch + bendValue;
    const int32_t k = controlIndex;
    float* const* r = controlRows;
    r[kRowOsc1Level][k] = ringModOn || fmOscillator == 0 ? 1.0f : live.osc1Level;
    r[kRowOsc1Pitch][k] = pitch + live.osc1Pitch;
    r[kRowOsc1PulseWidth][k] = live.osc1PulseWidth;
    r[kRowOsc2Level][k] = ringModOn || fmOscillator == 1 ? 1.0f : live.osc2Level;
    r[kRowOsc2Pitch][k] = pitch + live.osc2Pitch;
    r[kRowOsc2PulseWidth][k] = live.osc2PulseWidth;
    r[kRowCutoff][k] = modValue[kFilterEnvelope] * e + live.cutoff;
    r[kRowResonance][k] = live.resonance;
    r[kRowFilterLevel][k] = modValue[kAmpEnvelope] * live.mainLevel;
    r[kRowNoiseLevel][k] = live.noiseLevel;
    r[kRowRingLevel][k] = live.osc2Level;
    r[kRowRingMix][k] = live.ringModMix;
    r[kRowOsc1Mix][k] = live.osc1Level;
    r[kRowFmDepth][k] = live.fmDepth;
    controlIndex = k + 1;
}

void KovraTone_c::endSegments(int32_t ticks) {
    for (int32_t m = 0; m < kModulatorCount; ++m) {
        modTicksLeft[m] -= ticks;
        if (m == kLfo1 || m == kLfo2) {
            // Limited on both paths: 2^(2 x speed) scales the LFO's step counts, which overflow
            // for a slow LFO sped far down or up.
            float& speed = m == kLfo1 ? live.lfo1Speed : live.lfo2Speed;
            speed =
                std::isfinite(speed) ? std::clamp(speed, -kLfoSpeedLimit, kLfoSpeedLimit) : 0.0f;
            LFO_c& lfo = m == kLfo1 ? lfo1 : lfo2;
            if (modTicksLeft[m] <= 0) {
                lfo.storeRateModulation(speed);
                renewSegment(m);
            } else if (speed != lfo.getRateModulation()) {
                lfo.setRateModulation(speed);
            }
        } else if (modTicksLeft[m] <= 0) {
            renewSegment(m);
        }
    }
}

void KovraTone_c::renewSegment(int32_t m) {
    modulators[m]->nextSegment();
    // A count of 0 or less after a renewal is a hold, until a note or a kill writes anew.
    if (modTicksLeft[m] <= 0) {
        modTicksLeft[m] = kHoldSteps;
        modIncrement[m] = 0.0f;
    }
}

void KovraTone_c::renderOscillator(int32_t index, int32_t sampleFrames) {
    OscDigital3_c& osc = index == 0 ? osc1 : osc2;
    if (index != fmOscillator) {
        osc.render(sampleFrames);
        return;
    }
    // Written apart for this block only: the routes keep the oscillator's wiring.
    const Part_c::OutputPair wired = osc.getCurrentOutput();
    const int32_t part = osc.getCurrentPart();
    osc.setOutputBuffer(part,
                        index == 0 ? ringMod.getInputBuffer() : ringMod.getSecondInputBuffer(), 0);
    osc.render(sampleFrames);
    osc.setOutputBuffer(part, wired.buffer, wired.word);
    if (index == 0)
        voiceHost->mixFilterInput(sampleFrames);
    else
        voiceHost->mixFilterInputOsc2(sampleFrames);
}

void KovraTone_c::renderAudio(int32_t sampleFrames) {
    const int32_t n = sampleFrames;
    renderOscillator(0, n);
    renderOscillator(1, n);
    // The voice never gives the noise a level of its own: it is heard only as the filter's FM
    // source, at full scale.
    if (live.noiseLevel > 0.0f || noiseIsFmSource) {
        noise.setUseAmplitudeBuffer(!noiseIsFmSource);
        noise.render(n);
        if (noiseIsFmSource && live.noiseLevel > 0.0f)
            voiceHost->mixFilterInputNoise(n);
    }
    if (ringModOn) {
        ringMod.processBlock(n);
        voiceHost->mixFilterInput(n);
    }
    distortion.processBlock(n);
    if (std::fabs(live.fmDepth) > kFmThreshold) {
        voiceHost->selectFilterFmSource(n);
        filter.setFmMode(1);
    } else {
        filter.setFmMode(0);
    }
    if (filterLanes)
        filterLanes->process(filter, n);
    else
        filter.processBlock(n);
}

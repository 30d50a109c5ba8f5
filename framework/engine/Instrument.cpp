// The instrument's event queue and MIDI parsing (notes, pressure, pitch bend, controllers, the
// sustain pedal, RPN, the mono key stack and the receive gates) and its block rendering.
#include "framework/engine/Instrument.h"

#include "framework/core/Assert.h"
#include "framework/core/Numeric.h"
#include "framework/engine/Commands.h"
#include "framework/engine/InBuffer2.h"
#include "framework/engine/PolyNoteTable.h"
#include "framework/engine/Tone.h"
#include "framework/params/GlobalSettings.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace {

constexpr float kDataScale = 1.0f / 127.0f;
// 2 / 16383: a 14-bit bend of 0 gives -1 and 16383 gives +1 (the centre 8192 is 1/16383).
constexpr double kBendScale = 0.000122077763535372;
constexpr int32_t kHeldKeyTimeMask = 0x7FFFFFFF;

// The key stack keeps 31-bit readings of the clock, never 0 or below, so that "held" is one test.
int32_t heldKeyClock() {
    const int32_t t = static_cast<int32_t>(os::nowMs() & kHeldKeyTimeMask);
    return t > 0 ? t : 1;
}

// How long ago a key stack time was read, correct across the 31-bit wrap.
uint32_t heldKeyAge(int32_t time, int32_t now) {
    return (static_cast<uint32_t>(now) - static_cast<uint32_t>(time)) & kHeldKeyTimeMask;
}

int32_t clampChannel(int32_t channel) {
    return std::clamp(channel, int32_t{0}, Instrument_c::kChannels - 1);
}

bool isMidiNote(const NoteC_c& note) {
    return note.key >= 0 && note.key < Instrument_c::kKeys && note.channel >= 0 &&
           note.channel < Instrument_c::kChannels;
}

} // namespace

Instrument_c::Instrument_c(int32_t outputCount)
    : outputCount(std::clamp(outputCount, int32_t{1}, kMaxOutputs)) {
    std::fill(std::begin(lastNote), std::end(lastNote), -1);
    reset();
    clearHeldKeys();
}

Instrument_c::~Instrument_c() = default;

void Instrument_c::init(InstrumentOwner_c* newOwner, int32_t part, int32_t voiceCount,
                        bool forward) {
    if (!newOwner)
        return;
    deferred.reset();
    deferredCapacity = 0;
    deferredCount = 0;
    owner = newOwner;
    partIndex = part;
    maxVoices = std::max(0, voiceCount);
    polyphony.store(maxVoices);
    monoMode.store(maxVoices == 1);
    forwardMode = forward;
    deferred.reset(new (std::nothrow) NoteC_c[static_cast<size_t>(2 * maxVoices) + 1]);
    if (deferred) {
        deferredCapacity = 2 * maxVoices;
        reset();
    }
}

void Instrument_c::resume() {
    std::fill(std::begin(phase), std::end(phase), 0.0);
    PartGroup_c::resume();
}

void Instrument_c::reset() {
    controllers = Controllers{};
    controllers.expression = expressionDefault;
    controllers.expressionTarget = expressionDefault;
    keepChunkStartValues();
    eventCount = 0;
    for (int32_t c = 0; c < kChannels; ++c) {
        sustain[c] = false;
        lastNote[c] = -1;
        firstHeldKey[c] = false;
    }
    clearHeldKeys();
    deferredCount = 0;
    std::fill(&playedKeys[0][0], &playedKeys[0][0] + kChannels * kKeys, kNoPlayedKey);
}

void Instrument_c::allNotesOffAndReset() {
    allNotesOff(kAllChannels);
    reset();
}

void Instrument_c::clearHeldKeys() {
    std::fill(std::begin(heldKeyTime), std::end(heldKeyTime), kNotHeld);
    for (NoteC_c& n : heldKeyNote)
        n.clear();
}

void Instrument_c::clearHeldKey(const Note_c& note) {
    if (note.key < 0 || note.key >= kKeys)
        return;
    heldKeyTime[note.key] = kNotHeld;
    heldKeyNote[note.key].clear();
}

int32_t Instrument_c::getHeldKeyTime(int32_t key) const {
    return key >= 0 && key < kKeys ? heldKeyTime[key] : kNotHeld;
}

void Instrument_c::queueEvent(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
    if (!midiEnabled.load())
        return;
    std::lock_guard<Lock_c> hold(queueLock);
    // Asked again: the switch may have gone off while this call waited for the block.
    if (!midiEnabled.load() || eventCount >= kMaxEvents)
        return;
    int32_t at = eventCount;
    while (at > 0 && events[at - 1].offset > offset) {
        events[at] = events[at - 1];
        --at;
    }
    events[at] = Event{offset, status, data1, data2};
    ++eventCount;
}

void Instrument_c::process(const RenderContext& context, int32_t sampleFrames) {
    processBlock(context, sampleFrames);
}

void Instrument_c::processBlock(const RenderContext& context, int32_t sampleFrames) {
    if (!owner)
        return;
    KOVRA_ASSERT_RETURN(context.partSettings != nullptr);
    renderPosition = 0;
    // The part's channels, or nothing this block: an "Output" past the open outputs, or past
    // the channels the host was told of, keeps its events for a later block.
    const int32_t stereo = context.stereoOutputs;
    const int32_t mono = context.monoOutputs;
    const int32_t selected =
        context.partSettings->getParameterValue(partIndex, SynGloIns_c::kOutput);
    if (selected < 0 || selected >= stereo + mono)
        return;
    const int32_t hostChannels = context.hostChannels;
    float* const* hostOutputs = context.outputs;
    // Without host channels (a host that gives none) the events are still parsed.
    float* channels[kMaxOutputs] = {};
    if (selected < stereo) {
        if (2 * selected + outputCount > hostChannels)
            return;
        for (int32_t i = 0; hostOutputs && i < outputCount; ++i)
            channels[i] = hostOutputs[2 * selected + i];
    } else {
        // A mono output: every output of the part goes to its one channel.
        const int32_t channel = selected + (outputCount - 1) * stereo;
        if (channel >= hostChannels)
            return;
        if (hostOutputs)
            std::fill(channels, channels + outputCount, hostOutputs[channel]);
    }
    block = context;
    float* const inputs[2] = {block.inputPair ? block.inputPair[0] : nullptr,
                              block.inputPair ? block.inputPair[1] : nullptr};

    std::lock_guard<Lock_c> hold(queueLock);
    applyPendingWork();
    const int32_t length = std::max(0, sampleFrames);
    // Parsing may reset the queue (a system reset), so the count is read afresh every time.
    for (int32_t i = 0; i < eventCount; ++i) {
        const Event e = events[i];
        // A host offset beyond the block, or one left from a skipped block, is dispatched at the
        // block's end rather than past the host's buffers.
        const int32_t at = std::clamp(e.offset, int32_t{0}, length);
        if (at > renderPosition) {
            renderSegment(channels, at - renderPosition);
            renderPosition = at;
        }
        handleMidi(e.status, e.data1, e.data2, true);
    }
    if (renderPosition < length) {
        renderSegment(channels, length - renderPosition);
        renderPosition = length;
    }
    eventCount = 0;
    // The chunks moved the plug-in's input pair on; the next part starts at the block's start.
    if (block.inputPair) {
        block.inputPair[0] = inputs[0];
        block.inputPair[1] = inputs[1];
    }
}

void Instrument_c::renderSegment(float** outputs, int32_t sampleFrames) {
    render(outputs, sampleFrames);
}

void Instrument_c::render(float** outputs, int32_t sampleFrames) {
    if (sampleFrames <= 0)
        return;
    // A program loading into the part: this stretch stays silent, and the outputs move past it
    // so that the next stretch still lands at its own offset.
    if (!renderLock.tryLock()) {
        advanceOutputs(outputs, sampleFrames);
        advanceInputPair(sampleFrames);
        return;
    }
    // A parameter change in progress may be seen half done by a chunk, never waited for.
    const bool parameters = parameterLock.tryLock();
    int32_t left = sampleFrames;
    while (left > kChunkFrames) {
        renderChunk(outputs, kChunkFrames);
        renderPosition += kChunkFrames;
        advanceInputPair(kChunkFrames);
        left -= kChunkFrames;
    }
    renderChunk(outputs, left);
    // Also the last chunk: a stretch after an event reads the input at the event's offset.
    advanceInputPair(left);
    if (parameters)
        parameterLock.unlock();
    renderLock.unlock();
}

void Instrument_c::renderChunk(float** outputs, int32_t sampleFrames) {
    if (!owner)
        return;
    const int32_t n = std::clamp(sampleFrames, int32_t{0}, kChunkFrames);
    smoothControllers(n);
    InBuffer2_c* const* buffers = block.signalBuffers;
    const int32_t bufferCount = buffers ? block.signalBufferCount : 0;
    if (clearSharedBuffers)
        for (int32_t b = 0; b < bufferCount; ++b)
            if (!buffers[b]->isPerVoice() && !buffers[b]->isPerChunk())
                buffers[b]->beginBlock(n);
    if (active) {
        for (int32_t b = 0; b < bufferCount; ++b)
            if (buffers[b]->isPerChunk())
                buffers[b]->beginBlock(n);
        if (PolyNoteTable_c* table = voiceTable()) {
            int32_t key = -1;
            PolyNoteTable_c::Walk walk;
            for (int32_t v = table->firstOfPart(partIndex, &key, walk); v >= 0;
                 v = table->nextOfPart(partIndex, &key, walk)) {
                currentVoice = v;
                for (int32_t b = 0; b < bufferCount; ++b)
                    if (buffers[b]->isPerVoice())
                        buffers[b]->beginBlock(n);
                resetControllerStep();
                Tone_c* voice = owner->getVoice(v);
                if (voice && voice->render(n))
                    owner->showPartActivity(v);
            }
        }
        processEffects(outputs, n);
    } else {
        processSilent(outputs, n);
    }
    advancePhases(n);
    controllerStepAt(n);
    advanceOutputs(outputs, n);
}

void Instrument_c::processEffects(float** /*outputs*/, int32_t /*sampleFrames*/) {
    active = getSoundingCount() > 0;
}

void Instrument_c::advanceOutputs(float** outputs, int32_t sampleFrames) const {
    if (!outputs)
        return;
    for (int32_t i = 0; i < outputCount; ++i)
        if (outputs[i])
            outputs[i] += sampleFrames;
}

void Instrument_c::advanceInputPair(int32_t sampleFrames) {
    if (!block.inputPair)
        return;
    for (int32_t i = 0; i < 2; ++i)
        if (block.inputPair[i])
            block.inputPair[i] += sampleFrames;
}

float Instrument_c::smoothingCoefficient(float rate) {
    return std::clamp(1400.0f * safeDivide(1.0f, rate), 0.0025f, 0.25f);
}

float* Instrument_c::smoothedValue(int32_t index) {
    float* const values[kSmoothed] = {&controllers.pitchBend, &controllers.modWheel,
                                      &controllers.breath, &controllers.foot,
                                      &controllers.expression};
    return values[index];
}

float Instrument_c::smoothedTarget(int32_t index) const {
    const float targets[kSmoothed] = {controllers.pitchBendTarget, controllers.modWheelTarget,
                                      controllers.breathTarget, controllers.footTarget,
                                      controllers.expressionTarget};
    return targets[index];
}

void Instrument_c::smoothControllers(int32_t sampleFrames) {
    const int32_t steps =
        std::clamp((sampleFrames + kSmoothingStep - 1) / kSmoothingStep, int32_t{1}, kSteps - 1);
    keepChunkStartValues();
    if (active) {
        const float k = smoothingCoefficient(sampleRate);
        const float c = 1.0f - k;
        for (int32_t i = 0; i < kSmoothed; ++i) {
            const float target = smoothedTarget(i);
            float value = *smoothedValue(i);
            for (int32_t j = 0; j < steps; ++j) {
                value = c * value + k * target;
                controllerSteps[i][j] = value;
            }
            // A voice whose ticks run past the chunk's steps holds its last value.
            for (int32_t j = steps; j < kSteps; ++j)
                controllerSteps[i][j] = value;
        }
    } else {
        // Nobody renders in between: the chunk ends at the targets.
        for (int32_t i = 0; i < kSmoothed; ++i)
            controllerSteps[i][steps - 1] = smoothedTarget(i);
    }
    stepCursor = 0;
}

void Instrument_c::keepChunkStartValues() {
    for (int32_t i = 0; i < kSmoothed; ++i)
        chunkStartValues[i] = *smoothedValue(i);
}

void Instrument_c::setControllersToStep(int32_t step) {
    const int32_t j = std::clamp(step, int32_t{0}, kSteps - 1);
    for (int32_t i = 0; i < kSmoothed; ++i)
        *smoothedValue(i) = controllerSteps[i][j];
}

void Instrument_c::resetControllerStep() {
    // The voice before walked the current values through the chunk's steps; this one must read
    // the same values at the same samples.
    for (int32_t i = 0; i < kSmoothed; ++i)
        *smoothedValue(i) = chunkStartValues[i];
    stepCursor = 0;
}

void Instrument_c::nextControllerStep(int32_t /*argument*/) {
    setControllersToStep(stepCursor);
    // A voice whose ticks run ahead of the chunk stays on the last step.
    stepCursor = std::min(stepCursor + 1, kSteps - 1);
}

void Instrument_c::controllerStepAt(int32_t sampleIndex) {
    setControllersToStep((sampleIndex + kSmoothingStep - 1) / kSmoothingStep - 1);
}

namespace {

// Subtracts 1 while the value stays above 1, in one step: (0, 1], and exactly 1.0 stays.
double wrapDownToOne(double x) {
    return x > 1.0 ? x - std::ceil(x - 1.0) : x;
}

} // namespace

void Instrument_c::advancePhases(int32_t sampleFrames) {
    for (int32_t i = 0; i < kTempoPhases; ++i)
        phase[i] = wrapDownToOne(phase[i] + sampleFrames * phaseIncrement[i]);
}

double Instrument_c::getPhase(int32_t index) const {
    return phase[std::clamp(index, int32_t{0}, kTempoPhases - 1)];
}

double Instrument_c::getPhaseIncrement(int32_t index) const {
    return phaseIncrement[std::clamp(index, int32_t{0}, kTempoPhases - 1)];
}

bool Instrument_c::isPhaseEnabled(int32_t index) const {
    return phaseEnabled[std::clamp(index, int32_t{0}, kTempoPhases - 1)];
}

void Instrument_c::setPhaseIncrement(int32_t index, double cyclesPerSample) {
    phaseIncrement[std::clamp(index, int32_t{0}, kTempoPhases - 1)] = cyclesPerSample;
}

void Instrument_c::setPhaseEnabled(int32_t index, bool on) {
    phaseEnabled[std::clamp(index, int32_t{0}, kTempoPhases - 1)] = on;
}

bool Instrument_c::getBarPosition(int32_t& barLength, int32_t& position) {
    if (!owner || !owner->getBarTiming(barLength, position))
        return false;
    position = static_cast<int32_t>(
        std::min<int64_t>(int64_t{position} + renderPosition, std::numeric_limits<int32_t>::max()));
    return true;
}

void Instrument_c::syncPhases() {
    int32_t barLength = 0;
    int32_t position = 0;
    if (!getBarPosition(barLength, position))
        return;
    for (int32_t i = 0; i < kTempoPhases; ++i) {
        const double r = phaseIncrement[i];
        if (!phaseEnabled[i] || !(r > 0.0))
            continue;
        const double cycles = barLength * r; // per bar
        // Without a bar of positive, finite length there is nothing to align to.
        if (!(cycles > 0.0) || !std::isfinite(cycles))
            continue;
        const double current = phase[i];
        double target = wrapDownToOne(position * r);
        const double e = std::fmod(cycles, 1.0);
        const double eFolded = e > 0.5 ? 1.0 - e : e;
        double best = target;
        if (eFolded > 0.01) {
            // The bar-locked phases a whole number of cycles away: the one nearest the current
            // phase wins, so a running LFO jumps as little as possible.
            const int32_t m = static_cast<int32_t>(safeDivideDouble(1.0, eFolded)) + 1;
            double distance = std::fabs(current - best);
            for (int32_t j = 1; j <= m; ++j) {
                const double up = std::fmod(best + j * e, 1.0);
                if (std::fabs(current - up) < distance) {
                    best = up;
                    distance = std::fabs(current - up);
                }
                const double down = std::fmod(best - j * e, 1.0);
                if (std::fabs(current - down) < distance) {
                    best = down;
                    distance = std::fabs(current - down);
                }
            }
        } else {
            // Whole cycles per bar: the target moved by whole bars into current +- half a bar.
            const double half = cycles / 2.0;
            if (std::fabs(target - current) > half) {
                if (target < current - half)
                    target += std::ceil((current - half - target) / cycles) * cycles;
                if (target > current + half)
                    target -= std::ceil((target - current - half) / cycles) * cycles;
            }
            best = target;
        }
        if (best < 0.0)
            best += std::ceil(-best);
        phase[i] = wrapDownToOne(best);
    }
}

void Instrument_c::sendPressureToVoice(int32_t voice, float value) {
    if (Tone_c* t = owner ? owner->getVoice(voice) : nullptr)
        t->setChannelPressure(value);
}

void Instrument_c::sendPolyPressureToVoice(int32_t voice, float value) {
    if (Tone_c* t = owner ? owner->getVoice(voice) : nullptr)
        t->setPolyPressure(value);
}

void Instrument_c::setMidiEnabled(bool on) {
    if (!on && midiEnabled.load()) {
        // The switch goes first, so nothing is queued or parsed behind the emptying.
        if (owner)
            midiEnabled.store(false);
        {
            std::lock_guard<Lock_c> hold(queueLock);
            eventCount = 0;
        }
        // The voice table is the audio thread's: it frees the part's voices itself.
        if (owner)
            requestWork(kPendingFreeVoices);
    }
    if (owner)
        midiEnabled.store(on);
}

void Instrument_c::applyPendingWork() {
    if (pendingWork.load() == 0)
        return;
    const uint32_t work = pendingWork.exchange(0);
    if (work & kPendingClearHeldKeys)
        clearHeldKeys();
    if ((work & kPendingFreeVoices) && owner)
        owner->clearPartKeyDisplay(partIndex);
    if ((work & kPendingSustainGate) && !receiveSustain.load()) {
        for (int32_t c = 0; c < kChannels; ++c) {
            if (sustain[c])
                releaseSustained(c);
            sustain[c] = false;
        }
    }
    if ((work & kPendingModWheelGate) && !receiveModWheel.load())
        controllers.modWheelTarget = 0.0f;
    if (work & kPendingPressureGate)
        controllers.pressure = receiveAftertouch.load() ? controllers.lastPressure : 0.0f;
}

void Instrument_c::handleMidi(uint8_t status, uint8_t data1, uint8_t data2, bool zoneGate) {
    applyPendingWork();
    const int32_t type = status & 0xF0;
    // Any other message between the two halves of an RPN number makes the second start anew,
    // also one that is not taken.
    if (type != 0xB0)
        rpnComplete = true;
    if (!owner || !midiEnabled.load())
        return;
    const int32_t channel = status & 0x0F;
    const int32_t value1 = data1 & 0x7F;
    const int32_t value2 = data2 & 0x7F;

    switch (type) {
    case 0x80:
    case 0x90: {
        NoteC_c note(value1, value2, channel);
        note.flag = 1;
        if (type == 0x80 || value2 == 0)
            noteOffEvent(note);
        else if (!zoneGate || owner->isNoteInPartZone(partIndex, note))
            noteOnEvent(note);
        return;
    }
    case 0xA0: {
        if (!receiveAftertouch.load())
            return;
        const PolyNoteTable_c* table = voiceTable();
        if (!table)
            return;
        // The voice table holds the key as it is played.
        const int32_t voice =
            table->findSounding(partIndex, playedKey(NoteC_c(value1, 0, channel)), channel);
        if (voice >= 0)
            sendPolyPressureToVoice(voice, static_cast<float>(value2) * kDataScale);
        return;
    }
    case 0xB0:
        if (data1 == 0)
            return;
        if (data1 == 32) {
            owner->postIdleCommand(kCmdBankChange, partIndex, value2);
        } else if (data1 <= 122) {
            owner->handleController(status, data1, data2);
            controlChange(channel, data1, value2);
        } else {
            allNotesOff(channel);
        }
        return;
    case 0xC0:
        owner->postIdleCommand(kCmdProgramChange, partIndex, value1);
        return;
    case 0xD0:
        // Received even while aftertouch is off, so that switching it on restores the last one.
        setChannelPressure(static_cast<float>(value1) * kDataScale);
        return;
    case 0xE0:
        if (receivePitchBend.load())
            controllers.pitchBendTarget =
                static_cast<float>((value2 * 128 + value1) * kBendScale - 1.0);
        return;
    case 0xF0:
        owner->handleSystemMessage(status, data1, data2);
        return;
    default:
        return;
    }
}

void Instrument_c::controlChange(int32_t channel, int32_t controller, int32_t value) {
    if (controller < 1 || controller > 101)
        return;
    const float c = static_cast<float>(value) * kDataScale;
    const float d = 2.0f * c - 1.0f;
    switch (controller) {
    case 1:
        if (receiveModWheel.load())
            controllers.modWheelTarget = c;
        return;
    case 2:
        controllers.breathTarget = c;
        return;
    case 4:
        controllers.footTarget = c;
        return;
    case 6:
        // RPN 0, the pitch-bend range: always the first part's settings, bending down "link".
        if (rpnComplete && rpnNumber == 0 && owner) {
            SynGloIns_c& settings = owner->getPartSettings();
            settings.setParameterValue(0, SynGloIns_c::kPitchBendUp, value);
            settings.setParameterValue(0, SynGloIns_c::kPitchBendDown, -1);
        }
        return;
    case 7:
        controllers.volume = c - 1.0f;
        return;
    case 10:
        controllers.pan = value == 64 ? 0.0f : d;
        return;
    case 11:
        controllers.expressionTarget = c;
        return;
    case 16:
    case 17:
    case 18:
    case 19:
        controllers.generalPurpose[controller - 16] = d;
        return;
    case 64:
        if (receiveSustain.load())
            setSustain(channel, value >= 32);
        return;
    case 100:
    case 101: {
        // The two halves come in either order: the first starts a number, the second ends it.
        const int32_t part = controller == 101 ? value * 128 : value;
        rpnNumber = rpnComplete ? part : rpnNumber + part;
        rpnComplete = !rpnComplete;
        return;
    }
    default:
        return;
    }
}

void Instrument_c::setSustain(int32_t channel, bool on) {
    const int32_t c = clampChannel(channel);
    if (sustain[c] && !on)
        releaseSustained(c);
    sustain[c] = on;
}

bool Instrument_c::isSustainDown(int32_t channel) const {
    return sustain[clampChannel(channel)];
}

bool Instrument_c::deferNoteOff(NoteC_c note) {
    if (!deferred || deferredCount >= deferredCapacity)
        return false;
    deferred[deferredCount++] = note;
    return true;
}

void Instrument_c::releaseSustained(int32_t channel) {
    // Each entry leaves the list before its note-off goes out, so the list is whole whatever
    // that note-off does.
    int32_t i = 0;
    while (i < deferredCount) {
        if (deferred[i].channel != channel) {
            ++i;
            continue;
        }
        // Deferred with the key its note-on played.
        const NoteC_c note = deferred[i];
        std::move(&deferred[i + 1], &deferred[deferredCount], &deferred[i]);
        --deferredCount;
        if (owner)
            owner->noteOff(partIndex, note);
        // A released key must leave the mono key stack, or a later note-off would restart it.
        clearHeldKey(note);
    }
}

void Instrument_c::allNotesOff(int32_t channel) {
    if (owner)
        owner->killPartVoices(partIndex);
    // The held voices' keys have left the mono key stack with them, but not the keys whose voice
    // a later key took over: a release would start those again.
    clearHeldKeys();
    if (channel >= kChannels) {
        for (int32_t c = 0; c < kChannels; ++c)
            allNotesOff(c);
        return;
    }
    const int32_t c = clampChannel(channel);
    if (sustain[c])
        releaseSustained(c);
    sustain[c] = false;
}

void Instrument_c::setChannelPressure(float value) {
    controllers.lastPressure = value;
    if (partIndex < 0 || !receiveAftertouch.load())
        return;
    controllers.pressure = value;
    const PolyNoteTable_c* table = voiceTable();
    if (!table)
        return;
    int32_t key = -1;
    PolyNoteTable_c::Walk walk;
    for (int32_t v = table->firstOfPart(partIndex, &key, walk); v >= 0;
         v = table->nextOfPart(partIndex, &key, walk))
        sendPressureToVoice(v, controllers.pressure);
}

void Instrument_c::setModWheelEnabled(bool on) {
    receiveModWheel.store(on);
    if (!on)
        requestWork(kPendingModWheelGate);
}

void Instrument_c::setAftertouchEnabled(bool on) {
    if (receiveAftertouch.exchange(on) != on)
        requestWork(kPendingPressureGate);
}

void Instrument_c::setSustainEnabled(bool on) {
    receiveSustain.store(on);
    // The deferred note-offs reach the voice table, which only the audio thread may change.
    if (!on)
        requestWork(kPendingSustainGate);
}

void Instrument_c::setPitchBendEnabled(bool on) {
    receivePitchBend.store(on);
}

void Instrument_c::setTranspose(int32_t semitones) {
    transpose.store(semitones);
}

bool Instrument_c::setPolyphony(int32_t n) {
    n = std::min(std::max(n, int32_t{1}), std::max(maxVoices, int32_t{1}));
    requestWork(kPendingClearHeldKeys);
    polyphony.store(n);
    monoMode.store(n == 1);
    return n == 1;
}

bool Instrument_c::isFirstHeldKey(int32_t channel) const {
    return firstHeldKey[clampChannel(channel)];
}

void Instrument_c::setFirstHeldKey(int32_t channel, bool flag) {
    firstHeldKey[clampChannel(channel)] = flag;
}

int32_t Instrument_c::getLastNote(int32_t channel) const {
    return lastNote[clampChannel(channel)];
}

void Instrument_c::setLastNote(int32_t channel, int32_t note) {
    lastNote[clampChannel(channel)] = note;
}

int32_t Instrument_c::getSoundingCount() const {
    const PolyNoteTable_c* table = voiceTable();
    return table ? table->soundingCount(this) : 0;
}

int32_t Instrument_c::getHeldCount() const {
    const PolyNoteTable_c* table = voiceTable();
    return table ? table->heldCount(this) : 0;
}

int32_t Instrument_c::transposeKey(int32_t key) const {
    // In 64 bits and by whole octaves at once, so no transposition can overflow or loop long.
    int64_t n = static_cast<int64_t>(key) + transpose.load();
    if (n > kTopKey)
        n -= 12 * ((n - kTopKey + 11) / 12);
    if (n < 0)
        n += 12 * ((-n + 11) / 12);
    return static_cast<int32_t>(n);
}

PolyNoteTable_c* Instrument_c::voiceTable() const {
    return owner ? owner->getVoiceTable() : nullptr;
}

NoteC_c Instrument_c::played(NoteC_c note) const {
    note.key = transposeKey(note.key);
    return note;
}

void Instrument_c::setPlayedKey(const NoteC_c& received, int8_t key) {
    if (isMidiNote(received))
        playedKeys[received.channel][received.key] = key;
}

int32_t Instrument_c::playedKey(const NoteC_c& received) const {
    const int8_t key =
        isMidiNote(received) ? playedKeys[received.channel][received.key] : kNoPlayedKey;
    return key != kNoPlayedKey ? key : transposeKey(received.key);
}

void Instrument_c::noteOnEvent(NoteC_c note) {
    syncPhases();
    noteOnToSynth(note, note);
}

void Instrument_c::noteOffEvent(NoteC_c note) {
    if (sustain[clampChannel(note.channel)]) {
        // The pedal's release must find the voice this note-on started, whatever the
        // transposition and later presses of the key do meanwhile.
        NoteC_c deferredNote = note;
        deferredNote.key = playedKey(note);
        if (deferNoteOff(deferredNote)) {
            setPlayedKey(note, kNoPlayedKey);
            return;
        }
    }
    noteOffToSynth(note);
}

int32_t Instrument_c::noteOnToSynth(NoteC_c note, NoteC_c received) {
    active = true;
    NoteC_c p = played(note);
    setPlayedKey(note, static_cast<int8_t>(p.key));
    int32_t result = -1;
    if (!owner) {
        // Nothing to play on.
    } else if (forwardMode) {
        owner->noteOnWithPartMode(partIndex, p, received);
    } else {
        if (monoMode.load()) {
            if (monoLegatoEnabled)
                p.velocity = getHeldVelocity(p.velocity);
            heldKeyTime[p.key] = heldKeyClock();
            heldKeyNote[p.key] = p;
        }
        result = owner->noteOn(partIndex, p, received);
    }
    alternation = -alternation;
    return result;
}

void Instrument_c::noteOffToSynth(NoteC_c note) {
    NoteC_c p = note;
    p.key = playedKey(note);
    setPlayedKey(note, kNoPlayedKey);
    if (monoMode.load())
        monoNoteOff(p);
    else if (owner)
        owner->noteOff(partIndex, p);
}

int32_t Instrument_c::getHeldVelocity(int32_t velocity) const {
    for (int32_t k = 0; k < kKeys; ++k)
        if (heldKeyTime[k] > 0)
            return heldKeyNote[k].velocity;
    return velocity;
}

void Instrument_c::monoNoteOff(NoteC_c note) {
    const int32_t k = note.key;
    if (k < 0 || k >= kKeys)
        return;
    // The newest other held key; on equal times the lowest key wins.
    const int32_t now = heldKeyClock();
    int32_t fallback = -1;
    uint32_t fallbackAge = 0;
    for (int32_t key = 0; key < kKeys; ++key) {
        if (key == k || heldKeyTime[key] <= 0)
            continue;
        const uint32_t age = heldKeyAge(heldKeyTime[key], now);
        if (fallback < 0 || age < fallbackAge) {
            fallback = key;
            fallbackAge = age;
        }
    }
    // Only when the released key was the newest does the fallback sound again, and before the
    // note-off, so that with one voice it takes over the released note's voice.
    if (owner && fallback >= 0 && heldKeyTime[k] > 0 &&
        heldKeyAge(heldKeyTime[k], now) < fallbackAge) {
        const NoteC_c restart = heldKeyNote[fallback];
        owner->noteOn(partIndex, restart, restart);
    }
    if (owner)
        owner->noteOff(partIndex, note);
    clearHeldKey(note);
}

// Lifecycle, audio entries, the render step, the command queues and idle work of the plug-in
// class.
#include "framework/host/Synth.h"

#include "framework/core/Disk.h"
#include "framework/core/Numeric.h"
#include "framework/engine/Tone.h"
#include "framework/params/Parameter.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace {

// A value name that does not fit is refused rather than cut into another value's name.
bool prefixedName(char (&name)[kTextSize], const char* prefix, const char* suffix) {
    const int n = std::snprintf(name, sizeof(name), "%s%s", prefix ? prefix : "", suffix);
    return n > 0 && n < kTextSize;
}

// More host rows than table rows, or a part count outside 0..31: the plug-in never opens, and its
// tables and subsystems stay empty.
bool settingsFit(const SynthSettings& s) {
    return s.hostParamsPerPart <= s.tableRows && s.partCount < kMaxParts && s.partCount >= 0;
}

int32_t clampToInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

void Synth::initDenormalTables() {
    (void)::denormalTable();
}
const float* Synth::denormalTable() {
    return ::denormalTable();
}

Synth::Synth(const SynthSettings& s)
    : AudioEffectX(s.host, s.hostProgramCount,
                   s.partCount < 2 ? s.hostParamsPerPart : (s.partCount + 1) * s.paramStride - 1),
      sysGlo(s.productName), synGlo(s.outputMaximum),
      synGloIns(s.hostProgramCount, s.outputMaximum), hvx2(this, s.productName),
      modules(*this, settingsFit(s) ? s.partCount : 0),
      hostParameters(settingsFit(s) ? s.tableRows : 0, settingsFit(s) ? s.hostParamsPerPart : 0,
                     s.paramStride, settingsFit(s) ? s.partCount : 0),
      notes(*this, synGloIns, settingsFit(s) ? s.partCount : 0,
            settingsFit(s) ? std::max(0, s.voiceCount) : 0) {
    startupCount.store(1);
    hostCallCount.store(0);
    modules.setTuningTable(&tuningTable);

    if (!settingsFit(s))
        return;

    programMemoryCount = std::max(0, s.programMemoryCount);
    hostProgramCount = s.hostProgramCount;
    partCount = s.partCount;
    voiceCount = std::max(0, s.voiceCount);
    outputMaximum = std::max(0, s.outputMaximum);
    copyString(effectName, s.effectName, static_cast<int32_t>(sizeof(effectName)));
    copyString(acceptedPluginIds, s.acceptedPluginIds,
               static_cast<int32_t>(sizeof(acceptedPluginIds)));
    copyString(versionText, s.versionText, static_cast<int32_t>(sizeof(versionText)));
    copyString(productName, s.productName, static_cast<int32_t>(sizeof(productName)));

    presetLoadPaths.reset(new (std::nothrow) char[std::max(1, partCount)][kTextSize]());
    if (!presetLoadPaths)
        return;
    bankLists.reset(new (std::nothrow) FileList_c[std::max(1, partCount)]);
    presetLists.reset(new (std::nothrow) FileList_c[std::max(1, partCount)]);
    if (!bankLists || !presetLists)
        return;

    OsLib_c::seedRandomFromTime();

    hostKind = kHostUnknown;
    if (s.host) {
        programsAreChunks(true);
        canProcessReplacing(true);
        isSynth(true);
    }
    initDenormalTables();
    detectHost();
    constructedWhole = true;
    startupCount.store(0);
}

Synth::~Synth() {
    teardown();
    delete[] inputCopies[0];
    delete[] inputCopies[1];
}

void Synth::teardown() {
    // First, so that no idle tick reaches an object on its way out.
    idleTimer.stop();
    editorLink = &noEditor; // the editor is the link, and goes now
    delete editor;
    editor = nullptr;
    if (initialised.load()) {
        beginLoading();
        pluginLock.lock();
        saveSettings();
        releaseResources();
        pluginLock.unlock();
        endLoading();
    }
}

bool Synth::isAllocated() const {
    return hostParameters.isAllocated() && programMemory.isAllocated() && outputTable && voices &&
           parts;
}

void Synth::updateReadyFlag() {
    bool allParts = parts != nullptr || partCount == 0;
    if (parts) {
        for (int32_t i = 0; i < partCount; ++i)
            allParts = allParts && parts[i] != nullptr;
    }
    readyToRender.store(loading.load() == 0 && sampleRateKnown.load() && outputsChecked.load() &&
                        allParts);
}

void Synth::open() {
    if (initialised.load() || !constructedWhole)
        return;
    beginLoading();
    // Idle, which the timer started here may run at once, waits until the object is whole.
    pluginLock.lock();
    openFramework();
    if (isAllocated())
        openProduct();
    if (initialised.load())
        readStoredState();
    // A failed open leaves nothing behind, so that the next attempt starts afresh.
    if (!initialised.load())
        releaseResources();
    pluginLock.unlock();
    // Readiness is recomputed by the next rate change, resume or block, as after any open.
    loading.fetch_sub(1);
}

void Synth::openFramework() {
    startupCount.store(1);

    if (!hostParameters.allocate())
        return;

    const bool memories = programMemory.allocate(programMemoryCount);
    outputTable = new (std::nothrow) OutputEntry[std::max(1, outputMaximum)]();
    voices = new (std::nothrow) Tone_c*[std::max(1, voiceCount)]();
    parts = new (std::nothrow) Instrument_c*[std::max(1, partCount)]();
    if (!memories || !outputTable || !voices || !parts)
        return;
    for (ParameterLink& link : links)
        link = ParameterLink{};
    linkCount.store(0);

    lastIdleTime.store(os::nowMs());

    int32_t row = -1;
    registerModuleArray(row, &synGlo, sizeof(SynGlo_c), 0, 1);
    registerModuleRow(row, &synGloIns, 0, 1);
    ParaSetCell tuningCell;
    tuningTable.defineGlobalParameters(tuningCell);
    ParaSetCell systemCell;
    sysGlo.defineGlobalParameters(systemCell);
    ParaSetCell assignmentCell;
    hvx2.defineGlobalParameters(assignmentCell);

    detectHost();
    // Hosts promise idle and never call it (effIdle is deprecated in VST 2.4): the timer runs
    // all the same, and stands aside while the host's idle keeps arriving.
    const bool hostIdle = canHostDo("supplyIdle") != 0;
    hostIdleSeen.store(false);
    const bool timer = idleTimer.start(&Synth::idleTimerCallback, kIdleTimerPeriodMs, this);
    idleDriven.store(hostIdle || timer);
    initDenormalTables();
    startupCount.store(0);
}

void Synth::beginLoading() {
    loading.fetch_add(1);
    readyToRender.store(false);
    while (audioInside.load() > 0)
        os::sleepMs(kLoaderPollMs);
}

void Synth::endLoading() {
    loading.fetch_sub(1);
    updateReadyFlag(); // not ready while another loader is still at work
}

// Once per open, while the audio thread is kept out: the store, the plug-in's folder and the
// preset lists. A host may resume on its audio thread, where no file is touched.
void Synth::readStoredState() {
    CountScope call(hostCallCount);
    getPluginFolder();
    // Read once whether or not the store held them: without them the defaults stand.
    sysGlo.loadFromRegistry();
    // Every part's last preset path; a stored value longer than a path is refused.
    for (int32_t i = 0; i < partCount; ++i) {
        char name[kTextSize];
        if (presetPathValueName(i, name))
            Disk_c::readStoredPath(name, presetLoadPaths[i], kTextSize);
    }
    editorLink->applyFontColour(sysGlo.getParameterValue(0, SysGlo_c::kFontColor));
    for (int32_t column : {SysGlo_c::kKnobMovement, SysGlo_c::kNoteDisplayType,
                           SysGlo_c::kPadVelocity, SysGlo_c::kPanMode})
        moduleParameterChanged(0, &sysGlo, column);
    // Here, where the audio thread reads no slot; once per open, since a later install would
    // throw away what was learnt since.
    initDefaultControllerMap();
    hvx2.loadFromRegistry();
    if (!presetListsLoaded.load())
        loadPresetLists();
}

void Synth::resume() {
    if (!initialised.load()) {
        open();
        if (!initialised.load())
            return;
    }
    {
        CountScope call(hostCallCount);
        if (!sampleRateKnown.load())
            setSampleRate(44100.0f);
        // Idle changes the parts that the renewal resets. Some hosts resume on their audio
        // thread, which must not wait for idle's slow work: when idle is busy, the next block
        // renews them before it renders, or idle itself before it lets go of the lock.
        renewalPending.store(true);
        if (pluginLock.tryLock()) {
            renewIfPending();
            pluginLock.unlock();
        }
        wantEvents(1);
    }
    AudioEffectX::resume();
}

void Synth::renewIfPending() {
    if (!renewalPending.load() || !initialised.load())
        return;
    // The flag is taken only once the audio thread is out: taken before, an event block starting
    // in between would see nothing pending, queue its notes, and lose them to this renewal.
    beginLoading();
    if (renewalPending.exchange(false))
        renewVoicesAndParts();
    endLoading();
}

void Synth::renewOnAudioThread() {
    // Events on a second audio thread wait for a block that is alone.
    if (audioInside.load() != 1)
        return;
    // The locks that a program load holds and that the render only tries.
    int32_t held = 0;
    for (; held < partCount; ++held) {
        Instrument_c& part = *parts[held];
        if (!part.getRenderLock().tryLock())
            break;
        if (!part.parameterLock.tryLock()) {
            part.getRenderLock().unlock();
            break;
        }
    }
    if (held == partCount && renewalPending.exchange(false))
        renewVoicesAndParts();
    while (held-- > 0) {
        parts[held]->parameterLock.unlock();
        parts[held]->getRenderLock().unlock();
    }
}

void Synth::renewVoicesAndParts() {
    resetAllNotes();
    for (int32_t i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->resume();
    for (int32_t i = 0; i < partCount; ++i) {
        synGloIns.setParameterValue(i, SynGloIns_c::kNotesOn, 0);
        if (parts[i])
            parts[i]->resume();
    }
}

void Synth::suspend() {
    if (!initialised.load())
        return;
    CountScope call(hostCallCount);
    for (int32_t i = 0; i < partCount; ++i)
        if (parts[i])
            parts[i]->suspend();
    for (int32_t i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->suspend();
}

void Synth::close() {
    if (!initialised.load())
        return;
    // The audio thread must be out before the tables go, and must find them gone afterwards.
    beginLoading();
    // Stopped before the lock: its tick may be waiting for it.
    idleTimer.stop();
    {
        // The render fallback's idle runs outside the loading handshake.
        std::lock_guard<Lock_c> idleOut(pluginLock);
        saveSettings();
        releaseResources();
    }
    endLoading();
}

void Synth::saveSettings() {
    sysGlo.flushIfDirty();
    hvx2.saveIfDirty();
    stereoOutputs = synGlo.getParameterValue(0, SynGlo_c::kStereoOuts);
    monoOutputs = synGlo.getParameterValue(0, SynGlo_c::kMonoOuts);
    saveOutputCounts(productName, stereoOutputs, monoOutputs);
    for (int32_t i = 0; i < partCount; ++i) {
        if (presetLoadPaths[i][0] == '\0')
            continue;
        char name[kTextSize];
        if (presetPathValueName(i, name))
            osLib.writeRegString(name, presetLoadPaths[i]);
    }
}

void Synth::releaseResources() {
    idleTimer.stop();
    idleDriven.store(false);
    // Closed before the tables go, so that an entry on another thread turns back sooner.
    initialised.store(false);
    programMemory.release();
    delete[] outputTable;
    outputTable = nullptr;
    delete[] voices;
    voices = nullptr;
    delete[] parts;
    parts = nullptr;
    modules.release();
    hostParameters.release();
    initialised.store(false);
    readyToRender.store(false);
}

bool Synth::presetPathValueName(int32_t part, char (&name)[kTextSize]) const {
    const int n =
        std::snprintf(name, kTextSize, "%sLoadPresetPath%ld", productName, static_cast<long>(part));
    return n > 0 && n < kTextSize;
}

bool Synth::saveOutputCounts(const char* prefix, int32_t stereo, int32_t mono) {
    char stereoName[kTextSize];
    char monoName[kTextSize];
    if (!prefixedName(stereoName, prefix, "StereoOuts") ||
        !prefixedName(monoName, prefix, "MonoOuts"))
        return false;
    const bool a = osLib.writeRegDword(stereoName, static_cast<uint32_t>(stereo));
    const bool b = osLib.writeRegDword(monoName, static_cast<uint32_t>(mono));
    return a && b;
}

void Synth::loadOutputCounts(const char* prefix, int32_t& stereo, int32_t& mono,
                             int32_t defaultStereo, int32_t defaultMono) {
    char name[kTextSize];
    uint32_t v = 0;
    stereo = prefixedName(name, prefix, "StereoOuts") && osLib.readRegDword(name, v)
                 ? static_cast<int32_t>(v)
                 : defaultStereo;
    mono = prefixedName(name, prefix, "MonoOuts") && osLib.readRegDword(name, v)
               ? static_cast<int32_t>(v)
               : defaultMono;
    // Stored values are outside input: keep them to what the plug-in can have.
    stereo = std::clamp(stereo, 0, outputMaximum);
    mono = std::clamp(mono, 0, outputMaximum);
    if (mono & 1)
        mono -= 1;
    if (mono == -stereo)
        stereo = 1;
}

void Synth::initPart(int32_t) {}

void Synth::initAllParts() {
    for (int32_t i = 0; i < partCount; ++i)
        initPart(i);
}

void Synth::resetParts() {
    for (int32_t i = 0; i < partCount; ++i) {
        synGloIns.setParameterValue(i, SynGloIns_c::kProgram, i);
        synGloIns.setParameterValue(i, SynGloIns_c::kEdited, i == 0 ? 1 : 0);
    }
    initAllParts();
}

void Synth::applyOutputCounts() {
    const int32_t stereo = synGlo.getParameterValue(0, SynGlo_c::kStereoOuts);
    const int32_t mono = synGlo.getParameterValue(0, SynGlo_c::kMonoOuts);
    stereoOutputs = stereo;
    monoOutputs = mono;
    for (int32_t i = 0; i < modules.getModuleRowCount(); ++i)
        if (const ModuleRow* r = modules.getModuleRow(i); r->instances && r->instances[0])
            r->instances[0]->resetParameters();
    synGlo.setParameterValue(0, SynGlo_c::kStereoOuts, stereo);
    synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, mono);
    resetParts();
}

Instrument_c* Synth::getPart(int32_t index) const {
    if (!parts || partCount <= 0)
        return nullptr;
    if (index < 0)
        return parts[0];
    return index < partCount ? parts[index] : nullptr;
}

Tone_c* Synth::getVoice(int32_t index) const {
    return voices && index >= 0 && index < voiceCount ? voices[index] : nullptr;
}

bool Synth::writeRegistryDefault(const char* valueName, const char* text) {
    if (!valueName || !valueName[0] || !text)
        return false;
    char existing[kTextSize];
    if (osLib.readRegString(valueName, existing, sizeof(existing)))
        return false;
    return osLib.writeRegString(valueName, text);
}

const char* Synth::getPresetLoadPath(int32_t part) const {
    if (!presetLoadPaths || partCount <= 0)
        return "";
    return presetLoadPaths[std::clamp(part, 0, partCount - 1)];
}

void Synth::setPresetLoadPath(int32_t part, const char* path) {
    if (!presetLoadPaths || partCount <= 0 || !path || std::strlen(path) > kTextSize - 1)
        return;
    copyString(presetLoadPaths[std::clamp(part, 0, partCount - 1)], path, kTextSize);
}

void Synth::setSampleRate(float rate) {
    if (!initialised.load()) {
        open();
        if (!initialised.load())
            return;
    }
    CountScope call(hostCallCount);
    // Some hosts go on processing between suspend and resume while they change the rate: every
    // module takes it while the audio thread is kept out. Readiness follows at the end.
    beginLoading();
    AudioEffectX::setSampleRate(rate);
    synthSampleRate = rate;
    sampleRateReciprocal = safeDivide(1.0f, rate);
    sampleRateKnown.store(rate > 1000.0f);
    for (int32_t i = 0; i < voiceCount; ++i)
        if (voices[i])
            voices[i]->setSampleRate(rate);
    for (int32_t i = 0; i < partCount; ++i)
        if (parts[i])
            parts[i]->setSampleRate(rate);
    modules.setSampleRate(rate);
    timingChanged();
    endLoading();
}

void Synth::setBlockSize(int32_t size) {
    // n x 4 + 68 bytes per input copy must not overflow, and a size of 0 or less means nothing.
    if (size <= 0 || size > (INT_MAX - 68) / 4)
        return;
    float* a = nullptr;
    float* b = nullptr;
    if (inputCount > 0) {
        a = new (std::nothrow) float[static_cast<size_t>(size) + 17]();
        b = new (std::nothrow) float[static_cast<size_t>(size) + 17]();
        if (!a || !b) {
            delete[] a;
            delete[] b;
            return;
        }
    }
    // The audio thread tests every block against the size and copies into the old pair: both
    // change while it is kept out, as a host may go on processing meanwhile.
    beginLoading();
    if (a) {
        delete[] inputCopies[0];
        delete[] inputCopies[1];
        inputCopies[0] = a;
        inputCopies[1] = b;
    }
    AudioEffectX::setBlockSize(size);
    endLoading();
}

int32_t Synth::fxIdle() {
    if (!initialised.load())
        return 0;
    lastHostIdleTime.store(os::nowMs());
    hostIdleSeen.store(true);
    CountScope call(hostCallCount);
    idle();
    return 1;
}

void Synth::idle() {
    std::lock_guard<Lock_c> guard(pluginLock);
    runIdleLocked(true);
}

bool Synth::tryIdle(bool mayShowBoxes) {
    if (!pluginLock.tryLock())
        return false;
    runIdleLocked(mayShowBoxes);
    pluginLock.unlock();
    return true;
}

void Synth::idleTimerCallback(void* synth) {
    if (!synth)
        return;
    Synth& s = *static_cast<Synth*>(synth);
    // The host's own idle is preferred while it keeps coming: it runs on the host's GUI thread.
    if (s.hostIdleSeen.load() &&
        os::elapsedMs(os::nowMs(), s.lastHostIdleTime.load()) <= kHostIdleGraceMs)
        return;
    CountScope call(s.hostCallCount);
    // A tick that finds idle or a host entry busy is skipped: the next comes 25 ms later, and a
    // stop made while the lock is held never waits for a tick that waits for the lock.
    s.tryIdle(true);
}

void Synth::runIdleLocked(bool mayShowBoxes) {
    // The tables that idle's commands use are gone once closed; its records wait for a reopen.
    if (idleBusy || !initialised.load())
        return;
    idleBusy = true;
    const uint32_t now = os::nowMs();
    sysGlo.flushIfDirty(); // refuses on the audio thread's fallback

    const int32_t shown = readoutShownParam.load();
    if (os::elapsedMs(now, readoutShownTime.load()) > kReadoutHoldMs &&
        shown != defaultReadoutParam)
        updateParameterReadout(defaultReadoutParam);

    HoldData_c record;
    if (mayShowBoxes) {
        while (deferredBoxes.pop(record))
            executeIdleCommand(record);
    }
    while (toIdleQueue.peek(record)) {
        // Left at the head of the queue, so that a program change behind a bank change still
        // follows it.
        if (!mayShowBoxes && readsFolders(record))
            break;
        // The controller settings' commands show dialogs and write files, as a box does, and so
        // do the setting changes that the audio thread handed to idle.
        const bool guiSide = record.code == kCmdMessageBox || record.code == kCmdControllerMode ||
                             (record.code == kCmdParameterChanged &&
                              needsGuiSide(static_cast<const Part_c*>(record.data), record.value));
        if (!mayShowBoxes && guiSide) {
            // Held for an idle that may show it; when that store is full, the rest waits too.
            if (!deferredBoxes.push(&record))
                break;
            toIdleQueue.pop(record);
            continue;
        }
        toIdleQueue.pop(record);
        executeIdleCommand(record);
    }
    // Learnt assignments reach the store here and at close, never from the audio thread.
    if (mayShowBoxes)
        hvx2.saveIfDirty();
    // A resume that found idle busy.
    renewIfPending();

    lastIdleTime.store(now);
    idleRuns.fetch_add(1);
    idleBusy = false;
}

bool Synth::readsFolders(const HoldData_c& record) const {
    switch (record.code) {
    case kCmdSelectPartBank:
    case kCmdBankChange:
    case kCmdSelectMulti:
    case kCmdSelectMultiBank:
        return true;
    case kCmdSelectProgram:
    case kCmdProgramChange:
        // A preset is read through its load path setting, which defers itself; a multi at once.
        return isMultiListLoaded();
    default:
        return false;
    }
}

bool Synth::postToQueue(bool toAudio, uint8_t code, int32_t part, int32_t value, void* data,
                        const char* title) {
    HoldData_c record;
    record.code = code;
    record.part = part >= 0 && part < kPartFieldNone ? static_cast<uint8_t>(part) : kPartFieldNone;
    record.value = static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
    record.data = data;
    record.title = title;
    return (toAudio ? toAudioQueue : toIdleQueue).push(&record);
}

bool Synth::postIdleCommand(uint8_t code, int32_t part, int32_t value, void* data,
                            const char* title) {
    return postToQueue(false, code, part, value, data, title);
}

bool Synth::postAudioCommand(uint8_t code, int32_t part, int32_t value, void* data,
                             const char* title) {
    return postToQueue(true, code, part, value, data, title);
}

bool Synth::postMessageBox(const char* title, const char* text, int32_t part, int32_t value) {
    char* copy = newMessageText(text);
    if (!copy)
        return false;
    if (postIdleCommand(kCmdMessageBox, part, value, copy, title))
        return true;
    deleteMessageText(copy);
    return false;
}

void Synth::drainAudioQueue() {
    // Only what was queued as the block began: a host thread that keeps posting (automation,
    // each change with its feedback) would otherwise keep the block from ever ending.
    HoldData_c record;
    for (int32_t n = toAudioQueue.pending(); n > 0 && toAudioQueue.pop(record); --n)
        executeAudioCommand(record);
}

void Synth::executeAudioCommand(const HoldData_c& record) {
    switch (record.code) {
    case kCmdNone:
        return;
    case kCmdNoteOn:
    case kCmdNoteOff: {
        const int32_t part = record.part == kPartFieldNone ? currentPart.load() : record.part;
        if (part < partCount && getPart(part))
            handleQueuedNote(part, record.midi, record.code == kCmdNoteOn);
        return;
    }
    case kCmdResetNotes:
        resetAllNotes();
        return;
    case kCmdKillVoices:
        if (record.part == kPartFieldNone)
            killAllVoices();
        else
            killPartVoices(record.part);
        return;
    case kCmdControllerFeedback:
        if (record.value == -1)
            sendAllControllerFeedback();
        else
            sendControllerFeedback(record.postedPart(), record.value);
        return;
    default:
        // A message record is never posted here; if one were, its text must not be lost.
        if (!postToQueue(false, record.code, record.part, record.value, record.data, nullptr))
            releaseRecord(record);
        return;
    }
}

void Synth::executeIdleCommand(const HoldData_c& record) {
    switch (record.code) {
    case kCmdNone:
        return;
    case kCmdSelectMulti:
        selectMulti(record.value);
        return;
    case kCmdSelectMultiBank:
        selectMultiBank(record.value);
        return;
    case kCmdSelectProgram:
        selectProgram(record.value);
        return;
    case kCmdSelectPartPreset:
        selectPartPreset(record.postedPart(), record.value);
        return;
    case kCmdSelectPartBank:
        selectPartBank(record.postedPart(), record.value);
        return;
    case kCmdParameterChanged:
        moduleParameterChanged(record.postedPart(), static_cast<Part_c*>(record.data),
                               record.value);
        return;
    case kCmdProgramChange: {
        // A step down from the first program (an NRPN step) stays on it, as one up from the last.
        const int32_t program =
            std::clamp<int32_t>(record.value, 0, std::max(0, hostProgramCount - 1));
        if (isMultiListLoaded())
            selectMulti(program);
        else
            selectPartPreset(record.postedPart(), program);
        return;
    }
    case kCmdBankChange: {
        const int32_t bank = std::clamp<int32_t>(record.value, 0, kMaxBank);
        if (isMultiBankListLoaded())
            selectMultiBank(bank);
        else
            selectPartBank(record.postedPart(), bank);
        return;
    }
    case kCmdControllerMode:
        hvx2.runModeChange(record.postedPart(), record.value);
        return;
    case kCmdSelectPart:
        selectPart(record.postedPart());
        return;
    case kCmdMessageBox:
        osLib.errorBox(record.title, static_cast<const char*>(record.data));
        deleteMessageText(record.data);
        return;
    default:
        handleCommand(record.code, record.postedPart(), record.value, record.data);
        return;
    }
}

bool Synth::handleCommand(int32_t code, int32_t part, int32_t value, void* data) {
    // The tables the commands reach exist only while open.
    if (!initialised.load())
        return false;
    CountScope call(hostCallCount);
    const int32_t p = part == -1 ? currentPart.load() : part;
    switch (code) {
    case kCmdKeyDown:
        // The key code is in the low byte, the modifier bits above it.
        return handleKeyDown(value & 0xFF);
    case kCmdApplyLoadPath:
        setParameterString(part, getPresetLoadPath(currentPart));
        return true;
    case kCmdNextPreset:
    case kCmdPreviousPreset: {
        // The editor steps on its own thread; idle's selections rescan the same lists.
        std::lock_guard<Lock_c> listsStill(pluginLock);
        stepPartPreset(p, code == kCmdNextPreset);
        return true;
    }
    case kCmdTogglePanel:
        editorLink->togglePanel();
        return true;
    case kCmdTriggerNote:
        if (data)
            triggerNote(part, *static_cast<const Note_c*>(data));
        return true;
    case kCmdRemoveControllerAssignment:
        if (lastTouchedParam != -1)
            removeControllerAssignment(currentPart, lastTouchedParam);
        return true;
    case kCmdEditorFlagOn:
        editorLink->setCommandFlag(true);
        return true;
    case kCmdEditorFlagOff:
        editorLink->setCommandFlag(false);
        return true;
    case kCmdGenerate: {
        const int32_t* list = getGenerationList();
        if (!list)
            return false;
        randomizeParameters(p, list);
        return true;
    }
    default: // kCmdKeyUp among them
        return false;
    }
}

bool Synth::handleKeyDown(int32_t key) {
    constexpr int32_t kKeyLeft = 11; // VST virtual key codes
    constexpr int32_t kKeyRight = 13;
    if (key != kKeyLeft && key != kKeyRight)
        return false;
    handleCommand(key == kKeyLeft ? kCmdPreviousPreset : kCmdNextPreset, 0, 0, nullptr);
    return true;
}

void Synth::refreshHostDisplay() {
    // Before the lists are loaded the host would read names that are not there yet.
    if (presetListsLoaded.load())
        updateDisplay();
}

void Synth::processReplacing(float** inputs, float** outputs, int32_t n) {
    if (n <= 0 || !outputs)
        return;
    {
        CountScope inside(audioInside); // the fill reads state that a loader changes
        // A loader at work, or too large: not rendered, but never left as the host handed it.
        // The size is read only once no loader can be changing it.
        if (loading.load() || n > blockSize) {
            clearOutputs(outputs, n);
            return;
        }
        if (inputCount > 0) {
            inputPair[0] = inputCopies[0];
            inputPair[1] = inputCopies[1];
            if (!inputs || !inputs[0] || !inputs[1] || !inputCopies[0] || !inputCopies[1])
                return;
            if (hostKind != kHostFxTeleportServer) {
                std::memcpy(inputCopies[0], inputs[0], sizeof(float) * static_cast<size_t>(n));
                std::memcpy(inputCopies[1], inputs[1], sizeof(float) * static_cast<size_t>(n));
            }
        }
        clearOutputs(outputs, n);
    }
    // Outside the fill's announcement: the render step announces itself, and steps out again
    // around its idle fallback, which a count held here would leave standing for a loader.
    renderBlock(outputs, n);
}

void Synth::process(float** inputs, float** outputs, int32_t n) {
    if (n <= 0 || !outputs)
        return;
    if (inputCount <= 0) {
        inputPair[0] = inputCopies[0];
        inputPair[1] = inputCopies[1];
    } else {
        if (!inputs || !inputs[0] || !inputs[1])
            return;
        if (hostKind == kHostFxTeleportServer) {
            inputPair[0] = inputCopies[0];
            inputPair[1] = inputCopies[1];
        } else {
            inputPair[0] = inputs[0];
            inputPair[1] = inputs[1];
        }
    }
    renderBlock(outputs, n);
}

void Synth::clearOutputs(float** outputs, int32_t n) {
    if (!outputsChecked.load() && !loading.load())
        checkOutputConnections();
    const float* pattern = denormalTable();
    // The settings may ask for more outputs than the host was told of; never index past those.
    const int32_t count = std::min(outputCount.load(), cEffect.numOutputs);
    for (int32_t c = 0; c < count; ++c) {
        float* out = outputs[c];
        if (!out)
            continue;
        int32_t done = 0;
        for (; done + kDenormalTableSize <= n; done += kDenormalTableSize)
            std::memcpy(out + done, pattern, sizeof(float) * kDenormalTableSize);
        std::memcpy(out + done, pattern, sizeof(float) * static_cast<size_t>(n - done));
    }
}

void Synth::checkOutputConnections() {
    if (hostKind != kHostCubase) {
        const int32_t oldStereo = synGlo.getParameterValue(0, SynGlo_c::kStereoOuts);
        const int32_t oldMono = synGlo.getParameterValue(0, SynGlo_c::kMonoOuts);
        int32_t stereo = oldStereo;
        int32_t mono = oldMono;
        for (int32_t i = 0; i < stereo; ++i) {
            if (!isOutputConnected(2 * i) || !isOutputConnected(2 * i + 1)) {
                stereo = i;
                break;
            }
        }
        for (int32_t j = 0; j < mono; ++j) {
            if (!isOutputConnected(2 * stereo + j)) {
                mono = j;
                break;
            }
        }
        if (mono + 2 * stereo < 2)
            stereo = 1;
        synGlo.setParameterValue(0, SynGlo_c::kStereoOuts, stereo);
        synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, mono);
        stereoOutputs = stereo;
        monoOutputs = mono;
        outputCount = mono + 2 * stereo;
        // Applied by idle on the GUI thread.
        if (stereo != oldStereo || mono != oldMono)
            postIdleCommand(kCmdParameterChanged, 0, SynGlo_c::kStereoOuts,
                            static_cast<Part_c*>(&synGlo));
        for (int32_t i = 0; i < partCount; ++i)
            if (synGloIns.getParameterValue(i, SynGloIns_c::kOutput) >= stereo + mono)
                synGloIns.setParameterValue(i, SynGloIns_c::kOutput, 0);
        refreshEditor();
        refreshHostDisplay();
    }
    outputsChecked.store(true);
}

// While a block runs the deferred values are its own: a host setter on another thread that is
// storing or dropping one is waited for (that is a few hundred comparisons at most), and none
// starts until the block ends.
class Synth::RenderingScope {
public:
    explicit RenderingScope(Synth& synth) : synth(synth) {
        synth.renderingThread.store(std::this_thread::get_id());
        while (synth.deferredValueUsers.load() > 0)
            std::this_thread::yield();
    }
    ~RenderingScope() {
        std::thread::id self = std::this_thread::get_id();
        synth.renderingThread.compare_exchange_strong(self, std::thread::id());
    }
    RenderingScope(const RenderingScope&) = delete;
    RenderingScope& operator=(const RenderingScope&) = delete;

private:
    Synth& synth;
};

void Synth::renderBlock(float** outputs, int32_t n) {
    // Announce first, then test: a loader that raised `loading` after this point waits for us.
    CountScope inside(audioInside);
    // System settings changed in here, idle fallback included, are written by a later idle.
    SysGlo_c::AudioScope audioSide(sysGlo);
    // Hosts call other entries on this thread too (automation among them); they must not wait.
    noteRenderThread();
    RenderingScope rendering(*this);
    if (loading.load())
        return;
    if (!readyToRender.load()) {
        if (!outputsChecked.load())
            checkOutputConnections();
        updateReadyFlag();
        if (!readyToRender.load())
            return;
    }
    if (renewalPending.load())
        renewOnAudioThread();
    readTimeInfo();
    drainAudioQueue();
    applyDeferredValues();
    const RenderContext context = renderContext(outputs);
    for (int32_t i = 0; i < partCount; ++i)
        parts[i]->process(context, n);
    samplesProcessed = samplesProcessed + static_cast<uint32_t>(n); // audio thread only writes

    const uint32_t now = os::nowMs();
    const bool hostIdleMissing =
        !idleDriven.load() || os::elapsedMs(now, lastIdleTime.load()) > kIdleSilenceMs;
    if (hostIdleMissing && os::elapsedMs(now, lastFallbackTime) > kFallbackPeriodMs) {
        lastFallbackTime = now;
        CountScope call(hostCallCount);
        // A loader must not wait for idle work done on the audio thread.
        audioInside.fetch_sub(1);
        // Only tried: the audio thread never waits for idle elsewhere, nor shows a box.
        tryIdle(false);
        audioInside.fetch_add(1);
    }
}

RenderContext Synth::renderContext(float** outputs) {
    RenderContext c;
    c.outputs = outputs;
    c.hostChannels = std::min(outputCount.load(), cEffect.numOutputs);
    c.stereoOutputs = stereoOutputs.load();
    c.monoOutputs = monoOutputs.load();
    c.inputPair = inputPair;
    c.signalBuffers = modules.getSignalBuffers();
    c.signalBufferCount = modules.getSignalBufferCount();
    c.partSettings = &synGloIns;
    return c;
}

vst::VstTimeInfo* Synth::fetchTimeInfo(int32_t filter) {
    timeInfo = getTimeInfo(filter);
    return timeInfo;
}

void Synth::readTimeInfo() {
    constexpr int32_t kTempoAndTransport = vst::kVstTempoValid | vst::kVstTransportPlaying; // 1026
    const vst::VstTimeInfo* info = fetchTimeInfo(kTempoAndTransport);
    if (!info)
        return;
    if (info->tempo != lastTempo && info->tempo > 1.0 && std::isfinite(info->tempo)) {
        lastTempo = info->tempo;
        minutesPerBeat = safeDivideDouble(1.0, info->tempo);
        setTempo(info->tempo);
    }
    const bool playing = (info->flags & vst::kVstTransportPlaying) != 0;
    if (!transportPlaying && playing)
        transportStarted();
    if (transportPlaying && !playing)
        transportStopped();
    transportPlaying = playing;
}

void Synth::setTempo(double tempo) {
    modules.forEachModuleInstance([tempo](Part_c& p) { p.setTempo(tempo); });
    timingChanged();
}

bool Synth::getBarTiming(int32_t& barLength, int32_t& barPosition) {
    barLength = clampToInt(static_cast<double>(synthSampleRate) * 2.0 + 0.1);
    barPosition = 0;
    constexpr int32_t kBarFilter = vst::kVstTempoValid | vst::kVstBarsValid |
                                   vst::kVstTimeSigValid | vst::kVstPpqPosValid |
                                   vst::kVstTransportPlaying; // 9730
    const vst::VstTimeInfo* info = fetchTimeInfo(kBarFilter);
    if (!info || !(info->tempo > 0.0) || !(info->ppqPos >= 0.0) || !std::isfinite(info->tempo) ||
        !std::isfinite(info->ppqPos))
        return false;
    int32_t numerator = 4;
    int32_t denominator = 4;
    if ((info->flags & vst::kVstTimeSigValid) && info->timeSigNumerator >= 1 &&
        info->timeSigDenominator >= 1) {
        numerator = info->timeSigNumerator;
        denominator = info->timeSigDenominator;
    }
    // The position is in quarter notes, so the bar is measured in quarters too.
    const double quartersPerBar = static_cast<double>(numerator) * 4.0 / denominator;
    const double secondsPerQuarter = safeDivideDouble(60.0, info->tempo);
    barLength = clampToInt(quartersPerBar * secondsPerQuarter * synthSampleRate + 0.1);
    barPosition =
        clampToInt(std::fmod(info->ppqPos, quartersPerBar) * secondsPerQuarter * synthSampleRate);
    return (info->flags & vst::kVstTransportPlaying) != 0;
}

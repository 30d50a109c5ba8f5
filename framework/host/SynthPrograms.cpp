// Programs: packing a part into its program memory and loading it back, the refresh after a
// load, program numbers and names, and the host's program and chunk calls.
//
// Threads: the host's and the GUI thread, and idle (the host's program change); never the audio
// thread, which skips a part while a program loads into it (the part's render lock).
#include "framework/host/Synth.h"

#include "framework/engine/Tone.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

constexpr uint32_t kChunkEchoMs = 1000; // a program change this soon after a chunk is its echo
constexpr int32_t kFirstProductRow = 2; // rows 0 and 1 are the framework's settings
constexpr int32_t kProgramNameColumn = 1;
constexpr int32_t kProgramNameSize = 24; // what the host's program-name buffer holds

} // namespace

int32_t Synth::programRows(ProgramRow (&rows)[ModuleRegistry_c::kMaxRows]) const {
    int32_t n = 0;
    for (int32_t r = kFirstProductRow; r < modules.getModuleRowCount(); ++r) {
        const ModuleRow* row = modules.getModuleRow(r);
        const Part_c* first = row->instances ? row->instances[0] : nullptr;
        rows[n++] = ProgramRow{first ? first->getParameterSet() : row->sharedSet.get(), row->typeId,
                               row->order};
    }
    return n;
}

void Synth::packProgram(int32_t part, int32_t memory) {
    if (partCount <= 0 || programMemoryCount <= 0)
        return;
    ProgramRow rows[ModuleRegistry_c::kMaxRows];
    const int32_t n = programRows(rows);
    programMemory.pack(std::clamp(memory, 0, programMemoryCount - 1),
                       std::clamp(part, 0, partCount - 1), rows, n);
}

void Synth::loadProgramIntoPart(int32_t part, int32_t memory) {
    if (partCount <= 0 || programMemoryCount <= 0)
        return;
    part = std::clamp(part, 0, partCount - 1);
    memory = std::clamp(memory, 0, programMemoryCount - 1);
    Instrument_c* instrument = getPart(part);
    if (!instrument)
        return;
    ProgramRow rows[ModuleRegistry_c::kMaxRows];
    const int32_t n = programRows(rows);
    // Values held back for the part's settings are older than the program.
    for (int32_t r = 0; r < hostParameters.getRowCount(); ++r)
        if (findRowOfModule(resolveParameter(r).module) >= kFirstProductRow)
            beginTargetSet(part, r);
    ProgramMemory_c::LoadResult result;
    {
        std::lock_guard<Lock_c> render(instrument->getRenderLock());
        result = programMemory.load(memory, part, rows, n,
                                    [this](uint32_t tag) { return isIgnoredBlockTag(tag); });
    }
    if (result.mismatch)
        postProgramLoadError(part, memory, result.tag, result.order);
}

void Synth::postProgramLoadError(int32_t part, int32_t memory, uint32_t tag, int32_t order) {
    const char name[5] = {tagLetter(tag, 24), tagLetter(tag, 16), tagLetter(tag, 8),
                          tagLetter(tag, 0), 0};
    char text[kTextSize];
    std::snprintf(text, sizeof text, "format mismatch %s Order %ld", name, long(order));
    // The loader may run on the audio thread: idle shows the box.
    postMessageBox("Instrument Load Error", text, part, memory);
}

int32_t Synth::getProgramMemory(int32_t memory, const uint8_t** out) {
    if (memory < 0 || memory >= programMemoryCount)
        return -1;
    if (!out)
        return -2;
    *out = nullptr;
    if (partCount <= 0)
        return 0;
    ProgramRow rows[ModuleRegistry_c::kMaxRows];
    const int32_t n = programRows(rows);
    return programMemory.packAndHandOut(memory, std::clamp(memory, 0, partCount - 1), rows, n, out);
}

int32_t Synth::setProgramMemory(int32_t memory, const uint8_t* bytes, int32_t size) {
    if (memory < 0 || memory >= programMemoryCount)
        return 0;
    // Nothing is stored for a part that cannot take it: the memory would no longer be the
    // part's program.
    Instrument_c* instrument = memory < partCount ? getPart(memory) : nullptr;
    if (!instrument)
        return 0;
    // The bytes come from a host or a file: nothing is replaced, nor the part reset, for bytes
    // that are no program, a size beyond the limit or records cut short among them.
    if (!bytes || size <= 0 || size > ProgramMemory_c::kMaxBytes ||
        !ProgramMemory_c::checkRecords(bytes, size_t(size)).whole ||
        !programMemory.store(memory, bytes, size))
        return 0;
    // Off until the program is in: queued events dropped, the part's voices freed.
    instrument->setMidiEnabled(false);
    markProgramLoaded(memory);
    applyProgram(memory, memory);
    updateReadyFlag();
    return size;
}

void Synth::markProgramLoaded(int32_t part) {
    if (Instrument_c* instrument = part >= 0 ? getPart(part) : nullptr)
        instrument->requestVoiceClear();
}

void Synth::applyProgram(int32_t part, int32_t memory) {
    loadProgramIntoPart(memory, memory);
    refreshAfterLoad(memory);
    setSynthEdited(1);
    initPart(part);
    if (refreshAllowed.load()) {
        refreshEditor();
        if (hostKind != kHostCubase)
            refreshHostDisplay();
    }
    if (Instrument_c* instrument = part >= 0 ? getPart(part) : nullptr)
        instrument->setMidiEnabled(true);
}

void Synth::refreshAfterLoad(int32_t part) {
    if (partCount <= 0)
        return;
    part = std::clamp(part, 0, partCount - 1);
    moduleParameterChanged(part, nullptr, -1);
    applyParameterLinks(-1, 0.0f);
    postAudioCommand(kCmdControllerFeedback, -1, -1);
    synGlo.parameterChanged(part, -1);
    synGloIns.parameterChanged(part, -1);
    Part_c* globalSet = modules.getGlobalSet();
    if (!globalSet)
        return;
    globalSet->parameterChanged(part, -1);
    for (int32_t r = 0; r < modules.getModuleRowCount(); ++r) {
        const ModuleRow* row = modules.getModuleRow(r);
        Part_c* first = row->instances ? row->instances[0] : nullptr;
        if (!first)
            continue;
        first->beginRefresh();
        first->parameterChanged(part, -1);
        RowWalk walk;
        Part_c* instance = nullptr;
        for (bool restart = true; modules.findModuleInstance(walk, restart, part, first, instance);
             restart = false)
            if (instance->isReady() != 0.0f)
                instance->applyParameter(-1);
    }
    // The voices' modules share their sets with the first voice's, so one voice covers them.
    Tone_c* voice = getVoice(0);
    if (!voice)
        return;
    voice->allParametersChanged(part);
    Instrument_c* instrument = getPart(part);
    if (!instrument)
        return;
    instrument->allParametersChanged(part);
    afterPartRefresh(part, nullptr, -1);
    updateParameterReadout(defaultReadoutParam);
    refreshOutputRoutes(part);
    refreshEditor();
}

void Synth::storeProgramNumber(int32_t number, bool multi) {
    if (multi) {
        synGlo.setParameterValue(0, SynGlo_c::kProgram, number);
        curProgram = synGlo.getParameterValue(0, SynGlo_c::kProgram);
    } else {
        synGloIns.setParameterValue(currentPart, SynGloIns_c::kProgram, number);
        curProgram = synGloIns.getParameterValue(currentPart, SynGloIns_c::kProgram);
    }
}

int32_t Synth::getProgramNumber(bool multi) const {
    return multi ? synGlo.getParameterValue(0, SynGlo_c::kProgram)
                 : synGloIns.getParameterValue(currentPart, SynGloIns_c::kProgram);
}

int32_t Synth::getPartProgram(int32_t part) const {
    return synGloIns.getParameterValue(part, SynGloIns_c::kProgram);
}

void Synth::setPartProgramName(int32_t part, const char* name) {
    if (modules.getModuleRowCount() <= kFirstProductRow || !name)
        return;
    ProgramRow rows[ModuleRegistry_c::kMaxRows];
    programRows(rows);
    if (!rows[0].set)
        return;
    {
        Instrument_c* instrument = part >= 0 ? getPart(part) : nullptr;
        std::unique_lock<Lock_c> lock;
        if (instrument)
            lock = std::unique_lock<Lock_c>(instrument->parameterLock);
        rows[0].set->setString(part, kProgramNameColumn, name);
    }
    const ModuleRow* row = modules.getModuleRow(kFirstProductRow);
    if (row->instances && row->instances[0])
        updateEditorModuleParameter(row->instances[0], kProgramNameColumn, part, true);
}

void Synth::setProgram(int32_t program) {
    // Loading reads a file: idle does it.
    postIdleCommand(kCmdSelectProgram, 0, program);
}

void Synth::selectProgram(int32_t n) {
    if (os::elapsedMs(os::nowMs(), lastChunkTime.load()) < kChunkEchoMs) {
        // The host asking for the program it has just restored; it only re-reads the names, and
        // a program change it sends from inside that re-read is not followed.
        if (!echoRefreshRunning.exchange(true)) {
            refreshHostDisplay();
            echoRefreshRunning = false;
        }
        return;
    }
    if (!initialised.load() || n == getProgramNumber(isMultiListLoaded()))
        return;
    if (isMultiListLoaded())
        selectMulti(n);
    else
        selectPartPreset(currentPart, n);
}

void Synth::setProgramName(char* name) {
    CountScope call(hostCallCount);
    setPartProgramName(currentPart, name);
}

void Synth::getProgramName(char* name) {
    if (!name)
        return;
    name[0] = '\0';
    if (initialised.load())
        getProgramNameIndexed(0, getProgramNumber(isMultiListLoaded()), name);
}

bool Synth::getProgramNameIndexed(int32_t, int32_t index, char* text) {
    if (!text || index < 0 || index >= hostProgramCount)
        return false;
    CountScope call(hostCallCount);
    // Idle's selections rescan the lists on another thread.
    std::lock_guard<Lock_c> listsStill(pluginLock);
    if (!presetListsLoaded.load()) {
        // Made ready for the names; nothing of it reaches the editor or the host meanwhile.
        const bool allowed = refreshAllowed.exchange(false);
        loadPresetLists();
        refreshAllowed.store(allowed);
    }
    const char* name = getProgramListName(isMultiListLoaded(), index);
    copyString(text, name ? name : "unknown", kProgramNameSize);
    return true;
}

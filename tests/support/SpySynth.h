// A small product for driving the framework's plug-in class on its own: a global set, two sound
// modules of one type told apart by their order numbers (as two wave sets are), a row of two
// voice modules sharing one set, one instrument per part and a bare voice; a fake host that
// counts its display updates; an editor that records what it is told; and hooks that record the
// preset selections and file loads the framework asks for.
#pragma once

#include "framework/engine/Tone.h"
#include "framework/host/Synth.h"
#include "tests/support/NoIdleTimer.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace spy {

// Runs a real Synth between a scripted host and a recording editor, so that a test can read back
// what the framework did at each border. Product passes hostCallback to Synth and links its
// editor; openProduct then registers the modules, fills the parameter table and puts the
// instruments and the voice in place. Calls to the overridden hooks land in vectors, display
// updates in the log that hostLog points to, and queued commands are taken out with drain or
// drainMessages.
struct HostLog {
    std::atomic<int> displayUpdates{0};
    // What the host does while it re-reads a plug-in's display; empty: nothing.
    std::function<void(vst::AEffect*)> duringDisplayUpdate;
    // What the host does while it hears any other call (an edit, an automated value, a size).
    std::function<void(int32_t opcode)> duringCall;
};
// While null, the host answers without recording. The pointer is process-wide, so a test that sets
// it must reset it before its log goes away.
inline HostLog* hostLog = nullptr;

inline intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr,
                             float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0;
    case vst::audioMasterUpdateDisplay:
        if (hostLog) {
            // Counted before the hook runs, so a hook that reads the count during the first update
            // already sees 1.
            ++hostLog->displayUpdates;
            if (hostLog->duringDisplayUpdate)
                hostLog->duringDisplayUpdate(effect);
        }
        return 1;
    default:
        if (hostLog && hostLog->duringCall)
            hostLog->duringCall(opcode);
        return 0;
    }
}

class Module : public Part_c {
public:
    // Indices into the row laid out by defineParameters, where column 0 is the version. The set is
    // acquired with 4 columns, so a new index needs that number raised too.
    static constexpr int32_t kName = 1, kLevel = 2, kShape = 3;
    explicit Module(uint32_t type) : type(type) {}
    uint32_t getTypeId() const override { return type; }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 4))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kName].defineString("Name", false, false, "");
        row[kLevel].defineNumber("Level", "%", 0.0f, 0, 100, 0, 50, 0);
        row[kShape].defineList("Shape", "", 0, 2, 4, 0, "Sin Tri Saw ", nullptr);
        // Last, because only row 0 was described above and the other rows take their definitions
        // from it.
        parameterSet->replicateFirstRow();
    }
    void applyParameter(int32_t column) override {
        // Only -1, which is no column of its own, counts as a refresh; an edit of kLevel arrives
        // as 2 and leaves the counter alone.
        if (column == -1)
            ++refreshes;
    }
    int32_t level(int32_t part = 0) const { return getParameterValue(part, kLevel); }
    void playPart(int32_t part) { startNote(part, Note_c(60, 100), false); }

    std::atomic<int> refreshes{0};

private:
    uint32_t type;
};

// The mutex guards both lists and the refresh count is atomic, so calls may arrive on another
// thread while a test runs. Code that reads a list directly, not through takeUpdates, has to hold
// the mutex itself.
class EditorSpy : public EditorLink_c {
public:
    void updateParameter(int32_t parameter, bool immediate) override {
        std::lock_guard<std::mutex> lock(mutex);
        updates.emplace_back(parameter, immediate);
    }
    void requestFullRefresh() override { ++fullRefreshes; }
    void applyFontColour(int32_t value) override {
        std::lock_guard<std::mutex> lock(mutex);
        fontColours.push_back(value);
    }
    void togglePanel() override {}
    void setCommandFlag(bool) override {}
    void noteToMonitors(int32_t, NoteC_c) override {}
    void resetNoteMonitors() override {}

    std::vector<std::pair<int32_t, bool>> takeUpdates() {
        std::lock_guard<std::mutex> lock(mutex);
        // Emptied and returned under one lock: an update arriving meanwhile waits and shows up in
        // the next take, neither lost nor reported twice.
        return std::exchange(updates, {});
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, bool>> updates;
    std::vector<int32_t> fontColours;
    std::atomic<int> fullRefreshes{0};
};

// A queued command as the tests compare it; key and velocity only for notes.
struct Record {
    uint8_t code;
    int32_t part;
    int32_t value;
    int32_t key = 0;
    int32_t velocity = 0;
    bool operator==(const Record& o) const {
        return code == o.code && part == o.part && value == o.value && key == o.key &&
               velocity == o.velocity;
    }
    friend void PrintTo(const Record& r, std::ostream* os) {
        *os << "{" << int(r.code) << ", " << r.part << ", " << r.value << ", " << r.key << ", "
            << r.velocity << "}";
    }
};

// NoIdleTimer is the first base, so it is built before Synth and destroyed after it, which keeps
// the refusing timer backend in place for the plug-in's whole life.
class Product : private NoIdleTimer, public Synth {
public:
    // Rows 68 to 79 are in the table but past the count given as hostParamsPerPart;
    // kSecondLevelRow (70) and kDisplayRow (71) lie there.
    static constexpr int32_t kRows = 80, kVisible = 68;
    // Host rows.
    static constexpr int32_t kLevelRow = 0, kWaveLevelRow = 1, kVoiceLevelRow = 2, kNameRow = 3,
                             kEditedRow = 4, kSecondLevelRow = 70, kDisplayRow = 71;
    // Registration order numbers.
    static constexpr int32_t kGlobalOrder = 2, kVoiceOrder = 5;

    // At most two parts: openProduct takes one element of instruments for each.
    explicit Product(int32_t parts = 1)
        : Synth(SynthSettings{.host = &hostCallback,
                              .programMemoryCount = 1,
                              .hostProgramCount = 128,
                              .tableRows = kRows,
                              .hostParamsPerPart = kVisible,
                              .paramStride = 256,
                              .partCount = parts,
                              .voiceCount = 8,
                              .outputMaximum = 2,
                              .effectName = "Spy",
                              .acceptedPluginIds = "SPYX",
                              .versionText = "1.0",
                              .productName = "Spy"}) {
        setEditorLink(&editor);
    }
    // Has to run here: once this destructor is done the modules, instruments and rows are gone,
    // and virtual calls from Synth's own destructor no longer reach the overrides below.
    ~Product() override { teardown(); }

    Module global{typeCode("GLB0")};
    Module waveA{typeCode("WAV0")};
    Module waveB{typeCode("WAV0")};
    Module voiceModules[2] = {Module(typeCode("ENV0")), Module(typeCode("ENV0"))};
    Tone_c voice;
    Instrument_c instruments[2];
    HostParamRow rows[kRows];
    EditorSpy editor;

    // What the framework asked of the product's hooks.
    std::vector<std::pair<int32_t, int32_t>> presets; // selectPartPreset (part, n)
    std::vector<int32_t> multis;
    std::vector<std::pair<int32_t, std::string>> fxpReads, fxpWrites;
    std::vector<int32_t> selections; // selectPart
    int32_t fxpReadResult = 1;
    bool fxpWriteResult = true;
    uint32_t ignoredTag = 0;
    // The current part's preset list as the names request sees it; null answers nothing.
    const char* programName = "empty";
    std::vector<int32_t> programNamesAsked;
    struct ListLoad {
        bool refreshAllowed;
        int32_t hostCalls;
    };
    std::vector<ListLoad> listLoads;

    SynGlo_c& synthWide() { return synGlo; }
    SynGloIns_c& perPart() { return synGloIns; }
    SysGlo_c& system() { return sysGlo; }
    std::atomic<int32_t>& hostCalls() { return hostCallCount; }
    std::atomic<int32_t>& startup() { return startupCount; }
    void showReadoutIn(int32_t row, int32_t stride, int32_t defaultRow, int32_t defaultStride,
                       int32_t mode) {
        readoutParam = row;
        readoutStride = stride;
        defaultReadoutParam = defaultRow;
        defaultReadoutStride = defaultStride;
        readoutMode = mode;
    }
    int32_t redirect(int32_t index) const { return redirectReadout(index); }
    int32_t shownReadout() const { return readoutShownParam.load(); }
    void setPresetListsLoaded(bool on) { presetListsLoaded.store(on); }
    using Synth::selectProgram;
    void setStartupForTest(int32_t n) { startupCount.store(n); }

    std::vector<Record> drain(bool toAudio) {
        CmdBuffer_c& queue = toAudio ? toAudioQueue : toIdleQueue;
        std::vector<Record> out;
        HoldData_c r;
        while (queue.pop(r)) {
            out.push_back({r.code, r.postedPart(), r.value, r.midi[1], r.midi[2]});
            releaseRecord(r);
        }
        return out;
    }
    // The message boxes waiting for idle, as "title: text (part, value)", freed as they are read.
    std::vector<std::string> drainMessages() {
        std::vector<std::string> out;
        HoldData_c r;
        // Every command is popped to get at the message boxes, so other kinds are discarded here,
        // and a drain(false) beforehand leaves no boxes to find.
        while (toIdleQueue.pop(r)) {
            if (r.code == kCmdMessageBox)
                out.push_back(std::string(r.title) + ": " + static_cast<const char*>(r.data) +
                              " (" + std::to_string(r.part) + ", " + std::to_string(r.value) + ")");
            releaseRecord(r);
        }
        return out;
    }

    void selectPart(int32_t part) override {
        // Logged before the base class acts, so the list shows what was asked for, whatever Synth
        // then makes of the number.
        selections.push_back(part);
        Synth::selectPart(part);
    }

protected:
    void openProduct() override {
        // Raised during the set-up, so code that reads startupCount sees a start in progress until
        // the store(0) at the end.
        startupCount.fetch_add(1);
        int32_t row = -1;
        registerModuleRow(row, &global, kGlobalOrder, 1);
        registerModuleRow(row, &waveA, 0, 1);
        registerModuleRow(row, &waveB, 1, 1);
        // The second module is found sizeof(Module) bytes after the first, so the stride must be
        // the size of the concrete class, not of Part_c.
        registerModuleArray(row, &voiceModules[0], sizeof(Module), kVoiceOrder, 2);
        modules.setGlobalSet(&global);
        // Every row starts as a placeholder with no module and column -1, so those not assigned
        // below, such as row 5, still hold defined values when the table is loaded.
        for (int32_t i = 0; i < kRows; ++i)
            rows[i] = HostParamRow{i, "-", 0, -1, 0, nullptr, -1, 0};
        rows[kLevelRow] = HostParamRow{kLevelRow, "Level", 1, -1, 0, &global, Module::kLevel, 0};
        rows[kWaveLevelRow] =
            HostParamRow{kWaveLevelRow, "Wave Level", 1, -1, 0, &waveA, Module::kLevel, 0};
        rows[kVoiceLevelRow] = HostParamRow{kVoiceLevelRow,   "Voice Level",  0, -1, 0,
                                            &voiceModules[0], Module::kLevel, 0};
        rows[kNameRow] = HostParamRow{kNameRow, "Name", 0, -1, 0, &global, Module::kName, 0};
        rows[kEditedRow] =
            HostParamRow{kEditedRow, "Edited", 0, 0, 0, &synGlo, SynGlo_c::kSynthEdited, 0};
        rows[kSecondLevelRow] =
            HostParamRow{kSecondLevelRow, "-", 0, 1, 0, &global, Module::kLevel, 0};
        rows[kDisplayRow] =
            HostParamRow{kDisplayRow, "-", 0, -1, 0, &synGloIns, SynGloIns_c::kGlobalDisplay, 0};
        loadParameterTable(rows);
        for (int32_t i = 0; i < partCount; ++i) {
            instruments[i].init(this, i, voiceCount, false);
            parts[i] = &instruments[i];
        }
        // Only slot 0 of the 8 voices gets an object here, and only the first of the two voice
        // modules is attached to it.
        voice.setPart(0, &voiceModules[0]);
        voices[0] = &voice;
        resetParts();
        // Follows isAllocated(), so a failed allocation leaves the flag false. It is set before
        // startupCount drops to 0, so a thread that sees the start as over finds the flag already
        // decided.
        initialised.store(isAllocated());
        startupCount.store(0);
    }
    void selectPartPreset(int32_t part, int32_t n) override { presets.emplace_back(part, n); }
    void selectMulti(int32_t n) override { multis.push_back(n); }
    // No file is written: the path is copied into the log and the test picks the outcome through
    // fxpWriteResult.
    bool writeFxp(int32_t part, const char* path) override {
        fxpWrites.emplace_back(part, path);
        return fxpWriteResult;
    }
    int32_t readFxp(int32_t part, const char* path) override {
        fxpReads.emplace_back(part, path);
        return fxpReadResult;
    }
    bool isIgnoredBlockTag(uint32_t tag) const override { return tag == ignoredTag; }
    const char* getProgramListName(bool, int32_t index) const override {
        // The hook is const but has to log the request; the cast is valid as long as the Product
        // itself is not a const object.
        const_cast<Product*>(this)->programNamesAsked.push_back(index);
        return programName;
    }
    void loadPresetLists() override {
        // Noted before the base class loads, so the entry holds both values as they were on entry,
        // whatever the load changes.
        listLoads.push_back({refreshAllowed.load(), hostCallCount.load()});
        Synth::loadPresetLists();
    }
};

} // namespace spy

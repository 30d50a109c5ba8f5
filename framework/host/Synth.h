// The framework's plug-in class: the object a host creates, opens, resumes, feeds with audio and
// MIDI, suspends, closes and deletes; base of the product class.
//
// Threads: construction, open, resume, suspend, close, setSampleRate, setBlockSize and the
// destructor run on the host's GUI thread; processReplacing, process and processEvents on its
// audio thread. The audio thread announces itself in `audioInside` before it tests any flag that
// a loader changes, and a loader raises `loading` before it waits for `audioInside` to reach 0;
// all of these are sequentially consistent, so no block can start between the loader's test and
// its work.
#pragma once

#include "framework/control/HVX2.h"
#include "framework/control/NRPN.h"
#include "framework/core/Denormal.h"
#include "framework/core/Lock.h"
#include "framework/core/Note.h"
#include "framework/core/OsLib.h"
#include "framework/core/Rates.h"
#include "framework/engine/EngineOwner.h"
#include "framework/engine/Instrument.h"
#include "framework/engine/NoteFreqTable.h"
#include "framework/engine/PolyNoteTable.h"
#include "framework/host/CmdBuffer.h"
#include "framework/host/EditorLink.h"
#include "framework/host/HostKind.h"
#include "framework/host/HostParameterTable.h"
#include "framework/host/MidiSource.h"
#include "framework/host/ModuleRegistry.h"
#include "framework/host/NoteDispatch.h"
#include "framework/host/Timer.h"
#include "framework/params/GlobalSettings.h"
#include "framework/params/Part.h"
#include "framework/params/PartGroup.h"
#include "framework/storage/FileList.h"
#include "framework/storage/ModuleManager.h"
#include "framework/storage/ProgramMemory.h"
#include "platform/vst/AudioEffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class Tone_c;

// The product's constants, as its constructor passes them.
struct SynthSettings {
    // Null in a construction without a host.
    vst::HostCallback host = nullptr;
    // Program memory blocks; a bank chunk carries one 'PROG' block for each.
    int32_t programMemoryCount = 0;
    // Programs announced to the host; also the range of the per-part "Program" setting.
    int32_t hostProgramCount = 0;
    // Rows of the host parameter table, of which the host sees hostParamsPerPart for each part;
    // paramStride is the distance between two parts' host indices of one row.
    int32_t tableRows = 0;
    int32_t hostParamsPerPart = 0;
    int32_t paramStride = 0;
    int32_t partCount = 0; // below kMaxParts
    int32_t voiceCount = 0;
    // The most "Stereo Outs" and "Mono Outs", and the choices of each part's "Output".
    int32_t outputMaximum = 0;
    // The host's name for the plug-in; its first characters label the outputs.
    const char* effectName = "";
    // Comma-separated four-character codes whose program files are accepted.
    const char* acceptedPluginIds = "";
    const char* versionText = ""; // source of the vendor version
    const char* productName = ""; // prefix of the stored values' names
};

class Synth : public AudioEffectX,
              public PartOwner_c,
              public InstrumentOwner_c,
              public NoteDispatchOwner_c,
              public HVX2Owner_c,
              public ModuleManagerOwner_c {
public:
    static constexpr uint32_t kIdleSilenceMs = 1000;   // host idle counts as missing after this
    static constexpr uint32_t kFallbackPeriodMs = 250; // render-step idle at most this often
    static constexpr uint32_t kLoaderPollMs = 30;      // a loader's sleep while audio is inside
    static constexpr uint32_t kIdleTimerPeriodMs = 25; // idle timer period
    static constexpr uint32_t kHostIdleGraceMs = 250;  // the timer stands aside this long after
                                                       // the host's idle
    static constexpr uint32_t kReadoutHoldMs = 4000;   // readout falls back to its default after
    static constexpr int32_t kQueueCapacity = 640;     // slots per command queue, one kept free
    static constexpr int32_t kDeferredBoxes = 16;      // messages held back by the render fallback
    static constexpr int32_t kMaxBank = 127;
    static constexpr int32_t kHostTextSize =
        24; // what a host's name, label or display buffer takes

    // A product whose constants do not fit (more host rows than table rows, a part count
    // outside 0..31) is built but never opens.
    explicit Synth(const SynthSettings& settings);
    ~Synth() override;

    // GUI thread.
    // Raises `loading` for its whole length, so that a re-open after close never runs beside a
    // block; the product's own open work is openProduct.
    void open() final;
    void close() override;
    void suspend() override;
    // Also on a host's audio thread (Ardour resumes there): it reads no file and waits for no
    // idle work; what open read from the store stands.
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t size) override;
    int32_t fxIdle() override;

    // Audio thread.
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    int32_t processEvents(vst::VstEvents* events) override;

    // What the host asks of the plug-in about itself; GUI thread.
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override;
    int32_t canDo(char* text) override;
    int32_t getPlugCategory() override { return vst::kPlugCategSynth; }
    int32_t keysRequired() override { return 1; }
    int32_t getNumMidiInputChannels() override { return 16; }
    int32_t getNumMidiOutputChannels() override { return 16; }
    bool getOutputProperties(int32_t index, vst::VstPinProperties* pin) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // Chunks (SynthChunks.cpp): the host keeps the plug-in's whole state in its project as a
    // bank, or the current part's program as a preset. GUI thread. A bank is written into the
    // chunk buffer and stays below its size; the pointer handed out is valid until the next bank.
    static constexpr int32_t kChunkBufferBytes = 512000;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    int32_t writeBankChunk(void** data);
    // A bank cut short, or holding a block shorter than its header or longer than the bytes
    // left, changes nothing: "Bank Load Error" and 0. An unknown tag ends reading after the
    // blocks before it.
    int32_t readBankChunk(const void* data, int32_t size);

    bool isAllocated() const;
    // The product's version as the user reads it ("3.0.1").
    const char* getVersionText() const { return versionText; }
    void updateReadyFlag();
    void releaseResources();
    void saveSettings();
    bool saveOutputCounts(const char* prefix, int32_t stereo, int32_t mono);
    void loadOutputCounts(const char* prefix, int32_t& stereo, int32_t& mono, int32_t defaultStereo,
                          int32_t defaultMono);
    virtual void initPart(int32_t part);
    virtual void initAllParts();
    virtual void resetParts();
    void applyOutputCounts();
    // Part 0 for a negative index; null for a part that does not exist.
    Instrument_c* getPart(int32_t index) const override;
    // Null for an index outside the voice array or a slot the product has not filled.
    Tone_c* getVoice(int32_t index) const override;
    SynGlo_c& getSynthSettings() override { return synGlo; }
    SynGloIns_c& getPartSettings() override { return synGloIns; }
    Tuning_c* getTuning() override { return &tuningTable; }
    bool writeRegistryDefault(const char* valueName, const char* text);

    // Audio thread: the render step and what it reads of the host.
    void clearOutputs(float** outputs, int32_t sampleFrames);
    void checkOutputConnections();
    void renderBlock(float** outputs, int32_t sampleFrames);
    vst::VstTimeInfo* fetchTimeInfo(int32_t filter);
    void readTimeInfo();
    virtual void setTempo(double tempo);
    virtual void transportStarted() {}
    virtual void transportStopped() {}
    bool getBarTiming(int32_t& barLength, int32_t& barPosition) override;
    virtual void timingChanged() {}

    // MIDI input and note dispatch (the note dispatch's, NoteDispatch.h); audio thread unless
    // marked.
    void dispatchMidi(int32_t offset, const uint8_t (&bytes)[4]);
    bool partReceivesChannel(int32_t channel, int32_t part) const {
        return notes.partReceivesChannel(channel, part);
    }
    bool isNoteInPartZone(int32_t part, NoteC_c note) const override {
        return notes.isNoteInPartZone(part, note);
    }
    void handleSystemMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    int32_t noteOn(int32_t part, NoteC_c note, NoteC_c received) override {
        return notes.noteOn(part, note, received);
    }
    int32_t noteOnWithPartMode(int32_t part, NoteC_c note, NoteC_c received) override {
        return notes.noteOnWithPartMode(part, note, received);
    }
    void noteOff(int32_t part, NoteC_c note) override { notes.noteOff(part, note); }
    void startVoice(int32_t part, int32_t voice, bool takenOver, NoteC_c received) {
        notes.startVoice(part, voice, takenOver, received);
    }
    float getPartZoneWeight(int32_t part, NoteC_c received) const {
        return notes.getPartZoneWeight(part, received);
    }
    float computeZoneWeight(int32_t part, int32_t key, int32_t velocity, int32_t keyLow,
                            int32_t keyHigh, int32_t velocityLow, int32_t velocityHigh) const {
        return notes.computeZoneWeight(part, key, velocity, keyLow, keyHigh, velocityLow,
                                       velocityHigh);
    }
    int32_t findLowerKeyNeighbour(int32_t part, int32_t keyLow) const {
        return notes.findLowerKeyNeighbour(part, keyLow);
    }
    int32_t findUpperKeyNeighbour(int32_t part, int32_t keyHigh) const {
        return notes.findUpperKeyNeighbour(part, keyHigh);
    }
    int32_t findLowerVelocityNeighbour(int32_t part, int32_t velocityLow) const {
        return notes.findLowerVelocityNeighbour(part, velocityLow);
    }
    int32_t findUpperVelocityNeighbour(int32_t part, int32_t velocityHigh) const {
        return notes.findUpperVelocityNeighbour(part, velocityHigh);
    }
    void releasePartNotes(int32_t part) { notes.releasePartNotes(part); }
    void chokeVoice(int32_t voice) { notes.chokeVoice(voice); }
    // A voice has ended; the instrument calls it while it renders.
    void showPartActivity(int32_t voice) override { notes.showPartActivity(voice); }
    void clearPartKeyDisplay(int32_t part) override { notes.clearPartKeyDisplay(part); }
    // Where a "Mute" or "Solo" change is applied (GUI or audio thread).
    void updateMuteSolo(int32_t part, bool soloChanged) { notes.updateMuteSolo(part, soloChanged); }
    // Any thread: the note reaches the part on the audio thread, through the to-audio queue.
    bool queueNote(int32_t part, NoteC_c note, bool gate);
    void sendNoteToHost(int32_t part, NoteC_c note, bool on);
    // A controller message (1..122 but 32) from the instrument: the NRPN parser sees it first
    // and swallows what it completes; then learning, then the assignments.
    void handleController(uint8_t status, uint8_t data1, uint8_t data2) override;
    // Every slot that the message matches, in slot order. A value whose part is busy (its
    // parameter lock held elsewhere) waits for the next block; the audio thread never waits.
    void applyControllerAssignments(int32_t channel, int32_t controller, int32_t value);
    // One controller message to the host, while "MIDI CC Mode" is "receive+send".
    void sendControllerToHost(int32_t channel, int32_t controller, int32_t value);
    PolyNoteTable_c* getVoiceTable() override { return &notes.getVoiceTable(); }

    // Idle work: the readout time-out and the to-idle queue, holding the plug-in lock. GUI
    // thread or the idle timer; the render step runs its own form, which shows no box.
    void idle();
    // The idle timer's callback; `synth` is the plug-in.
    static void idleTimerCallback(void* synth);

    // Command queues. Any thread may post; the part -1 (the current part) travels as 255. The
    // result is the push's: false when the queue is full or the code is 0.
    bool postToQueue(bool toAudio, uint8_t code, int32_t part, int32_t value, void* data,
                     const char* title);
    bool postIdleCommand(uint8_t code, int32_t part, int32_t value, void* data = nullptr,
                         const char* title = nullptr) override;
    bool postAudioCommand(uint8_t code, int32_t part, int32_t value, void* data = nullptr,
                          const char* title = nullptr);
    // An error box for the next idle that may show one. Copies the text, which is freed again
    // when the queue refuses it; not on the audio thread.
    bool postMessageBox(const char* title, const char* text, int32_t part = -1, int32_t value = 0);
    // Audio thread, in queue order.
    void executeAudioCommand(const HoldData_c& record);
    // The records queued when it began; those posted meanwhile wait for the next block.
    void drainAudioQueue();
    // Inside idle.
    void executeIdleCommand(const HoldData_c& record);

    // The editor's command entry (and idle's for codes it does not carry out itself). GUI thread.
    virtual bool handleCommand(int32_t code, int32_t part, int32_t value, void* data);
    bool handleKeyDown(int32_t key);

    // Module registry (the registry's, ModuleRegistry.h); the thread that runs open, before any
    // processing.
    virtual void beginModuleRegistration() {}
    bool registerModuleArray(int32_t& outRow, Part_c* first, ptrdiff_t strideBytes, int32_t order,
                             int32_t count) {
        return modules.registerModuleArray(outRow, first, strideBytes, order, count);
    }
    bool registerModuleRow(int32_t& outRow, Part_c* first, int32_t order, int32_t count) {
        return modules.registerModuleRow(outRow, first, order, count);
    }
    bool setModuleRowEntry(int32_t row, int32_t slot, Part_c* instance) {
        return modules.setModuleRowEntry(row, slot, instance);
    }
    void initModuleRow(int32_t row) { modules.initModuleRow(row); }
    void setModuleInput(int32_t row, InBuffer2_c* buffer) { modules.setModuleInput(row, buffer); }
    void setModuleSecondInput(int32_t row, InBuffer2_c* buffer) {
        modules.setModuleSecondInput(row, buffer);
    }
    void addOutputRoute(const char* name, int32_t row, InBuffer2_c* buffer, int32_t value,
                        int32_t selectorColumn, int32_t selectorValue) {
        modules.addOutputRoute(name, row, buffer, value, selectorColumn, selectorValue);
    }
    void applyOutputRoutes(int32_t part) { modules.applyOutputRoutes(part); }
    // After a load or a refresh. A product whose audio thread applies the routes itself asks it
    // to, rather than moving them under a rendering voice.
    virtual void refreshOutputRoutes(int32_t part) { applyOutputRoutes(part); }
    // Lookups; any thread once open is done.
    int32_t findRowOfModule(const Part_c* module) const { return modules.findRowOfModule(module); }
    bool nextRowInstance(RowWalk& walk, int32_t part, Part_c*& out) const {
        return modules.nextRowInstance(walk, part, out);
    }
    bool findModuleInstance(RowWalk& walk, bool restart, int32_t part, const Part_c* module,
                            Part_c*& out) const {
        return modules.findModuleInstance(walk, restart, part, module, out);
    }
    // The instances of the row that a host row maps to.
    bool findHostParameterInstance(RowWalk& walk, bool restart, int32_t part, int32_t hostRow,
                                   Part_c*& out) const;
    bool getRowInstance(Part_c*& out, const Part_c* module, int32_t partIndex) const {
        return modules.getRowInstance(out, module, partIndex);
    }
    int32_t getModuleRowCount() const { return modules.getModuleRowCount(); }
    const ModuleRow* getModuleRow(int32_t row) const { return modules.getModuleRow(row); }
    int32_t getOutputRouteCount() const { return modules.getOutputRouteCount(); }
    // Every instance of the module's group whose current part is `row` applies the column.
    void applyParameterToRow(Part_c* module, int32_t row, int32_t column) override {
        modules.applyParameterToRow(module, row, column);
    }
    void applyHostParameterToRow(int32_t part, int32_t hostRow, int32_t column);

    // Host parameter table (the table's, HostParameterTable.h); the product's open.
    void loadParameterTable(const HostParamRow* data) { hostParameters.load(data); }
    void clearParameterAliases() { hostParameters.clear(); }
    void linkParameterAliases(const Part_c* module, int32_t part, int32_t column, int32_t row) {
        hostParameters.linkAliases(module, part, column, row);
    }
    bool addParameterAlias(int32_t row, int32_t alias) {
        return hostParameters.addAlias(row, alias);
    }
    // HostParameterTable_c::kAliasCount entries, -1 free.
    const int32_t* getParameterAliases(int32_t row) const { return hostParameters.getAliases(row); }
    // Nothing while the plug-in is not open.
    ResolvedParameter resolveParameter(int32_t row) const;
    bool resolveShowsReadout(int32_t row) const { return hostParameters.showsReadout(row); }

    // Host parameter access: the host's GUI, automation and audio threads and the editor.
    void getParameterName(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterText(int32_t index, char* text, int32_t length);
    float getParameter(int32_t index) override;
    float getParameterNormalized(int32_t index);
    float getParameterDefaultNormalized(int32_t index) const;
    int32_t getParameterInt(int32_t index) const;
    void setParameterInt(int32_t index, int32_t value);
    float getParameterReal(int32_t index) const;
    void getParameterString(int32_t index, char* text) const; // text: kTextSize characters
    void getParameterDefinition(int32_t index, ParameterDefinition& block) const;
    void setParameter(int32_t index, float value) override;
    // True when the value reached the module (the row takes host values and its part exists),
    // or on the audio thread will reach it at the next block, its part being busy.
    bool setParameterNormalized(int32_t index, float value);
    void setParameterAutomated(int32_t row, float value) override;
    virtual void setParameterString(int32_t index, const char* text);
    bool beginEdit(int32_t index) override;
    bool endEdit(int32_t index) override;
    float getParameterStep(int32_t index, float current, int32_t steps) const;
    void stepParameter(int32_t index, int32_t steps);
    bool canParameterBeAutomated(int32_t index) override;
    bool string2parameter(int32_t index, char* text) override;
    // The editor and its aliases hear of a changed host row.
    void updateEditorParameter(int32_t row, bool immediate) override;
    // updateEditorParameter for every table row bound to the module's column in the part: rows
    // of that part, and current-part rows while it is the current part.
    void updateEditorModuleParameter(const Part_c* module, int32_t column, int32_t part,
                                     bool immediate);
    // GUI thread: a control was touched. While learning is armed, the row becomes the learning
    // target and the answer is 0; otherwise the index comes back.
    int32_t checkControllerLearn(int32_t index);

    // Parameter change propagation; on whatever thread changed the setting, unless marked.
    // The framework's reactions to a changed setting of the part; column -1 is every setting
    // (the refresh after a load, with a null module). A product calls this first in its own.
    virtual void moduleParameterChanged(int32_t part, Part_c* module, int32_t column);
    // Makes the part the edited one. Runs at once only where the GUI side may act (a host or
    // GUI call, start-up), else through idle.
    virtual void selectPart(int32_t part);
    int32_t getCurrentPart() const { return currentPart; }
    // The preset and bank lists change only under this lock (idle's selections rescan them): a
    // reader on another thread, such as the editor's file menus, holds it while it reads them.
    Lock_c& getPluginLock() { return pluginLock; }
    // The lists the editor's file menus show: the part's (clamped into the parts; consecutive
    // by part), and the multi lists, null for a product that keeps no multis.
    FileList_c* getPresetList(int32_t part) const;
    FileList_c* getBankList(int32_t part) const;
    FileList_c* getMultiList() const { return multiList.get(); }
    FileList_c* getMultiBankList() const { return multiBankList.get(); }
    // The synth-wide "SynthEdited"; the editor hears of a change.
    virtual void setSynthEdited(int32_t flag);
    // Copies a host parameter's value to the parameters linked to it (h -1: every link, each
    // from its source). Copies never start further copies.
    void applyParameterLinks(int32_t h, float value);
    // False when the table is full; with bothWays the reverse link is added while there is room.
    bool addParameterLink(int32_t source, int32_t target, bool bothWays);
    // The parameter readout: the last touched parameter as text in the per-part "Global Display".
    // Nothing unless the product sets a readout row and a default readout row.
    virtual void updateParameterReadout(int32_t param);
    void showParameterReadout(int32_t param);
    void showParameterReadoutAllParts(int32_t param);
    // log2 ("Glo Tune" / 440 Hz) / 4: the voices' main pitch base, in units of 48 semitones.
    float getTuneOffset() const { return tuneOffset; }
    // The synth-wide "MIDI CC Mode" as the last change left it.
    int32_t getControllerModeSend() const { return ccModeSend.load(); }
    // The product's editor; null goes back to the link that does nothing. The product's
    // constructor sets it, before any other thread calls the plug-in.
    void setEditorLink(EditorLink_c* link) { editorLink = link ? link : &noEditor; }
    // What the editor's drag-out control drags; null, as nothing in this product makes one.
    MidiSource_c* getMidiSource() const { return midiSource; }

    // Programs and program memory; the host's or GUI thread (chunks, files, idle).
    // Memory i belongs to part i. Packing and loading clamp both indices.
    void packProgram(int32_t part, int32_t memory);
    // Under the part's render lock; a record no row takes posts "Instrument Load Error".
    void loadProgramIntoPart(int32_t part, int32_t memory);
    // "Instrument Load Error" naming the record, through idle.
    void postProgramLoadError(int32_t part, int32_t memory, uint32_t tag, int32_t order);
    // Packs the memory from its part and hands out its bytes, which stay the plug-in's and
    // valid until the next hand-out: -1 for no such memory, -2 without `out`, else the size.
    int32_t getProgramMemory(int32_t memory, const uint8_t** out);
    // Stores a copy and loads it into its part: the size, or 0 when refused, with nothing
    // changed (no such memory, a size outside 1..512000, records cut short or running past the
    // bytes) or when the part does not exist. The caller tells the user.
    int32_t setProgramMemory(int32_t memory, const uint8_t* bytes, int32_t size);
    void applyProgram(int32_t part, int32_t memory);
    // A load has replaced the part's settings: its keys go up. Any thread: the voice table is
    // the audio thread's, which frees the part's voices at its next block.
    void markProgramLoaded(int32_t part) override;
    // Every module and the framework re-apply every setting of the part.
    void refreshAfterLoad(int32_t part);
    void storeProgramNumber(int32_t number, bool multi);
    int32_t getProgramNumber(bool multi) const;
    int32_t getPartProgram(int32_t part) const;
    // The program name travels in the program: column 1 of the first product row.
    void setPartProgramName(int32_t part, const char* name);
    // The host's program calls. A program number is an entry of the current part's preset list;
    // names get at most 23 characters and the terminator.
    void setProgram(int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;

    // What the controller assignments ask of the plug-in.
    bool controllerMayReach(int32_t part, int32_t parameter) const override;
    bool postControllerModeChange(int32_t column, int32_t value) override;
    bool runModuleFile(Part_c* module, int32_t row, int32_t operation, const char* name) override;
    void controllerSettingsChanged() override;
    HVX2_c& getControllerAssignments() { return hvx2; }

    // Random sounds (GEN), GUI thread. Varies the listed host rows (ended by the first negative
    // entry) of the part as far as "Generation Range" says, drawing from the process's random
    // generator, then refreshes the part. A row bound to another part, or to a module without a
    // row for the part, ends the run; the part is refreshed whenever something changed.
    void randomizeParameters(int32_t part, const int32_t* list);
    void moduleRecordsLoaded(int32_t part) override {
        applyParameterLinks(-1, 0.0f);
        initPart(part);
    }

    // The process's anti-denormal fill (framework/core/Denormal.h).
    static void initDenormalTables();
    static const float* denormalTable();

    // Observers for the host and the tests.
    bool isInitialised() const { return initialised.load(); }
    bool isReadyToRender() const { return readyToRender.load(); }
    bool isIdleDriven() const { return idleDriven.load(); }
    int32_t getOutputCount() const { return outputCount; }
    int32_t getStereoOutputCount() const { return stereoOutputs; }
    int32_t getMonoOutputCount() const { return monoOutputs; }
    int32_t getPartCount() const { return partCount; }
    uint32_t getSamplesProcessed() const { return samplesProcessed; }
    float getSynthSampleRate() const { return synthSampleRate; }
    double getLastTempo() const { return lastTempo; }
    double getMinutesPerBeat() const { return minutesPerBeat; }
    HostKind getHostKind() const { return hostKind; }
    uint32_t getIdleRunCount() const { return idleRuns.load(); }
    int32_t getHostCallCount() const { return hostCallCount.load(); }
    // The editor's entries that call into the plug-in bracket those calls with these, as host
    // calls do (hostCallCount).
    void beginHostCall() { hostCallCount.fetch_add(1); }
    void endHostCall() { hostCallCount.fetch_sub(1); }
    // The editor's note monitor (0..2) that shows the part's note.
    int32_t noteMonitorOf(int32_t part, int32_t key) const {
        return getNoteMonitorIndex(part, key);
    }
    // The system setting "Font Color" (0..2), for the editor's open.
    int32_t getFontColourSetting() const {
        return sysGlo.getParameterValue(0, SysGlo_c::kFontColor);
    }
    const char* getPresetLoadPath(int32_t part) const;
    void setPresetLoadPath(int32_t part, const char* path);

protected:
    // Product hooks, in the order the lifecycle calls them.
    virtual void openProduct() {}
    virtual void initDefaultControllerMap() {}
    virtual void resetAllNotes();

    // What the queued commands and the command entry carry out.
    virtual void handleQueuedNote(int32_t part, const uint8_t (&midi)[4], bool on);
    virtual void killAllVoices() { notes.killAllVoices(); }
    void killPartVoices(int32_t part) override { notes.killPartVoices(part); }
    void noteToMonitors(int32_t part, NoteC_c note) override {
        editorLink->noteToMonitors(part, note);
    }
    void resetNoteMonitors() override { editorLink->resetNoteMonitors(); }
    // Controller feedback (audio thread) and removal (GUI thread).
    virtual void sendAllControllerFeedback();
    virtual void sendControllerFeedback(int32_t part, int32_t param);
    virtual void removeControllerAssignment(int32_t part, int32_t param);
    // The multi lists: a product that keeps whole-instrument setups makes them; without them
    // every multi operation does nothing.
    virtual void selectMulti(int32_t n);
    virtual void selectMultiBank(int32_t n);
    void stepMulti(bool up);
    void openMultiFolder(const char* folder);
    virtual bool isMultiListLoaded() const { return multiList != nullptr; }
    virtual bool isMultiBankListLoaded() const { return multiBankList != nullptr; }
    virtual void locateMulti(const char* path);
    void loadMulti(const char* path);
    void loadFirstMulti();
    void setMultiLoadPath(const char* path);
    void getMultiLoadPath(char (&out)[kTextSize]) const;
    // The host's program change, run by idle: the preset of that number, unless a chunk was
    // set less than a second ago (the host then only re-reads the names).
    virtual void selectProgram(int32_t n);
    // Preset and bank selection through the part's lists; only for the current part.
    virtual void selectPartPreset(int32_t part, int32_t n);
    virtual void selectPartBank(int32_t part, int32_t n);
    virtual void stepPartPreset(int32_t part, bool up);
    // The part's "Preset Load Path" := path, which loads it.
    void loadThroughSetting(int32_t part, const char* path);
    // Entry `index` of the multi list or the current part's preset list; null when the list
    // answers nothing.
    virtual const char* getProgramListName(bool multi, int32_t index) const;
    // Makes the preset lists ready; the framework's lists are ready as they are.
    virtual void loadPresetLists() { presetListsLoaded.store(true); }
    // The product's factory banks: `relativeFolder` below the plug-in's folder. The value name
    // is the product's and not used.
    void openBankFolder(const char* relativeFolder, const char* valueName);
    // Every part's lists at `folder` and its banks, and each part loaded with its first preset.
    void openPresetFolder(const char* folder);
    // The folder of the plug-in's own file, found once; "" when it cannot be found.
    const char* getPluginFolder();
    // Sets up every part's preset list (those extensions) and bank list (folders).
    void setupPartLists(int32_t maxNameLength, const char* defaultName,
                        const char* const* presetExtensions, bool addLayerEntry);
    // A text setting moved to the next or previous matching file beside its path.
    void stepFileParameter(Part_c* module, int32_t part, int32_t column, bool forward,
                           const char* const* extensions);
    // The first kit file below the plug-in's folder, handed to the kit loader.
    void openKitFolder();
    // Program files: the part's program written to `path` (true when the file is in place),
    // and a file read into the part (its size, or 0 with nothing changed). Both tell the host
    // through the notification row.
    virtual bool writeFxp(int32_t part, const char* path);
    virtual int32_t readFxp(int32_t part, const char* path);
    bool isAcceptedPluginId(uint32_t id) const;
    void notifyHostOfPresetFile();
    // The readout row's text typed in stands for the parameter it shows by default.
    int32_t redirectReadout(int32_t index) const;
    // The part's "Bank" and "Program" from where the preset file lies; its lists follow.
    virtual void locatePartPreset(int32_t part, const char* path);
    // While learning is armed, the row becomes the learning target.
    virtual void offerLearnTarget(int32_t part, int32_t row);
    // Empty in this system.
    virtual void triggerNote(int32_t /*part*/, Note_c /*note*/) {}
    // Hooks a product may fill; the defaults are these.
    virtual bool isIgnoredBlockTag(uint32_t /*tag*/) const { return false; }
    virtual int32_t getNoteMonitorIndex(int32_t part, int32_t /*note*/) const { return part; }
    virtual void loadKitFile(const char* /*path*/) {}
    virtual void afterPartRefresh(int32_t /*part*/, Part_c* /*module*/, int32_t /*param*/) {}
    virtual bool isParameterInverted(int32_t /*param*/) const { return false; }
    // The host rows that GEN varies, in order and ended by a negative entry; null: the product
    // has no GEN, and the command is not handled.
    virtual const int32_t* getGenerationList() const { return nullptr; }

    // Close work for a host that deletes the object without closing it; the product calls this
    // first in its destructor so that the editor goes before the members it uses.
    void teardown();
    void detectHost();
    // Every control of the editor at its next idle.
    void refreshEditor() override { editorLink->requestFullRefresh(); }
    // The host re-reads names and values, once the preset lists are loaded.
    void refreshHostDisplay();
    // Announce a reload, then wait until the audio thread is out of render and event handling.
    void beginLoading();
    void endLoading();
    // What the parts' block processing reads of the plug-in, for the host's outputs.
    RenderContext renderContext(float** outputs);

    // The framework's settings sets; the synth-wide and per-part sets are module rows 0 and 1.
    SysGlo_c sysGlo;
    SynGlo_c synGlo;
    SynGloIns_c synGloIns;
    // Every module converts its notes through it (handed over at registration).
    NoteFreqTable_c tuningTable;
    HVX2_c hvx2;

    // The subsystems that keep their own state.
    ModuleRegistry_c modules;
    HostParameterTable_c hostParameters;
    NoteDispatch_c notes;

    OsLib_c osLib;
    CmdBuffer_c toAudioQueue{kQueueCapacity};
    CmdBuffer_c toIdleQueue{kQueueCapacity};
    Lock_c pluginLock;
    Timer_c idleTimer;
    NRPN_c nrpn; // audio thread
    ModuleManager_c moduleManager{this};

    // Constants of the product.
    int32_t programMemoryCount = 0;
    int32_t hostProgramCount = 0;
    int32_t partCount = 0;
    int32_t voiceCount = 0;
    int32_t outputMaximum = 0;
    char effectName[kTextSize] = {};
    char acceptedPluginIds[kTextSize] = {};
    char versionText[kTextSize] = {};
    char productName[kTextSize] = {};

    // Made by open and freed by releaseResources.
    ProgramMemory_c programMemory;
    // Tables made by open and freed by releaseResources (the host parameter table's too).
    struct OutputEntry {
        unsigned char bytes[8];
    };
    OutputEntry* outputTable = nullptr;
    Tone_c** voices = nullptr;
    Instrument_c** parts = nullptr;

    std::atomic<bool> initialised{false};
    std::atomic<bool> outputsChecked{false};
    std::atomic<bool> sampleRateKnown{false};
    std::atomic<bool> readyToRender{false};
    std::atomic<int32_t> audioInside{0}; // a count: events and render may come on two threads
    // Loaders at work: they nest (a load run by idle inside close) and run on several threads,
    // so only the last one out lets the audio thread back in.
    std::atomic<int32_t> loading{0};
    std::atomic<bool> idleDriven{true};
    std::atomic<bool> presetListsLoaded{false};
    bool transportPlaying = false;
    std::atomic<int32_t> hostCallCount{0};
    std::atomic<int32_t> startupCount{0};

    HostKind hostKind = kHostUnknown;
    // The host's strings as it last reported them, zero-filled and terminated.
    char hostProduct[kTextSize] = {};
    char hostVendor[kTextSize] = {};
    int32_t hostVendorVersion = 0;
    // Set on the GUI thread, read by the render step and the host setter on other threads.
    RelaxedAtomic<float> synthSampleRate{-1.0f};
    float sampleRateReciprocal = 0.0f;
    double lastTempo = -1.0;
    double minutesPerBeat = -1.0;
    // Changed by the output check on the audio thread and by the lifecycle on the GUI thread.
    std::atomic<int32_t> stereoOutputs{1};
    std::atomic<int32_t> monoOutputs{0};
    std::atomic<int32_t> outputCount{2};
    int32_t inputCount = 0;
    // Changed by part selection and the bank reader, read by the setters on the audio thread.
    RelaxedAtomic<int32_t> currentPart{0};
    // The current part's bank, as last selected.
    RelaxedAtomic<int32_t> currentBank{0}; // read by the NRPN bank steps on the audio thread
    int32_t lastTouchedParam = -1;
    RelaxedAtomic<uint32_t> samplesProcessed{0};
    vst::VstTimeInfo* timeInfo = nullptr;

    float* inputCopies[2] = {nullptr, nullptr};
    float* inputPair[2] = {nullptr, nullptr};

    std::atomic<uint32_t> lastIdleTime{0};
    uint32_t lastFallbackTime = 0;
    std::atomic<uint32_t> idleRuns{0};

    // The parameter readout: the host row of the display (-1 none) and the distance of the
    // parts' displays (0: one display for the current part), the row it shows by default and its
    // per-part distance, what it shows and since when (written where a parameter changes).
    int32_t readoutParam = -1;
    int32_t readoutStride = 0;
    int32_t readoutMode = 3; // 2 value and unit, 3 name, value and unit, else the value
    int32_t defaultReadoutParam = -1;
    int32_t defaultReadoutStride = 0;
    std::atomic<int32_t> readoutShownParam{-1};
    std::atomic<uint32_t> readoutShownTime{0};

    // Parameter links: pairs of host indices whose values are copied source to target.
    static constexpr int32_t kMaxLinks = 256;
    struct ParameterLink {
        int32_t source = -1;
        int32_t target = -1;
    };
    ParameterLink links[kMaxLinks];
    std::atomic<int32_t> linkCount{0};
    // Set while the parameter links copy a value, so that the copies link no further.
    std::atomic<bool> linkCopyRunning{false};

    // Reactions to the synth-wide settings, read by the voices and the controller feedback.
    RelaxedAtomic<float> tuneOffset{0.0f};
    std::atomic<int32_t> ccModeSend{0};
    // Loads and locates refresh the editor and the host's display while set.
    std::atomic<bool> refreshAllowed{true};
    // The time of the last chunk the host set; a program change soon after it is the host's echo.
    std::atomic<uint32_t> lastChunkTime{0};
    // Set while selectProgram re-reads the host's display for such an echo.
    std::atomic<bool> echoRefreshRunning{false};

    NullEditorLink_c noEditor;
    EditorLink_c* editorLink = &noEditor;
    // A product with something to drag out sets it in its constructor.
    MidiSource_c* midiSource = nullptr;

    std::unique_ptr<char[][kTextSize]> presetLoadPaths;
    // Per part, made by the constructor; the multi lists stay null unless a product makes them.
    std::unique_ptr<FileList_c[]> bankLists;
    std::unique_ptr<FileList_c[]> presetLists;
    std::unique_ptr<FileList_c> multiBankList;
    std::unique_ptr<FileList_c> multiList;
    char pluginFolder[kTextSize] = {};
    bool pluginFolderKnown = false;
    // While a multi is read: the file's position goes to the multi lists.
    bool loadingMulti = false;
    // Set once the host has restored a chunk: opening the lists then leaves the parts alone.
    std::atomic<bool> chunkApplied{false};
    // The bank writer's; made at the first bank.
    std::unique_ptr<uint8_t[]> chunkBuffer;
    bool constructedWhole = false;
    // The host's last idle call: while it keeps coming, the idle timer stands aside.
    std::atomic<uint32_t> lastHostIdleTime{0};
    std::atomic<bool> hostIdleSeen{false};
    // A resume's renewal of the voices and parts, left to idle when idle was busy.
    std::atomic<bool> renewalPending{false};

private:
    void openFramework();
    void readStoredState();
    // A resume's renewal: under the plug-in lock, keeping the audio thread out; or on the audio
    // thread before it queues events or renders, under every part's render and parameter locks
    // when it gets them at once.
    void renewIfPending();
    void renewOnAudioThread();
    void renewVoicesAndParts();
    // The product's rows (2 and up) as a program holds them; returns their count.
    int32_t programRows(ProgramRow (&rows)[ModuleRegistry_c::kMaxRows]) const;
    // The reactions that show a box or touch files or the editor's controls; on the audio
    // thread they are posted to idle instead, and the render fallback's idle holds them back.
    bool needsGuiSide(const Part_c* module, int32_t column) const;
    // The queued selections that scan folders or read a file themselves: the render fallback's
    // idle leaves them, and what follows them, to an idle off the audio thread.
    bool readsFolders(const HoldData_c& record) const;
    // Inside a host or GUI call (or start-up, when asked), on a thread other than the audio
    // thread: there the GUI side may be acted on at once.
    bool onGuiSideCall(bool orStartup) const;
    // The readout's name and mapping of the parameter; false when it shows nothing.
    bool beginReadout(int32_t param, char (&name)[kHostTextSize], ResolvedParameter& p);
    void showReadoutText(int32_t param, int32_t part, const ResolvedParameter& p, const char* name,
                         int32_t editorRow);
    float readNormalized(int32_t index, bool currentPartIsPartZero);
    // The host's setter; true when the value was set.
    bool setParameterFromHost(int32_t index, float value);
    void postControllerFeedback(int32_t part, int32_t row);
    bool presetPathValueName(int32_t part, char (&name)[kTextSize]) const;
    bool tryIdle(bool mayShowBoxes);
    // The bank's pieces (SynthChunks.cpp).
    struct BankBlock;
    ParaSet_c* bankBlockSet(uint32_t tag) const;
    // Every block's bounds and set, up to the end or an unknown tag; a broken bank is shown.
    bool checkBankChunk(const uint8_t* data, size_t size) const;
    bool applyBankBlock(const BankBlock& block);
    void showBankError(const BankBlock& block) const;
    // A letter of a tag for a message: the byte at `shift`, or '?' when it is no printable one.
    static char tagLetter(uint32_t tag, int shift);
    int32_t loadBank(const void* data, int32_t size);
    void runIdleLocked(bool mayShowBoxes);

    // The controller path's own pieces; audio thread.
    void handleNrpnCommand(int32_t number, int32_t data);
    int32_t controllerPart(int32_t row, int32_t slotPart, const ResolvedParameter& p) const;
    float relativeControllerValue(const CCAss_c& slot, int32_t part, int32_t row,
                                  const ResolvedParameter& p, int32_t kind, float acceleration);
    // Sets the row and its aliases; false when the part was busy and the value was kept back.
    bool applyControllerValue(int32_t part, int32_t row, float value);
    // Values that found their part's parameter lock busy on the audio thread, set at the next
    // block: a controller's (hostIndex -1) or a host setter's. One per target, the newest.
    // Used inside a block, and between blocks by the host setter on a thread that has rendered
    // (see renderingThread).
    // targetSet: the target's count from beginTargetSet when the value came.
    void deferValue(int32_t part, int32_t row, float value, int32_t hostIndex, uint32_t targetSet);
    void dropDeferredValue(int32_t part, int32_t row);
    void applyDeferredValues();
    float controllerParameterValue(int32_t part, int32_t row, const ResolvedParameter& p) const;
    bool sendsControllers() const;
    struct DeferredValue {
        int32_t part = 0;
        int32_t row = -1; // -1: free
        float value = 0.0f;
        int32_t hostIndex = -1;
        uint32_t serial = 0; // rises with every value stored
        uint32_t targetSet = 0;
    };
    // A target is a part's table row: room for every target of a product of this size (106
    // rows, one part); a value for a target beyond that is lost while the store is full.
    static constexpr int32_t kDeferredValues = 512;
    DeferredValue deferredValues[kDeferredValues];
    int32_t deferredValueCount = 0;
    uint32_t deferredSerial = 0;
    // Sets begun of each target, on any thread: a value held back is passed over once a newer
    // set of its target has begun (the host's GUI thread may set it at once while the value
    // waits). Counted as a set begins, before its lock: a value held back while an older set
    // held the lock is still the newer one.
    std::atomic<uint32_t> targetSets[kDeferredValues] = {};
    uint32_t beginTargetSet(int32_t part, int32_t row);
    bool isLatestSet(int32_t part, int32_t row, uint32_t targetSet) const;
    // The host setter. On the audio thread a busy part's value is deferred, or with
    // deferWhenBusy false only refused (kBusy).
    enum class HostSet { kIgnored, kSet, kBusy };
    HostSet setHostParameter(int32_t index, float value, bool deferWhenBusy);
    // A thread that has rendered a block, while no other thread renders: only such a thread
    // defers values, and one of them sets them at its next block. Calls of one instance's
    // process entries never overlap, so a thread that calls beside another's block is not the
    // audio thread then (a host's pool thread off duty, or a GUI thread given a dead one's id).
    bool onAudioThread() const;
    void noteRenderThread();
    // The host setter's use of the deferred values from a thread other than the rendering one:
    // false, and nothing done, when another thread renders.
    bool deferHostValue(int32_t part, int32_t row, float value, int32_t hostIndex,
                        uint32_t targetSet);
    void dropHostDeferredValue(int32_t part, int32_t row);
    bool enterDeferredValues();
    // The thread inside the render step, none outside it. It is set, then the render step waits
    // for the setters that are using the deferred values; a setter announces itself, then tests
    // it, so the two never use them at once.
    std::atomic<std::thread::id> renderingThread{};
    std::atomic<int32_t> deferredValueUsers{0};
    class RenderingScope;
    // A host may render from several process threads in turn: a pool of one per processor
    // (Ardour's default) on whichever is free. When more have rendered, the oldest gives way.
    static constexpr int32_t kRenderThreads = 64;
    std::atomic<std::thread::id> renderThreads[kRenderThreads] = {};
    std::atomic<uint32_t> nextRenderThread{0};

    // Records that the render fallback took off the to-idle queue but may not carry out: message
    // boxes and the controller settings' commands.
    CmdBuffer_c deferredBoxes{kDeferredBoxes + 1};
    bool idleBusy = false; // guarded by pluginLock: a box's message loop must not re-enter idle
};

// Raises a counter for the length of a scope, on every way out.
class CountScope {
public:
    explicit CountScope(std::atomic<int32_t>& c) : counter(c) { counter.fetch_add(1); }
    ~CountScope() { counter.fetch_sub(1); }
    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;

private:
    std::atomic<int32_t>& counter;
};

// Parameter change propagation: the framework's reactions to its own settings, the edited part,
// "SynthEdited", parameter links and the parameter readout.
//
// Threads: a reaction runs on the thread that changed the setting: the GUI thread, a host call,
// idle, or the audio thread (controller assignments). There nothing waits, reads a file, shows a
// box or touches the editor's controls: those reactions, and the part selection, go to idle.
#include "framework/host/Synth.h"

#include "platform/os/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// 1 / (4 ln 2): ln ("Glo Tune" / 4400) times this is log2 of the tuning over 440 Hz in units of
// 48 semitones.
constexpr float kTunePitchScale = 0.36067376f;
constexpr int32_t kGloTuneCentre = 4400; // 440.0 Hz
constexpr int32_t kReadoutDisplayLength = 23;

} // namespace

// True while a host call is being counted, or with orStartup also during startup. The audio side
// is ruled out first, since the counters are shared and may be raised by another thread at that
// moment.
bool Synth::onGuiSideCall(bool orStartup) const {
    if (sysGlo.isAudioSide())
        return false;
    return hostCallCount.load() > 0 || (orStartup && startupCount.load() > 0);
}

// When some other thread is marked as rendering, the answer is no at once. Otherwise the caller
// looks for its own id among the noted threads; relaxed loads are enough, as a thread always sees
// what it stored itself.
bool Synth::onAudioThread() const {
    const std::thread::id self = std::this_thread::get_id();
    const std::thread::id rendering = renderingThread.load();
    if (rendering != std::thread::id() && rendering != self)
        return false;
    for (const std::atomic<std::thread::id>& t : renderThreads)
        if (t.load(std::memory_order_relaxed) == self)
            return true;
    return false;
}

// On true the caller counts as a user and must lower deferredValueUsers when done; on false the
// count is already back down. The rendering thread itself may enter.
bool Synth::enterDeferredValues() {
    // Announced, then tested: a render step that began meanwhile waits until this one is out.
    deferredValueUsers.fetch_add(1);
    const std::thread::id rendering = renderingThread.load();
    if (rendering == std::thread::id() || rendering == std::this_thread::get_id())
        return true;
    deferredValueUsers.fetch_sub(1);
    return false;
}

// False means that another thread is rendering and nothing was kept, so the caller still has the
// value on its hands.
bool Synth::deferHostValue(int32_t part, int32_t row, float value, int32_t hostIndex,
                           uint32_t targetSet) {
    if (!enterDeferredValues())
        return false;
    deferValue(part, row, value, hostIndex, targetSet);
    deferredValueUsers.fetch_sub(1);
    return true;
}

void Synth::dropHostDeferredValue(int32_t part, int32_t row) {
    if (!enterDeferredValues())
        return;
    dropDeferredValue(part, row);
    deferredValueUsers.fetch_sub(1);
}

// Enters the calling thread in a fixed ring, once. When the ring is full the oldest slot is
// overwritten: with four slots, a fifth thread replaces the first, which no longer passes
// onAudioThread until it is noted again. The atomic counter gives two threads arriving together
// different turns.
void Synth::noteRenderThread() {
    const std::thread::id self = std::this_thread::get_id();
    for (const std::atomic<std::thread::id>& t : renderThreads)
        if (t.load(std::memory_order_relaxed) == self)
            return;
    renderThreads[nextRenderThread.fetch_add(1) % kRenderThreads].store(self,
                                                                        std::memory_order_relaxed);
}

// Columns are numbered per module, so the module has to be compared before the column means
// anything.
bool Synth::needsGuiSide(const Part_c* module, int32_t column) const {
    if (module == &sysGlo)
        return column == SysGlo_c::kFontColor;
    if (module == &synGloIns)
        return column == SynGloIns_c::kPresetLoadPath || column == SynGloIns_c::kPresetSavePath;
    return false;
}

// Part -1 stands for the current part and column -1 for all settings. A call for all settings
// re-applies only lasting state such as tuning, controller switches and transposition. One-off
// actions (selecting a part or program, playing a note, reading or writing a file) need their
// exact column, so a refresh does not set them off again.
void Synth::moduleParameterChanged(int32_t part, Part_c* m, int32_t c) {
    // A file, a box or the editor's colours: for an idle on the GUI side, which runs this again.
    if (m && sysGlo.isAudioSide() && needsGuiSide(m, c)) {
        postIdleCommand(kCmdParameterChanged, part, c, m);
        return;
    }
    // Without parts p is 0 and instrument stays null, so the blocks that use the instrument test
    // it first.
    const int32_t p =
        partCount > 0 ? std::clamp(part == -1 ? currentPart.load() : part, 0, partCount - 1) : 0;
    Instrument_c* instrument = partCount > 0 ? getPart(p) : nullptr;
    const bool all = c == -1;
    const bool synthWide = m == &synGlo;
    const bool perPart = m == &synGloIns;

    if ((all || (m == &sysGlo && c == SysGlo_c::kFontColor)) && initialised.load())
        editorLink->applyFontColour(sysGlo.getParameterValue(0, SysGlo_c::kFontColor));
    if (synthWide && c == SynGlo_c::kEditIns) {
        // The audio thread never selects: the selection refreshes the editor and the host.
        const int32_t v = synGlo.getParameterValue(0, SynGlo_c::kEditIns);
        if (onGuiSideCall(true))
            selectPart(v);
        else
            postIdleCommand(kCmdSelectPart, v, 0);
    }
    if (all || (synthWide && c == SynGlo_c::kGloTune)) {
        const int32_t v = synGlo.getParameterValue(0, SynGlo_c::kGloTune);
        // 4400 gives ln 1 = 0, no offset; 8800 gives ln 2 * 0.36067 = 0.25, which is 12 of 48
        // semitones. Zero or less has no logarithm and counts as no offset.
        tuneOffset = v > 0 ? std::log(float(v) / float(kGloTuneCentre)) * kTunePitchScale : 0.0f;
    }
    if (all || (synthWide && c == SynGlo_c::kMidiCcMode)) {
        const int32_t v = synGlo.getParameterValue(0, SynGlo_c::kMidiCcMode);
        // From "receive only" to "receive+send": the host hears every assigned value once.
        if (v - ccModeSend.exchange(v) == 1)
            postAudioCommand(kCmdControllerFeedback, -1, -1);
    }
    if (synthWide && c == SynGlo_c::kKeyboard) {
        NoteC_c note;
        if (SynGlo_c::keyboardNote(synGlo.getParameterValue(0, SynGlo_c::kKeyboard), note))
            queueNote(p, note, true);
    }
    if (perPart && c == SynGloIns_c::kSolo)
        updateMuteSolo(p, true);
    if (perPart && c == SynGloIns_c::kMute)
        updateMuteSolo(p, false);
    if (perPart && c == SynGloIns_c::kBank)
        postIdleCommand(kCmdSelectPartBank, p, synGloIns.getParameterValue(p, SynGloIns_c::kBank));
    if (perPart && c == SynGloIns_c::kProgram) {
        // curProgram follows the part being edited, while the posted command names the part that
        // changed; the two differ when another part's program is set.
        curProgram = synGloIns.getParameterValue(currentPart, SynGloIns_c::kProgram);
        postIdleCommand(kCmdSelectPartPreset, p,
                        synGloIns.getParameterValue(p, SynGloIns_c::kProgram));
    }
    if (synthWide && c == SynGlo_c::kBank)
        postIdleCommand(kCmdSelectMultiBank, 0, synGlo.getParameterValue(0, SynGlo_c::kBank));
    if (synthWide && c == SynGlo_c::kProgram) {
        curProgram = synGlo.getParameterValue(0, SynGlo_c::kProgram);
        postIdleCommand(kCmdSelectMulti, 0, curProgram);
    }
    if (perPart && c == SynGloIns_c::kPresetSavePath) {
        char path[kTextSize];
        synGloIns.getParameterString(p, SynGloIns_c::kPresetSavePath, path);
        // An empty path is no request, so clearing the setting writes no file and shows no box.
        if (path[0] != '\0' && !writeFxp(p, path)) {
            char text[kTextSize + 40];
            std::snprintf(text, sizeof text, "This preset could not be saved!\n%s", path);
            osLib.errorBox("Save Error", text);
        }
    }
    if (perPart && c == SynGloIns_c::kPresetLoadPath) {
        char path[kTextSize];
        synGloIns.getParameterString(p, SynGloIns_c::kPresetLoadPath, path);
        if (path[0] != '\0' && readFxp(p, path) == 0)
            osLib.errorBox("Load Error", "This preset could not be loaded!");
    }
    if (instrument && (all || (perPart && c == SynGloIns_c::kReceiveModWheel)))
        instrument->setModWheelEnabled(synGloIns.isParameterOn(p, SynGloIns_c::kReceiveModWheel));
    if (instrument && (all || (perPart && c == SynGloIns_c::kReceiveAftertouch)))
        instrument->setAftertouchEnabled(
            synGloIns.isParameterOn(p, SynGloIns_c::kReceiveAftertouch));
    if (instrument && (all || (perPart && c == SynGloIns_c::kReceiveSustain)))
        instrument->setSustainEnabled(synGloIns.isParameterOn(p, SynGloIns_c::kReceiveSustain));
    if (all || (perPart && c == SynGloIns_c::kNoteFade)) {
        // The voices go before the new transposition, so that no note-off misses its key.
        postAudioCommand(kCmdKillVoices, p, 0);
        if (instrument)
            instrument->setTranspose(synGloIns.getParameterValue(p, SynGloIns_c::kNoteFade));
    }
}

void Synth::selectPart(int32_t part) {
    if (partCount <= 0)
        return;
    part = std::clamp(part, 0, partCount - 1);
    // Choosing the part already selected ends here, without another editor and host refresh.
    if (part == currentPart)
        return;
    currentPart = part;
    // The module's own setter re-applies the row and does not come back here.
    synGlo.setParameterValue(0, SynGlo_c::kEditIns, part);
    // With a multi list loaded, curProgram holds the multi's number and must not be replaced by
    // the part's.
    if (!isMultiListLoaded())
        curProgram = synGloIns.getParameterValue(part, SynGloIns_c::kProgram);
    // Written for all parts, so that exactly one carries the edited mark.
    for (int32_t i = 0; i < partCount; ++i)
        synGloIns.setParameterValue(i, SynGloIns_c::kEdited, i == part ? 1 : 0);
    refreshEditor();
    if (startupCount.load() == 0)
        refreshHostDisplay();
}

void Synth::setSynthEdited(int32_t flag) {
    // Loads and edits may set the flag repeatedly; only a real change is written and shown in the
    // editor.
    if (synGlo.getParameterValue(0, SynGlo_c::kSynthEdited) == flag)
        return;
    synGlo.setParameterValue(0, SynGlo_c::kSynthEdited, flag);
    updateEditorModuleParameter(&synGlo, SynGlo_c::kSynthEdited, 0, onGuiSideCall(false));
}

bool Synth::addParameterLink(int32_t source, int32_t target, bool bothWays) {
    auto add = [this](int32_t from, int32_t to) {
        const int32_t n = linkCount.load();
        if (n >= kMaxLinks)
            return false;
        // The entry is filled before the count is raised, so a thread that reads the count never
        // reaches a link that is still being written.
        links[n] = ParameterLink{from, to};
        linkCount.store(n + 1);
        return true;
    };
    const bool added = add(source, target);
    if (added && bothWays)
        add(target, source);
    return added;
}

// With a negative h every link copies its source's present value and the value argument is not
// used; otherwise value goes to the targets of source h alone. The count is read once, so a link
// added meanwhile waits for the next call.
void Synth::applyParameterLinks(int32_t h, float value) {
    linkCopyRunning = true;
    const int32_t n = linkCount.load();
    for (int32_t i = 0; i < n; ++i) {
        const ParameterLink link = links[i];
        if (h < 0)
            setParameterNormalized(link.target, getParameterNormalized(link.source));
        else if (link.source == h)
            setParameterNormalized(link.target, value);
    }
    linkCopyRunning = false;
}

void Synth::updateParameterReadout(int32_t param) {
    if (readoutParam < 0 || defaultReadoutParam < 0)
        return;
    // A stride of 0 means a single readout, for the parameter's own part; a positive stride means
    // one readout row per part.
    if (readoutStride <= 0)
        showParameterReadout(param);
    else
        showParameterReadoutAllParts(param);
}

// The default parameter shows its bare value whatever the mode. For others, a value "50" with unit
// "%" and name "Level" gives "50 %" in mode 2, "Level 50 %" in mode 3 and "50" in any other mode.
void Synth::showReadoutText(int32_t param, int32_t part, const ResolvedParameter& p,
                            const char* name, int32_t editorRow) {
    char value[kHostTextSize] = {};
    p.module->getParameterDisplay(part, p.column, value, kReadoutDisplayLength);
    char text[kTextSize];
    if (param == defaultReadoutParam) {
        copyString(text, value, kTextSize);
    } else {
        char unit[kHostTextSize] = {};
        p.module->getParameterLabel(part, p.column, unit);
        if (readoutMode == 2)
            std::snprintf(text, sizeof text, "%s %s", value, unit);
        else if (readoutMode == 3)
            std::snprintf(text, sizeof text, "%s %s %s", name, value, unit);
        else
            copyString(text, value, kTextSize);
    }
    synGloIns.setParameterString(part, SynGloIns_c::kGlobalDisplay, text);
    updateEditorParameter(editorRow, onGuiSideCall(false));
}

// Fills name and p for showReadoutText. The shown parameter and its time are recorded only after
// all checks pass, so a refused parameter leaves the last readout's record as it was.
bool Synth::beginReadout(int32_t param, char (&name)[kHostTextSize], ResolvedParameter& p) {
    if (param < 0)
        return false;
    getParameterName(param, name);
    p = resolveParameter(param);
    if (!p.mapped() || !p.module || !resolveShowsReadout(param))
        return false;
    readoutShownParam = param;
    readoutShownTime = os::nowMs();
    return true;
}

void Synth::showParameterReadout(int32_t param) {
    char name[kHostTextSize] = {};
    ResolvedParameter p;
    if (readoutStride == 0 && beginReadout(param, name, p))
        showReadoutText(param, p.part, p, name, readoutParam);
}

void Synth::showParameterReadoutAllParts(int32_t param) {
    char name[kHostTextSize] = {};
    ResolvedParameter p;
    if (readoutStride <= 0 || !beginReadout(param, name, p))
        return;
    // The same parameter is read for each part in turn, not for p.part. With readoutParam 100 and
    // a stride of 10, part 2 is shown in row 120.
    for (int32_t i = 0; i < partCount; ++i)
        showReadoutText(param, i, p, name, i * readoutStride + readoutParam);
}

// Turns a readout row into the default parameter's row for the same part and returns other indexes
// unchanged. With readoutParam 100, defaultReadoutParam 7 and strides of 10 and 50, index 120 is
// part 2 and becomes 107. At least one pass is made, so the first readout is matched even without
// parts.
int32_t Synth::redirectReadout(int32_t index) const {
    if (readoutParam < 0 || defaultReadoutParam < 0)
        return index;
    for (int32_t i = 0; i < std::max(1, partCount); ++i)
        if (index == readoutParam + i * readoutStride)
            return defaultReadoutParam + i * defaultReadoutStride;
    return index;
}

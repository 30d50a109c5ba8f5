// The host parameter access: every accessor that the host, the editor and the controller
// assignments reach the host parameter table (HostParameterTable_c) through.
//
// Threads: the host calls these on its GUI and automation threads, and some hosts automate on
// their audio thread; the editor calls them on the GUI thread. Writes to a part's modules are
// serialised by the part's recursive parameter lock, taken at every nesting level; the renderer
// only tries it, and so does the host's setter on the audio thread, which leaves a busy part's
// value to the next block. Reads take no lock.
#include "framework/host/Synth.h"

#include <algorithm>
#include <cstring>

namespace {

// A part's parameter lock for a scope; recursive, so a settings reaction or a link copy may set
// further parameters inside. No lock without the part's instrument. Unless it may wait, it only
// tries: held() then tells whether the lock was free.
class PartParameterLock {
public:
    explicit PartParameterLock(Instrument_c* instrument, bool mayWait = true)
        : instrument(instrument) {
        locked = instrument &&
                 (mayWait ? instrument->parameterLock.lock() : instrument->parameterLock.tryLock());
    }
    ~PartParameterLock() {
        if (locked)
            instrument->parameterLock.unlock();
    }
    bool held() const { return locked; }
    // After a try that found the lock busy.
    void wait() {
        if (instrument && !locked)
            locked = instrument->parameterLock.lock();
    }
    PartParameterLock(const PartParameterLock&) = delete;
    PartParameterLock& operator=(const PartParameterLock&) = delete;

private:
    Instrument_c* instrument;
    bool locked = false;
};

void setText(char* out, const char* text, int32_t size = Synth::kHostTextSize) {
    copyString(out, text, size);
}

// The parameter a resolved row names, or null when its module has no such cell.
const Parameter_c* cellOf(const ResolvedParameter& p) {
    if (!p.mapped() || !p.module)
        return nullptr;
    const Parameter_c* row = p.module->getParameterRow(p.part);
    const ParaSet_c* set = p.module->getParameterSet();
    if (!row || !set || p.column < 0 || p.column >= set->getColumns())
        return nullptr;
    return &row[p.column];
}

} // namespace

ResolvedParameter Synth::resolveParameter(int32_t row) const {
    return initialised.load() ? hostParameters.resolve(row, currentPart) : ResolvedParameter{};
}

bool Synth::findHostParameterInstance(RowWalk& walk, bool restart, int32_t part, int32_t hostRow,
                                      Part_c*& out) const {
    if (restart) {
        const HostParamRow* entry = hostParameters.getRow(hostRow);
        if (!entry || entry->index != hostRow || !entry->module)
            return false;
        walk = RowWalk{modules.findRowOfModule(entry->module), 0};
    }
    return modules.nextRowInstance(walk, part, out);
}

void Synth::applyHostParameterToRow(int32_t part, int32_t hostRow, int32_t column) {
    RowWalk walk;
    Part_c* p = nullptr;
    for (bool restart = true; findHostParameterInstance(walk, restart, part, hostRow, p);
         restart = false)
        p->applyParameter(column);
}

void Synth::getParameterName(int32_t h, char* text) {
    if (!initialised.load()) {
        open();
        if (!initialised.load()) {
            setText(text, "uninitialized");
            return;
        }
    }
    if (!hostParameters.isAllocated() || h < 0) {
        if (h < 0)
            setText(text, "reserved");
        return;
    }
    CountScope call(hostCallCount);
    const int32_t r = hostParameters.rowOf(h);
    if (r < hostParameters.getVisibleRows()) {
        const char* name = hostParameters.getRow(r)->name;
        setText(text, name ? name : "");
    } else if (r < hostParameters.getRowCount()) {
        setText(text, "hidden");
    } else {
        setText(text, "reserved");
    }
}

void Synth::getParameterLabel(int32_t h, char* text) {
    if (!initialised.load()) {
        open();
        if (!initialised.load()) {
            setText(text, "---");
            return;
        }
    }
    CountScope call(hostCallCount);
    const ResolvedParameter p =
        h < 0 ? ResolvedParameter{} : resolveParameter(hostParameters.rowOf(h));
    if (!p.mapped() || !p.module) {
        setText(text, "-");
        return;
    }
    char name[kParamTextSize] = {};
    p.module->getParameterName(p.part, p.column, name);
    setText(text, name);
}

void Synth::getParameterDisplay(int32_t h, char* text) {
    getParameterText(h, text, 23);
}

void Synth::getParameterText(int32_t h, char* text, int32_t length) {
    if (length <= 0)
        return;
    if (!initialised.load()) {
        setText(text, "---", length + 1);
        return;
    }
    CountScope call(hostCallCount);
    const ResolvedParameter p =
        h < 0 ? ResolvedParameter{} : resolveParameter(hostParameters.rowOf(h));
    if (!p.mapped() || !p.module) {
        setText(text, "-", length + 1);
        return;
    }
    p.module->getParameterDisplay(p.part, p.column, text, length);
}

float Synth::getParameter(int32_t h) {
    return readNormalized(h, true);
}

float Synth::getParameterNormalized(int32_t h) {
    return readNormalized(h, false);
}

// The host's reader takes a current-part row from part 0; the editor's from the resolved part.
float Synth::readNormalized(int32_t h, bool currentPartIsPartZero) {
    if (!initialised.load() || h < 0 || h >= hostParameters.getRowCount())
        return 0.0f;
    CountScope call(hostCallCount);
    const ResolvedParameter p = resolveParameter(h);
    if (!p.mapped() || !p.module)
        return 0.0f;
    const int32_t part = currentPartIsPartZero && hostParameters.getRow(h)->part == -1 ? 0 : p.part;
    return p.module->getParameterNormalized(part, p.column);
}

float Synth::getParameterDefaultNormalized(int32_t h) const {
    const ResolvedParameter p = resolveParameter(h);
    return p.mapped() && p.module ? p.module->getParameterDefaultNormalized(p.part, p.column)
                                  : 0.0f;
}

int32_t Synth::getParameterInt(int32_t h) const {
    const ResolvedParameter p = resolveParameter(h);
    return p.mapped() && p.module ? p.module->getParameterValue(p.part, p.column) : 0;
}

void Synth::setParameterInt(int32_t h, int32_t value) {
    const ResolvedParameter p = resolveParameter(h);
    if (!p.mapped() || !p.module)
        return;
    PartParameterLock lock(getPart(p.part));
    p.module->setParameterValue(p.part, p.column, value);
}

float Synth::getParameterReal(int32_t h) const {
    if (h < 0)
        return 0.0f;
    const int32_t r = hostParameters.rowOf(h);
    const ResolvedParameter p = resolveParameter(r);
    if (!p.mapped() || !p.module)
        return 0.0f;
    const int32_t block = std::clamp(hostParameters.partBlockOf(h), 0, std::max(0, partCount - 1));
    return p.module->getParameterReal(hostParameters.getRow(r)->part == -1 ? block : p.part,
                                      p.column);
}

void Synth::getParameterString(int32_t h, char* text) const {
    text[0] = '\0';
    const ResolvedParameter p = resolveParameter(h);
    if (p.mapped() && p.module)
        p.module->getParameterString(p.part, p.column, text);
}

void Synth::getParameterDefinition(int32_t h, ParameterDefinition& block) const {
    const ResolvedParameter p =
        h < 0 ? ResolvedParameter{} : resolveParameter(hostParameters.rowOf(h));
    if (!p.mapped() || !p.module) {
        hostParameters.getUnmappedParameter().getDefinition(block);
        return;
    }
    p.module->getParameterDefinition(p.part, p.column, block);
}

void Synth::setParameter(int32_t h, float value) {
    setParameterFromHost(h, value);
}

bool Synth::setParameterFromHost(int32_t h, float value) {
    if (!hostParameters.isVisible(h))
        return false;
    // Hosts of these kinds send stale values before the first block.
    if ((hostKind == kHostOrion || hostKind == kHostSamplitude) && samplesProcessed == 0)
        return false;
    return setParameterNormalized(h, value);
}

bool Synth::setParameterNormalized(int32_t h, float value) {
    return setHostParameter(h, value, true) != HostSet::kIgnored;
}

Synth::HostSet Synth::setHostParameter(int32_t h, float value, bool deferWhenBusy) {
    if (!initialised.load() || h < 0)
        return HostSet::kIgnored;
    const int32_t block = hostParameters.partBlockOf(h);
    const int32_t r = hostParameters.rowOf(h);
    const HostParamRow* entry = hostParameters.getRow(r);
    if (!entry || r == hostParameters.getNotificationRow() || entry->readOnly)
        return HostSet::kIgnored;
    const ResolvedParameter p = resolveParameter(r);
    if (!p.mapped() || !p.module)
        return HostSet::kIgnored;
    CountScope call(hostCallCount);
    const int32_t part = entry->part == -1 ? block : p.part;
    Instrument_c* instrument = getPart(part);
    if (instrument) {
        // A retry of a value held back is no new set.
        const uint32_t set = deferWhenBusy ? beginTargetSet(part, r) : 0;
        {
            // A host that automates on its process thread must not wait there for a lock that
            // another setter holds: the value then goes in at the next block.
            PartParameterLock lock(instrument, !onAudioThread());
            if (!lock.held()) {
                if (!deferWhenBusy || deferHostValue(part, r, value, h, set))
                    return HostSet::kBusy;
                // Another thread began a block meanwhile: this one is not the audio thread.
                lock.wait();
            }
            p.module->setParameterNormalized(part, p.column, value);
            applyHostParameterToRow(part, r, p.column);
            moduleParameterChanged(part, p.module, p.column);
        }
        // A value the audio thread still holds back for the part is older than this one.
        if (deferWhenBusy && onAudioThread())
            dropHostDeferredValue(part, r);
        updateEditorParameter(r, true);
        setSynthEdited(1);
    }
    postControllerFeedback(part, r);
    if (!linkCopyRunning)
        applyParameterLinks(h, value);
    return instrument ? HostSet::kSet : HostSet::kIgnored;
}

void Synth::setParameterAutomated(int32_t row, float value) {
    const HostParamRow* entry = hostParameters.getRow(row);
    if (!entry)
        return;
    const int32_t rowPart = entry->part;
    const int32_t learnPart = rowPart == -1 ? currentPart.load() : rowPart;
    if (!hostParameters.isLearnExempt(row))
        offerLearnTarget(learnPart, row);
    const ResolvedParameter p = resolveParameter(row);
    const int32_t h = row + hostParameters.getStride() * std::max(0, p.part);
    const bool muteOrSolo = p.module && p.module->getTypeId() == typeCode("SYG1") &&
                            (p.column == SynGloIns_c::kMute || p.column == SynGloIns_c::kSolo);
    if (muteOrSolo || row >= hostParameters.getVisibleRows())
        setParameterNormalized(h, value);
    else if (setParameterFromHost(h, value))
        callHost(vst::audioMasterAutomate, h, 0, nullptr, value); // only what was set
    if (p.module && p.module->getTypeId() != typeCode("SYG0") &&
        p.module->getTypeId() != typeCode("SYPS") && rowPart >= 0 && rowPart != currentPart)
        selectPart(rowPart);
    updateParameterReadout(row);
}

void Synth::setParameterString(int32_t h, const char* text) {
    const int32_t given = h;
    h = redirectReadout(h);
    const ResolvedParameter p = resolveParameter(h);
    if (p.mapped()) {
        if (!p.module)
            return;
        // A reaction that reads or writes a file runs after the lock: loading a program takes
        // the part's event-queue lock, which comes before the parameter lock.
        const bool fileWork = needsGuiSide(p.module, p.column);
        {
            PartParameterLock lock(getPart(p.part));
            p.module->setParameterString(p.part, p.column, text);
            applyHostParameterToRow(p.part, h, p.column);
            if (!fileWork)
                moduleParameterChanged(p.part, p.module, p.column);
        }
        if (fileWork) {
            // The file moves the part's lists, which idle's selections rescan on another thread.
            std::lock_guard<Lock_c> idleOut(pluginLock);
            moduleParameterChanged(p.part, p.module, p.column);
        }
        updateEditorParameter(given, true);
        refreshHostDisplay();
        if (h != given)
            updateEditorParameter(h, true);
        setSynthEdited(1);
    }
    updateParameterReadout(defaultReadoutParam);
}

bool Synth::beginEdit(int32_t h) {
    if (!hostParameters.isVisible(h))
        return false;
    return AudioEffectX::beginEdit(h);
}

bool Synth::endEdit(int32_t h) {
    if (!hostParameters.isVisible(h))
        return false;
    return AudioEffectX::endEdit(h);
}

float Synth::getParameterStep(int32_t h, float current, int32_t steps) const {
    // The step is learnt on a copy of the cell, so the live parameter never changes and no
    // change notice (a wave re-mix, a settings write) fires, on whatever thread asks.
    const Parameter_c* cell = cellOf(resolveParameter(h));
    if (!cell)
        return 0.0f;
    Parameter_c probe(*cell);
    probe.setValue(probe.getValue() + steps);
    return static_cast<float>((probe.getNormalized() - current) * 1.001f);
}

void Synth::stepParameter(int32_t h, int32_t steps) {
    const float x = getParameterNormalized(h);
    const float y = std::clamp(x + getParameterStep(h, x, steps), 0.0f, 1.0f);
    setParameterAutomated(h, y);
}

bool Synth::canParameterBeAutomated(int32_t h) {
    return hostParameters.isVisible(h);
}

bool Synth::string2parameter(int32_t h, char* text) {
    if (!canParameterBeAutomated(h))
        return false;
    // The host may read these rows, never set them: not by value, not by text.
    const int32_t r = hostParameters.rowOf(h);
    const HostParamRow* entry = hostParameters.getRow(r);
    if (!entry || entry->readOnly || r == hostParameters.getNotificationRow())
        return false;
    const Parameter_c* cell = cellOf(resolveParameter(redirectReadout(h)));
    if (!cell)
        return false;
    if (!text) // a null text only asks whether texts are taken
        return cell->getKind() == kParamList || cell->getKind() == kParamText;
    // A text the parameter cannot take changes nothing (a list would fall back to its default).
    if (!cell->takesText(text))
        return false;
    setParameterString(h, text);
    return true;
}

void Synth::postControllerFeedback(int32_t part, int32_t row) {
    postAudioCommand(kCmdControllerFeedback, part, row);
}

void Synth::updateEditorParameter(int32_t row, bool immediate) {
    editorLink->updateParameter(row, immediate);
    if (const int32_t* aliases = getParameterAliases(row)) {
        for (int32_t i = 0; i < HostParameterTable_c::kAliasCount && aliases[i] != -1; ++i)
            editorLink->updateParameter(aliases[i], immediate);
    }
}

void Synth::updateEditorModuleParameter(const Part_c* module, int32_t column, int32_t part,
                                        bool immediate) {
    if (!module)
        return;
    for (int32_t r = 0; r < hostParameters.getRowCount(); ++r) {
        const HostParamRow* row = hostParameters.getRow(r);
        if (!row || row->module != module || row->column != column)
            continue;
        if (row->part == part || (row->part == -1 && part == currentPart))
            updateEditorParameter(r, immediate);
    }
}

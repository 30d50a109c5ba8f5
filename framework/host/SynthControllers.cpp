// The plug-in's controller path: NRPN program and bank steps, controller learning, the
// controller assignments that drive host parameters, the feedback of assigned parameters to the
// host, and what the assignments ask of the plug-in.
//
// Threads: the controller path and the feedback run on the audio thread (inside the render
// step), where nothing waits: a part whose parameter lock is busy gets its value at the next
// block. Learning targets, removal and the mode commands run on the GUI thread.
#include "framework/host/Synth.h"

#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kNrpnProgramDown = 1024;
constexpr int32_t kNrpnProgramUp = 1025;
constexpr int32_t kNrpnBankDown = 1026;
constexpr int32_t kNrpnBankUp = 1027;
constexpr int32_t kNrpnCommandThreshold = 64; // data below this does nothing

constexpr int32_t kMaxRelativeRange = 512;
static_assert(int32_t(HVX2Owner_c::kModuleFileLoad) == int32_t(ModuleManager_c::kLoad) &&
              int32_t(HVX2Owner_c::kModuleFileSave) == int32_t(ModuleManager_c::kSave));
constexpr float kRelativeStepScale = 1.00001f;
constexpr double kFastestRelativeStep = 0.05;

} // namespace

void Synth::handleController(uint8_t status, uint8_t data1, uint8_t data2) {
    const int32_t channel = status & 0x0F;
    int32_t controller = data1 & 0x7F;
    int32_t value = data2 & 0x7F;
    if (nrpn.filter(channel, controller, value)) {
        handleNrpnCommand(controller, value);
        return;
    }
    if (hvx2.isLearnOn())
        hvx2.learnFromController(channel, controller, value);
    applyControllerAssignments(channel, controller, value);
}

void Synth::handleNrpnCommand(int32_t number, int32_t data) {
    if (data < kNrpnCommandThreshold)
        return;
    // Steps past either end are clamped where the command is carried out.
    switch (number) {
    case kNrpnProgramDown:
    case kNrpnProgramUp: {
        const int32_t program =
            isMultiListLoaded() ? synGlo.getParameterValue(0, SynGlo_c::kProgram)
                                : synGloIns.getParameterValue(currentPart, SynGloIns_c::kProgram);
        postIdleCommand(kCmdProgramChange, currentPart,
                        program + (number == kNrpnProgramUp ? 1 : -1));
        return;
    }
    case kNrpnBankDown:
    case kNrpnBankUp:
        postIdleCommand(kCmdBankChange, currentPart,
                        currentBank + (number == kNrpnBankUp ? 1 : -1));
        return;
    default:
        return;
    }
}

// A current-part row serves the slot's own part; a row of a fixed part serves that part.
int32_t Synth::controllerPart(int32_t row, int32_t slotPart, const ResolvedParameter& p) const {
    const HostParamRow* r = hostParameters.getRow(row);
    if (!r || r->part != -1)
        return p.part;
    return std::clamp(slotPart, 0, std::max(0, partCount - 1));
}

float Synth::controllerParameterValue(int32_t part, int32_t row, const ResolvedParameter& p) const {
    // A value still waiting for its part is where the next relative step starts from.
    for (int32_t i = 0; i < deferredValueCount; ++i) {
        const DeferredValue& d = deferredValues[i];
        if (d.row == row && d.part == part)
            return d.value;
    }
    return p.module->getParameterNormalized(part, p.column);
}

float Synth::relativeControllerValue(const CCAss_c& slot, int32_t part, int32_t row,
                                     const ResolvedParameter& p, int32_t kind, float acceleration) {
    ParameterDefinition definition;
    p.module->getParameterDefinition(part, p.column, definition);
    const int64_t range =
        std::clamp<int64_t>(int64_t(definition.maximum) - definition.minimum, 1, kMaxRelativeRange);
    const float slowest = kRelativeStepScale / float(range);
    const double a = acceleration;
    double s = (1.0 - a) * (double(kRelativeStepScale) / double(range)) + a * kFastestRelativeStep;
    if (slowest > s)
        s = slowest;
    else if (s > 1.0)
        s = 1.0;
    const int32_t direction = kind == HVX2_c::kKindIncrement ? 1 : -1;
    const float current = controllerParameterValue(part, row, p);
    const double oneStep = std::fabs(getParameterStep(row, current, direction));
    if (oneStep > s)
        s = oneStep;
    const float next = clampKeepNaN(float(current + direction * s), 0.0f, 1.0f);
    return HVX2_c::scaleToParameterRange(slot, next);
}

void Synth::applyControllerAssignments(int32_t channel, int32_t controller, int32_t value) {
    // Without a host row for their settings the product has no controller assignments.
    if (!hostParameters.hasLearnExemptRows())
        return;
    int32_t slot = -1;
    int32_t slotPart = 0;
    int32_t row = 0;
    int32_t kind = HVX2_c::kKindNone;
    float acceleration = 0.0f;
    while (hvx2.nextMatch(channel, controller, value, slot, slotPart, row, kind, acceleration)) {
        const ResolvedParameter p = resolveParameter(row);
        // A slot that names no parameter of this table (a file from elsewhere) is passed over;
        // the slots after it still serve the message.
        if (!p.mapped() || !p.module)
            continue;
        const int32_t part = controllerPart(row, slotPart, p);
        CCAss_c assignment;
        if (!hvx2.getSlot(slot, assignment))
            continue;
        const float x = kind == HVX2_c::kKindAbsolute
                            ? HVX2_c::controllerToValue(assignment, value)
                            : relativeControllerValue(assignment, part, row, p, kind, acceleration);
        const uint32_t set = beginTargetSet(part, row);
        if (applyControllerValue(part, row, x))
            dropDeferredValue(part, row);
        else
            deferValue(part, row, x, -1, set);
    }
}

bool Synth::applyControllerValue(int32_t part, int32_t row, float value) {
    Instrument_c* instrument = getPart(part);
    if (!instrument)
        return true; // a part without an instrument takes no value, now or later
    if (!instrument->parameterLock.tryLock())
        return false;
    // The row and every alias alike: none that does file work or asks the user.
    auto set = [&](int32_t r) {
        const ResolvedParameter p = resolveParameter(r);
        if (!p.mapped() || !p.module || !controllerMayReach(part, r))
            return;
        p.module->setParameterNormalized(part, p.column, value);
        applyHostParameterToRow(part, r, p.column);
        moduleParameterChanged(part, p.module, p.column);
    };
    set(row);
    const int32_t* aliases = getParameterAliases(row);
    for (int32_t i = 0; aliases && i < HostParameterTable_c::kAliasCount && aliases[i] != -1; ++i)
        set(aliases[i]);
    instrument->parameterLock.unlock();
    updateEditorParameter(row, false);
    setSynthEdited(1);
    return true;
}

uint32_t Synth::beginTargetSet(int32_t part, int32_t row) {
    const int32_t t = part * hostParameters.getRowCount() + row;
    return t >= 0 && t < kDeferredValues ? targetSets[t].fetch_add(1) + 1 : 0;
}

bool Synth::isLatestSet(int32_t part, int32_t row, uint32_t targetSet) const {
    const int32_t t = part * hostParameters.getRowCount() + row;
    return t < 0 || t >= kDeferredValues || targetSets[t].load() == targetSet;
}

void Synth::deferValue(int32_t part, int32_t row, float value, int32_t hostIndex,
                       uint32_t targetSet) {
    DeferredValue* free = nullptr;
    for (int32_t i = 0; i < deferredValueCount; ++i) {
        DeferredValue& d = deferredValues[i];
        if (d.row == row && d.part == part) {
            d.value = value; // the newest value wins, and the way it came
            d.hostIndex = hostIndex;
            d.serial = ++deferredSerial;
            d.targetSet = targetSet;
            return;
        }
        if (d.row == -1 && !free)
            free = &d;
    }
    if (!free && deferredValueCount < kDeferredValues)
        free = &deferredValues[deferredValueCount++];
    if (free)
        *free = {part, row, value, hostIndex, ++deferredSerial, targetSet};
}

void Synth::dropDeferredValue(int32_t part, int32_t row) {
    for (int32_t i = 0; i < deferredValueCount; ++i) {
        DeferredValue& d = deferredValues[i];
        if (d.row == row && d.part == part)
            d.row = -1;
    }
}

void Synth::applyDeferredValues() {
    // Entries are only freed in the walk (a value set meanwhile may defer or drop others) and
    // packed after it.
    for (int32_t i = 0; i < deferredValueCount; ++i) {
        DeferredValue& d = deferredValues[i];
        if (d.row == -1)
            continue;
        const DeferredValue taken = d;
        if (!isLatestSet(taken.part, taken.row, taken.targetSet)) {
            d.row = -1; // a newer value has been set meanwhile, or is being set
            continue;
        }
        const bool applied =
            taken.hostIndex >= 0
                ? setHostParameter(taken.hostIndex, taken.value, false) != HostSet::kBusy
                : applyControllerValue(taken.part, taken.row, taken.value);
        // Unless the walk's own sets replaced it with a newer value.
        if (applied && d.serial == taken.serial)
            d.row = -1;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < deferredValueCount; ++i)
        if (deferredValues[i].row != -1)
            deferredValues[kept++] = deferredValues[i];
    deferredValueCount = kept;
}

// "MIDI CC Mode" is "receive+send".
bool Synth::sendsControllers() const {
    return initialised.load() && synGlo.getParameterValue(0, SynGlo_c::kMidiCcMode) == 1;
}

void Synth::sendControllerToHost(int32_t channel, int32_t controller, int32_t value) {
    if (!sendsControllers())
        return;
    // An NRPN-keyed slot has no controller number to send, and a byte above 127 is no data.
    if (controller < 0 || controller > 127)
        return;
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = 24;
    e.midiData[0] = static_cast<char>(0xB0 + std::clamp(channel, 0, 15));
    e.midiData[1] = static_cast<char>(controller);
    e.midiData[2] = static_cast<char>(std::clamp(value, 0, 127));
    vst::VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&e);
    sendVstEventsToHost(&list);
}

void Synth::sendControllerFeedback(int32_t part, int32_t param) {
    if (!sendsControllers())
        return;
    const ResolvedParameter p = resolveParameter(param);
    if (!p.mapped() || !p.module)
        return;
    float v = p.module->getParameterNormalized(controllerPart(param, part, p), p.column);
    if (isParameterInverted(param))
        v = 1.0f - v;
    CCAss_c slot;
    int32_t channel = 0;
    int32_t key = 0;
    for (int32_t n = 0; hvx2.findAssignmentOf(part, param, n, channel, key, slot); ++n)
        sendControllerToHost(channel, key, HVX2_c::valueToController(slot, v));
}

void Synth::sendAllControllerFeedback() {
    if (!sendsControllers())
        return;
    int32_t channel = 0, key = 0, part = 0, row = 0;
    CCAss_c slot;
    for (int32_t k = 0; hvx2.getSlotInfo(k, channel, key, part, row); ++k) {
        const ResolvedParameter p = resolveParameter(row);
        if (!p.mapped() || !p.module || !hvx2.getSlot(k, slot))
            continue;
        const float v = p.module->getParameterNormalized(controllerPart(row, part, p), p.column);
        sendControllerToHost(channel, key, HVX2_c::valueToController(slot, v));
    }
}

void Synth::removeControllerAssignment(int32_t part, int32_t param) {
    hvx2.removeAssignment(part, param);
}

void Synth::offerLearnTarget(int32_t part, int32_t row) {
    hvx2.setLearnTarget(part, row);
}

int32_t Synth::checkControllerLearn(int32_t index) {
    const HostParamRow* r = hostParameters.getRow(index);
    if (!r)
        return index;
    if (!hvx2.isLearnOn() || hostParameters.isLearnExempt(index))
        return index;
    const int32_t rowPart = r->part;
    offerLearnTarget(rowPart == -1 ? currentPart.load() : rowPart, index);
    return 0;
}

// The rows a controller must never reach: the assignments' own settings, and every text column
// (paths and load commands), whose change reads or writes files or asks the user.
bool Synth::controllerMayReach(int32_t, int32_t parameter) const {
    if (parameter < 0 || hostParameters.isLearnExempt(parameter))
        return false;
    const ResolvedParameter p = resolveParameter(parameter);
    if (!p.mapped() || !p.module)
        return true; // nothing to reach
    if (p.module == &hvx2)
        return false;
    ParameterDefinition definition;
    p.module->getParameterDefinition(p.part, p.column, definition);
    return definition.kind != kParamText;
}

bool Synth::postControllerModeChange(int32_t column, int32_t value) {
    return postIdleCommand(kCmdControllerMode, column, value);
}

bool Synth::runModuleFile(Part_c* module, int32_t row, int32_t operation, const char* name) {
    return moduleManager.moduleFile(module, row, operation, name);
}

void Synth::controllerSettingsChanged() {
    for (int32_t row : hostParameters.getLearnExemptRows())
        if (row >= 0)
            updateEditorParameter(row, false);
}

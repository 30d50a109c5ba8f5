// Controller assignment: the set's columns, the slots, learning, classification, the two
// mappings and the mode commands.
#include "framework/control/HVX2.h"

#include "framework/core/ByteStream.h"
#include "framework/core/Numeric.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kRecordHeaderBytes = 12; // type code, size, order
constexpr int32_t kTopController = 127;

const char kModes[] = "Off      Learn    Clear    Clear AllLoad     Save     Rest.Fact";
const char kSlotModes[] = "Unused    Normal    Relative ARelative BRelative C";

constexpr int32_t kSelectMsb = 99;
constexpr int32_t kSelectLsb = 98;
constexpr int32_t kDataIncrement = 96;
constexpr int32_t kDataDecrement = 97;

// Acceleration: steps this close (ms) count as fastest, and the curve's divisor is 0.95 as a
// float widened to double.
constexpr double kFastStepMs = 25.0;
constexpr double kAccelerationDivisor = 0.9499999992549419;
constexpr uint32_t kMaxStepGapMs = 999999999;

int32_t truncated(double x) {
    return static_cast<int32_t>(x);
}

// Within one process, one instance's read, merge and write of the stored assignments runs
// before another's; the store keeps other processes' single writes apart.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

bool sameAssignment(const CCAss_c& a, const CCAss_c& b) {
    return a.CCIdx == b.CCIdx && a.EditIdx == b.EditIdx && a.MinPar == b.MinPar &&
           a.MaxPar == b.MaxPar && a.MinCC == b.MinCC && a.MaxCC == b.MaxCC &&
           a.InsIdx == b.InsIdx && a.MIDICh == b.MIDICh && a.Curve == b.Curve && a.Mode == b.Mode;
}

constexpr int32_t kSlotCount = HVX2_c::kSlots;

// An assignment is known by its part and parameter, and by how many in-use slots before it
// serve the same pair (a parameter may be assigned twice).
int32_t occurrenceOf(const CCAss_c* slots, int32_t k) {
    int32_t n = 0;
    for (int32_t i = 0; i < k; ++i)
        n += slots[i].inUse() && slots[i].InsIdx == slots[k].InsIdx &&
             slots[i].EditIdx == slots[k].EditIdx;
    return n;
}

int32_t findOccurrence(const CCAss_c* slots, const CCAss_c& like, int32_t n) {
    for (int32_t k = 0; k < kSlotCount; ++k)
        if (slots[k].inUse() && slots[k].InsIdx == like.InsIdx &&
            slots[k].EditIdx == like.EditIdx && n-- == 0)
            return k;
    return kSlotCount;
}

// Later slots move down, as a removal does in the set.
void removeAt(CCAss_c* slots, int32_t k) {
    for (; k + 1 < kSlotCount; ++k)
        slots[k] = slots[k + 1];
    slots[kSlotCount - 1] = CCAss_c();
}

// What changed from `before` to `mine` (the assignments this instance dropped, added or
// altered since it last met the store) laid over `stored`, the store's assignments now; the
// rest of `stored` is another instance's and stays. True when `stored` changed.
bool layOwnChangesOver(const CCAss_c* before, const CCAss_c* mine, CCAss_c* stored) {
    bool changed = false;
    // From the last slot back, so that a pair's later occurrence goes before its earlier one.
    for (int32_t k = kSlotCount - 1; k >= 0; --k) {
        if (!before[k].inUse())
            continue;
        const int32_t n = occurrenceOf(before, k);
        if (findOccurrence(mine, before[k], n) != kSlotCount)
            continue;
        const int32_t s = findOccurrence(stored, before[k], n);
        if (s != kSlotCount) {
            removeAt(stored, s);
            changed = true;
        }
    }
    for (int32_t k = 0; k < kSlotCount; ++k) {
        if (!mine[k].inUse())
            continue;
        const int32_t n = occurrenceOf(mine, k);
        const int32_t b = findOccurrence(before, mine[k], n);
        if (b != kSlotCount && sameAssignment(before[b], mine[k]))
            continue;
        int32_t s = findOccurrence(stored, mine[k], n);
        if (s == kSlotCount) {
            s = 0;
            while (s < kSlotCount && stored[s].inUse())
                ++s;
            if (s == kSlotCount)
                continue; // every slot in use: nothing is stored, as with learning
        }
        if (!sameAssignment(stored[s], mine[k])) {
            stored[s] = mine[k];
            changed = true;
        }
    }
    return changed;
}

} // namespace

void CCAss_c::setMinPar(float x) {
    MinPar = clampKeepNaN(x, 0.0f, 1.0f);
}
void CCAss_c::setMaxPar(float x) {
    MaxPar = clampKeepNaN(x, 0.0f, 1.0f);
}
void CCAss_c::setMinCC(int32_t v) {
    MinCC = std::clamp(v, 0, kTopController);
}
void CCAss_c::setMaxCC(int32_t v) {
    MaxCC = std::clamp(v, 0, kTopController);
}

HVX2_c::HVX2_c(HVX2Owner_c* owner, const char* namePrefix) {
    if (!owner || !namePrefix)
        return;
    const int n = std::snprintf(valueName, sizeof valueName, "%sHVX2", namePrefix);
    if (n < 0 || n >= int(sizeof valueName))
        valueName[0] = 0; // a cut name would be another value's
    plugin = owner;
    resetAll();
}

HVX2_c::~HVX2_c() = default;

void HVX2_c::defineGlobalParameters(ParaSetCell& cell) {
    if (!acquireParameterSet(cell, 1, kColumnCount))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[kOnOff].defineOnOff("On/Off", 0);
    row[kMode].defineList("Mode", "", kModeOff, kModeRestoreFactory, 9, kModeOff, kModes, nullptr);
    row[3].defineNumber("Glo Reserved0", "", 0.0f, 0, 1, 0, 0, 0);
    row[4].defineNumber("Glo Reserved1", "", 0.0f, 0, 1, 0, 0, 0);
    row[5].defineOnOff("Glo Reserved Sw0", 0);
    row[6].defineOnOff("Glo Reserved Sw1", 0);
    for (int32_t k = 0; k < kSlots; ++k) {
        Parameter_c* s = row + slotColumn(k, 0);
        s[kCCIdx].defineNumber("CCIdx", "", 0.0f, 0, 999999999, 0, 0, 0);
        s[kEditIdx].defineNumber("EditIdx", "", 0.0f, 0, 999999999, 0, 0, 0);
        s[kMinPar].defineNumber("Min Par", "", 0.0f, 0, 1000, 1, 0, 0);
        s[kMaxPar].defineNumber("Max Par", "", 0.0f, 0, 1000, 1, 1000, 0);
        s[kInsIdx].defineNumber("Ins Idx", "", 0.0f, 0, 1024, 0, 0, 0);
        s[kMidiCh].defineNumber("MIDI Ch", "", 0.0f, 0, 15, 0, 0, 0);
        s[kCurve].defineNumber("Curve", "", 0.0f, -9, 9, 0, 0, 0);
        s[kSlotMode].defineList("Mode", "", 0, 4, 10, 0, kSlotModes, nullptr);
        s[kMinCC].defineNumber("Min CC", "", 0.0f, 0, 127, 0, 0, 0);
        s[kMaxCC].defineNumber("Max CC", "", 0.0f, 0, 127, 0, 0, 0);
        s[kRes2].defineNumber("Res2", "", 0.0f, 0, 1, 0, 0, 0);
    }
    parameterSet->replicateFirstRow();
}

int32_t HVX2_c::cellValue(int32_t column) const {
    return parameterSet ? parameterSet->getValue(0, column) : 0;
}

void HVX2_c::setCell(int32_t column, int32_t value) {
    if (parameterSet)
        parameterSet->setValue(0, column, value);
}

void HVX2_c::refreshFromCells() {
    learnOn.store(cellValue(kOnOff) != 0);
}

void HVX2_c::parameterChanged(int32_t row, int32_t column) {
    Part_c::parameterChanged(row, column);
    if (!getParameterRow(row))
        return;
    if (column == kOnOff || column == kMode) {
        const int32_t value = cellValue(column);
        // A full to-idle queue drops the command; the menu still shows it, and choosing it
        // again posts it again.
        if (plugin)
            plugin->postControllerModeChange(column, value);
        else
            runModeChange(column, value);
        return;
    }
    clearMode.store(false);
    refreshFromCells();
}

void HVX2_c::runModeChange(int32_t column, int32_t value) {
    if (!parameterSet)
        return;
    clearMode.store(false);
    // Another instance may have stored assignments since this one last met the store: each
    // command takes them up before it changes anything, and stores only its own change.
    if (column == kOnOff) {
        syncWithStore();
        if (value != 0) {
            setCell(kMode, kModeOff);
            setCell(kOnOff, 1);
        }
    } else if (column == kMode) {
        switch (value) {
        case kModeOff:
            setCell(kOnOff, 0);
            syncWithStore();
            break;
        case kModeLearn:
            syncWithStore();
            setCell(kMode, kModeLearn);
            setCell(kOnOff, 1);
            break;
        case kModeClear:
            syncWithStore();
            setCell(kOnOff, 1);
            clearMode.store(true);
            break;
        case kModeClearAll:
            setCell(kOnOff, 0);
            if (osLib.askYesNo("Do you want to clear all Controller Assigments of this instrument?",
                               "Clear HVX")) {
                resetAll();
                saveToRegistry();
            }
            setCell(kMode, kModeOff);
            break;
        case kModeLoad:
            setCell(kOnOff, 0);
            syncWithStore();
            // A file read replaces every assignment; a cancelled dialog leaves the store alone.
            if (plugin && plugin->runModuleFile(this, 0, HVX2Owner_c::kModuleFileLoad, "HVX"))
                saveToRegistry();
            setCell(kMode, kModeOff);
            break;
        case kModeSave:
            setCell(kOnOff, 0);
            syncWithStore();
            if (plugin)
                plugin->runModuleFile(this, 0, HVX2Owner_c::kModuleFileSave, "HVX");
            setCell(kMode, kModeOff);
            break;
        case kModeRestoreFactory:
            setCell(kOnOff, 0);
            if (osLib.askYesNo("Do you want to restore the HVX factory settings?",
                               "Restore Factory HVX")) {
                resetAll();
                restoreFactorySet();
                saveToRegistry();
            }
            setCell(kMode, kModeOff);
            break;
        default:
            break;
        }
    }
    refreshFromCells();
    if (plugin)
        plugin->controllerSettingsChanged();
}

bool HVX2_c::getSlot(int32_t k, CCAss_c& out) const {
    if (k < 0 || k >= kSlots || !parameterSet)
        return false;
    const ParaSet_c& set = *parameterSet;
    const int32_t c = slotColumn(k, 0);
    out.CCIdx = set.getValue(0, c + kCCIdx);
    out.EditIdx = set.getValue(0, c + kEditIdx);
    out.MinPar = set.getNormalized(0, c + kMinPar);
    out.MaxPar = set.getNormalized(0, c + kMaxPar);
    out.InsIdx = set.getValue(0, c + kInsIdx);
    out.MIDICh = set.getValue(0, c + kMidiCh);
    out.Curve = set.getValue(0, c + kCurve);
    out.Mode = set.getValue(0, c + kSlotMode);
    out.MinCC = set.getValue(0, c + kMinCC);
    out.MaxCC = kTopController - set.getValue(0, c + kMaxCC);
    return true;
}

void HVX2_c::setSlot(int32_t k, const CCAss_c& slot) {
    if (k < 0 || k >= kSlots || !parameterSet)
        return;
    writeSlot(k, slot);
    dirty.store(true);
}

void HVX2_c::writeSlot(int32_t k, const CCAss_c& slot) {
    ParaSet_c& set = *parameterSet;
    const int32_t c = slotColumn(k, 0);
    set.setValue(0, c + kCCIdx, slot.CCIdx);
    set.setValue(0, c + kEditIdx, slot.EditIdx);
    set.setNormalized(0, c + kMinPar, slot.MinPar);
    set.setNormalized(0, c + kMaxPar, slot.MaxPar);
    set.setValue(0, c + kInsIdx, slot.InsIdx);
    set.setValue(0, c + kMidiCh, slot.MIDICh);
    set.setValue(0, c + kCurve, slot.Curve);
    set.setValue(0, c + kSlotMode, slot.Mode);
    set.setValue(0, c + kMinCC, slot.MinCC);
    set.setValue(0, c + kMaxCC, kTopController - slot.MaxCC);
}

void HVX2_c::resetAll() {
    if (parameterSet) {
        const CCAss_c defaults;
        for (int32_t k = 0; k < kSlots; ++k)
            setSlot(k, defaults);
    }
    lastParameter.store(0);
    lastPart.store(0);
    lastTime.store(0);
    controllerKey.store(0);
    nrpnPending.store(0);
    clearMode.store(false);
    learnOn.store(false);
    setLearnTargetPair(-1, -1);
}

void HVX2_c::storeFactorySet() {
    for (int32_t k = 0; k < kSlots; ++k)
        getSlot(k, factorySet[k]);
}

void HVX2_c::restoreFactorySet() {
    for (int32_t k = 0; k < kSlots; ++k)
        setSlot(k, factorySet[k]);
}

int32_t HVX2_c::assign(int32_t channel, int32_t key, int32_t part, int32_t parameter,
                       bool keepExisting) {
    // Such a parameter would do file work or show a box on whatever thread the controller came.
    if (plugin && !plugin->controllerMayReach(part, parameter))
        return kNoSlot;
    CCAss_c slot;
    int32_t k = 0;
    bool assigned = false;
    for (; k < kSlots; ++k) {
        if (!getSlot(k, slot))
            return kNoSlot;
        assigned = slot.inUse() && slot.InsIdx == part && slot.EditIdx == parameter;
        if (!slot.inUse() || (!keepExisting && assigned))
            break;
    }
    if (k == kSlots)
        return kNoSlot;
    if (clearMode.load()) {
        if (assigned)
            removeSlot(k);
        return k;
    }
    slot.CCIdx = key;
    slot.MIDICh = channel;
    slot.EditIdx = parameter;
    slot.InsIdx = part;
    slot.Mode = 1;
    setSlot(k, slot);
    return k;
}

void HVX2_c::removeSlot(int32_t k) {
    CCAss_c next;
    for (; k + 1 < kSlots; ++k) {
        getSlot(k + 1, next);
        setSlot(k, next);
    }
    setSlot(kSlots - 1, CCAss_c());
}

void HVX2_c::removeAssignment(int32_t part, int32_t parameter) {
    if (cellValue(kOnOff) == 0)
        return;
    CCAss_c slot;
    for (int32_t k = 0; k < kSlots && getSlot(k, slot); ++k) {
        if (slot.InsIdx == part && slot.EditIdx == parameter) {
            removeSlot(k);
            return;
        }
    }
}

void HVX2_c::setLearnTargetPair(int32_t part, int32_t parameter) {
    learnTarget.store(int64_t(uint64_t(uint32_t(part)) << 32 | uint32_t(parameter)));
}

int32_t HVX2_c::getLearnPart() const {
    return int32_t(uint32_t(uint64_t(learnTarget.load()) >> 32));
}

int32_t HVX2_c::getLearnParameter() const {
    return int32_t(uint32_t(uint64_t(learnTarget.load())));
}

void HVX2_c::setLearnTarget(int32_t part, int32_t parameter) {
    if (!learnOn.load() || part < 0 || parameter < 0)
        return;
    if (clearMode.load())
        removeAssignment(part, parameter);
    else
        setLearnTargetPair(part, parameter);
}

void HVX2_c::learnFromController(int32_t channel, int32_t controller, int32_t value) {
    if (!learnOn.load() || channel < 0 || channel > 15 || controller < 0)
        return;
    const int64_t target = learnTarget.load();
    const int32_t part = int32_t(uint32_t(uint64_t(target) >> 32));
    const int32_t parameter = int32_t(uint32_t(uint64_t(target)));
    if (parameter < 0)
        return;
    int32_t kind = kKindNone;
    const int32_t key = classifyController(channel, controller, value, kind);
    if (kind == kKindNone)
        return;
    assign(channel, key, part, parameter, false);
    // One movement ends the learning, whether or not a slot took it; a newer target stays.
    int64_t expected = target;
    learnTarget.compare_exchange_strong(expected,
                                        int64_t(uint64_t(uint32_t(part)) << 32 | 0xFFFFFFFFu));
}

int32_t HVX2_c::classifyController(int32_t, int32_t controller, int32_t value, int32_t& kind) {
    kind = kKindNone;
    const int32_t key = controllerKey.load();
    switch (controller) {
    case kSelectMsb:
        controllerKey.store(value * 128 + (key & 0x7F));
        nrpnPending.store(1);
        return controllerKey.load();
    case kSelectLsb:
        controllerKey.store((key & 0xFF80) + value);
        nrpnPending.store(1);
        return controllerKey.load();
    case kDataIncrement:
    case kDataDecrement:
        kind = controller == kDataIncrement ? kKindIncrement : kKindDecrement;
        if (nrpnPending.load())
            return key;
        controllerKey.store(value);
        return value;
    default:
        controllerKey.store(controller);
        kind = kKindAbsolute;
        return controller;
    }
}

bool HVX2_c::nextMatch(int32_t channel, int32_t controller, int32_t value, int32_t& slot,
                       int32_t& part, int32_t& parameter, int32_t& kind, float& acceleration) {
    const int32_t key = classifyController(channel, controller, value, kind);
    if (kind == kKindNone || !parameterSet)
        return false;
    const ParaSet_c& set = *parameterSet;
    for (int32_t k = std::max(slot + 1, 0); k < kSlots; ++k) {
        const int32_t c = slotColumn(k, 0);
        if (set.getValue(0, c + kSlotMode) == 0 || set.getValue(0, c + kCCIdx) != key ||
            set.getValue(0, c + kMidiCh) != channel)
            continue;
        slot = k;
        part = set.getValue(0, c + kInsIdx);
        parameter = set.getValue(0, c + kEditIdx);
        acceleration = accelerationFor(part, parameter, kind);
        return true;
    }
    return false;
}

float HVX2_c::accelerationFor(int32_t part, int32_t parameter, int32_t kind) {
    if (kind != kKindIncrement && kind != kKindDecrement)
        return 0.0f;
    const uint32_t now = os::nowMs();
    const uint32_t dt = std::clamp(os::elapsedMs(now, lastTime.load()), 1u, kMaxStepGapMs);
    float a = 0.0f;
    if (lastPart.load() == part && lastParameter.load() == parameter) {
        const double x = std::clamp((kFastStepMs / dt - 0.05) / kAccelerationDivisor, 0.0, 1.0);
        a = static_cast<float>(x * x);
    }
    lastPart.store(part);
    lastParameter.store(parameter);
    lastTime.store(now);
    return a;
}

float HVX2_c::scaleToParameterRange(const CCAss_c& slot, float x) {
    x = clampKeepNaN(x, 0.0f, 1.0f);
    return slot.MinPar + (slot.MaxPar - slot.MinPar) * x;
}

float HVX2_c::controllerToValue(const CCAss_c& slot, int32_t value) {
    int32_t lo = slot.MinCC;
    int32_t hi = slot.MaxCC;
    const bool inverted = lo > hi;
    if (inverted)
        std::swap(lo, hi);
    const int32_t v = std::clamp(value, lo, hi);
    float e = 0.5f;
    if (lo != hi) {
        const int32_t n = hi - lo + 1;
        float f;
        const int32_t m = lo + n / 2;
        // With two values the centre is the top, and the halves' formula would give it 0.5.
        if (n % 2 != 0 || hi == m)
            f = float(v - lo) / float(hi - lo);
        else if (v > m)
            f = safeDivide(float(v - m), float(hi - m)) * 0.5f + 0.5f;
        else
            f = safeDivide(float(v - lo), float(m - lo)) * 0.5f;
        f = clampKeepNaN(f, 0.0f, 1.0f);
        e = inverted ? 1.0f - f : f;
    }
    return scaleToParameterRange(slot, e);
}

int32_t HVX2_c::valueToController(const CCAss_c& slot, float value) {
    const float c = slot.MinPar;
    const float d = slot.MaxPar;
    const float x = clampKeepNaN(value, std::min(c, d), std::max(c, d));
    const float f = clampKeepNaN(c == d ? 1.0f : (x - c) / (d - c), 0.0f, 1.0f);
    const int32_t lo = slot.MinCC;
    const int32_t hi = slot.MaxCC;
    const int32_t n = hi - lo + 1; // negative for a descending range
    int32_t r;
    if (n % 2 == 0) {
        const int32_t m = lo + n / 2;
        if (f > 0.5f)
            r = m + truncated(2.0 * (double(f) - 0.5) * (hi - m));
        else
            r = lo + truncated(double(f) * n + 0.25);
    } else {
        r = lo + truncated(double(f) * n * 0.9961);
    }
    return std::clamp(r, std::min(lo, hi), std::max(lo, hi));
}

bool HVX2_c::getSlotInfo(int32_t k, int32_t& channel, int32_t& key, int32_t& part,
                         int32_t& parameter) const {
    CCAss_c slot;
    if (!getSlot(k, slot) || !slot.inUse())
        return false;
    channel = slot.MIDICh;
    key = slot.CCIdx;
    part = slot.InsIdx;
    parameter = slot.EditIdx;
    return true;
}

bool HVX2_c::findAssignmentOf(int32_t part, int32_t parameter, int32_t n, int32_t& channel,
                              int32_t& key, CCAss_c& slot) const {
    int32_t k = kNoSlot;
    bool busy = false;
    if (indexedSlot(part, parameter, n, k, busy)) {
        // The cells may have changed since the index was read: the slot is taken only as it is now.
        if (getSlot(k, slot) && slot.inUse() && slot.InsIdx == part && slot.EditIdx == parameter) {
            channel = slot.MIDICh;
            key = slot.CCIdx;
            return true;
        }
    } else if (!busy) {
        return false;
    }
    return scanAssignmentOf(part, parameter, n, channel, key, slot);
}

bool HVX2_c::indexedSlot(int32_t part, int32_t parameter, int32_t n, int32_t& slot,
                         bool& busy) const {
    if (!parameterSet || n < 0)
        return false;
    if (indexBusy.test_and_set(std::memory_order_acquire)) {
        busy = true;
        return false;
    }
    const ParaSet_c* set = parameterSet.get();
    const uint32_t changes = set->getChangeCount();
    if (indexedSet != set || changes != indexChangeCount) {
        // Counted before the cells are read: a change made meanwhile makes it over again.
        rebuildIndex();
        indexedSet = set;
        indexChangeCount = changes;
    }
    const IndexEntry* end = index + indexSize;
    const IndexEntry* first = std::lower_bound(static_cast<const IndexEntry*>(index), end,
                                               IndexEntry{part, parameter, -1});
    const bool found = end - first > n && first[n].part == part && first[n].parameter == parameter;
    if (found)
        slot = first[n].slot;
    indexBusy.clear(std::memory_order_release);
    return found;
}

void HVX2_c::rebuildIndex() const {
    indexSize = 0;
    const ParaSet_c& set = *parameterSet;
    for (int32_t k = 0; k < kSlots; ++k) {
        const int32_t c = slotColumn(k, 0);
        if (set.getValue(0, c + kSlotMode) == 0)
            continue;
        index[indexSize++] = {set.getValue(0, c + kInsIdx), set.getValue(0, c + kEditIdx), k};
    }
    // In place, without allocating: the audio thread may be the one that remakes it.
    std::sort(index, index + indexSize);
}

bool HVX2_c::scanAssignmentOf(int32_t part, int32_t parameter, int32_t n, int32_t& channel,
                              int32_t& key, CCAss_c& slot) const {
    for (int32_t k = 0; k < kSlots && getSlot(k, slot); ++k) {
        if (!slot.inUse() || slot.InsIdx != part || slot.EditIdx != parameter)
            continue;
        if (n-- == 0) {
            channel = slot.MIDICh;
            key = slot.CCIdx;
            return true;
        }
    }
    return false;
}

bool HVX2_c::isEmpty() const {
    CCAss_c slot;
    return !getSlot(0, slot) || !slot.inUse();
}

// The stored record, refused whole unless it is one of this set's: its type code, and a size
// word that covers at least the header and no more than the bytes really stored. A record cut
// short would otherwise be read in part, the rest left as it was.
bool HVX2_c::readStoredRecord(std::vector<uint8_t>& record) const {
    if (!osLib.readRegHex(valueName, record) || record.size() < size_t(kRecordHeaderBytes))
        return false;
    ByteReader in(record.data(), record.size());
    uint32_t tag = 0;
    uint32_t size = 0;
    in.readU32(tag);
    in.readU32(size);
    if (tag != getTypeId() || size < uint32_t(kRecordHeaderBytes) || size > record.size())
        return false;
    record.resize(size);
    return true;
}

void HVX2_c::rememberStoredSlots() {
    for (int32_t k = 0; k < kSlots; ++k)
        getSlot(k, storedSlots[k]);
}

bool HVX2_c::loadFromRegistry() {
    if (!plugin || !parameterSet)
        return false;
    {
        std::lock_guard<std::mutex> guard(storeMutex());
        std::vector<uint8_t> record;
        if (readStoredRecord(record)) {
            parameterSet->readChunk(record.data(), int32_t(record.size()), 0);
            loaded.store(true);
            dirty.store(false);
        }
        rememberStoredSlots();
    }
    // Written in place: their notices would post the commands again.
    setCell(kOnOff, 0);
    setCell(kMode, kModeOff);
    clearMode.store(false);
    refreshFromCells();
    return loaded.load();
}

bool HVX2_c::saveToRegistry() {
    if (!plugin || !parameterSet)
        return false;
    std::lock_guard<std::mutex> guard(storeMutex());
    // Cleared before the cells are read: a change made meanwhile sets it again.
    dirty.store(false);
    if (writeRecord()) {
        rememberStoredSlots();
        return true;
    }
    dirty.store(true);
    return false;
}

bool HVX2_c::writeRecord() {
    const int32_t size = parameterSet->getChunkSize(0);
    std::vector<uint8_t> record(size_t(std::max(size, 0)));
    const int32_t written = size > 0 ? parameterSet->writeChunk(record.data(), size, 0) : 0;
    return written > 0 && osLib.writeRegHex(valueName, record.data(), size_t(written));
}

bool HVX2_c::syncWithStore() {
    if (!plugin || !parameterSet)
        return false;
    std::lock_guard<std::mutex> guard(storeMutex());
    // Cleared before the slots are read: a controller learnt meanwhile sets it again.
    dirty.store(false);
    CCAss_c mine[kSlots];
    for (int32_t k = 0; k < kSlots; ++k)
        getSlot(k, mine[k]);
    std::vector<uint8_t> record;
    if (!readStoredRecord(record)) {
        // Nothing sound is stored: this instance's assignments become the stored ones.
        if (writeRecord()) {
            rememberStoredSlots();
            return true;
        }
        dirty.store(true);
        return false;
    }
    // The stored record is read into a set of its own, so the slots the audio thread serves
    // change only where the merge changes them.
    const auto stored = std::make_unique<HVX2_c>(nullptr, nullptr);
    ParaSetCell storedCell;
    stored->defineGlobalParameters(storedCell);
    if (!stored->parameterSet) {
        dirty.store(true);
        return false;
    }
    stored->parameterSet->readChunk(record.data(), int32_t(record.size()), 0);
    CCAss_c merged[kSlots];
    for (int32_t k = 0; k < kSlots; ++k)
        stored->getSlot(k, merged[k]);
    const bool ownChanges = layOwnChangesOver(storedSlots, mine, merged);
    // What a slot not in use holds means nothing; this instance keeps its own there.
    for (int32_t k = 0; k < kSlots; ++k)
        if ((merged[k].inUse() || mine[k].inUse()) && !sameAssignment(merged[k], mine[k]))
            writeSlot(k, merged[k]);
    loaded.store(true);
    if (ownChanges && !writeRecord()) {
        dirty.store(true);
        return false;
    }
    for (int32_t k = 0; k < kSlots; ++k)
        storedSlots[k] = merged[k];
    return true;
}

bool HVX2_c::saveIfDirty() {
    return dirty.load() && syncWithStore();
}

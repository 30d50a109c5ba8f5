// The module registry: rows of module instances, signal buffers and output routes.
#include "framework/host/ModuleRegistry.h"

#include <algorithm>
#include <new>

// Keeps fixed tables of module rows, input buffers and output routes, filled while the plug-in
// opens and walked afterwards. Registering a row stores its instance pointers; once the row is
// complete, initModuleRow attaches the instances and has them define or take the row's shared set.
// Lookups find a row by its first instance and then step through its slots by current part, which
// is how a parameter change reaches the voices or parts concerned. The owner and tuning table
// reach an instance only in initModuleRow, so the tuning table has to be set before rows are
// registered.
ModuleRegistry_c::ModuleRegistry_c(PartOwner_c& owner, int32_t partCount)
    : owner(owner), partCount(std::max(0, partCount)) {}

ModuleRegistry_c::~ModuleRegistry_c() {
    release();
}

// Does no checks itself: callers have made sure that a row is free and that slot 0 is filled,
// since the type id is read from it. Returns the index used and moves rowCount past it.
int32_t ModuleRegistry_c::addModuleRow(Part_c** instances, int32_t order, int32_t count) {
    ModuleRow& r = moduleRows[rowCount];
    r.instances = instances;
    r.typeId = instances[0]->getTypeId();
    r.order = order;
    r.count = count;
    return rowCount++;
}

bool ModuleRegistry_c::registerModuleArray(int32_t& outRow, Part_c* first, ptrdiff_t strideBytes,
                                           int32_t order, int32_t count) {
    if (!first || strideBytes <= 0 || count <= 0 || rowCount >= kMaxRows)
        return false;
    // The registry owns this pointer array, not the instances it points to.
    Part_c** instances = new (std::nothrow) Part_c*[count];
    if (!instances)
        return false;
    // The same member of count equal objects, strideBytes apart.
    for (int32_t i = 0; i < count; ++i)
        instances[i] = reinterpret_cast<Part_c*>(reinterpret_cast<char*>(first) + i * strideBytes);
    outRow = addModuleRow(instances, order, count);
    initModuleRow(outRow);
    return true;
}

bool ModuleRegistry_c::registerModuleRow(int32_t& outRow, Part_c* first, int32_t order,
                                         int32_t count) {
    if (!first || count <= 0 || rowCount >= kMaxRows)
        return false;
    // The trailing parentheses null every slot, so walks can tell the slots that setModuleRowEntry
    // has not filled yet.
    Part_c** instances = new (std::nothrow) Part_c*[count]();
    if (!instances)
        return false;
    instances[0] = first;
    outRow = addModuleRow(instances, order, count);
    // A row of one gets no further entries, so nothing else would initialise it.
    if (count == 1)
        initModuleRow(outRow);
    return true;
}

bool ModuleRegistry_c::setModuleRowEntry(int32_t row, int32_t slot, Part_c* instance) {
    if (row < 0 || row >= rowCount || !moduleRows[row].instances || !instance)
        return false;
    ModuleRow& r = moduleRows[row];
    if (slot < 0 || slot >= r.count)
        return false;
    // With a count of 4, slots 1 and 2 are only stored, and slot 3 initialises all four instances
    // together.
    r.instances[slot] = instance;
    // Rows are filled in rising slot order: the last slot completes the row.
    if (slot == r.count - 1)
        initModuleRow(row);
    return true;
}

void ModuleRegistry_c::initModuleRow(int32_t row) {
    if (row < 0 || row >= rowCount || !moduleRows[row].instances)
        return;
    ModuleRow& r = moduleRows[row];
    for (int32_t i = 0; i < r.count; ++i) {
        Part_c* p = r.instances[i];
        if (!p)
            continue;
        // Attaching comes first, so an instance has its owner and tuning table before it defines
        // parameters.
        p->attach(&owner, tuningTable);
        p->defineParameters(r.sharedSet, partCount);
        // The rate starts at -1, so instances registered before a rate is known skip this and get
        // theirs from the registry's setSampleRate.
        if (sampleRate > 1000.0f)
            p->setSampleRate(sampleRate);
    }
}

// The old set of a row goes with its last holder.
void ModuleRegistry_c::release() {
    // Covers the whole table rather than rowCount rows; unused rows hold null, which delete[]
    // accepts. The sample rate, global set and tuning table stay as they are for the next
    // registration.
    for (ModuleRow& r : moduleRows) {
        delete[] r.instances;
        r = ModuleRow{};
    }
    rowCount = 0;
    signalBufferCount = 0;
    for (OutputRoute& o : outputRoutes)
        o = OutputRoute{};
    routeCount = 0;
}

void ModuleRegistry_c::setSampleRate(float rate) {
    sampleRate = rate;
    forEachModuleInstance([rate](Part_c& p) { p.setSampleRate(rate); });
}

const ModuleRow* ModuleRegistry_c::getModuleRow(int32_t row) const {
    return row >= 0 && row < rowCount ? &moduleRows[row] : nullptr;
}

void ModuleRegistry_c::setModuleInput(int32_t row, InBuffer2_c* buffer) {
    listModuleInput(row, buffer, &Part_c::setInputBuffer);
}

void ModuleRegistry_c::setModuleSecondInput(int32_t row, InBuffer2_c* buffer) {
    listModuleInput(row, buffer, &Part_c::setSecondInputBuffer);
}

// Shared by both inputs; `hand` is the setter that differs between them.
void ModuleRegistry_c::listModuleInput(int32_t row, InBuffer2_c* buffer,
                                       void (Part_c::*hand)(InBuffer2_c*)) {
    // A full list returns before the hand-over, so a module is never given a buffer here that is
    // missing from the list.
    if (row < -1 || !buffer || signalBufferCount >= kMaxSignalBuffers)
        return;
    signalBuffers[signalBufferCount++] = buffer;
    if (row == -1 || row >= rowCount || !moduleRows[row].instances)
        return;
    const ModuleRow& r = moduleRows[row];
    for (int32_t i = 0; i < r.count; ++i)
        if (r.instances[i])
            (r.instances[i]->*hand)(buffer);
}

void ModuleRegistry_c::addOutputRoute(const char* name, int32_t row, InBuffer2_c* buffer,
                                      int32_t value, int32_t selectorColumn,
                                      int32_t selectorValue) {
    // The name and value don't count in the comparison: a repeat that differs only in those leaves
    // the first route unchanged.
    for (int32_t i = 0; i < routeCount; ++i) {
        const OutputRoute& o = outputRoutes[i];
        if (o.row == row && o.buffer == buffer && o.selectorColumn == selectorColumn &&
            o.selectorValue == selectorValue)
            return;
    }
    if (routeCount >= kMaxOutputRoutes)
        return;
    OutputRoute& o = outputRoutes[routeCount++];
    // Only the pointer is kept, so the text must live as long as the route.
    o.name = name ? name : "";
    o.row = row;
    o.buffer = buffer;
    o.value = value;
    o.selectorColumn = selectorColumn;
    o.selectorValue = selectorValue;
}

void ModuleRegistry_c::applyOutputRoutes(int32_t part) {
    if (!globalSet)
        return;
    // In table order, so a later route of the same row overrides an earlier one.
    for (int32_t i = 0; i < routeCount; ++i) {
        const OutputRoute& o = outputRoutes[i];
        // A selector column of -1 makes the route unconditional. If row 5 goes to A
        // unconditionally and then to B while column 12 is 1, it ends on B at 1 and on A at 0.
        if (o.selectorColumn != -1 &&
            globalSet->getParameterValue(part, o.selectorColumn) != o.selectorValue)
            continue;
        if (o.row < 0 || o.row >= rowCount || !moduleRows[o.row].instances)
            continue;
        const ModuleRow& r = moduleRows[o.row];
        for (int32_t k = 0; k < r.count; ++k)
            if (r.instances[k])
                r.instances[k]->setOutputBuffer(part, o.buffer, o.value);
    }
}

// Compares slot 0 only, so a row is found through its first instance and not through a later one.
int32_t ModuleRegistry_c::findRowOfModule(const Part_c* module) const {
    if (!module)
        return -1;
    for (int32_t i = 0; i < rowCount; ++i)
        if (moduleRows[i].instances && moduleRows[i].instances[0] == module)
            return i;
    return -1;
}

bool ModuleRegistry_c::nextRowInstance(RowWalk& walk, int32_t part, Part_c*& out) const {
    if (walk.row < 0 || walk.row >= rowCount || !moduleRows[walk.row].instances)
        return false;
    const ModuleRow& r = moduleRows[walk.row];
    while (walk.slot < r.count) {
        Part_c* p = r.instances[walk.slot];
        if (!p)
            return false; // a row ends at its first empty slot
        // The cursor moves before the test, so the next call resumes after the instance just
        // returned.
        ++walk.slot;
        if (p->getCurrentPart() == part) {
            out = p;
            return true;
        }
    }
    return false;
}

bool ModuleRegistry_c::findModuleInstance(RowWalk& walk, bool restart, int32_t part,
                                          const Part_c* module, Part_c*& out) const {
    if (restart) {
        if (!module)
            return false;
        // An unknown module gives row -1, which nextRowInstance answers with false.
        walk = RowWalk{findRowOfModule(module), 0};
    }
    return nextRowInstance(walk, part, out);
}

bool ModuleRegistry_c::getRowInstance(Part_c*& out, const Part_c* module, int32_t partIndex) const {
    const int32_t row = findRowOfModule(module);
    if (row < 0)
        return false;
    const ModuleRow& r = moduleRows[row];
    // With 16 parts, index 20 becomes slot 15 and -1 becomes slot 0. A row with fewer instances
    // than that slot fails below instead of falling back to another instance.
    const int32_t slot = std::clamp(partIndex, 0, std::max(0, partCount - 1));
    if (slot >= r.count)
        return false;
    out = r.instances[slot];
    return out != nullptr;
}

// Here `row` is a part's row in the shared set, matched against each instance's current part; it
// is not an index into moduleRows.
void ModuleRegistry_c::applyParameterToRow(Part_c* module, int32_t row, int32_t column) {
    RowWalk walk;
    Part_c* p = nullptr;
    for (bool restart = true; findModuleInstance(walk, restart, row, module, p); restart = false)
        p->applyParameter(column);
}

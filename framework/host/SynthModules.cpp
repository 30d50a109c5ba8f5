// The plug-in's module registry: rows of module instances, signal buffers and output routes.
// Registration and wiring run during open, before any processing; afterwards the tables are only
// read, on the GUI thread and through parameter and controller changes on the audio thread.
#include "framework/host/Synth.h"

#include <algorithm>
#include <new>

// Callers have checked that the table has room and that slot 0 is filled, since the type id is
// read from it. The row takes over the pointer array, which releaseModuleRows deletes.
int32_t Synth::addModuleRow(Part_c** instances, int32_t order, int32_t count) {
    ModuleRow& r = moduleRows[rowCount];
    r.instances = instances;
    r.typeId = instances[0]->getTypeId();
    r.order = order;
    r.count = count;
    return rowCount++;
}

// For modules embedded in an array of larger objects: strideBytes is the size of the enclosing
// object, not of the module. All slots are known at once, so the row is initialised here. outRow
// is written only on success.
bool Synth::registerModuleArray(int32_t& outRow, Part_c* first, ptrdiff_t strideBytes,
                                int32_t order, int32_t count) {
    if (!first || strideBytes <= 0 || count <= 0 || rowCount >= kMaxModuleRows)
        return false;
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

// Starts a row with slot 0 only; setModuleRowEntry supplies the others. With count 4,
// initialisation waits until slot 3 is set; with count 1 it happens here.
bool Synth::registerModuleRow(int32_t& outRow, Part_c* first, int32_t order, int32_t count) {
    if (!first || count <= 0 || rowCount >= kMaxModuleRows)
        return false;
    // The trailing parentheses null the slots, which the row walks rely on to recognise one not
    // yet filled.
    Part_c** instances = new (std::nothrow) Part_c*[count]();
    if (!instances)
        return false;
    instances[0] = first;
    outRow = addModuleRow(instances, order, count);
    if (count == 1)
        initModuleRow(outRow);
    return true;
}

bool Synth::setModuleRowEntry(int32_t row, int32_t slot, Part_c* instance) {
    if (row < 0 || row >= rowCount || !moduleRows[row].instances || !instance)
        return false;
    ModuleRow& r = moduleRows[row];
    if (slot < 0 || slot >= r.count)
        return false;
    r.instances[slot] = instance;
    // Rows are filled in rising slot order: the last slot completes the row.
    if (slot == r.count - 1)
        initModuleRow(row);
    return true;
}

// Each instance is attached before it defines its parameters, and gets the sample rate last. All
// instances of a row are handed the same sharedSet. Empty slots are skipped.
void Synth::initModuleRow(int32_t row) {
    if (row < 0 || row >= rowCount || !moduleRows[row].instances)
        return;
    ModuleRow& r = moduleRows[row];
    for (int32_t i = 0; i < r.count; ++i) {
        Part_c* p = r.instances[i];
        if (!p)
            continue;
        p->attach(this, &tuningTable);
        p->defineParameters(r.sharedSet, partCount);
        // While no rate is known, the instances are set up without one.
        if (sampleRateKnown.load())
            p->setSampleRate(synthSampleRate);
    }
}

// A later open registers the rows and the wiring again; each instance then takes the new set
// of its row, and the old one goes with its last holder.
void Synth::releaseModuleRows() {
    // Goes over the whole table, not just rowCount; deleting a null array does nothing. Only the
    // pointer arrays are freed here, not the modules they point to.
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

// The pointer leads into the table itself, so its contents are reset by releaseModuleRows.
const ModuleRow* Synth::getModuleRow(int32_t row) const {
    return row >= 0 && row < rowCount ? &moduleRows[row] : nullptr;
}

void Synth::setModuleInput(int32_t row, InBuffer2_c* buffer) {
    listModuleInput(row, buffer, &Part_c::setInputBuffer);
}

void Synth::setModuleSecondInput(int32_t row, InBuffer2_c* buffer) {
    listModuleInput(row, buffer, &Part_c::setSecondInputBuffer);
}

// Does two things: lists the buffer in signalBuffers, then hands it to the row's instances through
// the given setter. Row -1 asks for the listing alone. Only slots already filled receive the
// buffer, so a row must be complete before it is wired. When the list is full, neither step
// happens.
void Synth::listModuleInput(int32_t row, InBuffer2_c* buffer, void (Part_c::*hand)(InBuffer2_c*)) {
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

void Synth::addOutputRoute(const char* name, int32_t row, InBuffer2_c* buffer, int32_t value,
                           int32_t selectorColumn, int32_t selectorValue) {
    // A route counts as a repeat by row, buffer and selector; name and value are not compared, so
    // the first entry keeps its own.
    for (int32_t i = 0; i < routeCount; ++i) {
        const OutputRoute& o = outputRoutes[i];
        if (o.row == row && o.buffer == buffer && o.selectorColumn == selectorColumn &&
            o.selectorValue == selectorValue)
            return;
    }
    if (routeCount >= kMaxOutputRoutes)
        return;
    OutputRoute& o = outputRoutes[routeCount++];
    o.name = name ? name : "";
    o.row = row;
    o.buffer = buffer;
    o.value = value;
    o.selectorColumn = selectorColumn;
    o.selectorValue = selectorValue;
}

// A route with selectorColumn -1 always applies; any other applies only while the part's value in
// that column equals selectorValue. With two routes on one column for values 0 and 1, a part set
// to 1 takes just the second. A route that doesn't match undoes nothing.
void Synth::applyOutputRoutes(int32_t part) {
    if (!globalSet)
        return;
    // In table order, so a later route of the same row overrides an earlier one.
    for (int32_t i = 0; i < routeCount; ++i) {
        const OutputRoute& o = outputRoutes[i];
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

// Compares slot 0 only, so a module is found through the first instance of its row; one from a
// later slot gives -1.
int32_t Synth::findRowOfModule(const Part_c* module) const {
    if (!module)
        return -1;
    for (int32_t i = 0; i < rowCount; ++i)
        if (moduleRows[i].instances && moduleRows[i].instances[0] == module)
            return i;
    return -1;
}

// Row -1, as findRowOfModule returns for an unknown module, ends the walk at once. On false, out
// is left as it was.
bool Synth::nextRowInstance(RowWalk& walk, int32_t part, Part_c*& out) const {
    if (walk.row < 0 || walk.row >= rowCount || !moduleRows[walk.row].instances)
        return false;
    const ModuleRow& r = moduleRows[walk.row];
    while (walk.slot < r.count) {
        Part_c* p = r.instances[walk.slot];
        if (!p)
            return false; // a row ends at its first empty slot
        // Advanced before the test, so the next call resumes behind the instance just returned.
        ++walk.slot;
        if (p->getCurrentPart() == part) {
            out = p;
            return true;
        }
    }
    return false;
}

// The first call passes restart to place the walk at slot 0; later calls pass false and go on from
// the same walk, ignoring module.
bool Synth::findModuleInstance(RowWalk& walk, bool restart, int32_t part, const Part_c* module,
                               Part_c*& out) const {
    if (restart) {
        if (!module)
            return false;
        walk = RowWalk{findRowOfModule(module), 0};
    }
    return nextRowInstance(walk, part, out);
}

bool Synth::findHostParameterInstance(RowWalk& walk, bool restart, int32_t part, int32_t hostRow,
                                      Part_c*& out) const {
    if (restart) {
        // The entry must carry its own row number and a module; otherwise the walk does not start.
        if (!paramTable || hostRow < 0 || hostRow >= tableRows ||
            paramTable[hostRow].index != hostRow || !paramTable[hostRow].module)
            return false;
        walk = RowWalk{findRowOfModule(paramTable[hostRow].module), 0};
    }
    return nextRowInstance(walk, part, out);
}

// Here the part number is used directly as the slot, unlike the walks, which ask each instance for
// its current part. With 4 parts, index 9 becomes slot 3, and a row of one instance then gives
// false.
bool Synth::getRowInstance(Part_c*& out, const Part_c* module, int32_t partIndex) const {
    const int32_t row = findRowOfModule(module);
    if (row < 0)
        return false;
    const ModuleRow& r = moduleRows[row];
    const int32_t slot = std::clamp(partIndex, 0, std::max(0, partCount - 1));
    if (slot >= r.count)
        return false;
    // An empty slot sets out to null as well as returning false.
    out = r.instances[slot];
    return out != nullptr;
}

// row is the part number here: the walk compares it with each instance's current part. The module
// row comes from module.
void Synth::applyParameterToRow(Part_c* module, int32_t row, int32_t column) {
    RowWalk walk;
    Part_c* p = nullptr;
    for (bool restart = true; findModuleInstance(walk, restart, row, module, p); restart = false)
        p->applyParameter(column);
}

// Same walk, but the module row is found through the host parameter's table entry; column is that
// of the module, not the host row.
void Synth::applyHostParameterToRow(int32_t part, int32_t hostRow, int32_t column) {
    RowWalk walk;
    Part_c* p = nullptr;
    for (bool restart = true; findHostParameterInstance(walk, restart, part, hostRow, p);
         restart = false)
        p->applyParameter(column);
}

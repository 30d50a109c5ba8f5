// The plug-in's index of its modules: rows of instances that share one parameter set, the signal
// buffers handed to modules as inputs, and the output routes that pick each module's output
// buffer for a part.
//
// Threads: registration and wiring run during open, before any processing; afterwards the tables
// are only read, on the GUI thread and through parameter and controller changes on the audio
// thread.
#pragma once

#include "framework/params/Part.h"

#include <cstddef>
#include <cstdint>

class InBuffer2_c;
class NoteFreqTable_c;

// One registered module group.
struct ModuleRow {
    static constexpr uint32_t kBlankType = 0x20202020u; // four spaces until registered

    Part_c** instances = nullptr;
    uint32_t typeId = kBlankType;
    int32_t order = -1;
    int32_t count = 0;
    ParaSetCell sharedSet;
};

// Which module writes into which buffer, optionally only while a column of the product's global
// set has a given value.
struct OutputRoute {
    const char* name = "";
    int32_t row = -1;
    InBuffer2_c* buffer = nullptr;
    int32_t value = 0;
    int32_t selectorColumn = -1;
    int32_t selectorValue = 0;
};

// A walk over the instances of one row. Each walk keeps its own cursor, so a walk started inside
// another (a parameter change inside applyParameter) never cuts the outer one short.
struct RowWalk {
    int32_t row = -1;
    int32_t slot = 0;
};

class ModuleRegistry_c {
public:
    static constexpr int32_t kMaxRows = 160;
    static constexpr int32_t kMaxSignalBuffers = 128;
    static constexpr int32_t kMaxOutputRoutes = 224;

    // The instances attach to the owner; every row's set holds one row per part.
    ModuleRegistry_c(PartOwner_c& owner, int32_t partCount);
    ~ModuleRegistry_c();
    ModuleRegistry_c(const ModuleRegistry_c&) = delete;
    ModuleRegistry_c& operator=(const ModuleRegistry_c&) = delete;

    // The same member of count equal objects, strideBytes apart; the row is complete at once.
    bool registerModuleArray(int32_t& outRow, Part_c* first, ptrdiff_t strideBytes, int32_t order,
                             int32_t count);
    // The first slot now, the others through setModuleRowEntry, in rising slot order.
    bool registerModuleRow(int32_t& outRow, Part_c* first, int32_t order, int32_t count);
    bool setModuleRowEntry(int32_t row, int32_t slot, Part_c* instance);
    // Attaches every instance of the row and lets it define (or take) the row's set.
    void initModuleRow(int32_t row);
    // The buffer is listed for the chunks to start; a row of -1 only lists it.
    void setModuleInput(int32_t row, InBuffer2_c* buffer);
    void setModuleSecondInput(int32_t row, InBuffer2_c* buffer);
    void addOutputRoute(const char* name, int32_t row, InBuffer2_c* buffer, int32_t value,
                        int32_t selectorColumn, int32_t selectorValue);
    void applyOutputRoutes(int32_t part);
    // Every row, buffer and route goes; a later open registers them again, and each instance then
    // takes the new set of its row.
    void release();

    // The rate every instance takes now, and every instance registered later (when above 1000 Hz).
    void setSampleRate(float rate);
    // The route selectors' set: the product's global set.
    void setGlobalSet(Part_c* set) { globalSet = set; }
    Part_c* getGlobalSet() const { return globalSet; }
    // Handed to the instances as they attach.
    void setTuningTable(Tuning_c* table) { tuningTable = table; }

    // Lookups; any thread once open is done.
    int32_t findRowOfModule(const Part_c* module) const;
    bool nextRowInstance(RowWalk& walk, int32_t part, Part_c*& out) const;
    // restart: the walk begins at the row of the module; otherwise it goes on where it stood.
    bool findModuleInstance(RowWalk& walk, bool restart, int32_t part, const Part_c* module,
                            Part_c*& out) const;
    bool getRowInstance(Part_c*& out, const Part_c* module, int32_t partIndex) const;
    // Every instance of the module's group whose current part is row applies the column.
    void applyParameterToRow(Part_c* module, int32_t row, int32_t column);
    int32_t getModuleRowCount() const { return rowCount; }
    const ModuleRow* getModuleRow(int32_t row) const;
    int32_t getOutputRouteCount() const { return routeCount; }
    InBuffer2_c* const* getSignalBuffers() const { return signalBuffers; }
    int32_t getSignalBufferCount() const { return signalBufferCount; }

    template <typename F> void forEachModuleInstance(F&& f) {
        for (int32_t i = 0; i < rowCount; ++i) {
            const ModuleRow& r = moduleRows[i];
            for (int32_t k = 0; r.instances && k < r.count; ++k)
                if (r.instances[k])
                    f(*r.instances[k]);
        }
    }

private:
    int32_t addModuleRow(Part_c** instances, int32_t order, int32_t count);
    void listModuleInput(int32_t row, InBuffer2_c* buffer, void (Part_c::*hand)(InBuffer2_c*));

    PartOwner_c& owner;
    int32_t partCount = 0;
    float sampleRate = -1.0f;
    ModuleRow moduleRows[kMaxRows];
    int32_t rowCount = 0;
    InBuffer2_c* signalBuffers[kMaxSignalBuffers] = {};
    int32_t signalBufferCount = 0;
    OutputRoute outputRoutes[kMaxOutputRoutes];
    int32_t routeCount = 0;
    Part_c* globalSet = nullptr;
    Tuning_c* tuningTable = nullptr;
};

// The plug-in's index of its modules: rows of instances that share one parameter set, the signal
// buffers handed to modules as inputs, the output routes, and the host parameter rows that map
// host indices onto module columns.
#pragma once

#include "framework/params/Part.h"

#include <cstdint>

class InBuffer2_c;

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

// One row of the host parameter table, as the product supplies it.
struct HostParamRow {
    int32_t index = 0;        // must equal the row's position, or the row resolves to nothing
    const char* name = "";    // what the host sees; hidden rows carry "-"
    int32_t showReadout = 0;  // the row may be shown in the parameter readout
    int32_t part = -1;        // -1: the current part
    int32_t selector = 0;     // 0 none, 1..8 an entry of the selector table
    Part_c* module = nullptr; // null: unmapped
    int32_t column = -1;      // -1: unmapped
    int32_t readOnly = 0;     // the host setter ignores the row
};

// What a host row resolves to.
struct ResolvedParameter {
    Part_c* module = nullptr;
    int32_t column = -1;
    int32_t part = -1;
    bool mapped() const { return column >= 0; }
};

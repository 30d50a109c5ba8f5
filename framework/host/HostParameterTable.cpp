// The host parameter table: rows, aliases, selectors and the resolution of a row.
#include "framework/host/HostParameterTable.h"

#include "framework/params/Part.h"

#include <algorithm>
#include <new>

// Allocates nothing: until allocate succeeds, rows resolve to an empty result and getRow returns
// null. A negative row count becomes 0.
HostParameterTable_c::HostParameterTable_c(int32_t rows, int32_t visible, int32_t stride,
                                           int32_t partCount)
    : rows(std::max(0, rows)), visible(visible), stride(stride), partCount(partCount) {
    dummyParameter.defineOnOff("Dummy", 0);
}

HostParameterTable_c::~HostParameterTable_c() {
    release();
}

bool HostParameterTable_c::allocate() {
    release();
    // One row more than the table exposes: the alias functions accept the index equal to rows,
    // while getRow and resolve stop before it. The parentheses zero or default the parameter rows;
    // the alias entries are set to -1 below.
    paramTable = new (std::nothrow) HostParamRow[rows + 1]();
    aliasTable = new (std::nothrow) AliasEntry[rows + 1];
    if (!isAllocated())
        return false;
    for (int32_t i = 0; i <= rows; ++i)
        std::fill(std::begin(aliasTable[i].hostIndex), std::end(aliasTable[i].hostIndex), -1);
    return true;
}

// Nulling the pointers makes a repeated call harmless, which allocate and the destructor rely on.
void HostParameterTable_c::release() {
    delete[] aliasTable;
    aliasTable = nullptr;
    delete[] paramTable;
    paramTable = nullptr;
}

// Resets rows and aliases only; selectors and learn-exempt rows survive this and a load.
void HostParameterTable_c::clear() {
    if (!isAllocated())
        return;
    for (int32_t i = 0; i <= rows; ++i) {
        paramTable[i] = HostParamRow{};
        std::fill(std::begin(aliasTable[i].hostIndex), std::end(aliasTable[i].hostIndex), -1);
    }
}

// The data must hold at least rows entries. All are copied before any linking, since linkAliases
// compares a row with the whole table. The clear comes first because addAlias appends without
// looking for duplicates.
void HostParameterTable_c::load(const HostParamRow* data) {
    if (!isAllocated() || !data)
        return;
    clear();
    for (int32_t i = 0; i < rows; ++i)
        paramTable[i] = data[i];
    for (int32_t i = 0; i < rows; ++i)
        linkAliases(paramTable[i].module, paramTable[i].part, paramTable[i].column, i);
}

// Enters this row in the lists of its twins, not the reverse; load calls it for each row, so rows
// 3 and 8 end up in each other's list. Parts are compared as stored: -1 does not match part 0,
// even while part 0 is current.
void HostParameterTable_c::linkAliases(const Part_c* module, int32_t part, int32_t column,
                                       int32_t row) {
    if (!module || !isAllocated())
        return;
    for (int32_t j = 0; j < rows; ++j) {
        if (j == row)
            continue;
        const HostParamRow& other = paramTable[j];
        if (other.module != module || other.part != part || other.column != column)
            continue;
        if (!addAlias(j, row))
            return; // a full list ends the linking for this row
    }
}

bool HostParameterTable_c::addAlias(int32_t row, int32_t alias) {
    if (!aliasTable || row < 0 || row > rows)
        return false;
    for (int32_t& entry : aliasTable[row].hostIndex) {
        if (entry == -1) {
            entry = alias;
            return true;
        }
    }
    return false;
}

const int32_t* HostParameterTable_c::getAliases(int32_t row) const {
    if (!aliasTable || row < 0 || row > rows)
        return nullptr;
    return aliasTable[row].hostIndex;
}

ResolvedParameter HostParameterTable_c::resolve(int32_t row, int32_t currentPart) const {
    ResolvedParameter r;
    if (!paramTable || row < 0 || row >= rows || paramTable[row].index != row)
        return r;
    const HostParamRow& entry = paramTable[row];
    r.module = entry.module;
    r.column = entry.column;
    const int32_t part = entry.part == -1 ? currentPart : entry.part;
    // The inner max keeps the upper bound at 0 without parts, as clamp needs ordered bounds.
    r.part = std::clamp(part, 0, std::max(0, partCount - 1));
    // Selector numbers start at 1. The selector's own row is resolved for the same current part,
    // and its value shifts the column: column 10 with step 4 and value 2 gives 18. An unmapped
    // selector row counts as value 0.
    if (entry.selector >= 1 && entry.selector <= kSelectorCount) {
        const SelectorEntry& s = selectors[entry.selector - 1];
        if (s.hostIndex >= 0) {
            const ResolvedParameter by = resolve(s.hostIndex, currentPart);
            const int32_t value =
                by.mapped() && by.module ? by.module->getParameterValue(by.part, by.column) : 0;
            r.column += value * s.columnStep;
        }
    }
    return r;
}

// Unlike getRow, an outside row gets the answer of the nearest one; the check for an empty table
// keeps the clamp bounds ordered.
bool HostParameterTable_c::showsReadout(int32_t row) const {
    if (!paramTable || rows <= 0)
        return false;
    return paramTable[std::clamp(row, 0, rows - 1)].showReadout != 0;
}

const HostParamRow* HostParameterTable_c::getRow(int32_t row) const {
    return paramTable && row >= 0 && row < rows ? &paramTable[row] : nullptr;
}

// A negative host index switches the selector off, as resolve then leaves the column alone.
void HostParameterTable_c::setSelector(int32_t selector, int32_t hostIndex, int32_t columnStep) {
    if (selector >= 1 && selector <= kSelectorCount)
        selectors[selector - 1] = SelectorEntry{hostIndex, columnStep};
}

void HostParameterTable_c::setLearnExemptRows(int32_t first, int32_t second) {
    learnExemptRows[0] = first;
    learnExemptRows[1] = second;
}

bool HostParameterTable_c::isLearnExempt(int32_t row) const {
    return row == learnExemptRows[0] || row == learnExemptRows[1];
}

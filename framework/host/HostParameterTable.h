// The host parameter table: the product's rows that map host indices onto module columns, the
// aliases of each row (the other rows of the same module column), the selectors that move a row's
// column by another row's value, and the rows that the setter and learning leave alone. A host
// index is part x stride + row; rows below the visible count are the host's, the rest hidden.
//
// Threads: made and loaded during open; read afterwards by the host's GUI and automation threads,
// the editor and the audio thread.
#pragma once

#include "framework/params/Parameter.h"

#include <cstdint>

class Part_c;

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

class HostParameterTable_c {
public:
    static constexpr int32_t kSelectorCount = 8;
    static constexpr int32_t kAliasCount = 4;

    // rows: the table's length; visible: the rows of a part that the host sees; stride: host
    // indices per part. Rows resolve into parts 0 .. partCount - 1.
    HostParameterTable_c(int32_t rows, int32_t visible, int32_t stride, int32_t partCount);
    ~HostParameterTable_c();
    HostParameterTable_c(const HostParameterTable_c&) = delete;
    HostParameterTable_c& operator=(const HostParameterTable_c&) = delete;

    // Open makes the empty table, close frees it.
    bool allocate();
    void release();
    bool isAllocated() const { return paramTable && aliasTable; }

    // Copies the product's rows (getRowCount() of them) and links their aliases.
    void load(const HostParamRow* data);
    // Every row and alias back to empty.
    void clear();
    // The rows other than row that map the same module column of the same part take row as an
    // alias, until a list is full.
    void linkAliases(const Part_c* module, int32_t part, int32_t column, int32_t row);
    bool addAlias(int32_t row, int32_t alias);
    const int32_t* getAliases(int32_t row) const; // kAliasCount entries, -1 free

    // A part of -1 resolves to currentPart; a selector moves the column by its row's value.
    ResolvedParameter resolve(int32_t row, int32_t currentPart) const;
    bool showsReadout(int32_t row) const;
    // Null outside the table or while it is not made.
    const HostParamRow* getRow(int32_t row) const;

    int32_t getRowCount() const { return rows; }
    int32_t getVisibleRows() const { return visible; }
    int32_t getStride() const { return stride; }
    int32_t rowOf(int32_t hostIndex) const { return hostIndex % strideOrOne(); }
    int32_t partBlockOf(int32_t hostIndex) const { return hostIndex / strideOrOne(); }
    // A host index the host sees and may automate: a visible row of some part.
    bool isVisible(int32_t hostIndex) const { return hostIndex >= 0 && rowOf(hostIndex) < visible; }

    // selector 1..8: the host row whose value, times columnStep, moves the column.
    void setSelector(int32_t selector, int32_t hostIndex, int32_t columnStep);
    // Announces program file saves and loads; the host setter ignores it.
    void setNotificationRow(int32_t row) { notificationRow = row; }
    int32_t getNotificationRow() const { return notificationRow; }
    // Rows whose automation offers no learning target.
    void setLearnExemptRows(int32_t first, int32_t second);
    bool isLearnExempt(int32_t row) const;
    bool hasLearnExemptRows() const { return learnExemptRows[0] >= 0 || learnExemptRows[1] >= 0; }
    const int32_t (&getLearnExemptRows() const)[2] { return learnExemptRows; }
    // Answers for rows that map to no module.
    const Parameter_c& getUnmappedParameter() const { return dummyParameter; }

private:
    struct AliasEntry {
        int32_t hostIndex[kAliasCount];
    };
    struct SelectorEntry {
        int32_t hostIndex = -1;
        int32_t columnStep = 0;
    };
    int32_t strideOrOne() const { return stride > 0 ? stride : 1; }

    int32_t rows = 0;
    int32_t visible = 0;
    int32_t stride = 0;
    int32_t partCount = 0;
    HostParamRow* paramTable = nullptr;
    AliasEntry* aliasTable = nullptr;
    SelectorEntry selectors[kSelectorCount];
    int32_t notificationRow = -1;
    int32_t learnExemptRows[2] = {-1, -1};
    Parameter_c dummyParameter;
};

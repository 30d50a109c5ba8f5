// Coded list texts: the row walk, padding and the owned texts.
#include "framework/params/CodedEnuData.h"

#include "framework/params/Parameter.h"

#include <cstring>
#include <new>

namespace {

// The row after the one that starts at `start`, found by the row's own terminator, so a row with
// fewer or more alternative names than the first cannot shift every row after it. -1 when the row
// has no terminator within the most names a row may hold.
int32_t nextRow(const char* const* table, int32_t start) {
    for (int32_t i = 1; i <= CodedEnuData_c::kMaxAliases + 1; ++i) {
        if (!table[start + i])
            return start + i + 1;
    }
    return -1;
}

// Copies at most width characters of the name and fills the rest of the slot with blanks.
void fillSlot(char* slot, const char* name, int32_t width) {
    int32_t n = 0;
    if (name) {
        for (; n < width && name[n] != 0; ++n)
            slot[n] = name[n];
    }
    std::memset(slot + n, ' ', size_t(width - n));
}

} // namespace

CodedEnuData_c::CodedEnuData_c(const char* const* table) {
    build(table);
}

CodedEnuData_c::~CodedEnuData_c() {
    release();
}

void CodedEnuData_c::release() {
    if (aliasLists) {
        for (char** list = aliasLists; *list; ++list)
            delete[] * list;
        delete[] aliasLists;
        aliasLists = nullptr;
    }
    delete[] text;
    text = nullptr;
    aliasCount = 0;
    rowCount = 0;
    width = 0;
}

int32_t CodedEnuData_c::countColumns(const char* const* table) const {
    if (!table || !table[0])
        return 0;
    int32_t n = 0;
    while (n < kMaxAliases && table[n + 1])
        ++n;
    return n;
}

int32_t CodedEnuData_c::countRows(const char* const* table) {
    aliasCount = countColumns(table);
    if (!table)
        return 0;
    int32_t rows = 0;
    for (int32_t start = 0; rows < kMaxRows && table[start]; ++rows) {
        const int32_t next = nextRow(table, start);
        if (next < 0)
            break; // a row without terminator ends the table; the rows before it stand
        start = next;
    }
    return rows;
}

void CodedEnuData_c::build(const char* const* table) {
    release();
    if (!table || !table[0])
        return;
    const size_t firstLength = std::strlen(table[0]);
    width = int32_t(firstLength < size_t(kParamTextMax) ? firstLength : size_t(kParamTextMax));
    if (width == 0)
        return;
    rowCount = countRows(table);
    if (rowCount == 0)
        return;
    const size_t textSize = size_t(rowCount) * size_t(width) + 1;

    text = new (std::nothrow) char[textSize];
    if (!text)
        return;
    for (int32_t r = 0, start = 0; r < rowCount; ++r, start = nextRow(table, start))
        fillSlot(text + size_t(r) * size_t(width), table[start], width);
    text[textSize - 1] = 0;

    if (aliasCount == 0)
        return;
    // Null-filled first: a failed allocation below leaves a terminated array.
    aliasLists = new (std::nothrow) char*[size_t(aliasCount) + 1]();
    if (!aliasLists)
        return;
    for (int32_t i = 0; i < aliasCount; ++i) {
        char* list = new (std::nothrow) char[textSize];
        if (!list)
            return;
        for (int32_t r = 0, start = 0; r < rowCount; ++r, start = nextRow(table, start)) {
            const int32_t terminator = nextRow(table, start) - 1;
            const char* name = start + 1 + i < terminator ? table[start + 1 + i] : nullptr;
            fillSlot(list + size_t(r) * size_t(width), name, width);
        }
        list[textSize - 1] = 0;
        aliasLists[i] = list;
    }
}

const char* const* CodedEnuData_c::getAliasLists() const {
    if (!aliasLists || !aliasLists[0])
        return nullptr;
    return aliasLists;
}

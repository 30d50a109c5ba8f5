// Builds a list parameter's fixed-width entry text and its alias texts from a readable row table,
// in which each entry is written once with its alternative names beside it.
//
// Row table: text pointers, row after row; a row is the entry's name, its alternative names and a
// null pointer. The first row decides the number of alternative names (at most 10) and, by the
// length of its name, the entry width. The table ends with a null name or after 256 rows.
#pragma once

#include <cstdint>

class CodedEnuData_c {
public:
    static constexpr int32_t kMaxAliases = 10;
    static constexpr int32_t kMaxRows = 256;

    CodedEnuData_c() = default;
    explicit CodedEnuData_c(const char* const* table);
    virtual ~CodedEnuData_c();
    CodedEnuData_c(const CodedEnuData_c&) = delete;
    CodedEnuData_c& operator=(const CodedEnuData_c&) = delete;

    // Names are cut to the width or padded with blanks; a row with fewer alternative names than
    // the first gets blank slots, one with more has the extra ones ignored. A failed allocation
    // stops the build where it happened; what was built stays usable.
    virtual void build(const char* const* table);
    // The list text, or null before a build.
    virtual const char* getText() const { return text; }
    virtual int32_t getRowCount() const { return rowCount; }
    // The null-terminated alias texts, or null when there is none.
    virtual const char* const* getAliasLists() const;
    // Stores the alias count, then counts the rows.
    virtual int32_t countRows(const char* const* table);
    virtual int32_t countColumns(const char* const* table) const;

    int32_t getAliasCount() const { return aliasCount; }
    int32_t getWidth() const { return width; }

private:
    void release();

    char* text = nullptr;
    char** aliasLists = nullptr;
    int32_t aliasCount = 0;
    int32_t rowCount = 0;
    int32_t width = 0;
};

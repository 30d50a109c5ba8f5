// The parameter set of one module type: a grid of cells, one row per part and one column per
// parameter, and the parameter record that carries one row as bytes.
//
// Record layout (32-bit little-endian words): type code, total size in bytes including the 12-byte
// header, order word (0 here), then one entry per column: a list or text entry is a length L (the
// text length + 1 rounded up to a multiple of 4) and L bytes of zero-terminated text, a float array
// is a count n and n floats, every other column one signed value.
#pragma once

#include "framework/params/Parameter.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ByteWriter;

// A 4-character code as a number whose high byte is the first character; stored as a little-endian
// word, "SYG0" lies on disk as the bytes "0GYS".
constexpr uint32_t typeCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

class ParaSet_c {
public:
    ParaSet_c(uint32_t typeId, int32_t rows, int32_t columns);
    virtual ~ParaSet_c();
    ParaSet_c(const ParaSet_c&) = delete;
    ParaSet_c& operator=(const ParaSet_c&) = delete;

    // A record of the row; getChunkSize is exactly what writeChunk writes while no cell changes.
    virtual int32_t getChunkSize(int32_t row) const;
    // Writes at most capacity bytes and returns the record's size, or 0 when it does not fit (a
    // text may have grown since the caller asked for the size).
    virtual int32_t writeChunk(uint8_t* out, int32_t capacity, int32_t row) const;
    // size: the bytes the caller really holds, no more than the record's own size word. Returns
    // size (0 without cells).
    virtual int32_t readChunk(const uint8_t* data, int32_t size, int32_t row);
    virtual void setLocked(bool flag) { locked = flag; }

    bool isValid() const { return valid; }
    bool isInitialised() const { return initialised; }
    bool isLocked() const { return locked; }
    uint32_t getTypeId() const { return typeId; }
    // Rises after every change made through the set (its setters, resets, row copies and record
    // reads), so that what a reader derived from the cells can tell it is stale. Writes through
    // a row pointer from getRow are not counted.
    uint32_t getChangeCount() const { return changes.load(std::memory_order_acquire); }
    int32_t getRows() const { return rows; }
    int32_t getColumns() const { return columns; }

    Parameter_c* getRow(int32_t row) const;
    void replicateFirstRow();
    void resetRow(int32_t row);

    void setNormalized(int32_t row, int32_t column, float position);
    void setValue(int32_t row, int32_t column, int32_t v);
    void setMax(int32_t row, int32_t column, int32_t maximum);
    void setString(int32_t row, int32_t column, const char* text);
    void getString(int32_t row, int32_t column, char* out) const; // out: kTextSize chars
    float getNormalized(int32_t row, int32_t column) const;
    int32_t getValue(int32_t row, int32_t column) const;
    bool isOn(int32_t row, int32_t column) const;
    float getReal(int32_t row, int32_t column) const;
    float getGain(int32_t row, int32_t column) const;
    float getDefaultNormalized(int32_t row, int32_t column) const;
    int32_t findListValue(int32_t row, int32_t column, const char* text) const;
    void getLabel(int32_t row, int32_t column, char* out) const; // out: 24 chars
    void getName(int32_t row, int32_t column, char* out) const;  // out: 24 chars
    const char* getNamePtr(int32_t row, int32_t column) const;
    void getDisplay(int32_t row, int32_t column, char* out, int32_t length) const;
    void getDefinition(int32_t row, int32_t column, ParameterDefinition& out) const;

private:
    static constexpr int32_t kLabelLength = 24;

    bool hasCells() const { return parameters != nullptr && rowTable != nullptr; }
    int32_t clampRow(int32_t row) const;
    Parameter_c* cell(int32_t row, int32_t column) const;
    template <typename T>
    T cellOr(int32_t row, int32_t column, T (Parameter_c::*get)() const, T neutral) const {
        const Parameter_c* p = cell(row, column);
        return p ? (p->*get)() : neutral;
    }
    bool writeRecord(ByteWriter& out, int32_t row) const;
    // After the cells are written: a reader that sees the new count sees the new cells.
    void changed() { changes.fetch_add(1, std::memory_order_release); }

    std::unique_ptr<Parameter_c[]> parameters;
    int32_t rows = 0;
    int32_t lastRow = -1;
    bool valid = false;
    bool initialised = false;
    RelaxedAtomic<bool> locked{false};
    uint32_t typeId;
    int32_t columns = 0;
    std::unique_ptr<Parameter_c*[]> rowTable;
    std::atomic<uint32_t> changes{0};
};

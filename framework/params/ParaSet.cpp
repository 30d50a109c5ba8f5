// Parameter sets: the grid of cells, row replication, resets and the parameter record.
#include "framework/params/ParaSet.h"

#include "framework/core/ByteStream.h"
#include "framework/core/Clamp.h"

#include <cstring>
#include <new>

namespace {

constexpr size_t kHeaderBytes = 12; // type code, size, order
constexpr size_t kSizeWordOffset = 4;

void writeTextEntry(ByteWriter& out, const char* text) {
    const size_t length = std::strlen(text);
    const size_t padded = (length + 1 + 3) & ~size_t(3);
    out.writeU32(uint32_t(padded));
    out.writeBytes(text, length);
    out.writeZeros(padded - length);
}

bool isTextEntry(int32_t kind) {
    return kind == kParamList || kind == kParamText;
}

} // namespace

ParaSet_c::ParaSet_c(uint32_t id, int32_t rowCount, int32_t columnCount) : typeId(id) {
    if (rowCount < 1)
        return;
    if (columnCount < 0)
        columnCount = 0;
    const size_t cells = size_t(rowCount) * size_t(columnCount);
    parameters.reset(new (std::nothrow) Parameter_c[cells]);
    rowTable.reset(new (std::nothrow) Parameter_c*[size_t(rowCount)]);
    if (!parameters || !rowTable) {
        parameters.reset();
        rowTable.reset();
        return;
    }
    rows = rowCount;
    lastRow = rows - 1;
    columns = columnCount;
    for (int32_t r = 0; r < rows; ++r)
        rowTable[r] = parameters.get() + size_t(r) * size_t(columns);
    valid = columns > 0;
}

ParaSet_c::~ParaSet_c() = default;

int32_t ParaSet_c::clampRow(int32_t row) const {
    clampInPlace(row, 0, lastRow);
    return row;
}

Parameter_c* ParaSet_c::getRow(int32_t row) const {
    if (!hasCells() || row < 0 || row >= rows)
        return nullptr;
    return rowTable[row];
}

Parameter_c* ParaSet_c::cell(int32_t row, int32_t column) const {
    Parameter_c* first = getRow(row);
    if (!first || columns <= 0)
        return nullptr;
    clampInPlace(column, 0, columns - 1);
    return first + column;
}

// Each copy owns its float array (a cell's copy assignment duplicates it), so rows never share one.
void ParaSet_c::replicateFirstRow() {
    if (!hasCells())
        return;
    for (int32_t r = 1; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c)
            rowTable[r][c] = rowTable[0][c];
    }
    initialised = true;
    changed();
}

void ParaSet_c::resetRow(int32_t row) {
    if (!hasCells() || locked)
        return;
    Parameter_c* first = rowTable[clampRow(row)];
    for (int32_t c = 0; c < columns; ++c)
        first[c].reset();
    changed();
}

bool ParaSet_c::writeRecord(ByteWriter& out, int32_t row) const {
    const Parameter_c* first = rowTable[clampRow(row)];
    out.writeU32(typeId);
    out.writeU32(0); // size, patched by the writer once known
    out.writeU32(0); // order, the program packer's to fill
    char text[kTextSize];
    for (int32_t c = 0; c < columns; ++c) {
        const Parameter_c& p = first[c];
        switch (p.getKind()) {
        case kParamList:
            p.getListEntryText(text);
            writeTextEntry(out, text);
            break;
        case kParamText:
            p.getString(text);
            writeTextEntry(out, text);
            break;
        case kParamFloatArray: {
            const int32_t n = p.getFloatCount();
            out.writeU32(uint32_t(n));
            for (int32_t j = 0; j < n; ++j)
                out.writeF32(p.getFloat(j));
            break;
        }
        default:
            out.writeI32(p.getValue());
            break;
        }
    }
    return out.ok() && out.position() <= size_t(INT32_MAX);
}

int32_t ParaSet_c::getChunkSize(int32_t row) const {
    if (!hasCells())
        return 0;
    ByteWriter counter = ByteWriter::counter();
    return writeRecord(counter, row) ? int32_t(counter.position()) : 0;
}

int32_t ParaSet_c::writeChunk(uint8_t* out, int32_t capacity, int32_t row) const {
    if (!out || !hasCells() || capacity <= 0)
        return 0;
    ByteWriter writer(out, size_t(capacity));
    if (!writeRecord(writer, row))
        return 0;
    const size_t size = writer.position();
    writer.patchU32(kSizeWordOffset, uint32_t(size));
    return int32_t(size);
}

// Every length in the record is checked against the bytes really left before it is used; the
// first entry that does not fit ends the reading, and the columns from there on stay as they are.
int32_t ParaSet_c::readChunk(const uint8_t* data, int32_t size, int32_t row) {
    if (!hasCells())
        return 0;
    if (locked || columns == 0 || !data || size <= 0)
        return size;
    Parameter_c* first = rowTable[clampRow(row)];
    ByteReader in(data, size_t(size) & ~size_t(3)); // whole words only
    if (!in.skip(kHeaderBytes))
        return size;
    char text[kTextSize];
    for (int32_t c = 0; c < columns; ++c) {
        Parameter_c& p = first[c];
        const int32_t kind = p.getKind();
        uint32_t word = 0;
        if (!in.readU32(word))
            break;
        if (isTextEntry(kind)) {
            const uint32_t length = word;
            if (length % 4 != 0 || length > in.remaining())
                break;
            const uint8_t* bytes = in.take(length);
            p.reset();
            if (length > 0) {
                size_t n = 0;
                while (n < length && n < size_t(kParamTextMax) && bytes[n] != 0) {
                    text[n] = static_cast<char>(bytes[n]);
                    ++n;
                }
                text[n] = 0;
                if (kind == kParamList)
                    p.setListText(text);
                else
                    p.setString(text);
            }
        } else if (kind == kParamFloatArray) {
            const uint64_t count = word;
            if (count * 4 > in.remaining())
                break;
            p.reset();
            // Floats past the cell's own elements are skipped rather than piled onto its last one.
            const uint64_t own = uint64_t(p.getFloatCount());
            const uint64_t applied = count < own ? count : own;
            for (uint64_t j = 0; j < applied; ++j) {
                float x = 0.0f;
                in.readF32(x);
                p.setFloat(int32_t(j), x);
            }
            in.skip(size_t((count - applied) * 4));
        } else {
            p.setValue(static_cast<int32_t>(word));
        }
    }
    changed();
    return size;
}

void ParaSet_c::setNormalized(int32_t row, int32_t column, float position) {
    if (Parameter_c* p = cell(row, column)) {
        p->setNormalized(position);
        changed();
    }
}

void ParaSet_c::setValue(int32_t row, int32_t column, int32_t v) {
    if (Parameter_c* p = cell(row, column)) {
        p->setValue(v);
        changed();
    }
}

void ParaSet_c::setMax(int32_t row, int32_t column, int32_t maximum) {
    if (Parameter_c* p = cell(row, column)) {
        p->setMax(maximum);
        changed();
    }
}

void ParaSet_c::setString(int32_t row, int32_t column, const char* text) {
    if (Parameter_c* p = cell(row, column)) {
        p->setString(text);
        changed();
    }
}

void ParaSet_c::getString(int32_t row, int32_t column, char* out) const {
    if (!out)
        return;
    out[0] = 0;
    if (const Parameter_c* p = cell(row, column))
        p->getString(out);
}

float ParaSet_c::getNormalized(int32_t row, int32_t column) const {
    return cellOr(row, column, &Parameter_c::getNormalized, 0.0f);
}

int32_t ParaSet_c::getValue(int32_t row, int32_t column) const {
    return cellOr(row, column, &Parameter_c::getValue, 0);
}

bool ParaSet_c::isOn(int32_t row, int32_t column) const {
    return cellOr(row, column, &Parameter_c::isOn, false);
}

float ParaSet_c::getReal(int32_t row, int32_t column) const {
    return cellOr(row, column, &Parameter_c::getReal, 0.0f);
}

float ParaSet_c::getGain(int32_t row, int32_t column) const {
    return cellOr(row, column, &Parameter_c::getGain, 0.0f);
}

float ParaSet_c::getDefaultNormalized(int32_t row, int32_t column) const {
    return cellOr(row, column, &Parameter_c::getDefaultNormalized, 0.0f);
}

int32_t ParaSet_c::findListValue(int32_t row, int32_t column, const char* text) const {
    const Parameter_c* p = cell(row, column);
    return p ? p->findListValue(text) : 0;
}

void ParaSet_c::getLabel(int32_t row, int32_t column, char* out) const {
    if (const Parameter_c* p = cell(row, column))
        p->getLabel(out, kLabelLength);
}

void ParaSet_c::getName(int32_t row, int32_t column, char* out) const {
    if (const Parameter_c* p = cell(row, column))
        p->getName(out, kLabelLength);
}

const char* ParaSet_c::getNamePtr(int32_t row, int32_t column) const {
    const Parameter_c* p = cell(row, column);
    return p ? p->getNamePtr() : Parameter_c::emptyText();
}

void ParaSet_c::getDisplay(int32_t row, int32_t column, char* out, int32_t length) const {
    if (const Parameter_c* p = cell(row, column))
        p->getDisplay(out, length);
}

void ParaSet_c::getDefinition(int32_t row, int32_t column, ParameterDefinition& out) const {
    if (const Parameter_c* p = cell(row, column))
        p->getDefinition(out);
}

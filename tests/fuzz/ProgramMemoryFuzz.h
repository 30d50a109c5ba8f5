// What the program memory fuzzer and its seed writer share: the rows a program is read into,
// two sets of one type told apart by their order numbers, as two wave sets are, and a set of
// another type.
#pragma once

#include "framework/storage/ProgramMemory.h"
#include "tests/fuzz/ParamRecordSet.h"

#include <memory>

namespace fuzzprogram {

// A tag that no row has and that the load skips.
constexpr uint32_t kSkippedTag = typeCode("SKIP");

// Whether bytes are a program the loaders take: records of at least their 12-byte header, none
// running past the bytes, stepped by whole words, the last ending at the end.
inline bool wholeRecords(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    while (size - at >= 12) {
        const uint32_t length = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 |
                                uint32_t(bytes[at + 6]) << 16 | uint32_t(bytes[at + 7]) << 24;
        if (length < 12 || length > size - at)
            return false;
        at += length / 4 * 4;
    }
    return at == size;
}

struct Rows {
    std::unique_ptr<ParaSet_c> first = fuzzset::make();
    std::unique_ptr<ParaSet_c> second = fuzzset::make();
    std::unique_ptr<ParaSet_c> other = std::make_unique<ParaSet_c>(typeCode("OTH0"), 2, 2);
    ProgramRow rows[3];
    Rows() {
        Parameter_c* row = other->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[1].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        other->replicateFirstRow();
        rows[0] = {first.get(), first->getTypeId(), 0};
        rows[1] = {second.get(), second->getTypeId(), 1};
        rows[2] = {other.get(), other->getTypeId(), 7};
    }
};

} // namespace fuzzprogram

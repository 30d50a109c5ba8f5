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

// libFuzzer target for program memories: any bytes a host or file hands over are stored exactly
// when their size is 1..512000; they load exactly when they are whole records, leaving every cell
// in range, and otherwise leave the rows as they were; a walk ends at a record no row takes only
// for a tag that no row has; the loaded rows then pack into a program that loads back to the same
// program.
#include "tests/fuzz/ProgramMemoryFuzz.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <cstring>
#include <vector>

using fuzzreader::check;

namespace {

void checkCells(const ParaSet_c& set) {
    char out[kTextSize];
    for (int32_t c = 0; c < set.getColumns(); ++c) {
        ParameterDefinition d;
        set.getDefinition(0, c, d);
        const int32_t v = set.getValue(0, c);
        check(v >= d.minimum && v <= d.maximum);
        std::memset(out, 0x55, sizeof out);
        set.getDisplay(0, c, out, sizeof out);
        check(std::memchr(out, 0, sizeof out) != nullptr);
    }
}

std::vector<uint8_t> packed(ProgramMemory_c& memory, fuzzprogram::Rows& r) {
    const uint8_t* bytes = nullptr;
    const int32_t size = memory.packAndHandOut(0, 0, r.rows, 3, &bytes);
    check(size > 0 && bytes != nullptr);
    return std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ProgramMemory_c memory;
    check(memory.allocate(1));
    const int32_t n =
        size > size_t(ProgramMemory_c::kMaxBytes) ? ProgramMemory_c::kMaxBytes + 1 : int32_t(size);
    const bool stored = memory.store(0, data, n);
    check(stored == (n >= 1 && n <= ProgramMemory_c::kMaxBytes));
    if (!stored)
        return 0;

    fuzzprogram::Rows r;
    r.first->setValue(0, 3, 1234);
    r.other->setValue(0, 1, 9);
    const std::vector<uint8_t> before = packed(memory, r);
    check(memory.store(0, data, n));
    const auto skipped = [](uint32_t tag) { return tag == fuzzprogram::kSkippedTag; };
    const ProgramMemory_c::LoadResult result = memory.load(0, 0, r.rows, 3, skipped);
    check(result.loaded == fuzzprogram::wholeRecords(data, size_t(n)));
    if (!result.loaded) {
        check(!result.mismatch);
        check(packed(memory, r) == before);
        return 0;
    }
    if (result.mismatch) {
        check(result.tag != fuzzprogram::kSkippedTag);
        for (const ProgramRow& row : r.rows)
            check(row.typeId != result.tag || row.order != result.order);
    }
    for (const ProgramRow& row : r.rows)
        checkCells(*row.set);

    const std::vector<uint8_t> first = packed(memory, r);
    fuzzprogram::Rows again;
    check(memory.load(0, 0, again.rows, 3, nullptr).loaded);
    check(packed(memory, again) == first);
    return 0;
}

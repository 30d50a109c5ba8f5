// libFuzzer target for program memories: any bytes a host or file hands over are stored exactly
// when their size is 1..512000, load into the rows leaving every cell in range, and a walk ends
// at a record no row takes only for a tag that no row has; the loaded rows then pack into a
// program that loads back to the same program.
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
    const auto skipped = [](uint32_t tag) { return tag == fuzzprogram::kSkippedTag; };
    const ProgramMemory_c::LoadResult result = memory.load(0, 0, r.rows, 3, skipped);
    check(result.loaded);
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

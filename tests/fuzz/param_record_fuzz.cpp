// libFuzzer target for the parameter record reader: any bytes read into a set must leave every
// cell in range, display within its buffer, and write a record that reads back to itself.
#include "tests/fuzz/ParamRecordSet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

std::vector<uint8_t> writeRow(const ParaSet_c& set, int32_t row) {
    std::vector<uint8_t> out(size_t(set.getChunkSize(row)));
    check(set.writeChunk(out.data(), int32_t(out.size()), row) == int32_t(out.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto set = fuzzset::make();
    const int32_t n = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    check(set->readChunk(data, n, 0) == n);

    char out[kTextSize];
    for (int32_t c = 0; c < fuzzset::kColumns; ++c) {
        ParameterDefinition d;
        set->getDefinition(0, c, d);
        const int32_t v = set->getValue(0, c);
        check(v >= d.minimum && v <= d.maximum);
        const float position = set->getNormalized(0, c);
        check(position >= 0.0f && position <= 1.0f + 1e-6f);
        std::memset(out, 0x55, sizeof out);
        set->getDisplay(0, c, out, sizeof out);
        check(std::memchr(out, 0, sizeof out) != nullptr);
        set->getString(0, c, out);
        check(std::strlen(out) <= size_t(kParamTextMax));
    }

    const std::vector<uint8_t> first = writeRow(*set, 0);
    check(set->readChunk(first.data(), int32_t(first.size()), 1) == int32_t(first.size()));
    check(writeRow(*set, 1) == first);
    return 0;
}

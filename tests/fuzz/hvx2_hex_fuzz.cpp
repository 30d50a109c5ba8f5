// libFuzzer target for the stored controller assignments: a hex text under "KovraHVX2" loads
// exactly when its bytes begin with a header of the set (its type code and a size word of at
// least the header) and hold every byte the size word claims; every cell stays in range, "On/Off"
// and "Mode" are off, and what the set then stores loads into a fresh set as the same record.
#include "tests/fuzz/HVX2Fuzz.h"

#include <string_view>

using fuzzreader::check;

namespace {

constexpr size_t kHeaderBytes = 12;

bool spellsWholeRecord(std::string_view hex, uint32_t tag) {
    if (hex.size() > OsLib_c::kMaxHexTextLength || hex.size() / 2 < kHeaderBytes)
        return false;
    uint8_t bytes[kHeaderBytes];
    for (size_t i = 0; i < kHeaderBytes; ++i) {
        const int high = os::hexDigitValue(hex[2 * i]);
        const int low = os::hexDigitValue(hex[2 * i + 1]);
        bytes[i] = uint8_t((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
    }
    const uint32_t claimed = fuzzhvx::wordAt(bytes, 4);
    return fuzzhvx::wordAt(bytes, 0) == tag && claimed >= kHeaderBytes && claimed <= hex.size() / 2;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzreader::useOwnConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view hex = fuzzreader::bytesOf(data, size);
    fuzzreader::storeText("KovraHVX2", hex);

    fuzzhvx::Assignments a;
    const bool loaded = a.set.loadFromRegistry();
    check(loaded == spellsWholeRecord(hex, a.set.getTypeId()));
    check(a.set.getParameterValue(0, HVX2_c::kOnOff) == 0);
    check(a.set.getParameterValue(0, HVX2_c::kMode) == HVX2_c::kModeOff && !a.set.isLearnOn());
    fuzzhvx::checkCells(a.set);

    check(a.set.saveToRegistry());
    fuzzhvx::Assignments next;
    check(next.set.loadFromRegistry());
    check(fuzzhvx::recordOf(next.set) == fuzzhvx::recordOf(a.set));
    return 0;
}

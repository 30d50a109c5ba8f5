// libFuzzer target for the stored system settings: any hex text under the set's value name loads
// exactly when it spells a whole record of the set, leaves every cell in range, and what the set
// then writes back to the store loads into a fresh set as the same record.
#include "framework/params/GlobalSettings.h"
#include "platform/os/Hex.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <cstring>
#include <string_view>
#include <vector>

using fuzzreader::check;

namespace {

constexpr size_t kHeaderBytes = 12;

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
        word |= uint32_t(bytes[offset + i]) << (8 * i);
    return word;
}

// What the store's hex rule and the record header promise, worked out on their own.
bool spellsRecord(std::string_view hex, uint32_t tag) {
    if (hex.size() > OsLib_c::kMaxHexTextLength)
        return false;
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = os::hexDigitValue(hex[2 * i]);
        const int low = os::hexDigitValue(hex[2 * i + 1]);
        bytes[i] = uint8_t((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
    }
    if (bytes.size() < kHeaderBytes || wordAt(bytes, 0) != tag)
        return false;
    const uint32_t size = wordAt(bytes, 4);
    return size >= kHeaderBytes && size <= bytes.size();
}

std::vector<uint8_t> recordOf(const SysGlo_c& settings) {
    const ParaSet_c* set = settings.getParameterSet();
    std::vector<uint8_t> out(size_t(set->getChunkSize(0)));
    check(set->writeChunk(out.data(), int32_t(out.size()), 0) == int32_t(out.size()));
    return out;
}

void checkCells(const SysGlo_c& settings) {
    char out[kTextSize];
    for (int32_t c = 0; c < SysGlo_c::kColumnCount; ++c) {
        ParameterDefinition d;
        settings.getParameterDefinition(0, c, d);
        const int32_t v = settings.getParameterValue(0, c);
        check(v >= d.minimum && v <= d.maximum);
        std::memset(out, 0x55, sizeof out);
        settings.getParameterDisplay(0, c, out, sizeof out);
        check(std::memchr(out, 0, sizeof out) != nullptr);
        settings.getParameterString(0, c, out);
        check(std::strlen(out) <= size_t(kParamTextMax));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzreader::useOwnConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view hex = fuzzreader::bytesOf(data, size);
    fuzzreader::storeText("KovraSysGlo", hex);

    ParaSetCell cell;
    SysGlo_c settings("Kovra");
    settings.defineGlobalParameters(cell);
    const bool loaded = settings.loadFromRegistry();
    check(loaded == spellsRecord(hex, settings.getTypeId()));
    check(settings.isLoaded() == loaded && settings.isSavingEnabled() && !settings.isDirty());
    checkCells(settings);

    settings.markDirty();
    check(settings.flushIfDirty());
    ParaSetCell nextCell;
    SysGlo_c next("Kovra");
    next.defineGlobalParameters(nextCell);
    check(next.loadFromRegistry());
    check(recordOf(next) == recordOf(settings));
    return 0;
}

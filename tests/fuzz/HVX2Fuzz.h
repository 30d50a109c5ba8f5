// What the controller-assignment fuzzers share: a set with a plug-in that asks nothing of the
// test, its record, and the check that every cell is in range after a read.
#pragma once

#include "framework/control/HVX2.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <cstring>
#include <vector>

namespace fuzzhvx {

// Gives fixed answers and keeps no state, so the result of a fuzz run depends on its input alone.
class QuietPlugin : public HVX2Owner_c {
public:
    bool controllerMayReach(int32_t, int32_t) const override { return true; }
    bool postControllerModeChange(int32_t, int32_t) override { return true; }
    bool runModuleFile(Part_c*, int32_t, int32_t, const char*) override { return false; }
    void controllerSettingsChanged() override {}
};

// The plug-in is declared before the set because the set is built with its address.
struct Assignments {
    QuietPlugin plugin;
    HVX2_c set{&plugin, "Kovra"};
    ParaSetCell cell;
    Assignments() { set.defineGlobalParameters(cell); }
};

inline std::vector<uint8_t> recordOf(const HVX2_c& hvx) {
    const ParaSet_c* set = hvx.getParameterSet();
    std::vector<uint8_t> out(size_t(set->getChunkSize(0)));
    // The bytes written must match the size announced, or the buffer would hold a wrong tail.
    fuzzreader::check(set->writeChunk(out.data(), int32_t(out.size()), 0) == int32_t(out.size()));
    return out;
}

inline void checkCells(const HVX2_c& hvx) {
    char out[kParamTextSize];
    for (int32_t c = 0; c < HVX2_c::kColumnCount; ++c) {
        ParameterDefinition d;
        hvx.getParameterDefinition(0, c, d);
        const int32_t v = hvx.getParameterValue(0, c);
        fuzzreader::check(v >= d.minimum && v <= d.maximum);
        // Filled with a non-zero byte for every column, so a terminator found afterwards was
        // written by this call and not left by the one before.
        std::memset(out, 0x55, sizeof out);
        hvx.getParameterDisplay(0, c, out, sizeof out);
        fuzzreader::check(std::memchr(out, 0, sizeof out) != nullptr);
    }
    CCAss_c slot;
    for (int32_t k = 0; k < HVX2_c::kSlots; ++k) {
        fuzzreader::check(hvx.getSlot(k, slot));
        fuzzreader::check(slot.MIDICh >= 0 && slot.MIDICh <= 15);
        fuzzreader::check(slot.MinCC >= 0 && slot.MinCC <= 127 && slot.MaxCC >= 0 &&
                          slot.MaxCC <= 127);
        // Written so that a NaN fails as well, since every comparison with it is false.
        fuzzreader::check(slot.MinPar >= 0.0f && slot.MaxPar <= 1.0f);
    }
}

// Lowest byte first, so 10 00 00 80 gives 0x80000010. The caller must make sure that four bytes
// follow the offset.
inline uint32_t wordAt(const uint8_t* bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
        word |= uint32_t(bytes[offset + i]) << (8 * i);
    return word;
}

} // namespace fuzzhvx

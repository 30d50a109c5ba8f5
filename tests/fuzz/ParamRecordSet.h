// The parameter set the record fuzzer reads into: every kind of column, two rows. Its first three
// columns match the worked record example, so that record is a seed that reads whole.
#pragma once

#include "framework/params/ParaSet.h"

#include <memory>

namespace fuzzset {

inline const char kCurves[] = "Lin  EqPow";
inline const char kCircular[] = "Circular Linear ";
inline const char* const kModeAliases[] = {"Round   Straight", nullptr};
constexpr int32_t kColumns = 15;

inline std::unique_ptr<ParaSet_c> make() {
    auto set = std::make_unique<ParaSet_c>(typeCode("SYG0"), 2, kColumns);
    Parameter_c* row = set->getRow(0);
    row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[1].defineList("Curve", "", 0, 1, 5, 1, kCurves, nullptr);
    row[2].defineString("Name", false, false, nullptr);
    row[3].defineNumber("Cutoff", "Hz", 4.0f, -500, 12000, 1, 800, 5);
    row[4].defineList("Mode", "", 0, 1, 8, 0, kCircular, kModeAliases);
    row[5].defineChannel("Channel", 0, 16, 16);
    row[6].defineNote("Key", 0, 128, 0, 60);
    row[7].defineNote("Tune", 0, 12899, 2, 6900);
    row[8].defineDecibel("Volume", -24, 6, 0, true);
    row[9].defineOnOff("Switch", 0);
    row[10].defineString("Path", true, true, "12 Tone Equal");
    row[11].defineFloatArray("Table", 5);
    row[12].definePan("Pan");
    row[13].defineRatioList("Ratio");
    // column 14 stays undefined
    set->replicateFirstRow();
    return set;
}

} // namespace fuzzset

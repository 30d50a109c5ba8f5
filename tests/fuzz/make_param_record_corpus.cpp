// Writes the seed records of the parameter record fuzzer into the folder given as argument.
#include "tests/fuzz/ParamRecordSet.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Sizes the buffer from getChunkSize, then sets its length to the count writeChunk returns, so
// that the seed holds just the bytes reported as written.
std::vector<uint8_t> record(const ParaSet_c& set, int32_t row) {
    std::vector<uint8_t> out(size_t(set.getChunkSize(row)));
    out.resize(size_t(set.writeChunk(out.data(), int32_t(out.size()), row)));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    // Number 200, list entry "EqPow", empty text: the 36-byte worked example.
    ParaSet_c example(typeCode("SYG0"), 1, 3);
    Parameter_c* row = example.getRow(0);
    row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[1].defineList("Curve", "", 0, 1, 5, 1, fuzzset::kCurves, nullptr);
    row[2].defineString("Name", false, false, nullptr);

    auto set = fuzzset::make();
    // The bytes are taken now because the calls below change this same set; a later call would
    // give the changed record twice.
    const std::vector<uint8_t> defaults = record(*set, 0);
    // Column numbers follow the order in fuzzset::make(). The value 9900 is the top of Version's
    // range of 200 to 9900.
    set->setValue(0, 0, 9900);
    // List entries are five characters wide here, so "Lin" keeps its two trailing spaces. It
    // replaces the default, "EqPow".
    set->setString(0, 1, "Lin  ");
    set->setString(0, 2, "Bright Lead");
    set->setValue(0, 3, -333);
    // "Straight" occurs only in the alias list, in the second eight-character slot, where the main
    // list has "Linear".
    set->setString(0, 4, "Straight");
    set->setValue(0, 6, 128);
    set->setValue(0, 8, -121);
    set->setValue(0, 9, 1);
    set->setString(0, 10, "/home/u/presets/Bright Lead.fxp");
    // Fills all five places of the table with 440, 880, 1320, 1760 and 2200.
    for (int32_t i = 0; i < 5; ++i)
        set->getRow(0)[11].setFloat(i, 440.0f * float(i + 1));
    set->setValue(0, 12, -50);
    set->setValue(0, 13, 10);
    const std::vector<uint8_t> changed = record(*set, 0);

    // The chain stops at the first file that fails, leaving the earlier ones in the folder, and
    // the exit code becomes 1.
    const bool ok = writeFile(folder + "/worked_example.bin", record(example, 0)) &&
                    writeFile(folder + "/defaults.bin", defaults) &&
                    writeFile(folder + "/changed.bin", changed);
    return ok ? 0 : 1;
}

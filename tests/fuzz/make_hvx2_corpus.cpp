// Writes the seeds of the two controller-assignment fuzzers into the folders given as arguments:
// stored hex texts (hvx2_hex) and module files (module_file), the set's records whole, cut short,
// with their header words at the readers' edges, and two of them back to back.
#include "platform/os/Hex.h"
#include "tests/fuzz/HVX2Fuzz.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string hexOf(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += os::kHexDigits[b >> 4];
        text += os::kHexDigits[b & 15];
    }
    return text;
}

std::string withWord(std::string bytes, size_t offset, uint32_t word) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = char(uint8_t(word >> (8 * i)));
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <hvx2_hex folder> <module_file folder>\n", argv[0]);
        return 2;
    }
    fuzzhvx::Assignments a;
    HVX2_c& hvx = a.set;
    auto record = [&] {
        const std::vector<uint8_t> bytes = fuzzhvx::recordOf(hvx);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string empty = record();
    hvx.assign(0, 7, 0, 48, false);
    hvx.assign(3, 261, 0, 12, false);
    CCAss_c slot;
    hvx.getSlot(1, slot);
    slot.MinCC = 127;
    slot.MaxCC = 0;
    slot.MinPar = 0.2f;
    slot.Mode = 4;
    hvx.setSlot(1, slot);
    const std::string mapped = record();

    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"empty", empty},
        {"mapped", mapped},
        {"cut_short", mapped.substr(0, 200)},
        {"size_beyond", withWord(mapped, 4, uint32_t(mapped.size() + 4))},
        {"size_below_header", withWord(mapped, 4, 8)},
        {"wrong_type", withWord(mapped, 0, typeCode("SYPS"))},
        {"header_only", withWord(mapped.substr(0, 12), 4, 12)},
        // Two records back to back, as a group file holds them; the second one sound or not.
        {"two_records", mapped + empty},
        {"second_size_beyond", mapped + withWord(empty, 4, uint32_t(empty.size() + 4))},
    };
    bool ok = true;
    for (const auto& [name, bytes] : seeds) {
        ok = writeFile(std::string(argv[1]) + "/" + name + ".hex", hexOf(bytes)) && ok;
        ok = writeFile(std::string(argv[2]) + "/" + name + ".MOD", bytes) && ok;
    }
    return ok ? 0 : 1;
}

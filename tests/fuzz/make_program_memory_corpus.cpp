// Writes the seed programs of the program memory fuzzer into the folder given as argument.
#include "tests/fuzz/ProgramMemoryFuzz.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Packs the three rows into a one-program memory and copies the result out before that memory goes
// out of scope. A null pointer gives an empty vector.
std::vector<uint8_t> program(fuzzprogram::Rows& r) {
    ProgramMemory_c memory;
    memory.allocate(1);
    const uint8_t* bytes = nullptr;
    const int32_t size = memory.packAndHandOut(0, 0, r.rows, 3, &bytes);
    return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

// Stores the word low byte first, as wholeRecords reads it. Bytes that would fall past the end are
// dropped, so the vector never grows.
void putWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    fuzzprogram::Rows defaults;
    const std::vector<uint8_t> plain = program(defaults);

    // A second set of rows keeps these edits apart from the defaults. Each of the three rows gets
    // a change, so that every record differs from its default one.
    fuzzprogram::Rows r;
    r.first->setString(0, 2, "Bright Lead");
    r.first->setValue(0, 3, -333);
    r.second->setString(0, 10, "/home/u/presets/Bright Lead.fxp");
    r.second->setValue(0, 9, 1);
    r.other->setValue(0, 1, 99);
    const std::vector<uint8_t> changed = program(r);

    // The first record's size tells where the second begins.
    const size_t second = size_t(r.first->getChunkSize(0));
    // The first two records have the same type and differ in the order word at byte 8. Exchanging
    // 0 and 1 makes the "Bright Lead" record name the second row and the other record the first.
    std::vector<uint8_t> swapped = changed;
    putWord(swapped, 8, 1);
    putWord(swapped, second + 8, 0);
    std::vector<uint8_t> skipped = changed;
    // Only the tag changes; the size word stays true, so the third record can still be found by
    // stepping over this one.
    putWord(skipped, second, fuzzprogram::kSkippedTag);
    std::vector<uint8_t> unknown = changed;
    putWord(unknown, second, typeCode("XYZ9"));
    std::vector<uint8_t> beyond = changed;
    // Read as signed, this size is -16, and adding it to an offset in 32 bits wraps round. A
    // reader has to compare it unsigned with the bytes that remain.
    putWord(beyond, second + 4, 0xFFFFFFF0u);
    // Keeps the second record's tag and size but not its order word. In wholeRecords the loop ends
    // with 8 bytes left, fewer than a header's 12, and the answer is false.
    const std::vector<uint8_t> cut(changed.begin(), changed.begin() + long(second) + 8);

    // A file that cannot be written stops the tool.
    for (const auto& [name, bytes] :
         {std::pair{"defaults.bin", plain}, std::pair{"changed.bin", changed},
          std::pair{"orders_swapped.bin", swapped}, std::pair{"skipped_tag.bin", skipped},
          std::pair{"unknown_tag.bin", unknown}, std::pair{"size_beyond.bin", beyond},
          std::pair{"cut_in_header.bin", cut}})
        fuzzreader::writeFile(folder + "/" + name, fuzzreader::bytesOf(bytes.data(), bytes.size()));
    return 0;
}

// Writes the seed texts of the system settings fuzzer into the folder given as argument: the
// set's records as the store keeps them (upper-case digit pairs), and texts at each of the
// reader's edges.
#include "framework/params/GlobalSettings.h"
#include "platform/os/Hex.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A short write or a failed close gives false, which main turns into exit code 1.
bool writeFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Packs row 0 of the settings into bytes. The second resize takes the length from writeChunk's own
// count, so the hex text made from it has no unused tail.
std::vector<uint8_t> record(const SysGlo_c& settings) {
    const ParaSet_c* set = settings.getParameterSet();
    std::vector<uint8_t> out(size_t(set->getChunkSize(0)));
    out.resize(size_t(set->writeChunk(out.data(), int32_t(out.size()), 0)));
    return out;
}

// Writes two digits for each byte, high half first, so a text is twice as long as its record: a
// 12-byte header gives 24 digits.
std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        text += os::kHexDigits[b >> 4];
        text += os::kHexDigits[b & 15];
    }
    return text;
}

// Overwrites four bytes, low byte first, with no bounds check: the caller must make sure that
// offset + 4 lies within the vector. The smallest vector passed here has 12 bytes and is written
// at offset 4.
void putWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t word) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(word >> (8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    ParaSetCell cell;
    SysGlo_c settings("Kovra");
    // The columns must be defined before the first record is taken and before the setters below
    // address them by number.
    settings.defineGlobalParameters(cell);
    // Must stay ahead of the setters, as both records come from the same settings object.
    const std::vector<uint8_t> defaults = record(settings);
    settings.setParameterValue(0, SysGlo_c::kVersion, 9900);
    settings.setParameterValue(0, SysGlo_c::kKnobMovement, 0);
    settings.setParameterValue(0, SysGlo_c::kPadVelocity, 0);
    settings.setParameterValue(0, SysGlo_c::kPanMode, 0);
    settings.setParameterValue(0, SysGlo_c::kFontColor, 2);
    const std::vector<uint8_t> changed = record(settings);

    std::string lower = hexOf(changed);
    // Digits 0 to 9 stay as they are and only A to F change. The cast is needed because tolower
    // accepts just unsigned char values and EOF.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<uint8_t> wrongTag = defaults;
    putWord(wrongTag, 0, typeCode("SYG0"));
    std::vector<uint8_t> sizeBeyond = defaults;
    // Claims one word more than the text spells: a 100-byte record would claim 104. The tag and
    // the other bytes stay as they were.
    putWord(sizeBeyond, 4, uint32_t(defaults.size() + 4));
    std::vector<uint8_t> headerOnly(defaults.begin(), defaults.begin() + 12);
    // The size word still counts the whole record after the cut, so it is set to 12 to agree with
    // the bytes kept. The seed is then a consistent record with no column data.
    putWord(headerOnly, 4, 12);
    // The longest text the reader takes, and one digit more.
    std::string longest = hexOf(defaults);
    // Zeros fill the text up to the limit, while the size word goes on naming the original record,
    // so the padding lies behind the record's claimed end.
    longest.resize(OsLib_c::kMaxHexTextLength, '0');
    const std::string tooLong = longest + "0";

    // Eight of the nine seeds differ from defaults.hex in a single respect or a few values. The
    // added "7" in odd_digit.hex leaves a last digit without a partner after a complete record.
    const bool ok = writeFile(folder + "/defaults.hex", hexOf(defaults)) &&
                    writeFile(folder + "/changed.hex", hexOf(changed)) &&
                    writeFile(folder + "/lower_case.hex", lower) &&
                    writeFile(folder + "/odd_digit.hex", hexOf(defaults) + "7") &&
                    writeFile(folder + "/wrong_tag.hex", hexOf(wrongTag)) &&
                    writeFile(folder + "/size_beyond_text.hex", hexOf(sizeBeyond)) &&
                    writeFile(folder + "/header_only.hex", hexOf(headerOnly)) &&
                    writeFile(folder + "/longest.hex", longest) &&
                    writeFile(folder + "/too_long.hex", tooLong);
    return ok ? 0 : 1;
}

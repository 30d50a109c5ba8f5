// Operating-system services: the settings values live under the vendor folder "Tervane".
#include "framework/core/OsLib.h"

#include "platform/os/Dialogs.h"
#include "platform/os/Hex.h"
#include "platform/os/Random.h"
#include "platform/os/SettingsStore.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kVendorFolder = "Tervane";

// Lower-case digits count as digits: the writer never makes them, but a value edited by hand or
// written by another tool should not turn into zero bytes. Any other character counts 0.
int hexNibble(char c) {
    return std::max(os::hexDigitValue(c), 0);
}

bool validName(const char* name) {
    return name && name[0] != '\0';
}

} // namespace

void OsLib_c::seedRandomFromTime() {
    os::seedRandomFromTime();
}

void OsLib_c::seedRandom(uint32_t seed) {
    os::seedRandom(seed);
}

int OsLib_c::randInt() const {
    return static_cast<int>(os::random15());
}

float OsLib_c::randUnit() const {
    return static_cast<float>(randInt()) / 32767.0f;
}

float OsLib_c::randBipolar() const {
    return static_cast<float>(randInt()) / 32767.0f * 2.0f - 1.0f;
}

void OsLib_c::errorBox(const char* caption, const char* text) const {
    os::showError(caption ? caption : "", text ? text : "");
}

bool OsLib_c::askYesNo(const char* text, const char* caption) const {
    return os::askYesNo(caption ? caption : "", text ? text : "");
}

bool OsLib_c::readRegString(const char* name, char* buffer, size_t size) const {
    if (!validName(name) || !buffer || size == 0)
        return false;
    std::string text;
    // A zero byte would end the text early and make it read as another one.
    if (!os::SettingsStore(kVendorFolder).readText(name, text) ||
        text.find('\0') != std::string::npos)
        return false;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

bool OsLib_c::writeRegString(const char* name, const char* text) {
    if (!validName(name) || !text)
        return false;
    return os::SettingsStore(kVendorFolder).writeText(name, text);
}

bool OsLib_c::readRegDword(const char* name, uint32_t& out) const {
    out = 0;
    if (!validName(name))
        return false;
    return os::SettingsStore(kVendorFolder).readNumber(name, out);
}

bool OsLib_c::writeRegDword(const char* name, uint32_t number) {
    if (!validName(name))
        return false;
    return os::SettingsStore(kVendorFolder).writeNumber(name, number);
}

bool OsLib_c::readRegHex(const char* name, std::vector<uint8_t>& block) const {
    if (!validName(name))
        return false;
    std::string text;
    if (!os::SettingsStore(kVendorFolder).readText(name, text) || text.size() > kMaxHexTextLength)
        return false;
    std::vector<uint8_t> bytes(text.size() / 2); // an odd last digit is ignored
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(hexNibble(text[2 * i]) * 16 + hexNibble(text[2 * i + 1]));
    block = std::move(bytes);
    return true;
}

bool OsLib_c::writeRegHex(const char* name, const uint8_t* block, size_t size) {
    if (!validName(name) || (!block && size > 0) || size > kMaxHexBlockBytes)
        return false;
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        text += os::kHexDigits[block[i] >> 4];
        text += os::kHexDigits[block[i] & 15];
    }
    return writeRegString(name, text.c_str());
}

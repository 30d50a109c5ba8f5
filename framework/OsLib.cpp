// STAND-IN settings values in process memory (see OsLib.h).
#include "framework/OsLib.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// One mutex guards both maps; a text and a number stored under the same name are separate entries
// and don't replace each other.
struct Store {
    std::mutex mutex;
    std::map<std::string, std::string> texts;
    std::map<std::string, uint32_t> numbers;
};

// Built on the first call, so it is ready even during static initialisation; every OsLib_c object
// shares this one store.
Store& store() {
    static Store s;
    return s;
}

} // namespace

bool OsLib_c::readRegString(const char* name, char* buffer, size_t size) const {
    if (!name || !buffer || size == 0)
        return false;
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.texts.find(name);
    if (it == s.texts.end())
        return false;
    // A longer text is cut and still counts as success: "abcdef" into a buffer of 4 gives "abc"
    // and the terminator. The refusal of size 0 above keeps size - 1 from wrapping.
    const size_t n = it->second.size() < size - 1 ? it->second.size() : size - 1;
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    return true;
}

bool OsLib_c::writeRegString(const char* name, const char* text) {
    if (!name || !text)
        return false;
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.texts[name] = text;
    return true;
}

bool OsLib_c::readRegDword(const char* name, uint32_t& out) const {
    // Zeroed before any check, so a failed read leaves 0, whereas readRegString leaves its buffer
    // untouched.
    out = 0;
    if (!name)
        return false;
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.numbers.find(name);
    if (it == s.numbers.end())
        return false;
    out = it->second;
    return true;
}

bool OsLib_c::writeRegDword(const char* name, uint32_t number) {
    if (!name)
        return false;
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.numbers[name] = number;
    return true;
}

void OsLib_c::clearStoreForTest() {
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.texts.clear();
    s.numbers.clear();
}

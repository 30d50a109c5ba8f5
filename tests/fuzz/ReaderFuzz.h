// What the file and settings fuzzers share: a failed check stops the run, and a private folder
// for the files the readers need, with XDG_CONFIG_HOME pointing into it for the whole process.
#pragma once

#include "platform/os/Hex.h"
#include "tests/platform/os/TestFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace fuzzreader {

inline void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Made at the first use and removed when the process ends normally.
inline const testing_os::TestFolder& folder() {
    static const testing_os::TestFolder made;
    return made;
}

// Call from LLVMFuzzerInitialize, before any settings store is opened.
inline void useOwnConfig() {
    const std::string config = folder() / "config";
    check(mkdir(config.c_str(), 0700) == 0 && mkdir((config + "/Tervane").c_str(), 0700) == 0);
    check(setenv("XDG_CONFIG_HOME", config.c_str(), 1) == 0);
}

inline std::string settingsFile() {
    return folder() / "config/Tervane/settings.conf";
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    check(std::fclose(f) == 0);
}

// A settings file that holds only the text value `name` = `text`, every byte of the text written
// as an escape, so that the reader gets the fuzzer's bytes exactly.
inline void storeText(std::string_view name, std::string_view text) {
    std::string line = "t " + std::string(name) + "=";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += "\\x";
        line += os::kHexDigits[byte >> 4];
        line += os::kHexDigits[byte & 15];
    }
    writeFile(settingsFile(), line + "\n");
}

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzzreader

// libFuzzer target for the stored preset path that resume reads: any stored text is taken whole,
// with Windows-era separators normalised, exactly when it fits the path buffer; otherwise the path
// stays as it was. A path taken fits the part's load-path text and splits into parts of itself.
#include "framework/params/GlobalSettings.h"
#include "framework/core/Disk.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using fuzzreader::check;

namespace {

constexpr const char* kValueName = "KovraLoadPresetPath0";
constexpr char kUnchanged[] = "unchanged";

bool isPieceOf(const char* piece, std::string_view path) {
    return path.find(piece) != std::string_view::npos;
}

void checkPathParts(std::string_view path) {
    char out[kTextSize];
    const std::string text(path);
    for (auto split : {&Disk_c::directoryOf, &Disk_c::fileNameOf, &Disk_c::extensionOf,
                       &Disk_c::nameWithoutExtension}) {
        std::memset(out, 0x55, sizeof out);
        const bool ok = split(text.c_str(), out, sizeof out);
        check(std::memchr(out, 0, sizeof out) != nullptr);
        check(ok ? isPieceOf(out, path) : out[0] == '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzreader::useOwnConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stored = fuzzreader::bytesOf(data, size);
    fuzzreader::storeText(kValueName, stored);

    char path[kTextSize];
    std::memcpy(path, kUnchanged, sizeof kUnchanged);
    const bool taken = Disk_c::readStoredPath(kValueName, path, sizeof path);
    const bool fits = stored.size() < sizeof path && stored.find('\0') == std::string_view::npos;
    check(taken == fits);
    if (!taken) {
        check(std::strcmp(path, kUnchanged) == 0);
        return 0;
    }
    std::string expected(stored);
    if (!expected.empty() && expected[0] != '/')
        std::replace(expected.begin(), expected.end(), '\\', '/');
    check(path == expected);

    // Where the path goes next: the part's load-path text, and the file tools' path parts.
    ParaSetCell cell;
    SynGloIns_c perPart(128, 1);
    perPart.defineParameters(cell, 1);
    perPart.setParameterString(0, SynGloIns_c::kPresetLoadPath, path);
    char text[kTextSize];
    perPart.getParameterString(0, SynGloIns_c::kPresetLoadPath, text);
    check(expected == text);
    checkPathParts(expected);
    return 0;
}

// libFuzzer target for line reading: any file reads, with every buffer size, as the lines that a
// plain split at '\n' gives, each without its line end, cut to the buffer and at a zero byte, and
// then reports the end of the file.
#include "framework/core/Disk.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using fuzzreader::check;

namespace {

// The lines as the reader should give them through a buffer of `size` characters.
std::vector<std::string> expectedLines(std::string_view file, size_t size) {
    std::vector<std::string> lines;
    while (!file.empty()) {
        const size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = line.substr(0, size - 1);
        lines.emplace_back(line.substr(0, line.find('\0')));
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file = fuzzreader::bytesOf(data, size);
    static const std::string path = fuzzreader::folder() / "lines.txt";
    fuzzreader::writeFile(path, file);

    for (const size_t bufferSize : {1u, 2u, 8u, 320u}) {
        // A buffer of exactly that size, so that the sanitizer sees a write beyond it.
        std::vector<char> buffer(bufferSize);
        Disk_c disk;
        check(disk.openTextRead(path.c_str()));
        for (const std::string& line : expectedLines(file, bufferSize)) {
            check(disk.readLine(buffer.data(), bufferSize) == int(line.size()));
            check(line == buffer.data());
        }
        check(disk.readLine(buffer.data(), bufferSize) == -2);
        check(disk.readLine(buffer.data(), bufferSize) == -2);
        check(disk.close() == 0);
    }
    return 0;
}

// File and path tools of the framework.
#include "framework/core/Disk.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTempFolderPrefix = "kovra-";

// Whole or nothing: text of 319 characters fits a buffer of 320 with its terminator, while 320
// characters leave an empty string and give false. A cut path could name a different file. Empty
// text is a success.
bool copyOut(std::string_view text, char* out, size_t outSize) {
    if (!out || outSize == 0)
        return false;
    if (text.size() >= outSize) {
        out[0] = '\0';
        return false;
    }
    // A default-made view has a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

void clearOut(char* out, size_t outSize) {
    if (out && outSize > 0)
        out[0] = '\0';
}

// The path when it is present and within the limit, else an empty view.
std::string_view checkedPath(const char* path) {
    if (!path)
        return {};
    // Looks at no more than 319 characters, enough to tell a path at the limit of 318 from one
    // past it. Null, empty and overlong paths all end as an empty view, so callers need a single
    // test.
    const size_t length = strnlen(path, Disk_c::kMaxPathLength + 1);
    return length > Disk_c::kMaxPathLength ? std::string_view{} : std::string_view(path, length);
}

// Folds only A to Z and ignores the locale, so the bytes of a multi-byte character stay as they
// are and the order of names is the same under any locale.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: this form of std::equal takes b's length on trust and
    // would read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

// Copies the part of a checked path that `part` picks; false and an empty `out` otherwise.
template <typename Part> bool copyPathPart(const char* path, char* out, size_t outSize, Part part) {
    const std::string_view p = checkedPath(path);
    if (p.empty()) {
        clearOut(out, outSize);
        return false;
    }
    // An empty part still counts as success: extensionOf on "kick" gives true and an empty text.
    // False means a refused path or a buffer that is too small.
    return copyOut(part(p), out, outSize);
}

bool hasExtensions(const char* const* extensions) {
    return extensions && extensions[0];
}

// Shared by all the listing calls. The names are emptied first, so a failed scan leaves none
// behind. A folder that can be read but holds no match gives true with an empty list, so callers
// must test for that themselves.
bool scanSorted(const char* folder, bool subfolders, const char* const* extensions,
                std::vector<std::string>& names) {
    names.clear();
    if (checkedPath(folder).empty())
        return false;
    std::vector<std::string> all;
    if (!os::listFolder(folder, subfolders ? os::EntryKind::Subfolders : os::EntryKind::Files, all))
        return false;
    for (std::string& name : all) {
        if (name.size() > Disk_c::kMaxNameLength)
            continue;
        // Subfolders are taken whatever they are called; the extension list filters files only.
        if (subfolders || Disk_c::matchesExtension(name.c_str(), extensions))
            names.push_back(std::move(name));
    }
    // Sort everything first and cut afterwards, so the kept names do not depend on the order
    // the file system hands them out in.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return Disk_c::compareNames(a.c_str(), b.c_str()) < 0;
    });
    if (names.size() > Disk_c::kMaxScanNames)
        names.resize(Disk_c::kMaxScanNames);
    return true;
}

} // namespace

Disk_c::~Disk_c() {
    // A non-empty writeTarget_ marks the open file as a write. Calling close() here would put a
    // half-written file in place of the target.
    if (!writeTarget_.empty())
        abandonWrite();
    else
        close();
}

bool Disk_c::openForReading(const char* path) {
    close();
    const std::string_view checked = checkedPath(path);
    if (checked.empty())
        return false;
    const int fd = os::openRegularForReading(path);
    if (fd < 0)
        return false;
    file_ = fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor is still ours to close; afterwards it belongs to the
    // FILE and fclose releases both.
    if (!file_) {
        ::close(fd);
        return false;
    }
    return true;
}

bool Disk_c::openTextRead(const char* path) {
    return openForReading(path);
}

bool Disk_c::openRead(const char* path) {
    return openForReading(path);
}

// Closing first also completes an earlier write that is still open, so its target is replaced at
// this point and the result of that close is not reported.
bool Disk_c::openWrite(const char* path) {
    close();
    const std::string_view checked = checkedPath(path);
    if (checked.empty())
        return false;
    std::string target;
    std::string temp;
    const int fd = os::createFileBeside(std::string(checked), 0666, temp, target);
    if (fd < 0)
        return false;
    file_ = fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    // Set only once the stream exists, because a non-empty target is what makes close() and the
    // destructor treat the file as a write.
    writeTarget_ = std::move(target);
    writeTemp_ = std::move(temp);
    return true;
}

void Disk_c::abandonWrite() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    ::unlink(writeTemp_.c_str());
    writeTarget_.clear();
    writeTemp_.clear();
}

// Asks the system about the descriptor and leaves the read position alone. During a write, bytes
// still held in the stream's buffer are not counted.
int64_t Disk_c::fileSize() const {
    struct stat st {};
    if (!file_ || fstat(fileno(file_), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

int Disk_c::close() {
    if (!file_)
        return 0;
    if (writeTarget_.empty()) {
        const int rc = std::fclose(file_);
        file_ = nullptr;
        return rc;
    }
    // The order matters: fflush hands the buffered bytes to the system, ferror catches a write
    // that failed earlier, and fsync then forces the data to disk. Only after that may the new
    // file take the target's name, or a crash could leave the target with missing contents.
    const bool written =
        std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
    // Runs even when the flush failed, so the stream is released on every path.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    const std::string target = std::move(writeTarget_);
    const std::string temp = std::move(writeTemp_);
    // A moved-from string has no guaranteed value, and a leftover target would make the next read
    // look like a write.
    writeTarget_.clear();
    writeTemp_.clear();
    // Any failure up to here removes the temporary file and leaves the target as it was.
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return EOF;
    }
    return os::replaceWith(temp, target) ? 0 : EOF;
}

int Disk_c::readLine(char* buffer, size_t size) {
    if (!file_ || !buffer || size == 0)
        return -1;
    size_t length = 0;
    size_t lineLength = 0; // the line's own length, before the buffer cuts it
    bool any = false;
    int c;
    int last = EOF;
    while ((c = std::getc(file_)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Keeps one place for the terminator. Past that, characters are still consumed and
        // counted, so the next call starts at the next line: with size 4, "abcdef" gives "abc".
        if (length + 1 < size)
            buffer[length++] = static_cast<char>(c);
        ++lineLength;
        last = c;
    }
    buffer[length] = '\0';
    // Nothing at all was read, which tells the end of the file from an empty line, whose length is
    // 0.
    if (!any)
        return -2;
    // Only a '\r' that ends the line belongs to its line end.
    if (last == '\r' && length == lineLength)
        buffer[--length] = '\0';
    return static_cast<int>(std::strlen(buffer)); // a zero byte inside the line ends the text
}

int Disk_c::writeTempFile(const void* data, size_t n, char* name, size_t nameSize) {
    // The count is returned as an int, so a size above INT_MAX could not be reported.
    if (!name || nameSize == 0 || (!data && n > 0) || n > static_cast<size_t>(INT_MAX))
        return -1;
    // The name is both input and output: it comes in as a bare file name and goes out as the full
    // path. Without a terminator inside nameSize it is refused.
    const size_t nameLength = strnlen(name, nameSize);
    if (nameLength == nameSize)
        return -1;
    // mkdtemp keeps the template's length, so the full path is known before anything is made.
    const size_t pathLength =
        os::tempFolder().size() + 1 + std::strlen(kTempFolderPrefix) + 6 + 1 + nameLength;
    // For "/tmp" and "a.kit" the sum is 4 + 1 + 6 + 6 + 1 + 5 = 23, so the buffer needs at least
    // 24 bytes.
    if (pathLength > kMaxPathLength || pathLength >= nameSize)
        return -1;
    std::string fullPath;
    if (!os::writePrivateTempFile(kTempFolderPrefix, name, data, n, fullPath))
        return -1;
    if (!copyOut(fullPath, name, nameSize)) { // only when $TMPDIR changed meanwhile
        // The file goes first, since a folder can be removed only when it is empty.
        std::remove(fullPath.c_str());
        std::remove(fullPath.substr(0, fullPath.rfind('/')).c_str());
        return -1;
    }
    return static_cast<int>(n);
}

bool Disk_c::directoryOf(const char* path, char* out, size_t outSize) {
    return copyPathPart(path, out, outSize, [](std::string_view p) {
        const size_t slash = p.rfind('/');
        if (slash == std::string_view::npos)
            return p;
        // "/kits/a.kit" gives "/kits" and "/a.kit" gives "/".
        return p.substr(0, slash == 0 ? 1 : slash); // the root keeps its '/'
    });
}

bool Disk_c::fileNameOf(const char* path, char* out, size_t outSize) {
    return copyPathPart(path, out, outSize, [](std::string_view p) {
        const size_t slash = p.rfind('/');
        return slash == std::string_view::npos ? p : p.substr(slash + 1);
    });
}

void Disk_c::stripExtension(char* text) {
    if (!text)
        return;
    if (char* dot = std::strrchr(text, '.'))
        *dot = '\0';
}

bool Disk_c::extensionOf(const char* path, char* out, size_t outSize) {
    return copyPathPart(path, out, outSize, [](std::string_view p) {
        const size_t dot = p.rfind('.');
        return dot == std::string_view::npos ? std::string_view{} : p.substr(dot + 1);
    });
}

bool Disk_c::nameWithoutExtension(const char* path, char* out, size_t outSize) {
    // Taking the file name first keeps a dot in a folder name from being the cut: "/a.b/kick"
    // gives "kick".
    if (!fileNameOf(path, out, outSize))
        return false;
    stripExtension(out);
    return true;
}

bool Disk_c::appendPath(char* path, size_t pathSize, const char* name) {
    if (!path || !name || pathSize == 0)
        return false;
    const size_t pathLength = strnlen(path, pathSize);
    const size_t nameLength = std::strlen(name);
    if (pathLength == 0 || pathLength == pathSize || pathLength + nameLength > kMaxJoinedLength)
        return false;
    // Counts as 0 or 1 in the sums below, so "/kits" and "/kits/" both join with "a.kit" to
    // "/kits/a.kit".
    const bool separator = path[pathLength - 1] != '/';
    if (pathLength + separator + nameLength >= pathSize)
        return false;
    if (separator)
        path[pathLength] = '/';
    // Copies the name's terminator too, which ends the joined path.
    std::memcpy(path + pathLength + separator, name, nameLength + 1);
    return true;
}

void Disk_c::normaliseSeparators(char* path) {
    if (!path || path[0] == '/')
        return;
    for (char* c = path; *c; ++c)
        if (*c == '\\')
            *c = '/';
}

bool Disk_c::readStoredPath(const char* valueName, char* out, size_t outSize) {
    if (!out || outSize == 0)
        return false;
    // One character more than fits, so that a longer value shows itself.
    std::vector<char> value(outSize + 1);
    // Works on a copy so that `out` stays untouched on failure. Turning the separators round does
    // not change the length, so the check made here still holds at the final copy.
    if (!OsLib_c().readRegString(valueName, value.data(), value.size()) ||
        std::strlen(value.data()) >= outSize)
        return false;
    // Paths stored by Windows-era versions use backslashes.
    normaliseSeparators(value.data());
    std::memcpy(out, value.data(), std::strlen(value.data()) + 1);
    return true;
}

bool Disk_c::moduleDirectory(char* out, size_t outSize) {
    const std::string file = os::moduleFilePath();
    if (file.empty()) {
        clearOut(out, outSize);
        return false;
    }
    return directoryOf(file.c_str(), out, outSize);
}

int Disk_c::getCurrentDirectory(char* out, size_t outSize) {
    if (!out || outSize == 0)
        return 0;
    // getcwd fails when the path does not fit, and the buffer's contents are then undefined, hence
    // the explicit empty string.
    if (!::getcwd(out, outSize)) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<int>(std::strlen(out));
}

bool Disk_c::matchesExtension(const char* path, const char* const* extensions) {
    if (!path || !hasExtensions(extensions))
        return false;
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    for (const char* const* e = extensions; *e; ++e)
        if (equalsNoCase(dot + 1, *e))
            return true;
    return false;
}

int Disk_c::compareNames(const char* a, const char* b) {
    const char* x = a ? a : "";
    const char* y = b ? b : "";
    for (size_t i = 0;; ++i) {
        // Compared as unsigned, so bytes above 127 sort after the ASCII letters.
        const unsigned char lx = static_cast<unsigned char>(lowerAscii(x[i]));
        const unsigned char ly = static_cast<unsigned char>(lowerAscii(y[i]));
        if (lx != ly)
            return lx < ly ? -1 : 1;
        if (lx == 0)
            break;
    }
    // Reached only when the names match apart from case: "Kick.kit" comes before "kick.kit"
    // because 'K' is the smaller byte. Without this tie-break the order of such names would be
    // left open, and stepFile would jump over one of them.
    const int tie = std::strcmp(x, y);
    return tie < 0 ? -1 : tie > 0 ? 1 : 0;
}

bool Disk_c::listFiles(const char* folder, std::vector<std::string>& names,
                       const char* const* extensions) {
    return scanSorted(folder, false, extensions, names);
}

bool Disk_c::listEntries(const char* folder, bool subfolders, const char* const* extensions,
                         std::vector<std::string>& names) {
    return scanSorted(folder, subfolders, extensions, names);
}

bool Disk_c::nthEntry(const char* folder, char* out, size_t outSize, int n, bool subfolders,
                      const char* const* extensions) {
    std::vector<std::string> names;
    if (n < 0 || !scanSorted(folder, subfolders, extensions, names) ||
        static_cast<size_t>(n) >= names.size()) {
        clearOut(out, outSize);
        return false;
    }
    return copyOut(names[static_cast<size_t>(n)], out, outSize);
}

bool Disk_c::firstFile(const char* folder, char* out, size_t outSize,
                       const char* const* extensions) {
    std::vector<std::string> names;
    if (!scanSorted(folder, false, extensions, names) || names.empty() ||
        !copyOut(folder, out, outSize) || !appendPath(out, outSize, names.front().c_str())) {
        clearOut(out, outSize);
        return false;
    }
    return true;
}

bool Disk_c::firstKitFile(const char* folder, char* out, size_t outSize) {
    // The null ends the list. The order of the extensions gives no priority: "a.kt3" is found
    // before "b.kit".
    static const char* const kKitExtensions[] = {"kit", "kt2", "kt3", nullptr};
    return firstFile(folder, out, outSize, kKitExtensions);
}

bool Disk_c::firstFxpFile(const char* folder, char* out, size_t outSize) {
    static const char* const kFxpExtensions[] = {"fxp", nullptr};
    return firstFile(folder, out, outSize, kFxpExtensions);
}

bool Disk_c::stepFile(bool forward, const char* path, char* out, size_t outSize,
                      const char* const* extensions) {
    // Emptied before `path` is read, so the two must not share a buffer.
    clearOut(out, outSize);
    if (!path || path[0] == '\0' || !out || outSize == 0 || !hasExtensions(extensions))
        return false;
    char folder[kTextSize];
    char current[kTextSize];
    std::vector<std::string> names;
    if (!directoryOf(path, folder, sizeof folder) || !fileNameOf(path, current, sizeof current) ||
        !listFiles(folder, names, extensions))
        return false;

    const std::string* answer = nullptr;
    if (forward) {
        // The first larger name is the answer, so the current file need not be in the list: with
        // A, B, D and current C, forward gives D and backward gives B.
        const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
            return compareNames(name.c_str(), current) > 0;
        });
        if (it != names.end())
            answer = &*it;
    } else {
        // The last smaller name, also when the current file sorts after every file (or is gone).
        for (const std::string& name : names) {
            if (compareNames(name.c_str(), current) >= 0)
                break;
            answer = &name;
        }
    }
    if (!answer || !copyOut(folder, out, outSize) || !appendPath(out, outSize, answer->c_str())) {
        clearOut(out, outSize);
        return false;
    }
    return true;
}

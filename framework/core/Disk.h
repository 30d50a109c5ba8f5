// The framework's file and path tools: one current file, paths with '/' as the separator,
// sorted folder scans, stepping through a folder, private temporary files and the plug-in's own
// folder. Not on the audio thread: everything here may touch the disk.
#pragma once

#include "framework/core/Rates.h"
#include "framework/core/Tool.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Disk_c : public Tool_c {
public:
    // Characters of a path, of two joined texts before their separator, of a scanned name.
    static constexpr size_t kMaxPathLength = kTextSize - 2;
    static constexpr size_t kMaxJoinedLength = kTextSize - 3;
    static constexpr size_t kMaxNameLength = kTextSize - 1;
    static constexpr size_t kMaxScanNames = 1024;

    Disk_c() = default;
    Disk_c(const Disk_c&) = delete;
    Disk_c& operator=(const Disk_c&) = delete;
    // An unfinished write is abandoned: its target stays as it was.
    ~Disk_c() override;

    // One current file; opening another closes the previous one first. Only regular files are
    // opened for reading; paths over 318 characters are refused.
    bool openTextRead(const char* path);
    bool openRead(const char* path);
    // The bytes go to a new file beside the target, which replaces the target only at close and
    // keeps its permissions. A link stays: the file it names is the target. A write-protected
    // target is refused.
    bool openWrite(const char* path);
    // 0 when no file is open or the file closed cleanly (a write: every byte written and the
    // file in place of its target); EOF otherwise.
    int close();
    FILE* file() const { return file_; }
    // The open file's size in bytes; -1 without a file or when it cannot be told.
    int64_t fileSize() const;

    // One line without its line end; the rest of a line longer than size - 1 characters is
    // skipped. The length; -1 without a file, -2 at the end of the file.
    int readLine(char* buffer, size_t size);

    // Writes the bytes to a file called `name` in a new private folder of the temporary folder
    // and puts the file's full path into `name`. The bytes written; -1 when the file cannot be
    // made or its path would not fit the buffer (which then stays as it was).
    int writeTempFile(const void* data, size_t n, char* name, size_t nameSize);

    // Paths. Only '/' separates; a '\' belongs to the name, except in a path from stored
    // Windows-era data, which normaliseSeparators turns into '/'. A result that would not fit
    // `out` (or a path over 318 characters) gives false and an empty `out`.
    static char getSeparator() { return '/'; }
    static bool directoryOf(const char* path, char* out, size_t outSize);
    static bool fileNameOf(const char* path, char* out, size_t outSize);
    static void stripExtension(char* text); // in place, at the last '.' anywhere in the text
    static bool extensionOf(const char* path, char* out, size_t outSize);
    static bool nameWithoutExtension(const char* path, char* out, size_t outSize);
    // In place: false and unchanged when the path is empty or the two lengths exceed 317.
    static bool appendPath(char* path, size_t pathSize, const char* name);
    // In place; a path that begins with '/' is already ours and stays as it is.
    static void normaliseSeparators(char* path);
    // A path kept in the settings store under `valueName`, its separators normalised. False and
    // `out` unchanged when the value is missing or does not fit `out` whole: a cut path would
    // name another file.
    static bool readStoredPath(const char* valueName, char* out, size_t outSize);

    static bool moduleDirectory(char* out, size_t outSize);
    // The length; 0 and an empty `out` on failure.
    static int getCurrentDirectory(char* out, size_t outSize);

    // Extension lists are null-terminated arrays of extensions without the dot; a missing or
    // empty list matches nothing. Names compare by compareNames: ignoring case, ties broken by
    // case, so no two different names are equal.
    static bool matchesExtension(const char* path, const char* const* extensions);
    static int compareNames(const char* a, const char* b);
    // Every matching name of the folder, sorted, then the first 1024 kept.
    static bool listFiles(const char* folder, std::vector<std::string>& names,
                          const char* const* extensions);
    static bool listEntries(const char* folder, bool subfolders, const char* const* extensions,
                            std::vector<std::string>& names);
    // Entry n (from 0) of the sorted subfolders or matching files.
    static bool nthEntry(const char* folder, char* out, size_t outSize, int n, bool subfolders,
                         const char* const* extensions);
    static bool firstFile(const char* folder, char* out, size_t outSize,
                          const char* const* extensions);
    // The first kit file ("kit", "kt2", "kt3") and the first program file ("fxp").
    static bool firstKitFile(const char* folder, char* out, size_t outSize);
    static bool firstFxpFile(const char* folder, char* out, size_t outSize);
    // The next (or previous) matching file beside `path` in sorted order; `path` itself need not
    // exist. False and an empty `out` at either end: there is no wrap-around.
    static bool stepFile(bool forward, const char* path, char* out, size_t outSize,
                         const char* const* extensions);

private:
    bool openForReading(const char* path);
    void abandonWrite();

    FILE* file_ = nullptr;
    std::string writeTarget_; // while writing: the file that the temporary one will replace
    std::string writeTemp_;
};

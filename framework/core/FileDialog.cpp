// The file choice with its remembered folder.
#include "framework/core/FileDialog.h"

#include "framework/core/Disk.h"
#include "framework/core/TextCopy.h"
#include "platform/os/Dialogs.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

bool fileExists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// What the save dialog adds to a name typed without one: the first pattern without its "*."
// ("*.MOD" gives "MOD"); nothing for a pattern that is not of that form or leaves a wildcard.
std::string defaultExtension(const std::string& pattern) {
    if (pattern.size() <= 2 || pattern.compare(0, 2, "*.") != 0)
        return {};
    std::string extension = pattern.substr(2);
    return extension.find_first_of("*?") == std::string::npos ? extension : std::string();
}

} // namespace

FileDialog_c::FileDialog_c() = default;

FileDialog_c::~FileDialog_c() {
    if (folder[0])
        osLib.writeRegString(key.c_str(), folder);
}

void FileDialog_c::setKey(const char* name) {
    const bool usable = name && name[0] && std::strlen(name) <= size_t(kTextSize - 1);
    const std::string next = usable ? name : kDefaultKey;
    if (next != key)
        folder[0] = '\0';
    key = next;
}

void FileDialog_c::setTitle(const char* text) {
    copyString(title, text, kTextSize);
}

void FileDialog_c::setDescription(const char* text) {
    copyString(description, text, kTextSize);
}

void FileDialog_c::setMode(int32_t m) {
    mode = m;
}

void FileDialog_c::setPatterns(const char* const* list) {
    patterns.clear();
    for (int32_t i = 0; list && list[i] && i < kMaxPatterns; ++i)
        patterns.emplace_back(list[i]);
}

const char* FileDialog_c::run() {
    path[0] = '\0';
    if (patterns.empty() || patterns[0].empty() || (mode != kOpen && mode != kSave))
        return path;
    // A purpose whose value is missing keeps the folder it chose in this session.
    char stored[kTextSize];
    if (Disk_c::readStoredPath(key.c_str(), stored, sizeof stored))
        copyString(folder, stored, kTextSize);

    // The backends take several patterns as one text, apart by spaces.
    std::string filter;
    for (const std::string& p : patterns)
        filter += (filter.empty() ? "" : " ") + p;
    const bool save = mode == kSave;
    std::string chosen =
        os::chooseFile(save ? os::FileChoice::Save : os::FileChoice::Open, title, folder, filter);
    if (chosen.empty())
        return path;
    if (save) {
        const std::string extension = defaultExtension(patterns[0]);
        const size_t slash = chosen.rfind('/');
        const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        if (!extension.empty() && chosen.find('.', nameStart) == std::string::npos)
            chosen += "." + extension;
    }
    if (chosen.size() > Disk_c::kMaxPathLength) {
        // Cut, it would name another file; refused without a word, it would look like a cancel.
        char text[96];
        std::snprintf(text, sizeof text,
                      "The path of this file is too long (more than %d characters)!",
                      static_cast<int>(Disk_c::kMaxPathLength));
        osLib.errorBox(title, text);
        return path;
    }
    if (save && fileExists(chosen) && !osLib.askYesNo("Overwrite existing file ?", title))
        return path;
    // The chosen file's own folder, not the process's current one, which a host owns.
    char chosenFolder[kTextSize];
    if (chosen.find('/') != std::string::npos &&
        Disk_c::directoryOf(chosen.c_str(), chosenFolder, sizeof chosenFolder)) {
        copyString(folder, chosenFolder, kTextSize);
        osLib.writeRegString(key.c_str(), folder);
    }
    copyString(path, chosen.c_str(), kTextSize);
    return path;
}

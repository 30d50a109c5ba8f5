#include "framework/storage/FileList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// A folder of its own in the factory banks that holds no presets.
constexpr const char* kSkippedEntry = "z patterns arp";
constexpr const char* kLayerEntry = "Layer";

// At the last '.', unless the name is nothing but an extension.
void cutExtension(char* name) {
    char* dot = std::strrchr(name, '.');
    if (dot && dot != name)
        *dot = '\0';
}

} // namespace

void FileList_c::setup(int32_t maxLength, const char* name, const char* const* list,
                       bool addLayer) {
    if (maxLength <= 0 || !name)
        return;
    maxNameLength = maxLength;
    defaultName = name;
    addLayerEntry = addLayer;
    capacity = kCapacity;
    setExtensions(list);
    names.assign(static_cast<size_t>(capacity) + 3, Entry{});
    count = 0;
}

void FileList_c::setExtensions(const char* const* list) {
    extensionCount = 0;
    while (list && list[extensionCount] && extensionCount < kMaxExtensions) {
        extensions[extensionCount] = list[extensionCount];
        ++extensionCount;
    }
    extensions[extensionCount] = nullptr;
}

void FileList_c::clear() {
    for (Entry& entry : names)
        entry = Entry{};
    count = 0;
}

void FileList_c::rescan() {
    if (!hasNames())
        return;
    clear();
    // Every entry first, sorted, and only then the first ones kept: which presets a crowded
    // folder shows must not depend on the order the file system hands them out in.
    std::vector<std::string> found;
    Disk_c::listEntries(folder, listsFolders(), listsFolders() ? nullptr : extensions, found);
    const size_t keep = static_cast<size_t>(std::max(0, maxNameLength - 1));
    for (const std::string& name : found) {
        if (count >= capacity)
            break;
        if (strcasecmp(name.c_str(), kSkippedEntry) == 0)
            continue;
        Entry& entry = names[static_cast<size_t>(count++)];
        entry.name = name.substr(0, keep);
        if (!listsFolders()) {
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos && dot != 0)
                entry.extension = name.substr(dot + 1);
        }
    }
    if (addLayerEntry)
        names[static_cast<size_t>(count++)].name = kLayerEntry;
}

void FileList_c::setFolder(const char* path) {
    if (!hasNames() || !path || path[0] == '\0')
        return;
    const size_t length = std::strlen(path);
    if (length >= sizeof folder) {
        folder[0] = '\0';
        clear();
        return;
    }
    std::memcpy(folder, path, length + 1);
    rescan();
    // Already sorted by the scan; the files lose their extension, unless the name is nothing
    // but one.
    if (listsFolders())
        return;
    for (int32_t i = 0; i < count; ++i) {
        std::string& name = names[size_t(i)].name;
        cutExtension(name.data());
        name.resize(std::strlen(name.c_str()));
    }
}

const char* FileList_c::getName(int32_t i) const {
    if (capacity <= 0)
        return "";
    if (i < 0 || i >= capacity)
        return nullptr;
    if (!hasNames())
        return kFault;
    return i < count ? names[size_t(i)].name.c_str() : defaultName.c_str();
}

const char* FileList_c::getFullPath(int32_t i) {
    if (capacity <= 0 || i < 0 || i >= capacity)
        return nullptr;
    std::snprintf(pathBuffer, sizeof pathBuffer, "%s", kFault);
    if (!hasNames() || folder[0] == '\0' || i >= count)
        return pathBuffer;
    // The root ends in its separator already.
    size_t folderLength = std::strlen(folder);
    if (folderLength > 0 && folder[folderLength - 1] == Disk_c::getSeparator())
        --folderLength;
    const Entry& entry = names[size_t(i)];
    char joined[kTextSize];
    const int n =
        entry.extension.empty()
            ? std::snprintf(joined, sizeof joined, "%.*s%c%s", int(folderLength), folder,
                            Disk_c::getSeparator(), entry.name.c_str())
            : std::snprintf(joined, sizeof joined, "%.*s%c%s.%s", int(folderLength), folder,
                            Disk_c::getSeparator(), entry.name.c_str(), entry.extension.c_str());
    // A cut path would name another file.
    if (n > 0 && size_t(n) < sizeof joined)
        std::memcpy(pathBuffer, joined, size_t(n) + 1);
    return pathBuffer;
}

int32_t FileList_c::locate(const char* path, bool folders) {
    if (!path)
        return -1;
    if (!hasNames())
        return -2;
    clear();
    if (path[0] == '\0')
        return -4;
    char directory[kTextSize];
    char parent[kTextSize];
    char key[kTextSize];
    std::string extension;
    if (!Disk_c::directoryOf(path, directory, sizeof directory) ||
        !Disk_c::directoryOf(directory, parent, sizeof parent))
        return -3;
    if (folders) {
        if (!Disk_c::fileNameOf(directory, key, sizeof key))
            return -3;
        setFolder(parent);
    } else {
        if (!Disk_c::fileNameOf(path, key, sizeof key))
            return -3;
        if (const char* dot = std::strrchr(key, '.'); dot && dot != key)
            extension = dot + 1;
        cutExtension(key);
        setFolder(directory);
    }
    // Names that differ only in case are different files here: the path's own entry first,
    // then the last one equal to it ignoring case.
    for (int32_t i = count - 1; i >= 0; --i) {
        const Entry& entry = names[size_t(i)];
        if (entry.name == key && (folders || entry.extension == extension))
            return i;
    }
    for (int32_t i = count - 1; i >= 0; --i)
        if (strcasecmp(names[size_t(i)].name.c_str(), key) == 0)
            return i;
    return -3;
}

void FileList_c::getFolder(char* out, size_t outSize) const {
    if (out && outSize > 0)
        std::snprintf(out, outSize, "%s", folder);
}

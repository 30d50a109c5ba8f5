// A sorted list of the preset files (by extension) or the bank folders (no extensions) of one
// folder: the names the host's 128 programs and the editor's file menus show. GUI thread only:
// every change scans the disk.
#pragma once

#include "framework/core/Disk.h"
#include "framework/core/Rates.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileList_c {
public:
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kMaxExtensions = 16;
    // The full path of an entry without one.
    static constexpr const char* kFault = "fault";

    FileList_c() = default;
    FileList_c(const FileList_c&) = delete;
    FileList_c& operator=(const FileList_c&) = delete;

    // Nothing for a length of 0 or less or a missing default name. `extensions` (null-ended,
    // without the dot) is kept by pointer: the texts must outlive the list. None: sub-folders.
    void setup(int32_t maxNameLength, const char* defaultName, const char* const* extensions,
               bool addLayerEntry);
    void setExtensions(const char* const* extensions);
    void clear();
    void rescan();
    // A folder that does not fit a path is refused (the list is then empty): cut, it would
    // name another folder.
    void setFolder(const char* path);

    // "" before set-up, null outside 0..capacity-1, the default name beyond the stored names.
    const char* getName(int32_t i) const;
    // The entry's file (with the extension it has on disk) or folder; "fault" for an entry
    // without one or a path that would not fit. Null before set-up or outside the capacity.
    const char* getFullPath(int32_t i);
    // Points the list at the folder that holds `path` (the folder's parent for a folder list)
    // and answers the position of the path's entry (an entry equal to it only ignoring case
    // when the path's own is not there): -1 missing path, -2 before set-up, -3 not in the list,
    // -4 empty path.
    int32_t locate(const char* path, bool folders);
    void getFolder(char* out, size_t outSize) const;

    int32_t getCount() const { return count; }
    int32_t getCapacity() const { return capacity; }
    bool listsFolders() const { return extensionCount == 0; }

private:
    struct Entry {
        std::string name;
        std::string extension; // as on disk: the file system tells "a.fxp" from "a.FXP"
    };

    bool hasNames() const { return !names.empty(); }

    Disk_c disk;
    int32_t capacity = 0;
    int32_t maxNameLength = 0;
    std::string defaultName = "uninitialized";
    std::vector<Entry> names; // capacity + 3 once set up
    char pathBuffer[kTextSize] = {};
    char folder[kTextSize] = {};
    int32_t count = 0;
    const char* extensions[kMaxExtensions + 1] = {};
    int32_t extensionCount = 0;
    bool addLayerEntry = false;
};

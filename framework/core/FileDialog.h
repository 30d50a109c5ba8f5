// The file choice of one purpose: asks the user through the dialog backends for a file to open or
// a name to save under, and keeps the last folder of that purpose in the settings store under the
// purpose's own value name, from one use of the plug-in to the next.
//
// Threads: the GUI thread only (dialogs and settings files).
#pragma once

#include "framework/core/OsLib.h"
#include "framework/core/Rates.h"

#include <cstdint>
#include <string>
#include <vector>

class FileDialog_c {
public:
    enum Mode : int32_t { kOpen = 0, kSave = 1 };
    static constexpr const char* kDefaultKey = "FileDialog";
    static constexpr int32_t kMaxPatterns = 16;

    FileDialog_c();
    // A remembered folder is written once more under the current key.
    virtual ~FileDialog_c();
    FileDialog_c(const FileDialog_c&) = delete;
    FileDialog_c& operator=(const FileDialog_c&) = delete;

    // The chosen path, or the empty text when cancelled or refused: no pattern, a mode other than
    // open or save, a path over 318 characters (which an error box names), or anything but Yes
    // to the question before an existing file is overwritten. A name typed without an
    // extension in save mode gets the first pattern's. The chosen file's folder is remembered at
    // once; the process's current folder is never looked at or changed.
    virtual const char* run();
    // The settings value that keeps this purpose's folder; a missing, empty or over-long name
    // gives the default. Another purpose starts without the previous one's folder.
    virtual void setKey(const char* name);

    void setTitle(const char* text);       // the dialog's caption; cut to 319 characters
    void setDescription(const char* text); // of the file type
    void setMode(int32_t mode);
    // A null-terminated list; the first is the main pattern ("*.MOD"), at most 16 are kept.
    void setPatterns(const char* const* list);

    const char* getKey() const { return key.c_str(); }
    const char* getFolder() const { return folder; }
    const char* getTitle() const { return title; }
    const char* getDescription() const { return description; }
    int32_t getMode() const { return mode; }

private:
    char title[kTextSize] = "File Dialog";
    char description[kTextSize] = "Any File";
    int32_t mode = kOpen;
    std::vector<std::string> patterns{"*.*"};
    std::string key = kDefaultKey;
    char folder[kTextSize] = {};
    char path[kTextSize] = {};
    OsLib_c osLib;
};

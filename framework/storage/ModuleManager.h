// Module files and the module clipboard: the parameter record of one module for one part, alone
// in a MOD file, or the records of a list of modules back to back in an MGP file; loaded, saved,
// copied to a clipboard that every plug-in instance of the process shares, pasted and reset.
//
// Threads: the GUI thread only (files, dialogs and settings values); the clipboard alone is
// shared with other instances, each on its own GUI thread, and is guarded by a mutex.
#pragma once

#include "framework/core/FileDialog.h"
#include "framework/params/Part.h"

#include <cstdint>
#include <vector>

class Instrument_c;

// What the module files need of the plug-in that owns them.
class ModuleManagerOwner_c {
public:
    virtual ~ModuleManagerOwner_c() = default;
    // The display name that the stored values' names are formed with; false without one.
    virtual bool getProductString(char* text) = 0; // text: kTextSize characters
    // Null for a part that does not exist.
    virtual Instrument_c* getPart(int32_t index) const = 0;
    // Before records are read into the part, as before a program load: its keys go up.
    virtual void markProgramLoaded(int32_t part) = 0;
    // After: every parameter link is copied and the product's fixed per-part settings come back.
    virtual void moduleRecordsLoaded(int32_t part) = 0;
    virtual void refreshEditor() = 0;
};

class ModuleManager_c {
public:
    static constexpr uint32_t kMaxRecordBytes = 512000;
    static constexpr uint32_t kRecordHeaderBytes = 12; // type code, size, order
    static constexpr uint32_t kClipboardBytes = 16384;
    // A group copied to the clipboard stays below this many bytes.
    static constexpr uint32_t kMaxGroupCopyBytes = 12288;
    enum Operation : int32_t { kLoad = 0, kSave = 1, kCopy = 2, kPaste = 3, kReset = 4 };

    explicit ModuleManager_c(ModuleManagerOwner_c* owner = nullptr);

    // The operation on the module's row `part`, for the module called `name` ("HVX"): load and
    // save ask for a MOD file, whose folder is remembered under "<product>_MOD_<name>"; copy and
    // paste use the clipboard; reset brings every row of the module back to its defaults. Load,
    // paste and reset redraw the editor. True when the operation did its work.
    bool moduleFile(Part_c* module, int32_t part, int32_t operation, const char* name);
    // The same for a null-terminated list of modules, in an MGP file.
    bool groupFile(Part_c* const* modules, int32_t part, int32_t operation, const char* name);

    // Reads the module's record from the file into its row `part`, with the part's MIDI input off
    // meanwhile, then notifies the module of every column and refreshes the part. Nothing changes
    // unless the whole record is sound: its type code is the module's, and its size word, read
    // unsigned, is at least the header, at most the file and at most kMaxRecordBytes.
    bool loadModuleFile(Part_c* module, const char* path, int32_t part);
    // Writes the row's record through a file beside the target that replaces it only once every
    // byte is written.
    bool saveModuleFile(Part_c* module, const char* path, int32_t part);
    // The clipboard takes the row's record when it is shorter than kClipboardBytes; otherwise
    // it stays as it was.
    bool copyModule(Part_c* module, int32_t part);
    // The clipboard's record into the row, when its type code is the module's; refreshed as a
    // load is.
    bool pasteModule(Part_c* module, int32_t part);

    // The group forms: the records of the listed modules in list order. A load or paste reads
    // the leading records whose type codes match the modules in order, and stops at the first
    // that does not; a file whose records do not fit in it changes nothing. A copy needs the
    // group below kMaxGroupCopyBytes; a reset brings only the row `part` back to its defaults.
    bool loadGroupFile(Part_c* const* modules, const char* path, int32_t part);
    bool saveGroupFile(Part_c* const* modules, const char* path, int32_t part);
    bool copyGroup(Part_c* const* modules, int32_t part);
    bool pasteGroup(Part_c* const* modules, int32_t part);
    void resetGroup(Part_c* const* modules, int32_t part);

    // Writes the default folder of module files of a kind, <plug-in folder>/<product>Mod/<kind>,
    // under "<product>Mod_<kind>" when that value does not exist yet. True when the value exists.
    bool moduleFilePath(const char* kind);

    // The record of `typeId` in the file, checked as loadModuleFile says.
    static bool readRecord(const char* path, uint32_t typeId, std::vector<uint8_t>& record);

    FileDialog_c& getDialog() { return dialog; }

private:
    bool runOperation(Part_c* const* modules, int32_t part, int32_t operation, const char* name,
                      bool group);
    // The dialog's key, title and pattern for the purpose `name`; false without the product
    // string or when a text would not fit.
    bool prepareDialog(const char* name, const char* pattern);
    // The part's MIDI off, the records in, the modules notified, the part refreshed.
    bool applyRecords(Part_c* const* modules, int32_t count, const uint8_t* bytes, size_t size,
                      int32_t part);
    // How many leading modules of the list find their record, in order, in the bytes.
    static int32_t matchingRecords(Part_c* const* modules, const uint8_t* bytes, size_t size);
    static bool writeRecords(Part_c* const* modules, int32_t part, std::vector<uint8_t>& out,
                             uint32_t limit);
    static bool writeFile(const char* path, const std::vector<uint8_t>& bytes);
    // The records, when they take at most `limit` bytes, become the clipboard's whole content.
    static bool copyRecords(Part_c* const* modules, int32_t part, uint32_t limit);

    ModuleManagerOwner_c* owner;
    FileDialog_c dialog;
    OsLib_c osLib;
};

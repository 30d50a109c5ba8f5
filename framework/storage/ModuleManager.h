// Module files: the parameter record of one module for one part, alone in a MOD file, loaded
// and saved through the file choice of the dialog backends.
//
// Threads: the GUI thread only (files and dialogs).
#pragma once

#include "framework/params/Part.h"

#include <cstdint>
#include <vector>

class ModuleManager_c {
public:
    static constexpr uint32_t kMaxRecordBytes = 512000;
    static constexpr uint32_t kRecordHeaderBytes = 12; // type code, size, order
    enum Operation : int32_t { kLoad = 0, kSave = 1 };

    // Asks for the file of a module called `name` ("HVX"), then loads or saves the module's row
    // `part`. Saving over an existing file asks first. True when a file was read or written.
    // STAND-IN until the file dialog exists: the dialog starts in the tool's own folder and
    // remembers none; copy, paste and reset come with it.
    bool moduleFile(Part_c* module, int32_t part, int32_t operation, const char* name);

    // Reads the module's record from the file into its row `part`, then notifies the module of
    // every column. Nothing changes unless the whole record is sound: its type code is the
    // module's, and its size word, read unsigned, is at least the header, at most the file and
    // at most kMaxRecordBytes.
    bool loadModuleFile(Part_c* module, const char* path, int32_t part);
    // Writes the row's record through a file beside the target that replaces it only once every
    // byte is written.
    bool saveModuleFile(Part_c* module, const char* path, int32_t part);

    // The record of `typeId` in the file, checked as above.
    static bool readRecord(const char* path, uint32_t typeId, std::vector<uint8_t>& record);
};

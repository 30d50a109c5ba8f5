// Module files and the module clipboard.
#include "framework/storage/ModuleManager.h"

#include "framework/core/ByteStream.h"
#include "framework/core/Disk.h"
#include "framework/engine/Instrument.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// One clipboard for the process: a module copied in one instance can be pasted in another. It
// starts as zero words, so a paste before any copy finds no type code.
struct Clipboard {
    // Held by a copy over both the clearing and the filling, and by a paste while it reads, so a
    // paste in another instance can't pick up half of a copy.
    std::mutex mutex;
    uint8_t bytes[ModuleManager_c::kClipboardBytes] = {};
};

Clipboard& clipboard() {
    // A function-local static is built on the first call, and the language makes that safe when
    // two threads arrive together.
    static Clipboard shared;
    return shared;
}

// The caller must have checked that four bytes lie at the offset; matchingRecords does so by
// asking for a whole header first.
uint32_t wordAt(const uint8_t* bytes, size_t offset) {
    ByteReader in(bytes + offset, 4);
    uint32_t word = 0;
    in.readU32(word);
    return word;
}

// The whole file when it is a regular file of at least a header and at most `limit` bytes.
bool readWholeFile(const char* path, uint32_t limit, std::vector<uint8_t>& out) {
    Disk_c disk;
    if (!path || !path[0] || !disk.openRead(path))
        return false;
    const int64_t fileBytes = disk.fileSize();
    // The size is tested before the buffer is made, so an oversized file costs no memory. A file
    // of 11 bytes is refused, as it can't hold the 12-byte header.
    if (fileBytes < int64_t(ModuleManager_c::kRecordHeaderBytes) || fileBytes > int64_t(limit))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(fileBytes));
    if (std::fread(bytes.data(), 1, bytes.size(), disk.file()) != bytes.size())
        return false;
    // The output changes only here, after a complete read; a failed one leaves the caller's vector
    // as it was.
    out = std::move(bytes);
    return true;
}

// Counts up to the null that ends the list. A null list counts as 0, so the callers' test for 0
// also covers a missing list, and a single null module wrapped in a list by moduleFile.
int32_t listLength(Part_c* const* modules) {
    int32_t n = 0;
    while (modules && modules[n])
        ++n;
    return n;
}

} // namespace

ModuleManager_c::ModuleManager_c(ModuleManagerOwner_c* plugin) : owner(plugin) {}

bool ModuleManager_c::prepareDialog(const char* name, const char* pattern) {
    char product[kTextSize] = {};
    if (!owner->getProductString(product))
        return false;
    // Ends the text whatever the owner filled in, because the formatting below reads up to a
    // terminator.
    product[kTextSize - 1] = '\0';
    char key[kTextSize];
    char title[kTextSize];
    // A name that does not fit would cut the value name into another purpose's.
    const int keyLength = std::snprintf(key, sizeof key, "%s_MOD_%s", product, name);
    const int titleLength = std::snprintf(title, sizeof title, "%s Module Parameters", name);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // kTextSize already means that one character was cut.
    if (keyLength < 0 || keyLength >= kTextSize || titleLength < 0 || titleLength >= kTextSize)
        return false;
    dialog.setTitle(title);
    dialog.setDescription(name);
    const char* const patterns[] = {pattern, nullptr};
    dialog.setPatterns(patterns);
    dialog.setKey(key);
    return true;
}

// Wraps the module in a one-entry list so both forms share runOperation; the last argument selects
// the file pattern and the single or group calls.
bool ModuleManager_c::moduleFile(Part_c* module, int32_t part, int32_t operation,
                                 const char* name) {
    Part_c* const list[] = {module, nullptr};
    return runOperation(list, part, operation, name, false);
}

bool ModuleManager_c::groupFile(Part_c* const* modules, int32_t part, int32_t operation,
                                const char* name) {
    return runOperation(modules, part, operation, name, true);
}

bool ModuleManager_c::runOperation(Part_c* const* modules, int32_t part, int32_t operation,
                                   const char* name, bool group) {
    // The dialog is prepared last, so bad arguments leave its title and key alone. It is a
    // condition of every operation, which means that copy, paste and reset also fail when there is
    // no product string, though they show no dialog.
    if (!owner || listLength(modules) == 0 || !name || !name[0] || operation < kLoad ||
        operation > kReset || !prepareDialog(name, group ? "*.MGP" : "*.MOD"))
        return false;
    switch (operation) {
    case kLoad: {
        dialog.setMode(FileDialog_c::kOpen);
        moduleFilePath(name);
        const char* path = dialog.run();
        const bool done =
            group ? loadGroupFile(modules, path, part) : loadModuleFile(modules[0], path, part);
        // Redraws after a failed or cancelled load too; the result only goes to the caller.
        owner->refreshEditor();
        return done;
    }
    case kSave: {
        dialog.setMode(FileDialog_c::kSave);
        moduleFilePath(name);
        const char* path = dialog.run();
        const bool done =
            group ? saveGroupFile(modules, path, part) : saveModuleFile(modules[0], path, part);
        if (!done && path && path[0] != '\0') { // a cancelled dialog chose no file
            // The fixed text in front of the path takes 30 characters and the terminator one more,
            // so the extra 40 leave room for a path of full kTextSize length.
            char text[kTextSize + 40];
            std::snprintf(text, sizeof text, "This file could not be saved!\n%s", path);
            osLib.errorBox("Save Error", text);
        }
        return done;
    }
    case kCopy:
        return group ? copyGroup(modules, part) : copyModule(modules[0], part);
    case kPaste: {
        const bool done = group ? pasteGroup(modules, part) : pasteModule(modules[0], part);
        owner->refreshEditor();
        return done;
    }
    // The range check at the top lets only 0 to 4 through, so nothing but kReset arrives here.
    default: // kReset
        // The two forms differ in reach: the group form resets the one row and notifies its
        // modules, while the single form hands over to the module's own resetParameters, which is
        // not told the part.
        if (group)
            resetGroup(modules, part);
        else
            modules[0]->resetParameters();
        owner->refreshEditor();
        return true;
    }
}

bool ModuleManager_c::readRecord(const char* path, uint32_t typeId, std::vector<uint8_t>& record) {
    Disk_c disk;
    if (!path || !path[0] || !disk.openRead(path))
        return false;
    FILE* file = disk.file();
    const int64_t fileBytes = disk.fileSize();
    if (fileBytes < int64_t(kRecordHeaderBytes))
        return false;
    uint8_t header[kRecordHeaderBytes];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        return false;
    ByteReader in(header, sizeof header);
    uint32_t tag = 0;
    uint32_t size = 0;
    in.readU32(tag);
    in.readU32(size);
    // The size is compared unsigned, so a word with its top bit set is too large rather than
    // negative. The file may be longer than the record: a size of 100 in a file of 150 bytes
    // passes and the last 50 are not read.
    if (tag != typeId || size < kRecordHeaderBytes || size > kMaxRecordBytes ||
        int64_t(size) > fileBytes)
        return false;
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), header, sizeof header);
    const size_t rest = size - kRecordHeaderBytes;
    // For a record that is only a header, rest is 0 and the read returns 0, which counts as
    // success.
    if (std::fread(bytes.data() + kRecordHeaderBytes, 1, rest, file) != rest)
        return false;
    record = std::move(bytes);
    return true;
}

// Walks list and bytes in step, changing nothing, so that applyRecords can trust each size word it
// meets. Records of 40 and 60 bytes in a block of 100 put the position at 0, 40 and 100; a third
// module then finds fewer than 12 bytes and the answer is 2. The list must not be null.
int32_t ModuleManager_c::matchingRecords(Part_c* const* modules, const uint8_t* bytes,
                                         size_t size) {
    size_t position = 0;
    int32_t n = 0;
    for (; modules[n]; ++n) {
        // The order matters: the remaining length is tested before the type code is read, and a
        // module without a parameter set ends the walk since it has nothing to read into.
        if (!modules[n]->getParameterSet() || size - position < kRecordHeaderBytes ||
            wordAt(bytes, position) != modules[n]->getTypeId())
            break;
        const uint32_t recordSize = wordAt(bytes, position + 4);
        // A record that claims more than is there makes the whole block suspect.
        if (recordSize < kRecordHeaderBytes || recordSize > size - position)
            return 0;
        position += recordSize;
    }
    return n;
}

bool ModuleManager_c::applyRecords(Part_c* const* modules, int32_t count, const uint8_t* bytes,
                                   size_t size, int32_t part) {
    Instrument_c* instrument = owner ? owner->getPart(part) : nullptr;
    // With no matching record the part is left untouched, its MIDI input and its sounding keys
    // included.
    if (!instrument || count <= 0)
        return false;
    // No event of the part is parsed against half-loaded settings.
    instrument->setMidiEnabled(false);
    // Must come before the first readChunk, since the owner prepares the part here as for a
    // program load; moduleRecordsLoaded is its counterpart once all records are in.
    owner->markProgramLoaded(part);
    size_t position = 0;
    for (int32_t i = 0; i < count && position < size; ++i) {
        const uint32_t recordSize = wordAt(bytes, position + 4);
        modules[i]->getParameterSet()->readChunk(bytes + position, int32_t(recordSize), part);
        // The notice follows the read directly, so the module works from its new row; -1 stands
        // for all columns.
        modules[i]->parameterChanged(part, -1);
        position += recordSize;
    }
    owner->moduleRecordsLoaded(part);
    instrument->setMidiEnabled(true);
    return true;
}

bool ModuleManager_c::loadModuleFile(Part_c* module, const char* path, int32_t part) {
    char product[kTextSize] = {};
    if (!module || !module->getParameterSet() || !owner || !owner->getPart(part) ||
        !owner->getProductString(product))
        return false;
    std::vector<uint8_t> record;
    if (!readRecord(path, module->getTypeId(), record))
        return false;
    // readRecord has already matched the type code and the size, so the count is 1 without a call
    // to matchingRecords.
    Part_c* const list[] = {module, nullptr};
    return applyRecords(list, 1, record.data(), record.size(), part);
}

bool ModuleManager_c::loadGroupFile(Part_c* const* modules, const char* path, int32_t part) {
    char product[kTextSize] = {};
    if (listLength(modules) == 0 || !owner || !owner->getPart(part) ||
        !owner->getProductString(product))
        return false;
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, kMaxRecordBytes, bytes))
        return false;
    // A count of 0, from a foreign first record or a damaged size, makes applyRecords return false
    // before it touches the part.
    const int32_t n = matchingRecords(modules, bytes.data(), bytes.size());
    return applyRecords(modules, n, bytes.data(), bytes.size(), part);
}

// Packs the row's records back to back, all or nothing: one module without a parameter set, or one
// record too many for the limit, fails the whole list. The output may then hold the earlier
// records, so callers must drop it on false.
bool ModuleManager_c::writeRecords(Part_c* const* modules, int32_t part, std::vector<uint8_t>& out,
                                   uint32_t limit) {
    out.clear();
    for (int32_t i = 0; modules && modules[i]; ++i) {
        const ParaSet_c* set = modules[i]->getParameterSet();
        if (!set)
            return false;
        const int32_t size = set->getChunkSize(part);
        // Compares with the room that is left, which avoids a sum that could overflow. With a
        // limit of 12287 and 12000 bytes used, 287 remain and a record of 288 is refused.
        if (size <= 0 || uint32_t(size) > limit - out.size())
            return false;
        const size_t start = out.size();
        out.resize(start + size_t(size));
        const int32_t n = set->writeChunk(out.data() + start, size, part);
        if (n <= 0)
            return false;
        // Trims to what was really written, so the next record starts right behind this one, where
        // the size word leads a reader.
        out.resize(start + size_t(n));
    }
    return !out.empty();
}

bool ModuleManager_c::writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path || !path[0])
        return false;
    Disk_c disk;
    if (!disk.openWrite(path))
        return false;
    // A short write leaves the file to the tools' destructor, which abandons it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), disk.file()) != bytes.size())
        return false;
    // Buffered bytes may reach the disk only on closing, so success is known no earlier than this.
    return disk.close() == 0;
}

bool ModuleManager_c::saveModuleFile(Part_c* module, const char* path, int32_t part) {
    Part_c* const list[] = {module, nullptr};
    return module && saveGroupFile(list, path, part);
}

bool ModuleManager_c::saveGroupFile(Part_c* const* modules, const char* path, int32_t part) {
    std::vector<uint8_t> bytes;
    // The records are packed before the file is opened; a module that can't be packed therefore
    // leaves an existing file alone.
    if (!path || !path[0] || !writeRecords(modules, part, bytes, kMaxRecordBytes))
        return false;
    return writeFile(path, bytes);
}

bool ModuleManager_c::copyModule(Part_c* module, int32_t part) {
    Part_c* const list[] = {module, nullptr};
    // The limit is one below the clipboard's size, so a record of 16383 bytes still fits and one
    // of 16384 is refused.
    return module && copyRecords(list, part, kClipboardBytes - 1);
}

bool ModuleManager_c::copyGroup(Part_c* const* modules, int32_t part) {
    return copyRecords(modules, part, kMaxGroupCopyBytes - 1);
}

bool ModuleManager_c::copyRecords(Part_c* const* modules, int32_t part, uint32_t limit) {
    std::vector<uint8_t> bytes;
    // Packing comes before the lock and the clearing, so a copy that fails keeps the earlier
    // clipboard content.
    if (!writeRecords(modules, part, bytes, limit))
        return false;
    Clipboard& board = clipboard();
    std::lock_guard<std::mutex> hold(board.mutex);
    // Nothing of an earlier copy may follow the records and read as further ones.
    std::memset(board.bytes, 0, sizeof board.bytes);
    // The limits of both callers lie below kClipboardBytes, which is what keeps this copy inside
    // the array; a new caller must respect that.
    std::memcpy(board.bytes, bytes.data(), bytes.size());
    return true;
}

bool ModuleManager_c::pasteModule(Part_c* module, int32_t part) {
    Part_c* const list[] = {module, nullptr};
    return module && pasteGroup(list, part);
}

bool ModuleManager_c::pasteGroup(Part_c* const* modules, int32_t part) {
    if (listLength(modules) == 0)
        return false;
    // A copy of the clipboard, so another instance may copy while this one loads.
    std::vector<uint8_t> bytes(kClipboardBytes);
    {
        Clipboard& board = clipboard();
        std::lock_guard<std::mutex> hold(board.mutex);
        std::memcpy(bytes.data(), board.bytes, bytes.size());
    }
    // The clipboard keeps no length, so all 16384 bytes are offered. The walk stops at the end of
    // the list or at the first type code that differs, as the zeros behind the last record do. A
    // single module can thus take the first record of a copied group.
    const int32_t n = matchingRecords(modules, bytes.data(), bytes.size());
    return applyRecords(modules, n, bytes.data(), bytes.size(), part);
}

void ModuleManager_c::resetGroup(Part_c* const* modules, int32_t part) {
    for (int32_t i = 0; modules && modules[i]; ++i) {
        // Modules without a parameter set are skipped here, whereas writeRecords fails on them.
        if (ParaSet_c* set = modules[i]->getParameterSet()) {
            set->resetRow(part);
            modules[i]->parameterChanged(part, -1);
        }
    }
}

bool ModuleManager_c::moduleFilePath(const char* kind) {
    char product[kTextSize] = {};
    char pluginFolder[kTextSize];
    if (!owner || !kind || !kind[0] || !owner->getProductString(product) ||
        !Disk_c::moduleDirectory(pluginFolder, sizeof pluginFolder))
        return false;
    product[kTextSize - 1] = '\0';
    char valueName[kTextSize];
    char folder[kTextSize];
    const int nameLength = std::snprintf(valueName, sizeof valueName, "%sMod_%s", product, kind);
    const int folderLength =
        std::snprintf(folder, sizeof folder, "%s%c%sMod%c%s", pluginFolder, Disk_c::getSeparator(),
                      product, Disk_c::getSeparator(), kind);
    // A cut value name or folder would point somewhere else, so neither is stored.
    if (nameLength < 0 || nameLength >= kTextSize || folderLength < 0 ||
        size_t(folderLength) > Disk_c::kMaxPathLength)
        return false;
    char existing[kTextSize];
    // Only the existence of the value counts; its text is not used. A folder stored earlier is
    // therefore kept, and the default is written just the first time.
    if (osLib.readRegString(valueName, existing, sizeof existing))
        return true;
    return osLib.writeRegString(valueName, folder);
}

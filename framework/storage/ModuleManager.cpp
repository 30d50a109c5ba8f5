// Module files.
#include "framework/storage/ModuleManager.h"

#include "framework/core/ByteStream.h"
#include "framework/core/Disk.h"
#include "platform/os/Dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kPattern = "*.MOD";
constexpr const char* kExtension = ".MOD";

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

} // namespace

bool ModuleManager_c::moduleFile(Part_c* module, int32_t part, int32_t operation,
                                 const char* name) {
    if (!module || !name || !name[0] || (operation != kLoad && operation != kSave))
        return false;
    char title[kParamTextSize];
    std::snprintf(title, sizeof title, "%s Module Parameters", name);
    const bool save = operation == kSave;
    std::string path =
        os::chooseFile(save ? os::FileChoice::Save : os::FileChoice::Open, title, "", kPattern);
    if (path.empty())
        return false;
    if (!save)
        return loadModuleFile(module, path.c_str(), part);
    // A name typed without an extension gets the pattern's, as the desktop dialogs do not add it.
    char fileName[kTextSize];
    if (Disk_c::fileNameOf(path.c_str(), fileName, sizeof fileName) && !std::strchr(fileName, '.'))
        path += kExtension;
    if (fileExists(path) && !os::askYesNo(title, "Overwrite existing file ?"))
        return false;
    return saveModuleFile(module, path.c_str(), part);
}

bool ModuleManager_c::readRecord(const char* path, uint32_t typeId, std::vector<uint8_t>& record) {
    Disk_c disk;
    if (!path || !path[0] || !disk.openRead(path))
        return false;
    FILE* file = disk.file();
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || st.st_size < off_t(kRecordHeaderBytes))
        return false;
    uint8_t header[kRecordHeaderBytes];
    if (std::fread(header, 1, sizeof header, file) != sizeof header)
        return false;
    ByteReader in(header, sizeof header);
    uint32_t tag = 0;
    uint32_t size = 0;
    in.readU32(tag);
    in.readU32(size);
    if (tag != typeId || size < kRecordHeaderBytes || size > kMaxRecordBytes ||
        off_t(size) > st.st_size)
        return false;
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), header, sizeof header);
    const size_t rest = size - kRecordHeaderBytes;
    if (std::fread(bytes.data() + kRecordHeaderBytes, 1, rest, file) != rest)
        return false;
    record = std::move(bytes);
    return true;
}

bool ModuleManager_c::loadModuleFile(Part_c* module, const char* path, int32_t part) {
    ParaSet_c* set = module ? module->getParameterSet() : nullptr;
    std::vector<uint8_t> record;
    if (!set || !readRecord(path, module->getTypeId(), record))
        return false;
    set->readChunk(record.data(), int32_t(record.size()), part);
    module->parameterChanged(part, -1);
    return true;
}

bool ModuleManager_c::saveModuleFile(Part_c* module, const char* path, int32_t part) {
    const ParaSet_c* set = module ? module->getParameterSet() : nullptr;
    if (!set || !path || !path[0])
        return false;
    const int32_t size = set->getChunkSize(part);
    if (size <= 0 || uint32_t(size) > kMaxRecordBytes)
        return false;
    std::vector<uint8_t> record(static_cast<size_t>(size));
    const int32_t n = set->writeChunk(record.data(), size, part);
    if (n <= 0)
        return false;
    Disk_c disk;
    if (!disk.openWrite(path))
        return false;
    // A short write leaves the file to the tools' destructor, which abandons it.
    if (std::fwrite(record.data(), 1, size_t(n), disk.file()) != size_t(n))
        return false;
    return disk.close() == 0;
}

// libFuzzer target for the module-file reader, with the controller assignments as the module:
// any file loads exactly when its type code is the module's and its size word, read unsigned, is
// at least the header, at most the file and at most 512000 bytes; every cell stays in range, and
// a loaded set saved to a file loads into a fresh set as the same record.
#include "framework/storage/ModuleManager.h"
#include "tests/fuzz/HVX2Fuzz.h"

using fuzzreader::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzreader::folder() / "input.MOD";
    fuzzreader::writeFile(path, fuzzreader::bytesOf(data, size));

    fuzzhvx::Assignments a;
    ModuleManager_c files;
    const bool loaded = files.loadModuleFile(&a.set, path.c_str(), 0);
    const uint32_t sizeWord = size >= 8 ? fuzzhvx::wordAt(data, 4) : 0;
    const bool sound = size >= ModuleManager_c::kRecordHeaderBytes &&
                       fuzzhvx::wordAt(data, 0) == a.set.getTypeId() &&
                       sizeWord >= ModuleManager_c::kRecordHeaderBytes && sizeWord <= size &&
                       sizeWord <= ModuleManager_c::kMaxRecordBytes;
    check(loaded == sound);
    fuzzhvx::checkCells(a.set);
    if (!loaded)
        return 0;

    const std::string saved = fuzzreader::folder() / "saved.MOD";
    check(files.saveModuleFile(&a.set, saved.c_str(), 0));
    fuzzhvx::Assignments next;
    check(files.loadModuleFile(&next.set, saved.c_str(), 0));
    check(fuzzhvx::recordOf(next.set) == fuzzhvx::recordOf(a.set));
    return 0;
}

// libFuzzer target for the module-file readers, with the controller assignments as the module:
// any file loads exactly when its type code is the module's and its size word, read unsigned, is
// at least the header, at most the file and at most 512000 bytes; read as a group file of two
// modules it loads only then too, and gives the first module the same record; every cell stays in
// range; a loaded set saved to a file, or copied and pasted, reaches a fresh set as the same
// record.
#include "framework/engine/Instrument.h"
#include "framework/storage/ModuleManager.h"
#include "tests/fuzz/HVX2Fuzz.h"

using fuzzreader::check;

namespace {

// A plug-in with one part that asks nothing of the test.
class QuietOwner : public ModuleManagerOwner_c {
public:
    bool getProductString(char* text) override {
        copyString(text, "Kovra", kTextSize);
        return true;
    }
    Instrument_c* getPart(int32_t) const override { return part; }
    void markProgramLoaded(int32_t) override {}
    void moduleRecordsLoaded(int32_t) override {}
    void refreshEditor() override {}

    Instrument_c instrument;
    Instrument_c* part = &instrument;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzreader::folder() / "input.MOD";
    fuzzreader::writeFile(path, fuzzreader::bytesOf(data, size));

    QuietOwner owner;
    ModuleManager_c files{&owner};
    fuzzhvx::Assignments a;
    const bool loaded = files.loadModuleFile(&a.set, path.c_str(), 0);
    const uint32_t sizeWord = size >= 8 ? fuzzhvx::wordAt(data, 4) : 0;
    const bool sound = size >= ModuleManager_c::kRecordHeaderBytes &&
                       fuzzhvx::wordAt(data, 0) == a.set.getTypeId() &&
                       sizeWord >= ModuleManager_c::kRecordHeaderBytes && sizeWord <= size &&
                       sizeWord <= ModuleManager_c::kMaxRecordBytes;
    check(loaded == sound);
    fuzzhvx::checkCells(a.set);

    fuzzhvx::Assignments first, second;
    Part_c* const group[] = {&first.set, &second.set, nullptr};
    const bool groupLoaded = files.loadGroupFile(group, path.c_str(), 0);
    check(!groupLoaded || sound);
    fuzzhvx::checkCells(first.set);
    fuzzhvx::checkCells(second.set);
    if (groupLoaded)
        check(fuzzhvx::recordOf(first.set) == fuzzhvx::recordOf(a.set));
    if (!loaded)
        return 0;

    const std::string saved = fuzzreader::folder() / "saved.MOD";
    check(files.saveModuleFile(&a.set, saved.c_str(), 0));
    fuzzhvx::Assignments next;
    check(files.loadModuleFile(&next.set, saved.c_str(), 0));
    check(fuzzhvx::recordOf(next.set) == fuzzhvx::recordOf(a.set));

    // Every stored record of the assignments is below the clipboard's size.
    fuzzhvx::Assignments pasted;
    check(files.copyModule(&a.set, 0));
    check(files.pasteModule(&pasted.set, 0));
    check(fuzzhvx::recordOf(pasted.set) == fuzzhvx::recordOf(a.set));
    return 0;
}

// libFuzzer target for the program file reader, on the product: any file loads exactly when it
// holds the 60-byte header, one of the accepted IDs in either byte order and a size of 1..512000
// that the file holds, of whole program records, and then answers that size and tells the host
// twice on row 67; any other file answers 0 and leaves the program, the remembered path and the
// lists as they were, and tells the host nothing. Every cell stays in range, and a loaded program
// saved to a file reads back as itself.
#include "tests/fuzz/ProgramMemoryFuzz.h"
#include "tests/fuzz/ReaderFuzz.h"
#include "tests/support/FxpRig.h"

#include <memory>
#include <string>
#include <vector>

using fuzzreader::check;

namespace {

// One for the run, as opening one per input is slow; closed at exit, which removes its settings.
std::unique_ptr<fxprig::Product> product;

uint32_t bigEndianAt(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool acceptedId(const uint8_t* p) {
    for (const char* id : {"TRVQ", "TRVL", "TwKF"}) {
        bool forward = true, backward = true;
        for (int i = 0; i < 4; ++i) {
            forward = forward && p[i] == uint8_t(id[i]);
            backward = backward && p[i] == uint8_t(id[3 - i]);
        }
        if (forward || backward)
            return true;
    }
    return false;
}

// What the file's header proves: the chunk size it may load, or 0.
int32_t provenSize(const uint8_t* data, size_t size) {
    if (size < 60 || !acceptedId(data + 16))
        return 0;
    const auto n = int32_t(bigEndianAt(data + 56));
    return n > 0 && n <= ProgramMemory_c::kMaxBytes && size_t(n) <= size - 60 &&
                   fuzzprogram::wholeRecords(data + 60, size_t(n))
               ? n
               : 0;
}

void checkCells(const fxprig::Product& p) {
    for (int32_t r = 0; r < p.getModuleRowCount(); ++r) {
        const ModuleRow* row = p.getModuleRow(r);
        const ParaSet_c* set = row->instances && row->instances[0]
                                   ? row->instances[0]->getParameterSet()
                                   : row->sharedSet.get();
        if (!set)
            continue;
        for (int32_t c = 0; c < set->getColumns(); ++c) {
            ParameterDefinition d;
            set->getDefinition(0, c, d);
            const int32_t v = set->getValue(0, c);
            check(v >= d.minimum && v <= d.maximum);
        }
    }
}

const std::vector<fxprig::Automation> kPulse = {{Kovra_c::kRowNotification, 1.0f},
                                                {Kovra_c::kRowNotification, 0.0f}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    product = std::make_unique<fxprig::Product>();
    product->start();
    check(product->isInitialised());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fxprig::Product& p = *product;
    static const std::string path = fuzzreader::folder() / "input.fxp";
    static const std::string saved = fuzzreader::folder() / "saved.fxp";
    fuzzreader::writeFile(path, fuzzreader::bytesOf(data, size));

    const std::vector<uint8_t> before = p.program();
    const std::string pathBefore = p.getPresetLoadPath(0);
    const std::string folderBefore = p.presetFolder();
    p.takeAutomations();
    const int32_t proven = provenSize(data, size);
    check(p.readFxp(0, path.c_str()) == proven);
    checkCells(p);
    if (proven == 0) {
        check(p.program() == before);
        check(p.getPresetLoadPath(0) == pathBefore);
        check(p.presetFolder() == folderBefore);
        check(p.takeAutomations().empty());
        return 0;
    }
    check(p.takeAutomations() == kPulse);
    check(p.getPresetLoadPath(0) == path);

    const std::vector<uint8_t> loaded = p.program();
    check(p.writeFxp(0, saved.c_str()));
    check(p.readFxp(0, saved.c_str()) == int32_t(loaded.size()));
    check(p.program() == loaded);
    return 0;
}

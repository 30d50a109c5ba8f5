// libFuzzer target for the bank reader, through the host's chunk entry: any bytes either answer
// 0, show one "Bank Load Error" and leave the plug-in as it was, or answer their size; either way
// every cell holds a value of its range, the current part is one of the parts and the audio thread
// is let back in, and the bank written afterwards reads back as itself.
#include "tests/fuzz/BankFuzz.h"

#include <climits>

using fuzzreader::check;

namespace {

fuzzbank::Product* product = nullptr; // one for the run: opening one per input is slow
fuzzbank::CountingDialogs dialogs;

void checkCells(const ParaSet_c* set) {
    check(set != nullptr);
    for (int32_t r = 0; r < set->getRows(); ++r)
        for (int32_t c = 0; c < set->getColumns(); ++c) {
            ParameterDefinition d;
            set->getDefinition(r, c, d);
            const int32_t v = set->getValue(r, c);
            check(v >= d.minimum && v <= d.maximum);
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzreader::useOwnConfig();
    os::setDialogsForTest(&dialogs);
    product = new fuzzbank::Product;
    product->open();
    product->setSampleRate(48000.0f);
    check(product->isInitialised());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > INT_MAX)
        return 0;
    fuzzbank::Product& p = *product;
    const std::vector<uint8_t> before = p.bank();
    const int boxesBefore = dialogs.errors;
    std::vector<uint8_t> input(data, data + size);
    const int32_t result = p.setChunk(input.data(), int32_t(size), false);

    check(p.loaders() == 0);
    check(p.editedPart() >= 0 && p.editedPart() < fuzzbank::Product::kParts);
    checkCells(p.getSynthSettings().getParameterSet());
    checkCells(p.getPartSettings().getParameterSet());
    checkCells(p.tuningSet());
    checkCells(p.assignmentSet());
    checkCells(p.global.getParameterSet());
    checkCells(p.voices[0].getParameterSet());
    if (result == 0) {
        check(dialogs.errors == boxesBefore + 1);
        check(p.bank() == before);
        return 0;
    }
    check(result == int32_t(size));

    std::vector<uint8_t> written = p.bank();
    check(p.setChunk(written.data(), int32_t(written.size()), false) == int32_t(written.size()));
    check(p.bank() == written);
    return 0;
}

// Writes the program file fuzzer's seeds into the folder given as the argument: a file the
// product saved with a changed sound, the same with its ID in the other byte order and with an
// older accepted ID, one cut inside its header, and one whose size field claims 2 GB.
#include "tests/fuzz/ReaderFuzz.h"
#include "tests/support/FxpRig.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fxp_file folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string savedPath = folder + "/saved.fxp";
    std::string saved;
    {
        fxprig::Product p;
        p.start();
        p.setParameter(fxprig::Product::kCutoffRow, 0.3f);
        p.setParameter(12, 0.7f); // "Filter Resonance"
        if (!p.writeFxp(0, savedPath.c_str()))
            return 1;
        saved = testing_os::readFile(savedPath);
    }
    if (saved.size() <= 60)
        return 1;

    std::string otherOrder = saved;
    otherOrder.replace(16, 4, "FKwT");
    std::string olderId = saved;
    olderId.replace(16, 4, "TRVQ");
    const std::string cut = saved.substr(0, 59);
    std::string huge = saved;
    huge.replace(56, 4, std::string("\x7F\xFF\xFF\xFF", 4));

    // A seed that cannot be written stops the writer.
    fuzzreader::writeFile(folder + "/other_byte_order.fxp", otherOrder);
    fuzzreader::writeFile(folder + "/older_id.fxp", olderId);
    fuzzreader::writeFile(folder + "/cut_in_header.fxp", cut);
    fuzzreader::writeFile(folder + "/huge_size.fxp", huge);
    return 0;
}

// Writes the bank fuzzer's seeds into the folder given as the argument: the product's bank whole,
// with an unknown block, with an older controller block, with its program blocks tagged 'MID1',
// with an order beyond the parts, and cut short.
#include "tests/fuzz/BankFuzz.h"

#include <cstdio>
#include <string>

using bankrig::blockOffsets;
using bankrig::setWord;

namespace {

using Bytes = std::vector<uint8_t>;

// Answers true only when every byte was written and the close succeeded, as buffered bytes may
// reach the disk only at the close.
bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition, so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bank_chunk folder>\n", argv[0]);
        return 2;
    }
    fuzzreader::useOwnConfig();
    fuzzbank::CountingDialogs dialogs;
    os::setDialogsForTest(&dialogs);
    fuzzbank::Product p;
    p.open();
    p.setSampleRate(48000.0f);
    // These changes come before the snapshot, so that the seeds carry edited values for both parts
    // rather than a bank of defaults.
    p.global.setParameterValue(1, fuzzbank::Module::kLevel, 80);
    p.global.setParameterString(0, fuzzbank::Module::kName, "Lead");
    p.voices[0].setParameterString(1, fuzzbank::Module::kShape, "Saw");
    p.getPartSettings().setParameterValue(1, SynGloIns_c::kSolo, 1);
    p.getSynthSettings().setParameterValue(0, SynGlo_c::kEditIns, 1);
    const Bytes sound = p.bank();
    const std::vector<size_t> at = blockOffsets(sound); // SYG0, SYG1 x2, TUN0, PROG x2
    // The edits below index up to at[5], so a bank with another number of blocks ends the run
    // before anything is written.
    if (at.size() != 6)
        return 1;

    Bytes unknown = sound;
    const uint8_t block[12] = {'D', 'C', 'B', 'A', 12, 0, 0, 0, 0, 0, 0, 0};
    // The new block is a bare 12-byte header whose size word counts just itself. It lands between
    // the two SYG1 blocks, so a reader has to step over it to reach the second.
    unknown.insert(unknown.begin() + long(at[2]), block, block + 12);

    Bytes assignments = sound;
    const ParaSet_c* set = p.assignmentSet();
    // The set's current record goes in front of the first PROG block. Only its type word changes,
    // so its size word still matches the bytes inserted.
    Bytes record(size_t(set->getChunkSize(0)));
    set->writeChunk(record.data(), int32_t(record.size()), 0);
    setWord(record, 0, typeCode("HVX1"));
    assignments.insert(assignments.begin() + long(at[4]), record.begin(), record.end());

    Bytes midi = sound;
    setWord(midi, at[4], typeCode("MID1"));
    setWord(midi, at[5], typeCode("MID1"));

    Bytes beyond = sound;
    // The word 8 bytes into a block is its order. The two SYG1 blocks stand for orders 0 and 1, so
    // 2 is the first value past them.
    setWord(beyond, at[2] + 8, 2);

    // The cut falls 20 bytes into the last block, so that the five blocks before it stay whole.
    const Bytes cut(sound.begin(), sound.begin() + long(at[5] + 20));

    const std::string folder = argv[1];
    const bool ok = writeFile(folder + "/sound.bank", sound) &&
                    writeFile(folder + "/unknown_tag.bank", unknown) &&
                    writeFile(folder + "/older_controllers.bank", assignments) &&
                    writeFile(folder + "/midi_blocks.bank", midi) &&
                    writeFile(folder + "/order_beyond.bank", beyond) &&
                    writeFile(folder + "/cut_short.bank", cut);
    return ok ? 0 : 1;
}

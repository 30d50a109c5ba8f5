// STAND-IN until program memory exists: the least of it that the bank chunks need. A part's
// program is the records of module rows 2 and up for that part, each carrying its row's order;
// a memory is set from bytes and loaded back into its part by matching type code and order.
// No render lock, no message for a record that matches no row, no editor or host refresh.
#include "framework/host/Synth.h"

#include "framework/core/ByteStream.h"

#include <algorithm>

namespace {

// Bytes at the head of every record: type code at 0, size at 4 and order at 8, four bytes each.
constexpr int32_t kRecordHeader = 12;
constexpr int32_t kFirstProgramRow = 2; // rows 0 and 1 are the framework's settings

} // namespace

// Each early return after the clear leaves the memory empty, so getProgramMemory then hands out 0
// bytes and not an older program.
void Synth::packProgram(int32_t part, int32_t memory) {
    if (partCount <= 0 || programMemoryCount <= 0)
        return;
    part = std::clamp(part, 0, partCount - 1);
    memory = std::clamp(memory, 0, programMemoryCount - 1);
    programMemoryStandIn.resize(size_t(programMemoryCount));
    std::vector<uint8_t>& block = programMemoryStandIn[size_t(memory)];
    block.clear();
    int64_t sum = 0;
    // The first pass only adds up sizes, so the block is allocated once. A row without a shared
    // set ends the packing here, which is why the second pass uses sharedSet without a test.
    for (int32_t r = kFirstProgramRow; r < getModuleRowCount(); ++r) {
        const ParaSet_c* set = getModuleRow(r)->sharedSet.get();
        if (!set)
            return;
        sum += set->getChunkSize(part);
    }
    if (sum > kChunkBufferBytes)
        return;
    block.assign(size_t(sum), 0);
    size_t position = 0;
    for (int32_t r = kFirstProgramRow; r < getModuleRowCount(); ++r) {
        const ModuleRow* row = getModuleRow(r);
        const int32_t n = row->sharedSet->writeChunk(
            block.data() + position, static_cast<int32_t>(block.size() - position), part);
        // A result shorter than the header means the row was not written; a program with a row
        // left out is dropped whole.
        if (n < kRecordHeader) {
            block.clear();
            return;
        }
        // The row's order replaces the third header word, because loading tells rows with the same
        // type code apart by it.
        ByteWriter order(block.data() + position + 8, 4);
        order.writeI32(row->order);
        position += size_t(n);
    }
    block.resize(position);
}

int32_t Synth::getProgramMemory(int32_t memory, void** bytes) {
    if (memory < 0 || memory >= programMemoryCount)
        return -1;
    if (!bytes)
        return -2;
    // Packed afresh on each call, so the bytes show the part's present settings. The pointer
    // handed out is the memory's own storage and holds until that memory is next packed or set.
    packProgram(memory, memory);
    if (programMemoryStandIn.size() <= size_t(memory))
        return 0;
    std::vector<uint8_t>& block = programMemoryStandIn[size_t(memory)];
    *bytes = block.data();
    return static_cast<int32_t>(block.size());
}

int32_t Synth::setProgramMemory(int32_t memory, const void* bytes, int32_t size) {
    if (memory < 0 || memory >= programMemoryCount || !bytes || size <= 0 ||
        size > kChunkBufferBytes)
        return 0;
    programMemoryStandIn.resize(size_t(programMemoryCount));
    const auto* from = static_cast<const uint8_t*>(bytes);
    // The bytes are copied and stay in the memory even when there is no part to load them into,
    // though the result is then 0.
    programMemoryStandIn[size_t(memory)].assign(from, from + size);
    if (!getPart(memory))
        return 0;
    loadProgramIntoPart(memory, memory);
    setSynthEdited(1);
    return size;
}

void Synth::loadProgramIntoPart(int32_t part, int32_t memory) {
    if (partCount <= 0 || programMemoryCount <= 0 || programMemoryStandIn.empty())
        return;
    part = std::clamp(part, 0, partCount - 1);
    memory = std::clamp(memory, 0, programMemoryCount - 1);
    const std::vector<uint8_t>& block = programMemoryStandIn[size_t(memory)];
    // Reset first, so that a row with no record in the program does not keep values from the one
    // before.
    for (int32_t r = kFirstProgramRow; r < getModuleRowCount(); ++r)
        if (ParaSet_c* set = getModuleRow(r)->sharedSet.get())
            set->resetRow(part);
    ByteReader in(block.data(), block.size());
    while (in.remaining() >= size_t(kRecordHeader)) {
        const uint8_t* record = block.data() + in.position();
        uint32_t tag = 0, size = 0;
        int32_t order = 0;
        in.peekU32(tag);
        ByteReader header(record + 4, 8);
        header.readU32(size);
        header.readI32(order);
        // A size below 12 cannot hold its own header, and one beyond the rest would read past the
        // block: with 30 bytes left, a size of 40 ends the load. Records already read stay
        // applied.
        if (size < uint32_t(kRecordHeader) || size > in.remaining())
            break;
        bool matched = false;
        for (int32_t r = kFirstProgramRow; r < getModuleRowCount(); ++r) {
            const ModuleRow* row = getModuleRow(r);
            if (row->typeId == tag && row->order == order && row->sharedSet) {
                row->sharedSet->readChunk(record, static_cast<int32_t>(size), part);
                matched = true;
            }
        }
        if (!matched)
            break;
        in.skip(size & ~3u);
    }
    // Modules are told only once all the sets are filled, so none reacts to a half-loaded program.
    // Column -1 stands for all columns.
    for (int32_t r = kFirstProgramRow; r < getModuleRowCount(); ++r)
        if (const ModuleRow* row = getModuleRow(r); row->instances && row->instances[0])
            row->instances[0]->parameterChanged(part, -1);
}

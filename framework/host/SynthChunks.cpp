// Chunks: the bank, which holds the synth-wide settings, each part's settings, the tuning table
// and every program memory as tagged blocks, and the host's chunk entries, whose preset form is
// the current part's program memory.
//
// A block is three little-endian words (tag, size including these 12 bytes, order) and its
// payload; the settings blocks are their sets' own records, the program blocks wrap a memory.
#include "framework/host/Synth.h"

#include "framework/core/ByteStream.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

constexpr uint32_t kTagSynth = typeCode("SYG0");
constexpr uint32_t kTagPart = typeCode("SYG1");
constexpr uint32_t kTagTuning = typeCode("TUN0");
constexpr uint32_t kTagAssignments = typeCode("HVX1"); // the older controller block
constexpr uint32_t kTagProgram = typeCode("PROG");
constexpr uint32_t kTagMidi = typeCode("MID1"); // read as a program
constexpr size_t kBlockHeader = 12;
constexpr size_t kOrderOffset = 8;

bool isSettingsTag(uint32_t tag) {
    return tag == kTagSynth || tag == kTagPart || tag == kTagTuning || tag == kTagAssignments;
}

} // namespace

struct Synth::BankBlock {
    uint32_t tag = 0;
    uint32_t size = 0; // the size word
    int32_t order = 0;
    const uint8_t* bytes = nullptr; // from the header on
};

namespace {

enum class Step { kBlock, kEnd, kBroken };

// The block at `position`. The bank ends exactly after a block; bytes too few for a header, and
// a size word below the header or beyond the bytes left, break it. Whatever words there are stand
// in `block`, for the message.
template <typename Block>
Step blockAt(const uint8_t* data, size_t size, size_t position, Block& block) {
    if (position > 0 && position == size)
        return Step::kEnd;
    block = Block{};
    block.bytes = data + position;
    ByteReader in(block.bytes, size - position);
    in.readU32(block.tag);
    in.readU32(block.size);
    const bool whole = in.readI32(block.order);
    if (!whole || block.size < kBlockHeader || block.size > size - position)
        return Step::kBroken;
    return Step::kBlock;
}

// The reader steps by whole words, as every block it writes has.
size_t nextPosition(size_t position, uint32_t blockSize) {
    return position + (blockSize & ~3u);
}

} // namespace

char Synth::tagLetter(uint32_t tag, int shift) {
    const auto c = static_cast<unsigned char>(tag >> shift);
    return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
}

ParaSet_c* Synth::bankBlockSet(uint32_t tag) const {
    switch (tag) {
    case kTagSynth:
        return synGlo.getParameterSet();
    case kTagPart:
        return synGloIns.getParameterSet();
    case kTagTuning:
        return tuningTable.getParameterSet();
    case kTagAssignments:
        return hvx2.getParameterSet();
    default:
        return nullptr;
    }
}

bool Synth::checkBankChunk(const uint8_t* data, size_t size) const {
    for (size_t position = 0;;) {
        BankBlock block;
        switch (blockAt(data, size, position, block)) {
        case Step::kEnd:
            return true;
        case Step::kBroken:
            showBankError(block);
            return false;
        case Step::kBlock:
            break;
        }
        if (isSettingsTag(block.tag) && !bankBlockSet(block.tag))
            return false;
        // A program cut short would leave its part at the defaults the bank load starts from.
        if ((block.tag == kTagProgram || block.tag == kTagMidi) &&
            !ProgramMemory_c::checkRecords(block.bytes + kBlockHeader, block.size - kBlockHeader)
                 .whole) {
            showBankError(block);
            return false;
        }
        // Reading ends at an unknown tag; what lies beyond it is never read.
        if (!isSettingsTag(block.tag) && block.tag != kTagProgram && block.tag != kTagMidi)
            return true;
        position = nextPosition(position, block.size);
    }
}

bool Synth::applyBankBlock(const BankBlock& block) {
    const auto size = static_cast<int32_t>(block.size);
    if (block.tag == kTagProgram || block.tag == kTagMidi) {
        // An order that names no memory is refused there.
        setProgramMemory(block.order, block.bytes + kBlockHeader,
                         size - static_cast<int32_t>(kBlockHeader));
        return true;
    }
    ParaSet_c* set = bankBlockSet(block.tag);
    if (!set)
        return false;
    if (block.tag == kTagSynth) {
        set->readChunk(block.bytes, size, 0);
        return true;
    }
    // The order names the row; one the set does not have would land on a row it does have.
    if (block.order < 0 || block.order >= set->getRows())
        return true;
    set->readChunk(block.bytes, size, block.order);
    // The audio thread reads a published copy of the table, repaired of what is no frequency.
    if (block.tag == kTagTuning)
        tuningTable.analyzeTable();
    return true;
}

void Synth::showBankError(const BankBlock& block) const {
    char text[kTextSize];
    std::snprintf(text, sizeof(text), "format mismatch %c%c%c%c Order %ld Size %ld",
                  tagLetter(block.tag, 24), tagLetter(block.tag, 16), tagLetter(block.tag, 8),
                  tagLetter(block.tag, 0), static_cast<long>(block.order),
                  static_cast<long>(static_cast<int32_t>(block.size)));
    osLib.errorBox("Bank Load Error", text);
}

int32_t Synth::readBankChunk(const void* data, int32_t size) {
    if (!initialised.load() || !data || size <= 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto length = static_cast<size_t>(size);
    // Bounds first: a bank that would fail half-way must not have replaced anything yet.
    if (!checkBankChunk(bytes, length))
        return 0;

    // The settings blocks are read without a lock: the audio thread stays out meanwhile.
    beginLoading();
    for (size_t position = 0;;) {
        BankBlock block;
        if (blockAt(bytes, length, position, block) != Step::kBlock)
            break;
        if (!applyBankBlock(block)) {
            showBankError(block);
            break;
        }
        position = nextPosition(position, block.size);
    }

    // Another thread indexes with the current part, so it never leaves the parts; a stored
    // part beyond them is the selection's to clamp.
    const int32_t edited = synGlo.getParameterValue(0, SynGlo_c::kEditIns);
    if (edited >= 0 && edited < partCount)
        currentPart = edited;
    selectPart(edited);
    if (isMultiListLoaded()) {
        curProgram = synGlo.getParameterValue(0, SynGlo_c::kProgram);
        currentBank = synGlo.getParameterValue(0, SynGlo_c::kBank);
        char path[kTextSize];
        synGlo.getParameterString(0, SynGlo_c::kMultiLoad, path);
        locateMulti(path);
    } else {
        curProgram = synGloIns.getParameterValue(currentPart, SynGloIns_c::kProgram);
    }
    int32_t soloed = 0;
    for (int32_t i = 0; i < partCount; ++i)
        soloed += synGloIns.isParameterOn(i, SynGloIns_c::kSolo) ? 1 : 0;
    notes.setSoloedParts(soloed);
    endLoading();
    setSynthEdited(0);
    return size;
}

int32_t Synth::writeBankChunk(void** data) {
    if (!data || getModuleRowCount() < 2)
        return 0;
    // The bank remembers where each part's preset came from.
    for (int32_t i = 0; i < partCount; ++i)
        synGloIns.setParameterString(i, SynGloIns_c::kPresetLoadPath, getPresetLoadPath(i));
    const ParaSet_c* global = synGlo.getParameterSet();
    const ParaSet_c* perPart = synGloIns.getParameterSet();
    const ParaSet_c* tuning = tuningTable.getParameterSet();
    if (!global || !perPart || !tuning)
        return 0;

    int64_t total = int64_t(global->getChunkSize(0)) + tuning->getChunkSize(0);
    for (int32_t i = 0; i < partCount; ++i)
        total += perPart->getChunkSize(i);
    // Each memory freshly packed from its part and copied at once: the bytes handed out stay
    // valid only until the next hand-out.
    struct Memory {
        std::vector<uint8_t> copy;
        const uint8_t* bytes = nullptr;
        int32_t size = 0;
    };
    std::vector<Memory> memories(static_cast<size_t>(programMemoryCount));
    for (int32_t j = 0; j < programMemoryCount; ++j) {
        const uint8_t* bytes = nullptr;
        const int32_t n = getProgramMemory(j, &bytes);
        if (n <= 0 || !bytes)
            return 0;
        Memory& m = memories[size_t(j)];
        m.copy.assign(bytes, bytes + n);
        m.bytes = m.copy.data();
        m.size = n;
        total += int64_t(n) + int64_t(kBlockHeader);
    }
    if (total >= kChunkBufferBytes)
        return 0;
    if (!chunkBuffer)
        chunkBuffer.reset(new (std::nothrow) uint8_t[kChunkBufferBytes]);
    if (!chunkBuffer)
        return 0;

    // Bounded by the buffer, less one byte: a text grown since it was measured cannot overflow
    // it, nor make the bank reach the limit.
    uint8_t* const out = chunkBuffer.get();
    const size_t capacity = kChunkBufferBytes - 1;
    size_t position = 0;
    auto record = [&](const ParaSet_c& set, int32_t row, int32_t order) {
        const int32_t n =
            set.writeChunk(out + position, static_cast<int32_t>(capacity - position), row);
        if (n < int32_t(kBlockHeader))
            return false;
        // The set writes 0 as its order.
        ByteWriter orderWord(out + position + kOrderOffset, 4);
        orderWord.writeI32(order);
        position += size_t(n);
        return true;
    };
    if (!record(*global, 0, 0))
        return 0;
    for (int32_t i = 0; i < partCount; ++i)
        if (!record(*perPart, i, i))
            return 0;
    if (!record(*tuning, 0, 0))
        return 0;
    for (int32_t j = 0; j < programMemoryCount; ++j) {
        const Memory& m = memories[size_t(j)];
        ByteWriter block(out + position, capacity - position);
        block.writeU32(kTagProgram);
        block.writeU32(static_cast<uint32_t>(m.size) + kBlockHeader);
        block.writeI32(j);
        block.writeBytes(m.bytes, size_t(m.size));
        if (!block.ok())
            return 0;
        position += block.position();
    }
    *data = out;
    return static_cast<int32_t>(position);
}

int32_t Synth::loadBank(const void* data, int32_t size) {
    if (!checkBankChunk(static_cast<const uint8_t*>(data), static_cast<size_t>(size)))
        return 0;
    // Every module goes back to its defaults here, and the settings are read without a lock:
    // the audio thread stays out from the first change to the last.
    beginLoading();
    // The bank never changes the output layout.
    const int32_t stereo = synGlo.getParameterValue(0, SynGlo_c::kStereoOuts);
    const int32_t mono = synGlo.getParameterValue(0, SynGlo_c::kMonoOuts);
    applyOutputCounts();
    const int32_t result = readBankChunk(data, size);
    synGlo.setParameterValue(0, SynGlo_c::kStereoOuts, stereo);
    synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, mono);
    outputsChecked.store(false);
    moduleParameterChanged(0, &synGlo, SynGlo_c::kStereoOuts);
    for (int32_t i = 0; i < partCount; ++i) {
        synGloIns.setParameterValue(i, SynGloIns_c::kNotesOn, 0);
        // The part's lists follow the folder of the preset that the bank names.
        char path[kTextSize];
        synGloIns.getParameterString(i, SynGloIns_c::kPresetLoadPath, path);
        setPresetLoadPath(i, path);
        locatePartPreset(i, path);
    }
    presetListsLoaded.store(true);
    initAllParts();
    endLoading();
    return result;
}

int32_t Synth::getChunk(void** data, bool isPreset) {
    if (!initialised.load() || !data)
        return 0;
    CountScope call(hostCallCount);
    // Idle's selections load programs; the chunk is one state, not half of two.
    std::lock_guard<Lock_c> idleOut(pluginLock);
    if (isPreset) {
        const uint8_t* bytes = nullptr;
        const int32_t size = getProgramMemory(currentPart, &bytes);
        if (size <= 0 || !bytes)
            return 0;
        *data = const_cast<uint8_t*>(bytes);
        return size;
    }
    return writeBankChunk(data);
}

int32_t Synth::setChunk(void* data, int32_t byteSize, bool isPreset) {
    if (!initialised.load() || !data || byteSize <= 0)
        return 0;
    CountScope call(hostCallCount);
    // Pending idle work is done before the state changes.
    idle();
    int32_t result = 0;
    {
        std::lock_guard<Lock_c> idleOut(pluginLock);
        if (isPreset) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            const ProgramMemory_c::RecordCheck check =
                ProgramMemory_c::checkRecords(bytes, size_t(byteSize));
            if (check.whole) {
                result = setProgramMemory(currentPart, bytes, byteSize);
                synGloIns.setParameterValue(currentPart, SynGloIns_c::kNotesOn, 0);
                initPart(currentPart);
            } else {
                // Refused whole: the sound that plays stays.
                postProgramLoadError(currentPart, currentPart, check.tag, check.order);
            }
        } else {
            result = loadBank(data, byteSize);
        }
        // Before the lock is given up: a program-name query waiting for it on another thread
        // would otherwise open the lists over the restored sound.
        lastChunkTime.store(os::nowMs());
        if (result > 0)
            chunkApplied.store(true);
    }
    return result;
}

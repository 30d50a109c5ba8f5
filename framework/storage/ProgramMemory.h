// Program memories: each part's sound as one packed byte block, the program record that the host's
// program chunk, a bank's program blocks and FXP files carry.
//
// Record layout (32-bit little-endian words): the parameter records of the product's module rows
// for one part, in row order, without gaps; in each, word 0 is the row's type code, word 1 the
// record's size in bytes including its 12-byte header, word 2 the row's registration order
// number, which alone tells apart two rows of one type.
//
// Threads: the host's and the GUI thread (chunks, files, idle), never the audio thread. Packing,
// handing out, storing and loading take one lock of the memories; it is a leaf lock: nothing
// else is taken while it is held.
#pragma once

#include "framework/core/Lock.h"
#include "framework/params/ParaSet.h"

#include <cstdint>
#include <functional>
#include <memory>

// One module row as a program sees it.
struct ProgramRow {
    ParaSet_c* set = nullptr; // packing stops at a row without one
    uint32_t typeId = 0;
    int32_t order = 0;
};

class ProgramMemory_c {
public:
    // The most a program may hold: what the host, a file or a bank hands over, and what a pack
    // may make.
    static constexpr int32_t kMaxBytes = 512000;

    // What a load met.
    struct LoadResult {
        bool loaded = false;   // the memory held whole records, and the rows were reset and read
        bool mismatch = false; // a record no row takes ended the walk
        uint32_t tag = 0;      // that record's type code and order word
        int32_t order = 0;
    };
    // A tag that no row takes but that is skipped without a word.
    using TagFilter = std::function<bool(uint32_t tag)>;
    // Whether bytes are whole records: each has its 12-byte header and a size word, read
    // unsigned, of at least that header and no more than the bytes left; the walk steps by the
    // size rounded down to whole words and ends exactly at the end. Otherwise the words of the
    // record where the walk broke (0 where the bytes ran out), for the message.
    struct RecordCheck {
        bool whole = false;
        uint32_t tag = 0;
        int32_t order = 0;
    };
    static RecordCheck checkRecords(const uint8_t* bytes, size_t size);

    // Open makes count empty memories; close frees them with their blocks.
    bool allocate(int32_t count);
    void release();
    bool isAllocated() const { return slots != nullptr; }
    int32_t getCount() const { return count; }

    // Rebuilds the memory from the part's row of every set. False leaves the memory without a
    // block: a row without a set, a program beyond kMaxBytes, or no memory to hold it. A record
    // that grew between its sizing and its writing is never written past the block: the whole
    // pack is made again.
    bool pack(int32_t index, int32_t part, const ProgramRow* rows, int32_t rowCount);
    // Packs, then hands out the bytes and their size (0 and null when the pack failed). The
    // bytes stay valid until the next hand-out of this memory, whatever is packed or stored
    // meanwhile, as the host may still be reading them.
    int32_t packAndHandOut(int32_t index, int32_t part, const ProgramRow* rows, int32_t rowCount,
                           const uint8_t** out);
    // A copy of the bytes replaces the memory. Refused, with the memory as it was, for a size
    // outside 1..kMaxBytes, missing bytes or a memory that does not exist.
    bool store(int32_t index, const uint8_t* bytes, int32_t size);
    // A memory of whole records (checkRecords) resets the part's row of every set, then reads
    // every record into the rows of its type code and order; any other memory loads nothing and
    // leaves the rows as they are. A record that no row takes ends the walk, unless `ignored`
    // skips its tag.
    LoadResult load(int32_t index, int32_t part, const ProgramRow* rows, int32_t rowCount,
                    const TagFilter& ignored);

    bool hasBlock(int32_t index) const;
    int32_t getSize(int32_t index) const; // 0 without a block

private:
    struct Slot {
        std::unique_ptr<uint8_t[]> bytes;
        int32_t size = 0;
        bool handedOut = false; // the host holds a pointer to these bytes
        // The bytes last handed out, kept past a replacement until the next hand-out.
        std::unique_ptr<uint8_t[]> keptForHost;
    };
    Slot* slot(int32_t index) const;
    static void replace(Slot& s, std::unique_ptr<uint8_t[]> bytes, int32_t size);
    enum class PackOutcome { kPacked, kRecordGrew, kFailed };
    static PackOutcome packOnce(Slot& s, int32_t part, const ProgramRow* rows, int32_t rowCount);

    std::unique_ptr<Slot[]> slots;
    int32_t count = 0;
    mutable Lock_c lock;
};

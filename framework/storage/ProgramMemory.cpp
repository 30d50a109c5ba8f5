// Program memories: packing, handing out, storing and the record walk of a load.
#include "framework/storage/ProgramMemory.h"

#include "framework/core/ByteStream.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr size_t kOrderWordOffset = 8;
constexpr uint32_t kRecordHeader = 12; // type code, size, order
// A record that keeps growing between its sizing and its writing (another thread typing into a
// text) gets this many tries before the pack gives up.
constexpr int kPackTries = 4;

} // namespace

bool ProgramMemory_c::allocate(int32_t n) {
    std::lock_guard<Lock_c> guard(lock);
    count = n > 0 ? n : 0;
    slots.reset(new (std::nothrow) Slot[size_t(count > 0 ? count : 1)]);
    if (!slots)
        count = 0;
    return slots != nullptr;
}

void ProgramMemory_c::release() {
    std::lock_guard<Lock_c> guard(lock);
    slots.reset();
    count = 0;
}

ProgramMemory_c::Slot* ProgramMemory_c::slot(int32_t index) const {
    return slots && index >= 0 && index < count ? &slots[index] : nullptr;
}

bool ProgramMemory_c::hasBlock(int32_t index) const {
    std::lock_guard<Lock_c> guard(lock);
    const Slot* s = slot(index);
    return s && s->bytes;
}

int32_t ProgramMemory_c::getSize(int32_t index) const {
    std::lock_guard<Lock_c> guard(lock);
    const Slot* s = slot(index);
    return s && s->bytes ? s->size : 0;
}

void ProgramMemory_c::replace(Slot& s, std::unique_ptr<uint8_t[]> bytes, int32_t size) {
    if (s.handedOut)
        s.keptForHost = std::move(s.bytes);
    s.bytes = std::move(bytes);
    s.size = s.bytes ? size : 0;
    s.handedOut = false;
}

ProgramMemory_c::PackOutcome ProgramMemory_c::packOnce(Slot& s, int32_t part,
                                                       const ProgramRow* rows, int32_t rowCount) {
    int64_t sum = 0;
    for (int32_t r = 0; r < rowCount; ++r) {
        if (!rows[r].set)
            return PackOutcome::kFailed;
        sum += rows[r].set->getChunkSize(part);
    }
    if (sum > kMaxBytes)
        return PackOutcome::kFailed;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(sum > 0 ? sum : 1)]());
    if (!bytes)
        return PackOutcome::kFailed;
    const size_t capacity = size_t(sum);
    size_t position = 0;
    for (int32_t r = 0; r < rowCount; ++r) {
        const ParaSet_c& set = *rows[r].set;
        const int32_t written =
            set.writeChunk(bytes.get() + position, int32_t(capacity - position), part);
        if (written <= 0) {
            if (set.getChunkSize(part) > 0)
                return PackOutcome::kRecordGrew;
            continue; // a set without cells has no record
        }
        // The set writes 0 as its order; the row's own number tells it apart in the program.
        if (size_t(written) >= kOrderWordOffset + 4)
            ByteWriter(bytes.get() + position + kOrderWordOffset, 4).writeI32(rows[r].order);
        position += size_t(written) & ~size_t(3);
    }
    // A text that shrank meanwhile leaves the block's tail unused; the memory ends at the last
    // record.
    replace(s, std::move(bytes), int32_t(position));
    return PackOutcome::kPacked;
}

bool ProgramMemory_c::pack(int32_t index, int32_t part, const ProgramRow* rows, int32_t rowCount) {
    std::lock_guard<Lock_c> guard(lock);
    Slot* s = slot(index);
    if (!s)
        return false;
    replace(*s, nullptr, 0);
    if (!rows && rowCount > 0)
        return false;
    for (int tries = 0; tries < kPackTries; ++tries) {
        switch (packOnce(*s, part, rows, rowCount)) {
        case PackOutcome::kPacked:
            return true;
        case PackOutcome::kFailed:
            return false;
        case PackOutcome::kRecordGrew:
            break;
        }
    }
    return false;
}

int32_t ProgramMemory_c::packAndHandOut(int32_t index, int32_t part, const ProgramRow* rows,
                                        int32_t rowCount, const uint8_t** out) {
    std::lock_guard<Lock_c> guard(lock);
    if (out)
        *out = nullptr;
    Slot* s = slot(index);
    if (!s || !out || !pack(index, part, rows, rowCount) || !s->bytes)
        return 0;
    // The host's earlier pointer is out of date from here on.
    s->keptForHost.reset();
    s->handedOut = true;
    *out = s->bytes.get();
    return s->size;
}

bool ProgramMemory_c::store(int32_t index, const uint8_t* data, int32_t size) {
    std::lock_guard<Lock_c> guard(lock);
    Slot* s = slot(index);
    if (!s || !data || size <= 0 || size > kMaxBytes)
        return false;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(size)]());
    if (!bytes)
        return false;
    std::memcpy(bytes.get(), data, size_t(size));
    replace(*s, std::move(bytes), size);
    return true;
}

ProgramMemory_c::RecordCheck ProgramMemory_c::checkRecords(const uint8_t* bytes, size_t size) {
    if (!bytes && size > 0)
        return RecordCheck{};
    for (size_t position = 0; position < size;) {
        RecordCheck check;
        ByteReader header(bytes + position, size - position);
        uint32_t length = 0;
        header.readU32(check.tag);
        header.readU32(length);
        const bool complete = header.readI32(check.order);
        if (!complete || length < kRecordHeader || length > size - position)
            return check;
        // A size that is no whole number of words leaves its last bytes to the next header,
        // as the walk of a load steps.
        position += length & ~uint32_t(3);
    }
    return RecordCheck{true, 0, 0};
}

ProgramMemory_c::LoadResult ProgramMemory_c::load(int32_t index, int32_t part,
                                                  const ProgramRow* rows, int32_t rowCount,
                                                  const TagFilter& ignored) {
    std::lock_guard<Lock_c> guard(lock);
    LoadResult result;
    const Slot* s = slot(index);
    if (!s || !s->bytes || (!rows && rowCount > 0))
        return result;
    // Bounds first: a program that would fail half-way must not have reset anything yet.
    const uint8_t* data = s->bytes.get();
    const size_t size = size_t(s->size);
    if (!checkRecords(data, size).whole)
        return result;
    result.loaded = true;
    for (int32_t r = 0; r < rowCount; ++r)
        if (rows[r].set)
            rows[r].set->resetRow(part);

    for (size_t position = 0; position < size;) {
        ByteReader header(data + position, size - position);
        uint32_t tag = 0, length = 0, order = 0;
        // Never met once the bounds are walked; kept so the walk stays inside on its own.
        if (!header.readU32(tag) || !header.readU32(length) || !header.readU32(order) ||
            length < kRecordHeader || length > size - position)
            break;
        bool matched = false;
        for (int32_t r = 0; r < rowCount; ++r) {
            const ProgramRow& row = rows[r];
            if (row.set && row.typeId == tag && row.order == int32_t(order)) {
                row.set->readChunk(data + position, int32_t(length), part);
                matched = true;
            }
        }
        if (!matched && !(ignored && ignored(tag))) {
            result.mismatch = true;
            result.tag = tag;
            result.order = int32_t(order);
            break;
        }
        position += length & ~uint32_t(3);
    }
    return result;
}

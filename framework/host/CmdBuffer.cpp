// Bounded command queue: serialised writers, one reader, no allocation after construction.
#include "framework/host/CmdBuffer.h"

#include "framework/core/Rates.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace {
constexpr size_t kMessageTextSize = kTextSize;
} // namespace

char* newMessageText(const char* text) {
    char* copy = new (std::nothrow) char[kMessageTextSize];
    if (!copy)
        return nullptr;
    const size_t n = text ? strnlen(text, kMessageTextSize - 1) : 0;
    if (n)
        std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void deleteMessageText(void* text) {
    delete[] static_cast<char*>(text);
}

void releaseRecord(const HoldData_c& record) {
    if (record.code == kCmdMessageBox)
        deleteMessageText(record.data);
}

CmdBuffer_c::CmdBuffer_c(int32_t capacity) {
    // One slot always stays free, so a queue needs two to hold anything.
    if (capacity < 2)
        return;
    slots.reset(new (std::nothrow) HoldData_c[static_cast<size_t>(capacity)]);
    if (slots)
        this->capacity = capacity;
}

CmdBuffer_c::~CmdBuffer_c() {
    HoldData_c record;
    while (pop(record))
        releaseRecord(record);
}

bool CmdBuffer_c::push(const HoldData_c* record) {
    if (!slots || !record || record->code == kCmdNone)
        return false;
    // Held only for the copy of one record; a writer that finds it taken never waits long.
    while (writerBusy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    const int32_t w = writeIndex.load(std::memory_order_relaxed);
    const int32_t w1 = next(w);
    // Acquire: the reader has finished copying a slot before we may fill it again.
    const bool full = w1 == readIndex.load(std::memory_order_acquire);
    if (!full) {
        slots[w] = *record;
        writeIndex.store(w1, std::memory_order_release);
    }
    writerBusy.clear(std::memory_order_release);
    return !full;
}

bool CmdBuffer_c::peek(HoldData_c& record) const {
    if (!slots)
        return false;
    const int32_t r = readIndex.load(std::memory_order_relaxed);
    if (r == writeIndex.load(std::memory_order_acquire))
        return false;
    record = slots[r];
    return true;
}

bool CmdBuffer_c::pop(HoldData_c& record) {
    if (!peek(record))
        return false;
    readIndex.store(next(readIndex.load(std::memory_order_relaxed)), std::memory_order_release);
    return true;
}

void CmdBuffer_c::cancel(uint8_t code) {
    if (!slots)
        return;
    // Writers fill only slots from the write index on, never the pending ones walked here.
    const int32_t w = writeIndex.load(std::memory_order_acquire);
    for (int32_t r = readIndex.load(std::memory_order_relaxed); r != w; r = next(r))
        if (slots[r].code == code) {
            releaseRecord(slots[r]);
            slots[r].code = kCmdNone;
        }
}

int32_t CmdBuffer_c::pending() const {
    if (!slots)
        return 0;
    const int32_t w = writeIndex.load(std::memory_order_acquire);
    const int32_t r = readIndex.load(std::memory_order_acquire);
    return w >= r ? w - r : w + capacity - r;
}

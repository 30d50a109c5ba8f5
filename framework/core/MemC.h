// A byte block that owns its bytes or borrows them, read as 32-bit little-endian words only
// inside its size: the program memories and the chunk readers hold their records in one.
#pragma once

#include <cstddef>
#include <cstdint>

class MemC_c {
public:
    // With bytes the block borrows them and never frees them; without, it allocates size + 1
    // zeroed bytes of its own (no storage when that fails: getBytes() is then null).
    explicit MemC_c(uint32_t byteCount, uint8_t* borrowed = nullptr);
    ~MemC_c();
    MemC_c(const MemC_c&) = delete;
    MemC_c& operator=(const MemC_c&) = delete;

    // Zeroes the whole block, then copies min(length, size) bytes in. False without bytes to copy
    // or without storage.
    bool set(const uint8_t* data, uint32_t length);

    // Word i (0 .. size / 4 - 1): its address or its value. Outside that range the answer is
    // false and `out` gets the address of an empty text, or 0.
    bool wordPtr(int32_t i, const uint8_t*& out) const;
    bool readWord(int32_t i, uint32_t& out) const;

    uint8_t* getBytes() const { return bytes; }
    uint32_t getSize() const { return size; }
    bool ownsBytes() const { return owned; }

private:
    bool holdsWord(int32_t i) const;

    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    bool owned = false;
};

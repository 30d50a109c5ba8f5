// Bounded byte reader and writer for every stored record: 32-bit words, little-endian unless the
// name says otherwise. No struct is ever copied to or from bytes; every read is checked against the
// bytes that are really left.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

    // Each read either takes all its bytes and advances, or fails and leaves the position alone.
    bool readU32(uint32_t& out) {
        const uint8_t* p = take(4);
        if (!p)
            return false;
        out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }
    bool readU32BE(uint32_t& out) {
        const uint8_t* p = take(4);
        if (!p)
            return false;
        out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        return true;
    }
    bool readI32(int32_t& out) {
        uint32_t word;
        if (!readU32(word))
            return false;
        out = static_cast<int32_t>(word);
        return true;
    }
    bool readF32(float& out) {
        uint32_t word;
        if (!readU32(word))
            return false;
        out = std::bit_cast<float>(word);
        return true;
    }
    bool peekU32(uint32_t& out) const {
        ByteReader copy = *this;
        return copy.readU32(out);
    }

    // The next n bytes in place, or null (and no advance) when fewer are left.
    const uint8_t* take(size_t n) {
        if (n > remaining())
            return nullptr;
        const uint8_t* p = data_ + position_;
        position_ += n;
        return p;
    }
    bool skip(size_t n) { return take(n) != nullptr; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Stops at the first write that does not fit and stays failed, so one test of ok() at the end
// covers a whole record. Constructed without a buffer it only counts, which sizes a record by the
// very code that writes it.
class ByteWriter {
public:
    ByteWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(out ? capacity : 0) {}
    static ByteWriter counter() { return ByteWriter(); }

    size_t position() const { return position_; }
    bool ok() const { return ok_; }

    bool writeU32(uint32_t v) {
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return writeBytes(bytes, 4);
    }
    bool writeU32BE(uint32_t v) {
        const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return writeBytes(bytes, 4);
    }
    bool writeI32(int32_t v) { return writeU32(static_cast<uint32_t>(v)); }
    bool writeF32(float v) { return writeU32(std::bit_cast<uint32_t>(v)); }
    bool writeBytes(const void* bytes, size_t n) {
        if (!reserve(n))
            return false;
        if (out_ && n > 0)
            std::memcpy(out_ + position_, bytes, n);
        position_ += n;
        return true;
    }
    bool writeZeros(size_t n) {
        if (!reserve(n))
            return false;
        if (out_ && n > 0)
            std::memset(out_ + position_, 0, n);
        position_ += n;
        return true;
    }

    // Overwrites a word already written (a size known only at the end).
    bool patchU32(size_t offset, uint32_t v) {
        if (!ok_ || offset > position_ || position_ - offset < 4)
            return false;
        if (out_) {
            const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16),
                                      uint8_t(v >> 24)};
            std::memcpy(out_ + offset, bytes, 4);
        }
        return true;
    }

private:
    ByteWriter() : out_(nullptr), capacity_(SIZE_MAX), counting_(true) {}

    bool reserve(size_t n) {
        if (!ok_ || (!counting_ && n > capacity_ - position_))
            ok_ = false;
        else if (counting_ && n > SIZE_MAX - position_)
            ok_ = false;
        return ok_;
    }

    uint8_t* out_;
    size_t capacity_;
    bool counting_ = false;
    size_t position_ = 0;
    bool ok_ = true;
};

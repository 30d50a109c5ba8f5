// Byte blocks.
#include "framework/core/MemC.h"

#include <cstring>
#include <new>

namespace {

// Four zero bytes: an empty text, and a word that reads as 0.
constexpr uint8_t kEmptyWord[4] = {};

} // namespace

MemC_c::MemC_c(uint32_t byteCount, uint8_t* borrowed) : size(byteCount) {
    if (borrowed) {
        bytes = borrowed;
        return;
    }
    // Casting to size_t before the + 1 keeps, where size_t is 64 bits, a byteCount of 0xFFFFFFFF
    // from wrapping to 0. set() stops at size, so it leaves the extra byte zero and a text that
    // fills the block stays terminated.
    bytes = new (std::nothrow) uint8_t[size_t(size) + 1]();
    owned = bytes != nullptr;
}

MemC_c::~MemC_c() {
    if (owned)
        delete[] bytes;
}

bool MemC_c::set(const uint8_t* data, uint32_t length) {
    if (!data || !bytes)
        return false;
    // Zeroing first means a shorter record leaves nothing of a longer one behind. It also means
    // data must not point into this block.
    std::memset(bytes, 0, size);
    std::memcpy(bytes, data, length < size ? length : size);
    return true;
}

bool MemC_c::holdsWord(int32_t i) const {
    // Only whole words count: a size of 10 gives words 0 and 1, and bytes 8 and 9 are out of
    // reach.
    return bytes && i >= 0 && int64_t(i) < int64_t(size / 4);
}

bool MemC_c::wordPtr(int32_t i, const uint8_t*& out) const {
    if (!holdsWord(i)) {
        out = kEmptyWord;
        return false;
    }
    out = bytes + size_t(i) * 4;
    return true;
}

bool MemC_c::readWord(int32_t i, uint32_t& out) const {
    const uint8_t* p = nullptr;
    if (!wordPtr(i, p)) {
        out = 0;
        return false;
    }
    out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return true;
}

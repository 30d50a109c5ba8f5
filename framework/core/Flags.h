// Flag sets: a 16-bit word that threads set and test at once (relaxed atomics), and a plain set of
// 128 numbered flags.
#pragma once

#include <atomic>
#include <cstdint>

// Flag word used as 16 bits.
class Flags_c {
public:
    Flags_c() = default;
    Flags_c(const Flags_c& other) : word_(other.word_.load(std::memory_order_relaxed)) {}
    Flags_c& operator=(const Flags_c& other) {
        word_.store(other.word_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    virtual ~Flags_c() = default;
    void set(uint32_t bits) { word_.fetch_or(bits, std::memory_order_relaxed); }
    void clear(uint32_t bits) { word_.fetch_and(0xFFFFu - bits, std::memory_order_relaxed); }
    bool test(uint32_t bits) const { return (word_.load(std::memory_order_relaxed) & bits) != 0; }

private:
    std::atomic<uint32_t> word_{0};
};

// Flags 0..127; any other number is never set.
class Flags128_c {
public:
    virtual ~Flags128_c() = default;
    void set(int32_t bit) {
        if (bit >= 0 && bit < 128)
            words_[bit >> 5] |= 1u << (bit & 31);
    }
    void clear(int32_t bit) {
        if (bit >= 0 && bit < 128)
            words_[bit >> 5] &= ~(1u << (bit & 31));
    }
    bool test(int32_t bit) const {
        return bit >= 0 && bit < 128 && (words_[bit >> 5] & (1u << (bit & 31))) != 0;
    }

private:
    uint32_t words_[4] = {};
};

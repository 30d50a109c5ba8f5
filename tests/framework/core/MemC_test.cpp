// Byte blocks: owned and borrowed bytes, the clamped copy, and word access only inside the size.
#include "framework/core/MemC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(MemCTest, WordsAreReadOnlyInsideTheSize) {
    // 10 bytes hold two whole words; the last two bytes belong to no word.
    uint8_t bytes[10] = {1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 9, 9};
    MemC_c block(sizeof bytes, bytes);
    struct Case {
        int32_t index;
        bool inside;
        uint32_t value;
    };
    const Case cases[] = {{0, true, 1},   {1, true, 0x12345678}, {2, false, 0},
                          {-1, false, 0}, {INT32_MIN, false, 0}, {INT32_MAX, false, 0}};
    for (const Case& c : cases) {
        uint32_t value = 77;
        const uint8_t* address = nullptr;
        EXPECT_EQ(block.readWord(c.index, value), c.inside) << c.index;
        EXPECT_EQ(value, c.value) << c.index;
        EXPECT_EQ(block.wordPtr(c.index, address), c.inside) << c.index;
        ASSERT_NE(address, nullptr) << c.index;
        if (c.inside)
            EXPECT_EQ(address, bytes + 4 * c.index);
        else
            EXPECT_STREQ(reinterpret_cast<const char*>(address), "") << c.index;
    }
    MemC_c tiny(3, bytes);
    uint32_t value = 77;
    EXPECT_FALSE(tiny.readWord(0, value)) << "three bytes hold no word";
    EXPECT_EQ(value, 0u);
}

TEST(MemCTest, SetZeroesTheBlockAndCopiesAtMostItsSize) {
    MemC_c block(8);
    ASSERT_NE(block.getBytes(), nullptr);
    EXPECT_TRUE(block.ownsBytes());
    const uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(block.set(twelve, sizeof twelve));
    EXPECT_EQ(std::memcmp(block.getBytes(), twelve, 8), 0);
    EXPECT_EQ(block.getBytes()[8], 0) << "the spare byte stays a terminator";

    ASSERT_TRUE(block.set(twelve, 3));
    const uint8_t shortCopy[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block.getBytes(), shortCopy, 8), 0) << "the rest is zeroed";
    EXPECT_FALSE(block.set(nullptr, 3));

    // A borrowed block writes into the lender's bytes and leaves them to the lender.
    uint8_t lent[4] = {9, 9, 9, 9};
    {
        MemC_c borrowed(sizeof lent, lent);
        EXPECT_FALSE(borrowed.ownsBytes());
        ASSERT_TRUE(borrowed.set(twelve, 2));
    }
    const uint8_t expected[4] = {1, 2, 0, 0};
    EXPECT_EQ(std::memcmp(lent, expected, 4), 0);
}

} // namespace

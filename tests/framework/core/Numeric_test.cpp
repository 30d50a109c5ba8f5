// Shared numeric helpers: zero divisors, the zeroed buffer, the byte swap and the table
// interpolations.
#include "framework/core/Numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

TEST(Numeric, ZeroDivisorsGiveTheLargeStandIns) {
    EXPECT_FLOAT_EQ(safeDivide(3.0f, 2.0f), 1.5f);
    EXPECT_FLOAT_EQ(safeDivide(3.0f, 0.0f), 1e9f);
    EXPECT_DOUBLE_EQ(safeDivideDouble(1.0, 0.0), 999999999.9);
    EXPECT_EQ(safeDivideInt(-7, 2), -3);
    EXPECT_EQ(safeDivideInt(7, 0), 999999999);
    EXPECT_EQ(safeDivideInt(INT_MIN, -1), INT_MIN);
    EXPECT_FLOAT_EQ(safeDivideEither(6.0f, 0.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(safeDivideEither(6.0f, 0.0f, 0.0f), 1e9f);
    EXPECT_EQ(safeDivideIntEither(6, 0, 4), 1);
    EXPECT_EQ(safeDivideIntEither(6, 0, 0), 999999999);
}

// Where the last block of a size went back to the allocator full of ones, the next block of that
// size is usually the same memory, ones and all; so a float left unwritten shows in any build, not
// only where a sanitizer fills fresh memory.
float* volatile lastDirtied = nullptr; // keeps the dirtying from being optimised away

void dirtyFreedBlock(size_t floats) {
    std::unique_ptr<float[]> block(new float[floats]);
    std::fill_n(block.get(), floats, 1.0f);
    lastDirtied = block.get();
}

TEST(Numeric, ZeroedBufferIsZeroToTheLastFloat) {
    for (int32_t n : {0, 1, 255, 4096}) {
        dirtyFreedBlock(size_t(n) + 17);
        auto buffer = allocZeroedBuffer(n);
        ASSERT_NE(buffer, nullptr);
        for (int32_t i = 0; i < n + 17; ++i)
            ASSERT_EQ(buffer[size_t(i)], 0.0f) << "n " << n << " index " << i;
    }
    EXPECT_EQ(allocZeroedBuffer(-1), nullptr);
}

TEST(Numeric, ByteSwap) {
    EXPECT_EQ(byteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(byteSwap32(byteSwap32(0xCAFEF00Du)), 0xCAFEF00Du);
}

TEST(Numeric, Interpolations) {
    const float t[4] = {0.0f, 10.0f, 20.0f, 40.0f};
    EXPECT_FLOAT_EQ(interpolateLinear(t, 1.25f), 12.5f);
    EXPECT_FLOAT_EQ(interpolateLinear(t, 2.0f), 20.0f);
    // The last point leans on the first.
    EXPECT_FLOAT_EQ(interpolateLinearWrap(t, 3.5f, 4), 20.0f);
    EXPECT_FLOAT_EQ(interpolateLinearWrap(t, 5.5f, 4), 15.0f);
    EXPECT_EQ(interpolateLinearWrap(t, 1.0f, 0), 0.0f);
    EXPECT_FLOAT_EQ(interpolateLinearMask(t, 3.5f, 3), 20.0f);
    EXPECT_FLOAT_EQ(interpolateLinearMask(t, 6.25f, 3), 25.0f);

    // Catmull-Rom passes through the points and is exact on a straight line.
    const float ramp[6] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    EXPECT_FLOAT_EQ(interpolateCubic(t, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(interpolateCubic(ramp, 2.3f), 2.3f);
    EXPECT_FLOAT_EQ(interpolateCubic(ramp, 1.75f), 1.75f);
    // Below index 1 the missing left point counts as 0.
    const float flat[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_GT(interpolateCubic(flat, 0.5f), 1.0f);

    EXPECT_EQ(interpolateLinearPositive(t, -0.5f), 0.0f);
    EXPECT_EQ(interpolateLinearWrapPositive(t, -0.5f, 4), 0.0f);
    EXPECT_EQ(interpolateLinearMaskPositive(t, -0.5f, 3), 0.0f);
    EXPECT_EQ(interpolateCubicPositive(t, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(interpolateCubicPositive(ramp, 2.3f), 2.3f);
}

} // namespace

// The clamps: what each makes of NaN, the infinities and the bounds themselves.
#include "framework/core/Clamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Runs one table of inputs through the floating-point clamps as float and as double, then checks
// the integer helpers that change their argument. Results are compared with same(), which counts
// two NaNs as equal, because a plain == would fail on each NaN that is expected.
template <typename T> bool same(T a, T b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// One table for every floating-point clamp, bounds 0..1; NaN in a column means a NaN comes out.
// clampNaNTo's stand-in is 9, outside the bounds.
template <typename T> void checkTable() {
    constexpr T kNaN = std::numeric_limits<T>::quiet_NaN();
    constexpr T kInf = std::numeric_limits<T>::infinity();
    struct Case {
        T value, keepNaN, naNToLow, naNTo, nonFiniteToLow;
    };
    // The rows differ only for non-finite input: +infinity clamps to 1 except in the last column,
    // where it drops to 0, and NaN gives NaN, 0, 9 and 0.
    const Case cases[] = {
        {T(0.25), T(0.25), T(0.25), T(0.25), T(0.25)},
        {T(-3), T(0), T(0), T(0), T(0)},
        {T(3), T(1), T(1), T(1), T(1)},
        {T(0), T(0), T(0), T(0), T(0)},
        {T(1), T(1), T(1), T(1), T(1)},
        {kInf, T(1), T(1), T(1), T(0)},
        {-kInf, T(0), T(0), T(0), T(0)},
        {kNaN, kNaN, T(0), T(9), T(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        const T low = T(0), high = T(1);
        EXPECT_TRUE(same(clampKeepNaN(c.value, low, high), c.keepNaN));
        // std::clamp hands NaN back because both of its comparisons are false, so it serves as the
        // reference here.
        EXPECT_TRUE(same(clampKeepNaN(c.value, low, high), std::clamp(c.value, low, high)));
        EXPECT_TRUE(same(clampNaNToLow(c.value, low, high), c.naNToLow));
        EXPECT_TRUE(same(clampNaNTo(c.value, low, high, T(9)), c.naNTo));
        EXPECT_TRUE(same(clampNonFiniteToLow(c.value, low, high), c.nonFiniteToLow));
    }
}

TEST(Clamp, EachFloatingClampKeepsItsNaNRule) {
    checkTable<float>();
    checkTable<double>();
}

TEST(Clamp, ClampKeepNaNKeepsNaN) {
    EXPECT_EQ(clampKeepNaN(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(clampKeepNaN(2.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(clampKeepNaN(0.5f, 0.0f, 1.0f), 0.5f);
    EXPECT_TRUE(std::isnan(clampKeepNaN(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f)));
}

TEST(Clamp, ClampInPlaceReturnsTheValueItHad) {
    int32_t v = 140;
    // The result is the old 140 while v itself becomes 127, so a caller can tell that the value
    // was out of range.
    EXPECT_EQ(clampInPlace(v, 0, 127), 140);
    EXPECT_EQ(v, 127);
    minInPlace(v, 20);
    EXPECT_EQ(v, 20);
    // A limit above the value changes nothing: v stays 20.
    minInPlace(v, 30);
    EXPECT_EQ(v, 20);
}

} // namespace

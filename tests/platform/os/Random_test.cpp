// The shared 15-bit generator: seeding, range, bit balance and concurrent draws.
#include "platform/os/Random.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Sequences are drawn through one helper after seedRandom has put the generator at a known step,
// so a test can replay them. On top of that the tests compare whole sequences, look at the
// extremes and bit frequencies of a long run, and check that two threads together use up the same
// steps as one. Every test seeds first, because the generator's state outlives a test.
std::vector<uint32_t> draw(size_t n) {
    std::vector<uint32_t> values(n);
    for (uint32_t& v : values)
        v = os::random15();
    return values;
}

TEST(RandomTest, TheSameSeedGivesTheSameSequence) {
    os::seedRandom(12345);
    const auto first = draw(64);
    os::seedRandom(12345);
    EXPECT_EQ(draw(64), first);
    os::seedRandom(12346);
    EXPECT_NE(draw(64), first);
}

TEST(RandomTest, CoversTheWholeRangeWithBalancedBits) {
    os::seedRandom(1);
    // 2^20 draws over 32768 values average 32 per value, enough for both 0 and 32767 to turn up.
    constexpr size_t kDraws = size_t{1} << 20;
    const auto values = draw(kDraws);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 0u);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 32767u);
    for (int bit = 0; bit < 15; ++bit) {
        const auto set = std::count_if(values.begin(), values.end(),
                                       [bit](uint32_t v) { return (v >> bit) & 1u; });
        EXPECT_NEAR(static_cast<double>(set) / kDraws, 0.5, 0.01) << "bit " << bit;
    }
}

TEST(RandomTest, TwoThreadsDrawingAtOnceNeitherLoseNorRepeatAStep) {
    constexpr size_t kEach = 20000;
    os::seedRandom(99);
    auto expected = draw(2 * kEach);
    os::seedRandom(99);
    std::vector<uint32_t> a;
    std::vector<uint32_t> b;
    std::thread ta([&] { a = draw(kEach); });
    std::thread tb([&] { b = draw(kEach); });
    ta.join();
    tb.join();
    // Which thread gets which step depends on scheduling, so only the sorted union is compared.
    // Sorting keeps duplicates, so a repeated step would still show.
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(a, expected);
}

} // namespace

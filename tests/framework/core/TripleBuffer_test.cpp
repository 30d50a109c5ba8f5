// The triple buffer: the reader gets the newest published copy and keeps it until it looks again,
// never the copy the writer fills, also while the writer publishes from a thread of its own.
#include "framework/core/TripleBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace {

TEST(TripleBuffer, TheReaderTakesTheNewestPublishedCopyAndKeepsIt) {
    TripleBuffer<int> buffer;
    for (int32_t i = 0; i < TripleBuffer<int>::kCopies; ++i)
        buffer.copy(i) = -1;
    EXPECT_EQ(buffer.front(), -1) << "nothing published yet";

    buffer.back() = 1;
    buffer.publish();
    const int* held = &buffer.front();
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(&buffer.front(), held) << "nothing new: the same copy";
    EXPECT_NE(&buffer.back(), held);

    // Two publications before the reader looks: it gets the second, and the first is the
    // writer's again.
    buffer.back() = 2;
    buffer.publish();
    EXPECT_NE(&buffer.back(), held);
    buffer.back() = 3;
    buffer.publish();
    EXPECT_EQ(*held, 1) << "the copy the reader holds is never written";
    EXPECT_EQ(buffer.front(), 3);
    EXPECT_NE(&buffer.back(), &buffer.front());
}

// The writer fills every word of a record with its number; a reader that ever met a record half
// written, or an older record after a newer one, would see it.
TEST(TripleBuffer, AReaderOnAnotherThreadNeverSeesATornOrOlderRecord) {
    constexpr int32_t kWords = 64;
    constexpr int32_t kRecords = 20000;
    using Record = std::array<int32_t, kWords>;
    TripleBuffer<Record> buffer;
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int32_t n = 1; n <= kRecords; ++n) {
            buffer.back().fill(n);
            buffer.publish();
        }
        done.store(true);
    });
    int32_t torn = 0;
    int32_t backwards = 0;
    int32_t last = 0;
    auto read = [&] {
        const Record& r = buffer.front();
        for (int32_t w = 1; w < kWords; ++w)
            torn += r[w] != r[0];
        backwards += r[0] < last;
        last = r[0];
    };
    while (!done.load())
        read();
    writer.join();
    read();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(last, kRecords) << "the last publication reaches the reader";
}

} // namespace

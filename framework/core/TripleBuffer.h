// A value that one thread rebuilds while another reads it, published without a torn read: the
// writer fills the back copy and publishes it, and the reader takes the newest published copy
// whenever it looks, keeping it until it looks again. With three copies neither side ever waits,
// and neither touches the copy the other holds however often the writer publishes. The writers
// may be several threads that take turns (the caller keeps them apart), and so may the readers.
#pragma once

#include <atomic>
#include <cstdint>

template <typename T> class TripleBuffer {
public:
    static constexpr int32_t kCopies = 3;

    // Each copy in turn, for what set-up builds into all three; once either side runs, a copy's
    // contents belong to whichever side holds it.
    T& copy(int32_t i) { return copies[i]; }

    // The writer's side.
    T& back() { return copies[backIndex]; }
    void publish() {
        backIndex = middle.exchange(backIndex | kFresh, std::memory_order_acq_rel) & kIndexMask;
    }

    // The reader's side.
    const T& front() {
        if (middle.load(std::memory_order_relaxed) & kFresh)
            frontIndex = middle.exchange(frontIndex, std::memory_order_acq_rel) & kIndexMask;
        return copies[frontIndex];
    }

private:
    static constexpr uint32_t kFresh = 4; // beside the index in the middle word
    static constexpr uint32_t kIndexMask = 3;

    T copies[kCopies]{};
    uint32_t backIndex = 1;  // the writer's
    uint32_t frontIndex = 0; // the reader's
    std::atomic<uint32_t> middle{2};
};

// The command queue: capacity, order across the wrap, refusals, cancelling, what it frees, and
// two writers with one reader.
#include "framework/host/CmdBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives CmdBuffer_c with small HoldData_c records, using the value field as a sequence number so
// that a lost or swapped record shows on the way out. Both push and pop answer with a bool and
// leave the retrying to the caller. Most tests run on one thread, where exact counts can be
// checked after every step. The last one lets two threads push while the test thread is the single
// reader.
HoldData_c record(uint8_t code, int16_t value = 0) {
    HoldData_c r;
    r.code = code;
    r.value = value;
    return r;
}

TEST(CmdBufferTest, HoldsOneLessThanItsCapacity) {
    CmdBuffer_c q(640);
    for (int i = 0; i < 639; ++i) {
        const HoldData_c r = record(kCmdSelectProgram, static_cast<int16_t>(i));
        ASSERT_TRUE(q.push(&r)) << i;
    }
    const HoldData_c extra = record(kCmdSelectProgram, 999);
    EXPECT_FALSE(q.push(&extra)) << "the 640th record without a pop";
    EXPECT_EQ(q.pending(), 639);

    HoldData_c out;
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out.value, 0);
    EXPECT_TRUE(q.push(&extra)) << "one pop frees one slot";
    EXPECT_FALSE(q.push(&extra));

    // After the refused push the queue must hold 1 to 638 and then 999, so this loop also shows
    // that the refusal overwrote nothing.
    for (int i = 1; i < 639; ++i) {
        ASSERT_TRUE(q.pop(out));
        ASSERT_EQ(out.value, i);
    }
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out.value, 999);
    EXPECT_FALSE(q.pop(out));
}

TEST(CmdBufferTest, KeepsOrderOverManyWraps) {
    // Seven slots hold six records, so the largest batch fills the queue exactly and push may not
    // fail.
    CmdBuffer_c q(7);
    int16_t nextIn = 0, nextOut = 0;
    // Batches of 1..6 records, so the indices cross the end at every position.
    for (int cycle = 0; cycle < 500; ++cycle) {
        const int batch = 1 + cycle % 6;
        for (int i = 0; i < batch; ++i) {
            HoldData_c r = record(kCmdSelectPart, nextIn);
            r.part = static_cast<uint8_t>(nextIn & 0xFF);
            // The number is split over two bytes beside value: 1745, the last one sent, travels as
            // part 209 and midi[3] 6, since 6 * 256 + 209 = 1745.
            r.midi[3] = static_cast<uint8_t>(nextIn >> 8);
            ASSERT_TRUE(q.push(&r));
            ++nextIn;
        }
        HoldData_c out;
        for (int i = 0; i < batch; ++i) {
            ASSERT_TRUE(q.pop(out));
            ASSERT_EQ(out.value, nextOut);
            ASSERT_EQ(out.part, nextOut & 0xFF);
            ASSERT_EQ(out.midi[3], nextOut >> 8);
            ++nextOut;
        }
        ASSERT_FALSE(q.pop(out));
    }
}

TEST(CmdBufferTest, RefusesWhatItCannotHold) {
    CmdBuffer_c q(640);
    const HoldData_c none = record(kCmdNone);
    EXPECT_FALSE(q.push(&none)) << "code 0 is never stored";
    EXPECT_FALSE(q.push(nullptr));
    EXPECT_EQ(q.pending(), 0);

    // With one slot kept free, a capacity of 1 leaves room for nothing, just like 0 and a negative
    // one. Cancelling on such a queue only has to return.
    for (int32_t capacity : {0, 1, -5}) {
        CmdBuffer_c empty(capacity);
        const HoldData_c r = record(kCmdSelectProgram);
        HoldData_c out;
        EXPECT_FALSE(empty.push(&r)) << capacity;
        EXPECT_FALSE(empty.pop(out)) << capacity;
        empty.cancel(kCmdSelectProgram);
    }
}

TEST(CmdBufferTest, CancelledRecordsPopAsNothing) {
    // Three records fill this queue. With the read index at 1 they take slots 1 to 3 and the write
    // index wraps to 0, so a cancel that scanned upwards from 0 would miss them.
    CmdBuffer_c q(4);
    const HoldData_c first = record(kCmdNoteOn, 1);
    HoldData_c out;
    ASSERT_TRUE(q.push(&first));
    ASSERT_TRUE(q.pop(out)); // moves the read index off 0
    const uint8_t codes[] = {kCmdNoteOn, kCmdKillVoices, kCmdNoteOn};
    for (uint8_t c : codes) {
        const HoldData_c r = record(c, 7);
        ASSERT_TRUE(q.push(&r));
    }
    // Cancelling blanks the code in place and keeps the slot, so pop still returns true and a
    // reader has to pass over kCmdNone.
    q.cancelNoteOns();
    const uint8_t expected[] = {kCmdNone, kCmdKillVoices, kCmdNone};
    for (uint8_t c : expected) {
        ASSERT_TRUE(q.pop(out));
        EXPECT_EQ(out.code, c);
        EXPECT_EQ(out.value, 7) << "the rest of a cancelled record stays";
    }
    EXPECT_FALSE(q.pop(out));
    // Records pushed after the cancel are not touched by it.
    const HoldData_c later = record(kCmdNoteOn);
    ASSERT_TRUE(q.push(&later));
    ASSERT_TRUE(q.pop(out));
    EXPECT_EQ(out.code, kCmdNoteOn);
}

// Under LeakSanitizer these fail when a text is dropped without being freed.
TEST(CmdBufferTest, MessageTextsAreFreedWhenDroppedOrCancelled) {
    {
        CmdBuffer_c q(8);
        HoldData_c r = record(kCmdMessageBox);
        r.data = newMessageText("Preset not found");
        ASSERT_TRUE(q.push(&r));
        // The record is reused after the push, so the queue must keep its own copy, and the text
        // it points to now belongs to the queue.
        r.data = newMessageText("second");
        ASSERT_TRUE(q.push(&r));
        q.cancel(kCmdMessageBox);
        r.data = newMessageText("left in the queue");
        ASSERT_TRUE(q.push(&r));
    }
    char* text = newMessageText(std::string(400, 'x').c_str());
    EXPECT_EQ(std::strlen(text), 319u) << "a message text is capped like every text";
    deleteMessageText(text);
    text = newMessageText(nullptr);
    EXPECT_STREQ(text, "");
    deleteMessageText(text);
}

TEST(CmdBufferTest, TwoWritersOneReaderLoseNothingAndTearNothing) {
    constexpr int kPerWriter = 60000;
    CmdBuffer_c q(640);
    // Every field carries the sequence number, so a record read half-written shows.
    auto make = [](int writer, int seq) {
        HoldData_c r;
        r.code = static_cast<uint8_t>(kCmdSelectProgram + writer);
        r.part = static_cast<uint8_t>(seq & 0xFF);
        r.value = static_cast<int16_t>(seq & 0x7FFF);
        // The pointers are plain numbers that are compared and never followed. For seq 40000 the
        // fields are part 64, value 7232 and data 80001.
        r.data = reinterpret_cast<void*>(static_cast<uintptr_t>(seq) * 2 + 1);
        r.title = reinterpret_cast<const char*>(static_cast<uintptr_t>(writer) + 16);
        std::memcpy(r.midi, &seq, sizeof(r.midi));
        return r;
    };
    std::atomic<int> writersDone{0};
    auto writer = [&](int id) {
        for (int seq = 0; seq < kPerWriter; ++seq) {
            const HoldData_c r = make(id, seq);
            while (!q.push(&r))
                std::this_thread::yield();
        }
        writersDone.fetch_add(1);
    };
    std::thread a(writer, 0), b(writer, 1);

    int expected[2] = {0, 0};
    bool torn = false;
    HoldData_c out;
    while (expected[0] + expected[1] < 2 * kPerWriter) {
        if (!q.pop(out)) {
            // The order matters: once both writers are done nothing more can arrive, so a record
            // pushed just after the failed pop still shows in pending().
            if (writersDone.load() == 2 && q.pending() == 0)
                break; // everything written has been read: what is missing was lost
            std::this_thread::yield();
            continue;
        }
        const int id = out.code - kCmdSelectProgram;
        if (id < 0 || id > 1) {
            torn = true;
            break;
        }
        int seq = 0;
        std::memcpy(&seq, out.midi, sizeof(out.midi));
        // Order is promised per writer only, so each id has its own next number and the two
        // streams may interleave freely.
        const HoldData_c want = make(id, expected[id]);
        if (seq != expected[id] || out.part != want.part || out.value != want.value ||
            out.data != want.data || out.title != want.title) {
            torn = true;
            break;
        }
        ++expected[id];
    }
    a.join();
    b.join();
    EXPECT_FALSE(torn) << "a record lost, repeated, reordered or torn";
    EXPECT_EQ(expected[0], kPerWriter);
    EXPECT_EQ(expected[1], kPerWriter);
    EXPECT_FALSE(q.pop(out));
}

} // namespace

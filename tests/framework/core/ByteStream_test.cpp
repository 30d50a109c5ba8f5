// Bounded byte reader and writer: byte order, reads that do not fit, writes that do not fit.
#include "framework/core/ByteStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Writes values into small stack arrays with ByteWriter, reads them back with ByteReader, and
// checks bytes, positions and the bool each call returns. A round trip works only when reads
// follow the order of the writes. The tests also look at position and buffer after a refused call,
// since callers rely on both staying as they were.
TEST(ByteStream, WordsInBothByteOrders) {
    uint8_t buf[16] = {};
    ByteWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.writeU32(0x53594730u));
    EXPECT_TRUE(w.writeU32BE(0x53594730u));
    EXPECT_TRUE(w.writeI32(-2));
    EXPECT_TRUE(w.writeF32(1.5f));
    // Low byte first, 0x53594730 is 30 47 59 53, the text "0GYS"; high byte first it reads "SYG0".
    // -2 is 0xFFFFFFFE and 1.5f is 0x3FC00000, both stored low byte first.
    const std::vector<uint8_t> expected = {'0',  'G',  'Y',  'S',  'S',  'Y',  'G',  '0',
                                           0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 16), expected);

    ByteReader r(buf, sizeof buf);
    uint32_t le = 0, be = 0;
    int32_t negative = 0;
    float f = 0.0f;
    EXPECT_TRUE(r.readU32(le));
    EXPECT_TRUE(r.readU32BE(be));
    EXPECT_TRUE(r.readI32(negative));
    EXPECT_TRUE(r.readF32(f));
    EXPECT_EQ(le, 0x53594730u);
    EXPECT_EQ(be, 0x53594730u);
    EXPECT_EQ(negative, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteStream, ReadThatDoesNotFitLeavesThePosition) {
    const uint8_t bytes[6] = {1, 0, 0, 0, 7, 8};
    ByteReader r(bytes, sizeof bytes);
    uint32_t word = 0;
    ASSERT_TRUE(r.readU32(word));
    EXPECT_EQ(word, 1u);
    EXPECT_FALSE(r.readU32(word));
    EXPECT_FALSE(r.peekU32(word));
    EXPECT_EQ(r.position(), 4u);
    // Two bytes are left, so taking three yields null and must not consume them, or the take(2)
    // below would fail.
    EXPECT_EQ(r.take(3), nullptr);
    const uint8_t* rest = r.take(2);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest[0], 7);
    EXPECT_FALSE(r.skip(1));

    ByteReader none(nullptr, 100); // a missing buffer holds no bytes
    EXPECT_EQ(none.remaining(), 0u);
    EXPECT_FALSE(none.readU32(word));
}

TEST(ByteStream, PeekDoesNotAdvance) {
    const uint8_t bytes[4] = {9, 0, 0, 0};
    ByteReader r(bytes, sizeof bytes);
    uint32_t word = 0;
    ASSERT_TRUE(r.peekU32(word));
    EXPECT_EQ(word, 9u);
    EXPECT_EQ(r.position(), 0u);
}

TEST(ByteStream, WriterFailsAtTheFirstWriteThatDoesNotFitAndStaysFailed) {
    // The 0xAA fill exposes a partial write: after four bytes only three are free, and buf[4] must
    // still hold the fill.
    uint8_t buf[7] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ByteWriter w(buf, sizeof buf);
    EXPECT_TRUE(w.writeU32(0x01020304u));
    EXPECT_FALSE(w.writeU32(0x05060708u));
    EXPECT_FALSE(w.writeZeros(1)); // would fit, but the writer has failed
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.position(), 4u);
    EXPECT_EQ(buf[4], 0xAA);
    EXPECT_FALSE(w.patchU32(0, 0));
}

TEST(ByteStream, PatchOnlyInsideWhatWasWritten) {
    uint8_t buf[8] = {};
    ByteWriter w(buf, sizeof buf);
    w.writeU32(0);
    w.writeZeros(2);
    EXPECT_TRUE(w.patchU32(0, 0xDDCCBBAAu));
    // Covers bytes 2 to 5, ending exactly at the write position 6 and overlapping the first patch.
    EXPECT_TRUE(w.patchU32(2, 0x11111111u));
    EXPECT_FALSE(w.patchU32(3, 0)); // would reach past the 6 bytes written
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[5], 0x11);
    EXPECT_EQ(buf[6], 0x00);
}

TEST(ByteStream, CounterMeasuresWithoutWriting) {
    ByteWriter counter = ByteWriter::counter();
    counter.writeU32(1);
    counter.writeBytes("abc", 3);
    counter.writeZeros(5);
    EXPECT_TRUE(counter.ok());
    EXPECT_EQ(counter.position(), 12u);
    // Bytes 4 to 7 lie inside the 12 counted, so the patch succeeds although nothing is stored.
    EXPECT_TRUE(counter.patchU32(4, 9));

    ByteWriter none(nullptr, 64); // a missing buffer is no counter
    EXPECT_FALSE(none.writeU32(1));
}

TEST(ByteStream, FloatBitsSurviveUnchanged) {
    const float values[] = {0.0f, -0.0f, 8.175799f, -1e30f, std::nanf("")};
    for (float v : values) {
        uint8_t buf[4];
        ByteWriter w(buf, 4);
        w.writeF32(v);
        ByteReader r(buf, 4);
        float back = 1.0f;
        ASSERT_TRUE(r.readF32(back));
        // Compared as bits because -0.0f == 0.0f would hide a lost sign and NaN never equals
        // itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v));
    }
}

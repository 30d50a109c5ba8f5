// Program memories on their own: a record that grows between its sizing and its writing, the
// bytes handed to the host outliving later packs, the sizes a memory takes, and the walk of a
// load over records of one type told apart by their order words.
#include "framework/storage/ProgramMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLevel = 1, kName = 2;

// A set that reports a record smaller than the one it writes, as a set does whose text another
// thread lengthens between the two calls.
class GrowingSet : public ParaSet_c {
public:
    explicit GrowingSet(uint32_t type) : ParaSet_c(type, 2, 3) {
        Parameter_c* row = getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kLevel].defineNumber("Level", "", 0.0f, 0, 100, 0, 50, 0);
        row[kName].defineString("Name", false, false, "");
        replicateFirstRow();
    }
    int32_t getChunkSize(int32_t row) const override {
        const int32_t size = ParaSet_c::getChunkSize(row);
        if (understatements <= 0)
            return size;
        --understatements;
        return size - 8;
    }
    mutable int understatements = 0;
};

struct Memory {
    GrowingSet a{typeCode("WAV0")};
    GrowingSet b{typeCode("WAV0")};
    ProgramRow rows[2] = {{&a, a.getTypeId(), 0}, {&b, b.getTypeId(), 1}};
    ProgramMemory_c memory;
    Memory() { memory.allocate(1); }
    std::vector<uint8_t> handOut() {
        const uint8_t* bytes = nullptr;
        const int32_t size = memory.packAndHandOut(0, 0, rows, 2, &bytes);
        return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
    }
};

TEST(ProgramMemory, ARecordThatGrowsAfterItsSizingIsNeverWrittenPastTheBlock) {
    Memory m;
    m.a.setString(0, kName, "a name that makes the record longer");
    m.b.setValue(0, kLevel, 77);
    const int32_t whole = m.a.getChunkSize(0) + m.b.getChunkSize(0);

    // Under AddressSanitizer a write past the block stops the test here.
    m.b.understatements = 1;
    ASSERT_TRUE(m.memory.pack(0, 0, m.rows, 2)) << "packed again with the record's real size";
    EXPECT_EQ(m.memory.getSize(0), whole);

    m.a.understatements = INT_MAX;
    EXPECT_FALSE(m.memory.pack(0, 0, m.rows, 2));
    EXPECT_FALSE(m.memory.hasBlock(0)) << "no half-written program is kept";
}

TEST(ProgramMemory, RowsOfOneTypeAreToldApartByTheirOrderWords) {
    Memory m;
    m.a.setValue(0, kLevel, 10);
    m.b.setValue(0, kLevel, 90);
    std::vector<uint8_t> bytes = m.handOut();
    const size_t second = size_t(m.a.getChunkSize(0));
    ASSERT_EQ(bytes[8], 0);
    ASSERT_EQ(bytes[second + 8], 1);

    std::swap(bytes[8], bytes[second + 8]);
    ASSERT_TRUE(m.memory.store(0, bytes.data(), int32_t(bytes.size())));
    const ProgramMemory_c::LoadResult r = m.memory.load(0, 0, m.rows, 2, nullptr);
    EXPECT_TRUE(r.loaded);
    EXPECT_FALSE(r.mismatch);
    EXPECT_EQ(m.a.getValue(0, kLevel), 90);
    EXPECT_EQ(m.b.getValue(0, kLevel), 10);
}

// A memory that is not whole records loads nothing: no row is reset, none is read.
TEST(ProgramMemory, ALoadWalksTheBoundsBeforeItResetsAnything) {
    Memory m;
    m.a.setValue(0, kLevel, 10);
    m.b.setValue(0, kLevel, 90);
    const std::vector<uint8_t> good = m.handOut();
    const size_t second = size_t(m.a.getChunkSize(0));
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool whole;
        uint32_t tag = 0;
        int32_t order = 0;
    };
    const Case cases[] = {
        {"the program", good, true},
        {"cut inside the second record", cut(good.size() - 4), false, typeCode("WAV0"), 1},
        {"cut inside the second header", cut(second + 6), false, typeCode("WAV0"), 0},
        {"cut after the first record", cut(second), true},
        // The walk steps by whole words, so the byte over them is the next header's first.
        {"the first record's size a byte over its words",
         [&] {
             std::vector<uint8_t> b = good;
             ++b[4];
             return b;
         }(),
         true},
        {"one byte after the last record",
         [&] {
             std::vector<uint8_t> b = good;
             b.push_back(0);
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        const ProgramMemory_c::RecordCheck check =
            ProgramMemory_c::checkRecords(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(check.whole, c.whole) << c.what;
        EXPECT_EQ(check.tag, c.tag) << c.what;
        EXPECT_EQ(check.order, c.order) << c.what;

        m.a.setValue(0, kLevel, 11);
        m.b.setValue(0, kLevel, 91);
        ASSERT_TRUE(m.memory.store(0, c.bytes.data(), int32_t(c.bytes.size()))) << c.what;
        EXPECT_EQ(m.memory.load(0, 0, m.rows, 2, nullptr).loaded, c.whole) << c.what;
        EXPECT_EQ(m.a.getValue(0, kLevel), c.whole ? 10 : 11) << c.what;
        EXPECT_EQ(m.b.getValue(0, kLevel), c.whole ? (c.bytes.size() > second ? 90 : 50) : 91)
            << c.what;
    }
}

TEST(ProgramMemory, HandedOutBytesOutliveLaterPacksAndStores) {
    Memory m;
    m.a.setString(0, kName, "first");
    const uint8_t* first = nullptr;
    const int32_t size = m.memory.packAndHandOut(0, 0, m.rows, 2, &first);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> copy(first, first + size);

    // The host may still be reading the first bytes: neither a pack nor a store frees them.
    m.a.setString(0, kName, "second, and longer");
    ASSERT_TRUE(m.memory.pack(0, 0, m.rows, 2));
    const uint8_t other[16] = {};
    ASSERT_TRUE(m.memory.store(0, other, sizeof other));
    EXPECT_EQ(std::vector<uint8_t>(first, first + size), copy);
    EXPECT_NE(m.handOut(), copy);
}

TEST(ProgramMemory, SizesOutsideOneTo512000AreRefused) {
    Memory m;
    std::vector<uint8_t> bytes(ProgramMemory_c::kMaxBytes + 1, 0);
    ASSERT_TRUE(m.memory.store(0, bytes.data(), 16));
    for (int32_t size : {0, -1, INT_MIN, ProgramMemory_c::kMaxBytes + 1}) {
        EXPECT_FALSE(m.memory.store(0, bytes.data(), size)) << size;
        EXPECT_EQ(m.memory.getSize(0), 16) << size << ": the memory stays as it was";
    }
    EXPECT_FALSE(m.memory.store(0, nullptr, 16));
    EXPECT_FALSE(m.memory.store(1, bytes.data(), 16)) << "one memory only";
    EXPECT_TRUE(m.memory.store(0, bytes.data(), ProgramMemory_c::kMaxBytes));
}

TEST(ProgramMemory, APackWithARowWithoutASetLeavesNoBlock) {
    Memory m;
    ASSERT_TRUE(m.memory.pack(0, 0, m.rows, 2));
    m.rows[1].set = nullptr;
    EXPECT_FALSE(m.memory.pack(0, 0, m.rows, 2));
    EXPECT_FALSE(m.memory.hasBlock(0));
    const ProgramMemory_c::LoadResult r = m.memory.load(0, 0, m.rows, 2, nullptr);
    EXPECT_FALSE(r.loaded) << "nothing is reset without a block";
}

} // namespace

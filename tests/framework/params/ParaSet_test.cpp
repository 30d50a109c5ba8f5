// Parameter sets: row replication, resets, cell access and the parameter record, byte-exact and
// against malformed input.
#include "framework/params/ParaSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian record bytes built by hand, independent of the writer under test.
class RecordBytes {
public:
    // The low byte goes first whatever the host's byte order: word(200) appends 200, 0, 0, 0.
    RecordBytes& word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // The second word, where the writer puts the record size, stays 0 here. Records built this way
    // are still read, so the reader has to go by the byte count passed to readChunk and not by
    // this word.
    RecordBytes& header(uint32_t type = typeCode("TST0")) { return word(type).word(0).word(0); }
    // Appends a length word, then the text with one to four zero bytes, so the length is a
    // multiple of 4 and a terminator is present. "abc" gives (3 + 4) / 4 * 4 = 4, "abcd" gives 8
    // and an empty text still takes 4.
    RecordBytes& text(const std::string& t) {
        const size_t padded = (t.size() + 4) / 4 * 4;
        word(uint32_t(padded));
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.resize(bytes.size() + padded - t.size(), 0);
        return *this;
    }
    // Adds neither length nor padding, so a test can pair the characters with a wrong length word
    // or leave out the closing zero.
    RecordBytes& raw(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        return *this;
    }
    // The count word holds the number of floats, not bytes; each float follows as its bit pattern,
    // so no rounding can enter the comparison.
    RecordBytes& floats(std::initializer_list<float> values) {
        word(uint32_t(values.size()));
        for (float f : values)
            word(std::bit_cast<uint32_t>(f));
        return *this;
    }
    Bytes bytes;
};

// getString takes no buffer size, so the buffer must have the full kTextSize characters.
std::string textOf(const ParaSet_c& set, int32_t row, int32_t column) {
    char out[kTextSize];
    set.getString(row, column, out);
    return out;
}

std::string displayOf(const ParaSet_c& set, int32_t row, int32_t column) {
    char out[kTextSize];
    set.getDisplay(row, column, out, sizeof out);
    return out;
}

// Allocates exactly what getChunkSize reports and expects the writer to fill all of it. A row
// outside the set is clamped by both calls, so size and contents still belong to the same row.
Bytes writeRow(const ParaSet_c& set, int32_t row) {
    Bytes out(size_t(set.getChunkSize(row)));
    const int32_t written = set.writeChunk(out.data(), int32_t(out.size()), row);
    EXPECT_EQ(size_t(written), out.size());
    return out;
}

// The readChunk size is the caller's real byte count: the data is copied into a heap block of
// exactly that size, so AddressSanitizer sees any read past it.
int32_t readInto(ParaSet_c& set, const Bytes& record, int32_t row) {
    std::vector<uint8_t> exact(record.begin(), record.end());
    return set.readChunk(exact.data(), int32_t(exact.size()), row);
}

// List entries sit side by side at a fixed width with no separator. At width 5, entry 1 starts at
// offset 5 and is "EqPow"; the spaces after "Lin" are part of the layout.
const char kCurves[] = "Lin  EqPow";
// Width 8: entry 0 is "Circular" and entry 1 is " Linear " with both its spaces, so a lookup has
// to pass those spaces too.
const char kCircular[] = "Circular Linear ";
// Aliases use the same width and order as the entries they stand for, so "Straight" at offset 8
// means value 1. A null pointer closes the array.
const char* const kModeAliases[] = {"Round   Straight", nullptr};

} // namespace

TEST(ParaSetRecord, WorkedExampleIsByteExact) {
    ParaSet_c set(typeCode("SYG0"), 1, 3);
    Parameter_c* row = set.getRow(0);
    ASSERT_NE(row, nullptr);
    row[0].defineNumber("Version", "", 0, 200, 9900, 2, 200, 0);
    row[1].defineList("Curve", "", 0, 1, 5, 1, kCurves, nullptr);
    row[2].defineString("Name", false, false, nullptr);
    set.replicateFirstRow();

    const Bytes expected = {'0', 'G', 'Y', 'S', 36,  0,   0,   0, 0, 0, 0, 0, 200, 0, 0, 0, 8, 0,
                            0,   0,   'E', 'q', 'P', 'o', 'w', 0, 0, 0, 4, 0, 0,   0, 0, 0, 0, 0};
    // 12 header bytes, 4 for Version, 4 + 8 for the padded "EqPow" and 4 + 4 for the empty name
    // make 36. A list cell travels as its entry text, not as its number.
    EXPECT_EQ(set.getChunkSize(0), 36);
    EXPECT_EQ(writeRow(set, 0), expected);

    // The target has the same columns but different defaults (300, entry 0, "not empty"), so each
    // of the three values checked below can only have come from the record.
    ParaSet_c other(typeCode("SYG0"), 1, 3);
    Parameter_c* target = other.getRow(0);
    target[0].defineNumber("Version", "", 0, 200, 9900, 2, 300, 0);
    target[1].defineList("Curve", "", 0, 1, 5, 0, kCurves, nullptr);
    target[2].defineString("Name", false, false, "not empty");
    other.replicateFirstRow();
    EXPECT_EQ(readInto(other, expected, 0), 36);
    EXPECT_EQ(other.getValue(0, 0), 200);
    EXPECT_EQ(other.getValue(0, 1), 1);
    EXPECT_EQ(textOf(other, 0, 2), "");
}

TEST(ParaSetRecord, TextLengthIsRoundedUpToWholeWords) {
    ParaSet_c set(typeCode("TST0"), 1, 1);
    set.getRow(0)[0].defineString("Name", false, false, nullptr);
    struct Case {
        const char* text;
        int32_t size;
    };
    // Each size is 12 header bytes, the 4-byte length and the padded text. Going from three to
    // four characters adds a whole word, because the closing zero no longer fits in the first one.
    for (const Case c : {Case{"", 20}, Case{"abc", 20}, Case{"abcd", 24}, Case{"abcdefg", 24}}) {
        set.setString(0, 0, c.text);
        const Bytes record = writeRow(set, 0);
        ASSERT_EQ(int32_t(record.size()), c.size) << c.text;
        // The text length follows the 12-byte header, and size - 16 removes that header and the
        // length word itself. The values stay below 256, so comparing the low byte is enough.
        EXPECT_EQ(record[12], uint8_t(c.size - 16)) << c.text; // L
        EXPECT_EQ(record[4], uint8_t(c.size)) << c.text;
    }
}

// A set holding every kind, two rows.
class AllKindsSet : public ::testing::Test {
protected:
    // The column order is also the order of the entries in a record, so the hand-built records in
    // the tests below depend on it. Moving a column means changing them as well.
    enum Column {
        kVersion,
        kCutoff,
        kMode,
        kChannel,
        kKey,
        kVolume,
        kSwitch,
        kPath,
        kTable,
        kPan,
        kRatio,
        kUnused,
        kColumns
    };

    // The cells are defined in row 0 first and then copied to row 1, so replicateFirstRow has to
    // come last. kUnused gets no definition, which leaves one cell in its initial state in each
    // row.
    AllKindsSet() : set(typeCode("ME03"), 2, kColumns) {
        Parameter_c* row = set.getRow(0);
        row[kVersion].defineNumber("Version", "", 0, 200, 9900, 2, 200, 0);
        row[kCutoff].defineNumber("Cutoff", "Hz", 4.0f, -500, 12000, 1, 800, 0);
        row[kMode].defineList("Mode", "", 0, 1, 8, 0, kCircular, kModeAliases);
        row[kChannel].defineChannel("Channel", 0, 16, 16);
        row[kKey].defineNote("Key", 0, 128, 0, 60);
        row[kVolume].defineDecibel("Volume", -24, 6, 0, true);
        row[kSwitch].defineOnOff("Switch", 0);
        row[kPath].defineString("Path", true, true, "12 Tone Equal");
        row[kTable].defineFloatArray("Table", 5);
        row[kPan].definePan("Pan");
        row[kRatio].defineRatioList("Ratio");
        set.replicateFirstRow();
    }

    // Moves the defined cells off their defaults, so a reset or a read into the other row shows
    // up. The floats are multiples of -1.25, which are exact in binary and can be compared with
    // ==.
    void changeRow(int32_t row) {
        set.setValue(row, kVersion, 9900);
        set.setValue(row, kCutoff, -333);
        set.setString(row, kMode, " Linear ");
        set.setValue(row, kChannel, 3);
        set.setValue(row, kKey, 127);
        set.setValue(row, kVolume, -121);
        set.setValue(row, kSwitch, 1);
        set.setString(row, kPath, "/home/u/presets/Bright Lead.fxp");
        for (int32_t i = 0; i < 5; ++i)
            set.getRow(row)[kTable].setFloat(i, -1.25f * float(i + 1));
        set.setValue(row, kPan, -50);
        set.setValue(row, kRatio, 10);
    }

    ParaSet_c set;
};

TEST_F(AllKindsSet, RowTravelsThroughARecordUnchanged) {
    changeRow(0);
    const Bytes record = writeRow(set, 0);
    ASSERT_EQ(int32_t(record.size()), set.getChunkSize(0));
    // Joins the two low bytes of the size word, since a record may be longer than 255 bytes.
    EXPECT_EQ(record[4] | record[5] << 8, int(record.size()));

    // Row 1 still holds its defaults here, so the matches below come from the record alone.
    EXPECT_EQ(readInto(set, record, 1), int32_t(record.size()));
    for (int32_t c = 0; c < kColumns; ++c) {
        EXPECT_EQ(set.getValue(1, c), set.getValue(0, c)) << c;
        EXPECT_EQ(displayOf(set, 1, c), displayOf(set, 0, c)) << c;
    }
    EXPECT_EQ(displayOf(set, 1, kMode), " Linear ");
    EXPECT_EQ(displayOf(set, 1, kVolume), "-oo");
    // The display of this path drops the directory and the extension, while getString returns the
    // whole text. The record must therefore carry the full text and not the displayed one.
    EXPECT_EQ(displayOf(set, 1, kPath), "Bright Lead");
    EXPECT_EQ(textOf(set, 1, kPath), "/home/u/presets/Bright Lead.fxp");
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(set.getRow(1)[kTable].getFloat(i), -1.25f * float(i + 1));
    // Writing the copy again must give the same bytes, so nothing in a record depends on the row
    // it came from.
    EXPECT_EQ(writeRow(set, 1), record);
}

TEST_F(AllKindsSet, ReplicatedRowsOwnTheirTextsAndArrays) {
    EXPECT_TRUE(set.isInitialised());
    EXPECT_TRUE(set.isValid());
    EXPECT_EQ(textOf(set, 1, kPath), "12 Tone Equal");
    Parameter_c& first = set.getRow(0)[kTable];
    Parameter_c& second = set.getRow(1)[kTable];
    // Different pointers alone would not show that the contents are separate, so one float and one
    // text are changed in row 1 and row 0 is checked for both.
    EXPECT_NE(first.getFloatArray(), second.getFloatArray());
    second.setFloat(2, 7.0f);
    EXPECT_EQ(first.getFloat(2), 0.0f);
    set.setString(1, kPath, "other");
    EXPECT_EQ(textOf(set, 0, kPath), "12 Tone Equal");
    // The set's destruction frees each array once; AddressSanitizer reports any double free.
}

TEST_F(AllKindsSet, ResetRowRestoresDefaultsUnlessLocked) {
    changeRow(1);
    set.setLocked(true);
    set.resetRow(1);
    // 9900 is what changeRow stored: a locked set ignores the reset and keeps the value.
    EXPECT_EQ(set.getValue(1, kVersion), 9900);
    set.setLocked(false);
    set.resetRow(99); // clamped to the last row
    EXPECT_EQ(set.getValue(1, kVersion), 200);
    EXPECT_EQ(set.getValue(1, kMode), 0);
    EXPECT_EQ(textOf(set, 1, kPath), "12 Tone Equal");
    EXPECT_EQ(set.getRow(1)[kTable].getFloat(4), 0.0f);
}

TEST_F(AllKindsSet, ListReadsBackByEntryTextOrAlias) {
    // The record ends after the Mode entry. The two words before it fill Version and Cutoff, which
    // the reader has to pass to reach the list.
    const Bytes linear = RecordBytes().header().word(200).word(800).text(" Linear ").bytes;
    readInto(set, linear, 0);
    EXPECT_EQ(set.getValue(0, kMode), 1);
    const Bytes alias = RecordBytes().header().word(200).word(800).text("Straight").bytes;
    // The first read left 1 here, so it is set back to 0; otherwise the alias read would succeed
    // without matching anything.
    set.setValue(0, kMode, 0);
    readInto(set, alias, 0);
    EXPECT_EQ(set.getValue(0, kMode), 1);
    const Bytes unknown = RecordBytes().header().word(200).word(800).text("Square").bytes;
    // Mode is 1 before this read. Getting 0 shows that the cell is reset before the text is
    // matched, so an unknown text does not leave the old choice in place.
    readInto(set, unknown, 0);
    EXPECT_EQ(set.getValue(0, kMode), 0) << "no match: the reset default stays";
}

TEST_F(AllKindsSet, RecordRowsAreClamped) {
    changeRow(1);
    // Row 7 is written as row 1, the last one, and row -4 is read into row 0. Row 0 still holds
    // 200 until then, so 9900 proves where the record landed.
    const Bytes record = writeRow(set, 7);
    EXPECT_EQ(record, writeRow(set, 1));
    readInto(set, record, -4);
    EXPECT_EQ(set.getValue(0, kVersion), 9900);
}

TEST_F(AllKindsSet, LockedSetIgnoresRecordsButReturnsTheirSize) {
    changeRow(0);
    const Bytes record = writeRow(set, 0);
    set.setLocked(true);
    EXPECT_TRUE(set.isLocked());
    // The return value echoes the byte count and does not report success: nothing was stored in
    // row 1.
    EXPECT_EQ(readInto(set, record, 1), int32_t(record.size()));
    EXPECT_EQ(set.getValue(1, kVersion), 200);
}

// Unlike resetRow and the record calls, cell access does not clamp the row. Setters do nothing,
// and the getters that return numbers give zero.
TEST_F(AllKindsSet, CellAccessWithoutARowIsNeutral) {
    char out[kTextSize];
    for (int32_t row : {-1, 2}) {
        EXPECT_EQ(set.getRow(row), nullptr);
        set.setValue(row, kVersion, 300);
        set.setNormalized(row, kVersion, 1.0f);
        set.setString(row, kPath, "x");
        set.setMax(row, kVersion, 300);
        EXPECT_EQ(set.getValue(row, kVersion), 0);
        EXPECT_EQ(set.getNormalized(row, kVersion), 0.0f);
        EXPECT_FALSE(set.isOn(row, kSwitch));
        EXPECT_EQ(set.getReal(row, kVersion), 0.0f);
        EXPECT_EQ(set.getGain(row, kVolume), 0.0f);
        EXPECT_EQ(set.getDefaultNormalized(row, kVersion), 0.0f);
        EXPECT_EQ(set.findListValue(row, kMode, " Linear "), 0);
        EXPECT_STREQ(set.getNamePtr(row, kVersion), "");
        std::strcpy(out, "old");
        // getString clears the buffer when there is no row, whereas getName, getLabel and
        // getDisplay leave it as it was. Callers of those three must fill the buffer themselves
        // beforehand.
        set.getString(row, kPath, out);
        EXPECT_STREQ(out, "");
        std::strcpy(out, "old");
        set.getName(row, kVersion, out);
        set.getLabel(row, kCutoff, out);
        set.getDisplay(row, kVersion, out, sizeof out);
        EXPECT_STREQ(out, "old");
        ParameterDefinition d;
        // -7 is a marker: finding it afterwards shows that getDefinition did not touch the
        // structure.
        d.kind = -7;
        set.getDefinition(row, kVersion, d);
        EXPECT_EQ(d.kind, -7);
    }
}

// Columns are clamped where rows are not: -5 means the first column and 99 the last, kUnused.
TEST_F(AllKindsSet, ColumnsAreClampedAndAccessorsForward) {
    EXPECT_STREQ(set.getNamePtr(0, -5), "Version");
    EXPECT_EQ(set.getValue(0, 99), set.getValue(0, kUnused));
    set.setValue(0, kCutoff, 4400);
    EXPECT_EQ(set.getReal(0, kCutoff), 440.0f);
    set.setNormalized(0, kVersion, 1.0f);
    EXPECT_EQ(set.getValue(0, kVersion), 9900);
    EXPECT_EQ(set.getNormalized(0, kVersion), 1.0f);
    // The default 200 is also the minimum of the range 200 to 9900, so its normalized value is 0.
    EXPECT_EQ(set.getDefaultNormalized(0, kVersion), 0.0f);
    EXPECT_EQ(set.findListValue(0, kMode, " Linear "), 1);
    set.setValue(0, kSwitch, 1);
    EXPECT_TRUE(set.isOn(0, kSwitch));
    set.setValue(0, kVolume, 30);
    // The tolerance is tight enough to require a real doubling at 30; 10^(6/20) = 1.9953 would
    // fail.
    EXPECT_NEAR(set.getGain(0, kVolume), 2.0f, 1e-4);
    // The cell holds 9900 at this point, so lowering the maximum to 500 must also pull the stored
    // value down.
    set.setMax(0, kVersion, 500);
    EXPECT_EQ(set.getValue(0, kVersion), 500);

    char out[kTextSize];
    set.getName(0, kCutoff, out);
    EXPECT_STREQ(out, "Cutoff");
    set.getLabel(0, kCutoff, out);
    EXPECT_STREQ(out, "Hz");
    ParameterDefinition d;
    set.getDefinition(0, kMode, d);
    EXPECT_EQ(d.kind, kParamList);
    EXPECT_EQ(d.width, 8);

    ParaSet_c longNames(typeCode("TST0"), 1, 1);
    longNames.getRow(0)[0].defineNumber("A name far longer than the label", "", 0, 0, 1, 0, 0, 0);
    longNames.getName(0, 0, out);
    // Names are cut to 23 characters, here "A name far longer than " with its trailing space.
    EXPECT_EQ(std::string(out), std::string("A name far longer than the label").substr(0, 23));
}

// One thread changes a text and a value while another writes records of the row: every record
// either fits the size asked for a moment before or is refused, and its size word is its length.
TEST(ParaSetRecord, RecordsWrittenWhileTheRowChanges) {
    ParaSet_c set(typeCode("TST0"), 1, 2);
    set.getRow(0)[0].defineString("Name", false, false, nullptr);
    set.getRow(0)[1].defineNumber("A", "", 0, 0, 1000, 0, 0, 0);
    const std::string longest(kParamTextMax, 'w');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            set.setString(0, 0, (i & 1) ? longest.c_str() : "short");
            set.setValue(0, 1, i % 1000);
        }
        done = true;
    });
    int32_t written = 0;
    // Runs on after the writer has finished until one record has succeeded. That ends, because the
    // text no longer changes between asking for the size and writing.
    while (!done || written == 0) {
        std::vector<uint8_t> out(size_t(set.getChunkSize(0)));
        const int32_t n = set.writeChunk(out.data(), int32_t(out.size()), 0);
        if (n == 0)
            continue; // the text grew after the size was asked for
        ++written;
        // The record may be shorter than the buffer: if the long text is replaced by "short" in
        // between, only part of the buffer is used.
        ASSERT_LE(size_t(n), out.size());
        ASSERT_EQ(out[4] | out[5] << 8, n);
        char text[kTextSize];
        set.getDisplay(0, 0, text, sizeof text);
        ASSERT_LE(std::strlen(text), size_t(kParamTextMax));
    }
    // The thread uses set, longest and done by reference, so it must end before they are
    // destroyed.
    writer.join();
}

TEST(ParaSetRecord, SizesWithoutCellsOrColumns) {
    ParaSet_c noRows(typeCode("TST0"), 0, 4);
    EXPECT_FALSE(noRows.isValid());
    // Without rows there is no record at all and the size is 0, while a set with rows but no
    // columns still has its 12-byte header. readChunk also returns 0 here instead of echoing the
    // 64 it was given.
    EXPECT_EQ(noRows.getChunkSize(0), 0);
    uint8_t buf[64];
    EXPECT_EQ(noRows.writeChunk(buf, sizeof buf, 0), 0);
    EXPECT_EQ(noRows.readChunk(buf, sizeof buf, 0), 0);
    EXPECT_EQ(noRows.getRow(0), nullptr);
    noRows.resetRow(0);
    noRows.replicateFirstRow();
    EXPECT_FALSE(noRows.isInitialised());

    ParaSet_c noColumns(typeCode("TST0"), 2, 0);
    EXPECT_FALSE(noColumns.isValid());
    EXPECT_EQ(noColumns.getChunkSize(1), 12);
    EXPECT_EQ(noColumns.writeChunk(buf, sizeof buf, 1), 12);
    EXPECT_EQ(noColumns.readChunk(buf, 12, 1), 12);
    EXPECT_EQ(noColumns.getValue(0, 0), 0);
}

TEST(ParaSetRecord, WriterNeverPassesItsCapacity) {
    ParaSet_c set(typeCode("TST0"), 1, 2);
    set.getRow(0)[0].defineNumber("A", "", 0, 0, 10, 0, 5, 0);
    set.getRow(0)[1].defineString("Name", false, false, "abcdefgh");
    const int32_t size = set.getChunkSize(0);
    // Header, number, length word, then "abcdefgh" with its zero padded from 9 to 12 bytes: 32 in
    // total.
    ASSERT_EQ(size, 12 + 4 + 4 + 12);
    std::vector<uint8_t> small(size_t(size - 1));
    EXPECT_EQ(set.writeChunk(small.data(), int32_t(small.size()), 0), 0);
    EXPECT_EQ(set.writeChunk(nullptr, 100, 0), 0);
    EXPECT_EQ(set.writeChunk(small.data(), -1, 0), 0);
    // A text that grew after the size was asked for is refused, not written past the end.
    std::vector<uint8_t> exact(static_cast<size_t>(size));
    // Twelve characters need 16 bytes with the zero, so the record grows from 32 to 36 and no
    // longer fits the buffer.
    set.setString(0, 1, "abcdefghijkl");
    EXPECT_EQ(set.writeChunk(exact.data(), int32_t(exact.size()), 0), 0);
}

// A row of five columns read from malformed records. Every column starts away from its default,
// so each expectation tells apart "untouched", "reset" and "read".
struct MalformedRow {
    MalformedRow() : set(typeCode("TST0"), 1, 5) {
        Parameter_c* row = set.getRow(0);
        row[0].defineNumber("A", "", 0, 0, 1000, 0, 10, 0);
        row[1].defineString("Name", false, false, "init");
        row[2].defineList("Mode", "", 0, 1, 8, 0, kCircular, nullptr);
        row[3].defineFloatArray("Table", 3);
        row[4].defineNumber("B", "", 0, -50, 50, 0, 0, 0);
        set.replicateFirstRow();
        // The defaults are 10, "init", entry 0, zeros and 0; these calls move the cells to 111,
        // "before", 1, 7.0 and 22.
        set.setValue(0, 0, 111);
        set.setString(0, 1, "before");
        set.setValue(0, 2, 1);
        for (int32_t i = 0; i < 3; ++i)
            row[3].setFloat(i, 7.0f);
        set.setValue(0, 4, 22);
    }

    struct Row {
        int32_t a;
        std::string name;
        int32_t mode;
        float table0, table2;
        int32_t b;
    };

    // The first and last floats are enough to tell whether the array was left alone, filled in
    // part or filled completely.
    Row state() const {
        const Parameter_c* row = set.getRow(0);
        return {set.getValue(0, 0), textOf(set, 0, 1),  set.getValue(0, 2),
                row[3].getFloat(0), row[3].getFloat(2), set.getValue(0, 4)};
    }

    ParaSet_c set;
};

// Header, A = 500, Name = "x", Mode = "Circular": the entries before the float array.
RecordBytes upToTable() {
    return RecordBytes().header().word(500).text("x").text("Circular");
}

// Entries are taken in column order. One that does not fit the remaining bytes ends the reading:
// cells before it keep what was read, and it and the cells after it keep their old values.
TEST(MalformedRecord, EveryLengthIsCheckedBeforeUse) {
    using Row = MalformedRow::Row;
    struct Case {
        const char* what;
        Bytes record;
        Row expected;
    };
    const Row before = {111, "before", 1, 7.0f, 7.0f, 22};
    // With its padding this text takes 404 bytes, all present in the record. It is therefore
    // accepted and shortened, not refused.
    const std::string tooLong(400, 'z');
    // Some numbers aim at overflow. 0x40000000 floats times 4 bytes wraps to 0 in 32 bits, and
    // 0x7FFFFFF0 is a multiple of 4 that passes the signed maximum once added to offset 20. Length
    // 5 has enough bytes behind it but is not a whole number of words. A single float 9 sets the
    // first element and zeroes the last, while five floats store three and skip two, so B is still
    // found.
    const Case cases[] = {
        {"empty", {}, before},
        {"header cut short", RecordBytes().word(typeCode("TST0")).word(8).bytes, before},
        {"12 bytes only", RecordBytes().header().bytes, before},
        {"value only", RecordBytes().header().word(500).bytes, {500, "before", 1, 7, 7, 22}},
        {"cut inside a text",
         RecordBytes().header().word(500).word(8).raw("abcd").bytes,
         {500, "before", 1, 7, 7, 22}},
        {"negative text length",
         RecordBytes().header().word(500).word(0xFFFFFFFFu).raw("abcdefgh").bytes,
         {500, "before", 1, 7, 7, 22}},
        {"huge text length",
         RecordBytes().header().word(500).word(0x7FFFFFF0u).raw("abcdefgh").bytes,
         {500, "before", 1, 7, 7, 22}},
        {"odd text length",
         RecordBytes().header().word(500).word(5).raw("abcdefgh").bytes,
         {500, "before", 1, 7, 7, 22}},
        {"zero text length resets the text",
         RecordBytes().header().word(500).word(0).text("Circular").floats({1, 2, 3}).word(5).bytes,
         {500, "init", 0, 1, 3, 5}},
        {"huge float count", upToTable().word(0x40000000u).word(0).bytes, {500, "x", 0, 7, 7, 22}},
        {"float count one past the end",
         upToTable().word(3).word(0).word(0).bytes,
         {500, "x", 0, 7, 7, 22}},
        {"more floats than the cell holds",
         upToTable().floats({1, 2, 3, 4, 5}).word(uint32_t(-7)).bytes,
         {500, "x", 0, 1, 3, -7}},
        {"fewer floats than the cell holds",
         upToTable().floats({9}).word(1).bytes,
         {500, "x", 0, 9, 0, 1}},
        {"trailing entries are ignored",
         upToTable().floats({1, 2, 3}).word(5).word(6).text("more").bytes,
         {500, "x", 0, 1, 3, 5}},
        {"bytes short of a whole word are ignored",
         upToTable().floats({1, 2, 3}).raw(std::string("\5\0", 2)).bytes,
         {500, "x", 0, 1, 3, 22}},
        {"text filling its length without a zero",
         RecordBytes().header().word(500).word(4).raw("abcd").word(8).raw("Square  ").bytes,
         {500, "abcd", 0, 7, 7, 22}},
        {"text cut to 319 characters",
         RecordBytes().header().word(500).text(tooLong).bytes,
         {500, std::string(kParamTextMax, 'z'), 1, 7, 7, 22}},
        {"values outside the range are clamped",
         RecordBytes()
             .header()
             .word(5000)
             .text("x")
             .text(" Linear ")
             .floats({1, 2, 3})
             .word(uint32_t(-999))
             .bytes,
         {1000, "x", 1, 1, 3, -50}},
    };
    for (const Case& c : cases) {
        // A new row for each case, so no value left by one record can satisfy the next
        // expectation.
        MalformedRow fresh;
        EXPECT_EQ(readInto(fresh.set, c.record, 0), int32_t(c.record.size())) << c.what;
        const Row got = fresh.state();
        EXPECT_EQ(got.a, c.expected.a) << c.what;
        EXPECT_EQ(got.name, c.expected.name) << c.what;
        EXPECT_EQ(got.mode, c.expected.mode) << c.what;
        EXPECT_EQ(got.table0, c.expected.table0) << c.what;
        EXPECT_EQ(got.table2, c.expected.table2) << c.what;
        EXPECT_EQ(got.b, c.expected.b) << c.what;
    }
}

TEST(MalformedRecord, MissingDataReadsNothing) {
    MalformedRow row;
    EXPECT_EQ(row.set.readChunk(nullptr, 64, 0), 64);
    // Even a negative size comes back unchanged, so the result cannot be used to tell whether
    // anything was read.
    EXPECT_EQ(row.set.readChunk(nullptr, -3, 0), -3);
    EXPECT_EQ(row.state().a, 111);
}

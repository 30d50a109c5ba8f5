// The product's global set: its column table, the two modulation lists byte for byte, the golden
// default record, a round trip, reading entries back by text and by alias, and the displays and
// derived values that the voice and the panel use.
#include "instrument/KovraGlo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using G = KovraGlo_c;
using Bytes = std::vector<uint8_t>;

// The empty slot's text at the full 16-character entry width. Stored records hold the blanks too,
// so the default record and the fresh display are both compared with this exact string.
const std::string kEmptyEntry = "      - - -     ";

// The lists as stored programs carry them, one entry a line: its text, then its alternative
// texts. Each list text and alias text is one column of these, joined.
const char* const kSourceEntries[][3] = {
    {"      - - -     ", "      - - -     ", "      - - -     "},
    {"Note played(log)", "Note played (lg)", "Note played (lg)"},
    {"Note played(lin)", "Note played (ln)", "Note played (ln)"},
    {"Velocity        ", "Velocity        ", "Velocity        "},
    {"Aftertouch      ", "Aftertouch(poly)", "Aftertouch(mono)"},
    {"Pitch Wheel     ", "Pitch Wheel     ", "Pitch Wheel     "},
    {"Modulation Wheel", "Modulation Wheel", "Modulation Wheel"},
    {"BreathController", "BreathController", "BreathController"},
    {"Foot Controller ", "Foot Controller ", "Foot Controller "},
    {"ExpressionContr ", "ExpressionContr ", "ExpressionContr "},
    {"CC16 Controller ", "CC16 Controller ", "CC16 Controller "},
    {"CC17 Controller ", "CC17 Controller ", "CC17 Controller "},
    {"CC18 Controller ", "CC18 Controller ", "CC18 Controller "},
    {"CC19 Controller ", "CC19 Controller ", "CC19 Controller "},
    {"Amp Envelope    ", "Amp Envelope    ", "Amp Envelope    "},
    {"Filter Envelope ", "Filter Envelope ", "Filter Envelope "},
    {"LFO 1           ", "LFO 1           ", "LFO 1           "},
    {"Constant        ", "Constant        ", "Constant        "},
};
// Destinations carry one alternative text an entry, sources two, so the column count differs and
// the helpers below take it as a template parameter. Entries whose wording never differed repeat
// the same text in the alias column, which keeps each alias list as long as the main list and lets
// one entry index serve both.
const char* const kDestinationEntries[][2] = {
    {"      - - -     ", "      - - -     "}, {"Osc 1 Amplitude ", "Amplitude Osc 1 "},
    {"Osc 1 Pitch     ", "Pitch Osc 1     "}, {"Osc 1 Symmetry  ", "Symmetry Osc 1  "},
    {"Osc 2 Amplitude ", "Amplitude Osc 2 "}, {"Osc 2 Pitch     ", "Pitch Osc 2     "},
    {"Osc 2 Symmetry  ", "Symmetry Osc 2  "}, {"Filter Cutoff   ", "Cutoff Filter   "},
    {"Filter Resonance", "Resonance Filter"}, {"Main Amplitude  ", "Main Amplitude  "},
    {"Main Pitch      ", "Main Pitch      "}, {"Matrix Depth 1  ", "ModulationDepth1"},
    {"Matrix Depth 2  ", "ModulationDepth2"}, {"Matrix Depth 3  ", "ModulationDepth3"},
    {"LFO 1 Speed     ", "LFO 1 Speed     "},
};

// Rows and columns are deduced from the array, so adding an entry to a table changes the joined
// text without any count to update. The column must be below Columns.
template <size_t Rows, size_t Columns>
std::string joined(const char* const (&entries)[Rows][Columns], size_t column) {
    std::string out;
    // Entries are joined without a separator, so an entry is found by position alone: entry n
    // starts at character 16 n. The 18 source texts give 288 characters. One text a character
    // short would shift every entry after it, which is why expectListMatches checks the lengths
    // first.
    for (const auto& entry : entries)
        out += entry[column];
    return out;
}

// These live as long as the test program because the column table test holds their c_str()
// pointers. They are defined after the arrays they are built from.
const std::string kSourceText = joined(kSourceEntries, 0);
const std::string kDestinationText = joined(kDestinationEntries, 0);

// One column entry of a record: a value word, or a text stored with its padded length.
struct Entry {
    // Decides how recordOf writes the entry; the field for the other form is ignored. An empty
    // text is not the same as the word 0: the text takes a length word and four zero bytes, the
    // word just four bytes.
    bool isText = false;
    int32_t value = 0;
    std::string text;
};
Entry word(int32_t v) {
    return Entry{false, v, {}};
}
Entry text(const std::string& t) {
    return Entry{true, 0, t};
}

// The default row, column by column.
std::vector<Entry> defaultEntries() {
    // The position in this vector is the column number, and the record tests rely on that when
    // they replace an entry by its column constant. Four single columns, three runs of 24 slots
    // and 28 remaining columns make 104, with the sources starting at 4, the amounts at 28, the
    // destinations at 52 and the rest at 76. A column added to the set has to be added here at the
    // same place.
    std::vector<Entry> e = {word(0), text(""), word(-30), word(60)}; // unused, PrgName, Main Vol.,
                                                                     // Scal.Centr
    e.insert(e.end(), 24, text(kEmptyEntry));                        // Mod.Source 1..24
    // Amounts are numbers and are stored as words, while the sources and destinations around them
    // are lists and are stored by their text. A list entry can therefore move to another index
    // without changing what a stored program means.
    e.insert(e.end(), 24, word(0));                                  // Mod.Amount 1..24
    e.insert(e.end(), 24, text(kEmptyEntry));                        // Mod.Dest. 1..24
    // List columns appear here by text, not by index: the voices default is value 13 and is stored
    // as " all", the filter type default is value 0 and is stored as "LP12".
    const Entry rest[] = {
        word(1),       // DMVol
        word(1),       // DMVel
        word(1),       // DMWh
        text(""),      // Preset Save Path
        text(""),      // Preset Load Path
        word(0),       // EnvDepth0
        word(0),       // PE to Osc 0 On
        word(0),       // PE to Osc 1 On
        word(0),       // Glide Retrig AmpEnv
        word(0),       // Glide Retrig FilEnv
        word(0),       // Detune
        word(50),      // Osc Bal
        word(100),     // Exactness
        text("LP12"),  // Fil Type
        word(0),       // Fil Inv
        word(0),       // Spread
        word(0),       // LFO 0 Mono
        word(0),       // LFO 1 Mono
        word(0),       // LFO 2 Mono
        text(" all"),  // Voices
        text("LFO 1"), // LFO Select
        word(0),       // Ringmod mix
        word(0),       // RingMod OOL
        word(0),       // Noise mix
        word(90),      // Vel->Vol
        text("Osc 1"), // Filter FM Source
        word(0),       // Filter FM Depth
        word(1),       // Osc PW Offset
    };
    e.insert(e.end(), std::begin(rest), std::end(rest));
    return e;
}

// Shifting out the low byte first fixes the byte order whatever the machine's own is. 1432 is
// 0x598 and becomes 98 05 00 00.
void putWord(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Little-endian record bytes: "SYG2", the size word as given, the order word 0, the entries.
Bytes recordOf(const std::vector<Entry>& entries, uint32_t size) {
    // The size is taken as given and not computed, so a caller can state the expected size as an
    // independent number and have it compared along with the bytes.
    Bytes out;
    putWord(out, typeCode("SYG2"));
    putWord(out, size);
    putWord(out, 0);
    for (const Entry& e : entries) {
        if (!e.isText) {
            putWord(out, uint32_t(e.value));
            continue;
        }
        // The padded length is the next multiple of four above the text length, never equal to it,
        // so at least one zero byte ends the text. Lengths 0, 4, 5 and 16 give 4, 8, 8 and 20. The
        // padded length, not the text's own, goes into the length word.
        const size_t padded = (e.text.size() + 4) / 4 * 4;
        putWord(out, uint32_t(padded));
        out.insert(out.end(), e.text.begin(), e.text.end());
        // The text is already appended at this point, so only the difference is added. For "LFO 1"
        // that is 8 - 5 = 3 zero bytes.
        out.resize(out.size() + padded - e.text.size(), 0);
    }
    return out;
}

// A crafted record sized by its own bytes.
Bytes recordOf(const std::vector<Entry>& entries) {
    // The size is known only once the entries are written, so the record is built with 0 in its
    // place and bytes 4 to 7 are then overwritten, low byte first as in putWord. The size counts
    // the whole record, including the 12 bytes of type, size and order words.
    Bytes out = recordOf(entries, 0);
    const uint32_t size = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[4 + size_t(i)] = uint8_t(size >> (8 * i));
    return out;
}

// Takes the bytes the set itself writes, for comparison with the hand-built records above. The
// buffer has exactly the announced chunk size, and the returned count must equal it, so a
// disagreement between getChunkSize and writeChunk shows here in each test that uses this.
Bytes recordOf(const Part_c& part, int32_t row) {
    const ParaSet_c* set = part.getParameterSet();
    Bytes out(size_t(set->getChunkSize(row)));
    EXPECT_EQ(size_t(set->writeChunk(out.data(), int32_t(out.size()), row)), out.size());
    return out;
}

// Only the given row is the target; the round trip test checks that its neighbours are left alone.
void readRecord(Part_c& part, const Bytes& record, int32_t row) {
    part.getParameterSet()->readChunk(record.data(), int32_t(record.size()), row);
}

// The text shown to a user, which can differ from the text that is stored. The voices default
// displays as "oo" while its record entry is " all". Use textOf for the string form of a value.
std::string displayOf(const Part_c& part, int32_t row, int32_t column) {
    char out[kTextSize];
    part.getParameterDisplay(row, column, out, sizeof out);
    return out;
}

// getParameterString is given no buffer size, so the buffer must be kTextSize characters here.
std::string textOf(const Part_c& part, int32_t row, int32_t column) {
    char out[kTextSize];
    part.getParameterString(row, column, out);
    return out;
}

// The built list text is the first column of the entries, each alias text one further column.
template <size_t Rows, size_t Columns>
void expectListMatches(const CodedEnuData_c& list, const char* const (&entries)[Rows][Columns]) {
    // Checks the tables in this test before the list under test, since a mistyped entry would
    // otherwise show up only as a long mismatch of two joined texts.
    for (const auto& entry : entries)
        for (const char* t : entry)
            EXPECT_EQ(std::string(t).size(), 16u) << '"' << t << '"';
    EXPECT_EQ(list.getRowCount(), int32_t(Rows));
    EXPECT_EQ(list.getWidth(), 16);
    EXPECT_EQ(list.getAliasCount(), int32_t(Columns - 1));
    // These are ASSERTs because the pointers are turned into strings right after; building a
    // std::string from null is undefined.
    ASSERT_NE(list.getText(), nullptr);
    EXPECT_EQ(std::string(list.getText()), joined(entries, 0));
    const char* const* aliases = list.getAliasLists();
    ASSERT_NE(aliases, nullptr);
    for (size_t i = 1; i < Columns; ++i) {
        ASSERT_NE(aliases[i - 1], nullptr) << "alias " << i;
        EXPECT_EQ(std::string(aliases[i - 1]), joined(entries, i)) << "alias " << i;
    }
    // The alias array ends with a null pointer after its last list. With two source aliases that
    // is index 2, with the single destination alias index 1.
    EXPECT_EQ(aliases[Columns - 1], nullptr);
}

// One parameter set of the given number of rows, with the cell that holds it. Both members are
// constructed before the constructor body defines the columns, and each test makes its own, so no
// values carry over between tests.
struct Glo {
    explicit Glo(int32_t rows = 1) { glo.defineParameters(cell, rows); }
    KovraGlo_c glo;
    ParaSetCell cell;
};

} // namespace

TEST(KovraGloLists, TextsAreByteExact) {
    // The helper's row count comes from the tables above, so the literal counts that follow guard
    // against an entry being dropped from both the table and the list.
    expectListMatches(G::getSourceList(), kSourceEntries);
    expectListMatches(G::getDestinationList(), kDestinationEntries);
    EXPECT_EQ(G::getSourceList().getRowCount(), 18);
    EXPECT_EQ(G::getDestinationList().getRowCount(), 15);
}

// The voice registers its modulation slots by these numbers, so each must name its list entry.
TEST(KovraGloLists, SlotNumbersNameTheirEntries) {
    Glo g;
    const struct {
        int32_t column;
        int32_t columns;
        const char* entry;
        int32_t value;
    } cases[] = {
        {G::kModSource1, G::kModSlots, "      - - -     ", G::kSourceNone},
        {G::kModSource1, G::kModSlots, "Note played(log)", G::kSourceKeyLog},
        {G::kModSource1, G::kModSlots, "Aftertouch      ", G::kSourceAftertouch},
        {G::kModSource1, G::kModSlots, "ExpressionContr ", G::kSourceExpression},
        {G::kModSource1, G::kModSlots, "CC16 Controller ", G::kSourceCc16},
        {G::kModSource1, G::kModSlots, "Amp Envelope    ", G::kSourceAmpEnvelope},
        {G::kModSource1, G::kModSlots, "LFO 1           ", G::kSourceLfo1},
        {G::kModSource1, G::kModSlots, "Constant        ", G::kSourceConstant},
        {G::kModDest1, G::kModSlots, "      - - -     ", G::kDestNone},
        {G::kModDest1, G::kModSlots, "Osc 1 Amplitude ", G::kDestOsc1Amplitude},
        {G::kModDest1, G::kModSlots, "Osc 2 Symmetry  ", G::kDestOsc2Symmetry},
        {G::kModDest1, G::kModSlots, "Filter Resonance", G::kDestResonance},
        {G::kModDest1, G::kModSlots, "Main Pitch      ", G::kDestMainPitch},
        {G::kModDest1, G::kModSlots, "Matrix Depth 1  ", G::kDestMatrixDepth1},
        {G::kModDest1, G::kModSlots, "LFO 1 Speed     ", G::kDestLfo1Speed},
        {G::kFilterFmSource, 1, "Noise", G::kFmNoise},
        {G::kFilterFmSource, 1, "Osc 2", G::kFmOsc2},
    };
    for (const auto& c : cases) {
        // A list case is looked up in each of the 24 slots, not just the first, so a slot column
        // defined with a different list or a different lowest value would fail.
        for (int32_t column = c.column; column < c.column + c.columns; ++column) {
            EXPECT_EQ(g.glo.findParameterListValue(0, column, c.entry), c.value)
                << c.entry << " column " << column;
        }
    }
    // Values start at -1 for the empty entry, so the number of entries is the last value plus 2:
    // sources -1 to 16 make 18, destinations -1 to 13 make 15. An entry appended to a list without
    // moving the last constant fails here.
    EXPECT_EQ(G::kSourceLast + 2, G::getSourceList().getRowCount());
    EXPECT_EQ(G::kDestLast + 2, G::getDestinationList().getRowCount());
}

TEST(KovraGloColumns, TableIsAsDefined) {
    Glo g;
    // A list's lowest value belongs to its first entry. Voices start at 1, so value 13 is the
    // thirteenth group of four characters, " all"; sources start at -1, so value 0 is the second
    // group of sixteen. Changing a minimum shifts what each value means.
    const struct {
        int32_t first;
        int32_t count;
        const char* name;
        int32_t kind;
        int32_t min;
        int32_t max;
        int32_t def;
        int32_t width; // decimals, list width or note display mode
        float curve;
        const char* unit;
        const char* list; // list text, or null
    } cases[] = {
        {G::kUnused, 1, "", kParamUndefined, 0, 0, 0, 0, 0.0f, "", nullptr},
        {G::kPrgName, 1, "PrgName", kParamText, 0, 0, 0, 0, 0.0f, "", nullptr},
        {G::kMainVol, 1, "Main Vol.", kParamDecibel, -91, 45, -30, 0, 0.0f, "dB", nullptr},
        {G::kScaleCentre, 1, "Scal.Centr", kParamNote, 24, 108, 60, 0, 0.0f, "", nullptr},
        {G::kModSource1, 24, "Mod.Source", kParamList, -1, 16, -1, 16, 0.0f, "",
         kSourceText.c_str()},
        {G::kModAmount1, 24, "Mod.Amount", kParamNumber, -10000, 10000, 0, 4, 0.0f, "", nullptr},
        {G::kModDest1, 24, "Mod.Dest.", kParamList, -1, 13, -1, 16, 0.0f, "",
         kDestinationText.c_str()},
        {G::kDmVol, 1, "DMVol", kParamOnOff, 0, 1, 1, 3, 0.0f, "", "OffOn "},
        {G::kDmVel, 1, "DMVel", kParamOnOff, 0, 1, 1, 3, 0.0f, "", "OffOn "},
        {G::kDmWheel, 1, "DMWh ", kParamOnOff, 0, 1, 1, 3, 0.0f, "", "OffOn "},
        {G::kPresetSavePath, 1, "Preset Save Path", kParamText, 0, 0, 0, 0, 0.0f, "", nullptr},
        {G::kPresetLoadPath, 1, "Preset Load Path", kParamText, 0, 0, 0, 0, 0.0f, "", nullptr},
        {G::kEnvDepth, 1, "EnvDepth0", kParamNumber, -100, 100, 0, 2, 0.0f, "", nullptr},
        {G::kPeToOsc0, 1, "PE to Osc 0 On", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kPeToOsc1, 1, "PE to Osc 1 On", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kGlideRetrigAmpEnv, 1, "Glide Retrig AmpEnv", kParamOnOff, 0, 1, 0, 3, 0.0f, "",
         "OffOn "},
        {G::kGlideRetrigFilEnv, 1, "Glide Retrig FilEnv", kParamOnOff, 0, 1, 0, 3, 0.0f, "",
         "OffOn "},
        {G::kDetune, 1, "Detune", kParamNumber, 0, 1000, 0, 1, 5.0f, "cent", nullptr},
        {G::kOscBal, 1, "Osc Bal", kParamNumber, 0, 100, 50, 2, 0.0f, "", nullptr},
        {G::kExactness, 1, "Exactness", kParamNumber, 90, 100, 100, 2, 0.0f, "%", nullptr},
        {G::kFilType, 1, "Fil Type", kParamList, 0, 3, 0, 4, 0.0f, "", "LP12LP24BP12HP12"},
        {G::kFilInv, 1, "Fil Inv", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kSpread, 1, "Spread", kParamNumber, 0, 5000, 0, 2, 4.0f, "cent", nullptr},
        {G::kLfo1Mono, 1, "LFO 0 Mono ", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kLfo2Mono, 1, "LFO 1 Mono ", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kLfo3Mono, 1, "LFO 2 Mono ", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kVoices, 1, "Voices", kParamList, 1, 13, 13, 4, 0.0f, "",
         "mono  2   3   4   5   6   7   8   9  10  11  12  all"},
        {G::kLfoSelect, 1, "LFO Select", kParamList, 0, 2, 0, 5, 0.0f, "", "LFO 1LFO 2LFO 3"},
        {G::kRingModMix, 1, "Ringmod mix", kParamNumber, 0, 100, 0, 2, 0.0f, "%", nullptr},
        {G::kRingModOn, 1, "RingMod OOL", kParamOnOff, 0, 1, 0, 3, 0.0f, "", "OffOn "},
        {G::kNoiseMix, 1, "Noise mix", kParamNumber, 0, 100, 0, 2, 0.0f, "%", nullptr},
        {G::kVelToVol, 1, "Vel->Vol", kParamNumber, 0, 100, 90, 2, 0.0f, "%", nullptr},
        {G::kFilterFmSource, 1, "Filter FM Source", kParamList, 0, 2, 0, 5, 0.0f, "",
         "Osc 1Osc 2Noise"},
        {G::kFilterFmDepth, 1, "Filter FM Depth", kParamNumber, 0, 100, 0, 2, 0.0f, "%", nullptr},
        {G::kOscPwOffset, 1, "Osc PW Offset", kParamOnOff, 0, 1, 1, 3, 0.0f, "", "OffOn "},
    };
    int32_t next = 0;
    for (const auto& c : cases) {
        // After the sources, first 4 and count 24, the next row must start at 28. A gap, an
        // overlap or a reordered constant stops the test at once, as the rows after it would be
        // compared with the wrong columns.
        ASSERT_EQ(c.first, next) << c.name; // the expectations cover every column once
        next += c.count;
        for (int32_t column = c.first; column < c.first + c.count; ++column) {
            SCOPED_TRACE(testing::Message() << "column " << column << " " << c.name);
            ParameterDefinition d;
            g.glo.getParameterDefinition(0, column, d);
            EXPECT_STREQ(g.glo.getParameterNamePtr(0, column), c.name);
            EXPECT_EQ(d.kind, c.kind);
            EXPECT_EQ(d.minimum, c.min);
            EXPECT_EQ(d.maximum, c.max);
            EXPECT_EQ(d.defaultValue, c.def);
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.curve, c.curve);
            // Starts empty, so a column without a unit compares equal to "" even if the call
            // writes nothing.
            char unit[24] = "";
            g.glo.getParameterLabel(0, column, unit);
            EXPECT_STREQ(unit, c.unit);
            // List texts are compared by content; a column of another kind must have no list text
            // at all, which is checked as a null pointer and not as an empty string.
            if (c.list)
                EXPECT_STREQ(d.listText, c.list);
            else
                EXPECT_EQ(d.listText, nullptr);
        }
    }
    EXPECT_EQ(next, G::kColumnCount);
    EXPECT_EQ(g.glo.getParameterSet()->getColumns(), G::kColumnCount);
    EXPECT_EQ(g.glo.getParameterSet()->getTypeId(), typeCode("SYG2"));
}

TEST(KovraGloRecord, DefaultRecordIsByteExactInEveryRow) {
    Glo g(3);
    // The size is spelled out as a check on the layout: 12 header bytes, 20 for the first four
    // columns, 24 x 24 = 576 for the sources, 96 for the amounts, 576 for the destinations and 152
    // for the remaining 28 columns make 1432.
    const Bytes expected = recordOf(defaultEntries(), 1432);
    // The type code has its first letter in the highest byte, so written low byte first it reads
    // backwards in the file.
    ASSERT_EQ(std::string(expected.begin(), expected.begin() + 4), "2GYS");
    for (int32_t row = 0; row < 3; ++row)
        EXPECT_EQ(recordOf(g.glo, row), expected) << "row " << row;
}

// Every kind away from its default, in a row other than 0; a fresh set reads it back to the same
// values, texts and bytes, and the other rows keep their defaults.
TEST(KovraGloRecord, NonDefaultRowRoundTrips) {
    Glo a(3);
    // The last of three rows, so a wrong row offset would touch row 0 or 1, which are compared
    // with the defaults at the end.
    const int32_t row = 2;
    a.glo.setParameterString(row, G::kPrgName, "Deep Bass");
    a.glo.setParameterValue(row, G::kMainVol, -91);
    a.glo.setParameterValue(row, G::kScaleCentre, 108);
    a.glo.setParameterValue(row, G::kModSource1, G::kSourceConstant);
    // Set through an alternative text on purpose: the set keeps the value, so the record must
    // carry the main text "Aftertouch      " and not the words used here.
    a.glo.setParameterString(row, G::kModSource1 + 6, "Aftertouch(mono)");
    a.glo.setParameterValue(row, G::kModSource1 + 23, G::kSourceKeyLog);
    a.glo.setParameterValue(row, G::kModAmount1, -10000);
    a.glo.setParameterValue(row, G::kModAmount1 + 23, 5000);
    a.glo.setParameterValue(row, G::kModDest1, G::kDestLfo1Speed);
    a.glo.setParameterString(row, G::kModDest1 + 2, "ModulationDepth3");
    a.glo.setParameterValue(row, G::kDmVel, 0);
    a.glo.setParameterString(row, G::kPresetLoadPath, "/presets/Deep Bass.fxp");
    a.glo.setParameterValue(row, G::kEnvDepth, -50);
    a.glo.setParameterValue(row, G::kDetune, 1000);
    a.glo.setParameterValue(row, G::kOscBal, 0);
    a.glo.setParameterString(row, G::kFilType, "HP12");
    a.glo.setParameterValue(row, G::kSpread, 5000);
    a.glo.setParameterValue(row, G::kLfo3Mono, 1);
    a.glo.setParameterValue(row, G::kVoices, 1);
    a.glo.setParameterValue(row, G::kLfoSelect, 2);
    a.glo.setParameterValue(row, G::kRingModOn, 1);
    a.glo.setParameterString(row, G::kFilterFmSource, "Noise");
    a.glo.setParameterValue(row, G::kOscPwOffset, 0);

    const Bytes record = recordOf(a.glo, row);
    Glo b(3);
    // The target is a separate instance that holds only defaults, so a match below can come only
    // from the record.
    readRecord(b.glo, record, row);
    // Values and texts are both compared because some columns are meaningful in one form only: the
    // program name and the preset path are seen through their text.
    for (int32_t c = 0; c < G::kColumnCount; ++c) {
        EXPECT_EQ(b.glo.getParameterValue(row, c), a.glo.getParameterValue(row, c)) << c;
        EXPECT_EQ(textOf(b.glo, row, c), textOf(a.glo, row, c)) << c;
    }
    EXPECT_EQ(recordOf(b.glo, row), record);
    // The loop above only shows that both sets agree. These constants show that they agree on the
    // right entry, even where the value was set by an alias or a text.
    EXPECT_EQ(b.glo.getParameterValue(row, G::kModSource1 + 6), G::kSourceAftertouch);
    EXPECT_EQ(b.glo.getParameterValue(row, G::kModDest1 + 2), G::kDestMatrixDepth3);
    EXPECT_EQ(b.glo.getParameterValue(row, G::kFilterFmSource), G::kFmNoise);
    EXPECT_EQ(textOf(b.glo, row, G::kPrgName), "Deep Bass");
    const Bytes defaults = recordOf(defaultEntries(), 1432);
    EXPECT_EQ(recordOf(b.glo, 0), defaults);
    EXPECT_EQ(recordOf(b.glo, 1), defaults);
}

// Older programs name entries by their alternative texts; a text that matches nothing leaves the
// column at its default (the reader resets every column it reaches).
TEST(KovraGloRecord, StoredEntriesReadBackByTextAndAlias) {
    const struct {
        int32_t column;
        const char* stored;
        int32_t value;
    } cases[] = {
        {G::kModSource1, "Note played (lg)", G::kSourceKeyLog},
        {G::kModSource1 + 1, "Note played (ln)", G::kSourceKeyLinear},
        {G::kModSource1 + 2, "Aftertouch(poly)", G::kSourceAftertouch},
        {G::kModSource1 + 3, "Aftertouch(mono)", G::kSourceAftertouch},
        {G::kModSource1 + 4, "CC19 Controller ", G::kSourceCc19},
        {G::kModSource1 + 5, "Velocity", G::kSourceVelocity}, // unpadded: found at its entry
        {G::kModSource1 + 6, "No such source  ", G::kSourceNone},
        {G::kModDest1, "Amplitude Osc 1 ", G::kDestOsc1Amplitude},
        {G::kModDest1 + 1, "Pitch Osc 2     ", G::kDestOsc2Pitch},
        {G::kModDest1 + 2, "Cutoff Filter   ", G::kDestCutoff},
        {G::kModDest1 + 3, "ModulationDepth1", G::kDestMatrixDepth1},
        {G::kModDest1 + 4, "Main Amplitude  ", G::kDestMainAmplitude},
        {G::kModDest1 + 5, "Osc 1 Symmetry  ", G::kDestOsc1Symmetry},
        {G::kModDest1 + 6, "Symmetry Osc 3  ", G::kDestNone},
        {G::kVoices, " 8  ", 8},
        {G::kFilType, "BP12", 2},
        {G::kFilterFmSource, "Osc 2", G::kFmOsc2},
        {G::kLfoSelect, "LFO 4", 0},
    };
    // Starts from a complete default record because entries have no names or numbers in it: the
    // reader can tell columns apart only by order, so none may be left out.
    std::vector<Entry> entries = defaultEntries();
    // The cases use different columns, so one record carries them together and is read once.
    for (const auto& c : cases)
        entries[size_t(c.column)] = text(c.stored);
    Glo g;
    readRecord(g.glo, recordOf(entries), 0);
    for (const auto& c : cases)
        EXPECT_EQ(g.glo.getParameterValue(0, c.column), c.value) << '"' << c.stored << '"';
}

// The voice counts of older programs: " 8  " lies inside the entries "  8 " and "  9 " of the
// current texts, off an entry boundary, so only the alternative texts find it. Their filler
// "xxxx" stands at entry 9 and, like any alternative text, is found there.
TEST(KovraGloRecord, VoiceCountsReadBackByTheirOlderTexts) {
    // The value is the entry's position counted from 1. "mono" and " all" are main texts for 1 and
    // 13, while " 1  " and "all " reach the same values through the alternative texts. In the main
    // text "  8 " starts at character 28, so " 8  " is met at 29, which is not a multiple of four
    // and is rejected.
    const struct {
        const char* stored;
        int32_t value;
    } cases[] = {
        {"mono", 1},  {" 1  ", 1},  {"  2 ", 2},  {" 2  ", 2}, {" 8  ", 8},
        {" 12 ", 12}, {" all", 13}, {"all ", 13}, {"xxxx", 9}, {"zzzz", 13},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries = defaultEntries();
        entries[G::kVoices] = text(c.stored);
        Glo g;
        // 5 is neither the default nor an expected result of a case, so "zzzz" giving 13 shows
        // that the reader really reset the column and did not just leave it as it was.
        g.glo.setParameterValue(0, G::kVoices, 5);
        readRecord(g.glo, recordOf(entries), 0);
        EXPECT_EQ(g.glo.getParameterValue(0, G::kVoices), c.value) << '"' << c.stored << '"';
    }
}

TEST(KovraGlo, FreshSetShowsItsDefaults) {
    Glo g;
    // The stored value is in fifths of a decibel, so -30 is -6 dB. The gain doubles for each 6 dB
    // exactly, 2^(-30/30) = 0.5. The usual 10^(-6/20) would be 0.5012, which the tolerance of 1e-4
    // rejects.
    EXPECT_EQ(displayOf(g.glo, 0, G::kMainVol), "-6.0");
    EXPECT_NEAR(g.glo.getParameterGain(0, G::kMainVol), 0.5f, 1e-4f);
    // Columns with the unit "%" display the whole number, while the value for the voice is a
    // fraction. The balance has the same range and decimals but no unit, and so displays as 0.50.
    EXPECT_EQ(displayOf(g.glo, 0, G::kVelToVol), "90");
    EXPECT_FLOAT_EQ(g.glo.getParameterReal(0, G::kVelToVol), 0.9f);
    EXPECT_EQ(displayOf(g.glo, 0, G::kOscBal), "0.50");
    EXPECT_FLOAT_EQ(g.glo.getParameterReal(0, G::kOscBal), 0.5f);
    EXPECT_EQ(displayOf(g.glo, 0, G::kVoices), "oo");
    EXPECT_EQ(displayOf(g.glo, 0, G::kOscPwOffset), "On ");
    EXPECT_TRUE(g.glo.isParameterOn(0, G::kOscPwOffset));
    // Note 60 is C3 in this numbering: 60 / 12 - 2 = 3. By the same rule the ends of the range, 24
    // and 108, are C0 and C7.
    EXPECT_EQ(displayOf(g.glo, 0, G::kScaleCentre), "C3");
    for (int32_t slot = 0; slot < G::kModSlots; ++slot) {
        EXPECT_EQ(displayOf(g.glo, 0, G::kModSource1 + slot), kEmptyEntry) << slot + 1;
        EXPECT_EQ(displayOf(g.glo, 0, G::kModAmount1 + slot), "0.000") << slot + 1;
        EXPECT_EQ(displayOf(g.glo, 0, G::kModDest1 + slot), kEmptyEntry) << slot + 1;
    }
    EXPECT_EQ(displayOf(g.glo, 0, G::kUnused), "0");
}

TEST(KovraGlo, DisplaysShowTheListedTexts) {
    Glo g;
    // Amounts have four decimals but are cut, not rounded, to three or fewer: -25 is -0.0025 and
    // shows as "-0.002", and 1 is 0.0001 and shows as "0.000". The main volume has a special
    // lowest step, where -91 shows as "-oo" and -90 is the first real level, -18 dB.
    const struct {
        int32_t column;
        int32_t value;
        const char* shown;
    } cases[] = {
        {G::kMainVol, -91, "-oo"},
        {G::kMainVol, -90, "-18"},
        {G::kMainVol, 45, "9.0"},
        {G::kScaleCentre, 24, "C0"},
        {G::kScaleCentre, 108, "C7"},
        {G::kModSource1, G::kSourceAftertouch, "Aftertouch      "},
        {G::kModSource1 + 23, G::kSourceConstant, "Constant        "},
        {G::kModAmount1, 5000, "0.500"},
        {G::kModAmount1, -5000, "-0.500"},
        {G::kModAmount1, 10000, "1.000"},
        // No remainder: the sign is the quotient's own, and the cut counts it.
        {G::kModAmount1 + 23, -10000, "-1.00"},
        {G::kModAmount1, 1, "0.000"},
        {G::kModAmount1, -25, "-0.002"},
        {G::kModDest1, G::kDestOsc1Pitch, "Osc 1 Pitch     "},
        {G::kModDest1 + 23, G::kDestLfo1Speed, "LFO 1 Speed     "},
        {G::kDmVel, 0, "Off"},
        {G::kEnvDepth, -50, "-0.50"},
        {G::kEnvDepth, 100, "1.00"},
        {G::kDetune, 120, "12.0"},
        {G::kDetune, 1000, "100.0"},
        {G::kOscBal, 0, "0.00"},
        {G::kExactness, 90, "90"},
        {G::kFilType, 1, "LP24"},
        {G::kFilType, 3, "HP12"},
        {G::kSpread, 5000, "50.00"},
        {G::kVoices, 1, "mono"},
        {G::kVoices, 2, "  2 "},
        {G::kVoices, 12, " 12 "},
        {G::kLfoSelect, 2, "LFO 3"},
        {G::kRingModMix, 100, "100"},
        {G::kRingModOn, 1, "On "},
        {G::kNoiseMix, 5, "5"},
        {G::kFilterFmSource, 2, "Noise"},
        {G::kFilterFmDepth, 1, "1"},
    };
    for (const auto& c : cases) {
        // Several cases use the same column; each sets its value right before reading it, so their
        // order does not matter.
        g.glo.setParameterValue(0, c.column, c.value);
        EXPECT_EQ(displayOf(g.glo, 0, c.column), c.shown) << "column " << c.column;
    }
}

// The values the voice reads from the row, on its scales.
TEST(KovraGlo, VoiceReadsItsScaledValues) {
    Glo g;
    // The divisor follows the column's decimals: amounts have four, so 5000 / 10000 = 0.5; detune
    // has one, so 120 / 10 = 12; the others here have two, so 1 / 100 = 0.01.
    const struct {
        int32_t column;
        int32_t value;
        float real;
    } cases[] = {
        {G::kModAmount1, 5000, 0.5f},   {G::kModAmount1 + 6, -10000, -1.0f},
        {G::kEnvDepth, -50, -0.5f},     {G::kDetune, 120, 12.0f}, // 12 "cent", / 1200 in the voice
        {G::kOscBal, 100, 1.0f},        {G::kRingModMix, 100, 1.0f},
        {G::kVelToVol, 0, 0.0f},        {G::kFilterFmDepth, 1, 0.01f},
        {G::kFilterFmDepth, 100, 1.0f},
    };
    for (const auto& c : cases) {
        g.glo.setParameterValue(0, c.column, c.value);
        EXPECT_FLOAT_EQ(g.glo.getParameterReal(0, c.column), c.real) << "column " << c.column;
    }
    // The lowest step is exactly silent and does not continue the scale, which would still give
    // 2^(-91/30), about 0.12.
    g.glo.setParameterValue(0, G::kMainVol, -91);
    EXPECT_EQ(g.glo.getParameterGain(0, G::kMainVol), 0.0f);
    g.glo.setParameterValue(0, G::kMainVol, 45);
    // 45 is 9 dB, one and a half doublings, or 2.828. The tolerance is narrow enough to tell this
    // from 10^(9/20) = 2.818.
    EXPECT_NEAR(g.glo.getParameterGain(0, G::kMainVol), std::pow(2.0f, 1.5f), 1e-3f); // +9 dB
    g.glo.setParameterValue(0, G::kMainVol, 0);
    EXPECT_FLOAT_EQ(g.glo.getParameterGain(0, G::kMainVol), 1.0f);
}

// The host positions of the two curved columns: most of the travel lies at small values.
TEST(KovraGlo, CurvedColumnsSpreadSmallValues) {
    Glo g;
    g.glo.setParameterNormalized(0, G::kDetune, 0.5f);
    // The exact result is 75.86, so the conversion drops the fraction; rounding would give 76. A
    // linear column would give 500 at this position.
    EXPECT_EQ(g.glo.getParameterValue(0, G::kDetune), 75); // 1000 (e^2.5 - 1) / (e^5 - 1)
    g.glo.setParameterNormalized(0, G::kSpread, 0.5f);
    EXPECT_EQ(g.glo.getParameterValue(0, G::kSpread), 596); // 5000 (e^2 - 1) / (e^4 - 1)
    // The balance has curve 0 and stands for the linear case: half the travel is half the range.
    g.glo.setParameterNormalized(0, G::kOscBal, 0.5f);
    EXPECT_EQ(g.glo.getParameterValue(0, G::kOscBal), 50);
}

TEST(KovraGlo, SecondDefinitionSharesTheSetAndRowsStayApart) {
    KovraGlo_c first, second;
    ParaSetCell cell;
    first.defineParameters(cell, 2);
    first.setParameterString(1, G::kPrgName, "Lead");
    first.setParameterValue(1, G::kVoices, 4);
    // The cell already holds a set here, so the second definition must attach to it without
    // resetting values. The changes in row 1 were made before this call for that reason.
    second.defineParameters(cell, 2);
    EXPECT_EQ(second.getParameterSet(), first.getParameterSet());
    EXPECT_EQ(textOf(second, 1, G::kPrgName), "Lead");
    // Row 0 was never written, so its defaults show that the first part's changes stayed in row 1.
    EXPECT_EQ(textOf(second, 0, G::kPrgName), "");
    EXPECT_EQ(second.getParameterValue(1, G::kVoices), 4);
    EXPECT_EQ(second.getParameterValue(0, G::kVoices), 13);
}

// The set keeps pointers into the lists' texts; they outlast the instance that defined it.
TEST(KovraGlo, SetOutlivesItsDefiningInstance) {
    ParaSetCell cell;
    {
        KovraGlo_c glo;
        glo.defineParameters(cell, 1);
        glo.setParameterValue(0, G::kModDest1, G::kDestCutoff);
    }
    char out[kTextSize];
    // Goes through the cell directly, as the part is gone by now; the display has to read the
    // destination list's text.
    cell->getDisplay(0, G::kModDest1, out, sizeof out);
    EXPECT_STREQ(out, "Filter Cutoff   ");
    // Looking up an alternative text also needs the alias lists, so this covers the second group
    // of pointers the set keeps.
    cell->setString(0, G::kModSource1, "Aftertouch(mono)");
    EXPECT_EQ(cell->getValue(0, G::kModSource1), G::kSourceAftertouch);
}

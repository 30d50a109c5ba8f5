// Coded list texts: layout of the list and alias texts, padding, uneven rows, the row limit, and
// entries found by any of their names through a list parameter.
#include "framework/params/CodedEnuData.h"

#include "framework/params/Parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row is a main name followed by its alternative names and ends with nullptr; a nullptr where
// the next main name would stand ends the table. All texts here are six characters with their
// blanks, so the texts of one column can be joined without any separator.
const char* const kWaves[] = {
    "Sine  ", "Sin   ", "S     ", nullptr, //
    "Saw   ", "Ramp  ", "W     ", nullptr, //
    "Square", "Sqr   ", "Rect  ", nullptr, //
    nullptr,
};

std::string displayOf(const Parameter_c& p) {
    char out[kTextSize];
    p.getDisplay(out, sizeof out);
    return out;
}

// The highest value is the row count less one, so three rows give the values 0 to 2. Callers
// declare the data ahead of the parameter, so the texts passed as pointers outlive it.
Parameter_c listFrom(const CodedEnuData_c& data) {
    Parameter_c p;
    p.defineList("Wave", "", 0, data.getRowCount() - 1, data.getWidth(), 0, data.getText(),
                 data.getAliasLists());
    return p;
}

} // namespace

TEST(CodedEnuData, WorkedExampleBuildsListAndAliasTexts) {
    CodedEnuData_c data;
    data.build(kWaves);
    EXPECT_EQ(data.getWidth(), 6);
    EXPECT_EQ(data.getRowCount(), 3);
    EXPECT_EQ(data.getAliasCount(), 2);
    // Entries are found by position alone: with width 6, "Saw" starts at 6 and "Square" at 12. The
    // blanks are therefore part of the layout and must not be trimmed.
    EXPECT_STREQ(data.getText(), "Sine  Saw   Square");
    const char* const* aliases = data.getAliasLists();
    ASSERT_NE(aliases, nullptr);
    EXPECT_STREQ(aliases[0], "Sin   Ramp  Sqr   ");
    EXPECT_STREQ(aliases[1], "S     W     Rect  ");
    // A nullptr closes the array of alias lists, so a reader can walk it without the count.
    EXPECT_EQ(aliases[2], nullptr);
}

TEST(CodedEnuData, ListParameterFindsAnEntryByAnyOfItsNames) {
    CodedEnuData_c data(kWaves);
    Parameter_c p = listFrom(data);
    // In each matching case the start value differs from the expected one, so a lookup that does
    // nothing cannot pass.
    const struct {
        const char* text;
        int32_t start;
        int32_t value;
    } cases[] = {
        {"Square", 0, 2}, {"Ramp  ", 0, 1},  {"Rect  ", 1, 2},
        {"S     ", 2, 0}, {"Nothing", 1, 1}, // no name matches: the value stays where it was
    };
    for (const auto& c : cases) {
        p.setValue(c.start);
        p.setListText(c.text);
        EXPECT_EQ(p.getValue(), c.value) << c.text;
    }
    p.setListText("Sqr   ");
    // The alias only selects row 2; the display shows that row's main name.
    EXPECT_EQ(displayOf(p), "Square");
}

// The width stays 6 although "Triangular" has ten characters: that alias is cut to "Triang", and
// "P" gets five blanks.
TEST(CodedEnuData, NamesAreCutOrPaddedToTheWidth) {
    const char* const table[] = {
        "Pulse ", "P",          nullptr, //
        "Tri",    "Triangular", nullptr, // shorter name, longer alias
        nullptr,
    };
    CodedEnuData_c data(table);
    EXPECT_STREQ(data.getText(), "Pulse Tri   ");
    ASSERT_NE(data.getAliasLists(), nullptr);
    EXPECT_STREQ(data.getAliasLists()[0], "P     Triang");

    Parameter_c p = listFrom(data);
    // The text searched for is the cut form, since that is what the alias list holds.
    p.setListText("Triang");
    EXPECT_EQ(p.getValue(), 1);
    EXPECT_EQ(displayOf(p), "Tri   ");
}

TEST(CodedEnuData, RowsWithOtherAliasCountsKeepTheirPlace) {
    const char* const table[] = {
        "Alpha", "A1   ", "A2   ", nullptr,          //
        "Beta ", "B1   ", nullptr,                   // one alternative name short
        "Gamma", "G1   ", "G2   ", "G3   ", nullptr, // one too many: ignored
        "Delta", "D1   ", "D2   ", nullptr,          //
        nullptr,
    };
    CodedEnuData_c data(table);
    EXPECT_EQ(data.getRowCount(), 4);
    EXPECT_STREQ(data.getText(), "AlphaBeta GammaDelta");
    const char* const* aliases = data.getAliasLists();
    ASSERT_NE(aliases, nullptr);
    EXPECT_STREQ(aliases[0], "A1   B1   G1   D1   ");
    // Beta has no second alternative, so five blanks hold its place. Without them "G2" would move
    // from offset 10 to 5 and name the wrong row.
    EXPECT_STREQ(aliases[1], "A2        G2   D2   ");
    EXPECT_EQ(aliases[2], nullptr);
}

TEST(CodedEnuData, RowWithoutTerminatorEndsTheTable) {
    // The row "Two" has one text more than kMaxAliases before its nullptr, so it counts as
    // unterminated and only "One" remains. The closing nullptrs keep the array itself well formed.
    std::vector<const char*> table = {"One", "1", nullptr, "Two"};
    for (int i = 0; i < CodedEnuData_c::kMaxAliases + 1; ++i)
        table.push_back("x");
    table.push_back(nullptr);
    table.push_back(nullptr);
    CodedEnuData_c data(table.data());
    EXPECT_EQ(data.getRowCount(), 1);
    EXPECT_STREQ(data.getText(), "One");
}

TEST(CodedEnuData, WithoutAlternativeNamesThereIsNoAliasArray) {
    const char* const table[] = {"Lo", nullptr, "Hi", nullptr, nullptr};
    CodedEnuData_c data(table);
    EXPECT_STREQ(data.getText(), "LoHi");
    EXPECT_EQ(data.getAliasCount(), 0);
    EXPECT_EQ(data.getAliasLists(), nullptr);
}

TEST(CodedEnuData, TableOf300RowsKeepsTheFirst256) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back(std::to_string(1000 + i)); // width 4
    std::vector<const char*> table;
    // The pointers are taken only after all names are in place, because a growing vector moves its
    // strings and would leave earlier c_str() pointers dangling.
    for (const std::string& n : names) {
        table.push_back(n.c_str());
        table.push_back(nullptr);
    }
    table.push_back(nullptr);
    CodedEnuData_c data(table.data());
    EXPECT_EQ(data.getRowCount(), CodedEnuData_c::kMaxRows);
    const std::string text = data.getText();
    EXPECT_EQ(text.size(), size_t(256 * 4));
    // Row 255 is the last one kept, and its name is 1000 + 255.
    EXPECT_EQ(text.substr(255 * 4), "1255");
}

TEST(CodedEnuData, AliasCountIsAtMostTen) {
    std::vector<const char*> row = {"N"};
    for (int i = 0; i < 12; ++i)
        row.push_back("a");
    row.push_back(nullptr);
    CodedEnuData_c data;
    // The count works on a single row, given from its main name on, and needs no build before it.
    // Twelve alternatives are reported as the limit.
    EXPECT_EQ(data.countColumns(row.data()), CodedEnuData_c::kMaxAliases);
}

TEST(CodedEnuData, EmptyOrMissingTableLeavesTheBuilderEmpty) {
    const char* const noRows[] = {nullptr};
    const char* const emptyName[] = {"", nullptr, nullptr};
    // The three ways to have no entries: no table, a table that ends at once, and a first name of
    // no length, which would give entries of width 0.
    const char* const* const tables[] = {nullptr, noRows, emptyName};
    for (const char* const* table : tables) {
        CodedEnuData_c data(table);
        EXPECT_EQ(data.getText(), nullptr);
        EXPECT_EQ(data.getRowCount(), 0);
        EXPECT_EQ(data.getAliasLists(), nullptr);
        Parameter_c p;
        p.defineList("Wave", "", 0, 0, data.getWidth(), 0, data.getText(), data.getAliasLists());
        // A list defined with a null text leaves the parameter undefined, so an empty builder can
        // be passed on without a check.
        EXPECT_EQ(p.getKind(), kParamUndefined);
    }
}

TEST(CodedEnuData, RebuildReplacesThePreviousTexts) {
    CodedEnuData_c data(kWaves);
    const char* const table[] = {"On ", nullptr, "Off", nullptr, nullptr};
    data.build(table);
    EXPECT_STREQ(data.getText(), "On Off");
    // The first build made two alias lists; the second has none and must not leave the old array
    // visible.
    EXPECT_EQ(data.getAliasLists(), nullptr);
}

// The host parameter table on its own: what a row resolves to, through the current part and the
// selectors.
#include "framework/host/HostParameterTable.h"

#include "framework/params/Part.h"

#include <gtest/gtest.h>

namespace {

// Six number columns, one row per part.
class NumberSet : public Part_c {
public:
    explicit NumberSet(int32_t parts) {
        ParaSetCell cell;
        defineParameters(cell, parts);
    }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 6))
            return;
        for (int32_t c = 0; c < 6; ++c)
            parameterSet->getRow(0)[c].defineNumber("Number", "", 0.0f, 0, 9, 0, 0, 0);
        parameterSet->replicateFirstRow();
    }
};

class HostParameterTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(table.allocate());
        rows[0] = HostParamRow{0, "Shifted", 0, -1, 1, &set, 1, 0};     // selector 1
        rows[1] = HostParamRow{1, "Selector", 0, 1, 0, &set, 0, 0};     // part 1's column 0
        rows[2] = HostParamRow{2, "Current", 0, -1, 0, &set, 4, 0};     // the current part
        rows[3] = HostParamRow{3, "Misnumbered", 0, -1, 0, &set, 4, 0}; // index 4 below
        rows[3].index = 4;
        table.load(rows);
    }
    NumberSet set{2};
    HostParameterTable_c table{4, 4, 256, 2};
    HostParamRow rows[4];
};

TEST_F(HostParameterTableTest, ASelectorMovesTheColumnByItsRowsValue) {
    EXPECT_EQ(table.resolve(0, 0).column, 1) << "a selector without a row moves nothing";
    table.setSelector(1, 1, 2);
    set.setParameterValue(1, 0, 2);
    const ResolvedParameter r = table.resolve(0, 0);
    EXPECT_EQ(r.module, &set);
    EXPECT_EQ(r.column, 1 + 2 * 2);
    set.setParameterValue(1, 0, 0);
    EXPECT_EQ(table.resolve(0, 0).column, 1);
    table.setSelector(9, 1, 2); // no ninth selector: nothing changes
    table.setSelector(1, 3, 5); // a selector row that resolves to nothing counts as 0
    EXPECT_EQ(table.resolve(0, 0).column, 1);
}

TEST_F(HostParameterTableTest, TheCurrentPartIsClampedAndRowsOutsideResolveToNothing) {
    EXPECT_EQ(table.resolve(2, 1).part, 1);
    EXPECT_EQ(table.resolve(2, 7).part, 1) << "clamped into the parts";
    EXPECT_EQ(table.resolve(1, 0).part, 1) << "a row of its own part";
    for (int32_t row : {-1, 3, 4, 256})
        EXPECT_FALSE(table.resolve(row, 0).mapped()) << row;
    table.release();
    EXPECT_FALSE(table.resolve(2, 0).mapped());
    EXPECT_EQ(table.getRow(2), nullptr);
}

} // namespace

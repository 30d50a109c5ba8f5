// The module registry on its own, with a fake owner: what registration hands each instance.
#include "framework/host/ModuleRegistry.h"

#include <gtest/gtest.h>

namespace {

class NullOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c*, int32_t, int32_t) override {}
};

class RateModule : public Part_c {
public:
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 1))
            return;
        parameterSet->getRow(0)[0].defineOnOff("Switch", 0);
        parameterSet->replicateFirstRow();
    }
    void setSampleRate(float rate) override {
        ++rates;
        Part_c::setSampleRate(rate);
    }
    int rates = 0;
};

// A row registered after the rate is known starts at that rate; a rate of 1000 Hz or less is
// not known, and a row registered then waits for the next one.
TEST(ModuleRegistry, LateRowsTakeAKnownRateAndEveryInstanceItsOwner) {
    NullOwner owner;
    ModuleRegistry_c registry(owner, 3);
    RateModule early[2], late[2], slow[2];
    int32_t row = -1;
    ASSERT_TRUE(registry.registerModuleArray(row, &early[0], sizeof(RateModule), 2, 2));
    EXPECT_EQ(early[1].rates, 0) << "no rate yet";
    registry.setSampleRate(48000.0f);
    EXPECT_EQ(early[1].getSampleRate(), 48000.0f);

    ASSERT_TRUE(registry.registerModuleArray(row, &late[0], sizeof(RateModule), 3, 2));
    EXPECT_EQ(late[1].rates, 1);
    EXPECT_EQ(late[1].getSampleRate(), 48000.0f);
    EXPECT_EQ(late[1].getOwner(), &owner);
    ASSERT_NE(late[1].getParameterSet(), nullptr);
    EXPECT_EQ(late[1].getParameterSet()->getRows(), 3) << "one row per part";

    registry.setSampleRate(1000.0f);
    ASSERT_TRUE(registry.registerModuleArray(row, &slow[0], sizeof(RateModule), 4, 2));
    EXPECT_EQ(slow[0].rates, 0);
    EXPECT_EQ(registry.getModuleRowCount(), 3);
}

} // namespace

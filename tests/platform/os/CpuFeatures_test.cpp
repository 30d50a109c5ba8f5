#include "platform/os/CpuFeatures.h"

#include <gtest/gtest.h>

// Forcing is how the tests reach both paths of every kernel on one machine: the wide level only
// where the CPU has it, and the CPU's own choice back afterwards.
TEST(CpuFeatures, ALevelIsForcedOnlyWhereTheCpuHasIt) {
    const os::SimdLevel own = os::simdLevel();
    EXPECT_EQ(own, os::cpuHasAvx2() ? os::SimdLevel::kAvx2 : os::SimdLevel::kBaseline);
    ASSERT_TRUE(os::forceSimdLevelForTest(os::SimdLevel::kBaseline));
    EXPECT_EQ(os::simdLevel(), os::SimdLevel::kBaseline);
    EXPECT_EQ(os::forceSimdLevelForTest(os::SimdLevel::kAvx2), os::cpuHasAvx2());
    EXPECT_EQ(os::simdLevel(), os::cpuHasAvx2() ? os::SimdLevel::kAvx2 : os::SimdLevel::kBaseline);
    os::clearSimdLevelForTest();
    EXPECT_EQ(os::simdLevel(), own);
}

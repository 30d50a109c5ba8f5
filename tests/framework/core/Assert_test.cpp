// The wiring guard aborts in the test builds; a passing condition returns nothing early.
#include "framework/core/Assert.h"

#include <gtest/gtest.h>

namespace {

int guarded(const int* p) {
    KOVRA_ASSERT_RETURN(p != nullptr, -1);
    return *p;
}

TEST(WiringGuard, PassesAHeldConditionAndAbortsOnAWiringFault) {
    const int v = 7;
    EXPECT_EQ(guarded(&v), 7);
#if defined(KOVRA_ASSERTS_ABORT)
    EXPECT_DEATH(guarded(nullptr), "wiring fault: p != nullptr");
#else
    EXPECT_EQ(guarded(nullptr), -1);
#endif
}

} // namespace

// The CPU's features, read once through the compiler's cpuid support.
#include "platform/os/CpuFeatures.h"

#include <atomic>

namespace os {

namespace {

// -1: not forced.
std::atomic<int> forcedLevel{-1};

} // namespace

bool cpuHasAvx2() {
    // __builtin_cpu_supports checks the OS's support for the wide registers too.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

SimdLevel simdLevel() {
    const int forced = forcedLevel.load(std::memory_order_relaxed);
    if (forced >= 0)
        return SimdLevel(forced);
    return cpuHasAvx2() ? SimdLevel::kAvx2 : SimdLevel::kBaseline;
}

bool forceSimdLevelForTest(SimdLevel level) {
    if (level == SimdLevel::kAvx2 && !cpuHasAvx2())
        return false;
    forcedLevel.store(int(level), std::memory_order_relaxed);
    return true;
}

void clearSimdLevelForTest() {
    forcedLevel.store(-1, std::memory_order_relaxed);
}

} // namespace os

// The program-file reactions to the path settings run outside the part's parameter lock: a
// program load takes the part's event-queue lock, which the lock order puts first.
#include "tests/support/KovraRig.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class LockProbe : public KovraRig {
public:
    // Whether another thread could take the part's parameter lock during each file step.
    bool lockFreeDuringRead = false;
    bool lockFreeDuringWrite = false;
    int reads = 0;
    int writes = 0;

    int32_t readFxp(int32_t part, const char*) override {
        ++reads;
        lockFreeDuringRead = lockIsFree(part);
        return 1;
    }
    bool writeFxp(int32_t part, const char*) override {
        ++writes;
        lockFreeDuringWrite = lockIsFree(part);
        return true;
    }

private:
    // The lock is recursive, so only another thread can tell whether it is held.
    bool lockIsFree(int32_t part) {
        bool free = false;
        std::thread([&] {
            Lock_c& lock = getPart(part)->parameterLock;
            free = lock.tryLock();
            if (free)
                lock.unlock();
        }).join();
        return free;
    }
};

TEST(SynthFileLocks, PathSettingsReadAndWriteOutsideTheParameterLock) {
    LockProbe plugin;
    plugin.start(48000.0f, 256);
    constexpr int32_t kRowPresetLoadPath = 91;
    constexpr int32_t kRowPresetSavePath = 92;
    plugin.setParameterString(kRowPresetLoadPath, "/nowhere/A.fxp");
    plugin.setParameterString(kRowPresetSavePath, "/nowhere/B.fxp");
    ASSERT_EQ(plugin.reads, 1);
    ASSERT_EQ(plugin.writes, 1);
    EXPECT_TRUE(plugin.lockFreeDuringRead);
    EXPECT_TRUE(plugin.lockFreeDuringWrite);
}

} // namespace

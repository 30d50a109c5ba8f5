// The program-file reactions to the path settings run outside the part's parameter lock: a
// program load takes the part's event-queue lock, which the lock order puts first.
#include "tests/support/KovraRig.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The locks are recursive, so only another thread can tell whether one is held.
bool freeForOthers(Lock_c& lock) {
    bool free = false;
    std::thread([&] {
        free = lock.tryLock();
        if (free)
            lock.unlock();
    }).join();
    return free;
}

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
    bool lockIsFree(int32_t part) { return freeForOthers(getPart(part)->parameterLock); }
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

// Idle's selections rescan the lists on another thread: the program-name query opens them the
// first time, and reads them, under the plug-in lock that idle holds.
class NameLockProbe : public KovraRig {
public:
    mutable int reads = 0;
    mutable bool lockHeldDuringRead = false;
    int opens = 0;
    bool lockHeldDuringOpen = false;

    const char* getProgramListName(bool multi, int32_t index) const override {
        ++reads;
        lockHeldDuringRead = !freeForOthers(const_cast<Lock_c&>(pluginLock));
        return KovraRig::getProgramListName(multi, index);
    }
    void loadPresetLists() override {
        ++opens;
        lockHeldDuringOpen = !freeForOthers(pluginLock);
        KovraRig::loadPresetLists();
    }
};

TEST(SynthFileLocks, TheProgramNameQueryOpensAndReadsTheListsUnderThePluginLock) {
    NameLockProbe plugin;
    plugin.open();
    plugin.setSampleRate(48000.0f);
    char name[64] = {};
    ASSERT_TRUE(plugin.getProgramNameIndexed(0, 0, name));
    ASSERT_EQ(plugin.opens, 1);
    ASSERT_EQ(plugin.reads, 1);
    EXPECT_TRUE(plugin.lockHeldDuringOpen);
    EXPECT_TRUE(plugin.lockHeldDuringRead);
}

} // namespace

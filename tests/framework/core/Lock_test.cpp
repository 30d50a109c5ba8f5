// The recursive lock: waits for another thread, never for its own holder.
#include "framework/core/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Tries the lock on a fresh thread, because the lock is recursive and would let the calling thread
// in whenever that thread holds it. A take that succeeds is undone on the same thread that made
// it, so the helper leaves the lock as it found it, and the join makes got readable without a
// race.
bool tryFromAnotherThread(Lock_c& lock) {
    bool got = false;
    std::thread other([&] {
        got = lock.tryLock();
        if (got)
            lock.unlock();
    });
    other.join();
    return got;
}

TEST(LockTest, TryLockFailsElsewhereAndSucceedsOnTheHolder) {
    Lock_c lock;
    EXPECT_TRUE(lock.lock());
    EXPECT_FALSE(tryFromAnotherThread(lock));
    EXPECT_TRUE(lock.tryLock()) << "the holder takes it again";
    lock.unlock();
    EXPECT_FALSE(tryFromAnotherThread(lock)) << "each take needs its own unlock";
    lock.unlock();
    EXPECT_TRUE(tryFromAnotherThread(lock));
}

TEST(LockTest, LockWaitsForTheHolder) {
    Lock_c lock;
    std::atomic<bool> inside{false}, release{false};
    int shared = 0;
    std::thread holder([&] {
        lock.lock();
        inside = true;
        while (!release)
            std::this_thread::yield();
        // A plain int is enough here: the unlock that follows orders this write before the read in
        // the main thread, which first takes the same lock.
        shared = 1;
        lock.unlock();
    });
    // Without this wait the main thread could take the lock first and read shared while it is
    // still 0.
    while (!inside)
        std::this_thread::yield();
    release = true;
    lock.lock(); // must not return before the holder wrote and left
    EXPECT_EQ(shared, 1);
    lock.unlock();
    holder.join();
}

TEST(LockTest, ImageCacheLockIsOneForTheProcess) {
    Lock_c* seen = nullptr;
    std::thread other([&] { seen = &imageCacheLock(); });
    other.join();
    EXPECT_EQ(seen, &imageCacheLock());
}

} // namespace

// A lock held by a thread of its own, for tests of callers that must not wait for it.
#pragma once

#include "framework/core/Lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Holds a lock on a thread of its own until it is destroyed, or for 10 s at most, so that a
// caller that waits for the lock is stalled, not hung.
class LockHolder {
public:
    explicit LockHolder(Lock_c& lock)
        : holder([this, &lock] {
              lock.lock();
              std::unique_lock<std::mutex> guard(m);
              locked = true;
              cv.notify_all();
              cv.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
              lock.unlock();
          }) {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return locked; });
    }
    ~LockHolder() {
        {
            std::lock_guard<std::mutex> guard(m);
            release = true;
        }
        cv.notify_all();
        holder.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, release = false;
    std::thread holder;
};

// A recursive lock with a try form, so that the audio thread can defer instead of waiting.
//
// STAND-IN for the plug-in's locks until the timers-and-locks work adds the rest of the lock
// table; the names are the ones the framework keeps.
#pragma once

#include <mutex>

class Lock_c {
public:
    void lock() { mutex.lock(); }
    bool tryLock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

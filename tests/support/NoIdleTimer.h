// Constructed before a plug-in and gone after it: the idle timer that the plug-in starts at open
// is refused, so no timer thread runs beside the test and idle runs only where the test calls it
// (or from the render step's fallback). Rigs may overlap in any order (a fixture makes the next
// before the last is gone): the first one in sets the refusing backend, the last one out puts
// back what was set before.
#pragma once

#include "platform/os/TimerSlots.h"

#include <mutex>

class NoIdleTimer {
public:
    NoIdleTimer() {
        std::lock_guard<std::mutex> guard(mutex());
        if (users()++ == 0)
            previous() = os::setTimerBackendForTest(&refusing());
    }
    ~NoIdleTimer() {
        std::lock_guard<std::mutex> guard(mutex());
        if (--users() == 0)
            os::setTimerBackendForTest(previous());
    }
    NoIdleTimer(const NoIdleTimer&) = delete;
    NoIdleTimer& operator=(const NoIdleTimer&) = delete;

private:
    // Never destroyed: a timer keeps the backend it was started on.
    static os::ManualTimerBackend& refusing() {
        static os::ManualTimerBackend* backend = [] {
            auto* b = new os::ManualTimerBackend;
            b->refuseStarts = true;
            return b;
        }();
        return *backend;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& users() {
        static int n = 0;
        return n;
    }
    static os::TimerBackend*& previous() {
        static os::TimerBackend* p = nullptr;
        return p;
    }
};

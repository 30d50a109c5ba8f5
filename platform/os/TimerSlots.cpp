// Four process-wide timer slots, each fired by a thread of its own or by a test's hand.
#include "platform/os/TimerSlots.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

namespace os {
namespace {

// One timer of a slot.
struct Subscriber {
    bool active = false;  // cleared first by stop, so that no new call begins
    bool calling = false; // its callback runs now, on `caller`
    std::thread::id caller;
    uint64_t serial = 0; // tells a stop's wait from a later timer in the same place
    TimerFn fn = nullptr;
    void* context = nullptr;
};

struct Slot {
    bool taken = false;
    bool starting = false; // the backend is starting it: timers of its period wait to join
    bool closing = false;  // its last timer stopped: it takes none until its backend has stopped
    uint32_t period = 0;
    uint64_t epoch = 0; // changes with every take, so that a fire of an earlier run stops
    int timers = 0;     // active subscribers
    TimerBackend* backend = nullptr;
    Subscriber subscribers[kTimersPerSlot];
};

std::mutex slotMutex;
std::condition_variable slotChanged; // a callback returned, or a slot started or was freed
Slot slots[kTimerSlots];
uint64_t epochs = 0; // also numbers the timers

// One running timer thread. Shared with the thread, which may outlive its slot when it stops
// itself from its own callback.
struct Run {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

class ThreadBackend final : public TimerBackend {
public:
    bool start(int slot, uint32_t periodMs) override {
        auto run = std::make_shared<Run>();
        try {
            run->thread = std::thread([run, slot, periodMs] {
                const auto period = std::chrono::milliseconds(periodMs);
                std::unique_lock<std::mutex> lock(run->mutex);
                auto due = std::chrono::steady_clock::now() + period;
                while (!run->stopping) {
                    if (run->wake.wait_until(lock, due, [&] { return run->stopping; }))
                        break;
                    lock.unlock();
                    fireTimerSlot(slot);
                    lock.lock();
                    // A late fire is not made up for: the next one comes a whole period later.
                    due = std::max(due + period, std::chrono::steady_clock::now());
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        std::lock_guard<std::mutex> guard(runsMutex);
        runs[slot] = std::move(run);
        return true;
    }

    void stop(int slot) override {
        std::shared_ptr<Run> run;
        {
            std::lock_guard<std::mutex> guard(runsMutex);
            run = std::move(runs[slot]);
        }
        if (!run)
            return;
        {
            std::lock_guard<std::mutex> guard(run->mutex);
            run->stopping = true;
        }
        run->wake.notify_all();
        if (run->thread.get_id() == std::this_thread::get_id())
            run->thread.detach(); // stopped from its own callback: it ends when that returns
        else
            run->thread.join();
    }

private:
    std::mutex runsMutex;
    std::shared_ptr<Run> runs[kTimerSlots];
};

ThreadBackend& threadBackend() {
    static ThreadBackend backend;
    return backend;
}

std::atomic<TimerBackend*> testBackend{nullptr};

bool validSlot(int slot) {
    return slot >= 0 && slot < kTimerSlots;
}

} // namespace

int startTimer(uint32_t periodMs, TimerFn fn, void* context) {
    if (!fn)
        return -1;
    TimerBackend* backend = testBackend.load();
    if (!backend)
        backend = &threadBackend();
    const uint32_t period = periodMs == 0 ? 1 : periodMs;
    std::unique_lock<std::mutex> lock(slotMutex);
    for (;;) {
        // Joins a running slot of the period.
        bool wait = false;
        for (int k = 0; k < kTimerSlots; ++k) {
            Slot& s = slots[k];
            if (!s.taken || s.closing || s.backend != backend || s.period != period)
                continue;
            if (s.starting) {
                wait = true;
                continue;
            }
            for (int i = 0; i < kTimersPerSlot; ++i) {
                Subscriber& sub = s.subscribers[i];
                if (sub.active || sub.calling)
                    continue;
                sub = Subscriber{true, false, {}, ++epochs, fn, context};
                ++s.timers;
                return k * kTimersPerSlot + i;
            }
        }
        if (!wait) {
            for (int k = 0; k < kTimerSlots; ++k) {
                Slot& s = slots[k];
                if (s.taken)
                    continue;
                s = Slot{};
                s.taken = true;
                s.starting = true;
                s.period = period;
                s.epoch = ++epochs;
                s.timers = 1;
                s.backend = backend;
                s.subscribers[0] = Subscriber{true, false, {}, ++epochs, fn, context};
                // Without the table's mutex: a hand-fired backend holds its own while it fires.
                lock.unlock();
                const bool started = backend->start(k, period);
                lock.lock();
                if (started) {
                    s.starting = false;
                } else {
                    s = Slot{};
                }
                slotChanged.notify_all();
                return started ? k * kTimersPerSlot : -1;
            }
            // A slot whose last timer stopped is free as soon as its thread has ended.
            for (const Slot& s : slots)
                wait = wait || s.closing;
            if (!wait)
                return -1;
        }
        slotChanged.wait(lock);
    }
}

void stopTimer(int timer) {
    if (timer < 0 || timer >= kTimerSlots * kTimersPerSlot)
        return;
    const int k = timer / kTimersPerSlot;
    Slot& s = slots[k];
    Subscriber& sub = s.subscribers[timer % kTimersPerSlot];
    std::unique_lock<std::mutex> lock(slotMutex);
    if (!s.taken || !sub.active)
        return;
    sub.active = false;
    --s.timers;
    const uint64_t epoch = s.epoch;
    const uint64_t serial = sub.serial;
    const std::thread::id self = std::this_thread::get_id();
    // Only this timer's own call is waited for, and not from inside it.
    slotChanged.wait(lock, [&] {
        const bool ownCall = sub.serial == serial && sub.calling && sub.caller != self;
        return s.epoch != epoch || (!s.starting && !ownCall);
    });
    if (s.epoch != epoch || s.timers > 0 || s.closing)
        return;
    s.closing = true;
    TimerBackend* backend = s.backend;
    // Without the table's mutex: a fire in progress needs it, and the stop waits for the fire.
    lock.unlock();
    backend->stop(k);
    lock.lock();
    s = Slot{};
    slotChanged.notify_all();
}

int timersInUse() {
    std::lock_guard<std::mutex> guard(slotMutex);
    int n = 0;
    for (const Slot& s : slots)
        n += s.taken ? 1 : 0;
    return n;
}

void fireTimerSlot(int slot) {
    if (!validSlot(slot))
        return;
    Slot& s = slots[slot];
    std::unique_lock<std::mutex> lock(slotMutex);
    const uint64_t epoch = s.epoch;
    for (int i = 0; i < kTimersPerSlot; ++i) {
        // A slot stopped from one of its callbacks, and maybe taken again, is left alone.
        if (!s.taken || s.closing || s.epoch != epoch)
            return;
        Subscriber& sub = s.subscribers[i];
        if (!sub.active || sub.calling)
            continue;
        sub.calling = true;
        sub.caller = std::this_thread::get_id();
        const TimerFn fn = sub.fn;
        void* const context = sub.context;
        lock.unlock();
        fn(context);
        lock.lock();
        if (s.epoch == epoch)
            sub.calling = false;
        slotChanged.notify_all();
    }
}

TimerBackend* setTimerBackendForTest(TimerBackend* backend) {
    return testBackend.exchange(backend);
}

bool ManualTimerBackend::start(int slot, uint32_t periodMs) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (refuseStarts || !validSlot(slot))
        return false;
    running[slot] = true;
    periods[slot] = periodMs;
    return true;
}

void ManualTimerBackend::stop(int slot) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (validSlot(slot))
        running[slot] = false;
}

void ManualTimerBackend::fire(int slot) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (validSlot(slot) && running[slot])
        fireTimerSlot(slot);
}

void ManualTimerBackend::fireAll() {
    for (int k = 0; k < kTimerSlots; ++k)
        fire(k);
}

bool ManualTimerBackend::isRunning(int slot) const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return validSlot(slot) && running[slot];
}

uint32_t ManualTimerBackend::periodOf(int slot) const {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return validSlot(slot) ? periods[slot] : 0;
}

} // namespace os

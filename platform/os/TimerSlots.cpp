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

struct Slot {
    bool taken = false;
    bool firing = false; // cleared first by stop, so that no new fire begins
    TimerFn fn = nullptr;
    void* context = nullptr;
    TimerBackend* backend = nullptr;
};

std::mutex slotMutex;
Slot slots[kTimerSlots];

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
    int slot = -1;
    {
        std::lock_guard<std::mutex> guard(slotMutex);
        for (int k = 0; k < kTimerSlots && slot < 0; ++k) {
            if (!slots[k].taken) {
                slots[k] = Slot{true, true, fn, context, backend};
                slot = k;
            }
        }
    }
    if (slot < 0)
        return -1;
    if (!backend->start(slot, periodMs == 0 ? 1 : periodMs)) {
        std::lock_guard<std::mutex> guard(slotMutex);
        slots[slot] = Slot{};
        return -1;
    }
    return slot;
}

void stopTimer(int slot) {
    if (!validSlot(slot))
        return;
    TimerBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(slotMutex);
        if (!slots[slot].taken)
            return;
        slots[slot].firing = false;
        backend = slots[slot].backend;
    }
    // Without the table's mutex: a fire in progress may need it, and the stop waits for it.
    backend->stop(slot);
    std::lock_guard<std::mutex> guard(slotMutex);
    slots[slot] = Slot{};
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
    TimerFn fn = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(slotMutex);
        if (slots[slot].taken && slots[slot].firing) {
            fn = slots[slot].fn;
            context = slots[slot].context;
        }
    }
    if (fn)
        fn(context);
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

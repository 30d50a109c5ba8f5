// Periodic callbacks through four process-wide timer slots. No message loop is handed to a
// plug-in on Linux, so a started slot fires on a thread of its own every period; stopping joins
// that thread and frees the slot. Timers of one period share a slot: its thread calls each of
// them in turn, so any number of plug-in objects in a host process get their idle timer. Tests
// swap in a backend that they fire by hand.
#pragma once

#include <cstdint>
#include <mutex>

namespace os {

constexpr int kTimerSlots = 4;
constexpr int kTimersPerSlot = 64;

using TimerFn = void (*)(void* context);

// Any thread but a timer's own. A handle (0 or more) of the timer that now calls fn(context)
// every periodMs, or -1 when no slot runs or can take that period (every slot taken by other
// periods or full) or the backend could not start it.
int startTimer(uint32_t periodMs, TimerFn fn, void* context);
// After it returns, fn is not running for this timer and will not be called again; a callback
// of another timer of the slot is not waited for. From the timer's own callback it only ends
// the timer, without waiting for itself. The last timer of a slot frees the slot.
void stopTimer(int timer);
// Slots taken.
int timersInUse();

// Calls each running timer of the slot in turn: what a backend does every period. One caller
// per slot at a time.
void fireTimerSlot(int slot);

// What makes a started slot fire.
class TimerBackend {
public:
    virtual ~TimerBackend() = default;
    virtual bool start(int slot, uint32_t periodMs) = 0;
    // Returns once no fire of the slot is running or can still begin.
    virtual void stop(int slot) = 0;
};

// Tests: fires only when told to, and can refuse to start.
class ManualTimerBackend final : public TimerBackend {
public:
    bool start(int slot, uint32_t periodMs) override;
    void stop(int slot) override;

    // Fires every running slot once, in slot order.
    void fireAll();
    void fire(int slot);
    bool isRunning(int slot) const;
    uint32_t periodOf(int slot) const;
    bool refuseStarts = false;

private:
    mutable std::recursive_mutex mutex; // a fire may stop its own slot
    bool running[kTimerSlots] = {};
    uint32_t periods[kTimerSlots] = {};
};

// Tests only: start new timers on `backend` (nullptr restores the thread backend). Timers keep
// the backend they were started on. Returns the backend set before.
TimerBackend* setTimerBackendForTest(TimerBackend* backend);

} // namespace os

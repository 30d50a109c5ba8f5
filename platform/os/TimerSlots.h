// Periodic callbacks through four process-wide timer slots. No message loop is handed to a
// plug-in on Linux, so a started slot fires on a thread of its own every period; stopping joins
// that thread and frees the slot. Tests swap in a backend that they fire by hand.
#pragma once

#include <cstdint>
#include <mutex>

namespace os {

constexpr int kTimerSlots = 4;

using TimerFn = void (*)(void* context);

// Any thread but a timer's own. The slot (0..3) that now calls fn(context) every periodMs, or -1
// when every slot is taken or the backend could not start it.
int startTimer(uint32_t periodMs, TimerFn fn, void* context);
// After it returns, fn is not running for this slot and will not be called again; the slot is
// free. From the slot's own callback it only ends the timer, without waiting for itself.
void stopTimer(int slot);
int timersInUse();

// Calls the slot's callback, when the slot is running: what a backend does every period.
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

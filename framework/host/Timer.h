// A periodic callback through the process-wide timer slots (timers of one period share a slot);
// it drives idle work when the host does not.
#pragma once

#include "framework/core/Tool.h"

#include <atomic>
#include <cstdint>

class Timer_c : public Tool_c {
public:
    using Callback = void (*)(void* pointer);

    Timer_c() = default;
    // Stops the timer, so that its callback never runs on a destroyed owner.
    ~Timer_c() override;
    Timer_c(const Timer_c&) = delete;
    Timer_c& operator=(const Timer_c&) = delete;

    // Not from the timer's own callback. A running timer is stopped first. True only when a
    // timer now runs: false when no slot can take it or the system refused it.
    bool start(Callback callback, uint32_t periodMs, void* pointer);
    // After it returns the callback does not run again; the last timer of a slot gives it back.
    // From the timer's own callback it returns without waiting for that call.
    void stop();

    bool isRunning() const { return running.load(); }
    uint32_t getPeriod() const { return period; }

private:
    uint32_t period = 50; // ms
    Callback callback = nullptr;
    void* pointer = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> id{0}; // timer handle + 1; 0 = none. A callback may stop its own timer.
};

// Periodic callback over the process-wide timer slots.
#include "framework/host/Timer.h"

#include "platform/os/TimerSlots.h"

Timer_c::~Timer_c() {
    stop();
    callback = nullptr;
}

bool Timer_c::start(Callback cb, uint32_t periodMs, void* ptr) {
    stop();
    callback = cb;
    period = periodMs;
    pointer = ptr;
    id.store(os::startTimer(period, callback, pointer) + 1);
    running.store(id.load() != 0);
    return running.load();
}

void Timer_c::stop() {
    // Taken at once, so that a stop from the callback and one from the owner stop it once.
    const int held = id.exchange(0);
    if (held == 0)
        return;
    running.store(false);
    os::stopTimer(held - 1);
}

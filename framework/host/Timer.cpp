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
    id = os::startTimer(period, callback, pointer) + 1;
    running.store(id != 0);
    return running.load();
}

void Timer_c::stop() {
    if (id == 0)
        return;
    os::stopTimer(id - 1);
    id = 0;
    running.store(false);
}

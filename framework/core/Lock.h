// The recursive lock of the framework, with a try form so that the audio thread can defer
// instead of waiting.
//
// The locks of the plug-in, and the only order in which two of them may be held together:
//   plug-in lock (one per plug-in): idle work, and the host entries that change what idle reads
//     (open, resume, close). Blocking on the GUI and timer threads; only tried by the render
//     step's fallback.
//   render lock (per part): a program loading into the part. Taken inside the plug-in lock.
//   event-queue lock (per part): the part's timed MIDI events; short.
//   parameter lock (per part): a part's parameters while a host row or a controller sets them.
//     Taken inside the event-queue lock.
//   image-cache lock (one per process): the editors' shared image cache.
//   program-memory lock (one per plug-in): packing, handing out, storing and loading program
//     memories; nothing else is taken while it is held.
// Never plug-in lock inside render lock, nor event-queue lock inside parameter lock.
#pragma once

#include "framework/core/Tool.h"

#include <mutex>

class Lock_c : public Tool_c {
public:
    // Waits as long as another thread holds it; the holder may take it again, and each take
    // needs its own unlock.
    bool lock() {
        mutex.lock();
        return true;
    }
    // False at once when another thread holds it.
    bool tryLock() { return mutex.try_lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

// The image cache shared by every editor of the process; made at first use.
Lock_c& imageCacheLock();

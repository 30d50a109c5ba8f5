// The process-wide lock of the editors' image cache.
#include "framework/core/Lock.h"

Lock_c& imageCacheLock() {
    static Lock_c lock;
    return lock;
}

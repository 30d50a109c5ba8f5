// Waiting in a test for another thread to get somewhere, bounded so that a stalled thread fails
// the test instead of hanging it.
#pragma once

#include <chrono>
#include <thread>

// True as soon as pred() holds; false when it still does not after the limit.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

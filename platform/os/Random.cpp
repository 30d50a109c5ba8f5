// SplitMix64 over an atomic counter: each draw claims one counter value, so concurrent callers
// never lose or repeat a step and no lock is needed.
#include "platform/os/Random.h"

#include <atomic>
#include <ctime>

namespace os {
namespace {

constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull; // golden-ratio step of SplitMix64

std::atomic<uint64_t> counter{0x853C49E6748FEA9Bull};
std::atomic<RandomFn> scripted{nullptr};

uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

uint32_t random15() {
    if (const RandomFn script = scripted.load(std::memory_order_acquire))
        return script() & 0x7FFFu;
    const uint64_t step = counter.fetch_add(kGamma, std::memory_order_relaxed) + kGamma;
    return static_cast<uint32_t>(mix(step) >> 49); // the top 15 bits are the best mixed
}

void seedRandom(uint64_t seed) {
    counter.store(seed, std::memory_order_relaxed);
}

void seedRandomFromTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    seedRandom(static_cast<uint64_t>(ts.tv_sec) * 1000000000ull +
               static_cast<uint64_t>(ts.tv_nsec));
}

void setRandomForTest(RandomFn fn) {
    scripted.store(fn, std::memory_order_release);
}

} // namespace os

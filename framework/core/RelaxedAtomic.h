// A value that several threads read and write where only the value itself matters, never its
// order against other memory: every access is a relaxed atomic one, and a copy copies the value.
#pragma once

#include <atomic>

template <typename T> class RelaxedAtomic {
public:
    RelaxedAtomic(T v = T{}) noexcept : v_(v) {}
    RelaxedAtomic(const RelaxedAtomic& other) noexcept : v_(other.load()) {}
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept {
        store(other.load());
        return *this;
    }
    RelaxedAtomic& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return v_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

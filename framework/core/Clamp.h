// The clamps, named by what they make of a NaN. The callers differ on purpose: a value that goes on
// to index a table or to steer a filter must land somewhere inside the range, while elsewhere a NaN
// passes on to where it is caught. An infinity goes to the nearer bound unless the name says
// otherwise. The bounds are never NaN and low is at most high.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>

// A NaN passes through unchanged, as with std::clamp.
template <std::floating_point T> constexpr T clampKeepNaN(T value, T low, T high) {
    return std::min(std::max(value, low), high);
}

// A NaN becomes low: fmax drops a NaN operand.
template <std::floating_point T> T clampNaNToLow(T value, T low, T high) {
    return std::fmin(std::fmax(value, low), high);
}

// A NaN becomes nanValue, which need not lie inside the bounds.
template <std::floating_point T> constexpr T clampNaNTo(T value, T low, T high, T nanValue) {
    if (value >= low && value <= high)
        return value;
    if (value > high)
        return high;
    if (value < low)
        return low;
    return nanValue;
}

// A NaN and both infinities become low: a value that is not finite counts as the floor.
template <std::floating_point T> T clampNonFiniteToLow(T value, T low, T high) {
    return std::isfinite(value) ? clampKeepNaN(value, low, high) : low;
}

// Puts value into [low, high]; returns the value it had.
inline int32_t clampInPlace(int32_t& value, int32_t low, int32_t high) {
    const int32_t old = value;
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
    return old;
}

inline void minInPlace(int32_t& value, int32_t other) {
    if (other < value)
        value = other;
}

// Small numeric helpers shared by the framework and every module: divisions that never trap on a
// zero divisor (the result then stands for a very large value) and a NaN-preserving clamp.
#pragma once

inline float safeDivide(float a, float b) {
    return b == 0.0f ? 1e9f : a / b;
}
inline double safeDivideDouble(double a, double b) {
    return b == 0.0 ? 999999999.9 : a / b;
}
inline int safeDivideInt(int a, int b) {
    if (b == 0)
        return 999999999;
    if (b == -1)
        return static_cast<int>(0u - static_cast<unsigned>(a)); // INT_MIN / -1 must not trap
    return a / b;
}
inline float safeDivideEither(float a, float b, float c) {
    if (b != 0.0f)
        return a / b;
    return c != 0.0f ? a / c : 1e9f;
}
inline int safeDivideIntEither(int a, int b, int c) {
    if (b != 0)
        return safeDivideInt(a, b);
    return c != 0 ? safeDivideInt(a, c) : 999999999;
}

// A NaN value passes through unchanged, as every caller expects.
inline float clampFloat(float value, float low, float high) {
    if (low > value)
        return low;
    if (high < value)
        return high;
    return value;
}

// Small numeric helpers shared by the framework and every module: divisions that never trap on a
// zero divisor (the result then stands for a very large value), the zeroed buffer allocation, the
// byte swap and table interpolations. The clamps are in Clamp.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// n + 17 floats, every one zero: the users read up to 16 floats past n and the last one is
// guard space. Null for a negative n or when memory runs out.
inline std::unique_ptr<float[]> allocZeroedBuffer(int32_t n) {
    if (n < 0)
        return nullptr;
    return std::unique_ptr<float[]>(new (std::nothrow) float[size_t(n) + 17]());
}

inline uint32_t byteSwap32(uint32_t word) {
    return (word >> 24) | ((word >> 8) & 0x0000FF00u) | ((word << 8) & 0x00FF0000u) | (word << 24);
}

// Table readers for a fractional position p: index i = p rounded toward zero, fraction p - i.
// The plain forms trust the caller to keep every point they read inside the table; the
// ...Positive forms give 0 for a negative position.
inline float interpolateLinear(const float* table, float p) {
    const int32_t i = int32_t(p);
    const float f = p - float(i);
    return (1.0f - f) * table[i] + f * table[i + 1];
}

// Both points are taken modulo n, so a position past either end still reads inside the table;
// n <= 0 gives 0.
inline float interpolateLinearWrap(const float* table, float p, int32_t n) {
    if (n <= 0)
        return 0.0f;
    const int32_t i = int32_t(p);
    const float f = p - float(i);
    const int32_t a = ((i % n) + n) % n;
    const int32_t b = a + 1 == n ? 0 : a + 1;
    return (1.0f - f) * table[a] + f * table[b];
}

// mask: table size - 1 for a power-of-two table.
inline float interpolateLinearMask(const float* table, float p, int32_t mask) {
    const int32_t i = int32_t(p);
    const float f = p - float(i);
    return (1.0f - f) * table[i & mask] + f * table[(i + 1) & mask];
}

// Catmull-Rom through t[i - 1] (0 for i <= 0), t[i], t[i + 1] and t[i + 2].
inline float interpolateCubic(const float* table, float p) {
    const int32_t i = int32_t(p);
    const float f = p - float(i);
    const float y0 = i > 0 ? table[i - 1] : 0.0f;
    const float y1 = table[i];
    const float y2 = table[i + 1];
    const float y3 = table[i + 2];
    return y1 +
           0.5f * f *
               (y2 - y0 +
                f * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + f * (3.0f * (y1 - y2) + y3 - y0)));
}

inline float interpolateLinearPositive(const float* table, float p) {
    return p < 0.0f ? 0.0f : interpolateLinear(table, p);
}
inline float interpolateLinearWrapPositive(const float* table, float p, int32_t n) {
    return p < 0.0f ? 0.0f : interpolateLinearWrap(table, p, n);
}
inline float interpolateLinearMaskPositive(const float* table, float p, int32_t mask) {
    return p < 0.0f ? 0.0f : interpolateLinearMask(table, p, mask);
}
inline float interpolateCubicPositive(const float* table, float p) {
    return p < 0.0f ? 0.0f : interpolateCubic(table, p);
}

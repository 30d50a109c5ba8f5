// The state-variable filter's arithmetic, written once for one voice and for several voices side
// by side (one voice per lane of a vector): the integrator step, the output taps of the types,
// the FM kernel's oversampled sample and the per-tick coefficient work. Every form performs the
// same operations in the same order, so every voice comes out with the same bits whichever way
// it ran.
#pragma once

#include "framework/core/Clamp.h"
#include "modules/FilterSV3.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace filter_sv3 {

enum class Tap { kLow, kHigh, kBand, kNotch };

// What a filter type takes from its stages; the types come in pairs, 12 dB then 24 dB.
template <int32_t kType> struct Traits {
    static constexpr Tap kTap = Tap((kType - 1) / 2);
    static constexpr bool kTwoStages = kType % 2 == 0;
    static constexpr bool kHighPass = kTap == Tap::kHigh;
    // The low state of the first stage is held to +-1 for LP12 and BR12, +-0.75 otherwise.
    static constexpr double kFirstLimit =
        (kType == FilterSV3_c::kLP12 || kType == FilterSV3_c::kBR12) ? 1.0 : 0.75;
    // The second stage of HP24 and BP24 runs unclamped.
    static constexpr bool kClampSecond = kType == FilterSV3_c::kLP24 || kType == FilterSV3_c::kBR24;
};

// One voice: plain double and float.
struct OneLane {
    using D = double;
    using F = float;
    static D widen(F v) { return v; }
    static F narrow(D v) { return float(v); }
    template <class V, class S> static V splat(S v) { return v; }
    template <class V, class S> static V clampKeepNaN(V v, S low, S high) {
        return ::clampKeepNaN(v, V(low), V(high));
    }
    static F clampNaNToLow(F v, float low, float high) { return ::clampNaNToLow(v, low, high); }
    static F clampNonFiniteToLow(F v, float low, float high) {
        return ::clampNonFiniteToLow(v, low, high);
    }
    static F finiteOr(F v, float floor) { return std::isfinite(v) ? v : floor; }
};

typedef double Double2 __attribute__((vector_size(2 * sizeof(double))));
typedef float Float2 __attribute__((vector_size(2 * sizeof(float))));
typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
typedef float Float4 __attribute__((vector_size(4 * sizeof(float))));

// Several voices, one per lane of DoubleN and FloatN. The clamps give the scalar forms' answers
// lane by lane, a NaN and the infinities included: clampKeepNaN is min(max(v, low), high) with
// std::min and std::max's operand order, clampNaNToLow takes low wherever v is not above it,
// and v - v is 0 exactly where v is finite.
template <class DoubleN, class FloatN> struct Lanes {
    using D = DoubleN;
    using F = FloatN;
    static constexpr int32_t kCount = sizeof(D) / sizeof(double);
    [[gnu::always_inline]] static D widen(const F& v) { return __builtin_convertvector(v, D); }
    [[gnu::always_inline]] static F narrow(const D& v) { return __builtin_convertvector(v, F); }
    // v - 0 is v for every v, a negative zero included.
    template <class V, class S> [[gnu::always_inline]] static V splat(S v) { return v - V{}; }
    template <class V, class S>
    [[gnu::always_inline]] static V clampKeepNaN(const V& v, S low, S high) {
        const V raised = v < low ? splat<V>(low) : v;
        return high < raised ? splat<V>(high) : raised;
    }
    [[gnu::always_inline]] static F clampNaNToLow(const F& v, float low, float high) {
        const F raised = v > low ? v : splat<F>(low);
        return raised < high ? raised : splat<F>(high);
    }
    [[gnu::always_inline]] static F clampNonFiniteToLow(const F& v, float low, float high) {
        return v - v == 0.0f ? clampKeepNaN(v, low, high) : splat<F>(low);
    }
    [[gnu::always_inline]] static F finiteOr(const F& v, float floor) {
        return v - v == 0.0f ? v : splat<F>(floor);
    }
};
// The baseline's registers hold 2 doubles, AVX2's 4.
using Lanes2 = Lanes<Double2, Float2>;
using Lanes4 = Lanes<Double4, Float4>;

// One integrator pair's state in L's lanes.
template <class L> struct Stage { typename L::D low, high, band; };

template <Tap kTap, class S> [[gnu::always_inline]] inline auto tap(const S& s) {
    if constexpr (kTap == Tap::kLow)
        return s.low;
    else if constexpr (kTap == Tap::kHigh)
        return s.high;
    else if constexpr (kTap == Tap::kBand)
        return s.band;
    else
        return s.high + s.low;
}

// The first stage: damped by d, its high output scaled by g for the high-pass types. The
// second: undamped and unscaled (d and g of 1).
template <class L, bool kFirst, bool kGain, bool kClamp, class S>
[[gnu::always_inline]] inline void integrate(S& s, const typename L::D& x, const typename L::D& c,
                                             const typename L::D& d, const typename L::D& g,
                                             double limit) {
    if constexpr (kFirst && kGain)
        s.high = (x - s.low - d * s.band) * g;
    else if constexpr (kFirst)
        s.high = x - s.low - d * s.band;
    else
        s.high = x - s.low - s.band;
    s.band += c * s.high;
    const typename L::D low = s.low + c * s.band;
    if constexpr (kClamp)
        s.low = L::clampKeepNaN(low, -limit, limit);
    else
        s.low = low;
}

// One sample through one channel's stages; the output tap.
template <int32_t kType, class L, class S>
[[gnu::always_inline]] inline typename L::D tick(S& first, S& second, const typename L::D& x,
                                                 const typename L::D& c, const typename L::D& d,
                                                 const typename L::D& g) {
    using T = Traits<kType>;
    integrate<L, true, T::kHighPass, true>(first, x, c, d, g, T::kFirstLimit);
    if constexpr (!T::kTwoStages) {
        return tap<T::kTap>(first);
    } else {
        integrate<L, false, false, T::kClampSecond>(second, tap<T::kTap>(first), c, d, g, 1.0);
        return tap<T::kTap>(second);
    }
}

// The FM kernel's sample: two steps at twice the rate, the modulation smoothed in each and its
// cube scaling the coefficient; the high-pass gain is the first step's. The steps' sum.
template <int32_t kType, class L, class S>
[[gnu::always_inline]] inline typename L::D
fmSample(S& first, S& second, const typename L::D& x, const typename L::F& mod,
         typename L::F& smoothed, const typename L::F& coefficient, const typename L::D& q) {
    using F = typename L::F;
    typename L::D sum = L::template splat<typename L::D>(0.0);
    F hpGain = L::template splat<F>(1.0f);
    for (int32_t sub = 0; sub < 2; ++sub) {
        smoothed = 0.75f * smoothed + 0.25f * mod;
        const F t = 1.0f + 0.819f * smoothed;
        // A NaN from the modulation lands on the floor.
        const F dm = L::clampNaNToLow(coefficient * (t * t * t), 0.0001f, 1.0f);
        const F c = dm * (2.0f - dm) * 0.5f;
        if (Traits<kType>::kHighPass && sub == 0)
            hpGain = 1.0f - c * 0.5f;
        sum += tick<kType, L>(first, second, x, L::widen(c), q, L::widen(hpGain));
    }
    return sum;
}

// The control rows' work at every tick. A control value that is not finite counts as the floor
// of its range (clampNonFiniteToLow for the cutoff and the resonance, 0 for the level): one bad
// value must not reach the state, where it would stay for the rest of the note.

// The frequency power of a cutoff on the 0..1 scale: close to 2^(10v - 10).
template <class L>
[[gnu::always_inline]] inline typename L::F cutoffPower(const typename L::F& value) {
    using F = typename L::F;
    const typename L::D a = L::widen(L::clampNonFiniteToLow(value, 0.0f, 1.0f)) * 10.0 - 5.0;
    const F p = L::narrow(1.0 + 0.174502948013078 * a + 0.0157739370387826 * a * a +
                          0.00082312050791077 * a * a * a);
    const F p2 = p * p;
    return p2 * p2 / 32.0f;
}

inline float cutoffPower(float value) {
    return cutoffPower<OneLane>(value);
}

// The damping of a resonance value.
template <class L>
[[gnu::always_inline]] inline typename L::F dampingOf(const typename L::F& resonance) {
    const typename L::F r = L::clampNonFiniteToLow(0.9f * resonance, 0.0f, 0.9f);
    return 1.0f - r * (2.0f - r);
}

// The level's step towards its target, reached on the tick's eighth sample.
template <class L>
[[gnu::always_inline]] inline typename L::F rampStep(const typename L::F& target,
                                                     const typename L::F& level) {
    return (L::finiteOr(target, 0.0f) - level) * 0.125f;
}

// The coefficient smoothed towards the tick's cutoff power.
template <class L>
[[gnu::always_inline]] inline typename L::F nextCoefficient(const typename L::F& coefficient,
                                                            const typename L::F& power,
                                                            const typename L::F& scale) {
    return power * scale + 0.8f * coefficient;
}

// The cutoff's power per tick; a cutoff input equal to the tick before's has the same power.
class CutoffPower {
public:
    float operator()(int32_t tick, float cutoff) {
        const uint32_t bits = std::bit_cast<uint32_t>(cutoff);
        if (tick == 0 || bits != last) {
            last = bits;
            power = cutoffPower(cutoff);
        }
        return power;
    }

private:
    uint32_t last = 0;
    float power = 0.0f;
};

// A state that is not finite after a block starts again from rest.
inline void clearIfNotFinite(FilterSV3_c::Stage& s) {
    if (!std::isfinite(s.low + s.high + s.band))
        s = FilterSV3_c::Stage{};
}

} // namespace filter_sv3

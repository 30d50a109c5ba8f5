// Chorus: parameters, the delay line and its length, restart, the tap mixes and the renders.
#include "modules/Chorus1.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"
#include "platform/os/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace {

constexpr double kDepth = 0.66666;     // LFO 1's swing of taps 0 and 1, as a share of the delay
constexpr double kSpreadSwing = 0.75;  // LFO 2's and 3's swing of taps 2 and 3
constexpr double kUpSpread = 1.23;     // tap 2's delay: (1 + 1.23 TS) x the base delay
constexpr double kDownSpread = 1.44;   // tap 3's delay: (1 - 1.44 TS) x the base delay
constexpr double kLineSeconds = 0.012; // the line holds at least this much

// The furthest a tap's target lies behind the writer: "Chorus Time" at 6.00 ms and "Chorus
// TimeSpread" at 0.90 put tap 2 at 1.75 x (1 + 1.23 x 0.90) x 6 ms, about 22 ms.
constexpr double kLongestTime = 0.006; // s
constexpr double kWidestSpread = 0.90;
constexpr double kLongestReach =
    kLongestTime * (1.0 + kSpreadSwing) * (1.0 + kUpSpread * kWidestSpread);
// A tap settles 8 samples times its speed behind its target and drifts up to a step's worth
// more before the next; the interpolation reads one sample beyond, and an LFO's summed
// increments may overshoot 1 a little. Two control steps and a per cent cover all of it.
constexpr double kReachMargin = 1.01;
constexpr double kTrailSamples = 2.0 * kControlTick;

// A NaN becomes the slowest speed and never reaches a position.
inline double clampIncrement(double x) {
    return clampNaNTo(x, Chorus1_c::kSlowestTap, Chorus1_c::kFastestTap, Chorus1_c::kSlowestTap);
}

inline float readTap(const float* line, double position, int32_t mask) {
    int64_t i = int64_t(position);
    if (double(i) > position)
        --i; // floor, also below 0
    const float f = float(position - double(i));
    return line[i & mask] * (1.0f - f) + f * line[(i + 1) & mask];
}

// Adds the length until the position is not negative.
inline void raiseToZero(double& position, int32_t length) {
    if (!(position < 0.0))
        return;
    position += double(length) * std::ceil(-position / double(length));
    while (position < 0.0)
        position += double(length);
}

// A block's input, output and gains, as the render reads them once.
struct Mix {
    const float* inLeft;
    const float* inRight;
    // The two outputs may be one channel (a mono host output): each is added in its own
    // statement, so both reach it.
    float* outLeft;
    float* outRight;
    float dry, direct, cross;
};

// Samples from..to-1 of a step one by one, each write before its reads.
template <bool kThreeLfo, bool kStereoInput>
[[gnu::always_inline]] inline void
renderSamples(float* line, int32_t mask, int32_t& w, double (&p)[Chorus1_c::kTaps],
              const double (&inc)[Chorus1_c::kTaps], const Mix& m, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const float xl = m.inLeft[i];
        const float xr = kStereoInput ? m.inRight[i] : xl;
        line[w & mask] = kStereoInput ? (xl + xr) * 0.5f : xl;
        ++w;
        float tapA = readTap(line, p[0], mask);
        float tapB = readTap(line, p[1], mask);
        if constexpr (kThreeLfo) {
            tapA += readTap(line, p[2], mask);
            tapB += readTap(line, p[3], mask);
        }
        m.outLeft[i] += m.dry * xl + m.direct * tapA + m.cross * tapB;
        m.outRight[i] += m.dry * xr + m.direct * tapB + m.cross * tapA;
        p[0] += inc[0];
        p[1] += inc[1];
        if constexpr (kThreeLfo) {
            p[2] += inc[2];
            p[3] += inc[3];
        }
    }
}

// One control step of the render on AVX2: the step's writes first, then each tap's eight reads
// side by side. That gives readTap's samples only when no read in the step meets an entry the
// step writes; the step is refused (false, nothing changed) otherwise and the caller renders it
// sample by sample. Every lane does readTap's and the mix's operations in their order and
// precision.
constexpr int32_t kLaneSamples = kControlTick;
static_assert(kLaneSamples == 8, "a step is one vector of floats");
// A tap's eight reads come from a window of 17 entries, as its floors span at most 15 with the
// fastest increment; where the window would wrap round the line they are gathered. A position's
// floor fits 32 bits: the positions follow the write counter, which rebases above a million.
constexpr int32_t kWindowSpan = 15;
static_assert(Chorus1_c::kFastestTap * (kLaneSamples - 1) + 1.0 < double(kWindowSpan));

struct TapLanes {
    __m256i index; // readTap's floor, 32 bits
    __m256 fraction;
};

// The eight positions of one tap, in two halves of four samples.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) TapLanes tapLanes(__m256d first,
                                                                                __m256d second) {
    const __m128i i0 = _mm256_cvtpd_epi32(_mm256_floor_pd(first));
    const __m128i i1 = _mm256_cvtpd_epi32(_mm256_floor_pd(second));
    // As readTap: position - double(i).
    const __m128 f0 = _mm256_cvtpd_ps(_mm256_sub_pd(first, _mm256_cvtepi32_pd(i0)));
    const __m128 f1 = _mm256_cvtpd_ps(_mm256_sub_pd(second, _mm256_cvtepi32_pd(i1)));
    return {_mm256_set_m128i(i1, i0), _mm256_set_m128(f1, f0)};
}

// The tap's interpolated reads; base is its first floor in the line, from where the window is
// read when it fits.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256
readLanes(const float* line, int32_t mask, const TapLanes& tap, int32_t base, bool window) {
    __m256 left, right;
    if (window) {
        const float* const w = line + base;
        const __m256i rel =
            _mm256_sub_epi32(tap.index, _mm256_broadcastd_epi32(_mm256_castsi256_si128(tap.index)));
        const __m256 upper = _mm256_castsi256_ps(_mm256_cmpgt_epi32(rel, _mm256_set1_epi32(7)));
        left = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w), rel),
                                _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 8), rel), upper);
        right = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 1), rel),
                                 _mm256_permutevar8x32_ps(_mm256_loadu_ps(w + 9), rel), upper);
    } else {
        const __m256i m = _mm256_set1_epi32(mask);
        left = _mm256_i32gather_ps(line, _mm256_and_si256(tap.index, m), 4);
        right = _mm256_i32gather_ps(
            line, _mm256_and_si256(_mm256_add_epi32(tap.index, _mm256_set1_epi32(1)), m), 4);
    }
    const __m256 f = tap.fraction;
    return _mm256_add_ps(_mm256_mul_ps(left, _mm256_sub_ps(_mm256_set1_ps(1.0f), f)),
                         _mm256_mul_ps(f, right));
}

template <int32_t kUsed, bool kStereoInput>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) bool
stepLanes(float* line, int32_t mask, int32_t w, __m256d& position, __m256d increment, const Mix& m,
          int32_t at) {
    // The four taps' positions at each sample, then each tap's at samples 0..3 and 4..7.
    const __m256d q0 = position;
    const __m256d q1 = _mm256_add_pd(q0, increment);
    const __m256d q2 = _mm256_add_pd(q1, increment);
    const __m256d q3 = _mm256_add_pd(q2, increment);
    const __m256d q4 = _mm256_add_pd(q3, increment);
    const __m256d q5 = _mm256_add_pd(q4, increment);
    const __m256d q6 = _mm256_add_pd(q5, increment);
    const __m256d q7 = _mm256_add_pd(q6, increment);
    const __m256d lo01 = _mm256_unpacklo_pd(q0, q1), hi01 = _mm256_unpackhi_pd(q0, q1);
    const __m256d lo23 = _mm256_unpacklo_pd(q2, q3), hi23 = _mm256_unpackhi_pd(q2, q3);
    const __m256d lo45 = _mm256_unpacklo_pd(q4, q5), hi45 = _mm256_unpackhi_pd(q4, q5);
    const __m256d lo67 = _mm256_unpacklo_pd(q6, q7), hi67 = _mm256_unpackhi_pd(q6, q7);
    // The increments are positive, so a tap's reads reach from its first floor to one past its
    // last. Taken as offsets from the step's first write, none may fall on the entries written
    // at samples 1..7, which the samples before them read unwritten; the first write precedes
    // every read, so reaching round to it is allowed.
    constexpr int usedLanes = (1 << kUsed) - 1;
    const __m128i firstFloor = _mm256_cvtpd_epi32(_mm256_floor_pd(q0));
    const __m128i lastFloor = _mm256_cvtpd_epi32(_mm256_floor_pd(q7));
    const __m128i lineMask = _mm_set1_epi32(mask);
    const __m128i offset = _mm_and_si128(_mm_sub_epi32(firstFloor, _mm_set1_epi32(w)), lineMask);
    const __m128i reach = _mm_add_epi32(offset, _mm_sub_epi32(lastFloor, firstFloor));
    const __m128i meets = _mm_or_si128(_mm_cmplt_epi32(offset, _mm_set1_epi32(kLaneSamples)),
                                       _mm_cmpgt_epi32(reach, lineMask));
    if (_mm_movemask_ps(_mm_castsi128_ps(meets)) & usedLanes)
        return false;
    // Where a tap's window of reads would wrap round the line, they are gathered.
    alignas(16) int32_t base[4];
    const __m128i based = _mm_and_si128(firstFloor, lineMask);
    _mm_store_si128(reinterpret_cast<__m128i*>(base), based);
    const int wraps = _mm_movemask_ps(_mm_castsi128_ps(
        _mm_cmpgt_epi32(_mm_add_epi32(based, _mm_set1_epi32(kWindowSpan + 1)), lineMask)));

    const TapLanes t0 = tapLanes(_mm256_permute2f128_pd(lo01, lo23, 0x20),
                                 _mm256_permute2f128_pd(lo45, lo67, 0x20));
    const TapLanes t1 = tapLanes(_mm256_permute2f128_pd(hi01, hi23, 0x20),
                                 _mm256_permute2f128_pd(hi45, hi67, 0x20));
    TapLanes t2{}, t3{};
    if constexpr (kUsed == 4) {
        t2 = tapLanes(_mm256_permute2f128_pd(lo01, lo23, 0x31),
                      _mm256_permute2f128_pd(lo45, lo67, 0x31));
        t3 = tapLanes(_mm256_permute2f128_pd(hi01, hi23, 0x31),
                      _mm256_permute2f128_pd(hi45, hi67, 0x31));
    }

    constexpr int32_t n = kLaneSamples;
    const __m256 xl = _mm256_loadu_ps(m.inLeft + at);
    const __m256 xr = kStereoInput ? _mm256_loadu_ps(m.inRight + at) : xl;
    const __m256 x = kStereoInput ? _mm256_mul_ps(_mm256_add_ps(xl, xr), _mm256_set1_ps(0.5f)) : xl;
    const int32_t at0 = w & mask;
    if (at0 + n <= mask + 1) {
        _mm256_storeu_ps(line + at0, x);
    } else {
        alignas(32) float written[n];
        _mm256_store_ps(written, x);
        for (int32_t j = 0; j < n; ++j)
            line[(w + j) & mask] = written[j];
    }

    __m256 tapA = readLanes(line, mask, t0, base[0], !(wraps & 1));
    __m256 tapB = readLanes(line, mask, t1, base[1], !(wraps & 2));
    if constexpr (kUsed == 4) {
        tapA = _mm256_add_ps(tapA, readLanes(line, mask, t2, base[2], !(wraps & 4)));
        tapB = _mm256_add_ps(tapB, readLanes(line, mask, t3, base[3], !(wraps & 8)));
    }
    const __m256 dry = _mm256_set1_ps(m.dry);
    const __m256 direct = _mm256_set1_ps(m.direct);
    const __m256 cross = _mm256_set1_ps(m.cross);
    const __m256 left =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dry, xl), _mm256_mul_ps(direct, tapA)),
                      _mm256_mul_ps(cross, tapB));
    const __m256 right =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dry, xr), _mm256_mul_ps(direct, tapB)),
                      _mm256_mul_ps(cross, tapA));
    // One output channel may be both: all of the left goes in before the right is read, which is
    // each sample's order too.
    float* const outLeft = m.outLeft + at;
    float* const outRight = m.outRight + at;
    _mm256_storeu_ps(outLeft, _mm256_add_ps(_mm256_loadu_ps(outLeft), left));
    _mm256_storeu_ps(outRight, _mm256_add_ps(_mm256_loadu_ps(outRight), right));
    position = _mm256_add_pd(q7, increment);
    return true;
}

} // namespace

Chorus1_c::Chorus1_c() {
    for (int32_t k = 0; k < kMovingLfos; ++k)
        lfos[k].connectOutputs(&lfoValue[k], &lfoSlope[k], &lfoStepsLeft[k]);
}

Chorus1_c::~Chorus1_c() = default;

void Chorus1_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    const bool creating = !cell;
    if (acquireParameterSet(cell, rows, kColumnCount)) {
        Parameter_c* row = parameterSet->getRow(0);
        row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kOffOn].defineOnOff("OffOn", 1);
        row[kTime].defineNumber("Chorus Time", "ms", 4.0f, 1, 600, 2, 200, 0);
        row[kTimeSpread].defineNumber("Chorus TimeSpread", "%", 0.0f, 0, 90, 2, 30, 0);
        row[kSpeed].defineNumber("Chorus Speed", "Hz", 4.0f, 20, 4000, 3, 500, 0);
        row[kSpeedSpread].defineNumber("Chorus SpeedSpread", "%", 0.0f, 0, 90, 2, 30, 0);
        row[kWet].defineNumber("Chorus Wet", "%", 0.0f, 0, 100, 2, 60, 0);
        row[kMode].defineNumber("Chorus Mode", "", 0.0f, 0, 1, 0, 0, 0);
        row[kInvert].defineOnOff("Invert Signal", 0);
        row[kDry].defineNumber("Chorus Dry", "%", 0.0f, 0, 100, 2, 100, 0);
        row[kStereo].defineNumber("Chorus Stereo", "%", 0.0f, 0, 100, 2, 100, 0);
        parameterSet->replicateFirstRow();
    }
    if (creating && parameterSet)
        currentRow = parameterSet->getRow(0);
}

int32_t Chorus1_c::lineLengthFor(float rate) {
    const double r = double(clampNaNTo(rate, 0.0f, kMaxSampleRate, 0.0f));
    const int32_t n = 1 + int32_t(kLineSeconds * r);
    int32_t length = 1;
    while (length < n)
        length <<= 1;
    const double reach = r * kLongestReach * kReachMargin + kTrailSamples;
    while (double(length) < reach)
        length <<= 1;
    return length;
}

std::unique_ptr<float[]> Chorus1_c::allocateLine(int32_t length) {
    return allocZeroedBuffer(length);
}

void Chorus1_c::setSampleRate(float rate) {
    // A rate the base refuses must not cost a line either.
    if (!std::isfinite(rate) || rate <= 0.0f || rate > kMaxSampleRate)
        return;
    const int32_t length = lineLengthFor(rate);
    if (!delayLine || length != delayLength) {
        // Into a local first: the old line goes only once the new one exists.
        std::unique_ptr<float[]> line = allocateLine(length);
        if (!line) {
            ready = false;
            delayLine.reset();
            delayLength = 0;
            delayMask = 0;
            return;
        }
        delayLine = std::move(line);
        delayLength = length;
        delayMask = length - 1;
    }
    VariatorInst_c::setSampleRate(rate);
}

void Chorus1_c::prepare() {
    // One store, not the base's true followed by a correction: the audio thread must never see
    // the chorus ready without a line.
    ready = sampleRate > kLowestRate && delayLine != nullptr;
}

int32_t Chorus1_c::partRow() const {
    const int32_t part = currentPart;
    return part >= 0 ? part : 0; // the row taken when the set was created
}

LFOSimp_c* Chorus1_c::getLfo(int32_t index) {
    clampInPlace(index, 0, kLfoCount - 1);
    return &lfos[index];
}

float Chorus1_c::getLfoValue(int32_t index) const {
    clampInPlace(index, 0, kMovingLfos - 1);
    return lfoValue[index];
}

void Chorus1_c::resume() {
    if (!ready)
        return;
    const int32_t row = partRow();
    for (int32_t k = 0; k < kMovingLfos; ++k) {
        lfos[k].setParameterString(row, LFOSimp_c::kWaveform, "Triang");
        lfos[k].noteOn(row, Note_c(60, 100), false, false);
    }
    joinTaps = false;
    std::fill(std::begin(readPosition), std::end(readPosition), 0.0);
    writeIndex = kStartIndex;
    std::fill(delayLine.get(), delayLine.get() + delayLength, 0.0f);
}

void Chorus1_c::applyParameter(int32_t column) {
    const Parameter_c* row = currentRow;
    if (!row || !ready)
        return;
    if (column == kSpeed || column == kSpeedSpread || column == -1) {
        // In double, as the stored rates have always been computed: the default spread of
        // 0.30 (as a float) gives trunc(0.69999999 x 50) = 34, not 35.
        const double f = double(row[kSpeed].getReal()) * 100.0; // hundredths of Hz
        const double spread = row[kSpeedSpread].getReal();
        const double rates[kMovingLfos] = {f, (1.0 - spread) * f, (1.0 + spread) * f};
        const int32_t part = partRow();
        for (int32_t k = 0; k < kMovingLfos; ++k) {
            // The LFO's own range clamps a rate below its minimum.
            lfos[k].setParameterValue(part, LFOSimp_c::kFrequency, int32_t(rates[k]));
            lfos[k].setParameterValue(part, LFOSimp_c::kDivision, kDivisionFirst);
        }
    }
    if (column == kMode)
        joinTaps = true;

    const double a = double(sampleRate) * 0.001 * double(row[kTime].getReal());
    const double spread = row[kTimeSpread].getReal();
    baseDelay = float(a);
    delayUp = float(a * (1.0 + kUpSpread * spread));
    delayDown = float(a * (1.0 - kDownSpread * spread));

    double wet = row[kWet].getReal();
    if (row[kInvert].isOn())
        wet = -wet;
    const double stereo = row[kStereo].getReal();
    const float direct = float((0.5 + 0.5 * stereo) * wet);
    const float cross = float((0.5 - 0.5 * stereo) * wet);
    // Louder wet and wider stereo take some level off everything, so the mix keeps its
    // loudness; the inverted wet signal is compensated as the plain one.
    const double c = 1.0 - 0.43 * std::fabs(wet) - 0.19 * stereo * std::fabs(wet);
    wetDirect = float(double(direct) * c);
    wetCross = float(double(cross) * c);
    dryGain = float(double(row[kDry].getReal()) * c);
}

void Chorus1_c::advanceLfo(int32_t index) {
    lfoValue[index] += lfoSlope[index];
    if (--lfoStepsLeft[index] < 1) {
        lfos[index].nextSegment();
        // A count of 0 or less after a renewal is a hold: never ask again in a loop.
        if (lfoStepsLeft[index] <= 0) {
            lfoStepsLeft[index] = kHoldSteps;
            lfoSlope[index] = 0.0f;
        }
    }
}

void Chorus1_c::processBlock(int32_t count) {
    if (!ready || !currentRow || count <= 0)
        return;
    // The instrument gives the chorus the summed voices and the part's output.
    InBuffer2_c* output = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(inputBuffer && output);
    count = std::min({count, inputBuffer->getFrames(), output->getFrames()});
    if (joinTaps.exchange(false))
        readPosition[2] = readPosition[3] = readPosition[0];

    // Six-channel input content is taken as the mix of its first two channels.
    const bool stereoInput = inputBuffer->hasStereoContent();
    if (stereoInput) {
        if (!inputBuffer->openStereoRead(&inputLeft, &inputRight))
            return;
    } else {
        if (!inputBuffer->openMonoRead(&inputLeft, true))
            return;
        inputRight = inputLeft;
    }
    if (!output->openStereoWrite(&outputLeft, &outputRight))
        return;
    const bool threeLfo = currentRow[kMode].getValue() != 0;
    if (stereoInput)
        threeLfo ? renderThreeLfoStereo(count) : renderOneLfoStereo(count);
    else
        threeLfo ? renderThreeLfoMono(count) : renderOneLfoMono(count);
    output->closeStereoWrite();
    rebase();
}

void Chorus1_c::renderOneLfoMono(int32_t count) {
    lanesRender() ? renderLanes<false, false>(count) : render<false, false>(count);
}

void Chorus1_c::renderThreeLfoMono(int32_t count) {
    lanesRender() ? renderLanes<true, false>(count) : render<true, false>(count);
}

void Chorus1_c::renderOneLfoStereo(int32_t count) {
    lanesRender() ? renderLanes<false, true>(count) : render<false, true>(count);
}

void Chorus1_c::renderThreeLfoStereo(int32_t count) {
    lanesRender() ? renderLanes<true, true>(count) : render<true, true>(count);
}

// The baseline keeps the render one sample at a time: its steps in SSE2 cost more than that.
bool Chorus1_c::lanesRender() const {
    return !referenceRender && os::simdLevel() == os::SimdLevel::kAvx2;
}

template <bool kThreeLfo>
[[gnu::always_inline]] inline void Chorus1_c::tapFactors(double (&factor)[kTaps]) {
    advanceLfo(0);
    const double v = kDepth * double(lfoValue[0]);
    factor[0] = 1.0 + v;
    factor[1] = 1.0 - v;
    if constexpr (kThreeLfo) {
        advanceLfo(1);
        advanceLfo(2);
        factor[2] = 1.0 - kSpreadSwing * double(lfoValue[1]);
        factor[3] = 1.0 + kSpreadSwing * double(lfoValue[2]);
    }
}

template <bool kThreeLfo>
[[gnu::always_inline]] inline void Chorus1_c::steer(int32_t w, const double (&p)[kTaps],
                                                    double (&inc)[kTaps],
                                                    const double (&delay)[kTaps]) {
    // Each target is rounded to float, as the positions have always followed them.
    const double now = double(float(w));
    double factor[kTaps];
    tapFactors<kThreeLfo>(factor);
    for (int32_t k = 0; k < (kThreeLfo ? 4 : 2); ++k)
        inc[k] = clampIncrement((double(float(now - factor[k] * delay[k])) - p[k]) * 0.125);
}

template <bool kThreeLfo, bool kStereoInput> void Chorus1_c::render(int32_t count) {
    float* const line = delayLine.get();
    const int32_t mask = delayMask;
    const double delay[kTaps] = {baseDelay, baseDelay, delayUp, delayDown};
    const Mix m{inputLeft, inputRight, outputLeft, outputRight, dryGain, wetDirect, wetCross};
    int32_t w = writeIndex;
    double p[kTaps], inc[kTaps];
    std::copy(std::begin(readPosition), std::end(readPosition), p);
    std::copy(std::begin(readIncrement), std::end(readIncrement), inc);
    for (int32_t start = 0; start < count; start += kControlTick) {
        steer<kThreeLfo>(w, p, inc, delay);
        renderSamples<kThreeLfo, kStereoInput>(line, mask, w, p, inc, m, start,
                                               std::min(start + kControlTick, count));
    }
    writeIndex = w;
    std::copy(p, p + kTaps, readPosition);
    std::copy(inc, inc + kTaps, readIncrement);
}

// The same render, a whole control step at once where its taps allow. The positions and their
// increments stay in one vector each; the control step is steer's, lane by lane.
template <bool kThreeLfo, bool kStereoInput>
__attribute__((target("avx2"))) void Chorus1_c::renderLanes(int32_t count) {
    constexpr int32_t kUsed = kThreeLfo ? 4 : 2;
    float* const line = delayLine.get();
    const int32_t mask = delayMask;
    const __m256d delay = _mm256_set_pd(delayDown, delayUp, baseDelay, baseDelay);
    const Mix m{inputLeft, inputRight, outputLeft, outputRight, dryGain, wetDirect, wetCross};
    int32_t w = writeIndex;
    __m256d position = _mm256_loadu_pd(readPosition);
    __m256d increment = _mm256_loadu_pd(readIncrement);
    const __m256d slowest = _mm256_set1_pd(kSlowestTap);
    const __m256d fastest = _mm256_set1_pd(kFastestTap);
    for (int32_t start = 0; start < count; start += kControlTick) {
        double factor[kTaps] = {};
        tapFactors<kThreeLfo>(factor);
        const __m256d now = _mm256_set1_pd(double(float(w)));
        const __m256d target = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(
            now, _mm256_mul_pd(_mm256_set_pd(factor[3], factor[2], factor[1], factor[0]), delay))));
        // clampIncrement: the maximum gives its second operand for a NaN.
        increment = _mm256_min_pd(
            _mm256_max_pd(_mm256_mul_pd(_mm256_sub_pd(target, position), _mm256_set1_pd(0.125)),
                          slowest),
            fastest);

        const int32_t end = std::min(start + kControlTick, count);
        if (end - start == kLaneSamples &&
            stepLanes<kUsed, kStereoInput>(line, mask, w, position, increment, m, start)) {
            w += kLaneSamples;
            continue;
        }
        double p[kTaps], inc[kTaps];
        _mm256_storeu_pd(p, position);
        _mm256_storeu_pd(inc, increment);
        renderSamples<kThreeLfo, kStereoInput>(line, mask, w, p, inc, m, start, end);
        position = _mm256_loadu_pd(p);
    }
    writeIndex = w;
    // One LFO leaves taps 2 and 3 as they are.
    double p[kTaps], inc[kTaps];
    _mm256_storeu_pd(p, position);
    _mm256_storeu_pd(inc, increment);
    std::copy(p, p + kUsed, readPosition);
    std::copy(inc, inc + kUsed, readIncrement);
}

// The write counter runs unwrapped and comes back near the line's length once it passes a
// million; every tap keeps its distance to it.
void Chorus1_c::rebase() {
    if (writeIndex <= kRebaseAbove || delayLength <= 0)
        return;
    const int32_t rebased = delayLength + (writeIndex & delayMask);
    const double shift = double(writeIndex - rebased);
    readPosition[0] -= shift;
    readPosition[1] -= shift;
    // Taps 2 and 3 still at 0 have never run (one-LFO mode since the restart): they stay.
    if (readPosition[2] > 0.0001) {
        readPosition[2] -= shift;
        readPosition[3] -= shift;
    }
    raiseToZero(readPosition[2], delayLength);
    raiseToZero(readPosition[3], delayLength);
    writeIndex = rebased;
}

// The wavetable oscillator's note start and block render.
#include "modules/OscDigital3.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"
#include "modules/WaveROM3.h"
#include "platform/os/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTableLength = float(WaveROM3_c::kTableLength);
constexpr int32_t kStepsPerSemitone3 = 3; // a table step is 3 semitones
constexpr int32_t kMask = WaveROM3_c::kTableMask;

// One control step's table read: the phase's place in the table (the first half of the table
// takes the fraction w / 2 of the period) and the interpolation between two entries.
struct TableRead {
    const float* table;
    double split, rA, rB;
    float amplitude;

    // The phase and the increment never go below 0, so m does not, and truncation is its floor.
    void addSample(double phase, float& out) const {
        const double m = phase < split ? phase * rA : (phase - split) * rB + 512.0;
        const int32_t j = int32_t(m);
        const float f = float(m - double(j));
        const float sample = table[j & kMask] * (1.0f - f) + f * table[(j + 1) & kMask];
        out += sample * amplitude;
    }
};

// Steps from a sample on that share one increment and one table mapping; only the amplitude
// moves from step to step.
struct Stretch {
    int32_t start;
    float inc;
    TableRead read;
};

// One step sample by sample: the phases first, as only they carry from sample to sample, then
// the samples that read them, side by side.
double runningStep(const TableRead& r, double phase, float inc, int32_t n, float* o) {
    double phases[kControlTick];
    for (int32_t t = 0; t < n; ++t) {
        if (phase > kTableLength)
            phase -= kTableLength;
        phases[t] = phase;
        phase += inc;
    }
    for (int32_t t = 0; t < n; ++t)
        r.addSample(phases[t], o[t]);
    return phase;
}

// A stretch's full steps are computed in closed form: the phase of its n-th sample is
// x0 + n x inc less the periods the running loop has taken off by then, so no step waits for the
// one before. That has the running loop's bits when every value either of them forms is exact:
// phase and increment are whole multiples of 2^-33, and no value passes 256 samples of one
// period each from a phase of at most one (2^18), so none needs more than 52 bits (half a grid
// step below them, 53). A phase of at most 2 periods, an increment of at most one, both on that
// grid: the phase the stretch carries on is again.
constexpr double kGridUnits = 0x1p33;
constexpr double kGrid = 1.0 / kGridUnits;

bool onGrid(double v, double limit) {
    if (!(v >= 0.0 && v <= limit))
        return false;
    const double units = v * kGridUnits; // below 2^46: whole in an int64
    return double(int64_t(units)) == units;
}

using Doubles4 = double __attribute__((vector_size(32)));
using Bits4 = uint64_t __attribute__((vector_size(32)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Floats4 = float __attribute__((vector_size(16)));
using Ints8 = int32_t __attribute__((vector_size(32)));
using Floats8 = float __attribute__((vector_size(32)));

// The phase of a sample from its unwrapped phase y = x0 + n x inc, x0 at most one period: the
// running loop takes a period off only above one period, so at a whole number of periods the
// last is still on, and at 0 none is off. Half a grid step below y, in periods and truncated, is
// what it has taken off. Each operation is exact (a power of two scales, a truncation, no value
// of more than 53 bits), so no rounding mode a host may have set can move it.
[[gnu::always_inline, gnu::target("avx2")]] inline Doubles4 wrapped(const Doubles4& y) {
    const __m256d periods = __m256d((y - 0.5 * kGrid) * (1.0 / double(kTableLength)));
    const Doubles4 taken =
        Doubles4(_mm256_round_pd(periods, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    return y - taken * double(kTableLength);
}
inline double wrapped(double y) {
    const double periods = (y - 0.5 * kGrid) * (1.0 / double(kTableLength));
    return y - double(int32_t(periods)) * double(kTableLength);
}

// The table index and the fraction of 4 phases x. The split is chosen by the sign of x - split
// (0, not -0, at the split): a comparison would be taken lane by lane.
[[gnu::always_inline, gnu::target("avx2")]] inline void
mapPhases(const TableRead& r, const Doubles4& x, Ints4& j, Floats4& f) {
    const Doubles4 fromSplit = x - r.split;
    const Bits4 below = -(Bits4(fromSplit) >> 63);
    const Doubles4 firstHalf = x * r.rA;
    const Doubles4 secondHalf = fromSplit * r.rB + 512.0;
    const Doubles4 m = Doubles4((Bits4(firstHalf) & below) | (Bits4(secondHalf) & ~below));
    j = __builtin_convertvector(m, Ints4);
    f = __builtin_convertvector(m - __builtin_convertvector(j, Doubles4), Floats4);
}

// A stretch's full steps from its first phase x0 (at most one period) on, 8 samples at a time:
// the table read's double and float operations in their order, added into o. Returns the phase
// the stretch carries on.
[[gnu::target("avx2")]] double closedFormSteps(TableRead r, const float* amplitude, double x0,
                                               float increment, int32_t full, float* o) {
    const double inc = double(increment);
    // Sums on the grid: each y is x0 + n x inc exactly, step after step.
    Doubles4 yLow = x0 + Doubles4{0.0, 1.0, 2.0, 3.0} * inc;
    Doubles4 yHigh = x0 + Doubles4{4.0, 5.0, 6.0, 7.0} * inc;
    const double stepInc = double(kControlTick) * inc;
    for (int32_t n = 0; n < full; n += kControlTick) {
        const Doubles4 xLow = wrapped(yLow);
        const Doubles4 xHigh = wrapped(yHigh);
        Ints4 jLow, jHigh;
        Floats4 fLow, fHigh;
        mapPhases(r, xLow, jLow, fLow);
        mapPhases(r, xHigh, jHigh, fHigh);
        const Ints8 j = __builtin_shufflevector(jLow, jHigh, 0, 1, 2, 3, 4, 5, 6, 7);
        const Floats8 f = __builtin_shufflevector(fLow, fHigh, 0, 1, 2, 3, 4, 5, 6, 7);
        Floats8 a, b;
        const Ints8 at = j & kMask;
        if (_mm256_movemask_ps(__m256(at == kMask)) == 0) {
            // No entry is the table's last: each sample's two entries are one 8-byte load, and
            // eight such loads cost less than two gathers.
            const float* t = r.table;
            const auto pairs = [t](int32_t first, int32_t second) {
                const __m128 low =
                    _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(t + first));
                return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(t + second));
            };
            const __m128 p01 = pairs(at[0], at[1]);
            const __m128 p23 = pairs(at[2], at[3]);
            const __m128 p45 = pairs(at[4], at[5]);
            const __m128 p67 = pairs(at[6], at[7]);
            const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
            const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
            a = Floats8(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
            b = Floats8(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        } else {
            a = Floats8(_mm256_i32gather_ps(r.table, __m256i(at), 4));
            b = Floats8(_mm256_i32gather_ps(r.table, __m256i((j + 1) & kMask), 4));
        }
        Floats8 out;
        std::memcpy(&out, o + n, sizeof out);
        out += (a * (1.0f - f) + f * b) * amplitude[n / kControlTick];
        std::memcpy(o + n, &out, sizeof out);
        yLow += stepInc;
        yHigh += stepInc;
    }
    return wrapped(x0 + double(full - 1) * inc) + inc;
}

// The stretches' samples up to end, added into out; returns the phase carried on. The reference
// reads every step sample by sample; the closed form takes a stretch's full steps when phase and
// increment are on the grid, all else sample by sample.
template <bool closedForm>
[[gnu::always_inline]] inline double readStretches(const Stretch* stretches, int32_t count,
                                                   const float* amplitude, int32_t end,
                                                   double phase, float* out) {
    for (int32_t i = 0; i < count; ++i) {
        const Stretch& s = stretches[i];
        int32_t start = s.start;
        const int32_t stop = i + 1 < count ? stretches[i + 1].start : end;
        TableRead r = s.read;
        const int32_t full = (stop - start) / kControlTick * kControlTick;
        if constexpr (closedForm) {
            if (full > 0 && onGrid(phase, 2.0 * double(kTableLength)) &&
                onGrid(double(s.inc), double(kTableLength))) {
                const double x0 = phase > kTableLength ? phase - kTableLength : phase;
                phase = closedFormSteps(r, amplitude + start / kControlTick, x0, s.inc, full,
                                        out + start);
                start += full;
            }
        }
        for (; start < stop; start += kControlTick) {
            r.amplitude = amplitude[start / kControlTick];
            phase = runningStep(r, phase, s.inc, std::min(kControlTick, end - start), out + start);
        }
    }
    return phase;
}

using ReadFn = double (*)(const Stretch*, int32_t, const float*, int32_t, double, float*);

double readReference(const Stretch* stretches, int32_t count, const float* amplitude, int32_t end,
                     double phase, float* out) {
    return readStretches<false>(stretches, count, amplitude, end, phase, out);
}

double readClosedForm(const Stretch* stretches, int32_t count, const float* amplitude, int32_t end,
                      double phase, float* out) {
    return readStretches<true>(stretches, count, amplitude, end, phase, out);
}

// The closed form needs AVX2: on the baseline instruction set, with doubles two to a register,
// it costs more than the running loop.
ReadFn chooseRead(bool reference) {
    if (reference || os::simdLevel() != os::SimdLevel::kAvx2)
        return readReference;
    return readClosedForm;
}

} // namespace

OscDigital3_c::OscDigital3_c() : Generator_c(false) {
    renderRowCount = kRows;
}

void OscDigital3_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumns))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[kOn].defineOnOff("S0 On/Off", 1);
    row[kCent].defineNumber("Cent", "cent", 0.0f, -100, 100, 0, 0, 0);
    row[kOctave].defineNumber("Octave", "", 0.0f, -2, 7, 0, 0, 0);
    row[kSemitone].defineNumber("Semitone", "", 0.0f, -11, 11, 0, 0, 0);
    row[kTrack].defineOnOff("Track", 1);
    row[kFreeRun].defineOnOff("FreeRun", 0);
    row[kPulseWidth].defineNumber("PW", "", 0.0f, 1, 99, 2, 50, 0);
    parameterSet->replicateFirstRow();
}

void OscDigital3_c::setInputs(WaveROM3C_c* bank, const float* amplitude, const float* pitch,
                              const float* pulseWidth, uint32_t* const* syncBitmaps) {
    waveBank = bank;
    amplitudeBuffer = amplitude;
    pitchBuffer = pitch;
    pulseWidthBuffer = pulseWidth;
    setSyncBits(syncBitmaps);
    update();
}

void OscDigital3_c::prepare() {
    ready = waveBank && amplitudeBuffer && pitchBuffer && pulseWidthBuffer && parameterSet &&
            sampleRate > kMinSampleRate;
}

void OscDigital3_c::startNote(int32_t part, Note_c note, bool legato) {
    if (!ready)
        return;
    Part_c::startNote(part, note, legato);
    if (!currentRow)
        return;
    baseIncrement =
        notePitch(currentNote.key, kTrack, kOctave, kSemitone, kCent) * kTableLength / sampleRate;
    noteNumber = Generator_c::noteNumber(currentNote.key, kTrack, kOctave, kSemitone);
    currentNote.key = std::clamp(noteNumber, 0, 127);
    // The table is that of the pitch the note sounds at or above it, never below: clamped where
    // the pitch is, and a raise by "Cent" counted as the whole semitone.
    bandNote = std::clamp(noteNumber + (getParameterValue(currentPart, kCent) > 0 ? 1 : 0), 0, 127);
    // A bank that is not ready answers nothing: the note plays the table it had, unscaled.
    float multiplier = 1.0f;
    waveBank->getWaveBand(currentPart, bandNote, &tableBand, &multiplier);
    baseIncrement *= multiplier;
    for (int32_t& step : rowTableStep)
        step = 0;
    if (legato)
        return;
    const bool freeRun = isParameterOn(currentPart, kFreeRun);
    for (double& phase : rowPhase)
        phase = freeRun ? double(osLib.randInt() & WaveROM3_c::kTableMask) : 0.0;
    pulseWidthBase = 2.0f * getParameterReal(currentPart, kPulseWidth) - 0.95f;
}

bool OscDigital3_c::renderPlain(int32_t count, int32_t row) {
    KOVRA_ASSERT_RETURN(row >= 0 && row < kRows, false); // the generator's rows only
    if (tableBand < 0 || !waveBank)
        return false;
    InBuffer2_c* buffer = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(buffer != nullptr, false);
    float* out = nullptr;
    if (!buffer->openMonoWrite(&out, false))
        return false;
    count = std::min({count, kChunkFrames, buffer->getFrames()});

    double phase = rowPhase[row];
    int32_t step = rowTableStep[row];
    int32_t band = tableBand;
    const float rowIncrement = baseIncrement * pitchFactor;
    const float pulseBase = pulseWidthBase;
    const int32_t notePlayed = bandNote;
    const int32_t part = currentPart;
    WaveROM3C_c* const bank = waveBank;

    // Taken once a block, and again only when the band changes: a re-mix published meanwhile
    // is heard from the next block on.
    const float* table = bank->mixTable(band);
    // A step whose pitch and pulse width inputs are those of the step before plays with that
    // step's increment and table mapping: the same inputs give the same values. The steps are
    // planned first and read after, where the phase carries from step to step.
    const ReadFn read = chooseRead(referenceRender);
    Stretch stretches[(kChunkFrames + kControlTick - 1) / kControlTick];
    int32_t stretchCount = 0;
    uint32_t lastPitch = 0, lastPulseWidth = 0;
    bool known = false;
    for (int32_t start = 0; start < count; start += kControlTick) {
        const int32_t k = start / kControlTick;
        const uint32_t pitchBits = std::bit_cast<uint32_t>(pitchBuffer[k]);
        const uint32_t widthBits = std::bit_cast<uint32_t>(pulseWidthBuffer[k]);
        if (known && pitchBits == lastPitch && widthBits == lastPulseWidth)
            continue;
        known = true;
        lastPitch = pitchBits;
        lastPulseWidth = widthBits;
        // A NaN input plays unmodulated: the render turns p and w into table indices.
        const float p = clampNaNTo(pitchBuffer[k], -1.0f, 1.0f, 0.0f);
        // The step at or above the pitch, so that no table plays above the pitch it was
        // limited for: upward rounded up, downward truncated toward zero. 15.99 and 16.01,
        // not 16: exact multiples of 1/16 land on their own step.
        const int32_t s = p > 0.0f ? int32_t(std::ceil(p * 15.99f)) : int32_t(p * 16.01f);
        if (s != step) {
            step = s;
            float ignored = 1.0f;
            const int32_t before = band;
            bank->getWaveBand(part, notePlayed + kStepsPerSemitone3 * s, &band, &ignored);
            if (band != before) {
                // Looking again may hand the tables read so far back to the mixer: the steps
                // planned on them are played first.
                phase = read(stretches, stretchCount, amplitudeBuffer, start, phase, out);
                stretchCount = 0;
                table = bank->mixTable(band);
            }
        }
        // (1 + c1 p + c2 p^2 + c3 p^3)^4 stands for 2^(4p), within about 11 cents.
        const float q = 1.0f + 0.695218770961068f * p + 0.2480732860777168f * p * p +
                        0.05362607007876781f * p * p * p;
        const float q2 = q * q;
        float inc = q2 * q2 * rowIncrement;
        // Never below 0 (q^4 and the note's increment are not): the table read relies on it.
        if (!std::isfinite(inc) || !(inc >= 0.0f))
            inc = 0.0f;
        // No more than one period per sample: the pitch drops by octaves instead. A finite
        // float is below 2^128, so the loop is bounded.
        for (int32_t h = 0; h < 128 && inc > kTableLength; ++h)
            inc *= 0.5f;
        const float w = clampNaNTo(pulseWidthBuffer[k] * 0.95f + pulseBase, 0.05f, 1.95f, 1.0f);
        // Computed in float, widened once per step for the double phase.
        stretches[stretchCount++] =
            Stretch{start, inc, TableRead{table, 512.0f * w, 1.0f / w, 1.0f / (2.0f - w), 0.0f}};
    }
    phase = read(stretches, stretchCount, amplitudeBuffer, count, phase, out);

    rowPhase[row] = phase;
    rowTableStep[row] = step;
    tableBand = band;
    buffer->closeMonoWrite();
    return false;
}

void OscDigital3_c::setRowPhaseForTest(int32_t row, double phase) {
    rowPhase[std::clamp(row, 0, kRows - 1)] = phase;
}

double OscDigital3_c::getRowPhase(int32_t row) const {
    return rowPhase[std::clamp(row, 0, kRows - 1)];
}

int32_t OscDigital3_c::getRowTableStep(int32_t row) const {
    return rowTableStep[std::clamp(row, 0, kRows - 1)];
}

// Chorus: parameters, the delay line and its length, restart, the tap mixes and the renders.
#include "modules/Chorus1.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"

#include <algorithm>
#include <cmath>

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
    return clampNaNToLow(x, Chorus1_c::kSlowestTap, Chorus1_c::kFastestTap);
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
    render<false, false>(count);
}

void Chorus1_c::renderThreeLfoMono(int32_t count) {
    render<true, false>(count);
}

void Chorus1_c::renderOneLfoStereo(int32_t count) {
    render<false, true>(count);
}

void Chorus1_c::renderThreeLfoStereo(int32_t count) {
    render<true, true>(count);
}

template <bool kThreeLfo, bool kStereoInput> void Chorus1_c::render(int32_t count) {
    float* const line = delayLine.get();
    const int32_t mask = delayMask;
    const double a = baseDelay;
    const double up = delayUp;
    const double down = delayDown;
    const float direct = wetDirect;
    const float cross = wetCross;
    const float dry = dryGain;
    const float* const inLeft = inputLeft;
    const float* const inRight = inputRight;
    // The two outputs may be one channel (a mono host output): each is added in its own
    // statement, so both reach it.
    float* const outLeft = outputLeft;
    float* const outRight = outputRight;

    int32_t w = writeIndex;
    double p0 = readPosition[0], p1 = readPosition[1], p2 = readPosition[2], p3 = readPosition[3];
    double i0 = readIncrement[0], i1 = readIncrement[1], i2 = readIncrement[2];
    double i3 = readIncrement[3];

    for (int32_t start = 0; start < count; start += kControlTick) {
        // Each target is rounded to float, as the positions have always followed them.
        const double now = double(float(w));
        advanceLfo(0);
        const double v = kDepth * double(lfoValue[0]);
        i0 = clampIncrement((double(float(now - (1.0 + v) * a)) - p0) * 0.125);
        i1 = clampIncrement((double(float(now - (1.0 - v) * a)) - p1) * 0.125);
        if constexpr (kThreeLfo) {
            advanceLfo(1);
            advanceLfo(2);
            const double p = lfoValue[1];
            const double q = lfoValue[2];
            i2 = clampIncrement((double(float(now - (1.0 - kSpreadSwing * p) * up)) - p2) * 0.125);
            i3 =
                clampIncrement((double(float(now - (1.0 + kSpreadSwing * q) * down)) - p3) * 0.125);
        }
        const int32_t end = std::min(start + kControlTick, count);
        for (int32_t i = start; i < end; ++i) {
            const float xl = inLeft[i];
            const float xr = kStereoInput ? inRight[i] : xl;
            line[w & mask] = kStereoInput ? (xl + xr) * 0.5f : xl;
            ++w;
            float tapA = readTap(line, p0, mask);
            float tapB = readTap(line, p1, mask);
            if constexpr (kThreeLfo) {
                tapA += readTap(line, p2, mask);
                tapB += readTap(line, p3, mask);
            }
            outLeft[i] += dry * xl + direct * tapA + cross * tapB;
            outRight[i] += dry * xr + direct * tapB + cross * tapA;
            p0 += i0;
            p1 += i1;
            if constexpr (kThreeLfo) {
                p2 += i2;
                p3 += i3;
            }
        }
    }

    writeIndex = w;
    readPosition[0] = p0;
    readPosition[1] = p1;
    readPosition[2] = p2;
    readPosition[3] = p3;
    readIncrement[0] = i0;
    readIncrement[1] = i1;
    readIncrement[2] = i2;
    readIncrement[3] = i3;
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

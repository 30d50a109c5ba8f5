// Breakpoint, noise and sample-and-hold LFOs, and the voice LFO's amplitude envelope, as
// straight control segments.
#include "modules/LFO.h"

#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kJumpHoldSteps = 8; // every record of the cycle shorter than a step: hold
constexpr float kLevelUnit = 0.02f;   // breakpoint level 50 is 1.0
constexpr float kNoiseSegmentsPerCycle = 0.125f; // a random value per eighth of a cycle
constexpr int32_t kRandomCyclesPerSequence = 32; // 256 values, 8 per cycle
constexpr int32_t kDivisionWidth = 5;

// Cells of six characters in the order of the Shape enum; the width passed to defineList must
// match, and short names are padded with spaces.
const char kWaveformList[] = "Sine  TriangSawtooSquareNoise Sam&Ho";

// The division list as fixed-width cells; the two LFOs differ only in the text of "off".
struct DivisionLists {
    // The extra zeroed byte ends the string, since the copied cells bring no terminator of their
    // own.
    char simple[kDivisionCount * kDivisionWidth + 1] = {};
    char voice[kDivisionCount * kDivisionWidth + 1] = {};
    DivisionLists() {
        for (int32_t i = 0; i < kDivisionCount; ++i) {
            std::memcpy(simple + i * kDivisionWidth, kDivisionTexts[i], kDivisionWidth);
            std::memcpy(voice + i * kDivisionWidth, kDivisionTexts[i], kDivisionWidth);
        }
        // Must follow the loop, which would otherwise overwrite the first cell again.
        std::memcpy(simple, "Off  ", kDivisionWidth);
    }
};

const DivisionLists& divisionLists() {
    // Built on the first call and kept until the program ends, so pointers to its texts can be
    // handed to the parameter definitions.
    static const DivisionLists lists;
    return lists;
}

// A carry outside 0..1 (a saturated count, a NaN rate) would spoil every later segment.
float keptCarry(float carry) {
    // NaN fails both comparisons and so becomes 0 as well.
    return carry >= 0.0f && carry < 1.0f ? carry : 0.0f;
}

int32_t addSteps(int32_t a, int32_t b) {
    // The sum is taken in 64 bits because two large step counts could overflow 32; the result
    // stays within 0 and kHoldSteps.
    return int32_t(std::clamp(int64_t(a) + b, int64_t(0), int64_t(kHoldSteps)));
}

} // namespace

// One row per breakpoint shape, in Shape order. A record's level is the value reached at its end,
// and its share is the time taken to get there; share 0 is a jump. The shares of each half add up
// to 50, which cycleFraction relies on to keep the cycle length under symmetry. The rest of a row
// is zero-filled and must stay outside kBreakpointCount.
const LFOSimp_c::Breakpoint LFOSimp_c::kBreakpoints[kBreakpointShapes][kMaxBreakpoints] = {
    {{10, 30, 0},
     {8, 45, 0},
     {6, 50, 0},
     {2, 50, 0},
     {6, 45, 0},
     {8, 30, 0},
     {10, 0, 0},
     {10, -30, 1},
     {8, -45, 1},
     {6, -50, 1},
     {2, -50, 1},
     {6, -45, 1},
     {8, -30, 1},
     {10, 0, 1}},
    {{25, 50, 0}, {25, 0, 0}, {25, -50, 1}, {25, 0, 1}},
    {{0, 50, 0}, {50, 0, 0}, {50, -50, 1}},
    {{0, 50, 0}, {50, 50, 0}, {0, -50, 1}, {50, -50, 1}},
};

const int32_t LFOSimp_c::kBreakpointCount[kBreakpointShapes] = {14, 4, 3, 4};

LFOSimp_c::LFOSimp_c() {
    // Filled once per object, so its noise and sample-and-hold repeat the same 256 values; notes
    // differ by where they start in them.
    for (uint8_t& b : randomBytes)
        b = uint8_t(osLib.randInt() % kRandomCount);
}

bool LFOSimp_c::defineCommonParameters(ParaSetCell& cell, int32_t rows, int32_t columns,
                                       const char* divisionList, int32_t defaultDivision) {
    if (!acquireParameterSet(cell, rows, columns))
        return false;
    // Just row 0 is defined here. The caller copies it to the other rows after adding its own
    // columns, so replicateFirstRow has to come last.
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[kOn].defineOnOff("S0 On/Off", 1);
    row[kWaveform].defineList("Waveform", "", 0, kShapes - 1, 6, 1, kWaveformList, nullptr);
    row[kFrequency].defineNumber("Frequency", "Hz", 4.0f, 1, 3200, 2, 100, 0);
    row[kSync].defineOnOff("Sync", 1);
    row[kDivision].defineList("Frequency", "Notes", kDivisionFirst, kDivisionLast, kDivisionWidth,
                              defaultDivision, divisionList, nullptr);
    row[kSymmetry].defineNumber("Symmetry", "%", 0.0f, 4, 96, 2, 50, 0);
    return true;
}

void LFOSimp_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (defineCommonParameters(cell, rows, kColumns, divisionLists().simple, kDivisionFirst))
        parameterSet->replicateFirstRow();
}

void LFOSimp_c::parameterChanged(int32_t row, int32_t column) {
    Part_c::parameterChanged(row, column);
    // Column -1 is handled like a change of "Sync" itself.
    if ((column != kSync && column != -1) || !getParameterRow(row))
        return;
    // The rate depends on the division alone, so switching "Sync" off is carried out by choosing
    // the first division, which means the free frequency.
    if (parameterSet->isOn(row, kSync))
        return;
    // Set in the cells directly: no further change notice.
    parameterSet->setValue(row, kDivision, kDivisionFirst);
    parameterSet->setValue(row, kSync, 1);
}

int32_t LFOSimp_c::shape() const {
    int32_t s = currentRow[kWaveform].getValue();
    // The result indexes the breakpoint tables and selects the segment method, so a stray cell
    // value must not get through.
    clampInPlace(s, 0, kShapes - 1);
    return s;
}

float LFOSimp_c::rateHz() const {
    const int32_t code = currentRow[kDivision].getValue();
    // A division above the first one takes precedence over the frequency column.
    return code > kDivisionFirst ? getSyncRate(code) : currentRow[kFrequency].getReal();
}

float LFOSimp_c::cycleFraction(const Breakpoint& point) const {
    float q = float(point.share) * 0.01f;
    const float s = currentRow[kSymmetry].getReal();
    // Symmetry stretches one half and shrinks the other by the same time. At 0.75 a first-half
    // share of 25 becomes 0.25 * 1.5 = 0.375 and a second-half one 0.25 * 0.5 = 0.125, so the
    // triangle's four records still add up to 1. Near 0.5 both factors are 1 and the step is
    // skipped.
    if (s < 0.499f || s > 0.501f)
        q *= point.half == 0 ? 2.0f * s : 2.0f * (1.0f - s);
    return q;
}

float LFOSimp_c::stepFactor() const {
    // Two octaves of rate per unit of modulation: 0.5 halves the step count, 1 quarters it, -0.5
    // doubles it.
    return keyTimeFactor * velocityTimeFactor * std::exp2(-2.0f * rateModulation);
}

float LFOSimp_c::randomValue(int32_t position) const {
    // The mask wraps the position around the table. Byte 0 gives -1, 51 gives -0.6 and 255 gives
    // 1.
    return float(randomBytes[position & (kRandomCount - 1)]) / 255.0f * 2.0f - 1.0f;
}

int32_t LFOSimp_c::randomSteps(float fraction) const {
    // At 2 Hz and 1000 control steps per second a cycle has 500 steps, so one random value lasts
    // 62.5 before the fraction is applied.
    const float eighth = safeDivide(1.0f, rateHz()) * sampleRate * kNoiseSegmentsPerCycle;
    return stepCount(eighth * fraction);
}

float LFOSimp_c::getCyclesPerStep(int32_t row) {
    const Parameter_c* cells = getParameterRow(row);
    // Written as a negated comparison so that a NaN period also returns 0.
    if (!cells || !(samplePeriod > 0.0f))
        return 0.0f;
    const int32_t code = cells[kDivision].getValue();
    float f = code > kDivisionFirst ? getSyncRate(code) : cells[kFrequency].getReal();
    // Keeps this rate in line with seekRandomPhase, where phase 0..1 spans the whole random table:
    // noise at 4 Hz counts as 0.125 cycles per second.
    if (cells[kWaveform].getValue() >= kNoise)
        f /= float(kRandomCyclesPerSequence);
    return f * samplePeriod;
}

void LFOSimp_c::nextWaveSegment(int32_t index) {
    if (!canRun())
        return;
    // The index matters to the breakpoint shapes alone; the two random shapes advance stage
    // themselves.
    switch (shape()) {
    case kNoise:
        nextNoiseSegment();
        break;
    case kSampleHold:
        nextSampleHoldSegment();
        break;
    default:
        nextShapeSegment(index);
        break;
    }
}

void LFOSimp_c::nextShapeSegment(int32_t index) {
    if (!canRun())
        return;
    const int32_t s = std::min(shape(), kBreakpointShapes - 1);
    const int32_t count = kBreakpointCount[s];
    // Kept to recognise a full turn: if the jumps below come back to this record, no record of the
    // cycle lasts a step.
    const int32_t before = stage;
    stage = index;
    const float cycleSteps = safeDivide(sampleRate, rateHz());
    const float factor = stepFactor();
    // Passes over records shorter than one step until one can be played. A square starting at
    // index 0 takes the zero-share record as a jump to 1.0, then plays the next one as a flat
    // segment of half a cycle.
    for (int32_t skipped = 0;;) {
        // At or beyond the count: a kill leaves the index at 99.
        if (stage >= count || stage < 0) {
            stage = 0;
            waveValue = 0.0f;
        }
        if (stage == 0)
            waveValue = 0.0f; // every cycle starts from level 0
        const float start = waveValue;
        const Breakpoint& point = kBreakpoints[s][stage];
        const float target = float(point.level) * kLevelUnit;
        stageTarget = target;
        float x = stepCarry + cycleSteps * cycleFraction(point) * factor;
        // Catches NaN as well as negative lengths.
        if (!(x >= 0.0f))
            x = 0.0f;
        if (x >= 1.0f) {
            // The slope is set to reach the target after n whole steps, and the fraction left over
            // goes into the next record so that the cycle does not drift. For a triangle of 100
            // steps the first record takes 25 at a slope of 1 / 25 = 0.04. The limit of 2 is the
            // full swing from -1 to 1 in one step.
            const int32_t n = stepCount(x);
            stepCarry = keptCarry(x - float(n));
            waveSlope = clampKeepNaN(safeDivide(target - start, float(n)), -2.0f, 2.0f);
            waveStepsLeft = n;
            return;
        }
        // Shorter than a step: a jump, its time carried into the next record.
        stepCarry = x;
        ++stage;
        waveValue = target;
        // A whole cycle of jumps ends too when the index came from beyond the table.
        if (stage % count == before || ++skipped >= count) {
            waveSlope = 0.0f;
            waveStepsLeft = kJumpHoldSteps;
            return;
        }
    }
}

void LFOSimp_c::nextNoiseSegment() {
    if (!canRun())
        return;
    // stage names the table position of the value being approached; the ramp starts from wherever
    // waveValue stands, so the noise stays continuous.
    stage = (stage + 1) & (kRandomCount - 1);
    const float target = randomValue(stage);
    stageTarget = target;
    const int32_t n = randomSteps(stepFactor());
    waveSlope = clampKeepNaN((target - waveValue) / float(n), -1.0f, 1.0f);
    waveStepsLeft = n;
}

void LFOSimp_c::nextSampleHoldSegment() {
    if (!canRun())
        return;
    stage = (stage + 1) & (kRandomCount - 1);
    // The new value is taken at once and held with slope 0.
    waveValue = stageTarget = randomValue(stage);
    waveStepsLeft = randomSteps(stepFactor());
    waveSlope = 0.0f;
}

bool LFOSimp_c::startWave(int32_t part, Note_c note, bool legato, bool monoLegato) {
    Modulator_c::noteOn(part, note, legato, monoLegato);
    if (!currentRow || !connected)
        return false;
    // When a new cycle follows, the value taken over serves the noise ramp: breakpoint shapes
    // restart from 0 and sample-and-hold jumps to its own value.
    waveValue = legato ? currentValue() : 0.0f;
    if (monoLegato)
        return false; // the cycle runs on
    waveStepsLeft = 0;
    // Must be neutral before nextWaveSegment, whose step counts include both factors through
    // stepFactor.
    keyTimeFactor = velocityTimeFactor = 1.0f;
    waveSlope = 0.0f;
    const int32_t s = shape();
    if (s >= kNoise)
        stage = osLib.randInt() % kRandomCount;
    else
        stage = -1; // a fresh cycle: the old position must not end its first run of jumps
    nextWaveSegment(0);
    return true;
}

void LFOSimp_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    startWave(part, note, legato, monoLegato);
    // On a legato note the user's running segment continues.
    if (currentRow && connected && !legato)
        writeWave();
}

void LFOSimp_c::nextSegment() {
    if (!currentRow || !connected)
        return;
    // The running segment lives in the user's cells, which are advanced there, so the position
    // reached is read back before the next segment is built on it. LFO_c cannot do this, since its
    // output is the product of two segments, and keeps its own state instead.
    waveStepsLeft = *stepsOut;
    waveValue = *valueOut;
    waveSlope = *slopeOut;
    nextWaveSegment(stage + 1);
    writeWave();
}

void LFOSimp_c::seekPhase(double phase) {
    if (!canRun())
        return;
    // NaN becomes phase 0. This method changes the internal state alone; the caller writes the
    // segment out.
    const double p = clampNaNTo(phase, 0.0, 1.0, 0.0);
    const int32_t s = shape();
    if (s >= kNoise)
        seekRandomPhase(p, s == kNoise);
    else
        seekShapePhase(p, s);
}

void LFOSimp_c::seekRandomPhase(double phase, bool smooth) {
    // The factor just below 1 keeps phase 1 inside the last entry. Phase 0.1 gives c = 25.6: k is
    // 25, stage 26, and noise starts 60 percent of the way from value 25 to value 26 with 40
    // percent of the segment left. Sample-and-hold takes value 26 directly.
    const double c = phase * double(kRandomCount) * 0.999999999999;
    int32_t k = int32_t(c);
    clampInPlace(k, 0, kRandomCount - 1);
    stage = (k + 1) & (kRandomCount - 1);
    const float target = randomValue(stage);
    stageTarget = target;
    const float from = randomValue(k);
    const double within = c - double(k);
    waveValue = smooth ? float(from + within * (target - from)) : target;
    const float eighth = safeDivide(1.0f, rateHz()) * sampleRate * kNoiseSegmentsPerCycle;
    waveStepsLeft = stepCount(double(eighth) * (1.0 - within));
    waveSlope =
        smooth ? clampKeepNaN((target - waveValue) / float(waveStepsLeft), -1.0f, 1.0f) : 0.0f;
}

void LFOSimp_c::seekShapePhase(double phase, int32_t s) {
    const int32_t count = kBreakpointCount[s];
    const float cycleSteps = safeDivide(sampleRate, rateHz());
    const float factor = stepFactor();
    double c = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const Breakpoint& point = kBreakpoints[s][i];
        const float fraction = cycleFraction(point);
        // The last record ends at exactly 1, so rounding in the summed fractions cannot leave
        // phase 1 without a record.
        const double e = i == count - 1 ? 1.0 : c + double(fraction);
        // Zero-length records are passed over, and a phase on a boundary belongs to the record
        // that ends there.
        if (e > c && phase <= e) {
            // u is the part of the record already played. For an even triangle at phase 0.3,
            // record 1 spans 0.25 to 0.5, so u is 0.2 and the value falling from 1 to 0 stands at
            // 0.8. If the record has 250 steps, about 200 remain.
            const double u = clampKeepNaN((phase - c) / (e - c), 0.0, 1.0);
            stage = i;
            float x = stepCarry + cycleSteps * fraction * factor;
            if (!(x >= 0.0f))
                x = 0.0f;
            const int32_t n = x >= 1.0f ? stepCount(x) : 0;
            stepCarry = keptCarry(x - float(n));
            const int32_t steps = stepCount(double(n) * (1.0 - u));
            // The start level comes from the table, not from waveValue, which still belongs to the
            // position before the seek.
            const float from = i > 0 ? float(kBreakpoints[s][i - 1].level) * kLevelUnit : 0.0f;
            const float target = float(point.level) * kLevelUnit;
            stageTarget = target;
            waveValue = float(from + u * (target - from));
            waveSlope = clampKeepNaN((target - waveValue) / float(steps), -1.0f, 1.0f);
            waveStepsLeft = steps;
            return;
        }
        c = e;
    }
    nextShapeSegment(0);
}

void LFOSimp_c::setPhase(double phase) {
    if (!canRun() || !connected)
        return;
    seekPhase(phase);
    writeWave();
}

void LFOSimp_c::applyRateModulation(float r) {
    if (r == rateModulation)
        return;
    // Rescales the remaining steps by the ratio of new to old stepFactor. Going from 0 to 0.5
    // gives 0.5, so 100 steps become 50 and the slope doubles.
    const float g = std::exp2(2.0f * (rateModulation - r));
    // The end value must be taken before the step count changes, as the new slope aims at it.
    const float end = clampKeepNaN(waveValue + float(waveStepsLeft) * waveSlope, -1.0f, 1.0f);
    waveStepsLeft = stepCount(float(waveStepsLeft) * g + 0.5f);
    waveSlope = (end - waveValue) / float(waveStepsLeft);
    rateModulation = r;
    writeWave();
}

void LFO_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!defineCommonParameters(cell, rows, kVoiceColumns, divisionLists().voice, 7))
        return; // 7: " 1/4 "
    Parameter_c* row = parameterSet->getRow(0);
    row[kDelay].defineNumber("Delay", "sec", 4.0f, 0, 10000, 3, 0, 4);
    row[kAttack].defineNumber("Attack", "sec", 4.0f, 0, 10000, 3, 0, 4);
    // The maximum is one above the 10000 limit of the other two times and stands for infinity,
    // which is also the default.
    row[kDecay].defineNumber("Decay", "sec", 4.0f, 0, 10001, 3, 10001, 4);
    row[kDecay].setShowInfinityAtMax(true); // "oo": the decay never ends
    row[kPhase].defineNumber("Phase", "%", 0.0f, 0, 99, 2, 0, 0);
    row[kKeyTrack].defineNumber("KeyTrack", "%", 0.0f, -100, 100, 0, 0, 0);
    parameterSet->replicateFirstRow();
}

void LFO_c::endAmplitude() {
    amplitude = 0.0f;
    ampSlope = 0.0f;
    // A long hold at silence leaves the segment length to the wave. When it runs out, nextAmpStage
    // is again past the decay and returns here.
    ampStepsLeft = kHoldSteps;
}

void LFO_c::nextAmpStage(int32_t newStage) {
    if (!canRun())
        return;
    ampStage = newStage;
    if (ampStage > kAmpDecay) {
        endAmplitude();
        return;
    }
    float target = 0.0f;
    int32_t steps = 0;
    for (;;) {
        // Delay, attack and decay columns must stay adjacent and in AmpStage order for this index
        // to work.
        const Parameter_c& time = currentRow[kDelay + ampStage];
        // Delay and decay both aim at 0. After a legato note the amplitude is not reset, so the
        // delay then fades the old level out.
        target = ampStage == kAmpAttack ? 1.0f : 0.0f;
        if (time.isAtInfinity()) {
            // An infinite time holds the level reached.
            target = amplitude;
            steps = kHoldSteps;
            break;
        }
        const float x = time.getReal() * sampleRate;
        if (x >= 1.0f) {
            steps = stepCount(x);
            break;
        }
        // A stage shorter than one step is taken as a jump to its target. With delay and attack at
        // 0 the amplitude goes straight to 1 and the decay starts from there.
        ++ampStage;
        amplitude = target;
        if (ampStage > kAmpDecay) {
            endAmplitude();
            return;
        }
    }
    ampTarget = target;
    ampSlope = safeDivide(target - amplitude, float(steps));
    ampStepsLeft = steps;
}

void LFO_c::writeOutput() {
    waveSlope = clampKeepNaN(waveSlope, -1.01f, 1.01f);
    ampSlope = clampKeepNaN(ampSlope, -1.01f, 1.01f);
    // The shorter of the two segments sets the length, so neither bends inside the written one.
    const int32_t steps = std::max(std::min(waveStepsLeft, ampStepsLeft), 0);
    const float n = float(steps);
    const float v = amplitude * waveValue;
    const float g = clampKeepNaN(waveValue + n * waveSlope, -1.0f, 1.0f);
    const float h = clampKeepNaN(amplitude + n * ampSlope, 1e-6f, 1.0f);
    // The product of two lines is a curve; a straight line to its end value replaces it. A wave
    // falling from 1 to 0.5 in 50 steps while the amplitude rises from 0 to 0.5 gives (0.25 - 0) /
    // 50 = 0.005. Zero steps would divide by zero, hence the test.
    writeSegment(v, steps != 0 ? (h * g - v) / n : 0.0f, steps);
    // From here the internal state stands at the end of the written segment, ahead of the user;
    // setRateModulation depends on this when it steps back.
    waveStepsLeft -= steps;
    ampStepsLeft -= steps;
    waveValue = clampKeepNaN(waveValue + n * waveSlope, -1.01f, 1.01f);
    amplitude = clampKeepNaN(amplitude + n * ampSlope, -0.01f, 1.01f);
}

void LFO_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    startWave(part, note, legato, monoLegato);
    if (!currentRow || !connected)
        return;
    if (legato && monoLegato)
        return; // the LFO runs on
    if (!legato) {
        // The seek alone: a write through setPhase here would spend the seeked segment before
        // the amplitude joins it.
        if (shape() < kNoise)
            seekPhase(currentRow[kPhase].getReal());
        amplitude = 0.0f;
    }
    // Comes after the amplitude reset, because the stage's slope is computed from the current
    // amplitude.
    nextAmpStage(kAmpDelay);
    writeOutput();
}

void LFO_c::nextSegment() {
    if (!currentRow || !connected)
        return;
    // Just the segment that has run out is renewed; the other continues from where writeOutput
    // left it.
    if (ampStepsLeft <= 0)
        nextAmpStage(ampStage + 1);
    if (waveStepsLeft <= 0)
        nextWaveSegment(stage + 1);
    writeOutput();
}

void LFO_c::setPhase(double phase) {
    if (!canRun() || !connected)
        return;
    seekPhase(phase);
    // Full amplitude on a long hold, so the chosen phase is output without waiting for delay and
    // attack.
    amplitude = 1.0f;
    ampStepsLeft = kHoldSteps;
    ampSlope = 0.0f;
    writeOutput();
}

void LFO_c::kill() {
    Modulator_c::kill();
    if (!connected)
        return;
    // The wave ran on internally past the user's position: without this the output would jump
    // back to it after the ramp.
    waveStepsLeft = 0;
    waveValue = 0.0f;
}

void LFO_c::setRateModulation(float r) {
    // A non-finite value is refused here because it would spread through the step factor, and
    // changes below 0.001 leave the running segment alone.
    if (!connected || !std::isfinite(r) || std::fabs(r - rateModulation) < 0.001f)
        return;
    waveSlope = clampKeepNaN(waveSlope, -1.0f, 1.0f);
    ampSlope = clampKeepNaN(ampSlope, -1.0f, 1.0f);
    // The steps the user still has to play. With 30 of 50 left, both segments go back 30 steps, to
    // the state after step 20.
    const int32_t d = *stepsOut;
    if (d <= 0)
        return;
    // Back to the user's position in both internal segments.
    waveStepsLeft = addSteps(waveStepsLeft, d);
    ampStepsLeft = addSteps(ampStepsLeft, d);
    waveValue = clampKeepNaN(waveValue - waveSlope * float(d), -2.05f, 2.05f);
    amplitude = clampKeepNaN(amplitude - ampSlope * float(d), -2.05f, 2.05f);
    // Changes the length of the wave alone; the amplitude times are not affected. It also writes
    // the bare wave to the user, so writeOutput must follow to replace that with the product.
    applyRateModulation(r);
    writeOutput();
}

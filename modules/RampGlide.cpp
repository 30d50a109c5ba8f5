// The glide's start value, ramp length and hold.
#include "modules/RampGlide.h"

#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"

#include <algorithm>
#include <cmath>

namespace {

const char kModeList[] = "Off HeldOn  Bend";
const char kConstList[] = "TimeRate";

} // namespace

int32_t RampGlide_c::memoryRow(int32_t row) {
    return std::clamp(row, 0, kMemoryRows - 1);
}

void RampGlide_c::setPreviousNote(int32_t row, int32_t note, bool keyHeld) {
    row = memoryRow(row);
    previousNote[row] = note;
    previousKeyHeld[row] = keyHeld;
}

int32_t RampGlide_c::getPreviousNote(int32_t row) const {
    return previousNote[memoryRow(row)];
}

bool RampGlide_c::isPreviousKeyHeld(int32_t row) const {
    return previousKeyHeld[memoryRow(row)];
}

void RampGlide_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumns))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[kMode].defineList("Glide Mode", "", kOff, kBendMode, 4, kOff, kModeList, nullptr);
    row[kBend].defineNumber("Bend", "semi", 0.0f, -48, 48, 0, 0, 0);
    row[kTime].defineNumber("Time", "sec", 4.0f, 1, 1200, 3, 30, 0);
    row[kConst].defineList("Const", "", kConstTime, kConstRate, 4, kConstTime, kConstList, nullptr);
    parameterSet->replicateFirstRow();
}

void RampGlide_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    Modulator_c::noteOn(part, note, legato, monoLegato);
    if (!currentRow || !connected)
        return;
    finished = 0;
    keyTimeFactor = 1.0f;
    velocityTimeFactor = 1.0f;

    const int32_t row = memoryRow(currentPart);
    const int32_t previous = previousNote[row];
    // In floats: an interval under 48 semitones must not truncate to no glide at all. Both
    // notes are at least 0 here, so the difference cannot overflow.
    const float interval =
        previous < 0 ? 0.0f : float(previous - currentNote.key) / kSemitonesPerUnit;

    const int32_t mode = currentRow[kMode].getValue();
    float start = 0.0f;
    switch (mode) {
    case kHeld:
        if (!previousKeyHeld[row])
            break;
        [[fallthrough]];
    case kOn:
        start = legato ? currentValue() + interval : interval;
        break;
    case kBendMode:
        start = currentRow[kBend].getReal() / kSemitonesPerUnit;
        break;
    default:
        break;
    }
    start = clampKeepNaN(start, -1.0f, 1.0f);

    float seconds = currentRow[kTime].getReal();
    // "Time" is then the time of a 48-semitone glide: an octave takes a quarter of it.
    if ((mode == kHeld || mode == kOn) && currentRow[kConst].getValue() == kConstRate)
        seconds *= std::fabs(interval);
    // The module's rate is the control rate: steps to the nearest whole one, at least one.
    const int32_t steps = stepCount(sampleRate * seconds + 0.5f);
    writeSegment(start, -safeDivide(start, float(steps)), steps);
}

void RampGlide_c::nextSegment() {
    if (!connected)
        return;
    writeSlope(0.0f, kHoldSteps);
}

// The modulator segment contract, curved envelope stages and the attack-decay-fade-release
// envelope.
#include "modules/Modulator.h"

#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"
#include "framework/core/Rates.h"

#include <bit>
#include <cmath>

// Plays an envelope as straight segments written into three locations its user owns. A note event
// starts a stage, and each later nextSegment call moves on to the next sub-segment or stage.
// startStage does the central work: it starts from the value the user has reached, takes a
// duration from stageSeconds and, with kLogDecay on, lets buildCurve split the stage. nextSegment
// first lands the value on the level aimed at, then uses up the curve before it changes stage.
// connectOutputs must come first: until it has set connected, the envelope and kill write nothing.
void Modulator_c::connectOutputs(float* value, float* slope, int32_t* steps) {
    if (!value || !slope || !steps)
        return;
    valueOut = value;
    slopeOut = slope;
    stepsOut = steps;
    writeSegment(0.0f, 0.0f, kHoldSteps);
    connected = true;
}

void Modulator_c::kill() {
    if (!connected)
        return;
    // 99 lies outside kAttack..kRelease, so nextSegment switches the envelope off after the ramp.
    // It tests this stage before it looks at the curve, which may still hold unplayed
    // sub-segments.
    stage = kKillStage;
    stageTarget = 0.0f;
    // Rounded to the nearest control step; at least one, so the ramp always ends.
    const int32_t steps = stepCount(sampleRate * kKillSeconds + 0.5f);
    writeSlope(safeDivide(-currentValue(), float(steps)), steps);
}

void Modulator_c::setSampleRate(float rate) {
    // From here on sampleRate counts control steps per second, so seconds times sampleRate is a
    // step count: a host rate of 48000 gives 6000, and the 5 ms kill ramp 30 steps.
    Part_c::setSampleRate(rate * (1.0f / float(kControlTick)));
}

void Envelope_c::scaleTimeByModulation(float* seconds, int32_t index) {
    const int32_t* word = noteStateWord(index);
    if (!seconds || !word)
        return;
    float x = std::bit_cast<float>(*word);
    if (!std::isfinite(x))
        x = 0.0f;
    // The clamp bounds the factor to about 1/16..16. An input of 1 gives b = 0.5 and a quarter of
    // the time; -2 gives b = -1 and about 16 times.
    const float b = clampKeepNaN(x * 0.5f, -1.0f, 1.0f);
    // About 2^(-4 b): a fourth power of a cubic keeps exp2 off the note start.
    const float y = float(1.0 - 0.695218770961068 * b + 0.2480732860777168 * b * b -
                          0.05362607007876781 * b * b * b);
    *seconds *= (y * y) * (y * y);
    if (*seconds < 0.0f)
        *seconds = 0.0f;
}

void Envelope_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    // Taken before the base noteOn, so that the test sees the state the previous note left.
    const bool continuing = playing && monoLegato;
    Modulator_c::noteOn(part, note, legato, monoLegato);
    if (!continuing)
        clearCurve();
}

const Envelope_c::CurveSegment& Envelope_c::getCurveSegment(int32_t i) const {
    // Any index is accepted, but slots from curveCount on may hold sub-segments of an earlier
    // curve.
    clampInPlace(i, 0, kMaxCurveSegments - 1);
    return curveSegments[i];
}

void Envelope_c::buildCurve(float target, int32_t totalSteps, float curve, float* slope,
                            int32_t* steps) {
    clearCurve();
    const int32_t minSteps = int32_t(sampleRate * 0.0125f); // control steps in 12.5 ms
    // With less than one control step in 12.5 ms the curve stays empty, and the caller's straight
    // slope and steps remain in force.
    if (minSteps < 1)
        return;
    const float start = currentValue();
    // The added 1 keeps the ratio usable when a level is 0. Levels within about 1% by this measure
    // get a single sub-segment: 0.5 to 0.505 gives 0.997.
    const float q = safeDivide(start + 1.0f, target + 1.0f);
    int32_t count = 1;
    if (q < 0.99f || q > 1.01f) {
        // totalSteps / minSteps is at most 2^31 / 1: the float sum converts safely.
        count = int32_t(float(totalSteps) / float(minSteps) + 0.5f);
        // At 6000 control steps per second minSteps is 75: a stage of 750 steps gets 10
        // sub-segments, one of 6000 would get 80 and is held to the array's 32.
        clampInPlace(count, 1, kMaxCurveSegments);
    }
    // The curve must lie strictly between 0 and 2, or the exponent is not positive. 1 is a
    // straight line, and values equally far from 1 bend by the same amount in opposite directions.
    const float exponent = curve <= 1.0f ? curve : 2.0f - curve;
    const float r = 1.0f / exponent;
    float previous = start;
    int32_t given = 0;
    for (int32_t u = 0; u < count; ++u) {
        // The last point is 0.999999, not 1: the stage stops just short of its target.
        const float v = float(u + 1) * (0.999999f / float(count));
        // Below 1 the stage moves fast first, above 1 slowly first. Halfway (v = 0.5), curve 0.5
        // has covered 0.75 of the distance and curve 1.5 only 0.25, both with r = 2.
        const float covered = curve <= 1.0f ? 1.0f - std::pow(1.0f - v, r) : std::pow(v, r);
        const float level = start + covered * (target - start);
        // Sharing out what is left, not a fixed quotient, makes the counts add up to totalSteps:
        // 100 steps over 3 sub-segments give 33, 33 and 34.
        int32_t n = (totalSteps - given) / (count - u);
        if (n < 1)
            n = 1;
        given += n;
        curveSegments[u] = CurveSegment{level, (level - previous) / float(n), n};
        previous = level;
    }
    curveCount = count;
    curveIndex = 0;
    *slope = curveSegments[0].slope;
    *steps = curveSegments[0].steps;
}

bool Envelope_c::nextCurveSegment(float* slope, int32_t* steps) {
    // Advances even without a curve; the range test then fails and the caller goes on to its stage
    // logic.
    ++curveIndex;
    if (curveIndex >= 0 && curveIndex < curveCount) {
        *slope = curveSegments[curveIndex].slope;
        *steps = curveSegments[curveIndex].steps;
        return true;
    }
    *slope = 0.0f;
    *steps = 0;
    return false;
}

void Envelope_c::enterCurveAtLevel(float start, float level) {
    if (curveCount <= 0)
        return;
    float spanStart = start;
    for (int32_t u = 0; u < curveCount; ++u) {
        CurveSegment& segment = curveSegments[u];
        const float spanEnd = segment.level;
        const bool inside =
            (spanStart <= level && level <= spanEnd) || (spanEnd <= level && level <= spanStart);
        // The slope stays and only the steps already covered are dropped. In a sub-segment from
        // 1.0 to 0.6 over 40 steps, level 0.7 gives k = 0.75 and leaves 10 steps, which end at
        // 0.6.
        if (inside) {
            float k;
            if (spanEnd == spanStart)
                k = std::fabs(segment.slope) > 1e-10f ? 1.0f : 0.0f;
            else
                k = std::fmin((level - spanStart) / (spanEnd - spanStart), 1.0f);
            curveIndex = u;
            segment.steps -= int32_t(float(segment.steps) * k);
            if (segment.steps < 1)
                segment.steps = 1;
            writeSegment(level, segment.slope, segment.steps);
            return;
        }
        spanStart = spanEnd;
    }
    // A level outside every span, such as one below the curve's last point, plays one step of the
    // last sub-segment; the next renewal then finds the curve used up.
    curveIndex = curveCount - 1;
    writeSegment(level, curveSegments[curveIndex].slope, 1);
}

void EnvADSFR_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumns))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
    row[kAttackTime].defineNumber("A Time", "sec", 4.0f, 1, 10000, 3, 1, 0);
    row[kDecayTime].defineNumber("D Time", "sec", 4.0f, 1, 10000, 3, 1, 0);
    row[kSustainLevel].defineNumber("S Level", "", 2.0f, 0, 1000, 3, 1000, 0);
    row[kFadeTime].defineNumber("F Time", "", 0.0f, -1000, 1000, 2, 0, 0);
    row[kReleaseTime].defineNumber("R Time", "sec", 4.0f, 1, 10000, 3, 4, 0);
    row[kPitchScale].defineNumber("Pitch Scal", "%", 0.0f, -100, 100, 0, 0, 0);
    row[kVelocityScale].defineNumber("Veloc.Scal", "%", 0.0f, -100, 100, 0, 0, 0);
    row[kVelocityAttack].defineOnOff("Velocity Attack", 1);
    row[kLogDecay].defineOnOff("Log Decay", 1);
    row[kAttackCurve].defineNumber("A c", "", 0.0f, 15, 185, 2, 71, 0);
    row[kDecayCurve].defineNumber("D c", "", 0.0f, 15, 185, 2, 33, 0);
    row[kFadeCurve].defineNumber("F c", "", 0.0f, 15, 185, 2, 90, 0);
    row[kReleaseCurve].defineNumber("R c", "", 0.0f, 15, 185, 2, 33, 0);
    row[kSync].defineOnOff("Sync", 0);
    row[kAttackSync].defineNumber("ASync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    row[kDecaySync].defineNumber("DSync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    row[kFadeSync].defineNumber("FSync", "16th", 0.0f, -9600, 9600, 2, 0, 0);
    row[kReleaseSync].defineNumber("RSync", "16th", 0.0f, 0, 9600, 2, 100, 0);
    parameterSet->replicateFirstRow();
}

void EnvADSFR_c::noteOn(int32_t part, Note_c note, bool legato, bool monoLegato) {
    const bool continuing = playing && monoLegato;
    Envelope_c::noteOn(part, note, legato, monoLegato);
    if (!currentRow || !connected)
        return;
    keyTimeFactor = applyKeyFollow(1.0f, -real(kPitchScale) * 0.01f);
    // The lower bound keeps the factor above 0, since the attack time is divided by it.
    velocityTimeFactor =
        clampKeepNaN(applyVelocity(1.0f, real(kVelocityScale) * 0.01f), 1e-7f, 1e6f);
    // A legato note keeps its level, so its attack rises from there.
    if (!legato)
        writeValue(0.0f);
    if (continuing)
        return; // the new time factors apply from the next stage
    finished = 0;
    startStage(kAttack);
}

void EnvADSFR_c::noteOff() {
    Envelope_c::noteOff();
    if (!connected)
        return;
    // An envelope that has ended gets a fresh hold and no release.
    if (finished) {
        *stepsOut = kHoldSteps;
        return;
    }
    // Must be set before startStage, which reads it. A release out of the fade instead falls from
    // the current level over the whole release time.
    releasedEarly = stage == kAttack || stage == kDecay;
    startStage(kRelease);
}

float EnvADSFR_c::stageSeconds(int32_t newStage) {
    // Synced times bypass the key, velocity and modulation factors. The sign of kFadeSync is only
    // a direction, hence the fabs. newStage indexes the table, so it must be kAttack..kRelease.
    if (on(kSync)) {
        static constexpr Column kSyncColumns[] = {kAttackSync, kDecaySync, kFadeSync, kReleaseSync};
        return sixteenthsToSeconds(std::fabs(real(kSyncColumns[newStage])));
    }
    float seconds = 0.0f;
    switch (newStage) {
    case kAttack:
        // The attack divides by the velocity factor where the other stages multiply: a factor of 2
        // halves the attack but doubles a release.
        seconds = safeDivide(real(kAttackTime) * keyTimeFactor, velocityTimeFactor);
        scaleTimeByModulation(&seconds, 0);
        break;
    case kDecay:
        // This reset lasts into the fade and release, so velocity then affects the attack alone. A
        // note released during its attack skips it, and its release still uses the factor.
        if (on(kVelocityAttack))
            velocityTimeFactor = 1.0f;
        seconds = real(kDecayTime) * keyTimeFactor * velocityTimeFactor;
        scaleTimeByModulation(&seconds, 1);
        break;
    case kFade:
        // Otherwise a larger magnitude means a faster fade: a real value of 4 gives 6.01 s before
        // scaling.
        if (value(kFadeTime) == 0)
            seconds = kEndlessFade;
        else
            seconds = (10.01f - std::fabs(real(kFadeTime))) * keyTimeFactor * velocityTimeFactor;
        break;
    default:
        seconds = real(kReleaseTime) * keyTimeFactor * velocityTimeFactor;
        scaleTimeByModulation(&seconds, 2);
        break;
    }
    return seconds;
}

void EnvADSFR_c::startStage(int32_t newStage) {
    if (!connected || !currentRow)
        return;
    // Read before the value may be set to 1.0 below; it is the level an early release has to
    // return to.
    const float startLevel = currentValue();
    stage = newStage;
    // A leftover curve would make landOnSegmentEnd jump to a level of the previous stage.
    clearCurve();
    const bool fromTop = newStage == kRelease && releasedEarly;
    if (fromTop)
        writeValue(1.0f);

    // The sign picks the fade's direction: positive rises to 1, negative falls to 0, and 0 stays
    // at the sustain level.
    const int32_t fadeValue = value(on(kSync) ? kFadeSync : kFadeTime);
    float target = 0.0f;
    switch (newStage) {
    case kAttack:
        target = 1.0f;
        break;
    case kDecay:
        target = real(kSustainLevel);
        break;
    case kFade:
        target = fadeValue == 0 ? real(kSustainLevel) : (fadeValue > 0 ? 1.0f : 0.0f);
        break;
    default:
        break;
    }
    stageTarget = target;

    int32_t steps = stepCount(sampleRate * stageSeconds(newStage));
    // stepCount returns at least 1, so this never divides by 0.
    float slope = (target - currentValue()) / float(steps);
    // A silent level with no fade to raise it ends the envelope here instead of being held until
    // the note is released.
    if (newStage == kFade && std::fabs(currentValue()) < kSilent && fadeValue == 0) {
        enterOffStage();
        return;
    }
    const bool curved = on(kLogDecay);
    if (curved) {
        static constexpr Column kCurveColumns[] = {kAttackCurve, kDecayCurve, kFadeCurve,
                                                   kReleaseCurve};
        buildCurve(target, steps, real(kCurveColumns[newStage]), &slope, &steps);
    }
    writeSlope(slope, steps);
    // For an early release, slope and steps describe a full fall from 1.0. Without a curve, 1000
    // steps and a level of 0.4 leave 400 steps at the same slope.
    if (!fromTop)
        return;
    // The release runs on from the level reached at the rate of a full release from 1.0.
    if (curved && curveCount > 0)
        enterCurveAtLevel(1.0f, startLevel);
    else
        writeSegment(startLevel, slope, stepCount(startLevel * float(steps)));
}

void EnvADSFR_c::nextSegment() {
    if (!connected || !currentRow)
        return;
    if (stage == kKillStage) {
        enterOffStage();
        return;
    }
    // Has to precede nextCurveSegment, which advances curveIndex past the sub-segment that just
    // ended. startStage also takes the landed value as its start.
    landOnSegmentEnd();
    float slope = 0.0f;
    int32_t steps = 0;
    if (on(kLogDecay) && nextCurveSegment(&slope, &steps)) {
        writeSlope(slope, steps);
        return;
    }
    switch (stage) {
    case kAttack:
        startStage(kDecay);
        break;
    case kDecay:
        startStage(kFade);
        break;
    case kFade:
        // A curved fade to 0 stops a few millionths above it, well under kSilent, and so ends
        // here; any other level is held until a note event or a kill.
        if (std::fabs(currentValue()) < kSilent)
            enterOffStage();
        else
            writeSlope(0.0f, kHoldSteps);
        break;
    default:
        enterOffStage();
        break;
    }
}

void EnvADSFR_c::landOnSegmentEnd() {
    // The user reached this level by adding thousands of float increments, which after a long
    // stage leaves it a few 1e-4 off: a fall to 0 would never count as silent.
    if (stage < kAttack || stage > kRelease)
        return;
    if (curveIndex >= 0 && curveIndex < curveCount)
        writeValue(curveSegments[curveIndex].level);
    else
        writeValue(stageTarget);
}

void EnvADSFR_c::enterOffStage() {
    if (!connected)
        return;
    stage = kOff;
    writeSegment(0.0f, 0.0f, kHoldSteps);
    // Makes a later noteOff renew the hold instead of starting a release from 0.
    finished = 1;
}

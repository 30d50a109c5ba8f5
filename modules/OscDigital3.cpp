// The wavetable oscillator's note start and block render.
#include "modules/OscDigital3.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"
#include "modules/WaveROM3.h"

#include <algorithm>
#include <bit>
#include <cmath>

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
    // step's increment and table mapping: the same inputs give the same values.
    uint32_t lastPitch = 0, lastPulseWidth = 0;
    bool known = false;
    float inc = 0.0f;
    TableRead r{};
    for (int32_t start = 0; start < count; start += kControlTick) {
        const int32_t k = start / kControlTick;
        const uint32_t pitchBits = std::bit_cast<uint32_t>(pitchBuffer[k]);
        const uint32_t widthBits = std::bit_cast<uint32_t>(pulseWidthBuffer[k]);
        if (!known || pitchBits != lastPitch || widthBits != lastPulseWidth) {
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
                if (band != before)
                    table = bank->mixTable(band);
            }
            // (1 + c1 p + c2 p^2 + c3 p^3)^4 stands for 2^(4p), within about 11 cents.
            const float q = 1.0f + 0.695218770961068f * p + 0.2480732860777168f * p * p +
                            0.05362607007876781f * p * p * p;
            const float q2 = q * q;
            inc = q2 * q2 * rowIncrement;
            // Never below 0 (q^4 and the note's increment are not): the table read relies on it.
            if (!std::isfinite(inc) || !(inc >= 0.0f))
                inc = 0.0f;
            // No more than one period per sample: the pitch drops by octaves instead. A finite
            // float is below 2^128, so the loop is bounded.
            for (int32_t h = 0; h < 128 && inc > kTableLength; ++h)
                inc *= 0.5f;
            const float w = clampNaNTo(pulseWidthBuffer[k] * 0.95f + pulseBase, 0.05f, 1.95f, 1.0f);
            // Computed in float, widened once per step for the double phase.
            r = TableRead{table, 512.0f * w, 1.0f / w, 1.0f / (2.0f - w), 0.0f};
        }
        r.table = table;
        r.amplitude = amplitudeBuffer[k];

        // The phases first: only they carry from sample to sample, so the samples that read
        // them run side by side.
        const int32_t n = std::min(kControlTick, count - start);
        double phases[kControlTick];
        for (int32_t t = 0; t < n; ++t) {
            if (phase > kTableLength)
                phase -= kTableLength;
            phases[t] = phase;
            phase += inc;
        }
        float* const o = out + start;
        for (int32_t t = 0; t < n; ++t)
            r.addSample(phases[t], o[t]);
    }

    rowPhase[row] = phase;
    rowTableStep[row] = step;
    tableBand = band;
    buffer->closeMonoWrite();
    return false;
}

double OscDigital3_c::getRowPhase(int32_t row) const {
    return rowPhase[std::clamp(row, 0, kRows - 1)];
}

int32_t OscDigital3_c::getRowTableStep(int32_t row) const {
    return rowTableStep[std::clamp(row, 0, kRows - 1)];
}

// The wavetable oscillator's note start and block render.
#include "modules/OscDigital3.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"
#include "modules/WaveROM3.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTableLength = float(WaveROM3_c::kTableLength);
constexpr int32_t kStepsPerSemitone3 = 3; // a table step is 3 semitones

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
    // A bank that is not ready answers nothing: the note plays the table it had, unscaled.
    float multiplier = 1.0f;
    waveBank->getWaveBand(currentPart, noteNumber, &tableBand, &multiplier);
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
    const int32_t notePlayed = noteNumber;
    const int32_t part = currentPart;
    WaveROM3C_c* const bank = waveBank;

    for (int32_t start = 0; start < count; start += kControlTick) {
        const int32_t k = start / kControlTick;
        const float a = amplitudeBuffer[k];
        // A NaN input plays unmodulated: the render turns p and w into table indices.
        const float p = clampNaNTo(pitchBuffer[k], -1.0f, 1.0f, 0.0f);
        // 16.01, not 16: exact multiples of 1/16 land on their own step.
        const int32_t s = int32_t(p * 16.01f);
        if (s != step) {
            step = s;
            float ignored = 1.0f;
            bank->getWaveBand(part, notePlayed + kStepsPerSemitone3 * s, &band, &ignored);
        }
        const float* table = bank->mixTable(band);
        // (1 + c1 p + c2 p^2 + c3 p^3)^4 stands for 2^(4p), within about 11 cents.
        const float q = 1.0f + 0.695218770961068f * p + 0.2480732860777168f * p * p +
                        0.05362607007876781f * p * p * p;
        const float q2 = q * q;
        float inc = q2 * q2 * rowIncrement;
        if (!std::isfinite(inc))
            inc = 0.0f;
        // No more than one period per sample: the pitch drops by octaves instead. A finite float
        // is below 2^128, so the loop is bounded.
        for (int32_t h = 0; h < 128 && inc > kTableLength; ++h)
            inc *= 0.5f;
        const float w = clampNaNTo(pulseWidthBuffer[k] * 0.95f + pulseBase, 0.05f, 1.95f, 1.0f);
        // Computed in float, widened once per step for the double phase.
        const double rA = 1.0f / w;
        const double rB = 1.0f / (2.0f - w);
        const double split = 512.0f * w;

        const int32_t end = std::min(start + kControlTick, count);
        for (int32_t i = start; i < end; ++i) {
            if (phase > kTableLength)
                phase -= kTableLength;
            // The first half of the table takes the fraction w / 2 of the period.
            const double m = phase < split ? phase * rA : (phase - split) * rB + 512.0;
            int32_t j = int32_t(m);
            j -= double(j) > m; // floor, for a phase below 0
            const float f = float(m - double(j));
            const float sample = table[j & WaveROM3_c::kTableMask] * (1.0f - f) +
                                 f * table[(j + 1) & WaveROM3_c::kTableMask];
            out[i] += sample * a;
            phase += inc;
        }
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

// Wavetable oscillator: pitch measured from zero crossings, table choice under pitch modulation,
// what folds back of high notes, phase wrap, legato and free-run starts, pulse-width shaping, and
// inputs it must survive.
#include "framework/engine/InBuffer2.h"
#include "framework/engine/NoteFreqTable.h"
#include "modules/OscDigital3.h"
#include "modules/WaveROM3.h"
#include "platform/os/CpuFeatures.h"
#include "tests/support/Spectrum.h"
#include "tests/support/Tones.h"
#include "tests/support/Tunings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kBlock = kChunkFrames;
constexpr int32_t kSteps = kBlock / kControlTick;
constexpr float kRate = 44100.0f;
constexpr float kZero[1] = {0.0f};
enum Wave { kSine = 0, kSawtooth = 2 };

class FakeOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c* module, int32_t, int32_t column) override {
        module->applyParameter(column);
    }
};

// One oscillator on one bank, with the voice's control buffers held at constant values.
struct Rig {
    FakeOwner owner;
    ParaSetCell bankCell, oscCell;
    WaveROM3C_c bank;
    OscDigital3_c osc;
    InBuffer2_c out;
    float amplitude[kSteps], pitch[kSteps], pulseWidth[kSteps];

    explicit Rig(float oscRate = kRate, bool connect = true) {
        bank.attach(&owner, nullptr);
        bank.init(true);
        bank.defineParameters(bankCell, 1);
        wave(kSine, 0);
        osc.defineParameters(oscCell, 1);
        osc.attach(&owner, nullptr);
        osc.setSampleRate(oscRate);
        controls(1.0f, 0.0f, 1.0f);
        if (connect)
            osc.setInputs(&bank, amplitude, pitch, pulseWidth, nullptr);
        out.setup("osc", kBlock, 1, kZero, 1, false, false);
        osc.setOutputBuffer(0, &out, 0);
    }
    // The bank plays one wave at one range.
    void wave(int32_t w, int32_t range) {
        bank.setParameterValue(0, WaveROM3C_c::kWave1, w);
        bank.setParameterValue(0, WaveROM3C_c::kRange1, range);
        bank.setParameterValue(0, WaveROM3C_c::kRange2, range);
        bank.setParameterValue(0, WaveROM3C_c::kBalance, 0);
    }
    void controls(float a, float p, float pw) {
        std::fill(amplitude, amplitude + kSteps, a);
        std::fill(pitch, pitch + kSteps, p);
        std::fill(pulseWidth, pulseWidth + kSteps, pw);
    }
    void start(int32_t key = 60, bool legato = false) {
        osc.startNote(0, Note_c(key, 100), legato);
    }
    std::vector<float> play(int32_t samples) {
        std::vector<float> sound;
        while (int32_t(sound.size()) < samples) {
            const int32_t n = std::min(kBlock, samples - int32_t(sound.size()));
            out.beginBlock(n);
            EXPECT_FALSE(osc.render(n));
            const float* s = out.slot(0);
            sound.insert(sound.end(), s, s + n);
        }
        return sound;
    }
    const float* played() { return bank.mixTable(osc.getTableBand()); }
};

// With the equal-tempered tuning table every key plays its own note; the bank's tables are built
// for the rig's rate.
struct TunedRig : Rig {
    explicit TunedRig(float rate) : Rig(rate) {
        tuning.defineGlobalParameters(tuningCell);
        osc.attach(&owner, &tuning);
        bank.setSampleRate(rate);
    }
    ParaSetCell tuningCell;
    NoteFreqTable_c tuning;
};

TEST(OscDigital3, PitchFromZeroCrossings) {
    struct Case {
        int32_t key, range;
        float p;
        double toleranceCents;
    };
    // Without a tuning table every key plays 440 Hz, times 2^range and about 2^(4p).
    const Case cases[] = {{60, 0, 0.0f, 0.5},    {30, 0, 0.0f, 0.5},      {90, 0, 0.0f, 0.5},
                          {60, -2, 0.0f, 0.5},   {60, 1, 0.0f, 0.5},      {60, 0, 0.25f, 12.0},
                          {60, 0, -0.25f, 12.0}, {60, 0, 0.5f, 12.0},     {60, -1, 0.75f, 12.0},
                          {60, 0, -1.0f, 12.0},  {60, 0, 1.0f / 16, 12.0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.wave(kSine, c.range);
        rig.controls(1.0f, c.p, 1.0f);
        rig.start(c.key);
        EXPECT_EQ(rig.osc.getNoteNumber(), 60);
        const double want = 440.0 * std::exp2(double(c.range) + 4.0 * double(c.p));
        const double got = measuredHz(rig.play(int32_t(kRate)), kRate);
        EXPECT_NEAR(cents(got, want), 0.0, c.toleranceCents)
            << "key " << c.key << " range " << c.range << " p " << c.p << ": " << got << " Hz";
    }
}

// Energy that is no harmonic of f0 (aliases), in dB below the fundamental: the signal less its
// least-squares fit by every harmonic below half the rate.
double nonHarmonicDb(const std::vector<float>& s, double f0, double rate) {
    const int32_t harmonics = int32_t(0.5 * rate / f0);
    const int32_t n = 2 * harmonics + 1; // a constant, then a cosine and a sine per harmonic
    const auto basis = [&](int32_t j, size_t i) {
        if (j == 0)
            return 1.0;
        const double w = 2.0 * std::numbers::pi * f0 * double((j + 1) / 2) * double(i) / rate;
        return j % 2 ? std::cos(w) : std::sin(w);
    };
    // Normal equations, solved by elimination with partial pivoting.
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0.0));
    std::vector<double> b(n);
    for (size_t i = 0; i < s.size(); ++i) {
        for (int32_t j = 0; j < n; ++j)
            b[j] = basis(j, i);
        for (int32_t r = 0; r < n; ++r) {
            for (int32_t c = 0; c < n; ++c)
                m[r][c] += b[r] * b[c];
            m[r][n] += b[r] * double(s[i]);
        }
    }
    for (int32_t c = 0; c < n; ++c) {
        int32_t pivot = c;
        for (int32_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        std::swap(m[c], m[pivot]);
        for (int32_t r = 0; r < n; ++r) {
            if (r == c)
                continue;
            const double k = m[r][c] / m[c][c];
            for (int32_t k2 = c; k2 <= n; ++k2)
                m[r][k2] -= k * m[c][k2];
        }
    }
    std::vector<double> coefficient(n);
    for (int32_t j = 0; j < n; ++j)
        coefficient[j] = m[j][n] / m[j][j];
    double residual = 0.0;
    for (size_t i = 0; i < s.size(); ++i) {
        double fit = 0.0;
        for (int32_t j = 0; j < n; ++j)
            fit += coefficient[j] * basis(j, i);
        residual += (double(s[i]) - fit) * (double(s[i]) - fit);
    }
    const double fundamental =
        0.5 * (coefficient[1] * coefficient[1] + coefficient[2] * coefficient[2]);
    return 10.0 * std::log10(residual / double(s.size()) / fundamental);
}

// With the tuning table every note plays the table of its own band, so a sawtooth high up the
// keyboard keeps its aliases far below the fundamental.
TEST(OscDigital3, HighSawtoothKeepsItsAliasesFarDown) {
    const struct {
        int32_t key, cent; // about 2 kHz and 5 kHz
    } notes[] = {{95, 21}, {111, 8}};
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const auto& note : notes) {
            TunedRig rig(rate);
            rig.wave(kSawtooth, 0);
            rig.osc.setParameterValue(0, OscDigital3_c::kCent, note.cent);
            rig.start(note.key);
            const double f0 = double(rig.osc.getBaseIncrement()) * double(rate) / 1024.0;
            ASSERT_NEAR(f0, note.key == 95 ? 2000.0 : 5000.0, 5.0);
            const double db = nonHarmonicDb(rig.play(8192), f0, double(rate));
            EXPECT_LT(db, -80.0) << f0 << " Hz at " << rate << " Hz";
            RecordProperty("nonHarmonicDb_" + std::to_string(int(f0)) + "_" +
                               std::to_string(int(rate)),
                           std::to_string(db));
        }
    }
}

// The frequency a note is played at, from the increment the render takes for a pitch input p:
// the polynomial's 2^(4p), halved while above one period per sample.
double playedHz(const OscDigital3_c& osc, float p, double rate) {
    const float q = 1.0f + 0.695218770961068f * p + 0.2480732860777168f * p * p +
                    0.05362607007876781f * p * p * p;
    float inc = q * q * q * q * osc.getBaseIncrement();
    while (inc > 1024.0f)
        inc *= 0.5f;
    return double(inc) * rate / 1024.0;
}

// Notes reached by the key, the footage, "Cent" and the pitch input, up to the tables above
// note 113 and up to just below a 3-semitone step, at the rates a host runs: every component
// that is no harmonic of the note lies 45 dB or more below the strongest harmonic. A note too
// high for any harmonic to fit plays nothing rather than a fold; one well below half the rate
// still sounds.
TEST(OscDigital3, EveryNoteReachedStaysBandLimited) {
    struct Case {
        int32_t key, range1, range2, cent;
        float p;
    };
    const float belowStep1 = 0.0624f; // just under 3 semitones up
    const float bend2 = 2.0f / 48.0f;
    const Case cases[] = {
        {99, 2, 2, 0, 0.0f},        // 2': 9956 Hz
        {111, 0, 0, 0, belowStep1}, // band 24 and above
        {113, 1, 1, 0, belowStep1},
        {120, 0, 0, 100, belowStep1},
        {127, 0, 0, 0, 0.0f},
        {127, 0, 0, 100, 0.0f},
        {127, 1, 1, 0, 0.0f},
        {100, 2, 2, 0, 0.3124f},
        {60, 2, 2, 0, 0.9f},
        {90, 2, 2, 0, 1.0f},
        {127, 2, 2, 100, 1.0f},
        // The higher wave of a mix, read from the table 24 and 36 semitones above its note's.
        {100, 0, 2, 0, 0.0f},
        {96, -1, 2, 0, 0.0f},
        // Notes of the low bands, bent up 2 semitones or raised by "Cent": their tables hold
        // harmonics up to 0.475 of the rate at the note they were built for, under a semitone
        // of room.
        {41, 0, 0, 0, bend2},
        {62, 0, 0, 0, bend2},
        {83, 0, 0, 0, bend2},
        {104, 0, 0, 0, bend2},
        {104, 1, 1, 0, bend2},
        {92, 2, 2, 0, bend2},
        {62, 0, 0, 99, bend2},
        {83, 0, 0, 99, bend2},
        {104, 0, 0, 99, bend2},
    };
    const struct {
        int32_t wave;
        bool fundamental;
    } waves[] = {{kSawtooth, true}, {3, true}, {13, true}, {6, false}};
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        TunedRig rig(rate);
        for (const auto& w : waves) {
            for (const Case& c : cases) {
                rig.bank.setParameterValue(0, WaveROM3C_c::kWave1, w.wave);
                rig.bank.setParameterValue(0, WaveROM3C_c::kWave2, w.wave);
                rig.bank.setParameterValue(0, WaveROM3C_c::kRange1, c.range1);
                rig.bank.setParameterValue(0, WaveROM3C_c::kRange2, c.range2);
                rig.bank.setParameterValue(0, WaveROM3C_c::kBalance, 50);
                rig.osc.setParameterValue(0, OscDigital3_c::kCent, c.cent);
                rig.controls(1.0f, c.p, 1.0f);
                rig.start(c.key);
                const double f0 = playedHz(rig.osc, c.p, rate);
                rig.play(512);
                const std::vector<float> s = rig.play(8192);
                ASSERT_TRUE(allFinite(s));
                const Partials partials = partialsOf(s, f0, rate);
                const std::string what =
                    "wave " + std::to_string(w.wave) + " key " + std::to_string(c.key) +
                    " ranges " + std::to_string(c.range1) + "/" + std::to_string(c.range2) +
                    " cent " + std::to_string(c.cent) + " p " + std::to_string(c.p) + " at " +
                    std::to_string(int(rate)) + " Hz: " + std::to_string(f0) + " Hz";
                EXPECT_LT(partials.otherDb(), -45.0)
                    << what << ", folded at " << partials.otherHz << " Hz";
                if (w.fundamental && f0 < 0.3 * rate) {
                    EXPECT_GT(peak(s), 0.3f) << what << " is silent";
                }
            }
        }
    }
}

// The octave setting moves by the table's own notes per octave: in a 19-note octave, Octave 1
// is 19 notes up, and still twice the frequency.
TEST(OscDigital3, OctaveFollowsTheTuningTable) {
    ParaSetCell tuningCell;
    NoteFreqTable_c tuning;
    tuning.defineGlobalParameters(tuningCell);
    setEqualSteps(tuning, 12.0 / 19.0);
    ASSERT_EQ(tuning.getNotesPerOctave(), 19);
    double hz[2];
    for (int32_t octave : {0, 1}) {
        Rig rig;
        rig.osc.attach(&rig.owner, &tuning);
        rig.osc.setParameterValue(0, OscDigital3_c::kOctave, octave);
        rig.start(60);
        EXPECT_EQ(rig.osc.getNoteNumber(), 60 + 19 * octave);
        hz[octave] = measuredHz(rig.play(int32_t(kRate)), kRate);
        EXPECT_NEAR(cents(hz[octave], tuning.noteToFrequency(60.0f + 19.0f * octave)), 0.0, 0.5);
    }
    EXPECT_NEAR(cents(hz[1], 2.0 * hz[0]), 0.0, 0.5);
}

TEST(OscDigital3, TableFollowsThePitchInThreeSemitoneSteps) {
    Rig rig;
    rig.start();
    for (int32_t k = -16; k <= 16; ++k) {
        rig.controls(1.0f, float(k) / 16.0f, 1.0f);
        rig.play(kControlTick);
        EXPECT_EQ(rig.osc.getRowTableStep(0), k) << "p = " << k << "/16";
        EXPECT_EQ(rig.osc.getTableBand(), WaveROM3_c::mappedBand(std::clamp(60 + 3 * k, 12, 115)))
            << "p = " << k << "/16";
    }
    // 9.6 semitones up plays the table of 12 up: a table is never played above its own pitch.
    rig.controls(1.0f, 0.2f, 1.0f);
    rig.play(kControlTick);
    EXPECT_EQ(rig.osc.getRowTableStep(0), 4);
    EXPECT_EQ(rig.osc.getTableBand(), WaveROM3_c::mappedBand(72));
    // Downward a step's table is that of the pitch above: 9.6 semitones down plays 9 down.
    rig.controls(1.0f, -0.2f, 1.0f);
    rig.play(kControlTick);
    EXPECT_EQ(rig.osc.getRowTableStep(0), -3);
    EXPECT_EQ(rig.osc.getTableBand(), WaveROM3_c::mappedBand(51));
}

// "Cent" above 0 moves the note's table up a semitone, one below 0 leaves it; a note pushed past
// note 127 by the footage sounds, at note 127, from note 127's table.
TEST(OscDigital3, TheNotesTableFollowsItsCentsAndItsClampedPitch) {
    const struct {
        int32_t cent, band;
    } raised[] = {{-100, 62}, {-1, 62}, {0, 62}, {1, 63}, {99, 63}, {100, 63}};
    TunedRig tuned(kRate);
    for (const auto& c : raised) {
        tuned.osc.setParameterValue(0, OscDigital3_c::kCent, c.cent);
        tuned.start(62);
        EXPECT_EQ(tuned.osc.getTableBand(), WaveROM3_c::mappedBand(c.band)) << "cent " << c.cent;
    }
    const struct {
        int32_t key, octave, semitone, cent;
    } pushed[] = {{127, 1, 0, 0}, {100, 3, 0, 0}, {120, 0, 11, 0}, {127, 7, 11, 100}};
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const auto& c : pushed) {
            TunedRig rig(rate);
            rig.wave(kSawtooth, 0);
            rig.osc.setParameterValue(0, OscDigital3_c::kOctave, c.octave);
            rig.osc.setParameterValue(0, OscDigital3_c::kSemitone, c.semitone);
            rig.osc.setParameterValue(0, OscDigital3_c::kCent, c.cent);
            rig.start(c.key);
            EXPECT_EQ(rig.osc.getTableBand(), WaveROM3_c::mappedBand(127));
            const std::vector<float> s = rig.play(int32_t(rate));
            const std::string what = "key " + std::to_string(c.key) + " octave " +
                                     std::to_string(c.octave) + " at " + std::to_string(rate);
            EXPECT_GT(peak(s), 0.3f) << what << " is silent";
            EXPECT_NEAR(cents(measuredHz(s, rate), 440.0 * std::exp2(58.0 / 12.0)), 0.0, 20.0)
                << what;
        }
    }
}

// At 1760 Hz a 440 Hz note advances exactly a quarter table per sample.
TEST(OscDigital3, PhaseOfExactly1024ReadsTheFirstSample) {
    Rig rig(1760.0f);
    rig.wave(kSawtooth, 0);
    rig.start();
    ASSERT_EQ(rig.osc.getBaseIncrement(), 256.0f);
    const std::vector<float> s = rig.play(8);
    const float* t = rig.played();
    EXPECT_EQ(s[0], t[0]);
    EXPECT_EQ(s[1], t[256]);
    EXPECT_EQ(s[3], t[768]);
    EXPECT_EQ(s[4], t[0]); // phase 1024, not yet wrapped
    EXPECT_EQ(s[5], t[256]);
    EXPECT_NE(t[256], 0.0f);
}

TEST(OscDigital3, PulseWidthOfAQuarterPlaysTheFirstHalfInAQuarterPeriod) {
    Rig rig(1760.0f);
    rig.wave(kSawtooth, 0);
    rig.osc.setParameterValue(0, OscDigital3_c::kPulseWidth, 25);
    rig.start();
    const std::vector<float> s = rig.play(4);
    const float* t = rig.played();
    EXPECT_EQ(s[1], t[512]);              // a quarter of the period in, half of the table read
    const double m = 256.0 / 1.5 + 512.0; // the second half spread over three quarters
    const double f = m - std::floor(m);
    EXPECT_NEAR(s[2], t[682] * (1.0 - f) + f * t[683], 1e-6);
}

TEST(OscDigital3, PulseWidthSetsTheShareOfThePositiveHalf) {
    struct Case {
        int32_t pw;
        float input;
        double share;
    };
    // The sine's first half is its positive one: it lasts w / 2 of each period.
    const Case cases[] = {{50, 1.0f, 0.5},  {25, 1.0f, 0.25},  {75, 1.0f, 0.75},
                          {1, 1.0f, 0.025}, {99, 1.0f, 0.975}, {50, 0.5f, 0.2625}};
    for (const Case& c : cases) {
        Rig rig;
        rig.osc.setParameterValue(0, OscDigital3_c::kPulseWidth, c.pw);
        rig.controls(1.0f, 0.0f, c.input);
        rig.start();
        const std::vector<float> s = rig.play(int32_t(kRate));
        const double positive =
            double(std::count_if(s.begin(), s.end(), [](float v) { return v > 0.0f; })) /
            double(s.size());
        EXPECT_NEAR(positive, c.share, 0.01) << "PW " << c.pw << " input " << c.input;
        EXPECT_NEAR(measuredHz(s, kRate), 440.0, 0.5) << "PW " << c.pw;
    }
}

TEST(OscDigital3, LegatoKeepsThePhasesAndRechoosesTheTable) {
    Rig rig;
    rig.controls(1.0f, 0.25f, 1.0f);
    rig.start();
    rig.play(100);
    const double phase = rig.osc.getRowPhase(0);
    ASSERT_GT(phase, 0.0);
    rig.wave(kSine, 1); // the next note plays an octave up, from another band
    rig.start(64, true);
    EXPECT_EQ(rig.osc.getRowPhase(0), phase);
    EXPECT_EQ(rig.osc.getRowTableStep(0), 0);
    EXPECT_EQ(rig.osc.getTableBand(), WaveROM3_c::mappedBand(72));
    rig.start(64, false);
    EXPECT_EQ(rig.osc.getRowPhase(0), 0.0);
}

TEST(OscDigital3, FreeRunStartsAtRandomWholePhases) {
    OsLib_c::seedRandom(12345);
    Rig rig;
    rig.osc.setParameterValue(0, OscDigital3_c::kFreeRun, 1);
    std::set<double> phases;
    for (int32_t n = 0; n < 20; ++n) {
        rig.start();
        const double p = rig.osc.getRowPhase(0);
        EXPECT_EQ(p, std::floor(p));
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 1024.0);
        phases.insert(p);
        rig.play(37);
        const double running = rig.osc.getRowPhase(0);
        rig.start(60, true);
        EXPECT_EQ(rig.osc.getRowPhase(0), running);
    }
    EXPECT_GT(phases.size(), 10u);
}

TEST(OscDigital3, IncrementAboveOnePeriodIsHalved) {
    // 440 Hz x 4 at 1001 Hz is 1800 table samples per sample before any pitch modulation.
    for (float p : {0.0f, 0.5f, 1.0f}) {
        Rig rig(1001.0f);
        rig.wave(kSine, 2);
        rig.controls(1.0f, p, 1.0f);
        rig.start();
        rig.play(1);
        EXPECT_GT(rig.osc.getRowPhase(0), 512.0) << p;
        EXPECT_LE(rig.osc.getRowPhase(0), 1024.0) << p;
    }
}

TEST(OscDigital3, OutOfRangeInputsGiveFiniteSound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float p, pw;
        int32_t step;
    };
    const Case cases[] = {{nan, 1.0f, 0}, {inf, 1.0f, 16}, {-inf, 1.0f, -16},
                          {0.0f, nan, 0}, {0.0f, inf, 0},  {7.0f, -inf, 16}};
    for (const Case& c : cases) {
        Rig rig;
        rig.wave(kSawtooth, 0);
        rig.controls(1.0f, c.p, c.pw);
        rig.start();
        const std::vector<float> s = rig.play(1000);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); }))
            << "p " << c.p << " pw " << c.pw;
        EXPECT_EQ(rig.osc.getRowTableStep(0), c.step) << "p " << c.p;
        const double phase = rig.osc.getRowPhase(0);
        EXPECT_TRUE(phase >= 0.0 && phase <= 1024.0) << phase;
    }
}

TEST(OscDigital3, AddsIntoItsOutputScaledByTheAmplitude) {
    Rig rig;
    rig.wave(kSawtooth, 0);
    rig.controls(0.5f, 0.0f, 1.0f);
    rig.start();
    rig.out.beginBlock(64);
    rig.osc.render(64);
    std::vector<float> once(rig.out.slot(0), rig.out.slot(0) + 64);
    rig.start(); // back to phase 0, then render onto the same block
    rig.osc.render(64);
    const float* t = rig.played();
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(rig.out.slot(0)[i], 2.0f * once[i]) << i;
    const float increment = rig.osc.getBaseIncrement();
    const double m = double(increment) * 10.0;
    const int32_t j = int32_t(m);
    const float f = float(m - j);
    EXPECT_NEAR(once[10], 0.5f * (t[j] * (1.0f - f) + f * t[j + 1]), 1e-6f);
}

TEST(OscDigital3, NotReadyIgnoresNotesAndStaysSilent) {
    Rig rig(kRate, false);
    EXPECT_EQ(rig.osc.isReady(), 0.0f);
    rig.start();
    EXPECT_EQ(rig.osc.getTableBand(), -1);
    const std::vector<float> s = rig.play(64);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return v == 0.0f; }));

    Rig slow(900.0f); // connected, but the rate is too low
    EXPECT_EQ(slow.osc.isReady(), 0.0f);
}

TEST(OscDigital3, NoteNumberFromTheTuningColumns) {
    struct Case {
        int32_t key;
        bool tracked;
        int32_t octave, semitone, perOctave, want;
    };
    const Case cases[] = {{70, true, 1, 2, 12, 84},
                          {70, false, 1, 2, 12, 38},
                          {10, false, -2, -11, 12, -11},
                          {100, true, 7, 11, 12, 195},
                          {60, true, 1, 0, 19, 79}};
    for (const Case& c : cases)
        EXPECT_EQ(Generator_c::noteNumberFor(c.key, c.tracked, c.octave, c.semitone, c.perOctave),
                  c.want)
            << "key " << c.key;
}

TEST(OscDigital3, ParametersAndType) {
    Rig rig;
    EXPECT_EQ(Part_c::typeIdToText(rig.osc.getTypeId()), "GOD2");
    EXPECT_EQ(rig.osc.getRowCount(), 3);
    EXPECT_FLOAT_EQ(rig.osc.getParameterReal(0, OscDigital3_c::kPulseWidth), 0.5f);
    EXPECT_TRUE(rig.osc.isParameterOn(0, OscDigital3_c::kTrack));
    EXPECT_FALSE(rig.osc.isParameterOn(0, OscDigital3_c::kFreeRun));
    char label[24];
    rig.osc.getParameterLabel(0, OscDigital3_c::kCent, label);
    EXPECT_STREQ(label, "cent");
}

// The pitch input rows of the equality cases: held, moved at every step as an LFO moves it, a bend
// across table steps, and inputs at and past the edges.
enum class Pitch { kHeld, kLfo, kBend, kEdges };
// Pulse width input rows: held, or stepping through the clamp's edges and NaN.
enum class Width { kHeld, kEdges };

void fillRows(Rig& rig, Pitch pitch, float p, Width width, float pw, int32_t block) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitchEdges[] = {nan,   inf,          -inf,          1.0f,    -1.0f, 1.5f,
                                -3.0f, 1.0f / 16.0f, -1.0f / 16.0f, 0.0624f, 0.0f,  p};
    // Inputs of 0 and 2 reach widths 0.05 and 1.95 at "PW" 50; beyond them the clamp holds.
    const float widthEdges[] = {0.0f, 2.0f, nan, -1.0f, 3.0f, 1.0f, inf, 0.5f, pw};
    for (int32_t k = 0; k < kSteps; ++k) {
        const int32_t n = block * kSteps + k; // steps since the note began
        switch (pitch) {
        case Pitch::kHeld:
            rig.pitch[k] = p;
            break;
        case Pitch::kLfo:
            rig.pitch[k] = p * std::sin(0.37f * float(n));
            break;
        case Pitch::kBend:
            rig.pitch[k] = std::clamp(p * float(n % 300) / 150.0f - p, -1.0f, 1.0f);
            break;
        case Pitch::kEdges:
            rig.pitch[k] = pitchEdges[n % std::size(pitchEdges)];
            break;
        }
        rig.pulseWidth[k] =
            width == Width::kHeld ? pw : widthEdges[(n / 3) % std::size(widthEdges)];
        rig.amplitude[k] = 0.25f + 0.5f * float(n % 7) / 7.0f;
    }
}

// The wide render gives the sample-by-sample render's bits: every sample, and the phase each
// block hands on, at every instruction-set level the machine has.
TEST(OscDigital3, TheWideRenderKeepsEveryBitOfTheReference) {
    struct Case {
        float rate;
        int32_t key, range;
        bool freeRun;
        Pitch pitch;
        float p;
        Width width;
        float pw;
        int32_t block;
        double startPhase;           // below 0: the note's own start
        float hz = 0.0f;             // the key's frequency in the tuning table; 0: equal tempered
        int rounding = FE_TONEAREST; // the host's rounding mode while the oscillator renders
    };
    const Case cases[] = {
        {44100.0f, 60, 0, false, Pitch::kHeld, 0.0f, Width::kHeld, 1.0f, 256, -1.0},
        {48000.0f, 12, -2, false, Pitch::kHeld, -1.0f, Width::kHeld, 1.0f, 256, -1.0},
        {48000.0f, 127, 2, false, Pitch::kHeld, 1.0f, Width::kHeld, 0.3f, 256, -1.0},
        {96000.0f, 100, 1, true, Pitch::kLfo, 0.4f, Width::kHeld, 1.4f, 256, -1.0},
        {88200.0f, 36, 0, true, Pitch::kBend, 1.0f, Width::kHeld, 1.0f, 100, -1.0},
        {44100.0f, 72, 2, true, Pitch::kEdges, 0.2f, Width::kEdges, 1.0f, 256, -1.0},
        {48000.0f, 84, 0, false, Pitch::kLfo, 1.0f, Width::kEdges, 1.0f, 100, -1.0},
        {44100.0f, 60, 0, true, Pitch::kLfo, 0.05f, Width::kHeld, 0.7f, 1, -1.0},
        {48000.0f, 60, 1, true, Pitch::kBend, 0.5f, Width::kEdges, 1.0f, 7, -1.0},
        // Increments of about 0.9 and of exactly one period: wraps at every sample, and
        // phases of whole periods, which the running loop leaves unwrapped.
        {1001.0f, 69, 1, false, Pitch::kHeld, 0.0f, Width::kHeld, 0.6f, 256, -1.0},
        {1760.0f, 69, 2, false, Pitch::kHeld, 0.0f, Width::kHeld, 0.6f, 256, -1.0},
        {1760.0f, 69, 2, true, Pitch::kLfo, 0.3f, Width::kEdges, 1.0f, 100, -1.0},
        // Where the closed form would round other than the running loop: a tuning table's note
        // far below hearing, whose increment has bits below the phase's last, and phases whose
        // low bits an increment of 0.9 periods pushes out where the loop keeps them.
        {44100.0f, 60, 0, false, Pitch::kLfo, 0.2f, Width::kHeld, 1.0f, 256, 700.0, 2e-5f},
        {1001.0f, 69, 1, false, Pitch::kHeld, 0.0f, Width::kHeld, 0.6f, 256, 0x1.0530d08f17f5cp+9},
        {1001.0f, 69, 1, false, Pitch::kHeld, 0.0f, Width::kHeld, 1.0f, 100, 0x1.5f7acfcddcc3bp+10},
        // A phase of one whole period, which stays unwrapped, and one above two periods, which
        // no render hands on.
        {1760.0f, 69, 2, false, Pitch::kHeld, 0.0f, Width::kHeld, 0.6f, 256, 1024.0},
        {44100.0f, 60, 0, false, Pitch::kHeld, 0.0f, Width::kHeld, 0.6f, 256, 3000.5},
        // A host that rounds other than to nearest: the wraps, whole periods included.
        {48000.0f, 72, 0, false, Pitch::kBend, 0.5f, Width::kEdges, 1.0f, 256, -1.0, 0.0f,
         FE_TOWARDZERO},
        {44100.0f, 60, 0, true, Pitch::kLfo, 0.4f, Width::kHeld, 1.0f, 256, -1.0, 0.0f, FE_UPWARD},
        {1001.0f, 69, 1, false, Pitch::kHeld, 0.0f, Width::kHeld, 0.6f, 100, -1.0, 0.0f,
         FE_DOWNWARD},
    };
    // The mode is the thread's: set for one case and given back whatever the case does.
    struct Rounding {
        explicit Rounding(int mode) : saved(std::fegetround()) { std::fesetround(mode); }
        ~Rounding() { std::fesetround(saved); }
        const int saved;
    };
    std::vector<os::SimdLevel> levels{os::SimdLevel::kBaseline};
    if (os::cpuHasAvx2())
        levels.push_back(os::SimdLevel::kAvx2);
    else
        RecordProperty("avx2", "not on this machine");
    for (const os::SimdLevel level : levels) {
        ASSERT_TRUE(os::forceSimdLevelForTest(level));
        for (const Case& c : cases) {
            const std::string what =
                "level " + std::to_string(int(level)) + " rate " + std::to_string(int(c.rate)) +
                " key " + std::to_string(c.key) + " block " + std::to_string(c.block) +
                (c.startPhase >= 0.0 ? " from phase " + std::to_string(c.startPhase)
                                     : std::string()) +
                " rounding " + std::to_string(c.rounding);
            const Rounding rounding(c.rounding);
            TunedRig fast(c.rate), reference(c.rate);
            reference.osc.renderReferenceForTest(true);
            for (TunedRig* rig : {&fast, &reference}) {
                rig->wave(kSawtooth, c.range);
                if (c.hz > 0.0f) {
                    rig->tuning.getParameterRow(0)[NoteFreqTable_c::kFrequencies].setFloat(c.key,
                                                                                           c.hz);
                    rig->tuning.parameterChanged(0, NoteFreqTable_c::kFrequencies);
                }
                rig->osc.setParameterValue(0, OscDigital3_c::kFreeRun, c.freeRun ? 1 : 0);
                OsLib_c::seedRandom(777);
                fillRows(*rig, c.pitch, c.p, c.width, c.pw, 0);
                rig->start(c.key);
                if (c.startPhase >= 0.0)
                    rig->osc.setRowPhaseForTest(0, c.startPhase);
            }
            int32_t firstDifference = -1;
            for (int32_t done = 0, block = 0; done < 4096 && firstDifference < 0; ++block) {
                const int32_t n = std::min(c.block, 4096 - done);
                std::vector<uint32_t> bits[2];
                for (int32_t i = 0; i < 2; ++i) {
                    TunedRig& rig = i == 0 ? fast : reference;
                    fillRows(rig, c.pitch, c.p, c.width, c.pw, block);
                    rig.out.beginBlock(n);
                    rig.osc.render(n);
                    for (int32_t t = 0; t < n; ++t)
                        bits[i].push_back(std::bit_cast<uint32_t>(rig.out.slot(0)[t]));
                }
                const auto [a, b] = std::mismatch(bits[0].begin(), bits[0].end(), bits[1].begin());
                if (a != bits[0].end())
                    firstDifference = done + int32_t(a - bits[0].begin());
                EXPECT_EQ(std::bit_cast<uint64_t>(fast.osc.getRowPhase(0)),
                          std::bit_cast<uint64_t>(reference.osc.getRowPhase(0)))
                    << what << ": phase " << std::hexfloat << fast.osc.getRowPhase(0)
                    << std::defaultfloat << " after sample " << done + n;
                if (fast.osc.getRowPhase(0) != reference.osc.getRowPhase(0))
                    break;
                done += n;
            }
            EXPECT_EQ(firstDifference, -1) << what;
            EXPECT_EQ(fast.osc.getTableBand(), reference.osc.getTableBand()) << what;
        }
    }
    os::clearSimdLevelForTest();
}

// A pitch that changes the table at every step while another thread keeps re-mixing the bank:
// the steps read from a table are read before the bank is looked at again, which may hand that
// table back to the mixer. ThreadSanitizer sees any read after that, but not a gathered one: the
// samples are read one by one.
TEST(OscDigital3, ATableChangeWithinABlockReadsNoTableTheMixerMayHold) {
    ASSERT_TRUE(os::forceSimdLevelForTest(os::SimdLevel::kBaseline));
    Rig rig;
    rig.bank.setParameterValue(0, WaveROM3C_c::kWave2, kSawtooth);
    for (int32_t k = 0; k < kSteps; ++k)
        rig.pitch[k] = k % 2 ? 0.5f : -0.5f;
    rig.start();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int32_t n = 0; n < 500 && !stop.load(); ++n)
            rig.bank.setParameterValue(0, WaveROM3C_c::kBalance, n % 2 ? 100 : 0);
        stop.store(true);
    });
    int32_t blocks = 0;
    bool finite = true;
    while (!stop.load() && finite) {
        finite = allFinite(rig.play(kBlock));
        ++blocks;
    }
    stop.store(true);
    writer.join();
    os::clearSimdLevelForTest();
    EXPECT_TRUE(finite);
    EXPECT_GT(blocks, 0);
}

// A ready oscillator playing a note without an output buffer was wired wrong: the test builds stop
// at the first block. (Not ready is another matter: that stays silent, as above.)
TEST(OscDigital3, AMissingOutputIsAWiringFault) {
    Rig rig;
    rig.osc.setOutputBuffer(0, nullptr, 0);
    rig.start();
    ASSERT_GE(rig.osc.getTableBand(), 0);
#if defined(KOVRA_ASSERTS_ABORT)
    EXPECT_DEATH(rig.osc.render(kBlock), "wiring fault: buffer != nullptr");
#else
    EXPECT_FALSE(rig.osc.render(kBlock));
#endif
}

} // namespace

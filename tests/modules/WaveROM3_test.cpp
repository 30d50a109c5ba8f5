// Waveform bank: band limits and spectra of the shared tables, the note-to-band maps, the two-wave
// mix at its balance and range edges, sample-rate changes across instances, and mixes published
// while another thread reads.
#include "modules/WaveROM3.h"
#include "tests/support/FloatHash.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t N = WaveROM3_c::kTableLength;
constexpr double kPi = 3.14159265358979323846;
enum Wave { kSine = 0, kTriangle = 1, kSawtooth = 2, kSquare1 = 3, kOrgan1 = 6, kSawBass8 = 25 };

class FakeOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c*, int32_t, int32_t) override { ++calls; }
    int calls = 0;
};

struct Bank {
    FakeOwner owner;
    ParaSetCell cell;
    WaveROM3C_c bank;

    // A rate of 0 keeps the rate init settles on (44100 Hz).
    explicit Bank(bool builds = true, float rate = 0.0f) {
        bank.attach(&owner, nullptr);
        if (rate > 0.0f)
            bank.setSampleRate(rate);
        bank.init(builds);
        bank.defineParameters(cell, 1);
    }
    void set(int32_t column, int32_t value) { bank.setParameterValue(0, column, value); }
    void mix(int32_t wave1, int32_t range1, int32_t wave2, int32_t range2, int32_t balance) {
        set(WaveROM3C_c::kWave1, wave1);
        set(WaveROM3C_c::kRange1, range1);
        set(WaveROM3C_c::kWave2, wave2);
        set(WaveROM3C_c::kRange2, range2);
        set(WaveROM3C_c::kBalance, balance);
    }
    const float* shared(int32_t wave, int32_t band) {
        return bank.getBandTable(WaveROM3_c::kFirstBandNote + 3 * band, wave);
    }
};

// Amplitude of harmonic k of one table period.
double harmonicAmplitude(const float* t, int32_t k) {
    std::complex<double> sum = 0.0;
    for (int32_t i = 0; i < N; ++i)
        sum += double(t[i]) * std::polar(1.0, -2.0 * kPi * double(k) * double(i) / double(N));
    return 2.0 * std::abs(sum) / double(N);
}

double taper(int32_t k) {
    const double c = std::cos(double(k - 1) * (kPi / 2.0) / 384.0);
    return c * c;
}

// Keeps the 44.1 kHz set alive for the whole suite, so each case does not rebuild it.
class WaveBank : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keeper = new Bank(); }
    static void TearDownTestSuite() {
        delete keeper;
        keeper = nullptr;
    }
    static Bank* keeper;
};
Bank* WaveBank::keeper = nullptr;

// Bands 0 to 24 keep their limits; above them a harmonic must fit below 0.475 of the rate 4.1
// semitones above the band's note, the fundamental too, and the last band holds nothing.
TEST_F(WaveBank, BandLimitsAt44100And96000) {
    const int32_t at44100[WaveROM3_c::kBands] = {
        239, 201, 169, 142, 119, 100, 84, 71, 59, 50, 42, 35, 29, 25, 21, 17, 14, 12, 10, 8,
        7,   6,   5,   4,   3,   3,   3,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,  1,  1,  0};
    for (int32_t b = 0; b < WaveROM3_c::kBands; ++b)
        EXPECT_EQ(WaveROM3_c::bandLimit(b, 44100.0f), at44100[b]) << "band " << b;
    EXPECT_EQ(WaveROM3_c::bandLimit(0, 96000.0f), 522);
    // At 96 kHz: two harmonics of 13.3 kHz, the fundamental alone of 18.8 kHz, none of 37.6 kHz.
    EXPECT_EQ(WaveROM3_c::bandLimit(29, 96000.0f), 3);
    EXPECT_EQ(WaveROM3_c::bandLimit(31, 96000.0f), 2);
    EXPECT_EQ(WaveROM3_c::bandLimit(35, 96000.0f), 1);
    // At 22.05 kHz band 24 holds nothing, and so none above it.
    EXPECT_EQ(WaveROM3_c::bandLimit(24, 22050.0f), 1);
    EXPECT_EQ(WaveROM3_c::bandLimit(25, 22050.0f), 1);
    EXPECT_EQ(WaveROM3_c::bandLimit(39, 1e7f), 0);
}

// Which harmonics a shared table holds: every one the rule gives below the band's limit, with
// the rule's amplitude times the taper, and nothing above.
TEST_F(WaveBank, SharedTablesHoldTheRuleBelowTheLimitOnly) {
    struct Case {
        int32_t wave, band;
        double (*amplitude)(int32_t k); // relative to the fundamental; 0 = absent
        int32_t firstPresent;
    };
    const Case cases[] = {
        {kSawtooth, 0, [](int32_t k) { return taper(k) / k; }, 1},
        {kSawtooth, 24, [](int32_t k) { return taper(k) / k; }, 1},
        {kSquare1, 0, [](int32_t k) { return k % 2 ? taper(k) / k : 0.0; }, 1},
        {kTriangle, 5, [](int32_t k) { return k % 2 ? taper(k) / (k * k) : 0.0; }, 1},
        {kSawBass8, 0, [](int32_t k) { return k <= 2 ? taper(k) / k : 0.0; }, 1},
        // No fundamental: amplitudes relative to harmonic 2.
        {kOrgan1, 0,
         [](int32_t k) { return k % 2 ? 0.0 : taper(k) / std::sqrt(k) * std::sqrt(2) / taper(2); },
         2},
    };
    for (const Case& c : cases) {
        const float* t = keeper->shared(c.wave, c.band);
        ASSERT_NE(t, nullptr);
        const int32_t limit = WaveROM3_c::bandLimit(c.band, 44100.0f);
        const double reference = harmonicAmplitude(t, c.firstPresent);
        ASSERT_GT(reference, 0.01) << "wave " << c.wave;
        for (int32_t k = 1; k < N / 2; ++k) {
            const double want = k < limit ? c.amplitude(k) : 0.0;
            const double got = harmonicAmplitude(t, k) / reference;
            if (want > 0.0)
                EXPECT_NEAR(got / want, 1.0, 0.01)
                    << "wave " << c.wave << " band " << c.band << " harmonic " << k;
            else
                EXPECT_LT(got, 1e-5)
                    << "wave " << c.wave << " band " << c.band << " harmonic " << k;
        }
    }
}

// The 30 recipes, written from the harmonic lists: the amplitude of harmonic n, 0 where the
// wave has none.
double sawAbove31(int32_t n, double factor, int32_t centre) {
    return n <= 31 ? 1.0 / n : 1.0 / (factor * (std::abs(centre - n) + 1));
}
// Harmonics 1..10 take factor[n] times n in place of n.
double spectra(int32_t n, const std::array<double, 11>& factor) {
    return n > 383 ? 0.0 : 1.0 / ((n <= 10 ? factor[n] : 1.0) * n);
}
double grouped(int32_t n, const std::array<double, 6>& shape) {
    if (n > 378)
        return 0.0;
    const int32_t j = (n - 1) % 6; // place in the group of six starting at g
    return 1.0 / (shape[j] * (n - j));
}

struct Recipe {
    const char* name;
    double (*amplitude)(int32_t n); // for n >= 1
};
const Recipe kRecipes[WaveROM3_c::kWaves] = {
    {"Sine", [](int32_t n) { return n == 1 ? 1.0 : 0.0; }},
    {"Triangle",
     [](int32_t n) { return n > 383 || n % 2 == 0 ? 0.0 : (n % 4 == 1 ? 1.0 : -1.0) / (n * n); }},
    {"Sawtooth", [](int32_t n) { return n > 383 ? 0.0 : 1.0 / n; }},
    {"Square1", [](int32_t n) { return n > 381 || n % 2 == 0 ? 0.0 : 1.0 / n; }},
    {"Square2",
     [](int32_t n) { return n > 380 || n % 4 == 2 ? 0.0
                            : n % 4 == 0          ? 1.0 / (n - 1)
                                                  : 1.0 / n; }},
    {"Square3", [](int32_t n) { return n > 381 || n % 2 == 0 ? 0.0 : 1.0 / std::sqrt(n); }},
    {"Organ1", [](int32_t n) { return n > 380 || n % 2 ? 0.0 : 1.0 / std::sqrt(n); }},
    {"Organ2", [](int32_t n) { return n > 380 || n % 2 ? 0.0 : 1.0 / (n * n); }},
    {"Organ3", [](int32_t n) { return n > 380 || n % 2 ? 0.0 : 1.0 / n; }},
    {"RichSaw1", [](int32_t n) { return n > 383 ? 0.0 : 1.0 / std::sqrt(n); }},
    {"RichSaw2",
     [](int32_t n) {
         return grouped(n, {1.1, 1.2, 1.1, 0.9, 0.7, 0.5});
     }},
    {"RichSaw3",
     [](int32_t n) {
         return grouped(n, {1.2, 1.4, 1.2, 0.8, 0.4, 0.2});
     }},
    {"RichSaw4", [](int32_t n) { return n > 383 ? 0.0 : sawAbove31(n, 4.0, 40); }},
    {"SawSpec1", [](int32_t n) { return n > 383 ? 0.0 : sawAbove31(n, 1.8, 50); }},
    {"SawSpec2",
     [](int32_t n) {
         const int32_t m = n % 8;
         return n > 383 ? 0.0 : 1.0 / ((m == 1 || m == 3 ? 0.7 : m == 5 || m == 7 ? 1.4 : 1.0) * n);
     }},
    {"VintSaw1", [](int32_t n) { return n > 383 ? 0.0
                                        : n % 2 ? 1.0 / n
                                                : 1.0 / (n * n); }},
    {"VintSaw2", [](int32_t n) { return n > 383 ? 0.0 : std::pow(n, -1.25); }},
    {"VintSaw3", [](int32_t n) { return n > 383 ? 0.0 : 1.0 / (n * n); }},
    {"SawBass1", [](int32_t n) { return n > 383 ? 0.0
                                        : n % 2 ? 1.0 / (n * n)
                                                : 1.0 / n; }},
    {"SawBass2", [](int32_t n) { return n > 383 ? 0.0 : 1.0 / (2.0 * n * n); }},
    {"SawBass3", [](int32_t n) { return n > 383 ? 0.0 : 1.0 / (double(n) * n * n); }},
    {"SawBass4", [](int32_t n) { return n > 383  ? 0.0
                                        : n <= 9 ? 1.0 / n
                                                 : 1.0 / (n * n); }},
    {"SawBass5", [](int32_t n) { return n > 383  ? 0.0
                                        : n <= 3 ? 1.0 / n
                                                 : 1.0 / (n * n); }},
    {"SawBass6", [](int32_t n) { return n > 8 ? 0.0 : 1.0 / n; }},
    {"SawBass7", [](int32_t n) { return n > 4 ? 0.0 : 1.0 / n; }},
    {"SawBass8", [](int32_t n) { return n > 2 ? 0.0 : 1.0 / n; }},
    {"Spectra1",
     [](int32_t n) {
         return spectra(n, {1, 1, 1, 0.1, 1, 0.3, 0.3, 0.5, 1, 0.5, 0.1});
     }},
    {"Spectra2",
     [](int32_t n) {
         return spectra(n, {1, 1, 0.5, 1, 0.3, 1, 2, 2.5, 1, 1.5, 1});
     }},
    {"Spectra3",
     [](int32_t n) {
         return spectra(n, {1, 1, 1, 0.3, 1, 0.5, 0.5, 0.7, 1, 0.7, 0.3});
     }},
    {"Spectra4",
     [](int32_t n) {
         return n > 380 ? 0.0 : n % 4 == 1 ? 1.0 / n : n % 4 == 0 ? 1.0 / (n + 2) : 1.0 / (n + 3);
     }},
};

class RecordingSink : public WaveROM3_c::HarmonicSink {
public:
    void addHarmonic(int32_t harmonic, float value) override { given.push_back({harmonic, value}); }
    std::vector<std::pair<int32_t, float>> given;
};

// Every wave's rule gives its recipe's harmonics, in rising order, with the recipe's amplitudes;
// and the band tables built from it have the recipe's shape, tapered, up to the band's limit.
TEST_F(WaveBank, EveryWaveFollowsItsRecipe) {
    Bank b;
    for (int32_t w = 0; w < WaveROM3_c::kWaves; ++w) {
        const Recipe& recipe = kRecipes[w];
        SCOPED_TRACE(recipe.name);
        // The recipe is the one of the wave that the list shows under its name.
        b.set(WaveROM3C_c::kWave1, w);
        char text[64];
        b.bank.getParameterDisplay(0, WaveROM3C_c::kWave1, text, sizeof text);
        EXPECT_EQ(std::string(text).substr(0, std::strlen(recipe.name)), recipe.name);
        RecordingSink sink;
        WaveROM3C_c::waveRule(w, sink);
        size_t next = 0;
        for (int32_t n = 1; n <= 400; ++n) {
            const double want = recipe.amplitude(n);
            const bool given = next < sink.given.size() && sink.given[next].first == n;
            ASSERT_EQ(given, want != 0.0) << "harmonic " << n;
            if (!given)
                continue;
            EXPECT_NEAR(1.0 / double(sink.given[next].second) / want, 1.0, 1e-6)
                << "harmonic " << n;
            ++next;
        }
        EXPECT_EQ(next, sink.given.size()) << "harmonics out of order or beyond 400";

        for (int32_t band : {0, 12}) {
            const int32_t limit = WaveROM3_c::bandLimit(band, 44100.0f);
            std::vector<double> expected(N, 0.0);
            for (int32_t k = 1; k < limit; ++k) {
                const double a = recipe.amplitude(k) * taper(k);
                for (int32_t i = 0; a != 0.0 && i < N; ++i)
                    expected[i] += a * std::sin(2.0 * kPi * double((k * i) % N) / double(N));
            }
            const float* t = keeper->shared(w, band);
            double te = 0.0, ee = 0.0;
            for (int32_t i = 0; i < N; ++i) {
                te += double(t[i]) * expected[i];
                ee += expected[i] * expected[i];
            }
            const double scale = te / ee;
            EXPECT_GT(scale, 0.0) << "band " << band;
            double worst = 0.0;
            for (int32_t i = 0; i < N; ++i)
                worst = std::max(worst, std::fabs(double(t[i]) - scale * expected[i]));
            EXPECT_LT(worst, 1e-5) << "band " << band;
        }
    }
}

// A table is normalised, or silent where not one of its wave's harmonics fits below the band's
// limit (the organs start at harmonic 2).
TEST_F(WaveBank, EveryTableIsFiniteAndNormalised) {
    for (int32_t w = 0; w < WaveROM3_c::kWaves; ++w) {
        const int32_t firstHarmonic = w >= 6 && w <= 8 ? 2 : 1;
        for (int32_t b = 0; b < WaveROM3_c::kBands; ++b) {
            const float* t = keeper->shared(w, b);
            float peak = 0.0f;
            for (int32_t i = 0; i < N; ++i) {
                ASSERT_TRUE(std::isfinite(t[i])) << "wave " << w << " band " << b;
                peak = std::max(peak, std::fabs(t[i]));
            }
            if (WaveROM3_c::bandLimit(b, 44100.0f) <= firstHarmonic) {
                EXPECT_EQ(peak, 0.0f) << "wave " << w << " band " << b;
                continue;
            }
            EXPECT_GE(peak, 0.99f) << "wave " << w << " band " << b;
            EXPECT_LE(peak, 1.01f) << "wave " << w << " band " << b;
        }
    }
    // The sine has one harmonic: the same table in every band that holds it.
    for (int32_t b = 1; b < WaveROM3_c::kBands; ++b) {
        const bool holds = WaveROM3_c::bandLimit(b, 44100.0f) > 1;
        for (int32_t i = 0; i < N; ++i)
            ASSERT_EQ(keeper->shared(kSine, b)[i], holds ? keeper->shared(kSine, 0)[i] : 0.0f)
                << "band " << b;
    }
}

TEST(WaveBase, Normalize) {
    struct Case {
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0.5f, -0.25f}, {1.0f, -0.5f}},
        {{1.005f, -0.5f}, {1.005f, -0.5f}}, // within one per cent: untouched
        {{1.0f, -4.0f}, {0.25f, -1.0f}},    // the lower side reaches -1 first
        {{-0.5f, -0.1f}, {-1.0f, -0.2f}},   // no value above 0
        {{2e-3f, 1e-3f}, {1.0f, 0.5f}},     // none below: that side counts as 1000 ...
        {{1e-4f, 5e-5f}, {0.1f, 0.05f}},    // ... and then holds the scale
    };
    for (const Case& c : cases) {
        std::vector<float> t = c.in;
        WaveBase_c::normalize(t.data(), int32_t(t.size()));
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_FLOAT_EQ(t[i], c.out[i]) << "value " << c.in[i];
    }
}

TEST_F(WaveBank, NoteToBandMapsAtTheirEdges) {
    struct Case {
        int32_t note, played, truncated;
    };
    // played: the band the oscillator gets (nearest base note at or above, notes held in
    // 12..158); truncated: the shared table's look-up.
    const Case cases[] = {{0, 0, 0},     {41, 0, 0},    {42, 1, 0},    {44, 1, 1},
                          {45, 2, 1},    {110, 23, 23}, {111, 24, 23}, {113, 24, 24},
                          {114, 25, 24}, {116, 25, 25}, {127, 29, 28}, {156, 39, 38},
                          {158, 39, 39}, {159, 39, 39}, {-50, 0, 0},   {300, 39, 39}};
    for (const Case& c : cases) {
        int32_t band = -1;
        float multiplier = 0.0f;
        ASSERT_TRUE(keeper->bank.getWaveBand(0, c.note, &band, &multiplier));
        EXPECT_EQ(band, c.played) << "note " << c.note;
        EXPECT_EQ(multiplier, 1.0f);
        EXPECT_EQ(WaveROM3_c::bandOfNote(c.note), c.truncated) << "note " << c.note;
    }
}

// Balance 0 and 100 give exactly one wave, whichever range is lower; the higher one is read at
// stride 2^d from its band for 12 d semitones up.
TEST_F(WaveBank, MixAtTheBalanceAndRangeEdges) {
    struct Case {
        int32_t range1, range2, balance;
        bool expectWave1;
    };
    const Case cases[] = {{0, 0, 0, true},     {0, 0, 100, false}, {-1, 1, 0, true},
                          {-1, 1, 100, false}, {1, -1, 0, true},   {1, -1, 100, false},
                          {-2, 2, 100, false}, {2, -2, 0, true}};
    Bank b;
    for (const Case& c : cases) {
        b.mix(kSawtooth, c.range1, kSquare1, c.range2, c.balance);
        const int32_t wave = c.expectWave1 ? kSawtooth : kSquare1;
        const int32_t range = c.expectWave1 ? c.range1 : c.range2;
        const int32_t d = range - std::min(c.range1, c.range2);
        for (int32_t band = 0; band < WaveROM3_c::kBands; ++band) {
            const float* mixed = b.bank.mixTable(band);
            const float* source = b.shared(wave, std::min(band + 4 * d, WaveROM3_c::kBands - 1));
            for (int32_t i = 0; i < N; ++i)
                ASSERT_EQ(mixed[i], source[(i << d) & (N - 1)])
                    << "ranges " << c.range1 << "/" << c.range2 << " balance " << c.balance
                    << " band " << band << " index " << i;
        }
    }
}

TEST_F(WaveBank, EqualRangesMixSampleBySample) {
    Bank b;
    b.mix(kSawtooth, 1, kTriangle, 1, 25);
    for (int32_t band : {0, 12, 24}) {
        const float* mixed = b.bank.mixTable(band);
        for (int32_t i = 0; i < N; ++i)
            ASSERT_NEAR(mixed[i],
                        0.75f * b.shared(kSawtooth, band)[i] + 0.25f * b.shared(kTriangle, band)[i],
                        1e-6f);
    }
}

TEST_F(WaveBank, WideRangesPlayAtTheLowerOne) {
    Bank b;
    b.mix(kSine, -2, kSine, 2, 50);
    int32_t band = -1;
    float multiplier = 0.0f;
    ASSERT_TRUE(b.bank.getWaveBand(0, 60, &band, &multiplier));
    EXPECT_EQ(multiplier, 0.25f);
    EXPECT_EQ(band, WaveROM3_c::mappedBand(36));
    // Wave 2 packs 16 periods into the table: 4 octaves above the played frequency.
    const float* mixed = b.bank.mixTable(band);
    EXPECT_NEAR(harmonicAmplitude(mixed, 1), 0.5, 1e-3);
    EXPECT_NEAR(harmonicAmplitude(mixed, 16), 0.5, 1e-3);

    b.mix(kSine, 2, kSine, 1, 50);
    ASSERT_TRUE(b.bank.getWaveBand(0, 110, &band, &multiplier));
    EXPECT_EQ(multiplier, 2.0f);
    EXPECT_EQ(band, WaveROM3_c::mappedBand(122));
}

TEST_F(WaveBank, ListTextsAndDefaults) {
    Bank b;
    char text[64];
    b.bank.getParameterDisplay(0, WaveROM3C_c::kWave1, text, sizeof text);
    EXPECT_STREQ(text, "Sawtooth");
    b.bank.getParameterDisplay(0, WaveROM3C_c::kWave2, text, sizeof text);
    EXPECT_STREQ(text, "Square1 ");
    b.bank.getParameterDisplay(0, WaveROM3C_c::kRange1, text, sizeof text);
    EXPECT_STREQ(text, " 8\"");
    b.set(WaveROM3C_c::kWave1, 29);
    b.bank.getParameterDisplay(0, WaveROM3C_c::kWave1, text, sizeof text);
    EXPECT_STREQ(text, "Spectra4");
    b.set(WaveROM3C_c::kRange2, -2);
    b.bank.getParameterDisplay(0, WaveROM3C_c::kRange2, text, sizeof text);
    EXPECT_STREQ(text, "32\"");
    EXPECT_EQ(b.bank.getParameterValue(0, WaveROM3C_c::kBalance), 50);
    EXPECT_EQ(Part_c::typeIdToText(b.bank.getTypeId()), "TM01");
    // A re-mix is the bank's own business: the owner hears nothing of it.
    EXPECT_EQ(b.owner.calls, 0);
}

TEST_F(WaveBank, DefaultMixIsHalfSawtoothHalfSquare) {
    Bank b;
    const float* mixed = b.bank.mixTable(3);
    for (int32_t i = 0; i < N; ++i)
        ASSERT_NEAR(mixed[i], 0.5f * b.shared(kSawtooth, 3)[i] + 0.5f * b.shared(kSquare1, 3)[i],
                    1e-6f);
}

TEST_F(WaveBank, NewRateRebuildsForBothBanksAndLeavesOtherInstancesAlone) {
    Bank first(true);
    Bank second(false);
    Bank elsewhere(true); // another plug-in instance, staying at 44.1 kHz
    first.mix(kSawtooth, 0, kSine, 0, 0);
    second.mix(kSine, 0, kSawtooth, 0, 100);
    elsewhere.mix(kSawtooth, 0, kSine, 0, 0);
    const float* before = elsewhere.shared(kSawtooth, 0);

    first.bank.setSampleRate(96000.0f);
    second.bank.setSampleRate(96000.0f);
    EXPECT_EQ(first.bank.getTableSampleRate(), 96000.0f);
    EXPECT_EQ(second.bank.getTableSampleRate(), 96000.0f);
    EXPECT_EQ(first.shared(kSawtooth, 0), second.shared(kSawtooth, 0)); // one set per rate
    // At 96 kHz band 0 holds every harmonic of the rule, the highest included.
    for (Bank* b : {&first, &second}) {
        const float* mixed = b->bank.mixTable(0);
        EXPECT_NEAR(harmonicAmplitude(mixed, 383) / harmonicAmplitude(mixed, 1), taper(383) / 383.0,
                    2e-6);
    }

    EXPECT_EQ(elsewhere.bank.getTableSampleRate(), 44100.0f);
    EXPECT_EQ(elsewhere.shared(kSawtooth, 0), before);
    EXPECT_LT(harmonicAmplitude(elsewhere.bank.mixTable(0), 300), 1e-6);
    EXPECT_GT(harmonicAmplitude(elsewhere.bank.mixTable(0), 238), 1e-4);
}

TEST_F(WaveBank, LowRatesBuildNothingAndKeepTheTables) {
    Bank b;
    b.mix(kSawtooth, 0, kSine, 0, 0);
    const float* table = b.shared(kSawtooth, 0);
    const float kept = b.bank.mixTable(0)[100];
    for (float rate : {10000.0f, 8000.0f}) {
        b.bank.setSampleRate(rate);
        EXPECT_EQ(b.bank.getTableSampleRate(), 44100.0f) << rate;
        EXPECT_EQ(b.shared(kSawtooth, 0), table) << rate;
        EXPECT_EQ(b.bank.mixTable(0)[100], kept) << rate;
    }
}

TEST_F(WaveBank, BankWithoutTablesIsSilent) {
    // A bank that does not build, at a rate nobody built for.
    Bank b(false, 23000.0f);
    EXPECT_EQ(b.bank.getBandTable(60, kSawtooth), nullptr);
    for (int32_t band = 0; band < WaveROM3_c::kBands; ++band) {
        const float* t = b.bank.mixTable(band);
        for (int32_t i = 0; i < N; ++i)
            ASSERT_EQ(t[i], 0.0f);
    }
}

TEST(WaveTables, TheLastHolderReleasesTheSet) {
    {
        Bank a(true, 32000.0f);
        {
            Bank b(false, 32000.0f);
            EXPECT_EQ(b.bank.getTableSampleRate(), 32000.0f);
        }
        EXPECT_TRUE(WaveROM3_c::hasTableSetFor(32000.0f));
    }
    EXPECT_FALSE(WaveROM3_c::hasTableSetFor(32000.0f));
}

// Stored sounds were made with these tables: every shared table of notes 41 to 113, the mixes of
// the bands whose higher wave is read from them, and the band each note up to 113 plays, hashed
// as they came out before any band was added above note 113. They must not move by one bit.
TEST(WaveTables, TablesOfNotesUpTo113KeepEveryBit) {
    struct Mix {
        int32_t wave1, range1, wave2, range2, balance;
    };
    const Mix mixes[] = {{kSawtooth, 0, kSquare1, 0, 50},
                         {9, -1, 26, 1, 30},
                         {kTriangle, 2, 14, -2, 75},
                         {29, 0, kOrgan1, 1, 10},
                         {11, -2, 20, -2, 60}};
    struct Case {
        float rate;
        uint64_t shared, mixed;
    };
    const Case cases[] = {
        {22050.0f, 0x2749ff8764d74fe3ull, 0x0748ebedaa9523e5ull},
        {44100.0f, 0xaab722bd0614fb4eull, 0x1b370b2e08084207ull},
        {48000.0f, 0x05d45a5d8c248070ull, 0x48ebfd96fab92554ull},
        {88200.0f, 0x20d73d974e865103ull, 0xd0090180b03bbcefull},
        {96000.0f, 0x6fbeb8b6d886f920ull, 0xe87cad2c4002e33full},
        {176400.0f, 0x5c786ef02175bc06ull, 0x80f5def52fd14e08ull},
        {192000.0f, 0x182bd8ad3edb2f13ull, 0x57d28f3ce6a2b137ull},
    };
    const uint64_t kBands = 0xb37cfa73385583ddull; // the same at every rate
    for (const Case& c : cases) {
        Bank b(true, c.rate);
        ASSERT_EQ(b.bank.getTableSampleRate(), c.rate);
        uint64_t shared = 1469598103934665603ull;
        for (int32_t band = 0; band * 3 + WaveROM3_c::kFirstBandNote <= 113; ++band) {
            for (int32_t w = 0; w < WaveROM3_c::kWaves; ++w)
                shared = hashFloats(b.shared(w, band), N, shared);
        }
        uint64_t mixed = 1469598103934665603ull;
        uint64_t bands = 1469598103934665603ull;
        for (const Mix& m : mixes) {
            b.mix(m.wave1, m.range1, m.wave2, m.range2, m.balance);
            const int32_t up = 12 * std::abs(m.range1 - m.range2);
            for (int32_t band = 0; band * 3 + WaveROM3_c::kFirstBandNote + up <= 113; ++band)
                mixed = hashFloats(b.bank.mixTable(band), N, mixed);
            const int32_t c12 = 12 * std::min(m.range1, m.range2);
            for (int32_t note = 0; note + c12 <= 113; ++note) {
                int32_t band = -1;
                float multiplier = 0.0f;
                ASSERT_TRUE(b.bank.getWaveBand(0, note, &band, &multiplier));
                const float entry[2] = {float(band), multiplier};
                bands = hashFloats(entry, 2, bands);
            }
        }
        EXPECT_EQ(shared, c.shared) << c.rate;
        EXPECT_EQ(mixed, c.mixed) << c.rate;
        EXPECT_EQ(bands, kBands) << c.rate;
    }
}

TEST(WaveTables, BuildRefusesRatesItCannotServe) {
    for (float rate : {0.0f, 10000.0f, -44100.0f, NAN, INFINITY})
        EXPECT_EQ(WaveROM3_c::buildTableSet(rate, &WaveROM3C_c::waveRule), nullptr) << rate;
}

// Counts the mixes by their read of "Balance"; while armed, each read is followed by a change
// of "Balance", as another thread's change would arrive while the mix runs.
class BusyBank : public WaveROM3C_c {
public:
    float getParameterNormalized(int32_t row, int32_t column) const override {
        const float value = WaveROM3C_c::getParameterNormalized(row, column);
        if (column == kBalance) {
            ++mixes;
            if (duringMix)
                duringMix();
        }
        return value;
    }
    mutable int32_t mixes = 0;
    std::function<void()> duringMix;
};

// However fast changes arrive, one call mixes once; what arrived meanwhile is the next call's.
TEST_F(WaveBank, ChangesArrivingDuringAMixAreMixedByTheNextCall) {
    FakeOwner owner;
    ParaSetCell cell;
    BusyBank bank;
    bank.attach(&owner, nullptr);
    bank.init(false);
    bank.defineParameters(cell, 1);
    bank.setParameterValue(0, WaveROM3C_c::kWave1, kSine);
    bank.setParameterValue(0, WaveROM3C_c::kWave2, kSawtooth);
    int32_t changes = 0;
    bank.duringMix = [&] {
        if (++changes <= 50)
            bank.setParameterValue(0, WaveROM3C_c::kBalance, changes % 2 ? 0 : 100);
    };
    bank.mixes = 0;
    bank.setParameterValue(0, WaveROM3C_c::kBalance, 100);
    EXPECT_EQ(bank.mixes, 1);
    const float* played = bank.mixTable(0);
    const float* saw = keeper->shared(kSawtooth, 0);
    for (int32_t i = 0; i < N; ++i)
        ASSERT_EQ(played[i], saw[i]) << i;

    bank.duringMix = nullptr;
    bank.setParameterValue(0, WaveROM3C_c::kVersion, 300); // any later change of the bank
    EXPECT_EQ(bank.mixes, 2);
    played = bank.mixTable(0);
    const float* sine = keeper->shared(kSine, 0);
    for (int32_t i = 0; i < N; ++i)
        ASSERT_EQ(played[i], sine[i]) << i;
}

// A reader taking the table once per control step sees one whole mix or the other, never a mix
// half rewritten, while another thread keeps re-mixing.
TEST_F(WaveBank, ReaderNeverSeesAHalfWrittenMix) {
    Bank b;
    b.mix(kSine, 0, kSawtooth, 0, 0);
    const float* sine = b.shared(kSine, 0);
    const float* saw = b.shared(kSawtooth, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int32_t n = 0; n < 2000 && !stop.load(); ++n)
            b.set(WaveROM3C_c::kBalance, n % 2 ? 100 : 0);
        stop.store(true);
    });
    int32_t reads = 0;
    bool torn = false;
    while (!stop.load() && !torn) {
        const float* t = b.bank.mixTable(0);
        const float* match = t[1] == sine[1] ? sine : saw;
        for (int32_t i = 0; i < N && !torn; ++i)
            torn = t[i] != match[i];
        ++reads;
    }
    stop.store(true);
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_GT(reads, 0);
}

} // namespace

// State-variable filter, measured as sound: gains at DC and far above the cutoff for every type,
// the -3 dB point across sample rates, slopes, FM, bounded output at full resonance, channel
// independence, note starts, the level ramp and the conditions under which nothing renders.
#include "modules/FilterSV3.h"

#include "tests/support/FilterRig.h"
#include "tests/support/Noise.h"
#include "tests/support/Tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFrames = FilterRig::kFrames;
constexpr int32_t kSteps = FilterRig::kSteps;

struct Signal {
    std::vector<float> left, right;
};

// The filter rig with what the tests listen to: the output of a block with the fill taken off.
class Rig : public FilterRig {
public:
    using FilterRig::FilterRig;

    // One block; xr gives stereo input, m turns FM on. What the filter added comes back.
    Signal block(const float* x, int32_t n, const float* xr = nullptr, const float* m = nullptr,
                 bool writeInput = true) {
        input.beginBlock(n);
        fm.beginBlock(n);
        output.beginBlock(n);
        if (writeInput) {
            EXPECT_TRUE(writeBlock(input, x, xr, n));
        }
        if (m) {
            EXPECT_TRUE(writeBlock(fm, m, nullptr, n));
        }
        filter.setFmMode(m ? 1 : 0);
        filter.processBlock(n);
        Signal s;
        const float* l = nullptr;
        const float* r = nullptr;
        if (output.hasStereoContent()) {
            EXPECT_TRUE(output.openStereoRead(&l, &r));
        } else {
            EXPECT_TRUE(output.openMonoRead(&l, false));
            r = l;
        }
        for (int32_t i = 0; i < n; ++i) {
            const float fill = fillPattern()[i % kDenormalTableSize];
            s.left.push_back(l[i] - fill);
            s.right.push_back(r[i] - fill);
        }
        return s;
    }

    // Whole signals in 256-sample blocks.
    Signal run(const std::vector<float>& x, const std::vector<float>* xr = nullptr,
               const std::vector<float>* m = nullptr) {
        Signal all;
        for (size_t at = 0; at < x.size(); at += kFrames) {
            const int32_t n = int32_t(std::min<size_t>(kFrames, x.size() - at));
            Signal s = block(x.data() + at, n, xr ? xr->data() + at : nullptr,
                             m ? m->data() + at : nullptr);
            all.left.insert(all.left.end(), s.left.begin(), s.left.end());
            all.right.insert(all.right.end(), s.right.begin(), s.right.end());
        }
        return all;
    }
};

std::vector<float> sine(double hz, double rate, size_t n, double amplitude = 0.25) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return x;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(to - from));
}

struct Setting {
    float rate = 44100.0f;
    int32_t type = FilterSV3_c::kLP12;
    float cutoff = 0.5f;
    float resonance = 0.0f;
    bool fm = false;
    float modulation = 0.0f; // constant FM input
};

// Output over input amplitude for a sine, measured over whole periods once the filter settled.
double sineGain(const Setting& s, double hz) {
    const size_t settle = size_t(0.15 * s.rate);
    const double periods = std::max(20.0, std::ceil(0.1 * hz));
    const size_t window = size_t(std::lround(periods * s.rate / hz));
    const std::vector<float> x = sine(hz, s.rate, settle + window);
    const std::vector<float> m(x.size(), s.modulation);
    Rig rig(s.rate, s.type);
    rig.controls(s.cutoff, s.resonance, 1.0f);
    rig.start();
    const Signal y = rig.run(x, nullptr, s.fm ? &m : nullptr);
    return rms(y.left, settle, x.size()) / rms(x, settle, x.size());
}

// The frequency above the pass band where the gain falls through -3 dB.
double minus3dB(const Setting& s) {
    double low = 10.0, high = s.rate * 0.25;
    for (int k = 0; k < 24; ++k) {
        const double mid = std::sqrt(low * high);
        (sineGain(s, mid) > std::sqrt(0.5) ? low : high) = mid;
    }
    return std::sqrt(low * high);
}

double dcGain(const Setting& s) {
    const size_t n = size_t(0.3 * s.rate);
    Rig rig(s.rate, s.type);
    rig.controls(s.cutoff, s.resonance, 1.0f);
    rig.start();
    const Signal y = rig.run(std::vector<float>(n, 0.5f));
    double sum = 0.0;
    for (size_t i = n - 1000; i < n; ++i)
        sum += y.left[i];
    return sum / 1000.0 / 0.5;
}

TEST(FilterSV3, ParametersGiveTheModulationBases) {
    const struct {
        int32_t hz, keyFollow, key, resonance, type;
        float cutoffBase;
    } cases[] = {
        {20000, 0, 60, 0, 1, 1.0f},    {10000, 0, 60, 100, 2, 0.875f},
        {40, 0, 84, 50, 3, -0.12070f}, {10000, 100, 72, 25, 8, 1.0f}, // one octave up
        {10000, 50, 36, 0, 5, 0.75f},                                 // two octaves down, half
    };
    for (const auto& c : cases) {
        Rig rig(44100.0f, c.type);
        rig.filter.setParameterValue(0, FilterSV3_c::kCutoff, c.hz);
        rig.filter.setParameterValue(0, FilterSV3_c::kCutKeyF, c.keyFollow);
        rig.filter.setParameterValue(0, FilterSV3_c::kResonance, c.resonance);
        rig.start(false, c.key);
        EXPECT_NEAR(rig.filter.getModulationBase(0), c.cutoffBase, 1e-4f) << c.hz << " Hz";
        EXPECT_NEAR(rig.filter.getModulationBase(1), float(c.resonance) * 0.01f, 1e-6f);
        EXPECT_FLOAT_EQ(rig.filter.getModulationBase(2), 0.0f);
        EXPECT_EQ(rig.filter.getFilterType(), c.type);
    }
    // A change while the note sounds reaches the filter through its owner.
    Rig rig(44100.0f);
    rig.start();
    rig.filter.setParameterValue(0, FilterSV3_c::kCutoff, 5000);
    EXPECT_NEAR(rig.filter.getModulationBase(0), 0.75f, 1e-4f);
    EXPECT_EQ(rig.filter.findParameterListValue(0, FilterSV3_c::kType, "BR24"), 8);
    EXPECT_EQ(Part_c::typeIdToText(rig.filter.getTypeId()), "VFS0");
}

// Every type at DC and two octaves and more above its cutoff (about 100 Hz against 6 kHz).
TEST(FilterSV3, EachTypePassesAndRejectsWhereItShould) {
    const struct {
        int32_t type;
        double dc, high, tolerance;
    } cases[] = {
        {FilterSV3_c::kLP12, 1.0, 0.0, 0.01}, {FilterSV3_c::kLP24, 1.0, 0.0, 0.01},
        {FilterSV3_c::kHP12, 0.0, 1.0, 0.02}, {FilterSV3_c::kHP24, 0.0, 1.0, 0.03},
        {FilterSV3_c::kBP12, 0.0, 0.0, 0.03}, {FilterSV3_c::kBP24, 0.0, 0.0, 0.01},
        {FilterSV3_c::kBR12, 1.0, 1.0, 0.02}, {FilterSV3_c::kBR24, 1.0, 1.0, 0.03},
    };
    for (const auto& c : cases) {
        Setting s;
        s.type = c.type;
        s.cutoff = 0.3f;
        EXPECT_NEAR(dcGain(s), c.dc, 0.001) << "type " << c.type;
        EXPECT_NEAR(sineGain(s, 6000.0), c.high, c.tolerance) << "type " << c.type;
    }
}

// Band-pass peaks and band-reject notches where the low-pass has its corner region.
TEST(FilterSV3, BandTypesCentreOnTheCutoff) {
    Setting s;
    s.cutoff = 0.5f;
    s.type = FilterSV3_c::kBP12;
    double best = 0.0, centre = 0.0;
    for (double hz = 200.0; hz < 900.0; hz *= 1.02) {
        const double g = sineGain(s, hz);
        if (g > best) {
            best = g;
            centre = hz;
        }
    }
    EXPECT_NEAR(best, 1.0, 0.03); // 1 / damping with no resonance
    s.type = FilterSV3_c::kBR12;
    // The notch's floor is about the frequency coefficient (0.06 here), not zero.
    EXPECT_LT(sineGain(s, centre), 0.1);
    s.type = FilterSV3_c::kLP12;
    EXPECT_NEAR(centre / minus3dB(s), 0.8, 0.03);
}

TEST(FilterSV3, CornerInHertzHoldsAcrossSampleRates) {
    for (float v : {0.4f, 0.6f}) {
        Setting s;
        s.cutoff = v;
        const double reference = minus3dB(s);
        for (float rate : {88200.0f, 176400.0f}) {
            s.rate = rate;
            EXPECT_NEAR(minus3dB(s) / reference, 1.0, 0.03) << "cutoff " << v << " at " << rate;
        }
        // Each 0.1 of cutoff is about an octave.
        Setting up = s;
        up.rate = 44100.0f;
        up.cutoff = v + 0.1f;
        EXPECT_NEAR(minus3dB(up) / reference, 2.0, 0.15) << "cutoff " << v;
    }
}

TEST(FilterSV3, TwentyFourDecibelTypesFallTwiceAsSteeply) {
    Setting s;
    s.cutoff = 0.4f;
    const double corner = minus3dB(s);
    auto slope = [&](int32_t type) {
        Setting t = s;
        t.type = type;
        return 20.0 * std::log10(sineGain(t, 8.0 * corner) / sineGain(t, 4.0 * corner));
    };
    const double lp12 = slope(FilterSV3_c::kLP12);
    const double lp24 = slope(FilterSV3_c::kLP24);
    EXPECT_NEAR(lp12, -12.0, 1.5); // dB per octave
    EXPECT_NEAR(lp24 / lp12, 2.0, 0.1);
}

TEST(FilterSV3, FmWithSilentModulationMatchesThePlainFilter) {
    Setting s;
    s.cutoff = 0.4f;
    const double plain = minus3dB(s);
    s.fm = true;
    EXPECT_NEAR(minus3dB(s) / plain, 1.0, 0.05);
    // A held modulation of 0.5 scales the coefficient by (1 + 0.819 x 0.5)^3, about 2.8.
    s.modulation = 0.5f;
    EXPECT_NEAR(minus3dB(s) / plain, 2.8, 0.3);
    // The high-pass keeps its pass band under FM.
    s.type = FilterSV3_c::kHP12;
    s.modulation = 0.0f;
    EXPECT_NEAR(sineGain(s, 8000.0), 1.0, 0.03);
    EXPECT_NEAR(dcGain(s), 0.0, 0.001);
}

// Full resonance, a cutoff swept past both ends of its scale and loud noise, in every kernel. The
// clamped low states hold the output to a few times the input; unclamped, the band would ring
// at a hundred times it.
TEST(FilterSV3, FullResonanceStaysBoundedAndFinite) {
    const size_t n = 44100;
    const std::vector<float> x = noise(n, 1.0f, 7);
    const std::vector<float> wildFm = noise(n, 1000.0f, 8);
    for (int32_t type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) {
        for (int kernel = 0; kernel < 3; ++kernel) {
            Rig rig(44100.0f, type);
            rig.start();
            float worst = 0.0f;
            bool finite = true;
            for (size_t at = 0, b = 0; at < n; at += kFrames, ++b) {
                for (int32_t k = 0; k < kSteps; ++k) {
                    rig.cutoff[k] = -0.5f + 2.0f * float((b * kSteps + k) % 640) / 640.0f;
                    rig.resonance[k] = 1.5f;
                }
                const int32_t len = int32_t(std::min<size_t>(kFrames, n - at));
                const Signal y =
                    rig.block(x.data() + at, len, kernel == 1 ? x.data() + at : nullptr,
                              kernel == 2 ? wildFm.data() + at : nullptr);
                finite = finite && allFinite(y.left) && allFinite(y.right);
                worst = std::max({worst, peak(y.left), peak(y.right)});
            }
            EXPECT_TRUE(finite) << "type " << type << " kernel " << kernel;
            EXPECT_LT(worst, 50.0f) << "type " << type << " kernel " << kernel;
        }
    }
}

// One bad value in a control row, the input or the FM input, in every kernel: a control value
// that is not finite counts as its floor, and the block it spoils is the only one. The filter
// then sounds as one that never met it.
TEST(FilterSV3, OneNonFiniteValueSpoilsNoLaterBlock) {
    enum Where { kCutoff, kResonance, kLevel, kInput, kFmInput };
    const struct {
        Where where;
        float bad;
    } cases[] = {
        {kCutoff, NAN},  {kCutoff, INFINITY},  {kResonance, NAN}, {kResonance, -INFINITY},
        {kLevel, NAN},   {kLevel, INFINITY},   {kInput, NAN},     {kInput, INFINITY},
        {kFmInput, NAN}, {kFmInput, INFINITY},
    };
    constexpr int32_t kBlocks = 40, kSpoiled = 4, kAt = 100; // sample 100, control step 12
    const std::vector<float> x = noise(size_t(kBlocks) * kFrames, 0.5f, 11);
    const std::vector<float> m = noise(x.size(), 0.3f, 12);
    for (int32_t type : {FilterSV3_c::kLP12, FilterSV3_c::kLP24, FilterSV3_c::kHP24,
                         FilterSV3_c::kBP24, FilterSV3_c::kBR24}) {
        for (int kernel = 0; kernel < 3; ++kernel) {
            for (const auto& c : cases) {
                if (c.where == kFmInput && kernel != 2)
                    continue;
                SCOPED_TRACE(testing::Message() << "type " << type << " kernel " << kernel
                                                << " where " << c.where << " value " << c.bad);
                Rig spoiled(44100.0f, type), clean(44100.0f, type);
                std::vector<float> xs = x, ms = m;
                const size_t at = size_t(kSpoiled) * kFrames + kAt;
                if (c.where == kInput)
                    xs[at] = c.bad;
                if (c.where == kFmInput)
                    ms[at] = c.bad;
                double spoiledTail = 0.0, cleanTail = 0.0;
                for (Rig* r : {&spoiled, &clean}) {
                    r->controls(0.5f, 0.8f, 0.9f);
                    r->start();
                    const bool bad = r == &spoiled;
                    const std::vector<float>& in = bad ? xs : x;
                    const std::vector<float>& fm = bad ? ms : m;
                    std::vector<float> tail;
                    for (int32_t b = 0; b < kBlocks; ++b) {
                        const size_t from = size_t(b) * kFrames;
                        float* row = c.where == kCutoff      ? r->cutoff.data()
                                     : c.where == kResonance ? r->resonance.data()
                                     : c.where == kLevel     ? r->level.data()
                                                             : nullptr;
                        const float kept = row ? row[kAt / 8] : 0.0f;
                        if (bad && row && b == kSpoiled)
                            row[kAt / 8] = c.bad;
                        const Signal y = r->block(in.data() + from, kFrames,
                                                  kernel == 1 ? in.data() + from : nullptr,
                                                  kernel == 2 ? fm.data() + from : nullptr);
                        if (row)
                            row[kAt / 8] = kept;
                        // A bad sample may spoil its own block, a bad control value none.
                        if (b > kSpoiled || row) {
                            EXPECT_TRUE(allFinite(y.left) && allFinite(y.right)) << "block " << b;
                        }
                        if (b >= kBlocks - 8)
                            tail.insert(tail.end(), y.left.begin(), y.left.end());
                    }
                    (bad ? spoiledTail : cleanTail) = rms(tail, 0, tail.size());
                }
                ASSERT_GT(cleanTail, 0.01);
                EXPECT_NEAR(spoiledTail / cleanTail, 1.0, 0.02);
            }
        }
    }
}

// The control rows hold one value per 8 samples of a 256-sample chunk, whatever the signal
// buffers hold: a longer count renders the first 256 samples and never reads past the rows.
TEST(FilterSV3, BlockStopsWhereTheControlRowsEnd) {
    constexpr int32_t kLong = 2 * kFrames;
    const std::vector<float> x = noise(kLong, 0.5f, 13);
    for (int kernel = 0; kernel < 3; ++kernel) {
        SCOPED_TRACE(kernel);
        Rig rig(44100.0f, FilterSV3_c::kLP12, kLong);
        // Rows of their own, exactly as long as a chunk needs, so that the sanitizer sees a read
        // past them.
        std::vector<float> cutoff(kSteps, 0.7f), resonance(kSteps, 0.0f), level(kSteps, 1.0f);
        rig.filter.setModulationBuffers(cutoff.data(), resonance.data(), level.data(), nullptr);
        rig.start();
        const Signal y = rig.block(x.data(), kLong, kernel == 1 ? x.data() : nullptr,
                                   kernel == 2 ? x.data() : nullptr);
        const std::vector<float> rendered(y.left.begin(), y.left.begin() + kFrames);
        const std::vector<float> beyond(y.left.begin() + kFrames, y.left.end());
        EXPECT_GT(rms(rendered, kFrames / 2, kFrames), 0.05);
        EXPECT_EQ(peak(beyond), 0.0f);
    }
}

TEST(FilterSV3, StereoChannelsRunOnTheirOwnStates) {
    const std::vector<float> a = noise(4096, 0.5f, 1);
    const std::vector<float> b = sine(3000.0, 44100.0, 4096);
    for (int32_t type : {FilterSV3_c::kLP24, FilterSV3_c::kHP24, FilterSV3_c::kBR24}) {
        Rig stereo(44100.0f, type), left(44100.0f, type), right(44100.0f, type);
        for (Rig* r : {&stereo, &left, &right}) {
            r->controls(0.6f, 0.7f, 0.8f);
            r->start();
        }
        const Signal both = stereo.run(a, &b);
        const Signal l = left.run(a);
        const Signal r = right.run(b);
        ASSERT_TRUE(stereo.output.hasStereoContent());
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_FLOAT_EQ(both.left[i], l.left[i]) << "type " << type << " sample " << i;
            ASSERT_FLOAT_EQ(both.right[i], r.left[i]) << "type " << type << " sample " << i;
        }
    }
}

TEST(FilterSV3, LegatoStartKeepsTheStateAndAFreshStartClearsIt) {
    const std::vector<float> x = sine(220.0, 44100.0, 8 * kFrames, 0.5);
    Rig carried(44100.0f, FilterSV3_c::kLP24), untouched(44100.0f, FilterSV3_c::kLP24),
        fresh(44100.0f, FilterSV3_c::kLP24);
    for (Rig* r : {&carried, &untouched, &fresh}) {
        r->controls(0.5f, 0.6f, 0.9f);
        r->start();
        for (int32_t k = 0; k < 4; ++k)
            r->block(x.data() + k * kFrames, kFrames);
    }
    carried.start(true, 67);
    fresh.start(false, 67);
    for (int32_t k = 4; k < 8; ++k) {
        const Signal c = carried.block(x.data() + k * kFrames, kFrames);
        const Signal u = untouched.block(x.data() + k * kFrames, kFrames);
        const Signal f = fresh.block(x.data() + k * kFrames, kFrames);
        EXPECT_EQ(c.left, u.left) << "block " << k;
        if (k == 4) {
            // From cleared states and a level rising from 0.
            EXPECT_NEAR(f.left[0], 0.0f, 1e-3f);
            float apart = 0.0f;
            for (int32_t i = 0; i < kFrames; ++i)
                apart = std::max(apart, std::fabs(f.left[i] - u.left[i]));
            EXPECT_GT(apart, 0.05f);
        }
    }
}

// A voice's very first note may be legato; it must sound like any first note.
TEST(FilterSV3, FirstNoteLegatoSoundsLikeAFreshStart) {
    const std::vector<float> x = noise(4 * kFrames, 0.5f, 3);
    Rig plain(44100.0f), legato(44100.0f), both(44100.0f);
    plain.start(false);
    legato.start(true);
    both.start(false);
    both.start(true); // legato before any block
    const Signal p = plain.run(x);
    const Signal l = legato.run(x);
    const Signal b = both.run(x);
    EXPECT_TRUE(allFinite(l.left));
    EXPECT_EQ(l.left, p.left);
    EXPECT_EQ(b.left, p.left);
    EXPECT_GT(rms(p.left, 0, p.left.size()), 0.05);
}

TEST(FilterSV3, LevelMeetsEachTargetOnTheEighthSample) {
    const std::vector<float> x(kFrames, 0.5f);
    Rig ramped(44100.0f), steady(44100.0f);
    ramped.start();
    steady.start();
    ramped.level.fill(0.25f);
    ramped.level[0] = 1.0f;
    const Signal r = ramped.block(x.data(), kFrames);
    const Signal s = steady.block(x.data(), kFrames);
    // Same filter, same input: the ratio of the outputs is the ratio of the levels.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_NEAR(r.left[i] / s.left[i], 1.0, 1e-4) << i;
    for (int32_t j = 0; j < 8; ++j)
        EXPECT_NEAR(r.left[8 + j] / s.left[8 + j], 1.0 - 0.75 * (j + 1) / 8.0, 1e-4) << 8 + j;
    EXPECT_NEAR(r.left[100] / s.left[100], 0.25, 1e-4);
}

TEST(FilterSV3, RendersNothingWhenNotReady) {
    const std::vector<float> x = noise(kFrames, 0.5f, 4);
    const struct {
        float rate;
        bool withLevel;
        bool sounds;
    } cases[] = {
        {22000.0f, true, false},
        {22050.0f, true, true},
        {44100.0f, false, false},
        {44100.0f, true, true},
    };
    for (const auto& c : cases) {
        Rig rig(c.rate);
        if (!c.withLevel)
            rig.filter.setModulationBuffers(rig.cutoff.data(), rig.resonance.data(), nullptr,
                                            nullptr);
        rig.start();
        const Signal y = rig.block(x.data(), kFrames);
        EXPECT_EQ(rms(y.left, 0, kFrames) > 0.01, c.sounds) << c.rate << " " << c.withLevel;
        EXPECT_EQ(rig.output.getLastWrite() != InBuffer2_c::kNothingOpened, c.sounds);
    }
    // Rates the base refuses leave the filter as it was.
    Rig refused(88200.0f), clean(88200.0f);
    refused.filter.setSampleRate(0.0f);
    refused.filter.setSampleRate(std::nanf(""));
    refused.filter.setSampleRate(-44100.0f);
    refused.start();
    clean.start();
    EXPECT_EQ(refused.run(x).left, clean.run(x).left);
}

TEST(FilterSV3, UnwrittenInputRendersNothingButTakesTheFirstCoefficient) {
    const std::vector<float> x = sine(5000.0, 44100.0, kFrames);
    Rig skipped(44100.0f), direct(44100.0f);
    skipped.start();
    direct.start();
    skipped.controls(1.0f, 0.0f, 1.0f);
    const Signal none = skipped.block(x.data(), kFrames, nullptr, nullptr, false);
    EXPECT_EQ(skipped.output.getLastWrite(), InBuffer2_c::kNothingOpened);
    EXPECT_EQ(peak(none.left), 0.0f);
    // The coefficient now starts wide open and closes over a few control steps.
    skipped.controls(0.5f, 0.0f, 1.0f);
    direct.controls(0.5f, 0.0f, 1.0f);
    const Signal opened = skipped.block(x.data(), kFrames);
    const Signal closed = direct.block(x.data(), kFrames);
    EXPECT_GT(rms(opened.left, 0, 64), 4.0 * rms(closed.left, 0, 64));
    // 0.8 per control step: after 64 more steps the two have met.
    for (int k = 0; k < 2; ++k) {
        skipped.block(x.data(), kFrames);
        direct.block(x.data(), kFrames);
    }
    const double met = rms(direct.block(x.data(), kFrames).left, 0, kFrames);
    EXPECT_NEAR(rms(skipped.block(x.data(), kFrames).left, 0, kFrames) / met, 1.0, 0.02);
}

// Type and cutoff changed from another thread while blocks render; the thread sanitizer build
// checks that the hand-over is race-free.
TEST(FilterSV3, ParameterChangesFromAnotherThreadWhileRendering) {
    const std::vector<float> x = noise(kFrames, 0.5f, 5);
    Rig rig(44100.0f);
    rig.start();
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int32_t k = 0; !done.load(); ++k) {
            rig.filter.setParameterValue(0, FilterSV3_c::kType, 1 + k % FilterSV3_c::kTypeCount);
            rig.filter.setParameterValue(0, FilterSV3_c::kCutoff, 100 + (k * 37) % 19000);
        }
    });
    bool finite = true;
    for (int k = 0; k < 400; ++k)
        finite = finite && allFinite(rig.block(x.data(), kFrames).left);
    done.store(true);
    changer.join();
    EXPECT_TRUE(finite);
    const int32_t type = rig.filter.getFilterType();
    EXPECT_TRUE(type >= FilterSV3_c::kLP12 && type <= FilterSV3_c::kBR24) << type;
}

TEST(FilterSV3, PassThroughRendersLevelAndBalance) {
    Rig rig(44100.0f);
    rig.start();
    rig.balance.fill(1.0f); // full right
    const std::vector<float> x(kFrames, 0.5f);
    Signal y;
    for (int k = 0; k < 10; ++k) {
        rig.input.beginBlock(kFrames);
        rig.output.beginBlock(kFrames);
        ASSERT_TRUE(writeBlock(rig.input, x.data(), nullptr, kFrames));
        rig.filter.renderPassThrough(kFrames);
    }
    const float* l = nullptr;
    const float* r = nullptr;
    ASSERT_TRUE(rig.output.openStereoRead(&l, &r));
    EXPECT_NEAR(r[kFrames - 1], 0.5f * 1.99999f, 1e-5f);
    EXPECT_NEAR(l[kFrames - 1], 0.0f, 1e-5f);
}

} // namespace

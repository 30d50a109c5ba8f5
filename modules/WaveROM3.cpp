// The waveform bank: additive build of the shared band tables, the wave rules and the two-wave mix.
#include "modules/WaveROM3.h"

#include "framework/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kSetFloats = WaveROM3_c::kWaves * WaveROM3_c::kBands * WaveROM3_c::kTableLength;
constexpr double kPi = 3.14159265358979323846;
constexpr double kMidiNoteZeroHz = 8.175798915643707;
constexpr float kLimitFactor = 0.475f; // of the sample rate, the highest harmonic kept

// Sets of the tables alive in the process, one per sample rate. A bank holds its set; the last
// holder frees it, and the list forgets it at the next look-up.
struct TableRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<const WaveTableSet>> sets;
    int64_t built = 0;

    std::shared_ptr<const WaveTableSet> find(float rate) {
        std::shared_ptr<const WaveTableSet> found;
        std::erase_if(sets, [&](const std::weak_ptr<const WaveTableSet>& entry) {
            std::shared_ptr<const WaveTableSet> set = entry.lock();
            if (set && set->sampleRate == rate)
                found = set;
            return !set;
        });
        return found;
    }
};

TableRegistry& registry() {
    static TableRegistry instance;
    return instance;
}

std::unique_ptr<float[]> allocFloats(size_t n) {
    return std::unique_ptr<float[]>(new (std::nothrow) float[n]());
}

// Sums one wave's harmonics into all its bands. Harmonics arrive in rising order, so the highest
// band is complete as soon as a harmonic reaches its limit: it takes a copy of the running sum
// and the lower bands go on adding. Every band gets the very same additions, in the same order,
// as adding each harmonic into each band in turn, at a fraction of the cost.
class BandAccumulator : public WaveROM3_c::HarmonicSink {
public:
    BandAccumulator(WaveTableSet& set, int32_t wave, const float* harmonics, const int32_t* limits)
        : set(set), wave(wave), harmonics(harmonics), limits(limits) {}

    void addHarmonic(int32_t k, float value) override {
        if (k < 1 || k > WaveROM3_c::kHighestHarmonic)
            return;
        while (open >= 0 && limits[open] <= k)
            closeBand(open--);
        const float amplitude = safeDivide(1.0f, value);
        const float* h = harmonics + size_t(k - 1) * WaveROM3_c::kTableLength;
        for (int32_t i = 0; i < WaveROM3_c::kTableLength; ++i)
            running[i] += amplitude * h[i];
        // Only a harmonic out of order can still belong to a band already closed.
        for (int32_t b = open + 1; b < WaveROM3_c::kBands && limits[b] > k; ++b) {
            float* t = band(b);
            for (int32_t i = 0; i < WaveROM3_c::kTableLength; ++i)
                t[i] += amplitude * h[i];
        }
    }

    void finish() {
        while (open >= 0)
            closeBand(open--);
        for (int32_t b = 0; b < WaveROM3_c::kBands; ++b)
            WaveBase_c::normalize(band(b), WaveROM3_c::kTableLength);
    }

private:
    float* band(int32_t b) {
        return set.bands.get() + size_t(b * WaveROM3_c::kWaves + wave) * WaveROM3_c::kTableLength;
    }
    void closeBand(int32_t b) { std::memcpy(band(b), running, sizeof running); }

    WaveTableSet& set;
    const int32_t wave;
    const float* harmonics;
    const int32_t* limits;
    int32_t open = WaveROM3_c::kBands - 1; // bands above it have their copy
    float running[WaveROM3_c::kTableLength] = {};
};

float square(float n) {
    return n * n;
}

// The five list cells of "Range": 32, 16, 8, 4 and 2 feet.
const char kRangeList[] = "32\"16\" 8\" 4\" 2\"";
const char kWaveList[] = "Sine    Triangle"
                         "SawtoothSquare1 Square2 Square3 "
                         "Organ1  Organ2  Organ3  "
                         "RichSaw1RichSaw2RichSaw3RichSaw4"
                         "SawSpec1SawSpec2"
                         "VintSaw1VintSaw2VintSaw3"
                         "SawBass1SawBass2SawBass3SawBass4SawBass5SawBass6SawBass7SawBass8"
                         "Spectra1Spectra2Spectra3Spectra4";

} // namespace

void WaveBase_c::normalize(float* table, int32_t count) {
    if (!table || count <= 0)
        return;
    float highest = 0.0f;
    float lowest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        highest = std::max(highest, table[i]);
        lowest = std::min(lowest, table[i]);
    }
    const float down = lowest < 0.0f ? -1.0f / lowest : 1000.0f;
    const float up = highest > 0.0f ? 1.0f / highest : 1000.0f;
    const float scale = std::min(down, up);
    if (scale >= 0.99f && scale <= 1.01f)
        return;
    for (int32_t i = 0; i < count; ++i)
        table[i] *= scale;
}

const float* WaveTableSet::table(int32_t wave, int32_t band) const {
    wave = std::clamp(wave, 0, WaveROM3_c::kWaves - 1);
    band = std::clamp(band, 0, WaveROM3_c::kBands - 1);
    return bands.get() + size_t(band * WaveROM3_c::kWaves + wave) * WaveROM3_c::kTableLength;
}

WaveROM3_c::WaveROM3_c() {
    // One allocation per table, so that a read past any table's end is caught by the sanitizers
    // instead of landing in the next band.
    for (int32_t c = 0; c < mixTables.kCopies; ++c) {
        for (auto& table : mixTables.copy(c))
            table = allocFloats(kTableLength);
    }
    for (int32_t n = 0; n < kMappedNotes; ++n)
        noteMap[n] = mappedBand(n);
}

WaveROM3_c::~WaveROM3_c() = default;

int32_t WaveROM3_c::bandLimit(int32_t band, float rate) {
    const double baseHz = kMidiNoteZeroHz * std::exp2(double(kFirstBandNote + 3 * band) / 12.0);
    if (band < kLowBands) {
        const double limit = double(rate) / baseHz * double(kLimitFactor);
        return limit > 0.0 && limit < 1e6 ? int32_t(limit) : 0;
    }
    // Notes above the last band's play it: silence, at any rate, rather than a fold.
    if (band >= kBands - 1)
        return 0;
    // Above note 113 a harmonic is kept only while it stays below 0.475 of the rate wherever
    // the band is played, up to its reach above the base note; the fundamental too, since a
    // note this high folds back at full level. Never more than band 24 holds, so that a higher
    // band never holds a harmonic a lower one lacks.
    const double topHz = baseHz * std::exp2(kBandReachSemitones / 12.0);
    const double fit = double(rate) / topHz * double(kLimitFactor);
    const int32_t highest = fit > 0.0 && fit < 1e6 ? int32_t(fit) : 0;
    return std::min(highest + 1, bandLimit(kLowBands - 1, rate));
}

int32_t WaveROM3_c::bandOfNote(int32_t note) {
    return std::clamp((note - kFirstBandNote) / 3, 0, kBands - 1);
}

int32_t WaveROM3_c::mappedBand(int32_t note) {
    if (note <= kFirstBandNote)
        return 0;
    return std::min((note - kFirstBandNote + 2) / 3, kBands - 1);
}

std::shared_ptr<const WaveTableSet> WaveROM3_c::buildTableSet(float rate, WaveRule rule) {
    if (!rule || !std::isfinite(rate) || !(rate > kMinTableRate) || rate > kMaxSampleRate)
        return nullptr;
    auto set = std::make_shared<WaveTableSet>();
    set->sampleRate = rate;
    set->bands = allocFloats(size_t(kSetFloats));
    // Harmonic k at index k - 1, tapered towards the top so that the highest ones fade in.
    std::unique_ptr<float[]> harmonics = allocFloats(size_t(kHighestHarmonic) * kTableLength);
    if (!set->bands || !harmonics)
        return nullptr;
    float* sine = harmonics.get();
    for (int32_t i = 0; i < kTableLength; ++i)
        sine[i] = float(std::sin(2.0 * kPi * double(i) / double(kTableLength)));
    for (int32_t k = 2; k <= kHighestHarmonic; ++k) {
        const double c = std::cos(double(k - 1) * (kPi / 2.0) / 384.0);
        const float taper = float(c * c);
        float* h = harmonics.get() + size_t(k - 1) * kTableLength;
        for (int32_t i = 0; i < kTableLength; ++i)
            h[i] = taper * sine[(k * i) & kTableMask];
    }
    int32_t limits[kBands];
    for (int32_t b = 0; b < kBands; ++b)
        limits[b] = bandLimit(b, rate);
    for (int32_t w = 0; w < kWaves; ++w) {
        BandAccumulator accumulator(*set, w, harmonics.get(), limits);
        rule(w, accumulator);
        accumulator.finish();
    }
    return set;
}

int64_t WaveROM3_c::tableSetsBuilt() {
    TableRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.built;
}

bool WaveROM3_c::hasTableSetFor(float rate) {
    TableRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.find(rate) != nullptr;
}

void WaveROM3_c::attachTables(WaveRule buildWith) {
    // A rate too low for tables of its own keeps those held; a bank that holds none yet (its
    // tables waited for the rate) takes the 44.1 kHz ones, as its init would have.
    const float rate = sampleRate > kMinTableRate ? sampleRate : 44100.0f;
    if (!(sampleRate > kMinTableRate) && tables)
        return;
    std::shared_ptr<const WaveTableSet> set;
    {
        TableRegistry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        set = r.find(rate);
        if (!set && buildWith) {
            set = buildTableSet(rate, buildWith);
            if (set) {
                r.sets.push_back(set);
                ++r.built;
            }
        }
    }
    if (!set)
        return;
    lockMix();
    tables.swap(set);
    unlockMix();
    mixFlagReleased();
    // The old set, if this was its last holder, is freed here, outside the flag.
}

void WaveROM3_c::lockMix() {
    while (!tryLockMix())
        std::this_thread::yield();
}

float WaveROM3_c::getTableSampleRate() const {
    // Only the GUI thread changes the set, and this is a GUI-thread query.
    return tables ? tables->sampleRate : 0.0f;
}

void WaveROM3_c::init(bool buildFlag, bool tablesAtFirstRate) {
    if (!(sampleRate >= kMinTableRate))
        Part_c::setSampleRate(44100.0f);
    buildsSharedTables = buildFlag;
    if (tablesAtFirstRate)
        return;
    if (buildsSharedTables)
        buildTables();
    else
        attachTables(nullptr);
}

void WaveROM3_c::getWaveTable(int32_t, int32_t, const float**, float*) {}

void WaveROM3_c::setSampleRate(float rate) {
    const float before = sampleRate;
    const float tableRate = getTableSampleRate();
    Part_c::setSampleRate(rate);
    if (tableRate != sampleRate) {
        if (buildsSharedTables)
            buildTables();
        else
            attachTables(nullptr);
    }
    // A first set (after a deferred init) has the mixes to make as well.
    if (sampleRate != before || (tableRate == 0.0f && getTableSampleRate() != 0.0f))
        parameterChanged(0, -1);
}

void WaveROM3_c::prepare() {
    bool allocated = true;
    for (int32_t c = 0; c < mixTables.kCopies; ++c) {
        for (const auto& table : mixTables.copy(c))
            allocated = allocated && table != nullptr;
    }
    ready = allocated;
}

const float* WaveROM3_c::getBandTable(int32_t note, int32_t wave) const {
    return tables ? tables->table(wave, bandOfNote(note)) : nullptr;
}

const float* WaveROM3_c::mixTable(int32_t band) {
    return mixTables.front()[std::clamp(band, 0, kBands - 1)].get();
}

void WaveROM3C_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (acquireParameterSet(cell, rows, kColumns)) {
        Parameter_c* row = parameterSet->getRow(0);
        row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 300, 0);
        row[kWave1].defineList("Wave 1", "", 0, kWaves - 1, 8, 2, kWaveList, nullptr);
        row[kRange1].defineList("Range 1", "", kMinRange, kMaxRange, 3, 0, kRangeList, nullptr);
        row[kWave2].defineList("Wave 2", "", 0, kWaves - 1, 8, 3, kWaveList, nullptr);
        row[kRange2].defineList("Range 2", "", kMinRange, kMaxRange, 3, 0, kRangeList, nullptr);
        row[kBalance].defineNumber("Balance", "0..100", 0.0f, 0, 100, 0, 50, 0);
        parameterSet->replicateFirstRow();
    }
    if (parameterSet)
        parameterChanged(0, -1);
}

void WaveROM3C_c::buildTables() {
    attachTables(&WaveROM3C_c::waveRule);
}

void WaveROM3C_c::parameterChanged(int32_t /*row*/, int32_t /*column*/) {
    // One mix per call at the most, however fast changes arrive (the audio thread changes the
    // bank too, through controllers), and no thread waits for another. A change that finds
    // another writer mixing, or arrives while this call mixes, stays pending for the next call.
    mixPending.store(true, std::memory_order_seq_cst);
    if (!tryLockMix())
        return;
    if (mixPending.exchange(false, std::memory_order_seq_cst))
        mixFromParameters();
    unlockMix();
}

void WaveROM3C_c::mixFromParameters() {
    // The bank keeps the tables of part row 0 only.
    if (!ready || !parameterSet)
        return;
    mixLocked(getParameterValue(0, kWave1), getParameterValue(0, kRange1),
              1.0f - getParameterNormalized(0, kBalance), getParameterValue(0, kWave2),
              getParameterValue(0, kRange2));
}

void WaveROM3C_c::mixWaves(int32_t /*row*/, int32_t wave1, int32_t range1, float weight,
                           int32_t wave2, int32_t range2) {
    lockMix();
    mixLocked(wave1, range1, weight, wave2, range2);
    unlockMix();
    mixFlagReleased();
}

void WaveROM3C_c::mixLocked(int32_t wave1, int32_t range1, float weight, int32_t wave2,
                            int32_t range2) {
    if (!ready)
        return;
    range1 = std::clamp(range1, kMinRange, kMaxRange);
    range2 = std::clamp(range2, kMinRange, kMaxRange);
    const bool firstIsLower = range1 <= range2;
    const int32_t lowerWave = firstIsLower ? wave1 : wave2;
    const int32_t higherWave = firstIsLower ? wave2 : wave1;
    const float o = firstIsLower ? weight : 1.0f - weight;
    const float r = 1.0f - o;
    const int32_t d = std::abs(range1 - range2);
    const int32_t stride = 1 << d;
    const int32_t semitones = 12 * d;
    for (int32_t b = 0; b < kBands; ++b) {
        float* out = backTable(b);
        if (!tables) {
            std::fill(out, out + kTableLength, 0.0f); // never built: silent
            continue;
        }
        const int32_t n = kFirstBandNote + 3 * b;
        const float* low = getBandTable(n, lowerWave);
        const float* high = getBandTable(n + semitones, higherWave);
        for (int32_t i = 0; i < kTableLength; ++i)
            out[i] = r * high[(stride * i) & kTableMask] + o * low[i];
    }
    publishMix();
}

bool WaveROM3C_c::getWaveBand(int32_t row, int32_t note, int32_t* band, float* multiplier) const {
    if (!ready || !parameterSet || !band || !multiplier)
        return false;
    const int32_t c =
        std::clamp(std::min(getParameterValue(row, kRange1), getParameterValue(row, kRange2)),
                   kMinRange, kMaxRange);
    *multiplier = std::ldexp(1.0f, c);
    *band = noteMap[std::clamp(note + 12 * c, 12, kLastBandNote)];
    return true;
}

void WaveROM3C_c::getWaveTable(int32_t row, int32_t note, const float** table, float* multiplier) {
    int32_t band = 0;
    if (table && getWaveBand(row, note, &band, multiplier))
        *table = mixTable(band);
}

void WaveROM3C_c::waveRule(int32_t wave, HarmonicSink& sink) {
    // Each rule gives the reciprocal of every harmonic's amplitude, in rising harmonic order.
    switch (wave) {
    case 0: // Sine
        sink.addHarmonic(1, 1.0f);
        break;
    case 1: // Triangle
        for (int32_t n = 1; n <= 383; n += 2)
            sink.addHarmonic(n, (n % 4 == 1 ? 1.0f : -1.0f) * square(float(n)));
        break;
    case 2: // Sawtooth
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, float(n));
        break;
    case 3: // Square1
        for (int32_t n = 1; n <= 381; n += 2)
            sink.addHarmonic(n, float(n));
        break;
    case 4: // Square2
        for (int32_t n = 1; n <= 380; ++n) {
            if (n % 4 == 1 || n % 4 == 3)
                sink.addHarmonic(n, float(n));
            else if (n % 4 == 0)
                sink.addHarmonic(n, float(n - 1));
        }
        break;
    case 5: // Square3
        for (int32_t n = 1; n <= 381; n += 2)
            sink.addHarmonic(n, std::sqrt(float(n)));
        break;
    case 6: // Organ1
        for (int32_t n = 2; n <= 380; n += 2)
            sink.addHarmonic(n, std::sqrt(float(n)));
        break;
    case 7: // Organ2
        for (int32_t n = 2; n <= 380; n += 2)
            sink.addHarmonic(n, square(float(n)));
        break;
    case 8: // Organ3
        for (int32_t n = 2; n <= 380; n += 2)
            sink.addHarmonic(n, float(n));
        break;
    case 9: // RichSaw1
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, std::sqrt(float(n)));
        break;
    case 10:   // RichSaw2
    case 11: { // RichSaw3
        static const float kShapes[2][6] = {{1.1f, 1.2f, 1.1f, 0.9f, 0.7f, 0.5f},
                                            {1.2f, 1.4f, 1.2f, 0.8f, 0.4f, 0.2f}};
        const float* shape = kShapes[wave - 10];
        for (int32_t g = 1; g <= 373; g += 6) {
            for (int32_t j = 0; j < 6; ++j)
                sink.addHarmonic(g + j, shape[j] * float(g));
        }
        break;
    }
    case 12: // RichSaw4
    case 13: // SawSpec1
        for (int32_t n = 1; n <= 383; ++n) {
            if (n <= 31)
                sink.addHarmonic(n, float(n));
            else if (wave == 12)
                sink.addHarmonic(n, 4.0f * float(std::abs(40 - n) + 1));
            else
                sink.addHarmonic(n, 1.8f * float(std::abs(50 - n) + 1));
        }
        break;
    case 14: // SawSpec2
        for (int32_t n = 1; n <= 383; ++n) {
            const int32_t m = n % 8;
            const float factor = (m == 1 || m == 3) ? 0.7f : (m == 5 || m == 7) ? 1.4f : 1.0f;
            sink.addHarmonic(n, factor * float(n));
        }
        break;
    case 15: // VintSaw1
    case 18: // SawBass1
        for (int32_t n = 1; n <= 383; ++n) {
            const bool plain = (n % 2 == 1) == (wave == 15);
            sink.addHarmonic(n, plain ? float(n) : square(float(n)));
        }
        break;
    case 16: // VintSaw2
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, std::pow(float(n), 0.25f) * float(n));
        break;
    case 17: // VintSaw3
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, square(float(n)));
        break;
    case 19: // SawBass2
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, 2.0f * square(float(n)));
        break;
    case 20: // SawBass3
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, square(float(n)) * float(n));
        break;
    case 21: // SawBass4
    case 22: // SawBass5
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, n <= (wave == 21 ? 9 : 3) ? float(n) : square(float(n)));
        break;
    case 23:   // SawBass6
    case 24:   // SawBass7
    case 25: { // SawBass8
        const int32_t last = wave == 23 ? 8 : wave == 24 ? 4 : 2;
        for (int32_t n = 1; n <= last; ++n)
            sink.addHarmonic(n, float(n));
        break;
    }
    case 26:   // Spectra1
    case 27:   // Spectra2
    case 28: { // Spectra3
        // Factors of harmonics 1..10; 1 elsewhere.
        static const float kFactors[3][11] = {
            {1, 1, 1, 0.1f, 1, 0.3f, 0.3f, 0.5f, 1, 0.5f, 0.1f},
            {1, 1, 0.5f, 1, 0.3f, 1, 2.0f, 2.5f, 1, 1.5f, 1},
            {1, 1, 1, 0.3f, 1, 0.5f, 0.5f, 0.7f, 1, 0.7f, 0.3f},
        };
        const float* factor = kFactors[wave - 26];
        for (int32_t n = 1; n <= 383; ++n)
            sink.addHarmonic(n, (n <= 10 ? factor[n] : 1.0f) * float(n));
        break;
    }
    case 29: // Spectra4
        for (int32_t n = 1; n <= 380; ++n) {
            const int32_t m = n % 4;
            sink.addHarmonic(n, m == 1 ? float(n) : m == 0 ? float(n + 2) : float(n + 3));
        }
        break;
    default:
        break;
    }
}

// The voices' filters side by side against the same filters one at a time, as a chunk's voices
// feed them: every output bit the same, over voice counts, chunk lengths, every type, FM,
// resonance, a non-finite input, note starts, voices coming and going, the blocks that cannot
// wait, and both instruction-set levels.
#include "modules/FilterLanes.h"

#include "platform/os/CpuFeatures.h"
#include "tests/support/ModuleRig.h"
#include "tests/support/Noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMost = FilterLanes_c::kLanes + 1; // one more voice than lanes
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// How a run of chunks goes. Unless all sound, voice v is silent (renders nothing) in chunk c
// where (v + c) % 5 == 4, so voices come and go; at chunk 2 voice 0 restarts legato and voice 1
// restarts afresh.
struct Scenario {
    int32_t voices = 1;
    std::vector<int32_t> lengths = {256, 7, 100, 1, 256, 37};
    int32_t type = FilterSV3_c::kLP12;
    bool fm = false;
    // In chunk 1 this voice's input holds a NaN, in chunk 3 its FM input an infinity and in
    // chunk 4 a NaN; in chunks 2 and 4 its control rows hold NaNs and infinities.
    int32_t spoiledVoice = -1;
    // Blocks that cannot wait beside the others: stereo input, another type, FM the other way,
    // fewer samples, an input no one wrote, a voice whose filter renders twice.
    int32_t stereoVoice = -1;
    int32_t otherTypeVoice = -1;
    int32_t otherFmVoice = -1;
    int32_t shortVoice = -1;
    int32_t unwrittenVoice = -1;
    int32_t twiceVoice = -1;
    // The output already holds stereo content when the voices add into it.
    bool stereoOutput = false;
    bool allSound = false;
};

struct Result {
    std::vector<uint32_t> bits; // every output channel's samples, chunk after chunk
    int32_t mostHeld = 0;       // the most filter blocks held back at once
    int32_t mostSounding = 0;   // the most voices that render in one chunk
};

// Filters wired as a part's voices wire theirs: one input and one FM input that each voice
// writes in turn, control rows each voice writes before its filter reads them, and one output
// per chunk that every voice adds into.
class Voices {
public:
    explicit Voices(const Scenario& s) : scenario(s) {
        const float* fill = fillPattern();
        input.setup("in", kChunkFrames, 2, fill, kDenormalTableSize, true, false);
        fm.setup("fm", kChunkFrames, 1, fill, kDenormalTableSize, true, false);
        output.setup("out", kChunkFrames, 2, fill, kDenormalTableSize, false, true);
        for (int32_t v = 0; v < s.voices; ++v) {
            FilterSV3_c& f = filters[v];
            owner.group.push_back(&f);
            f.attach(&owner, nullptr);
            f.defineParameters(cells[v], 1);
            f.setInputBuffer(&input);
            f.setSecondInputBuffer(&fm);
            f.setOutputBuffer(0, &output, 0);
            f.setSampleRate(48000.0f);
            f.setModulationBuffers(cutoff, resonance, level, balance);
            f.setParameterValue(0, FilterSV3_c::kType,
                                v == s.otherTypeVoice ? FilterSV3_c::kHP24 : s.type);
            f.startNote(0, Note_c(48 + 5 * v, 100), false);
        }
    }

    Result run(bool sideBySide) {
        Result r;
        for (int32_t c = 0; c < int32_t(scenario.lengths.size()); ++c) {
            const int32_t n = scenario.lengths[size_t(c)];
            output.beginBlock(n);
            if (scenario.stereoOutput) {
                const std::vector<float> quiet(size_t(n), 0.001f);
                writeBlock(output, quiet.data(), quiet.data(), n);
            }
            if (c == 2) {
                filters[0].startNote(0, Note_c(60, 100), true);
                if (scenario.voices > 1)
                    filters[1].startNote(0, Note_c(62, 100), false);
            }
            if (sideBySide)
                lanes.begin();
            int32_t sounding = 0;
            for (int32_t v = 0; v < scenario.voices; ++v) {
                if (!scenario.allSound && (v + c) % 5 == 4)
                    continue;
                ++sounding;
                feed(v, c, n);
                render(v, n, sideBySide);
                if (v == scenario.twiceVoice)
                    render(v, n, sideBySide);
                r.mostHeld = std::max(r.mostHeld, lanes.getHeldCount());
            }
            lanes.finish();
            r.mostSounding = std::max(r.mostSounding, sounding);
            for (int32_t slot : {0, 2})
                for (int32_t i = 0; i < n; ++i)
                    r.bits.push_back(std::bit_cast<uint32_t>(output.slot(slot)[i]));
        }
        return r;
    }

private:
    // Voice v's input, FM input and control rows for chunk c: each voice its own.
    void feed(int32_t v, int32_t c, int32_t n) {
        input.beginBlock(n);
        fm.beginBlock(n);
        const uint32_t seed = uint32_t(100 * v + c + 1);
        std::vector<float> x = noise(size_t(n), 0.9f, seed);
        std::vector<float> m = noise(size_t(n), 1.2f, seed + 50);
        if (v == scenario.spoiledVoice && c == 1)
            x[size_t(n / 2)] = kNaN;
        if (v == scenario.spoiledVoice && c == 3)
            m[0] = kInf;
        if (v == scenario.spoiledVoice && c == 4)
            m[size_t(n / 2)] = kNaN;
        const std::vector<float> right = noise(size_t(n), 0.9f, seed + 70);
        if (v != scenario.unwrittenVoice)
            writeBlock(input, x.data(), v == scenario.stereoVoice ? right.data() : nullptr, n);
        const bool withFm = scenario.fm != (v == scenario.otherFmVoice);
        if (withFm)
            writeBlock(fm, m.data(), nullptr, n);
        filters[v].setFmMode(withFm ? 1 : 0);
        for (int32_t k = 0; k < kControlValues; ++k) {
            cutoff[k] = 0.35f + 0.04f * float(v) + 0.02f * float((k + 3 * c) % 9);
            // Up to full resonance on the last voices.
            resonance[k] = std::min(1.0f, 0.3f + 0.1f * float(v));
            level[k] = 0.2f + 0.1f * float((k + v + c) % 7);
            balance[k] = 0.5f;
        }
        if (v == scenario.spoiledVoice && (c == 2 || c == 4)) {
            cutoff[c - 1] = c == 2 ? kInf : kNaN;
            resonance[c] = c == 2 ? kNaN : kInf;
            level[c + 1] = c == 2 ? -kInf : kNaN;
        }
    }

    void render(int32_t v, int32_t n, bool sideBySide) {
        if (v == scenario.shortVoice)
            n /= 2;
        if (sideBySide)
            lanes.process(filters[v], n);
        else
            filters[v].processBlock(n);
    }

    Scenario scenario;
    GroupOwner owner;
    ParaSetCell cells[kMost];
    FilterSV3_c filters[kMost];
    InBuffer2_c input, fm, output;
    float cutoff[kControlValues] = {}, resonance[kControlValues] = {};
    float level[kControlValues] = {}, balance[kControlValues] = {};
    FilterLanes_c lanes;
};

Result render(const Scenario& s, bool sideBySide) {
    auto v = std::make_unique<Voices>(s);
    return v->run(sideBySide);
}

// Runs f once at each level the CPU offers, and gives the CPU its own choice back.
template <class F> void atEveryLevel(F f) {
    for (os::SimdLevel level : {os::SimdLevel::kBaseline, os::SimdLevel::kAvx2}) {
        if (!os::forceSimdLevelForTest(level))
            continue;
        f(level == os::SimdLevel::kAvx2 ? "AVX2" : "baseline");
    }
    os::clearSimdLevelForTest();
}

TEST(FilterLanes, EveryVoiceKeepsTheBitsItHasAlone) {
    atEveryLevel([](const char* level) {
        for (int32_t type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) {
            for (bool fm : {false, true}) {
                for (int32_t voices = 1; voices <= FilterLanes_c::kLanes; ++voices) {
                    Scenario s;
                    s.voices = voices;
                    s.type = type;
                    s.fm = fm;
                    s.spoiledVoice = voices - 1;
                    const Result alone = render(s, false);
                    const Result together = render(s, true);
                    EXPECT_EQ(together.bits, alone.bits)
                        << level << ", type " << type << (fm ? ", FM" : "") << ", " << voices
                        << " voices";
                    // Each chunk holds every voice that renders in it.
                    EXPECT_EQ(together.mostHeld, together.mostSounding)
                        << level << ", " << voices << " voices";
                }
            }
        }
    });
}

TEST(FilterLanes, BlocksThatCannotWaitLandInTheVoicesOrder) {
    const struct {
        const char* what;
        Scenario s;
    } cases[] = {
        {"stereo input in the middle", {.voices = 5, .stereoVoice = 2}},
        {"another type in the middle", {.voices = 5, .otherTypeVoice = 2}},
        {"FM in the middle", {.voices = 5, .otherFmVoice = 2}},
        {"plain in the middle of FM", {.voices = 5, .fm = true, .otherFmVoice = 2}},
        {"a shorter block in the middle", {.voices = 5, .shortVoice = 2}},
        {"an input no one wrote", {.voices = 5, .unwrittenVoice = 1}},
        {"a filter rendering twice", {.voices = 4, .twiceVoice = 1}},
        {"more voices than lanes", {.voices = kMost, .allSound = true}},
        {"an output with stereo content", {.voices = 4, .stereoOutput = true}},
    };
    atEveryLevel([&](const char* level) {
        for (const auto& c : cases)
            EXPECT_EQ(render(c.s, true).bits, render(c.s, false).bits) << level << ": " << c.what;
    });
}

} // namespace

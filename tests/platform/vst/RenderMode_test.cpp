// The render entries of the effect record: the float mode they render in (subnormal numbers
// flushed, rounding to nearest whatever the host rounds by) and the mode the host gets back.
#include "platform/vst/AudioEffect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <xmmintrin.h>

namespace {

constexpr uint32_t kFlushToZero = 0x8000;      // MXCSR bit 15
constexpr uint32_t kDenormalsAreZero = 0x0040; // MXCSR bit 6
constexpr uint32_t kRoundTowardZero = 0x6000;  // MXCSR bits 13 and 14
constexpr uint32_t kRoundUp = 0x4000;
constexpr uint32_t kRoundingBits = 0x6000;
constexpr uint32_t kControlBits = 0xFFC0;      // above the sticky exception flags

// Notes the float mode at the start of each render and what subnormal numbers become in it.
class ModeProbe : public AudioEffect {
public:
    ModeProbe() : AudioEffect(nullptr, 1, 0) {}
    void processReplacing(float** /*inputs*/, float** /*outputs*/, int32_t /*n*/) override {
        look();
    }
    void process(float** /*inputs*/, float** /*outputs*/, int32_t /*n*/) override { look(); }

    uint32_t mode = 0;
    float product = -1.0f; // 1e-40 of two normal numbers, 0 when flushed to zero
    float scaled = -1.0f;  // 1e-10 of a subnormal input, 0 when denormals are zero
    float third = -1.0f;   // 1 / 3, rounded by the mode

private:
    void look() {
        mode = _mm_getcsr();
        volatile float small = 1e-20f;
        product = small * small;
        volatile float subnormal = 1e-40f;
        scaled = subnormal * 1e30f;
        volatile float one = 1.0f, three = 3.0f;
        third = one / three;
    }
};

TEST(AudioEffect, RenderEntriesFlushDenormalsRoundToNearestAndGiveTheHostItsModeBack) {
    ModeProbe probe;
    vst::AEffect* e = probe.getAeffect();
    const uint32_t original = _mm_getcsr();
    const uint32_t plain = original & ~(kFlushToZero | kDenormalsAreZero);
    const struct {
        uint32_t host;
        const char* what;
    } modes[] = {
        {plain, "a host that keeps subnormal numbers"},
        {plain | kRoundTowardZero, "a host rounding toward zero"},
        {plain | kRoundUp, "a host rounding up"},
        {plain | kFlushToZero, "a host that already flushes"},
    };
    for (const auto& m : modes) {
        for (const vst::ProcessProc entry : {e->processReplacing, e->process}) {
            const char* name = entry == e->process ? "accumulating" : "replacing";
            SCOPED_TRACE(testing::Message() << m.what << ", " << name);
            probe.mode = 0;
            probe.product = probe.scaled = -1.0f;
            _mm_setcsr(m.host);
            entry(e, nullptr, nullptr, 16);
            const uint32_t after = _mm_getcsr();
            _mm_setcsr(original);
            EXPECT_EQ(after, m.host);
            EXPECT_EQ(probe.mode & kControlBits,
                      (m.host & kControlBits & ~kRoundingBits) | kFlushToZero | kDenormalsAreZero);
            EXPECT_EQ(probe.product, 0.0f);
            EXPECT_EQ(probe.scaled, 0.0f);
            EXPECT_EQ(probe.third, 1.0f / 3.0f); // folded by the compiler: to nearest
        }
    }
}

} // namespace

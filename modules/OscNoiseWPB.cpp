// The noise source's shared table, note start and the three colours' block renders.
#include "modules/OscNoiseWPB.h"

#include "framework/core/Assert.h"
#include "framework/core/Clamp.h"
#include "framework/core/Rates.h"
#include "framework/engine/InBuffer2.h"

#include <algorithm>
#include <mutex>

namespace {

// Written only while no noise source exists (by the first one built), read by the audio thread
// while any exists.
float gNoiseTable[OscNoiseWPB_c::kTableSize];
std::mutex gTableMutex;
int32_t gInstances = 0; // guarded by gTableMutex

const char kModeList[] = "WhitePink Brown";

// The colour filters pull their state back towards the band -0.5..0.5, never inside it.
template <typename T> float leakOf(float state, T amount) {
    if (state > 0.5f)
        return float(-amount * (T(state) - T(0.5)));
    if (state < -0.5f)
        return float(-amount * (T(state) + T(0.5)));
    return 0.0f;
}

} // namespace

const OscNoiseWPB_c::Kernel OscNoiseWPB_c::kPlainKernels[kColours] = {
    &OscNoiseWPB_c::renderColour<kWhite, false>, &OscNoiseWPB_c::renderColour<kPink, false>,
    &OscNoiseWPB_c::renderColour<kBrown, false>};
const OscNoiseWPB_c::Kernel OscNoiseWPB_c::kRingKernels[kColours] = {
    &OscNoiseWPB_c::renderColour<kWhite, true>, &OscNoiseWPB_c::renderColour<kPink, true>,
    &OscNoiseWPB_c::renderColour<kBrown, true>};

OscNoiseWPB_c::OscNoiseWPB_c() : Generator_c(false) {
    std::lock_guard<std::mutex> guard(gTableMutex);
    if (gInstances++ == 0) {
        for (float& v : gNoiseTable)
            v = osLib.randBipolar();
    }
}

OscNoiseWPB_c::~OscNoiseWPB_c() {
    std::lock_guard<std::mutex> guard(gTableMutex);
    --gInstances;
}

float OscNoiseWPB_c::tableValue(int32_t i) {
    return gNoiseTable[i & (kTableSize - 1)];
}

void OscNoiseWPB_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (acquireParameterSet(cell, rows, kColumns)) {
        Parameter_c* row = parameterSet->getRow(0);
        row[kVersion].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kOffOn].defineOnOff("OffOn", 1);
        row[kMode].defineList("Mode", "", kWhite, kBrown, 5, kWhite, kModeList, nullptr);
        parameterSet->replicateFirstRow();
    }
    update();
}

void OscNoiseWPB_c::setInputs(const float* amplitude, uint32_t* const* syncBitmaps) {
    amplitudeBuffer = amplitude;
    setSyncBits(syncBitmaps);
    update();
}

void OscNoiseWPB_c::prepare() {
    ready = amplitudeBuffer && parameterSet && sampleRate > kMinSampleRate;
}

void OscNoiseWPB_c::startNote(int32_t part, Note_c note, bool legato) {
    if (!ready)
        return;
    Generator_c::startNote(part, note, legato);
    if (currentRow)
        noiseState = 0.0f;
}

bool OscNoiseWPB_c::renderPlain(int32_t count, int32_t /*row*/) {
    return renderBlock(count, false);
}

bool OscNoiseWPB_c::renderRingMod(int32_t count, int32_t /*row*/) {
    return renderBlock(count, true);
}

bool OscNoiseWPB_c::renderBlock(int32_t count, bool ring) {
    // A rate lowered to 22000 Hz or below after a note start silences the note too.
    if (!ready || !currentRow || count <= 0)
        return false;
    const int32_t colour = currentRow[kMode].getValue();
    if (colour < kWhite || colour >= kColours)
        return false;
    InBuffer2_c* buffer = currentOutput.buffer;
    KOVRA_ASSERT_RETURN(buffer != nullptr, false);
    count = std::min({count, kChunkFrames, buffer->getFrames()});
    const float* in = nullptr;
    if (ring) {
        if (!inputBuffer || !inputBuffer->openMonoRead(&in, true))
            return false;
        count = std::min(count, inputBuffer->getFrames());
    }
    float* out = nullptr;
    if (!buffer->openMonoWrite(&out, false))
        return false;
    const Kernel* kernels = ring ? kRingKernels : kPlainKernels;
    (this->*kernels[colour])(out, in, count);
    buffer->closeMonoWrite();
    return false;
}

template <int32_t kColour, bool kRing>
void OscNoiseWPB_c::renderColour(float* out, const float* ring, int32_t count) {
    const float* amplitude = useAmplitudeBuffer ? amplitudeBuffer : nullptr;
    // The pink colour's share of each new value: 11000 Hz over the rate (0.2494 at 44100 Hz).
    const float k = float(clampKeepNaN(11000.0 / double(sampleRate), 0.0, 1.0));
    float s = noiseState;
    int32_t index = noiseIndex;

    for (int32_t start = 0, step = 0; start < count; start += kControlTick, ++step) {
        const float a = amplitude ? amplitude[step] : 1.0f;
        // One draw per 8 samples instead of one per sample: a run of 8 table values.
        index = osLib.randInt() % kStartRange;
        float g = a;
        float leak = 0.0f;
        if constexpr (kColour == kPink) {
            g = a * 0.6f;
            leak = leakOf(s, 0.05f);
        } else if constexpr (kColour == kBrown) {
            g = a * 0.33f;
            leak = leakOf(s, 0.0625);
        }
        const int32_t end = std::min(start + kControlTick, count);
        for (int32_t i = start; i < end; ++i) {
            const float x = gNoiseTable[index++];
            float v;
            if constexpr (kColour == kWhite) {
                v = x * a;
            } else if constexpr (kColour == kPink) {
                s = x * k + s + leak; // a running sum, held in by the leak
                v = s * g;
            } else {
                s = float(double(x + s) * 0.9 + double(leak)); // a leaky sum with pole 0.9
                v = g * s;
            }
            if constexpr (kRing)
                v *= ring[i];
            out[i] += v;
        }
    }
    noiseState = s;
    noiseIndex = index;
}

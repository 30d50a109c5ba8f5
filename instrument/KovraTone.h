// One voice of the product: two wavetable oscillators, noise, ring modulator, distortion and
// filter, driven by two envelopes, glide and three LFOs and by the part's modulation matrix. The
// voice advances its modulators once every 8 samples, writes one value per tick into the shared
// control rows, and renders its modules from those rows into the plug-in's work buffers.
//
// Voices render one after another, never in parallel: all of them write the same control rows
// and each consumes them within its own render call.
//
// Threads: construction, setControlRow and setup where the plug-in is built; the sample rate
// under the loading handshake; note starts and render on the audio thread.
#pragma once

#include "framework/core/Rates.h"
#include "framework/engine/Tone.h"
#include "modules/DistSimp1.h"
#include "modules/FilterLanes.h"
#include "modules/FilterSV3.h"
#include "modules/LFO.h"
#include "modules/Modulator.h"
#include "modules/OscDigital3.h"
#include "modules/OscNoiseWPB.h"
#include "modules/RampGlide.h"
#include "modules/RingMod.h"

#include <cstddef>
#include <cstdint>

class KovraGlo_c;
class WaveROM3C_c;

// What a voice needs of the product plug-in besides the framework's owner: the wave banks, the
// master tuning, and the mixes of the signal path that work on the plug-in's own buffers.
class KovraVoiceHost_c {
public:
    virtual ~KovraVoiceHost_c() = default;
    // 0: oscillator 1's bank, 1: oscillator 2's.
    virtual WaveROM3C_c* getWaveSet(int32_t index) = 0;
    // In pitch units (1.0 = 48 semitones); see masterTuningOffset.
    virtual float getTuningOffset() const = 0;
    // Oscillator 1 beside the ring modulator into the filter input, with control row 13 as gain.
    virtual void mixFilterInput(int32_t sampleFrames) = 0;
    // Oscillator 2, written apart in the ring modulator's second input, into the filter input,
    // with control row 11 (its level) as gain.
    virtual void mixFilterInputOsc2(int32_t sampleFrames) = 0;
    // The noise, written for the filter's FM input, also into the filter input (control row 10).
    virtual void mixFilterInputNoise(int32_t sampleFrames) = 0;
    // The filter's FM input from the chosen source, scaled by control row 14.
    virtual void selectFilterFmSource(int32_t sampleFrames) = 0;
};

// The pitch offset of a master tuning of `hz` against 440 Hz: log2(hz / 440) / 4.
float masterTuningOffset(float hz);

class KovraTone_c : public Tone_c {
public:
    static constexpr int32_t kModuleCount = 12;
    // Group slots: the order in which group operations visit the modules.
    enum GroupSlot : int32_t {
        kSlotLfo1 = 0,
        kSlotLfo2,
        kSlotLfo3,
        kSlotAmpEnvelope,
        kSlotFilterEnvelope,
        kSlotGlide,
        kSlotOsc1,
        kSlotOsc2,
        kSlotNoise,
        kSlotRingMod,
        kSlotDistortion,
        kSlotFilter
    };
    // The modulators, in the order they are advanced and renewed.
    enum ModulatorIndex : int32_t {
        kAmpEnvelope = 0,
        kGlide,
        kFilterEnvelope,
        kLfo1,
        kLfo2,
        kLfo3,
        kModulatorCount
    };
    static constexpr int32_t kControlRows = 15;
    static constexpr int32_t kControlRowLength = 34; // floats; a chunk needs 32
    enum ControlRow : int32_t {
        kRowOsc1Level = 0,
        kRowOsc1Pitch,
        kRowOsc1PulseWidth,
        kRowOsc2Level,
        kRowOsc2Pitch,
        kRowOsc2PulseWidth,
        kRowCutoff,
        kRowResonance,
        kRowFilterLevel,
        kRowFilterBalance, // read by the filter, written by nobody
        kRowNoiseLevel,
        kRowRingLevel,
        kRowRingMix,
        kRowOsc1Mix,
        kRowFmDepth
    };
    // The live control values: the matrix destinations and what the ticks write. The stepped
    // routes start from a saved copy at every tick, so the block is copied as one.
    struct LiveValues {
        float osc1Level;
        float osc2Level;
        float osc1Pitch;
        float osc2Pitch;
        float osc1PulseWidth;
        float osc2PulseWidth;
        float cutoff;
        float resonance;
        float mainLevel;
        float mainPitch;
        float lfo1Speed;
        float lfo2Speed;
        float noiseLevel;
        float ringModMix;
        float fmDepth;
    };
    static constexpr int32_t kLiveValues = 15;
    static constexpr float kGainFactor = 0.7f;
    static constexpr float kLfoSpeedLimit = 2.0f; // rate modulation, in octaves up or down / 2
    static constexpr float kFmThreshold = 0.001f;

    KovraTone_c();
    ~KovraTone_c() override;

    // Set by the module graph before setup; all 15 rows, each of kControlRowLength floats.
    void setControlRow(int32_t row, float* values);
    // Once, where the plug-in is built: nothing without the plug-in, its voice host or the
    // global set. The control rows must be set by then.
    void setup(ToneOwner_c* plugin, KovraVoiceHost_c* voiceHost, KovraGlo_c* global, int32_t voice);
    // Where the plug-in is built: the part's filter lanes, which may hold this voice's filter
    // block back to run it beside the other voices'. Without them the filter renders at once.
    void setFilterLanes(FilterLanes_c* lanes) { filterLanes = lanes; }

    // Audio thread.
    void startNote(int32_t part, NoteC_c received, bool legato, bool monoLegato) override;
    // At most 256 samples. True once the amplitude envelope has finished.
    bool render(int32_t sampleFrames) override;

    const LiveValues& getLive() const { return live; }
    float getModulatorValue(int32_t m) const { return modValue[clampModulator(m)]; }
    float getModulatorIncrement(int32_t m) const { return modIncrement[clampModulator(m)]; }
    int32_t getModulatorTicksLeft(int32_t m) const { return modTicksLeft[clampModulator(m)]; }
    int32_t getSampleCounter() const { return sampleCounter; }
    int32_t getControlIndex() const { return controlIndex; }
    float getBendValue() const { return bendValue; }
    bool isRingModOn() const { return ringModOn; }
    bool isNoiseFmSource() const { return noiseIsFmSource; }
    // 0 or 1: the oscillator written apart for the filter's FM input this block; -1: none.
    int32_t getFmOscillator() const { return fmOscillator; }

    // The modules, held by value in construction order. The module graph registers them by
    // member, one module row per member over the plug-in's voices.
    LFO_c lfo1;
    LFO_c lfo2;
    LFO_c lfo3;
    EnvADSFR_c ampEnvelope;
    EnvADSFR_c filterEnvelope;
    RampGlide_c glide;
    OscDigital3_c osc1;
    OscDigital3_c osc2;
    OscNoiseWPB_c noise;
    DistSimp1_c distortion;
    FilterSV3_c filter;
    RingMod_c ringMod;

protected:
    static int32_t clampModulator(int32_t m);
    bool hasGlobalRow() const;
    // The render's stages, in their order.
    void beginBlock();
    int32_t accountTicks(int32_t sampleFrames);
    void runTicks(int32_t ticks);
    void writeTick(float cutoffBase);
    void endSegments(int32_t ticks);
    void renewSegment(int32_t m);
    void renderAudio(int32_t sampleFrames);
    void renderOscillator(int32_t index, int32_t sampleFrames);

    // The six modulators' segments: value, increment per tick, ticks left.
    float modValue[kModulatorCount] = {};
    float modIncrement[kModulatorCount] = {};
    int32_t modTicksLeft[kModulatorCount] = {};
    Modulator_c* modulators[kModulatorCount] = {};

    LiveValues live = {};
    LiveValues saved = {};
    float* controlRows[kControlRows] = {};

    // Per note.
    float gainFactor = kGainFactor;
    float smoothedCutoff = 0.0f;
    bool envelopeInverted = false;
    float envelopeAmount = 0.0f;
    float velocityAmount = 0.0f;
    // Per block, from the wiring: the noise writes the filter's FM input; the oscillators write
    // the ring modulator's inputs ("RingMod OOL" on).
    bool noiseIsFmSource = false;
    bool ringModOn = false;
    // Per block: with the ring modulator off, the oscillator that "Filter FM Source" takes
    // while FM runs writes the ring modulator's input for it, at full scale (-1: neither).
    int32_t fmOscillator = -1;

    KovraVoiceHost_c* voiceHost = nullptr;
    KovraGlo_c* globalSet = nullptr;
    FilterLanes_c* filterLanes = nullptr;
};

static_assert(sizeof(KovraTone_c::LiveValues) == KovraTone_c::kLiveValues * sizeof(float));
static_assert(offsetof(KovraTone_c::LiveValues, fmDepth) ==
              (KovraTone_c::kLiveValues - 1) * sizeof(float));
static_assert(KovraTone_c::kControlRowLength >= kControlValues);

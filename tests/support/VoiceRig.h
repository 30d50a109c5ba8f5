// Product voices wired as the module graph wires them, without the product plug-in: a small
// plug-in with one plain instrument, the global set, both wave banks, the shared control rows,
// the work buffers and routes, and the three filter-input mixes of the signal path. A chunk is
// rendered as the instrument renders one: controller steps, per-chunk and per-voice buffer
// starts, the voices one after another into EffBuf0.
#pragma once

#include "framework/engine/InBuffer2.h"
#include "framework/engine/Instrument.h"
#include "framework/host/Synth.h"
#include "instrument/KovraGlo.h"
#include "instrument/KovraTone.h"
#include "modules/WaveROM3.h"
#include "platform/os/TimerSlots.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/FakeSynthSettings.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace voice_rig {

constexpr float kRate = 44100.0f;
constexpr int32_t kChunk = 256;
enum Wave : int32_t { kSine = 0, kSawtooth = 2 };

// Each module a group of its own: a change applies to the instance that made it.
class ModuleOwner : public PartOwner_c {
public:
    void applyParameterToRow(Part_c* module, int32_t row, int32_t column) override {
        if (module->getCurrentPart() == row)
            module->applyParameter(column);
    }
};

// Constructed before the plug-in and gone after it: its settings in a folder of its own, and
// no idle timer thread.
struct Environment {
    Environment() {
        timers.refuseStarts = true;
        os::setTimerBackendForTest(&timers);
    }
    ~Environment() { os::setTimerBackendForTest(nullptr); }
    testing_os::TestFolder config;
    testing_os::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    os::ManualTimerBackend timers;
};

// Voice: KovraTone_c or a test's subclass of it.
template <class Voice = KovraTone_c>
class VoiceRig : private Environment, public Synth, public KovraVoiceHost_c {
public:
    static constexpr int32_t kVoices = 2;

    VoiceRig() : Synth(fakeSynthSettings()) {
        open();
        setSampleRate(kRate);
        global.attach(&moduleOwner, nullptr);
        global.defineParameters(globalCell, 1);
        for (int32_t b = 0; b < 2; ++b) {
            banks[b].attach(&moduleOwner, nullptr);
            banks[b].init(b == 0);
            banks[b].defineParameters(bankCells[b], 1);
            wave(b, kSine);
        }
        const float* fill = denormalTable();
        const int32_t fillLength = kDenormalTableSize;
        InBuffer2_c* const perVoice[] = {&rngBuf0, &rngBuf1, &filBuf0, &filBufx};
        const char* const names[] = {"RngBuf0", "RngBuf1", "FilBuf0", "FilBufx"};
        for (int32_t i = 0; i < 4; ++i)
            perVoice[i]->setup(names[i], kChunk, 1, fill, fillLength, true, false);
        effBuf0.setup("EffBuf0", kChunk, 1, fill, fillLength, false, true);
        for (int32_t v = 0; v < kVoices; ++v)
            build(voices[v], v);
    }
    ~VoiceRig() override { teardown(); }

    void set(int32_t column, int32_t value) { global.setParameterValue(0, column, value); }
    // 0: the curved velocity source is the linear one.
    void velocityCurve(int32_t c) { synGlo.setParameterValue(0, SynGlo_c::kVelCurve, c); }
    // Semitones; a voice takes them at its next note start.
    void bendRanges(int32_t up, int32_t down) {
        synGloIns.setParameterValue(0, SynGloIns_c::kPitchBendUp, up);
        synGloIns.setParameterValue(0, SynGloIns_c::kPitchBendDown, down);
    }
    // Oscillator `bank`'s bank plays one wave, both of its mixed waves the same.
    void wave(int32_t bank, int32_t w) {
        banks[bank].setParameterValue(0, WaveROM3C_c::kWave1, w);
        banks[bank].setParameterValue(0, WaveROM3C_c::kWave2, w);
        banks[bank].setParameterValue(0, WaveROM3C_c::kBalance, 0);
    }

    // The routes that "RingMod OOL" and "Filter FM Source" select, as a load applies them.
    void wire() {
        const bool ring = global.getParameterValue(0, KovraGlo_c::kRingModOn) != 0;
        const bool noiseFm =
            global.getParameterValue(0, KovraGlo_c::kFilterFmSource) == KovraGlo_c::kFmNoise;
        for (Voice& t : voices) {
            t.osc1.setOutputBuffer(0, ring ? &rngBuf0 : &filBuf0, 0);
            t.osc2.setOutputBuffer(0, ring ? &rngBuf1 : &filBuf0, 0);
            t.noise.setOutputBuffer(0, noiseFm ? &filBufx : &filBuf0, 0);
            t.ringMod.setOutputBuffer(0, &filBuf0, 0);
            t.distortion.setOutputBuffer(0, &filBuf0, 0);
            t.filter.setOutputBuffer(0, &effBuf0, 0);
        }
    }

    void start(int32_t v, int32_t key = 69, int32_t velocity = 127) {
        wire();
        voices[v].startNote(0, NoteC_c(key, velocity, 0), false, false);
    }
    void release(int32_t v) { voices[v].noteOff(0, Note_c(69, 0)); }

    // One chunk of the given voices; what they left in EffBuf0.
    std::vector<float> chunk(int32_t n, std::initializer_list<int32_t> which = {0}) {
        instrument.smoothControllers(n);
        effBuf0.beginBlock(n);
        ended = false;
        for (int32_t v : which) {
            for (InBuffer2_c* b : {&rngBuf0, &rngBuf1, &filBuf0, &filBufx})
                b->beginBlock(n);
            instrument.resetControllerStep();
            ended = voices[v].render(n) || ended;
        }
        instrument.controllerStepAt(n);
        const float* s = effBuf0.slot(0);
        return std::vector<float>(s, s + n);
    }
    std::vector<float> play(int32_t samples, std::initializer_list<int32_t> which = {0},
                            int32_t block = kChunk) {
        std::vector<float> sound;
        while (int32_t(sound.size()) < samples) {
            const std::vector<float> c =
                chunk(std::min(block, samples - int32_t(sound.size())), which);
            sound.insert(sound.end(), c.begin(), c.end());
        }
        return sound;
    }
    float row(int32_t r, int32_t index) const { return rows[r][index]; }

    // The voice host.
    WaveROM3C_c* getWaveSet(int32_t index) override { return &banks[std::clamp(index, 0, 1)]; }
    float getTuningOffset() const override { return tuningOffset; }
    void mixFilterInput(int32_t n) override {
        ++ringMixes;
        filBuf0.mixFrom(rngBuf0, n, false, rows[KovraTone_c::kRowOsc1Mix]);
    }
    void mixFilterInputOsc2(int32_t n) override {
        filBuf0.mixFrom(rngBuf1, n, false, rows[KovraTone_c::kRowRingLevel]);
    }
    void mixFilterInputNoise(int32_t n) override {
        filBuf0.mixFrom(filBufx, n, false, rows[KovraTone_c::kRowNoiseLevel]);
    }
    void selectFilterFmSource(int32_t n) override {
        ++fmSelections;
        InBuffer2_c* const sources[] = {&rngBuf0, &rngBuf1, &filBufx};
        const int32_t s = global.getParameterValue(0, KovraGlo_c::kFilterFmSource);
        if (s >= 0 && s < 3)
            filBufx.copyFrom(*sources[s], n, false, rows[KovraTone_c::kRowFmDepth]);
    }

    Instrument_c instrument;
    ModuleOwner moduleOwner;
    ParaSetCell globalCell;
    KovraGlo_c global;
    ParaSetCell bankCells[2];
    WaveROM3C_c banks[2];
    InBuffer2_c rngBuf0, rngBuf1, filBuf0, filBufx, effBuf0;
    float rows[32][KovraTone_c::kControlRowLength] = {};
    ParaSetCell moduleCells[KovraTone_c::kModuleCount];
    Voice voices[kVoices];
    float tuningOffset = 0.0f;
    int32_t ringMixes = 0;
    int32_t fmSelections = 0;
    bool ended = false;

protected:
    void openProduct() override {
        parts[0] = &instrument;
        instrument.init(this, 0, 8, false);
        initialised.store(isAllocated());
    }

private:
    void build(Voice& t, int32_t v) {
        for (int32_t r = 0; r < KovraTone_c::kControlRows; ++r)
            t.setControlRow(r, rows[r]);
        t.setup(this, this, &global, v);
        for (int32_t slot = 0; slot < KovraTone_c::kModuleCount; ++slot) {
            Part_c* m = t.getMember(slot);
            m->attach(&moduleOwner, nullptr);
            m->defineParameters(moduleCells[slot], 1);
        }
        t.setSampleRate(kRate);
        t.ringMod.setInputBuffer(&rngBuf0);
        t.ringMod.setSecondInputBuffer(&rngBuf1);
        t.distortion.setInputBuffer(&filBuf0);
        t.filter.setInputBuffer(&filBuf0);
        t.filter.setSecondInputBuffer(&filBufx);
    }
};

} // namespace voice_rig

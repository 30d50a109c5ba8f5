// The product plug-in class: the framework's plug-in with the product's constants, its modules
// held by value (two wave banks, the instrument with its chorus, the global set, 8 voices and
// the work buffers they render through), the 106-row host parameter table, the module graph with
// its routes, the factory controller map, and the reactions to the product's own settings.
//
// Threads: construction, open and close on the host's GUI thread; the settings hooks on the
// thread of the change (host and GUI calls, or the audio thread when controllers move
// parameters); the three filter-input mixes on the audio thread inside a voice's render. The
// routes and the tempo phases are handed to the instrument, which takes them between voices on
// the audio thread.
#pragma once

#include "framework/engine/InBuffer2.h"
#include "framework/host/Synth.h"
#include "instrument/KovraGlo.h"
#include "instrument/KovraInst.h"
#include "instrument/KovraTone.h"
#include "modules/WaveROM3.h"

#include <cstdint>

class Kovra_c : public Synth, public KovraVoiceHost_c, public KovraRouteOwner_c {
public:
    static constexpr int32_t kProgramMemories = 1;
    static constexpr int32_t kHostPrograms = 128;
    static constexpr int32_t kTableRows = 106;
    static constexpr int32_t kHostParams = 68;
    static constexpr int32_t kParamStride = 256;
    static constexpr int32_t kParts = 1;
    static constexpr int32_t kVoices = 8;
    static constexpr int32_t kOutputMaximum = 1;
    static constexpr int32_t kUniqueId = vst::fourCC('T', 'w', 'K', 'F');
    static constexpr int32_t kControlRowCount = 32;
    static constexpr int32_t kFactoryAssignments = 55;
    static constexpr int32_t kGenerateCount = 42;

    // Host rows the product itself names.
    enum HostRow : int32_t {
        kRowFilterFmSource = 15,
        kRowVoices = 63,
        kRowNotification = 67, // "unused": announces program file saves and loads
        kRowControllerMode = 70,
        kRowTuningPath = 74,
        kRowTuningLoad = 75,
        kRowFirstMatrixDestination = 84 // "Mod.Dest." 1
    };

    explicit Kovra_c(vst::HostCallback host);
    ~Kovra_c() override;

    // The host parameters that random sound generation may change, in the order it draws them,
    // ended by -1 (kGenerateCount entries before it).
    static const int32_t* getGenerateParameters();

    // How far a matrix slot's amount reaches: 48 (semitones) when the slot modulates a pitch,
    // directly or through a chain of at most four "Matrix Depth" destinations, else 0.
    int32_t getMatrixDepthRange(int32_t firstDestinationRow, int32_t slot) const;
    int32_t followMatrixDepthRange(int32_t firstDestinationRow, int32_t slot, int32_t depth) const;

    // The voice host: audio thread, inside a voice's render.
    WaveROM3C_c* getWaveSet(int32_t index) override;
    float getTuningOffset() const override;
    void mixFilterInput(int32_t sampleFrames) override;
    void mixFilterInputOsc2(int32_t sampleFrames) override;
    void mixFilterInputNoise(int32_t sampleFrames) override;
    void selectFilterFmSource(int32_t sampleFrames) override;

    // The instrument's call between voices (or open's, before any processing).
    void applyRoutes(int32_t part) override;
    void refreshOutputRoutes(int32_t part) override;

    void initPart(int32_t part) override;
    void initAllParts() override;

protected:
    // GEN varies these rows.
    const int32_t* getGenerationList() const override { return getGenerateParameters(); }
    void openProduct() override;
    // The factory banks beside the plug-in's file.
    void loadPresetLists() override;
    void initDefaultControllerMap() override;
    void moduleParameterChanged(int32_t part, Part_c* module, int32_t column) override;
    void timingChanged() override;
    void applyParameterFixups(int32_t part, Part_c* module, int32_t column);
    void buildModuleGraph();

    // The tempo phase k (0..2) that LFO k + 1 follows while it is mono: its rate, and a restart.
    void requestTempoPhase(int32_t part, int32_t k, bool restart);

    // The product's members, in construction order (torn down in the reverse order).
    WaveROM3C_c waveSet1;
    WaveROM3C_c waveSet2;
    KovraInst_c instrument;
    InBuffer2_c outBuf; // its two channels are pointed at the host's before every chunk
    KovraGlo_c global;
    KovraTone_c tones[kVoices];
    InBuffer2_c rngBuf0; // oscillator 1 while the ring modulator is on
    InBuffer2_c rngBuf1; // oscillator 2 while the ring modulator is on
    InBuffer2_c filBuf0; // the voice's mix before the filter
    InBuffer2_c filBufx; // the filter's FM input
    InBuffer2_c effBuf0; // every voice's filter output: the chorus's input
    // Written and read by each voice within its own render.
    float controlRows[kControlRowCount][KovraTone_c::kControlRowLength] = {};
};

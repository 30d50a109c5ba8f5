// The product plug-in: constants, members, the host parameter table, open, the settings hooks,
// the factory controller map, and the factory the exported entry calls.
#include "instrument/Kovra.h"

#include "editor/panel/KovraEditor.h"
#include "framework/core/Denormal.h"
#include "modules/LFO.h"
#include "platform/gui/Bitmap.h"
#include "resources/Resources.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace {

using G = KovraGlo_c;

// The modules a host row may name; resolved to the plug-in's members at open.
enum class M : uint8_t {
    // The order of these enumerators is the index into modulesByName in openProduct, so a new
    // module goes at the same position in both lists. Filter Cutoff's kFilter has the value 4 and
    // picks entry 4, &tones[0].filter. kNone is 0 and picks the null entry.
    kNone,
    kWaveSet1,
    kWaveSet2,
    kGlobal,
    kFilter,
    kAmpEnvelope,
    kFilterEnvelope,
    kLfo1,
    kLfo2,
    kLfo3,
    kGlide,
    kDistortion,
    kOsc1,
    kOsc2,
    kChorus,
    kSynGlo,
    kSynGloIns,
    kControllers,
    kTuning,
    kSystem
};

// A row's position in kRows is its host parameter number. kFactoryMap and kGenerateParameters
// refer to rows by that number, so inserting or moving a row shifts what controllers and random
// generation reach. A retired parameter therefore keeps its place as an empty kNone row.
struct RowDef {
    const char* name;
    M module;
    // The parameter's column in the module's own set. The kNone rows carry -1.
    int32_t column;
    int32_t part; // -1: the current part
    bool readOnly;
};

constexpr int32_t kCurrent = -1;
constexpr bool kRO = true;

// clang-format off
constexpr RowDef kRows[Kovra_c::kTableRows] = {
    {"Osc 1 Wave 1", M::kWaveSet1, WaveROM3C_c::kWave1, kCurrent, false},
    {"Osc 2 Wave 1", M::kWaveSet2, WaveROM3C_c::kWave1, kCurrent, false},
    {"Osc 1 Wave 2", M::kWaveSet1, WaveROM3C_c::kWave2, kCurrent, false},
    {"Osc 2 Wave 2", M::kWaveSet2, WaveROM3C_c::kWave2, kCurrent, false},
    {"Osc 1 Range 1", M::kWaveSet1, WaveROM3C_c::kRange1, kCurrent, false},
    {"Osc 2 Range 1", M::kWaveSet2, WaveROM3C_c::kRange1, kCurrent, false},
    {"Osc 1 Range 2", M::kWaveSet1, WaveROM3C_c::kRange2, kCurrent, false},
    {"Osc 2 Range 2", M::kWaveSet2, WaveROM3C_c::kRange2, kCurrent, false},
    {"Osc 1 Mix", M::kWaveSet1, WaveROM3C_c::kBalance, kCurrent, false},
    {"Osc 2 Mix", M::kWaveSet2, WaveROM3C_c::kBalance, kCurrent, false},
    {"Filter Type", M::kGlobal, G::kFilType, kCurrent, false},                 // 10
    {"Filter Cutoff", M::kFilter, FilterSV3_c::kCutoff, kCurrent, false},
    {"Filter Resonance", M::kFilter, FilterSV3_c::kResonance, kCurrent, false},
    {"Filter Env-Depth", M::kGlobal, G::kEnvDepth, kCurrent, false},
    {"Filter FM-Depth", M::kGlobal, G::kFilterFmDepth, kCurrent, kRO},
    {"Filter FM Source", M::kGlobal, G::kFilterFmSource, kCurrent, kRO},
    {"Amp-Env Attack", M::kAmpEnvelope, EnvADSFR_c::kAttackTime, kCurrent, false},
    {"Fil-Env Attack", M::kFilterEnvelope, EnvADSFR_c::kAttackTime, kCurrent, false},
    {"Amp-Env Decay", M::kAmpEnvelope, EnvADSFR_c::kDecayTime, kCurrent, false},
    {"Fil-Env Decay", M::kFilterEnvelope, EnvADSFR_c::kDecayTime, kCurrent, false},
    {"Amp-Env Sustain", M::kAmpEnvelope, EnvADSFR_c::kSustainLevel, kCurrent, false}, // 20
    {"Fil-Env Sustain", M::kFilterEnvelope, EnvADSFR_c::kSustainLevel, kCurrent, false},
    {"Amp-Env Fade", M::kAmpEnvelope, EnvADSFR_c::kFadeTime, kCurrent, false},
    {"Fil-Env Fade", M::kFilterEnvelope, EnvADSFR_c::kFadeTime, kCurrent, false},
    {"Amp-Env Release", M::kAmpEnvelope, EnvADSFR_c::kReleaseTime, kCurrent, false},
    {"Fil-Env Release", M::kFilterEnvelope, EnvADSFR_c::kReleaseTime, kCurrent, false},
    {"LFO 1 Attack", M::kLfo1, LFO_c::kAttack, kCurrent, false},
    {"LFO 2 Attack", M::kLfo2, LFO_c::kAttack, kCurrent, false},
    {"LFO 3 Attack", M::kLfo3, LFO_c::kAttack, kCurrent, false},
    {"LFO 1 Wave", M::kLfo1, LFO_c::kWaveform, kCurrent, false},
    {"LFO 2 Wave", M::kLfo2, LFO_c::kWaveform, kCurrent, false},                  // 30
    {"LFO 3 Wave", M::kLfo3, LFO_c::kWaveform, kCurrent, false},
    {"LFO 1 Frequency", M::kLfo1, LFO_c::kFrequency, kCurrent, false},
    {"LFO 2 Frequency", M::kLfo2, LFO_c::kFrequency, kCurrent, false},
    {"LFO 3 Frequency", M::kLfo3, LFO_c::kFrequency, kCurrent, false},
    {"LFO 1 Mono", M::kGlobal, G::kLfo1Mono, kCurrent, kRO},
    {"LFO 2 Mono", M::kGlobal, G::kLfo2Mono, kCurrent, kRO},
    {"LFO 3 Mono", M::kGlobal, G::kLfo3Mono, kCurrent, kRO},
    {"LFO 1 Sync", M::kLfo1, LFO_c::kDivision, kCurrent, false},
    {"LFO 2 Sync", M::kLfo2, LFO_c::kDivision, kCurrent, false},
    {"LFO 3 Sync", M::kLfo3, LFO_c::kDivision, kCurrent, false},                  // 40
    {"Mod Amount 1", M::kGlobal, G::kModAmount1 + 0, kCurrent, false},
    {"Mod Amount 2", M::kGlobal, G::kModAmount1 + 1, kCurrent, false},
    {"Mod Amount 3", M::kGlobal, G::kModAmount1 + 2, kCurrent, false},
    {"Mod Amount 4", M::kGlobal, G::kModAmount1 + 3, kCurrent, false},
    {"Mod Amount 5", M::kGlobal, G::kModAmount1 + 4, kCurrent, false},
    {"Mod Amount 6", M::kGlobal, G::kModAmount1 + 5, kCurrent, false},
    {"Mod Amount 7", M::kGlobal, G::kModAmount1 + 6, kCurrent, false},
    {"Main Volume", M::kGlobal, G::kMainVol, kCurrent, false},
    {"Velocity", M::kGlobal, G::kVelToVol, kCurrent, false},
    {"Glide Time", M::kGlide, RampGlide_c::kTime, kCurrent, false},               // 50
    {"Glide Mode", M::kGlide, RampGlide_c::kMode, kCurrent, false},
    {"Glide Bend", M::kGlide, RampGlide_c::kBend, kCurrent, false},
    {"Glide Time/Rate", M::kGlide, RampGlide_c::kConst, kCurrent, kRO},
    {"Noise Level", M::kGlobal, G::kNoiseMix, kCurrent, kRO},
    {"Precision", M::kGlobal, G::kExactness, kCurrent, kRO},
    {"Drive", M::kDistortion, DistSimp1_c::kIntense, kCurrent, kRO},
    {"Osc 1 Freerun", M::kOsc1, OscDigital3_c::kFreeRun, kCurrent, kRO},
    {"Osc 2 Freerun", M::kOsc2, OscDigital3_c::kFreeRun, kCurrent, kRO},
    {"Spread", M::kGlobal, G::kSpread, kCurrent, kRO},
    {"Osc2 Ringmod", M::kGlobal, G::kRingModMix, kCurrent, kRO},                  // 60
    {"Detune", M::kGlobal, G::kDetune, kCurrent, false},
    {"Osc Balance", M::kGlobal, G::kOscBal, kCurrent, false},
    {"Voices", M::kGlobal, G::kVoices, kCurrent, false},
    {"Chorus Wet", M::kChorus, Chorus1_c::kWet, kCurrent, false},
    {"Chorus Time", M::kChorus, Chorus1_c::kTime, kCurrent, false},
    {"Chorus Rate", M::kChorus, Chorus1_c::kSpeed, kCurrent, false},
    {"unused", M::kSynGlo, SynGlo_c::kSaveLoadNotify, 0, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kControllers, HVX2_c::kMode, 0, false},                              // 70
    {"-", M::kSynGlo, SynGlo_c::kGloTune, 0, false},
    {"-", M::kSynGloIns, SynGloIns_c::kBank, kCurrent, false},
    {"-", M::kSynGloIns, SynGloIns_c::kProgram, kCurrent, false},
    {"-", M::kTuning, NoteFreqTable_c::kPath, 0, kRO},
    {"-", M::kTuning, NoteFreqTable_c::kLoadCommand, 0, false},
    {"-", M::kGlobal, G::kOscPwOffset, kCurrent, false},
    {"-", M::kGlobal, G::kModSource1 + 0, kCurrent, false},
    {"-", M::kGlobal, G::kModSource1 + 1, kCurrent, false},
    {"-", M::kGlobal, G::kModSource1 + 2, kCurrent, false},
    {"-", M::kGlobal, G::kModSource1 + 3, kCurrent, false},                       // 80
    {"-", M::kGlobal, G::kModSource1 + 4, kCurrent, false},
    {"-", M::kGlobal, G::kModSource1 + 5, kCurrent, false},
    {"-", M::kGlobal, G::kModSource1 + 6, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 0, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 1, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 2, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 3, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 4, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 5, kCurrent, false},
    {"-", M::kGlobal, G::kModDest1 + 6, kCurrent, false},                         // 90
    {"-", M::kSynGloIns, SynGloIns_c::kPresetLoadPath, kCurrent, false},
    {"-", M::kSynGloIns, SynGloIns_c::kPresetSavePath, kCurrent, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kSystem, SysGlo_c::kKnobMovement, 0, false},
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kSynGlo, SynGlo_c::kGenerationRange, 0, false},                      // 100
    {"-", M::kNone, -1, kCurrent, false},
    {"-", M::kSynGloIns, SynGloIns_c::kPitchBendUp, kCurrent, false},
    {"-", M::kSynGloIns, SynGloIns_c::kPitchBendDown, kCurrent, false},
    {"-", M::kGlobal, G::kSpread, kCurrent, kRO},
    {"-", M::kChorus, Chorus1_c::kWet, kCurrent, kRO},
};

// The factory controller map: (controller, host parameter), stored in this order.
constexpr int32_t kFactoryMap[Kovra_c::kFactoryAssignments][2] = {
    {12, 48}, {13, 63}, {14, 59}, {15, 55}, {20, 0}, {21, 4}, {22, 2}, {23, 6}, {24, 8},
    {26, 1}, {27, 5}, {28, 3}, {29, 7}, {30, 9}, {31, 15}, {69, 61}, {70, 60}, {71, 62},
    {72, 54}, {73, 14}, {74, 13}, {75, 17}, {76, 19}, {77, 21}, {78, 23}, {79, 25},
    {80, 11}, {81, 12}, {82, 56}, {83, 10}, {84, 50}, {85, 51}, {86, 52}, {88, 16},
    {89, 18}, {90, 20}, {102, 22}, {103, 24}, {104, 49}, {105, 26}, {106, 29}, {107, 32},
    {108, 38}, {110, 27}, {111, 30}, {112, 33}, {113, 39}, {115, 31}, {116, 40}, {117, 64},
    {118, 65}, {119, 66}, {25, 41}, {87, 42}, {109, 43},
};

// What random sound generation may change, in its order of draws.
constexpr int32_t kGenerateParameters[Kovra_c::kGenerateCount + 1] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 29, 32, 38, 27, 30, 33, 39, 28, 31, 34, 40, 41, 42, 43, 44, 61, 62, -1,
};
// clang-format on

// "Fil Type" LP12, LP24, BP12, HP12 as the filter's own types.
constexpr int32_t kFilterTypes[] = {FilterSV3_c::kLP12, FilterSV3_c::kLP24, FilterSV3_c::kBP12,
                                    FilterSV3_c::kHP12};
constexpr int32_t kPulseWidthOffset = 49; // "Osc PW Offset" on; 50 when off
constexpr int32_t kPulseWidthCentre = 50;
constexpr int32_t kChannelsAll = 16;
constexpr int32_t kChorusSpread = 30;
constexpr int32_t kChorusFourTaps = 1;
constexpr int32_t kMonoLfos = 3;
constexpr int32_t kMatrixDepthSteps = 5;
constexpr int32_t kPitchDepth = 48; // semitones
constexpr double kPhaseStepShare = 0.125;
// The internal buffers are set up for one render chunk, so the sample count n given to the mixing
// methods below must not exceed it.
constexpr int32_t kBufferFrames = kChunkFrames;

// Looks the id up in the plug-in's own picture table. On success the outputs point into that table
// and nothing is copied, so the caller must not free them. For an unknown id both outputs stay
// untouched, and the caller has to test the result before using them.
bool findShippedImage(int id, const unsigned char** png, unsigned long* size) {
    const KovraImage* image = kovraFindImage(id);
    if (!image)
        return false;
    *png = image->png;
    *size = image->size;
    return true;
}

// The panel asks the product how far a matrix slot's amount reaches.
int32_t matrixDepthRange(const Synth& synth, int32_t firstDestinationRow, int32_t slot) {
    // The cast holds because this function is handed out in one place here, the Kovra_c
    // constructor, together with that same object. Giving it to an editor of another Synth type
    // would make the cast invalid.
    return static_cast<const Kovra_c&>(synth).getMatrixDepthRange(firstDestinationRow, slot);
}

} // namespace

// Hands the framework its fixed sizes and identity, then makes the editor and the preset lists. No
// modules are wired here: that waits for openProduct, which needs the tables the framework
// allocates at open.
Kovra_c::Kovra_c(vst::HostCallback host)
    : Synth(SynthSettings{.host = host,
                          .programMemoryCount = kProgramMemories,
                          .hostProgramCount = kHostPrograms,
                          .tableRows = kTableRows,
                          .hostParamsPerPart = kHostParams,
                          .paramStride = kParamStride,
                          .partCount = kParts,
                          .voiceCount = kVoices,
                          .outputMaximum = kOutputMaximum,
                          .effectName = "Kovra Free",
                          .acceptedPluginIds = "TRVQ,TRVL,TwKF",
                          .versionText = "3.0.1",
                          .productName = "Kovra"}) {
    startupCount.fetch_add(1);
    setUniqueID(kUniqueId);
    // The editor finds its pictures among the plug-in's own.
    gui::CBitmap::setImageSource(&findShippedImage);
    // The editor registers itself as the plug-in's; without one (no memory) the plug-in still
    // constructs, opens and plays.
    new (std::nothrow) KovraEditor_c(this, &matrixDepthRange);
    // Set up whether or not the editor could be made: the host's program names come from them.
    static const char* const kPresetExtensions[] = {"FXP", nullptr};
    setupPartLists(kTextSize, "empty", kPresetExtensions, false);
    startupCount.store(0);
}

Kovra_c::~Kovra_c() {
    // The editor goes first, then the tables, while every member they use still exists.
    teardown();
}

void Kovra_c::loadPresetLists() {
    openBankFolder("Kovra 3 Banks/KovraFREE", "KovraFREELoadPresetPath");
}

// The list holds host parameter numbers and ends with -1, which a reader must stop at. Its order
// matters, since the draws follow it: changing the order gives other sounds for the same sequence
// of random numbers.
const int32_t* Kovra_c::getGenerateParameters() {
    return kGenerateParameters;
}

// Builds the playable plug-in once the framework's tables exist. The order is wave banks, host
// parameter table, output setup, module graph, note and part resets, and last the refresh that
// brings derived values in line with the loaded parameters.
void Kovra_c::openProduct() {
    // Raised for the product's own work; start-up is over, and the count 0, at its end.
    startupCount.fetch_add(1);
    // The framework's open allocates the tables the graph fills; without them nothing is built.
    if (!isAllocated())
        return;
    // The first bank builds the process's shared wave tables, the second takes them; before the
    // host has told its rate, both wait for it (resume gives 44.1 kHz when no host does).
    const bool atFirstRate = !sampleRateKnown.load();
    waveSet1.init(true, atFirstRate);
    waveSet2.init(false, atFirstRate);

    // Voice 0's modules stand for all voices here, as they also head the voice rows that
    // buildModuleGraph registers. A host parameter thus names one module, not one per voice.
    Part_c* const modulesByName[] = {nullptr,
                                     &waveSet1,
                                     &waveSet2,
                                     &global,
                                     &tones[0].filter,
                                     &tones[0].ampEnvelope,
                                     &tones[0].filterEnvelope,
                                     &tones[0].lfo1,
                                     &tones[0].lfo2,
                                     &tones[0].lfo3,
                                     &tones[0].glide,
                                     &tones[0].distortion,
                                     &tones[0].osc1,
                                     &tones[0].osc2,
                                     &instrument.getChorus(),
                                     &synGlo,
                                     &synGloIns,
                                     &hvx2,
                                     &tuningTable,
                                     &sysGlo};
    HostParamRow table[kTableRows];
    for (int32_t i = 0; i < kTableRows; ++i) {
        const RowDef& d = kRows[i];
        HostParamRow& r = table[i];
        r.index = i;
        r.name = d.name;
        r.showReadout = 0;
        r.part = d.part;
        r.selector = 0;
        // Turns the row's module name into a member's address. This cannot be done in the constant
        // table, because the addresses belong to this plug-in object.
        r.module = modulesByName[static_cast<size_t>(d.module)];
        // A row without a module gets column -1 whatever the table says, so an empty row can never
        // point at a column.
        r.column = r.module ? d.column : -1;
        r.readOnly = d.readOnly ? 1 : 0;
    }
    loadParameterTable(table);
    // A new tuning load command also refreshes the display of the file path.
    addParameterAlias(kRowTuningLoad, kRowTuningPath);
    modules.setGlobalSet(&global);
    hostParameters.setLearnExemptRows(kRowControllerMode, -1);
    hostParameters.setNotificationRow(kRowNotification);
    // The product has this one part. It must be in place before the graph is built and the parts
    // are reset, since moduleParameterChanged ignores a part that getPart does not find.
    parts[0] = &instrument;

    // One stereo output and no mono ones. The two parameters, the two member counts and
    // outputCount state the same layout, 1 x 2 + 0 = 2 channels, and have to be changed together.
    synGlo.setParameterValue(0, SynGlo_c::kStereoOuts, 1);
    synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, 0);
    stereoOutputs = 1;
    monoOutputs = 0;
    outputCount = 2;
    // Without a host there is nobody to tell about the channel counts, and the members above still
    // hold the layout.
    if (host) {
        setNumOutputs(2);
        setNumInputs(0);
    }
    buildModuleGraph();
    resetAllNotes();
    resetParts();
    // Set from the tables' state rather than to a plain true, so an open whose tables are gone by
    // now is not marked as initialised.
    initialised.store(isAllocated());
    refreshAfterLoad(0);
    suspend();
    // Ends start-up. From here on refreshOutputRoutes no longer changes the wiring itself but
    // leaves a request with the instrument.
    startupCount.store(0);
}

// Wires the voices, effects and buffers into one graph: voices first, then the module rows,
// buffers, inputs and output routes, and at the end the instrument. Each step uses what the
// earlier ones made, such as the row numbers that the inputs and routes are given.
void Kovra_c::buildModuleGraph() {
    beginModuleRegistration();
    for (int32_t i = 0; i < kVoices; ++i) {
        // Every voice is given the same control rows, and gets them before its setup runs. The
        // filter mixing methods below read their levels from these same rows.
        for (int32_t r = 0; r < KovraTone_c::kControlRows; ++r)
            tones[i].setControlRow(r, controlRows[r]);
        tones[i].setup(this, this, &global, i);
        voices[i] = &tones[i];
    }

    // In the order of the records in a program.
    int32_t row = -1, chorusRow = -1;
    // The registration order below decides the order of the records in a packed program, and the
    // order number is stored in each record. Changing a number would leave records in existing
    // programs without the row they were written from.
    registerModuleArray(row, &global, sizeof(KovraGlo_c), 0, 1);
    registerModuleRow(row, &waveSet1, 0, 1);
    // Order number 1 tells this bank's record from that of waveSet1, which has 0. Both banks have
    // the same type code, so nothing else separates them on load.
    registerModuleRow(row, &waveSet2, 1, 1);
    Chorus1_c& chorus = instrument.getChorus();
    registerModuleArray(chorusRow, &chorus, sizeof(Chorus1_c), 0, 1);
    // The chorus LFOs take order numbers from 3 upwards, so they do not repeat the 0, 1 and 2 that
    // the voice LFO rows take below.
    for (int32_t k = 0; k < Chorus1_c::kLfoCount; ++k)
        registerModuleArray(row, chorus.getLfo(k), sizeof(LFOSimp_c), 3 + k, 1);

    // The voice rows, in their order, with their order numbers; voice 0's module heads each.
    using T = KovraTone_c;
    struct VoiceRow {
        int32_t slot; // the voice's group slot of the module
        int32_t order;
        // Filled in when the row is registered, and used afterwards to add the other voices'
        // modules and to wire inputs and routes.
        int32_t row = -1;
    };
    // These are positions in voiceRows, not module slots. The two lists must stay in the same
    // order, or the inputs and routes below would be wired to the wrong modules.
    enum : int32_t {
        kLfo1,
        kLfo2,
        kLfo3,
        kAmp,
        kFil,
        kGlide,
        kOsc1,
        kOsc2,
        kDist,
        kFilter,
        kNoise,
        kRing
    };
    VoiceRow voiceRows[] = {
        {T::kSlotLfo1, 0},        {T::kSlotLfo2, 1},           {T::kSlotLfo3, 2},
        {T::kSlotAmpEnvelope, 0}, {T::kSlotFilterEnvelope, 1}, {T::kSlotGlide, 0},
        {T::kSlotOsc1, 0},        {T::kSlotOsc2, 1},           {T::kSlotDistortion, 0},
        {T::kSlotFilter, 0},      {T::kSlotNoise, 1},          {T::kSlotRingMod, 1},
    };
    // The loop takes each entry by reference because registration writes the new row number into
    // it. With a copy, all rows would still be -1 in the steps that follow.
    for (VoiceRow& v : voiceRows)
        registerModuleRow(v.row, tones[0].getMember(v.slot), v.order, kVoices);
    // Filling voice 7's slot completes each row.
    for (int32_t i = 1; i < kVoices; ++i)
        for (const VoiceRow& v : voiceRows)
            setModuleRowEntry(v.row, i, tones[i].getMember(v.slot));

    const float* fill = denormalTable();
    rngBuf0.setup("RngBuf0", kBufferFrames, 1, fill, kDenormalTableSize, true, false);
    rngBuf1.setup("RngBuf1", kBufferFrames, 1, fill, kDenormalTableSize, true, false);
    filBuf0.setup("FilBuf0", kBufferFrames, 1, fill, kDenormalTableSize, true, false);
    filBufx.setup("FilBufx", kBufferFrames, 1, fill, kDenormalTableSize, true, false);
    effBuf0.setup("EffBuf0", kBufferFrames, 1, fill, kDenormalTableSize, false, true);
    outBuf.setupExternal("OutBuf", kBufferFrames, 2, fill, kDenormalTableSize);

    // The ring modulator reads one oscillator from each of these buffers. The routes below send
    // osc 1 to rngBuf0 and osc 2 to rngBuf1 when ring modulation is on.
    setModuleInput(voiceRows[kRing].row, &rngBuf0);
    setModuleSecondInput(voiceRows[kRing].row, &rngBuf1);
    // Distortion has filBuf0 as its input and, by its route below, as its output too, so it works
    // in place ahead of the filter, which reads the same buffer.
    setModuleInput(voiceRows[kDist].row, &filBuf0);
    setModuleInput(voiceRows[kFilter].row, &filBuf0);
    // The second input carries the filter's FM signal, which selectFilterFmSource puts into
    // filBufx.
    setModuleSecondInput(voiceRows[kFilter].row, &filBufx);
    setModuleInput(chorusRow, &effBuf0);

    const int32_t osc1 = voiceRows[kOsc1].row;
    const int32_t osc2 = voiceRows[kOsc2].row;
    const int32_t noise = voiceRows[kNoise].row;
    // The last two arguments are a column of the global module and the value it must have for the
    // route to apply. With kRingModOn at 0, osc 1 goes straight to filBuf0. At 1 it goes to
    // rngBuf0, from where mixFilterInput brings it into filBuf0 at its own level.
    addOutputRoute("Osc 0", osc1, &filBuf0, 0, G::kRingModOn, 0);
    addOutputRoute("Osc 0", osc1, &rngBuf0, 0, G::kRingModOn, 1);
    addOutputRoute("Osc 1", osc2, &filBuf0, 0, G::kRingModOn, 0);
    addOutputRoute("Osc 1", osc2, &rngBuf1, 0, G::kRingModOn, 1);
    // Noise goes to the filter input while an oscillator is the FM source, which leaves filBufx
    // free for the copy of that oscillator. When noise is itself the source it goes to filBufx,
    // and mixFilterInputNoise adds it to the filter input from there.
    addOutputRoute("Noise", noise, &filBuf0, 0, G::kFilterFmSource, G::kFmOsc1);
    addOutputRoute("Noise", noise, &filBuf0, 0, G::kFilterFmSource, G::kFmOsc2);
    addOutputRoute("Noise", noise, &filBufx, 0, G::kFilterFmSource, G::kFmNoise);
    // Column -1 marks a route without a condition. The ring modulator, distortion, filter and
    // chorus keep their destinations whatever the parameters say.
    addOutputRoute("RingM", voiceRows[kRing].row, &filBuf0, 0, -1, 0);
    addOutputRoute("Dist", voiceRows[kDist].row, &filBuf0, 0, -1, 0);
    // From here the path is fixed: filter to effBuf0, chorus from effBuf0 to outBuf.
    addOutputRoute("Fil 0", voiceRows[kFilter].row, &effBuf0, 0, -1, 0);
    addOutputRoute("Eff 0", chorusRow, &outBuf, 0, -1, 0);

    // The owner is set before the instrument's setup, so a route request raised during or after
    // setup has an object to go to.
    instrument.setRouteOwner(this);
    instrument.setup(this, 0, &global);
    // The factory folder holds no presets: preset 0 of part 0 is then the defaults.
    selectPartPreset(0, 0);
}

// The instrument reaches the framework's routing through this method, having been given this
// object as its route owner. It applies the routes at once, so it belongs where no voice is being
// rendered.
void Kovra_c::applyRoutes(int32_t part) {
    applyOutputRoutes(part);
}

// Two ways to the same result. During start-up the routes are applied directly for the given part.
// Later the call may come from another thread than the one rendering, so it leaves a request that
// the instrument carries out between chunks.
void Kovra_c::refreshOutputRoutes(int32_t part) {
    // While the plug-in starts no block runs, and the routes must stand before the first.
    if (startupCount.load() > 0)
        applyOutputRoutes(part);
    else
        instrument.requestRoutes();
}

// Index 0 is the first bank, and any other value gives the second.
WaveROM3C_c* Kovra_c::getWaveSet(int32_t index) {
    return index == 0 ? &waveSet1 : &waveSet2;
}

float Kovra_c::getTuningOffset() const {
    return masterTuningOffset(synGlo.getParameterReal(0, SynGlo_c::kGloTune));
}

// Brings osc 1's separate buffer into the filter input at the level of its control row. Needed
// when the oscillator is routed to rngBuf0 and so does not reach filBuf0 by itself. The next two
// methods do the same for osc 2 and noise.
void Kovra_c::mixFilterInput(int32_t n) {
    filBuf0.mixFrom(rngBuf0, n, false, controlRows[KovraTone_c::kRowOsc1Mix]);
}

void Kovra_c::mixFilterInputOsc2(int32_t n) {
    filBuf0.mixFrom(rngBuf1, n, false, controlRows[KovraTone_c::kRowRingLevel]);
}

void Kovra_c::mixFilterInputNoise(int32_t n) {
    filBuf0.mixFrom(filBufx, n, false, controlRows[KovraTone_c::kRowNoiseLevel]);
}

void Kovra_c::selectFilterFmSource(int32_t n) {
    // The noise source scales the buffer in place: the copy runs sample by sample, so reading
    // and writing the same samples is safe.
    InBuffer2_c* const sources[] = {&rngBuf0, &rngBuf1, &filBufx};
    // The value indexes the array above, so the three source constants must count 0, 1, 2 in the
    // order osc 1, osc 2, noise. For a value outside that range filBufx is left as it is.
    const int32_t s = global.getParameterValue(0, G::kFilterFmSource);
    if (s >= G::kFmOsc1 && s <= G::kFmNoise)
        filBufx.copyFrom(*sources[s], n, false, controlRows[KovraTone_c::kRowFmDepth]);
}

// The base class sets its defaults first, then the product forces the values that it keeps fixed.
// Each module is checked for a row of this part before it is written. The checks run in sequence,
// so a missing row ends the method and the modules after it are not set either.
void Kovra_c::initPart(int32_t p) {
    Synth::initPart(p);
    if (!synGloIns.getParameterRow(p))
        return;
    synGloIns.setParameterValue(p, SynGloIns_c::kInsChIdx, kChannelsAll);
    synGloIns.setParameterValue(p, SynGloIns_c::kOutput, p);
    synGloIns.setParameterValue(p, SynGloIns_c::kMute, 0);
    synGloIns.setParameterValue(p, SynGloIns_c::kSolo, 0);
    if (!global.getParameterRow(p))
        return;
    // Relies on the three mono switches being neighbouring columns: k = 2 writes the switch of LFO
    // 3. moduleParameterChanged and requestTempoPhase count on the same layout.
    for (int32_t k = 0; k < kMonoLfos; ++k)
        global.setParameterValue(p, G::kLfo1Mono + k, 0);
    Chorus1_c& chorus = instrument.getChorus();
    if (!chorus.getParameterRow(p))
        return;
    chorus.setParameterValue(p, Chorus1_c::kOffOn, 1);
    chorus.setParameterValue(p, Chorus1_c::kTimeSpread, kChorusSpread);
    chorus.setParameterValue(p, Chorus1_c::kSpeedSpread, kChorusSpread);
    chorus.setParameterValue(p, Chorus1_c::kMode, kChorusFourTaps);
    chorus.setParameterValue(p, Chorus1_c::kInvert, 0);
    tones[0].distortion.setParameterValue(p, DistSimp1_c::kType, DistSimp1_c::kHard);
    // Only part 0 can be edited.
    synGlo.setParameterMax(0, SynGlo_c::kEditIns, 0);
}

// The limit is set again after the base class's work, so whatever maximum that leaves for the
// edited part, 0 is what stands.
void Kovra_c::initAllParts() {
    Synth::initAllParts();
    synGlo.setParameterMax(0, SynGlo_c::kEditIns, 0);
}

// Brings values from older programs into today's form. Column -1 means the whole part changed, as
// after a load, and then both checks run. Otherwise each runs just for a change of its own flag.
// Each fix also flips its flag, so a second pass finds nothing to do.
void Kovra_c::applyParameterFixups(int32_t p, Part_c* m, int32_t c) {
    if (!global.getParameterRow(p))
        return;
    // Older programs stored an inverted envelope depth as a flag.
    if ((c == -1 || (c == G::kFilInv && m == &global)) && global.isParameterOn(p, G::kFilInv)) {
        // The old depth x becomes a position on the lower half of today's range, with 0.5 as the
        // centre. An x of 0 gives 0.5, 0.5 gives 0.25 and 1 gives 0, the far negative end.
        const float x = global.getParameterReal(p, G::kEnvDepth);
        global.setParameterNormalized(p, G::kEnvDepth, 0.5f - 0.5f * x);
        // Without clearing the flag, the next pass would convert the already converted depth
        // again.
        global.setParameterValue(p, G::kFilInv, 0);
    }
    // ... and had no velocity-to-volume switch.
    if ((c == -1 || (c == G::kDmVel && m == &global)) && !global.isParameterOn(p, G::kDmVel)) {
        // A program without the switch gets zero velocity depth. Setting the switch afterwards
        // lets a depth that the user chooses later survive the next pass.
        global.setParameterNormalized(p, G::kVelToVol, 0.0f);
        global.setParameterValue(p, G::kDmVel, 1);
    }
}

// Asks the instrument to advance one LFO's shared phase. A mono LFO gets an eighth of its cycles
// per step: 0.04 cycles give an increment of 0.005. An LFO that is not mono gets 0. k is not
// checked here and must be 0 to 2.
void Kovra_c::requestTempoPhase(int32_t p, int32_t k, bool restart) {
    LFO_c* const lfos[kMonoLfos] = {&tones[0].lfo1, &tones[0].lfo2, &tones[0].lfo3};
    const bool mono = global.isParameterOn(p, G::kLfo1Mono + k);
    const double increment = mono ? lfos[k]->getCyclesPerStep(p) * kPhaseStepShare : 0.0;
    instrument.requestPhaseIncrement(k, increment, restart);
}

// Carries a parameter change over to everything derived from it. The base class and the fixups run
// first, so the steps after them read converted values. A c of -1 means the whole part changed and
// runs every step; otherwise the module and column select which ones apply.
void Kovra_c::moduleParameterChanged(int32_t p, Part_c* m, int32_t c) {
    Synth::moduleParameterChanged(p, m, c);
    // A part outside the range, or one not yet entered in parts, has nothing to update. The fixups
    // and the instrument requests below are then skipped.
    if (p < 0 || p >= partCount || !getPart(p))
        return;
    applyParameterFixups(p, m, c);
    const bool all = c == -1;
    const bool ofGlobal = m == &global;
    LFO_c* const lfos[kMonoLfos] = {&tones[0].lfo1, &tones[0].lfo2, &tones[0].lfo3};
    // Switching an LFO between mono and not mono asks for its phase to start over.
    for (int32_t k = 0; k < kMonoLfos; ++k) {
        // The tempo the modules hold is the one the render step last read from the host: it is
        // not read again here, where another thread may be rendering.
        if (all || (ofGlobal && c == G::kLfo1Mono + k))
            requestTempoPhase(p, k, true);
    }
    for (int32_t k = 0; k < kMonoLfos; ++k) {
        // A new rate or division changes the speed but asks for no restart, so the phase carries
        // on from where it is.
        if (all || (m == lfos[k] && (c == LFO_c::kFrequency || c == LFO_c::kDivision))) {
            requestTempoPhase(p, k, false);
            // The phase is enabled when the division lies above kDivisionFirst, and disabled at
            // that first entry.
            instrument.requestPhaseEnabled(k, lfos[k]->getParameterValue(p, LFO_c::kDivision) >
                                                  kDivisionFirst);
        }
    }
    if (all || (ofGlobal && c == G::kFilType)) {
        // The list position is translated into the filter's own type constant: 2 selects kBP12. A
        // position outside the list leaves the filter type unchanged.
        const int32_t type = global.getParameterValue(p, G::kFilType);
        if (type >= 0 && type < int32_t(std::size(kFilterTypes)))
            tones[0].filter.setParameterValue(p, FilterSV3_c::kType, kFilterTypes[type]);
    }
    if (all || (ofGlobal && c == G::kOscPwOffset)) {
        // Both oscillators get the same width, 49 with the switch on and 50 with it off. It is
        // written to voice 0's modules, which head the rows for all voices.
        const int32_t pw =
            global.isParameterOn(p, G::kOscPwOffset) ? kPulseWidthOffset : kPulseWidthCentre;
        tones[0].osc1.setParameterValue(p, OscDigital3_c::kPulseWidth, pw);
        tones[0].osc2.setParameterValue(p, OscDigital3_c::kPulseWidth, pw);
    }
    // The part always keeps its 8 voices, whatever "Voices" says.
    if ((all || (ofGlobal && c == G::kVoices)) && global.getParameterRow(p))
        instrument.setPolyphony(kVoices);
    // The wiring follows "RingMod OOL" and "Filter FM Source" however they change: the
    // instrument applies the routes before its next chunk's voices.
    if (all || (ofGlobal && (c == G::kRingModOn || c == G::kFilterFmSource)))
        instrument.requestRoutes();
}

// New timing changes how far an LFO moves per step, so the increments are worked out afresh for
// part 0. No restart is asked for, and the LFOs do not jump.
void Kovra_c::timingChanged() {
    for (int32_t k = 0; k < kMonoLfos; ++k)
        requestTempoPhase(0, k, false);
}

// Clears the present assignments first, so none of them remains beside the factory ones.
void Kovra_c::initDefaultControllerMap() {
    hvx2.resetAll();
    // Each pair ties a controller to a row number of kRows: {80, 11} lets controller 80 move
    // "Filter Cutoff".
    for (const auto& [controller, parameter] : kFactoryMap)
        hvx2.assign(0, controller, 0, parameter, false);
    // Comes last because it keeps the assignments as they stand at this moment as the factory set.
    hvx2.storeFactorySet();
}

int32_t Kovra_c::getMatrixDepthRange(int32_t firstDestinationRow, int32_t slot) const {
    return followMatrixDepthRange(firstDestinationRow, slot, 0);
}

// Finds out whether slot s ends up at a pitch. If its destination is the depth of slot 1, 2 or 3,
// the search goes on with that slot. With r = 84 and s = 4, row 88 is read; if it says "Matrix
// Depth 1", row 84 comes next, and "Main Pitch" there gives 48. Any other destination gives 0.
int32_t Kovra_c::followMatrixDepthRange(int32_t r, int32_t s, int32_t d) const {
    // Before the global module has its parameter set there are no lists to compare with, and the
    // answer is 0.
    if (!global.getParameterSet())
        return 0;
    const int32_t part = currentPart;
    // At most five steps: a chain of depth destinations that loops ends here.
    for (; d < kMatrixDepthSteps; ++d) {
        const int32_t v = getParameterInt(r + s);
        // Worked out again in each round, because s may have moved to another slot.
        const int32_t column = G::kModDest1 + s;
        const auto is = [&](const char* text) {
            // Destinations are recognised by their list text, not by fixed numbers, so the list
            // can be reordered. The texts are padded with spaces to 16 characters, and the padding
            // has to match the list's entries.
            return v == global.findParameterListValue(part, column, text);
        };
        if (is("Osc 1 Pitch     ") || is("Osc 2 Pitch     ") || is("Main Pitch      "))
            return kPitchDepth;
        if (is("Matrix Depth 1  "))
            s = 0;
        else if (is("Matrix Depth 2  "))
            s = 1;
        else if (is("Matrix Depth 3  "))
            s = 2;
        else
            return 0;
    }
    return 0;
}

AudioEffect* createEffectInstance(vst::HostCallback host) {
    // When there is no memory for the object the caller gets null instead of an exception, and
    // must check for it.
    return new (std::nothrow) Kovra_c(host);
}

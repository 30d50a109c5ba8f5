// The product's per-part settings that belong to no single sound module ("SYG2", one row per
// part): program name, main volume, the modulation matrix, the voice's oscillator, filter, ring
// modulator and velocity settings, and the shared-LFO switches. It makes no sound; the voices read
// their part's row at every block and note start, and the row travels in every program.
//
// Threads: definition on the GUI thread where the plug-in is built; cells are read by the voices
// on the audio thread and changed from any thread (the cells themselves are safe for that).
#pragma once

#include "framework/params/CodedEnuData.h"
#include "framework/params/Part.h"

#include <cstdint>

class KovraGlo_c : public Part_c {
public:
    // The matrix has 24 slots; slot i (1..24) is source column kModSource1 + i - 1, amount column
    // kModAmount1 + i - 1 and destination column kModDest1 + i - 1.
    static constexpr int32_t kModSlots = 24;
    // The voice compiles slots 1..7 only, and only the amounts of slots 1..3 can be modulated
    // (by the destinations kDestMatrixDepth1..3).
    static constexpr int32_t kVoiceModSlots = 7;
    static constexpr int32_t kModulatedAmounts = 3;

    enum Column : int32_t {
        kUnused = 0, // left undefined: this set has no "Version" column, yet it takes a word
        kPrgName = 1,
        kMainVol = 2, // 0.2 dB steps, -91 = "-oo"
        kScaleCentre = 3,
        kModSource1 = 4,
        kModAmount1 = kModSource1 + kModSlots, // 28; -1.0000..1.0000
        kModDest1 = kModAmount1 + kModSlots,   // 52
        kDmVol = kModDest1 + kModSlots,        // 76
        kDmVel = 77, // off in an older program: "Vel->Vol" is cleared, then this turned on
        kDmWheel = 78,
        kPresetSavePath = 79,
        kPresetLoadPath = 80,
        kEnvDepth = 81, // filter envelope depth -1.00..1.00
        kPeToOsc0 = 82,
        kPeToOsc1 = 83,
        kGlideRetrigAmpEnv = 84,
        kGlideRetrigFilEnv = 85,
        kDetune = 86, // 0.0..100.0 "cent"
        kOscBal = 87, // 0.00..1.00, oscillator 2's share
        kExactness = 88,
        kFilType = 89,
        kFilInv = 90, // on: an older program whose envelope depth still has to be inverted
        kSpread = 91,
        kLfo1Mono = 92, // "LFO 0 Mono ": LFO 1 runs in one phase for every voice of the part
        kLfo2Mono = 93,
        kLfo3Mono = 94,
        kVoices = 95,
        kLfoSelect = 96,
        kRingModMix = 97,
        kRingModOn = 98, // "RingMod OOL"
        kNoiseMix = 99,
        kVelToVol = 100,
        kFilterFmSource = 101,
        kFilterFmDepth = 102,
        kOscPwOffset = 103,
        kColumnCount = 104
    };

    // "Mod.Source" values: the voice's modulation source slot of the same number.
    enum ModSource : int32_t {
        kSourceNone = -1,
        kSourceKeyLog = 0,
        kSourceKeyLinear,
        kSourceVelocity,
        kSourceAftertouch,
        kSourcePitchWheel,
        kSourceModWheel,
        kSourceBreath,
        kSourceFoot,
        kSourceExpression,
        kSourceCc16,
        kSourceCc17,
        kSourceCc18,
        kSourceCc19,
        kSourceAmpEnvelope,
        kSourceFilterEnvelope,
        kSourceLfo1,
        kSourceConstant, // no slot is registered for it: an unset slot reads 1.0
        kSourceLast = kSourceConstant
    };

    // "Mod.Dest." values: the voice's modulation destination slot of the same number.
    enum ModDestination : int32_t {
        kDestNone = -1,
        kDestOsc1Amplitude = 0,
        kDestOsc1Pitch,
        kDestOsc1Symmetry,
        kDestOsc2Amplitude,
        kDestOsc2Pitch,
        kDestOsc2Symmetry,
        kDestCutoff,
        kDestResonance,
        kDestMainAmplitude,
        kDestMainPitch,
        kDestMatrixDepth1, // the amount of slot 1
        kDestMatrixDepth2,
        kDestMatrixDepth3,
        kDestLfo1Speed,
        kDestLast = kDestLfo1Speed
    };

    // "Filter FM Source" values.
    enum FilterFmSource : int32_t { kFmOsc1 = 0, kFmOsc2 = 1, kFmNoise = 2 };

    KovraGlo_c();
    ~KovraGlo_c() override;

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    uint32_t getTypeId() const override { return typeCode("SYG2"); }

    // The two coded lists: 18 source and 15 destination entries of 16 characters, the empty
    // entry first, with their alternative texts. A set keeps pointers into these texts and may
    // outlive the instance that defined it (the module row holds it too), so they are built once
    // on the first definition and kept for the life of the process.
    static const CodedEnuData_c& getSourceList();
    static const CodedEnuData_c& getDestinationList();
};

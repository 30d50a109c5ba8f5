// A plug-in stand-in for instrument and voice tests: the synth-wide and per-part settings sets,
// defined for its parts; a voice table; the parts and voices a test hands it; and neutral answers
// for the rest (no voice is given, every note lies in every zone, the host tells no bar). A test
// overrides what it watches.
#pragma once

#include "framework/engine/EngineOwner.h"
#include "framework/engine/Instrument.h"
#include "framework/engine/NoteFreqTable.h"
#include "framework/engine/PolyNoteTable.h"
#include "framework/params/GlobalSettings.h"

#include <cstdint>
#include <vector>

class FakeEngineOwner : public InstrumentOwner_c {
public:
    // What reached postIdleCommand, in order.
    struct Posted {
        uint8_t code = 0;
        int32_t part = 0;
        int32_t value = 0;
    };

    explicit FakeEngineOwner(int32_t partCount = 1, int32_t voiceCount = 8)
        : table(voiceCount), parts(static_cast<size_t>(partCount), nullptr),
          voices(static_cast<size_t>(voiceCount), nullptr) {
        synGlo.defineParameters(synGloCell, 1);
        synGloIns.defineParameters(synGloInsCell, partCount);
        tuningTable.defineGlobalParameters(tuningCell);
    }

    SynGlo_c synGlo{1};
    SynGloIns_c synGloIns{128, 1};
    PolyNoteTable_c table;
    NoteFreqTable_c tuningTable; // equal-tempered
    std::vector<Instrument_c*> parts;
    std::vector<Tone_c*> voices;
    std::vector<Posted> idleCommands;
    float* inputPair[2] = {nullptr, nullptr};

    // One block as the plug-in hands it to its parts: one stereo pair and nothing else open.
    RenderContext context(float** outputs = nullptr, int32_t hostChannels = 2) {
        RenderContext c;
        c.outputs = outputs;
        c.hostChannels = hostChannels;
        c.stereoOutputs = 1;
        c.monoOutputs = 0;
        c.inputPair = inputPair;
        c.partSettings = &synGloIns;
        return c;
    }

    Instrument_c* getPart(int32_t index) const override {
        if (parts.empty())
            return nullptr;
        if (index < 0)
            return parts[0];
        return index < static_cast<int32_t>(parts.size()) ? parts[index] : nullptr;
    }
    SynGlo_c& getSynthSettings() override { return synGlo; }
    SynGloIns_c& getPartSettings() override { return synGloIns; }
    Tuning_c* getTuning() override { return &tuningTable; }
    Tone_c* getVoice(int32_t index) const override {
        return index >= 0 && index < static_cast<int32_t>(voices.size()) ? voices[index] : nullptr;
    }
    PolyNoteTable_c* getVoiceTable() override { return &table; }
    int32_t noteOn(int32_t, NoteC_c, NoteC_c) override { return -1; }
    int32_t noteOnWithPartMode(int32_t, NoteC_c, NoteC_c) override { return -1; }
    void noteOff(int32_t, NoteC_c) override {}
    bool isNoteInPartZone(int32_t, NoteC_c) const override { return true; }
    void killPartVoices(int32_t) override {}
    void showPartActivity(int32_t) override {}
    void clearPartKeyDisplay(int32_t) override {}
    void handleController(uint8_t, uint8_t, uint8_t) override {}
    void handleSystemMessage(uint8_t, uint8_t, uint8_t) override {}
    bool postIdleCommand(uint8_t code, int32_t part, int32_t value, void* = nullptr,
                         const char* = nullptr) override {
        idleCommands.push_back(Posted{code, part, value});
        return true;
    }
    bool getBarTiming(int32_t&, int32_t&) override { return false; }

private:
    ParaSetCell synGloCell;
    ParaSetCell synGloInsCell;
    ParaSetCell tuningCell;
};

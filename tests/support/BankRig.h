// A small product for the chunk tests and the bank fuzzer: one global module and a row of eight
// voice modules, each with a number, a list, a text and a float array, an instrument per part,
// and idle from the host and no timer thread beside the test. The spies record only
// the last of what they see, so that a long fuzzing run does not grow them.
#pragma once

#include "framework/host/Synth.h"
#include "tests/support/NoIdleTimer.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bankrig {

inline intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    if (opcode == vst::audioMasterVersion)
        return 2400;
    if (opcode == vst::audioMasterCanDo)
        return std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0 ? 1 : 0;
    return 0;
}

class SpyModule : public Part_c {
public:
    static constexpr int32_t kLevel = 1, kShape = 2, kName = 3, kTable = 4;
    explicit SpyModule(int32_t floats = 2) : floats(floats) {}
    uint32_t getTypeId() const override { return typeCode("SPY0"); }
    void defineParameters(ParaSetCell& cell, int32_t rows) override {
        if (!acquireParameterSet(cell, rows, 5))
            return;
        Parameter_c* row = parameterSet->getRow(0);
        row[0].defineNumber("Version", "", 0.0f, 200, 9900, 2, 200, 0);
        row[kLevel].defineNumber("Level", "%", 0.0f, 0, 100, 0, 50, 0);
        row[kShape].defineList("Shape", "", 0, 2, 3, 0, "SinTriSaw", nullptr);
        row[kName].defineString("Name", false, false, nullptr);
        row[kTable].defineFloatArray("Table", floats);
        parameterSet->replicateFirstRow();
    }

private:
    int32_t floats;
};

class BankProduct : private NoIdleTimer, public Synth {
public:
    static constexpr int32_t kMaxParts = 2;
    // The global module's float array has `globalFloats` entries, which sets the bank's size.
    explicit BankProduct(int32_t parts = 1, int32_t globalFloats = 2)
        : Synth(SynthSettings{.host = &hostCallback,
                              .programMemoryCount = parts,
                              .hostProgramCount = 128,
                              .tableRows = 4,
                              .hostParamsPerPart = 4,
                              .paramStride = 256,
                              .partCount = parts,
                              .voiceCount = 8,
                              .outputMaximum = 4,
                              .effectName = "Bank",
                              .acceptedPluginIds = "BANK",
                              .versionText = "1.0",
                              .productName = "Bank"}),
          global(globalFloats) {}
    ~BankProduct() override { teardown(); }

    SpyModule global;
    SpyModule voices[8];
    Instrument_c instruments[kMaxParts];

    // "SynthEdited" as the loads set it, counted by value.
    int editedCalls[2] = {0, 0};
    void setSynthEdited(int32_t flag) override {
        ++editedCalls[flag != 0];
        Synth::setSynthEdited(flag);
    }
    std::string located[kMaxParts]; // the last folder each part's lists were pointed at
    void locatePartPreset(int32_t part, const char* path) override {
        if (part >= 0 && part < kMaxParts)
            located[part] = path;
    }
    // Called where the bank branch resets every module, and where it sets each part up.
    std::function<void()> onReset, onInitPart;
    void resetParts() override {
        if (onReset)
            onReset();
        Synth::resetParts();
    }
    void initPart(int32_t part) override {
        if (onInitPart)
            onInitPart();
        Synth::initPart(part);
    }

    NoteFreqTable_c& tuning() { return tuningTable; }
    ModuleManager_c& moduleFiles() { return moduleManager; }
    int32_t editedPart() const { return currentPart; }
    int32_t loaders() const { return loading.load(); }
    uint32_t setChunkTime() const { return lastChunkTime.load(); }

protected:
    void openProduct() override {
        int32_t row = -1;
        registerModuleRow(row, &global, 7, 1);
        registerModuleArray(row, &voices[0], sizeof(SpyModule), 8, 8);
        for (int32_t i = 0; i < partCount && i < kMaxParts; ++i) {
            instruments[i].init(this, i, 8, false);
            parts[i] = &instruments[i];
        }
        initialised.store(isAllocated());
    }
};

// Little-endian words of a bank, and the offset of every block by its size word, up to the first
// one shorter than its header.
inline uint32_t wordAt(const std::vector<uint8_t>& b, size_t offset) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
        w |= uint32_t(b[offset + i]) << (8 * i);
    return w;
}
inline void setWord(std::vector<uint8_t>& b, size_t offset, uint32_t w) {
    for (size_t i = 0; i < 4; ++i)
        b[offset + i] = uint8_t(w >> (8 * i));
}
inline std::vector<size_t> blockOffsets(const std::vector<uint8_t>& bank) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 12 <= bank.size() && wordAt(bank, at + 4) >= 12;
         at += wordAt(bank, at + 4))
        offsets.push_back(at);
    return offsets;
}

} // namespace bankrig

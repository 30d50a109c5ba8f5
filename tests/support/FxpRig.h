// The product plug-in in-process for its program files: a host that records the automation
// calls it receives (the save and load notification), the settings in a folder of their own, no
// idle timer thread, and the members a file's save or load changes within the test's reach.
// Shared by the program file tests, the program file fuzzer and its seed writer.
#pragma once

#include "instrument/Kovra.h"
#include "tests/support/VoiceRig.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fxprig {

// One audioMasterAutomate the host received: the host parameter and its value.
struct Automation {
    int32_t index;
    float value;
    bool operator==(const Automation& o) const { return index == o.index && value == o.value; }
    friend void PrintTo(const Automation& a, std::ostream* os) {
        *os << "(" << a.index << ", " << a.value << ")";
    }
};

// One process-wide log: the host callback cannot tell which rig is calling before the rig is
// constructed, and every user has one rig at a time.
inline std::vector<Automation> automations;

inline intptr_t recordingHost(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*,
                              float opt) {
    if (opcode == vst::audioMasterVersion)
        return 2400;
    if (opcode == vst::audioMasterAutomate)
        automations.push_back({index, opt});
    return 0;
}

class Product : private voice_rig::Environment, public Kovra_c {
public:
    static constexpr int32_t kCutoffRow = 11;  // "Filter Cutoff"
    static constexpr int32_t kProgramRow = 73; // the part's "Program"

    Product() : Kovra_c(&recordingHost) { automations.clear(); }
    using Kovra_c::getPresetList;
    using Kovra_c::readFxp;
    using Kovra_c::writeFxp;

    void start() {
        open();
        setSampleRate(44100.0f);
        setBlockSize(256);
        resume();
        automations.clear();
    }
    std::vector<Automation> takeAutomations() { return std::exchange(automations, {}); }

    // The part's program as the host or a file would get it now.
    std::vector<uint8_t> program() {
        const uint8_t* bytes = nullptr;
        const int32_t size = getProgramMemory(0, &bytes);
        return size > 0 && bytes ? std::vector<uint8_t>(bytes, bytes + size)
                                 : std::vector<uint8_t>{};
    }
    // What the program memory holds, without packing it first.
    int32_t storedProgramSize() const { return programMemory.getSize(0); }
    void setJumpToSaveDir(bool on) { sysGlo.setParameterValue(0, SysGlo_c::kJumpToSaveDir, on); }
    // The stored value behind the notification row, which the host's setter never reaches.
    void setNotificationValue(int32_t v) {
        synGlo.setParameterValue(0, SynGlo_c::kSaveLoadNotify, v);
    }
    // The part's instrument taken away (null) and given back.
    Instrument_c* swapPart(Instrument_c* instrument) { return std::exchange(parts[0], instrument); }
    std::string presetFolder() const {
        char folder[kTextSize];
        getPresetList(0)->getFolder(folder, sizeof folder);
        return folder;
    }
    // As the editor saves: the part's "Preset Save Path" set, and its change followed.
    void saveThroughSetting(const std::string& path) {
        synGloIns.setParameterString(0, SynGloIns_c::kPresetSavePath, path.c_str());
        moduleParameterChanged(0, &synGloIns, SynGloIns_c::kPresetSavePath);
    }
};

} // namespace fxprig

// The product plug-in class: the framework's plug-in with the product's constants.
//
// STAND-IN product: it registers no modules and makes one silent part, so that the lifecycle
// runs end to end; the product's parameter table, module graph, voices and editor replace it.
#pragma once

#include "framework/host/Synth.h"

class Kovra_c : public Synth {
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

    explicit Kovra_c(vst::HostCallback host);
    ~Kovra_c() override;

protected:
    void openProduct() override;

private:
    Instrument_c instrument;
};

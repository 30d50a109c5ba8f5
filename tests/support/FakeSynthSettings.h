// The settings of the tests' small plug-ins on the framework alone: one part of 8 voices, a
// host table of four rows, one program memory, and no product behind them.
#pragma once

#include "framework/host/Synth.h"

#include <cstdint>

inline SynthSettings fakeSynthSettings(vst::HostCallback host = nullptr,
                                       int32_t outputMaximum = 1) {
    return SynthSettings{.host = host,
                         .programMemoryCount = 1,
                         .hostProgramCount = 128,
                         .tableRows = 4,
                         .hostParamsPerPart = 4,
                         .paramStride = 256,
                         .partCount = 1,
                         .voiceCount = 8,
                         .outputMaximum = outputMaximum,
                         .effectName = "Fake",
                         .acceptedPluginIds = "FAKE",
                         .versionText = "1.0",
                         .productName = "Fake"};
}

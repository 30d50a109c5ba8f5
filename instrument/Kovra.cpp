// The product plug-in: constants, open, and the factory the exported entry calls.
#include "instrument/Kovra.h"

#include <new>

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
    setUniqueID(kUniqueId);
}

Kovra_c::~Kovra_c() {
    teardown();
}

void Kovra_c::openProduct() {
    // Raised for the product's own work; start-up is over, and the count 0, at its end.
    startupCount.fetch_add(1);
    synGlo.setParameterValue(0, SynGlo_c::kStereoOuts, 1);
    synGlo.setParameterValue(0, SynGlo_c::kMonoOuts, 0);
    if (host) {
        setNumOutputs(2);
        setNumInputs(0);
    }
    instrument.init(this, 0, voiceCount, false);
    parts[0] = &instrument;
    resetAllNotes();
    resetParts();
    initialised.store(isAllocated());
    suspend();
    startupCount.store(0);
}

AudioEffect* createEffectInstance(vst::HostCallback host) {
    return new (std::nothrow) Kovra_c(host);
}

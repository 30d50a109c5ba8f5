// The plug-in's exported entry: the host's first call, on its GUI thread.
#include "platform/vst/AudioEffect.h"

// Null when the host answers its version query with 0 or the object cannot be made. The product
// layer defines createEffectInstance; this file is linked last, above every layer.
static vst::AEffect* vstEntry(vst::HostCallback host) {
    if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    AudioEffect* effect = createEffectInstance(host);
    return effect ? effect->getAeffect() : nullptr;
}

extern "C" {

__attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    return vstEntry(host);
}

// The legacy name of the same entry; C++ forbids a function called main with this signature, so
// the assembler name carries it.
__attribute__((visibility("default"))) vst::AEffect*
vstLegacyMain(vst::HostCallback host) __asm__("main");
vst::AEffect* vstLegacyMain(vst::HostCallback host) {
    return vstEntry(host);
}
}

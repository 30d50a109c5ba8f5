// The plug-in's exported entry: the host's first call, on its GUI thread.
#include "platform/vst/AudioEffect.h"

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

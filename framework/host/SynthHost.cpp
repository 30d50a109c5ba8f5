// Host identification and the plug-in's answers about itself: capabilities, names, vendor,
// version, category, output pins, MIDI channel counts and the mouse-wheel message.
#include "framework/host/Synth.h"

#include <cstdio>
#include <cstring>

namespace {

// Tried in this order; a later match wins.
struct HostMatch {
    // Chooses which of the two strings read by detectHost the prefix is compared with.
    bool vendor; // compare the vendor string rather than the product's
    const char* prefix;
    HostKind kind;
};
constexpr HostMatch kHostTable[] = {
    {false, "Cubase", kHostCubase},
    {false, "Cubasis", kHostCubase},
    {false, "Nuendo", kHostCubase},
    {false, "ProTools", kHostProTools},
    {false, "Live", kHostLive},
    {false, "Fruity", kHostFruity},
    {false, "Orion", kHostOrion},
    {false, "Logic", kHostLogic},
    {false, "Making Waves", kHostMakingWaves},
    {false, "MultitrackStudio", kHostMultitrackStudio},
    {false, "SingerSongWriter", kHostSingerSongWriter},
    {false, "Cakewalk", kHostCakewalk},
    {false, "Samplitude", kHostSamplitude},
    {false, "Tracktion", kHostTracktion},
    {false, "GarageBand", kHostGarageBand},
    {false, "Receptor", kHostReceptor},
    {true, "Muse Research", kHostReceptor},
    {false, "Chainer", kHostChainer},
    {false, "FX Teleport Server", kHostFxTeleportServer},
};

// Case-sensitive. A text shorter than the prefix fails at its terminator, so an empty text matches
// no row of the table.
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// canDo compares whole strings, so a capability has to be spelled here exactly as the host asks
// for it.
constexpr const char* kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                  "sendVstMidiEvent", "midiProgramNames"};

// vendorSpecific treats a call as a wheel message only when index and value both match this pair.
constexpr int32_t kWheelIndex = vst::fourCC('s', 't', 'C', 'A');
constexpr intptr_t kWheelValue = vst::fourCC('W', 'h', 'e', 'e');

} // namespace

// The buffers are cleared first, so a host that writes nothing leaves empty strings and the kind
// stays kHostUnknown.
void Synth::detectHost() {
    std::memset(hostProduct, 0, sizeof(hostProduct));
    std::memset(hostVendor, 0, sizeof(hostVendor));
    getHostProductString(hostProduct);
    getHostVendorString(hostVendor);
    hostVendorVersion = getHostVendorVersion();
    hostKind = kHostUnknown;
    // No break on a match: product "Live" with vendor "Muse Research" passes through kHostLive and
    // ends as kHostReceptor.
    for (const HostMatch& m : kHostTable)
        if (startsWith(m.vendor ? hostVendor : hostProduct, m.prefix))
            hostKind = m.kind;
}

// Answers 1 for a listed capability and -1 for everything else, null included; 0, the protocol's
// "don't know", is not used.
int32_t Synth::canDo(char* text) {
    if (!text)
        return -1;
    for (const char* known : kCanDo)
        if (std::strcmp(text, known) == 0)
            return 1;
    return -1;
}

bool Synth::getEffectName(char* name) {
    if (!name)
        return false;
    copyString(name, effectName, static_cast<int32_t>(vst::kMaxEffectName));
    return true;
}

bool Synth::getProductString(char* text) {
    if (!text)
        return false;
    copyString(text, effectName, static_cast<int32_t>(vst::kMaxVendorText));
    return true;
}

bool Synth::getVendorString(char* text) {
    if (!text)
        return false;
    copyString(text, "Tervane", static_cast<int32_t>(vst::kMaxVendorText));
    return true;
}

// "3.0.1" gives 3010: the digits in turn, then scaled up to four places.
int32_t Synth::getVendorVersion() {
    int32_t value = 0;
    for (const char* c = versionText; *c && value < 1000; ++c)
        if (*c >= '0' && *c <= '9')
            value = value * 10 + (*c - '0');
    // The test for zero matters: a text without digits leaves 0, which multiplying would never
    // bring to 1000.
    while (value > 0 && value < 1000)
        value *= 10;
    return value;
}

// Pins count channels, two for each stereo output, then one for each mono output. With 2 stereo
// and 3 mono there are 7 pins: 0 to 3 are stereo, 4 to 6 mono.
bool Synth::getOutputProperties(int32_t index, vst::VstPinProperties* pin) {
    // Both counts are read once, so the range check and the label agree even if they change
    // meanwhile.
    const int32_t stereo = stereoOutputs.load();
    const int32_t mono = monoOutputs.load();
    if (!pin || index < 0 || index >= 2 * stereo + mono)
        return false;
    if (stereo == 1 && mono == 0) {
        copyString(pin->label, effectName, 7); // six characters
        pin->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
        return true;
    }
    const char a = effectName[0] ? effectName[0] : ' ';
    // Tests the first character again, so nothing is read past the terminator of an empty name;
    // missing letters become spaces.
    const char b = effectName[0] && effectName[1] ? effectName[1] : ' ';
    if (index < 2 * stereo) {
        std::snprintf(pin->label, sizeof(pin->label), "%c%c S%02d", a, b, index / 2);
        pin->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    } else {
        std::snprintf(pin->label, sizeof(pin->label), "%c%c M%02d", a, b, index - 2 * stereo + 1);
        pin->flags = vst::kVstPinIsActive;
    }
    return true;
}

// opt carries the wheel movement. The host gets 1 only if an editor exists and its onWheel accepts
// the movement.
intptr_t Synth::vendorSpecific(int32_t index, intptr_t value, void*, float opt) {
    CountScope call(hostCallCount);
    if (editor && index == kWheelIndex && value == kWheelValue)
        return editor->onWheel(opt) ? 1 : 0;
    return 0;
}

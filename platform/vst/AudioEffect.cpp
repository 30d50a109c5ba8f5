// Dispatcher and host wrappers of the VST 2.x layer.
#include "platform/vst/AudioEffect.h"

#include "platform/os/DenormalGuard.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Texts the plug-in produces are built in a buffer of this size, then cut to what the host
// buffer may take.
constexpr size_t kTextScratch = 320;

// Copies at most limit - 1 characters and always terminates.
void copyToHost(void* dest, const char* text, size_t limit) {
    if (!dest || limit == 0)
        return;
    char* out = static_cast<char*>(dest);
    const size_t n = strnlen(text, limit - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The host's text may be unterminated or long; take a bounded, terminated copy.
void copyFromHost(char* dest, size_t size, const void* src) {
    dest[0] = '\0';
    if (!src)
        return;
    const char* in = static_cast<const char*>(src);
    const size_t n = strnlen(in, size - 1);
    std::memcpy(dest, in, n);
    dest[n] = '\0';
}

int32_t clampToInt32(intptr_t v) {
    return static_cast<int32_t>(std::clamp<intptr_t>(v, INT32_MIN, INT32_MAX));
}

// A key record's byte from what the host passed: out-of-range values stop at the byte's ends
// rather than wrapping onto another key, and a NaN counts as 0 (no key, no modifier).
uint8_t clampToByte(intptr_t v) {
    return static_cast<uint8_t>(std::clamp<intptr_t>(v, 0, UINT8_MAX));
}
uint8_t clampToByte(float v) {
    return v > 0.0f ? static_cast<uint8_t>(std::min(v, float(UINT8_MAX))) : uint8_t{0};
}

} // namespace

AudioEffect::AudioEffect(vst::HostCallback host, int32_t numPrograms, int32_t numParams)
    : host(host), numPrograms(numPrograms), numParams(numParams) {
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = vst::kEffectMagic;
    cEffect.dispatcher = &AudioEffect::dispatchThunk;
    cEffect.process = &AudioEffect::processThunk;
    cEffect.setParameter = &AudioEffect::setParameterThunk;
    cEffect.getParameter = &AudioEffect::getParameterThunk;
    cEffect.processReplacing = &AudioEffect::processReplacingThunk;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 0; // hosts may read the pin counts before open
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = vst::fourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
}

AudioEffect::~AudioEffect() {
    delete editor;
    editor = nullptr;
}

AudioEffect* AudioEffect::fromAeffect(vst::AEffect* e) {
    return e ? static_cast<AudioEffect*>(e->object) : nullptr;
}

void AudioEffect::setEditor(AEffEditor* e) {
    editor = e;
    hasEditor(e != nullptr);
}

// The audio thread reads the counts of the effect record; an unchanged count is not written again,
// so that a re-open never writes beside a block.
void AudioEffect::setNumInputs(int32_t n) {
    if (cEffect.numInputs != n)
        cEffect.numInputs = n;
}
void AudioEffect::setNumOutputs(int32_t n) {
    if (cEffect.numOutputs != n)
        cEffect.numOutputs = n;
}

static void setFlag(vst::AEffect& e, int32_t flag, bool state) {
    if (state)
        e.flags |= flag;
    else
        e.flags &= ~flag;
}

void AudioEffect::canProcessReplacing(bool state) {
    setFlag(cEffect, vst::effFlagsCanReplacing, state);
}
void AudioEffect::programsAreChunks(bool state) {
    setFlag(cEffect, vst::effFlagsProgramChunks, state);
}
void AudioEffect::isSynth(bool state) {
    setFlag(cEffect, vst::effFlagsIsSynth, state);
}
// A host that sees the flag opens the editor: without one it would open nothing.
void AudioEffect::hasEditor(bool state) {
    setFlag(cEffect, vst::effFlagsHasEditor, state && editor != nullptr);
}
void AudioEffect::noTail(bool state) {
    setFlag(cEffect, vst::effFlagsNoSoundInStop, state);
}

intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt) {
    return host ? host(&cEffect, opcode, index, value, ptr, opt) : 0;
}

intptr_t AudioEffect::getMasterVersion() {
    const intptr_t v = callHost(vst::audioMasterVersion);
    return v ? v : 1;
}
intptr_t AudioEffect::getCurrentUniqueId() {
    return callHost(vst::audioMasterCurrentId);
}
void AudioEffect::masterIdle() {
    callHost(vst::audioMasterIdle);
}
bool AudioEffect::beginEdit(int32_t index) {
    return callHost(vst::audioMasterBeginEdit, index);
}
bool AudioEffect::endEdit(int32_t index) {
    return callHost(vst::audioMasterEndEdit, index);
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

intptr_t AudioEffect::dispatchThunk(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt) {
    AudioEffect* self = fromAeffect(e);
    if (!self)
        return 0;
    if (opcode == vst::effClose) {
        // The host's last call: the plug-in frees itself.
        self->dispatcher(opcode, index, value, ptr, opt);
        delete self;
        return 1;
    }
    return self->dispatcher(opcode, index, value, ptr, opt);
}

void AudioEffect::processThunk(vst::AEffect* e, float** inputs, float** outputs, int32_t n) {
    const os::DenormalGuard floatMode;
    if (AudioEffect* self = fromAeffect(e))
        self->process(inputs, outputs, n);
}

void AudioEffect::processReplacingThunk(vst::AEffect* e, float** inputs, float** outputs,
                                        int32_t n) {
    const os::DenormalGuard floatMode;
    if (AudioEffect* self = fromAeffect(e))
        self->processReplacing(inputs, outputs, n);
}

void AudioEffect::setParameterThunk(vst::AEffect* e, int32_t index, float value) {
    if (AudioEffect* self = fromAeffect(e))
        self->setParameter(index, value);
}

float AudioEffect::getParameterThunk(vst::AEffect* e, int32_t index) {
    AudioEffect* self = fromAeffect(e);
    return self ? self->getParameter(index) : 0.0f;
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    char text[kTextScratch] = {};
    switch (opcode) {
    case vst::effOpen:
        open();
        return 0;
    case vst::effClose:
        close();
        return 1;
    case vst::effSetProgram:
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case vst::effGetProgram:
        return getProgram();
    case vst::effSetProgramName:
        copyFromHost(text, vst::kMaxProgramName, ptr);
        setProgramName(text);
        return 0;
    case vst::effGetProgramName:
        getProgramName(text);
        copyToHost(ptr, text, vst::kMaxProgramName);
        return 0;
    case vst::effGetParamLabel:
        getParameterLabel(index, text);
        copyToHost(ptr, text, vst::kMaxHostText);
        return 0;
    case vst::effGetParamDisplay:
        getParameterDisplay(index, text);
        copyToHost(ptr, text, vst::kMaxHostText);
        return 0;
    case vst::effGetParamName:
        getParameterName(index, text);
        copyToHost(ptr, text, vst::kMaxHostText);
        return 0;
    case vst::effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case vst::effSetBlockSize:
        setBlockSize(clampToInt32(value));
        return 0;
    case vst::effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case vst::effEditGetRect:
        if (editor && ptr)
            return editor->getRect(static_cast<vst::ERect**>(ptr)) ? 1 : 0;
        if (ptr)
            *static_cast<vst::ERect**>(ptr) = nullptr;
        return 0;
    case vst::effEditOpen:
        return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case vst::effEditClose:
        if (editor)
            editor->close();
        return 0;
    case vst::effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case vst::effGetChunk:
        if (!ptr)
            return 0;
        return getChunk(static_cast<void**>(ptr), index != 0);
    case vst::effSetChunk:
        if (!ptr || value <= 0 || value > INT32_MAX)
            return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return dispatchExtended(opcode, index, value, ptr, opt);
    }
}

intptr_t AudioEffect::dispatchExtended(int32_t, int32_t, intptr_t, void*, float) {
    return 0;
}

intptr_t AudioEffectX::dispatchExtended(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                        float opt) {
    char text[kTextScratch] = {};
    switch (opcode) {
    case vst::effProcessEvents:
        return ptr ? processEvents(static_cast<vst::VstEvents*>(ptr)) : 0;
    case vst::effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case vst::effString2Parameter:
        if (!ptr)
            return 0;
        copyFromHost(text, sizeof(text), ptr);
        return string2parameter(index, text) ? 1 : 0;
    case vst::effGetProgramNameIndexed: {
        const bool ok = getProgramNameIndexed(clampToInt32(value), index, text);
        copyToHost(ptr, text, vst::kMaxProgramName);
        return ok ? 1 : 0;
    }
    case vst::effGetOutputProperties: {
        if (!ptr)
            return 0;
        vst::VstPinProperties props{};
        const bool ok = getOutputProperties(index, &props);
        if (ok)
            std::memcpy(ptr, &props, vst::kPinPropertiesWritable);
        return ok ? 1 : 0;
    }
    case vst::effGetPlugCategory:
        return getPlugCategory();
    case vst::effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case vst::effGetEffectName: {
        const bool ok = getEffectName(text);
        copyToHost(ptr, text, vst::kMaxEffectName);
        return ok ? 1 : 0;
    }
    case vst::effGetVendorString: {
        const bool ok = getVendorString(text);
        copyToHost(ptr, text, vst::kMaxVendorText);
        return ok ? 1 : 0;
    }
    case vst::effGetProductString: {
        const bool ok = getProductString(text);
        copyToHost(ptr, text, vst::kMaxVendorText);
        return ok ? 1 : 0;
    }
    case vst::effGetVendorVersion:
        return getVendorVersion();
    case vst::effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case vst::effCanDo:
        if (!ptr)
            return 0;
        copyFromHost(text, sizeof(text), ptr);
        return canDo(text);
    case vst::effIdle:
        return fxIdle();
    case vst::effGetParameterProperties:
        return getParameterProperties(index, ptr) ? 1 : 0;
    case vst::effKeysRequired:
        return keysRequired();
    case vst::effGetVstVersion:
        return getVstVersion();
    case vst::effEditKeyDown:
    case vst::effEditKeyUp: {
        if (!editor)
            return 0;
        vst::VstKeyCode key{index, clampToByte(value), clampToByte(opt)};
        return (opcode == vst::effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key)) ? 1
                                                                                               : 0;
    }
    case vst::effSetEditKnobMode:
        return editor ? (editor->setKnobMode(clampToInt32(value)) ? 1 : 0) : 0;
    case vst::effBeginSetProgram:
        return beginSetProgram();
    case vst::effEndSetProgram:
        return endSetProgram();
    case vst::effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case vst::effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        return 0;
    }
}

bool AudioEffectX::canHostDo(const char* text) {
    return callHost(vst::audioMasterCanDo, 0, 0, const_cast<char*>(text)) > 0;
}

vst::VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter) {
    return reinterpret_cast<vst::VstTimeInfo*>(callHost(vst::audioMasterGetTime, 0, filter));
}

// The value names the side: 1 asks about an output, 0 about an input. The host answers 0 for a
// connected pin, and a host that does not know the opcode answers 0 too: every pin then counts as
// connected.
bool AudioEffectX::isOutputConnected(int32_t index) {
    return callHost(vst::audioMasterPinConnected, index, 1) == 0;
}

bool AudioEffectX::wantEvents(int32_t filter) {
    return callHost(vst::audioMasterWantMidi, 0, filter) != 0;
}
bool AudioEffectX::updateDisplay() {
    return callHost(vst::audioMasterUpdateDisplay) != 0;
}
bool AudioEffectX::ioChanged() {
    return callHost(vst::audioMasterIOChanged) != 0;
}
bool AudioEffectX::sendVstEventsToHost(vst::VstEvents* events) {
    return callHost(vst::audioMasterProcessEvents, 0, 0, events) != 0;
}

// The host may write past the 64 characters it is allowed; its answer lands in a larger buffer
// and is cut to 64 for the caller.
bool AudioEffectX::hostString(int32_t opcode, char* text) {
    char buf[kTextScratch] = {};
    const bool ok = callHost(opcode, 0, 0, buf) != 0;
    buf[kTextScratch - 1] = '\0';
    copyToHost(text, ok ? buf : "", vst::kMaxVendorText);
    return ok;
}

bool AudioEffectX::getHostVendorString(char* text) {
    return hostString(vst::audioMasterGetVendorString, text);
}

bool AudioEffectX::getHostProductString(char* text) {
    return hostString(vst::audioMasterGetProductString, text);
}

int32_t AudioEffectX::getHostVendorVersion() {
    return clampToInt32(callHost(vst::audioMasterGetVendorVersion));
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    return callHost(vst::audioMasterSizeWindow, width, height) != 0;
}

// The plug-in side of the VST 2.x interface: the effect record, the dispatcher that turns opcodes
// into virtual calls, and the wrappers for what the plug-in asks of its host.
//
// Threads: the host calls the dispatcher from its GUI thread, except effProcessEvents (audio
// thread) and, in some hosts, the parameter opcodes (automation thread). processReplacing and
// process run on the audio thread. Every host wrapper answers 0 when there is no host callback,
// so that a plug-in can be built and driven without a host.
#pragma once

#include "platform/vst/VstAbi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AudioEffect;

// The editor seam: the plug-in owns one and the dispatcher forwards the editor opcodes to it.
// GUI thread only.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
    virtual ~AEffEditor() = default;

    virtual bool getRect(vst::ERect** rect) {
        *rect = nullptr;
        return false;
    }
    virtual bool open(void* parentWindow) {
        systemWindow = parentWindow;
        return true;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(vst::VstKeyCode& /*key*/) { return false; }
    virtual bool onKeyUp(vst::VstKeyCode& /*key*/) { return false; }
    virtual bool setKnobMode(int32_t /*mode*/) { return false; }
    // The mouse wheel, which some hosts pass as a vendor-specific message.
    virtual bool onWheel(float /*distance*/) { return false; }
    // Open while it has the host's parent window.
    bool isOpen() const { return systemWindow != nullptr; }
    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};

class AudioEffect {
public:
    // GUI thread. The callback may be null: then every host query answers 0.
    AudioEffect(vst::HostCallback host, int32_t numPrograms, int32_t numParams);
    // Deletes the editor.
    virtual ~AudioEffect();

    vst::AEffect* getAeffect() { return &cEffect; }
    static AudioEffect* fromAeffect(vst::AEffect* e);

    // Entry opcodes; the host's GUI thread unless marked.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }

    // Audio thread. Called through the effect record, they run with denormals flushed to zero
    // and give the host its own float mode back (os::DenormalGuard).
    virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;

    // GUI or automation thread.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    virtual void setParameterAutomated(int32_t index, float value);
    virtual void getParameterLabel(int32_t /*index*/, char* label) { label[0] = '\0'; }
    virtual void getParameterDisplay(int32_t /*index*/, char* text) { text[0] = '\0'; }
    virtual void getParameterName(int32_t /*index*/, char* text) { text[0] = '\0'; }

    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = '\0'; }

    // GUI thread. GetChunk stores a pointer to the plug-in's own data and returns its size.
    virtual int32_t getChunk(void** data, bool /*isPreset*/) {
        *data = nullptr;
        return 0;
    }
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }

    AEffEditor* getEditor() const { return editor; }
    void setEditor(AEffEditor* e);

    // Effect record flags and counts; constructor or open only.
    void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    int32_t getUniqueID() const { return cEffect.uniqueID; }
    void setNumInputs(int32_t n);
    void setNumOutputs(int32_t n);
    void canProcessReplacing(bool state);
    void programsAreChunks(bool state);
    void isSynth(bool state);
    void hasEditor(bool state);
    void noTail(bool state);

    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }

    // Host queries; any thread the host allows for them.
    intptr_t getMasterVersion();
    intptr_t getCurrentUniqueId();
    void masterIdle();
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);

protected:
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    vst::HostCallback host;
    vst::AEffect cEffect;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    // Set by idle's selections while the host reads it on its own thread.
    std::atomic<int32_t> curProgram{0};

    // Extended opcodes; AudioEffectX overrides them. Kept here so that the dispatcher has one
    // switch.
    virtual intptr_t dispatchExtended(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                      float opt);

private:
    static intptr_t dispatchThunk(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
    static void processThunk(vst::AEffect* e, float** inputs, float** outputs, int32_t n);
    static void processReplacingThunk(vst::AEffect* e, float** inputs, float** outputs, int32_t n);
    static void setParameterThunk(vst::AEffect* e, int32_t index, float value);
    static float getParameterThunk(vst::AEffect* e, int32_t index);
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(vst::HostCallback host, int32_t numPrograms, int32_t numParams)
        : AudioEffect(host, numPrograms, numParams) {}

    // Asks for MIDI again, as hosts expect of a resumed instrument.
    void resume() override { wantEvents(1); }

    // Audio thread.
    virtual int32_t processEvents(vst::VstEvents* /*events*/) { return 0; }

    // GUI thread; the host asks these once or now and then.
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) {
        return false;
    }
    virtual bool getOutputProperties(int32_t /*index*/, vst::VstPinProperties* /*props*/) {
        return false;
    }
    virtual int32_t getPlugCategory() { return 0; }
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*lArg*/, intptr_t /*lArg2*/, void* /*ptrArg*/,
                                    float /*floatArg*/) {
        return 0;
    }
    virtual int32_t canDo(char* /*text*/) { return 0; }
    virtual int32_t fxIdle() { return 0; }
    virtual bool getParameterProperties(int32_t /*index*/, void* /*props*/) { return false; }
    virtual int32_t keysRequired() { return 0; }
    virtual int32_t getVstVersion() { return vst::kVstVersion; }
    virtual int32_t beginSetProgram() { return 0; }
    virtual int32_t endSetProgram() { return 0; }
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    // Host services.
    bool canHostDo(const char* text);
    vst::VstTimeInfo* getTimeInfo(int32_t filter);
    bool isOutputConnected(int32_t index);
    bool wantEvents(int32_t filter = 1);
    bool updateDisplay();
    bool ioChanged();
    bool sendVstEventsToHost(vst::VstEvents* events);
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    int32_t getHostVendorVersion();
    bool sizeWindow(int32_t width, int32_t height);

protected:
    intptr_t dispatchExtended(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) override;

private:
    bool hostString(int32_t opcode, char* text);
};

// Made by the product; called by the exported entry after the host's version answer.
AudioEffect* createEffectInstance(vst::HostCallback host);

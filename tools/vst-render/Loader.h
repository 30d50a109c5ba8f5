// The render host's loader: opens a VST 2.x plug-in .so through its entry, answers its host
// callbacks, and drives it in the order hosts use. The tests and benchmarks share it.
//
// Threads: one thread loads and drives a Plugin (the "processing thread" below). The plug-in may
// call back from threads of its own (an idle timer); the callback record is safe for that, and
// every other answer only reads state that changes between blocks.
#pragma once

#include "platform/vst/VstAbi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vstrender {

// What the host answers. Times and tempo may be changed between blocks through
// Plugin::getHostOptions(); sample rate and block size through Plugin::configure().
struct HostOptions {
    intptr_t versionAnswer = vst::kVstVersion; // 0 asks the plug-in to refuse to load
    double sampleRate = 48000.0;
    int32_t blockSize = 512;
    bool supplyIdle = true; // the canDo("supplyIdle") answer
    bool timeInfo = true;   // false: audioMasterGetTime answers null
    double tempo = 120.0;   // BPM; passed on unchecked, so 0 can be tried
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    bool playing = true;
};

struct AutomationCall {
    int32_t index;
    float value;
};

// Every host callback the plug-in made, counted by opcode, and the automation it reported.
class CallbackLog {
public:
    static constexpr int32_t kCountedOpcodes = 64; // host opcodes end at 44

    uint32_t getCount(int32_t opcode) const;
    std::vector<AutomationCall> getAutomation() const;
    std::vector<std::string> getCanDoQueries() const;

    void note(int32_t opcode);
    void noteAutomation(int32_t index, float value);
    void noteCanDo(std::string text);

private:
    std::array<std::atomic<uint32_t>, kCountedOpcodes + 1> counts{}; // last slot: out of range
    mutable std::mutex mutex;
    std::vector<AutomationCall> automationCalls;
    std::vector<std::string> canDoTexts;
};

struct MidiEvent {
    int32_t frame; // offset into the block; passed on unchecked
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

enum class LoadStatus { kOk, kCannotOpen, kNoEntry, kNullEffect, kBadMagic };

class Plugin;

struct LoadResult {
    std::unique_ptr<Plugin> plugin; // set only for LoadStatus::kOk
    LoadStatus status = LoadStatus::kCannotOpen;
    std::string message;
};

LoadResult load(const std::string& path, const HostOptions& options = {});

class Plugin {
public:
    static constexpr size_t kMaxEventsPerBlock = 512;
    static constexpr int32_t kMaxChannels = 64; // a larger count from the plug-in is clamped
    static constexpr int32_t kMaxFrames = 1 << 20;

    // Suspends and closes the plug-in if that has not happened, then unloads the library.
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Null after close().
    vst::AEffect* getEffect() const { return effect; }
    // "VSTPluginMain" or "main": the entry that answered.
    const std::string& getEntryName() const { return entryName; }
    void* getLibraryHandle() const { return library; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // The host's order: open, configure (sample rate, block size), resume, blocks, suspend,
    // close. start() is the first three in one.
    void open();
    void configure(double sampleRate, int32_t blockSize);
    void resume();
    void suspend();
    void close();
    void start();
    bool isResumed() const { return resumed; }

    // One block: the time info is updated, the events go to effProcessEvents, then
    // processReplacing runs over the host's output buffers. Those are handed over as they are
    // (see output()), so a test can fill them with a sentinel first. Frames of 0 or less are
    // passed on as they are. False when there are too many events or frames; nothing is sent.
    bool processBlock(int32_t frames, std::span<const MidiEvent> events = {});
    // Asks for idle work, as a host that supplies idle does now and then.
    void idle();

    // Output channel ch, grown to at least `frames` samples; empty for a channel the plug-in
    // does not have.
    std::span<float> output(int32_t ch, int32_t frames);
    int32_t getOutputCount() const;

    // Thread CPU time spent inside effProcessEvents and processReplacing, in seconds.
    double getProcessCpuSeconds() const { return static_cast<double>(processCpuNs) * 1e-9; }
    // Frames the transport has advanced (only while playing).
    int64_t getTransportFrames() const { return samplePos; }

    HostOptions& getHostOptions() { return options; }
    const CallbackLog& getCallbacks() const { return log; }

    // Called from the host callback only.
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    friend LoadResult load(const std::string& path, const HostOptions& options);
    Plugin(void* library, const HostOptions& options);

    void ensureBuffers(int32_t frames);
    void updateTimeInfo();

    void* library;
    vst::AEffect* effect = nullptr;
    std::string entryName;
    HostOptions options;
    CallbackLog log;
    bool resumed = false;
    std::atomic<bool> inProcess{false};

    vst::VstTimeInfo timeInfo{};
    int64_t samplePos = 0;
    bool lastPlaying = false;
    bool firstBlock = true;
    int64_t processCpuNs = 0;

    std::vector<std::vector<float>> outputs, inputs;
    std::vector<float*> outputPtrs, inputPtrs;
    int32_t capacity = 0;

    std::array<vst::VstMidiEvent, kMaxEventsPerBlock> midiEvents{};
    struct EventList {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[kMaxEventsPerBlock];
    } eventList{};
};

} // namespace vstrender

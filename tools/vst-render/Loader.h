// The render host's loader: opens a VST 2.x plug-in .so through its entry, answers its host
// callbacks, and drives it in the order hosts use. The tests and benchmarks share it.
//
// Threads: in the plain mode one thread loads and drives a Plugin, blocks included. In the
// threaded mode (startAudioThread) blocks run on a thread of the loader's own while the thread
// that loaded the plug-in makes the GUI-side calls, as a host's GUI and audio threads do. The
// plug-in may also call back from threads of its own (an idle timer); the callback record is
// safe for that.
#pragma once

#include "platform/vst/VstAbi.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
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
    // The editor's window follows the plug-in's audioMasterSizeWindow (and canDo("sizeWindow")
    // says so); off, the call is refused as a host without resizable editors does.
    bool sizeWindow = false;
};

struct AutomationCall {
    int32_t index;
    float value;
};

// One of the calls that bracket a gesture, or the automation between them, in the order made.
struct EditCall {
    enum Kind { kBegin, kAutomate, kEnd };
    Kind kind;
    int32_t index;
};

// Every host callback the plug-in made, counted by opcode, and the automation it reported. Any
// thread.
class CallbackLog {
public:
    static constexpr int32_t kCountedOpcodes = 64; // host opcodes end at 44

    uint32_t getCount(int32_t opcode) const;
    std::vector<AutomationCall> getAutomation() const;
    std::vector<EditCall> getEdits() const;
    std::vector<std::string> getCanDoQueries() const;

    void note(int32_t opcode);
    void noteAutomation(int32_t index, float value);
    void noteEdit(EditCall::Kind kind, int32_t index);
    void noteCanDo(std::string text);

private:
    std::array<std::atomic<uint32_t>, kCountedOpcodes + 1> counts{}; // last slot: out of range
    mutable std::mutex mutex;
    std::vector<AutomationCall> automationCalls;
    std::vector<EditCall> editCalls;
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

// The audio thread's side of the threaded mode; both run on that thread, and either may be
// empty. block counts the blocks sent since the thread started, from 0. A hook must not call
// configure(), resume(), suspend(), close() or stopAudioThread(): they wait for the block the
// hook is part of.
struct AudioThreadHooks {
    // Before a block: the MIDI it carries, added to events (empty on entry). Past
    // Plugin::kMaxEventsPerBlock the rest are dropped.
    std::function<void(int64_t block, std::vector<MidiEvent>& events)> events;
    // After a block, while its output is in Plugin::output(ch, frames).
    std::function<void(int64_t block, Plugin& plugin)> inspect;
};

class Plugin {
public:
    static constexpr size_t kMaxEventsPerBlock = 512;
    static constexpr int32_t kMaxChannels = 64; // a larger count from the plug-in is clamped
    static constexpr int32_t kMaxFrames = 1 << 20;
    static constexpr double kMaxSpeed = 1000.0; // the threaded mode's fastest pace, x real time
    static constexpr int32_t kMaxWindowSide = 16384; // an editor window larger is refused

    // Stops the audio thread, suspends and closes the plug-in if that has not happened, then
    // unloads the library.
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Null after close().
    vst::AEffect* getEffect() const { return effect; }
    // "VSTPluginMain" or "main": the entry that answered.
    const std::string& getEntryName() const { return entryName; }
    void* getLibraryHandle() const { return library; }

    // Any thread.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // The host's order: open, configure (sample rate, block size), resume, blocks, suspend,
    // close. start() is the first three in one. While the audio thread runs, configure(),
    // resume() and suspend() wait for the block in progress, so they never overlap one.
    void open();
    void configure(double sampleRate, int32_t blockSize);
    void resume();
    void suspend();
    // Stops the audio thread first.
    void close();
    void start();
    bool isResumed() const { return resumed.load(); }

    // One block: the time info is updated, the events go to effProcessEvents, then
    // processReplacing runs over the host's output buffers. Those are handed over as they are
    // (see output()), so a test can fill them with a sentinel first. Frames of 0 or less are
    // passed on as they are. False when there are too many events or frames, or when the audio
    // thread runs and this is another thread; nothing is sent then.
    bool processBlock(int32_t frames, std::span<const MidiEvent> events = {});
    // Asks for idle work, as a host that supplies idle does now and then. Any thread.
    void idle();
    // Whether the host calls idle(): it supplies idle, or the plug-in asked through
    // audioMasterNeedIdle.
    bool wantsIdle() const;

    struct WindowSize {
        int32_t width;
        int32_t height;
    };
    // The last size the plug-in asked for its editor's window since the previous call, if it
    // asked (only with HostOptions::sizeWindow). Any thread.
    std::optional<WindowSize> takeWindowSizeRequest();

    // The threaded mode: blocks of `frames` run on a thread of the loader's own at a steady
    // pace, one every frames / sample rate seconds divided by speed (1: real time), while the
    // calling thread stays free for the GUI side: dispatch(), idle(), the effect's parameter
    // entries, suspend() and resume(). A block that falls due while the plug-in is suspended
    // passes without a call, as in a host. False when the thread runs already, after close(),
    // without a sample rate, or for frames or a speed out of range.
    bool startAudioThread(int32_t frames, AudioThreadHooks hooks = {}, double speed = 1.0);
    // Lets the block in progress finish, joins the thread and returns the blocks it sent.
    int64_t stopAudioThread();
    bool isAudioThreadRunning() const { return audioRunning.load(); }
    // Blocks the audio thread has sent since it started. Any thread.
    int64_t getAudioBlocks() const { return audioBlocks.load(); }

    // Output channel ch, grown to at least `frames` samples; empty for a channel the plug-in
    // does not have. While the audio thread runs, only on that thread (the hooks).
    std::span<float> output(int32_t ch, int32_t frames);
    int32_t getOutputCount() const;

    // Thread CPU time spent inside effProcessEvents and processReplacing, in seconds.
    double getProcessCpuSeconds() const { return static_cast<double>(processCpuNs.load()) * 1e-9; }
    // Frames the transport has advanced (only while playing).
    int64_t getTransportFrames() const { return samplePos.load(); }

    // Not to be changed while the audio thread runs.
    HostOptions& getHostOptions() { return options; }
    const CallbackLog& getCallbacks() const { return log; }

    // Called from the host callback only, on any thread.
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    friend LoadResult load(const std::string& path, const HostOptions& options);
    Plugin(void* library, const HostOptions& options);

    void ensureBuffers(int32_t frames);
    void updateTimeInfo();
    bool isOtherThreadThanAudio() const;
    void runAudioThread(int32_t frames, AudioThreadHooks hooks, std::chrono::nanoseconds period);

    void* library;
    vst::AEffect* effect = nullptr;
    std::string entryName;
    HostOptions options;
    CallbackLog log;
    std::atomic<bool> resumed{false};

    // The thread inside effProcessEvents or processReplacing: its calls back are realtime.
    std::atomic<std::thread::id> processThread{};
    vst::VstTimeInfo timeInfo{}; // for the thread in a block
    // A copy of timeInfo for callers on other threads, made at each block start.
    mutable std::mutex timeMutex;
    vst::VstTimeInfo publishedTimeInfo{};
    std::atomic<int64_t> samplePos{0};
    bool lastPlaying = false;
    bool firstBlock = true;
    std::atomic<int64_t> processCpuNs{0};

    std::mutex sizeMutex;
    std::optional<WindowSize> sizeRequest; // under sizeMutex

    std::vector<std::vector<float>> outputs, inputs;
    std::vector<float*> outputPtrs, inputPtrs;
    int32_t capacity = 0;

    std::array<vst::VstMidiEvent, kMaxEventsPerBlock> midiEvents{};
    struct EventList {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[kMaxEventsPerBlock];
    } eventList{};

    // The threaded mode. blockMutex is held for each block (hooks included) and for the state
    // changes that must fall between blocks.
    std::mutex blockMutex;
    std::thread audioThread;
    std::atomic<std::thread::id> audioThreadId{};
    std::atomic<bool> audioRunning{false};
    std::atomic<int64_t> audioBlocks{0};
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stopRequested = false; // under stopMutex
};

} // namespace vstrender

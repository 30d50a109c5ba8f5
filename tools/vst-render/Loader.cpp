// The render host's loader and host callback.
#include "tools/vst-render/Loader.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace vstrender {

namespace {

// Loads a VST 2.x plug-in library, answers the calls it makes back into the host and drives it
// block by block. load() turns a path into a Plugin registered under its effect record;
// hostCallback() finds that Plugin and hands the call to answer(), which logs it and replies from
// the host options. processBlock() runs on the caller's thread or in the loop of runAudioThread(),
// where blockMutex keeps configure(), resume() and suspend() between blocks. The order is open,
// configure, resume, blocks, suspend, close; the destructor supplies a missing suspend or close
// before it unloads the library.
static_assert(offsetof(vst::VstEvents, numEvents) == 0);
// processBlock() passes its own EventList cast to VstEvents, so both must place the fields alike:
// a 4-byte count, padding up to the 8-byte reserved field, then the pointers at 16. A build with
// 4-byte pointers stops here.
static_assert(offsetof(vst::VstEvents, events) == 16);

using EntryProc = vst::AEffect* (*)(vst::HostCallback);

// The callback carries no user pointer, so instances are found by their effect record. While an
// entry runs, the record is not known yet (the plug-in passes null or a record still being
// built): those calls go to the instance being loaded. Loads are serialised for that.
std::mutex loadMutex;
std::mutex registryMutex;
std::unordered_map<vst::AEffect*, Plugin*> instances;
Plugin* loading = nullptr;

// A known record wins; null or an unknown record falls back to the instance being loaded, which is
// null outside a load. The lock covers the lookup only, so the plug-in's call is answered without
// it.
Plugin* findInstance(vst::AEffect* effect) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (effect) {
        auto it = instances.find(effect);
        if (it != instances.end())
            return it->second;
    }
    return loading;
}

intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                      void* ptr, float opt) {
    if (Plugin* plugin = findInstance(effect))
        return plugin->answer(opcode, index, value, ptr, opt);
    // A call after close, from a thread the plug-in forgot to stop: answer as a host that
    // knows nothing.
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

// CPU time of the calling thread, so time spent blocked does not count. Two readings can be
// subtracted only when both come from the same thread.
int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Cuts the text to fit and ends it with a zero byte: with a bufferSize of 8, at most 7 characters
// are copied. bufferSize must be at least 1, since 0 would wrap in the subtraction.
void copyText(void* ptr, const char* text, size_t bufferSize) {
    if (!ptr)
        return;
    char* dst = static_cast<char*>(ptr);
    size_t n = std::min(std::strlen(text), bufferSize - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

} // namespace

uint32_t CallbackLog::getCount(int32_t opcode) const {
    if (opcode < 0 || opcode >= kCountedOpcodes)
        return counts[kCountedOpcodes].load();
    return counts[static_cast<size_t>(opcode)].load();
}

// Returns a copy made under the lock, so the caller can walk it while the plug-in goes on calling
// from other threads.
std::vector<AutomationCall> CallbackLog::getAutomation() const {
    std::lock_guard<std::mutex> lock(mutex);
    return automationCalls;
}

std::vector<std::string> CallbackLog::getCanDoQueries() const {
    std::lock_guard<std::mutex> lock(mutex);
    return canDoTexts;
}

// Uses an atomic counter rather than the mutex, so counting a callback made inside a block never
// waits for a reader. Opcodes 0 to 63 have a slot each; -1 and 64 both land in the last one.
void CallbackLog::note(int32_t opcode) {
    size_t slot =
        (opcode < 0 || opcode >= kCountedOpcodes) ? kCountedOpcodes : static_cast<size_t>(opcode);
    counts[slot].fetch_add(1);
}

void CallbackLog::noteAutomation(int32_t index, float value) {
    // One lock covers both lists, so automation from several threads appears in the same order in
    // each, and in its place between the begin and end calls.
    std::lock_guard<std::mutex> lock(mutex);
    automationCalls.push_back({index, value});
    editCalls.push_back({EditCall::kAutomate, index});
}

std::vector<EditCall> CallbackLog::getEdits() const {
    std::lock_guard<std::mutex> lock(mutex);
    return editCalls;
}

void CallbackLog::noteEdit(EditCall::Kind kind, int32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    editCalls.push_back({kind, index});
}

void CallbackLog::noteCanDo(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    canDoTexts.push_back(std::move(text));
}

LoadResult load(const std::string& path, const HostOptions& options) {
    LoadResult result;
    // A bare file name is a file here, not a name for the library search path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
    // later call. RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded
    // afterwards.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        result.message = why ? why : "dlopen failed";
        return result;
    }
    std::string name = "VSTPluginMain";
    auto entry = reinterpret_cast<EntryProc>(dlsym(library, name.c_str()));
    if (!entry) {
        name = "main";
        entry = reinterpret_cast<EntryProc>(dlsym(library, name.c_str()));
    }
    if (!entry) {
        dlclose(library);
        result.status = LoadStatus::kNoEntry;
        result.message = "no VSTPluginMain or main in " + path;
        return result;
    }

    // From here the Plugin owns the library handle, so the failure returns below must not call
    // dlclose themselves.
    std::unique_ptr<Plugin> plugin(new Plugin(library, options));
    plugin->entryName = name;
    vst::AEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> serial(loadMutex);
        {
            // Held only to set the pointer: the entry calls back into hostCallback(), which takes
            // registryMutex in findInstance() and would deadlock if it were still held.
            std::lock_guard<std::mutex> lock(registryMutex);
            loading = plugin.get();
        }
        effect = entry(hostCallback);
        // Clearing the loading pointer and registering the record happen under one lock, so a
        // callback with this record from another thread finds the instance either way.
        std::lock_guard<std::mutex> lock(registryMutex);
        loading = nullptr;
        if (effect && effect->magic == vst::kEffectMagic)
            instances[effect] = plugin.get();
    }
    if (!effect) {
        result.status = LoadStatus::kNullEffect;
        result.message = "the plug-in made no effect";
        return result; // the Plugin unloads the library
    }
    if (effect->magic != vst::kEffectMagic) {
        // Nothing in the record can be trusted, not even its dispatcher to close it.
        result.status = LoadStatus::kBadMagic;
        result.message = "the effect record has no VstP magic";
        return result;
    }
    effect->user = plugin.get();
    // Set only once the magic has been checked. Until then dispatch() returns 0 without a call, so
    // destroying a Plugin whose load failed just unloads the library.
    plugin->effect = effect;
    result.status = LoadStatus::kOk;
    result.plugin = std::move(plugin);
    return result;
}

// Fills the time info at once, because a plug-in may ask for the time from its entry, before any
// block has run.
Plugin::Plugin(void* library, const HostOptions& options) : library(library), options(options) {
    updateTimeInfo();
}

Plugin::~Plugin() {
    close();
    dlclose(library);
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (!effect || !effect->dispatcher)
        return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void Plugin::open() {
    dispatch(vst::effOpen);
}

void Plugin::configure(double sampleRate, int32_t blockSize) {
    std::lock_guard<std::mutex> between(blockMutex);
    // The options change before the plug-in is told, so if it asks for the sample rate or block
    // size while handling these calls it gets the new values.
    options.sampleRate = sampleRate;
    options.blockSize = blockSize;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst::effSetBlockSize, 0, blockSize);
}

void Plugin::resume() {
    std::lock_guard<std::mutex> between(blockMutex);
    dispatch(vst::effMainsChanged, 0, 1);
    // Set after the plug-in has been switched on, and under blockMutex, so the audio thread cannot
    // send a block to a plug-in that is still resuming.
    resumed.store(true);
}

void Plugin::suspend() {
    std::lock_guard<std::mutex> between(blockMutex);
    dispatch(vst::effMainsChanged, 0, 0);
    resumed.store(false);
}

// May be called again: with the effect gone it stops at the null check. The audio thread is joined
// first, so none of its blocks can run during the close. suspend() takes blockMutex itself, which
// is why it is not held here.
void Plugin::close() {
    stopAudioThread();
    if (!effect)
        return;
    if (resumed.load())
        suspend();
    // The plug-in deletes its record on effClose; unregister first so that a late callback
    // cannot reach this instance through a stale key.
    vst::AEffect* closing = effect;
    dispatch(vst::effClose);
    effect = nullptr;
    std::lock_guard<std::mutex> lock(registryMutex);
    instances.erase(closing);
}

void Plugin::start() {
    open();
    configure(options.sampleRate, options.blockSize);
    resume();
}

int32_t Plugin::getOutputCount() const {
    return effect ? std::clamp(effect->numOutputs, 0, kMaxChannels) : 0;
}

// Sizes the buffers to the plug-in's current channel counts and rebuilds the pointer arrays, since
// a resize may move the samples. Samples already in a kept channel survive growth; new ones are
// zero.
void Plugin::ensureBuffers(int32_t frames) {
    const int32_t outs = getOutputCount();
    const int32_t ins = effect ? std::clamp(effect->numInputs, 0, kMaxChannels) : 0;
    // Capacity never shrinks. With a block size of 512, a request for 64 frames keeps 512; one for
    // 1024 grows to 1024, and later blocks of 512 stay there. The 1 gives each channel real
    // storage even for zero or negative frames.
    const int32_t need = std::max({frames, options.blockSize, capacity, 1});
    if (need == capacity && static_cast<int32_t>(outputs.size()) == outs &&
        static_cast<int32_t>(inputs.size()) == ins)
        return;
    capacity = need;
    outputs.resize(static_cast<size_t>(outs));
    inputs.resize(static_cast<size_t>(ins));
    for (auto& b : outputs)
        b.resize(static_cast<size_t>(capacity), 0.0f);
    for (auto& b : inputs)
        b.resize(static_cast<size_t>(capacity), 0.0f);
    outputPtrs.clear();
    inputPtrs.clear();
    for (auto& b : outputs)
        outputPtrs.push_back(b.data());
    for (auto& b : inputs)
        inputPtrs.push_back(b.data());
    // Never hand the plug-in a null array, even with no channels.
    outputPtrs.push_back(nullptr);
    inputPtrs.push_back(nullptr);
}

std::span<float> Plugin::output(int32_t ch, int32_t frames) {
    if (frames < 0 || frames > kMaxFrames || isOtherThreadThanAudio())
        return {};
    // Grows before the channel check, so output() works before the first block too. The span
    // points into the buffer and holds only until a later call has to grow it.
    ensureBuffers(frames);
    if (ch < 0 || ch >= static_cast<int32_t>(outputs.size()))
        return {};
    return {outputs[static_cast<size_t>(ch)].data(), static_cast<size_t>(frames)};
}

// Describes the start of the coming block. At sample 96000, 48000 Hz and 120 BPM, ppqPos is 96000
// / 48000 * 120 / 60 = 4 quarter notes.
void Plugin::updateTimeInfo() {
    vst::VstTimeInfo t{};
    t.samplePos = static_cast<double>(samplePos.load());
    t.sampleRate = options.sampleRate;
    t.tempo = options.tempo;
    if (options.sampleRate > 0.0)
        t.ppqPos = t.samplePos / options.sampleRate * options.tempo / 60.0;
    t.timeSigNumerator = options.timeSigNumerator;
    t.timeSigDenominator = options.timeSigDenominator;
    if (options.timeSigNumerator > 0 && options.timeSigDenominator > 0) {
        // Bars are measured in quarter notes: 6/8 gives 4 * 6 / 8 = 3, so at ppqPos 4 the bar
        // started at floor(4 / 3) * 3 = 3. A zero or negative signature leaves barStartPos at 0.
        const double quartersPerBar = 4.0 * options.timeSigNumerator / options.timeSigDenominator;
        t.barStartPos = std::floor(t.ppqPos / quartersPerBar) * quartersPerBar;
    }
    t.flags =
        vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    if (options.playing)
        t.flags |= vst::kVstTransportPlaying;
    if (firstBlock || options.playing != lastPlaying)
        t.flags |= vst::kVstTransportChanged;
    timeInfo = t;
    std::lock_guard<std::mutex> lock(timeMutex);
    publishedTimeInfo = t;
}

// False whenever no audio thread runs, so in the plain mode the caller's thread passes.
bool Plugin::isOtherThreadThanAudio() const {
    return audioRunning.load() && std::this_thread::get_id() != audioThreadId.load();
}

bool Plugin::processBlock(int32_t frames, std::span<const MidiEvent> events) {
    if (!effect || events.size() > kMaxEventsPerBlock || frames > kMaxFrames ||
        isOtherThreadThanAudio())
        return false;
    ensureBuffers(frames);
    updateTimeInfo();
    // Cleared only after updateTimeInfo() has read it together with lastPlaying; the other way
    // round, the first block would not report a transport change.
    firstBlock = false;
    lastPlaying = options.playing;

    for (size_t i = 0; i < events.size(); ++i) {
        vst::VstMidiEvent& m = midiEvents[i];
        m = {};
        m.type = vst::kVstMidiType;
        m.byteSize = static_cast<int32_t>(sizeof(vst::VstMidiEvent));
        m.deltaFrames = events[i].frame;
        m.flags = vst::kVstMidiEventIsRealtime;
        m.midiData[0] = static_cast<char>(events[i].status);
        m.midiData[1] = static_cast<char>(events[i].data1);
        m.midiData[2] = static_cast<char>(events[i].data2);
        // The list points into midiEvents, a member like the list itself, so the events remain in
        // place after effProcessEvents returns, until the next block overwrites them.
        eventList.events[i] = reinterpret_cast<vst::VstEvent*>(&m);
    }
    eventList.numEvents = static_cast<int32_t>(events.size());

    // Marks this thread as the one in a block, so answer() gives it the live time info and the
    // realtime process level. It must be set before the events go out, as the plug-in may call
    // back from there.
    processThread.store(std::this_thread::get_id());
    const int64_t t0 = threadCpuNs();
    if (!events.empty())
        dispatch(vst::effProcessEvents, 0, 0, reinterpret_cast<vst::VstEvents*>(&eventList));
    if (effect->processReplacing) {
        effect->processReplacing(effect, inputPtrs.data(), outputPtrs.data(), frames);
    } else if (effect->process && frames > 0) {
        // The older process entry adds to the output instead of replacing it, so the buffers must
        // start at zero or the previous block would be heard again.
        for (auto& b : outputs)
            std::fill_n(b.begin(), frames, 0.0f);
        effect->process(effect, inputPtrs.data(), outputPtrs.data(), frames);
    }
    processCpuNs.fetch_add(threadCpuNs() - t0);
    // A default id equals no running thread's id, so between blocks every caller counts as outside
    // one.
    processThread.store(std::thread::id{});

    // Moved on after the block, so the position the plug-in saw was that of the block's first
    // frame. A stopped transport stays where it is.
    if (options.playing && frames > 0)
        samplePos.fetch_add(frames);
    return true;
}

void Plugin::idle() {
    dispatch(vst::effIdle);
}

// The count is never reset, so a single audioMasterNeedIdle is enough from then on.
bool Plugin::wantsIdle() const {
    return options.supplyIdle || log.getCount(vst::audioMasterNeedIdle) > 0;
}

// Taking the request empties it, so each one is handed out once; of several made in between, only
// the last is left.
std::optional<Plugin::WindowSize> Plugin::takeWindowSizeRequest() {
    std::lock_guard<std::mutex> lock(sizeMutex);
    return std::exchange(sizeRequest, std::nullopt);
}

bool Plugin::startAudioThread(int32_t frames, AudioThreadHooks hooks, double speed) {
    // The speed test is written as a negated range so that NaN, which fails every comparison, is
    // refused too. A joinable thread means one is already running.
    if (!effect || audioThread.joinable() || frames < 1 || frames > kMaxFrames ||
        !(speed > 0.0 && speed <= kMaxSpeed) || !(options.sampleRate > 0.0))
        return false;
    // 512 frames at 48000 Hz and speed 1 give 10666667 ns; speed 2 halves that.
    const auto period = std::chrono::nanoseconds(
        std::llround(1e9 * static_cast<double>(frames) / options.sampleRate / speed));
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopRequested = false;
    }
    audioBlocks.store(0);
    // Until the thread records itself, every thread is another thread than the audio thread.
    audioThreadId.store(std::thread::id{});
    audioRunning.store(true);
    try {
        audioThread = std::thread(&Plugin::runAudioThread, this, frames, std::move(hooks), period);
    } catch (const std::system_error&) {
        // Without this, processBlock() and output() would go on refusing every thread in favour of
        // an audio thread that does not exist.
        audioRunning.store(false);
        return false;
    }
    return true;
}

int64_t Plugin::stopAudioThread() {
    if (audioThread.joinable()) {
        {
            // The flag changes under the mutex the audio thread waits with, so the signal cannot
            // fall between its check of the flag and its sleep and be missed.
            std::lock_guard<std::mutex> lock(stopMutex);
            stopRequested = true;
        }
        stopSignal.notify_all();
        audioThread.join();
        audioRunning.store(false);
        audioThreadId.store(std::thread::id{});
    }
    // With no thread running this is still the count of the last run, as only startAudioThread()
    // resets it.
    return audioBlocks.load();
}

void Plugin::runAudioThread(int32_t frames, AudioThreadHooks hooks,
                            std::chrono::nanoseconds period) {
    audioThreadId.store(std::this_thread::get_id());
    std::vector<MidiEvent> events;
    events.reserve(kMaxEventsPerBlock);
    auto due = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> stop(stopMutex);
    while (!stopRequested) {
        // Released while the block runs, so stopAudioThread() can leave its request at once; the
        // loop sees it after the block.
        stop.unlock();
        {
            std::lock_guard<std::mutex> block(blockMutex);
            if (resumed.load()) {
                const int64_t k = audioBlocks.load();
                events.clear();
                if (hooks.events)
                    hooks.events(k, events);
                if (events.size() > kMaxEventsPerBlock)
                    events.resize(kMaxEventsPerBlock);
                processBlock(frames, events);
                if (hooks.inspect)
                    hooks.inspect(k, *this);
                // Stored after the inspect hook, so the count covers finished blocks only. While
                // suspended, k stands still and the next block sent carries on the numbering.
                audioBlocks.store(k + 1);
            }
        }
        // A steady pace: a late block is not made up for by a burst of them.
        due += period;
        // With a 10 ms period, a block that takes 25 ms moves the due time from 10 to 25: the next
        // block starts at once, and the one after is due at 35.
        due = std::max(due, std::chrono::steady_clock::now());
        stop.lock();
        stopSignal.wait_until(stop, due, [this] { return stopRequested; });
    }
}

intptr_t Plugin::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Counted before the switch, so refused and unknown opcodes show up in the log too.
    log.note(opcode);
    switch (opcode) {
    case vst::audioMasterAutomate:
        log.noteAutomation(index, opt);
        return 0;
    case vst::audioMasterVersion:
        return options.versionAnswer;
    case vst::audioMasterCurrentId:
        // During the plug-in's entry the record is not stored yet, so the answer is 0.
        return effect ? effect->uniqueID : 0;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        log.noteEdit(opcode == vst::audioMasterBeginEdit ? EditCall::kBegin : EditCall::kEnd,
                     index);
        return 1;
    case vst::audioMasterIdle:
    case vst::audioMasterWantMidi:
    case vst::audioMasterUpdateDisplay:
        return 1;
    case vst::audioMasterPinConnected:
        return 0; // every pin connected
    case vst::audioMasterNeedIdle:
        return 1; // noted above: wantsIdle() reads it
    case vst::audioMasterSizeWindow: {
        // Outside input: a size no window can have is refused, not passed to the window system.
        if (!options.sizeWindow || index < 1 || index > kMaxWindowSide || value < 1 ||
            value > kMaxWindowSide)
            return 0;
        std::lock_guard<std::mutex> lock(sizeMutex);
        // The size is only stored, because this may be any thread; the window's owner collects it
        // through takeWindowSizeRequest(). The range check on the full intptr_t value comes first,
        // so the narrowing cast loses nothing.
        sizeRequest = WindowSize{index, static_cast<int32_t>(value)};
        return 1;
    }
    case vst::audioMasterGetTime: {
        if (!options.timeInfo)
            return 0;
        // The thread inside the block can have the record itself: it is rewritten only at the
        // start of a block, by that same thread.
        if (std::this_thread::get_id() == processThread.load())
            return reinterpret_cast<intptr_t>(&timeInfo);
        // Another thread gets a copy of its own, which the next block cannot change under it.
        thread_local vst::VstTimeInfo copy{};
        std::lock_guard<std::mutex> lock(timeMutex);
        // The pointer given out stays good after the lock is released, but the calling thread's
        // next request overwrites what it points to.
        copy = publishedTimeInfo;
        return reinterpret_cast<intptr_t>(&copy);
    }
    case vst::audioMasterProcessEvents:
        return 1; // MIDI from the plug-in is counted, not played
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr_t>(options.sampleRate);
    case vst::audioMasterGetBlockSize:
        return options.blockSize;
    case vst::audioMasterGetCurrentProcessLevel:
        // 2 realtime, 1 user
        return std::this_thread::get_id() == processThread.load() ? 2 : 1;
    case vst::audioMasterGetVendorString:
        copyText(ptr, "Kovra", vst::kMaxVendorText);
        return 1;
    case vst::audioMasterGetProductString:
        copyText(ptr, "vst-render", vst::kMaxVendorText);
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1;
    case vst::audioMasterCanDo: {
        if (!ptr)
            return 0;
        // The text is outside input: read no further than a canDo text can reasonably be.
        const char* text = static_cast<const char*>(ptr);
        // A text of more than 64 characters is cut there and logged cut; one without a terminator
        // is not followed past that point.
        std::string query(text, strnlen(text, 64));
        log.noteCanDo(query);
        // These two depend on the options and answer a definite -1 for no, while a text not known
        // here gets 0.
        if (query == "supplyIdle")
            return options.supplyIdle ? 1 : -1;
        if (query == "sizeWindow")
            return options.sizeWindow ? 1 : -1;
        for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                "receiveVstEvents", "receiveVstMidiEvent"})
            if (query == yes)
                return 1;
        return 0; // don't know
    }
    default:
        return 0;
    }
}

} // namespace vstrender

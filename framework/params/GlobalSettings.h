// The plug-in's own settings holders: system settings kept in the settings store, synth-wide
// settings and per-part settings kept in banks. Modules without sound whose only content is their
// parameter set.
//
// Threads: definition, loading and the store writes run on the GUI thread (or the idle timer).
// Cells may be read and changed from any thread; a system setting changed on the audio thread is
// only marked dirty there (SysGlo_c::AudioScope) and written by the next flushIfDirty.
#pragma once

#include "framework/core/Note.h"
#include "framework/params/Part.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// System settings ("SYPS", one row): preferences of the installation, rewritten in the settings
// store on every change once the first load was attempted.
class SysGlo_c : public Part_c {
public:
    enum Column : int32_t {
        kVersion = 0,
        kReserved = 1,
        kKnobMovement = 2, // "Cir/Lin Knob Movement": 0 circular, 1 linear
        kNoteDisplayType = 3,
        kPadVelocity = 4,
        kPanMode = 5,
        kJumpToSaveDir = 6,
        kFontColor = 7, // 0 red, 1 light red, 2 white
        kColumnCount = 8
    };

    // While one lives on a thread, that thread's changes only mark the set dirty, so that no
    // store write runs on the audio thread. The audio thread holds one around everything that
    // may change a system setting (event handling and the render step). Whether a call may
    // write is its own thread's matter: an audio call on its way in or out never keeps another
    // thread, close among them, from writing.
    class AudioScope {
    public:
        explicit AudioScope(SysGlo_c& settings);
        ~AudioScope();
        AudioScope(const AudioScope&) = delete;
        AudioScope& operator=(const AudioScope&) = delete;

    private:
        SysGlo_c& settings;
        int32_t slot = -1; // -1: counted among the threads that found no slot
    };
    // Whether the calling thread is inside one of this set's audio scopes (the audio thread,
    // its render fallback's idle included).
    bool isAudioSide() const;

    // The value name is the prefix followed by "SysGlo", cut to 319 characters; a null prefix
    // leaves it empty, and nothing is then read or written.
    explicit SysGlo_c(const char* namePrefix);
    ~SysGlo_c() override;

    // A set defined afresh is neither loaded nor saved until the next load.
    void defineGlobalParameters(ParaSetCell& cell) override;
    uint32_t getTypeId() const override { return typeCode("SYPS"); }
    // GUI or host thread, or inside an AudioScope.
    void parameterChanged(int32_t row, int32_t column) override;

    // GUI thread. Enables saving; reads the stored record into row 0 when its tag and size word
    // are sound. Returns whether the store held the settings.
    bool loadFromRegistry();
    bool isLoaded() const { return loaded.load(); }
    bool isSavingEnabled() const { return savingEnabled.load(); }
    const char* getRegistryName() const { return registryName; }

    // Any thread: records a change that must reach the store (ignored before the first load).
    void markDirty();
    bool isDirty() const { return dirty.load(); }
    // Writes row 0 when dirty, unless the calling thread is inside an AudioScope. Returns
    // whether it wrote. A failed write keeps the set dirty for the next try.
    bool flushIfDirty();

private:
    bool writeRecord();

    char registryName[kTextSize] = {};
    std::atomic<bool> loaded{false};
    std::atomic<bool> savingEnabled{false};
    std::atomic<bool> dirty{false};
    // The threads inside an audio scope, each with its nesting depth (written by that thread
    // only). Kept here rather than in thread-local storage: the first use of a loaded library's
    // thread-local variable on a thread allocates its block, and the audio thread must not.
    // Threads beyond the slots are only counted, and while any is, every thread counts as audio
    // side: no store write can then run on one of them.
    static constexpr int32_t kAudioThreadSlots = 4;
    struct AudioThread {
        std::atomic<std::thread::id> id{};
        int32_t depth = 0;
    };
    AudioThread audioThreads[kAudioThreadSlots];
    std::atomic<int32_t> audioThreadsWithoutSlot{0};
    std::mutex writeMutex; // one store write at a time, so no older record lands last
};

// Synth-wide settings ("SYG0", one row); saved in banks as the 'SYG0' block.
class SynGlo_c : public Part_c {
public:
    enum Column : int32_t {
        kVersion = 0,
        kEditIns = 1,
        kUndoRedo = 2,
        kGloTune = 3, // 4153..4662 for 415.3..466.2 Hz
        kCcAssignActive = 4,
        kSaveLoadNotify = 5, // host row 67 "unused"
        kCpuLoad = 6,
        kSrFactor = 7,
        kVelCurve = 8,
        kAutomatik1 = 9,
        kKeyboard = 10, // key x 1000 + velocity
        kStereoOuts = 11,
        kMonoOuts = 12,
        kRmInsMpd = 13,
        kKnobMovement = 14, // no name
        kUnnamedSwitch = 15,
        kGenerationRange = 16,
        kHvxSavePath = 17,
        kHvxLoadPath = 18,
        kUnusedPath = 19,
        kSystemErrorCode = 20,
        kSynthEdited = 21,
        kChoke = 22,
        kSampleDisplay = 23,
        kKitNameDisplay = 24,
        kEditPage = 25,
        kProgram = 26, // the multi program
        kBank = 27,    // the multi bank
        kMasterVol = 28,
        kMultiSave = 29,
        kMultiLoad = 30,
        kPitchBendUp = 31,
        kPitchBendDown = 32,
        kMidiCcMode = 33, // 0 receive only, 1 receive+send
        kColumnCount = 34
    };
    // "keyboard" values from here on queue nothing.
    static constexpr int32_t kKeyboardNoNote = 200000;

    explicit SynGlo_c(int32_t outputMaximum);
    ~SynGlo_c() override;

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    void defineGlobalParameters(ParaSetCell& cell) override;
    uint32_t getTypeId() const override { return typeCode("SYG0"); }

    // The note a "keyboard" value asks for: key v / 1000, velocity v % 1000, channel 0, each
    // clamped into its MIDI range. False (note untouched) for values of 200000 or more.
    static bool keyboardNote(int32_t value, NoteC_c& note);
    int32_t getOutputMaximum() const { return outputMaximum; }

private:
    int32_t outputMaximum;
};

// Per-part settings ("SYG1", one row per part); saved in banks as one 'SYG1' block per part.
class SynGloIns_c : public Part_c {
public:
    enum Column : int32_t {
        kVersion = 0,
        kProgram = 1,
        kUnused = 2,
        kOutput = 3,
        kMute = 4,
        kSolo = 5,
        kNotesOn = 6,
        kChoke = 7, // 0 none, 1 own part, 2 previous, 3 next, 4..8 groups 1..5
        kInsChIdx = 8,
        kUndefined = 9,
        kEdited = 10,
        kLegato = 11,
        kPitchBendUp = 12,
        kUnusedChannel = 13,
        kPresetLoadPath = 14,
        kPresetSavePath = 15,
        kGlobalDisplay = 16,
        kTrigger = 17,
        kBank = 18,
        kNoteLow = 19,
        kNoteHigh = 20, // its name text is "Note Lo" too
        kVeloLow = 21,
        kVeloHigh = 22,
        kNoteFade = 23, // the part's transposition, -24..24
        kVeloFade = 24,
        kPitchBendDown = 25,
        kReceiveModWheel = 26,
        kReceivePitchwheel = 27,
        kReceiveAftertouch = 28,
        kReceiveSustain = 29,
        kMasterVol = 30,
        kColumnCount = 31
    };
    // The one alias list of "Choke", null-terminated.
    static const char* const kChokeAliases[2];

    SynGloIns_c(int32_t programCount, int32_t outputMaximum);
    ~SynGloIns_c() override;

    void defineParameters(ParaSetCell& cell, int32_t rows) override;
    uint32_t getTypeId() const override { return typeCode("SYG1"); }

    int32_t getProgramCount() const { return programCount; }
    int32_t getOutputMaximum() const { return outputMaximum; }

private:
    int32_t programCount;
    int32_t outputMaximum;
};

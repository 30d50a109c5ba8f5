// The VST 2.x binary interface as a Linux x86_64 host sees it: records, opcodes and flags.
// Written from the interface's published numeric facts; every record offset is asserted, since a
// host reads these records by offset and a silent layout change would corrupt it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst {

// Fixes the records and numbers that a plug-in and its host exchange as plain memory. The host
// reaches the plug-in through the function pointers in AEffect, either with an Opcode through
// dispatcher or by calling the process and parameter pointers directly; the plug-in calls back
// through one HostCallback with a HostOpcode. MIDI travels as VstEvents, a list of pointers to
// events that are told apart by their type field. The static assertions pin offsets and sizes, so
// an edit that moves a pinned field stops the build.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect*, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect*, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect*, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect*, double** inputs, double** outputs,
                                   int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect*, int32_t index, float value);
using GetParameterProc = float (*)(AEffect*, int32_t index);

// Each character passes through uint8_t first, because a signed char with its top bit set would
// sign-extend and fill the bytes above it with ones. The shifts are done unsigned and only the
// finished value becomes int32_t.
constexpr int32_t fourCC(char a, char b, char c, char d) {
    // The first character ends up in the highest byte: for 'V', 's', 't', 'P' the parts are
    // 0x56000000, 0x00730000, 0x00007400 and 0x50, which combine to 0x56737450.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = fourCC('V', 's', 't', 'P'); // 0x56737450
constexpr int32_t kVstVersion = 2400;

struct AEffect {
    int32_t magic;
    int32_t pad0; // alignment before the first pointer; keep zero
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating, deprecated
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // The effFlags bits below, combined with OR.
    int32_t flags;
    // On little-endian x86_64 an 8-byte read at offset 56 takes this field as its upper half. With
    // flags at 0x110 such a host sees 0x110 only while this is zero.
    int32_t flagsHigh; // some hosts read flags pointer-sized: must stay zero
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t unused1;
    int32_t unused2;
    float ioRatio;
    void* object; // the plug-in's own pointer
    void* user;   // the host's
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Fills the record up to its full size: 136 + 56 = 192 bytes.
    char future[56];
};

// With 4-byte pointers process would land at 12 instead of 16 and later fields would move with it.
// This check names the cause before the offsets fail.
static_assert(sizeof(void*) == 8, "this layout is the 64-bit one");
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
// Removing flagsHigh would not trip this check, since alignment would pad to 64 anyway, but the
// padding would have no name through which to keep it zero.
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, reserved2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, unused1) == 84);
static_assert(offsetof(AEffect, unused2) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

// Effect flags.
constexpr int32_t effFlagsHasEditor = 1 << 0;
constexpr int32_t effFlagsCanReplacing = 1 << 4;
// Hosts that see this bit save and restore state through effGetChunk and effSetChunk rather than
// parameter by parameter.
constexpr int32_t effFlagsProgramChunks = 1 << 5;
constexpr int32_t effFlagsIsSynth = 1 << 8;
constexpr int32_t effFlagsNoSoundInStop = 1 << 9;
// Goes with processDoubleReplacing: a host that sees the bit may call that pointer, so the pointer
// must be filled before the bit is set.
constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

constexpr int32_t kPlugCategSynth = 2;

// Dispatcher opcodes (host to plug-in).
enum Opcode : int32_t {
    // The numbers belong to the interface and have gaps (9, and 16 to 18, for example), so each
    // value is written out. A new entry must carry its own number rather than count on from its
    // neighbour.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    // The host passes an ERect** and gets a pointer back, so the rectangle must outlive the call
    // that hands it over.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effIdle = 53,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Host callback opcodes (plug-in to host).
enum HostOpcode : int32_t {
    // These numbers are separate from Opcode: 1 means effClose towards the plug-in but
    // audioMasterVersion towards the host.
    audioMasterAutomate = 0,
    // The exported entry asks this with a null AEffect, before any effect exists, and gives up
    // when the answer is 0.
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Event records.
constexpr int32_t kVstMidiType = 1;
constexpr int32_t kVstSysExType = 6;

// The common shape of an event. Read type first: for kVstMidiType the same 32 bytes are a
// VstMidiEvent, whose first four fields match these.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Raw MIDI bytes, status first. Plain char is signed on x86_64 Linux, so a status of 0x90
    // reads as -112 until it is converted to an unsigned byte.
    char midiData[4];
    int8_t detune;
    uint8_t noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(sizeof(VstMidiEvent) == 32);

constexpr int32_t kVstMidiEventIsRealtime = 1;

// A host passes as many event pointers as numEvents says; the array is declared with two.
struct VstEvents {
    // The bound for walking events, even past the declared two. The size of this struct, 32 bytes,
    // says nothing about how many pointers follow.
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

// Fields such as ppqPos and tempo hold something only when their Valid bit in flags is set, so
// test the bit before reading the field.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(offsetof(VstTimeInfo, samplePos) == 0);
static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

// The low bits describe the transport; from kVstNanosValid on they tell which fields were filled.
// Flags of 0x602, for example, mean playing (0x2) with ppqPos (0x200) and tempo (0x400) valid.
constexpr int32_t kVstTransportChanged = 1;
constexpr int32_t kVstTransportPlaying = 1 << 1;
constexpr int32_t kVstTransportCycleActive = 1 << 2;
constexpr int32_t kVstTransportRecording = 1 << 3;
constexpr int32_t kVstAutomationWriting = 1 << 6;
constexpr int32_t kVstAutomationReading = 1 << 7;
constexpr int32_t kVstNanosValid = 1 << 8;
constexpr int32_t kVstPpqPosValid = 1 << 9;
constexpr int32_t kVstTempoValid = 1 << 10;
constexpr int32_t kVstBarsValid = 1 << 11;
constexpr int32_t kVstCyclePosValid = 1 << 12;
constexpr int32_t kVstTimeSigValid = 1 << 13;
constexpr int32_t kVstSmpteValid = 1 << 14;
constexpr int32_t kVstClockValid = 1 << 15;

// Some hosts allocate only the first 80 bytes of this record: write no further.
struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
// Ends right after shortLabel: 64 + 4 + 4 + 8 = 80. The whole struct is 128 bytes, so clearing it
// by sizeof would run past the memory of a host that allocates only this much.
constexpr size_t kPinPropertiesWritable = 80;

constexpr int32_t kVstPinIsActive = 1;
constexpr int32_t kVstPinIsStereo = 2;
constexpr int32_t kVstPinUseSpeaker = 4;

// The order is top, left, bottom, right, not x, y, width, height: {0, 0, 300, 720} is 720 wide and
// 300 high.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8);

struct VstKeyCode {
    int32_t character;
    uint8_t virt;
    uint8_t modifier;
};

// Host text buffers are small by convention; nothing longer than this (terminator included) is
// ever written into one, whatever the buffer's documented size.
constexpr size_t kMaxHostText = 24;
constexpr size_t kMaxEffectName = 32;
constexpr size_t kMaxVendorText = 64;
constexpr size_t kMaxProgramName = 24;

} // namespace vst

// The settings holders' column tables, their definition, and the system settings' store value.
#include "framework/params/GlobalSettings.h"

#include "framework/core/ByteStream.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t kRecordHeaderBytes = 12; // type code, size, order

// Which constructor argument a column's maximum follows, when it is not a fixed number.
enum class Limit { Fixed, OutputMaximum, OutputMaximumLess1, ProgramCountLess1 };

// One column of a settings table. `format` is the number of decimals, the list width or the note
// display mode; `list` is the list text, or the initial text of a text column.
struct Column {
    int32_t kind = kParamUndefined;
    const char* name = "";
    const char* unit = "";
    int32_t min = 0;
    int32_t max = 0;
    int32_t def = 0;
    int32_t format = 0;
    float curve = 0.0f;
    const char* list = nullptr;
    const char* const* aliases = nullptr;
    Limit limit = Limit::Fixed;
    bool fileNameOnly = false; // text: shows the file name without extension
};

constexpr Column ranged(int32_t kind, const char* name, int32_t min, int32_t max, int32_t def) {
    Column c;
    c.kind = kind;
    c.name = name;
    c.min = min;
    c.max = max;
    c.def = def;
    return c;
}

constexpr Column number(const char* name, int32_t min, int32_t max, int32_t def,
                        int32_t decimals = 0, const char* unit = "", float curve = 0.0f) {
    Column c = ranged(kParamNumber, name, min, max, def);
    c.unit = unit;
    c.format = decimals;
    c.curve = curve;
    return c;
}

constexpr Column numberUpTo(const char* name, Limit limit, int32_t def) {
    Column c = number(name, 0, 0, def);
    c.limit = limit;
    return c;
}

constexpr Column list(const char* name, int32_t width, const char* text, int32_t min, int32_t max,
                      int32_t def, const char* unit = "", const char* const* aliases = nullptr) {
    Column c = ranged(kParamList, name, min, max, def);
    c.unit = unit;
    c.format = width;
    c.list = text;
    c.aliases = aliases;
    return c;
}

constexpr Column onOff(const char* name, int32_t def) {
    return ranged(kParamOnOff, name, 0, 1, def);
}

constexpr Column text(const char* name, bool fileNameOnly = false) {
    Column c = ranged(kParamText, name, 0, 0, 0);
    c.fileNameOnly = fileNameOnly;
    return c;
}

constexpr Column channel(const char* name, int32_t min, int32_t max, int32_t def) {
    return ranged(kParamChannel, name, min, max, def);
}

constexpr Column noteName(const char* name, int32_t def) {
    return ranged(kParamNote, name, 0, 127, def);
}

// The range in dB (the definer adds one step below it for minus infinity); def in 0.2 dB steps.
constexpr Column decibelWithMinusInfinity(const char* name, int32_t minDb, int32_t maxDb,
                                          int32_t def) {
    return ranged(kParamDecibel, name, minDb, maxDb, def);
}

constexpr Column undefined() {
    return Column{};
}

const char kKnobModes[] = "Circular Linear ";
const char kPanModes[] = "EqVolEqPow";
const char kFontColours[] = "Red     LightRedWhite   ";
const char kRingModTargets[] = "Pan  LevelTune ";
const char kSampleDisplays[] = "Off Norm";
const char kCcModes[] = "receive onlyreceive+send";
const char kBendDown[] = "link  0   1   2   3   4   5   6   7   8   9  10  11  12 "
                         " 13  14  15  16  17  18  19  20  21  22  23  24 ";
const char kChokes[] = " - me prvnxt 1  2  3  4  5 ";
const char kChokeAliasText[] = "0  X  P  N  1  2  3  4  xxx";
const char kChannels[] = " 1  2  3  4  5  6  7  8 all";

// clang-format off
const Column kSysGloColumns[] = {
    /*  0 */ number("Version", 200, 9900, 200, 2),
    /*  1 */ undefined(),
    /*  2 */ list("Cir/Lin Knob Movement", 8, kKnobModes, 0, 1, 1),
    /*  3 */ onOff("NoteDisplayType", 0),
    /*  4 */ onOff("Pad Velocity", 1),
    /*  5 */ list("PanMode", 5, kPanModes, 0, 1, 1),
    /*  6 */ onOff("Jump To Save Dir", 1),
    /*  7 */ list("Font Color", 8, kFontColours, 0, 2, 0),
};

const Column kSynGloColumns[] = {
    /*  0 */ number("Version", 200, 9900, 200, 2),
    /*  1 */ number("Edit Ins", 0, 64, 0),
    /*  2 */ onOff("Undo/Redo", 0),
    /*  3 */ number("Glo Tune", 4153, 4662, 4400, 1),
    /*  4 */ onOff("CCAssignActive", 0),
    /*  5 */ onOff("Dummy for Save/Load Presets notification to host", 0),
    /*  6 */ number("CPU Load", 0, 1000, 0, 1, "%"),
    /*  7 */ number("SRFactor", 10, 100, 100, 2),
    /*  8 */ number("VelCurve", 0, 9, 5),
    /*  9 */ onOff("Automatik 1", 0),
    /* 10 */ number("keyboard", 0, 1000000, 0),
    /* 11 */ numberUpTo("Stereo Outs", Limit::OutputMaximum, 1),
    /* 12 */ numberUpTo("Mono Outs", Limit::OutputMaximum, 0),
    /* 13 */ list("RM Ins MPD", 5, kRingModTargets, 0, 2, 0),
    /* 14 */ list("", 8, kKnobModes, 0, 1, 0),
    /* 15 */ onOff("", 0),
    /* 16 */ number("Generation Range", 0, 100, 5, 2, "%", 4.0f),
    /* 17 */ text("HVX Save Path"),
    /* 18 */ text("HVX Load Path"),
    /* 19 */ text("Unused, use the one in SynGloIns"),
    /* 20 */ number("System Error Code", 0, 65535, 0),
    /* 21 */ onOff("SynthEdited", 0),
    /* 22 */ onOff("Choke", 1),
    /* 23 */ list("Sample Display", 4, kSampleDisplays, 0, 1, 0),
    /* 24 */ text("Kit Name Display", true),
    /* 25 */ number("Edit Page", 0, 99, 0),
    /* 26 */ number("Program", 0, 127, 0),
    /* 27 */ number("Bank", 0, 127, 0),
    /* 28 */ decibelWithMinusInfinity("Master Vol", -24, 6, 0),
    /* 29 */ text("Multi Save"),
    /* 30 */ text("Multi Load"),
    /* 31 */ number("Pitch Bend Up Amount", 0, 24, 2, 0, "semitones"),
    /* 32 */ list("Pitch Bend Down Amount", 4, kBendDown, -1, 24, -1, "semitones"),
    /* 33 */ list("MIDI CC Mode", 12, kCcModes, 0, 1, 1),
};

const Column kSynGloInsColumns[] = {
    /*  0 */ number("Version", 200, 9900, 200, 2),
    /*  1 */ numberUpTo("Program", Limit::ProgramCountLess1, 0),
    /*  2 */ onOff("Unused", 1),
    /*  3 */ numberUpTo("Output", Limit::OutputMaximumLess1, 0),
    /*  4 */ onOff("Mute", 0),
    /*  5 */ onOff("Solo", 0),
    /*  6 */ number("NotesOn", 0, 8, 0),
    /*  7 */ list("Choke", 3, kChokes, 0, 8, 0, "", SynGloIns_c::kChokeAliases),
    /*  8 */ channel("InsChIdx", 0, 16, 16),
    /*  9 */ undefined(),
    /* 10 */ onOff("Edited", 0),
    /* 11 */ onOff("Legato", 0),
    /* 12 */ number("Pitch Bend Up Amount", 0, 24, 2, 0, "semitones"),
    /* 13 */ list("Unused", 3, kChannels, 1, 9, 9),
    /* 14 */ text("Preset Load Path"),
    /* 15 */ text("Preset Save Path"),
    /* 16 */ text("Global Display"),
    /* 17 */ noteName("Trigger", 36),
    /* 18 */ number("Bank", 0, 127, 0),
    /* 19 */ noteName("Note Lo", 0),
    /* 20 */ noteName("Note Lo", 127),
    /* 21 */ number("Velo Lo", 1, 127, 1),
    /* 22 */ number("Velo Hi", 1, 127, 127),
    /* 23 */ number("Note Fade", -24, 24, 0),
    /* 24 */ number("Velo Fade", -127, 127, 0),
    /* 25 */ list("Pitch Bend Down Amount", 4, kBendDown, -1, 24, -1, "semitones"),
    /* 26 */ onOff("Receive Mod Wheel", 1),
    /* 27 */ onOff("Receive Pitchwheel", 1),
    /* 28 */ onOff("Receive Aftertouch", 1),
    /* 29 */ onOff("Receive SustainPed", 1),
    /* 30 */ decibelWithMinusInfinity("Master Vol", -24, 6, 0),
};
// clang-format on

static_assert(std::size(kSysGloColumns) == SysGlo_c::kColumnCount);
static_assert(std::size(kSynGloColumns) == SynGlo_c::kColumnCount);
static_assert(std::size(kSynGloInsColumns) == SynGloIns_c::kColumnCount);

struct Limits {
    int32_t outputMaximum = 0;
    int32_t programCount = 0;
};

int32_t resolveMax(const Column& c, const Limits& limits) {
    switch (c.limit) {
    case Limit::OutputMaximum:
        return limits.outputMaximum;
    case Limit::OutputMaximumLess1:
        return limits.outputMaximum - 1;
    case Limit::ProgramCountLess1:
        return limits.programCount - 1;
    case Limit::Fixed:
        break;
    }
    return c.max;
}

void defineColumn(Parameter_c& p, const Column& c, const Limits& limits) {
    switch (c.kind) {
    case kParamNumber:
        p.defineNumber(c.name, c.unit, c.curve, c.min, resolveMax(c, limits), c.format, c.def, 0);
        break;
    case kParamList:
        p.defineList(c.name, c.unit, c.min, c.max, c.format, c.def, c.list, c.aliases);
        break;
    case kParamChannel:
        p.defineChannel(c.name, c.min, c.max, c.def);
        break;
    case kParamNote:
        p.defineNote(c.name, c.min, c.max, c.format, c.def);
        break;
    case kParamDecibel:
        p.defineDecibel(c.name, c.min, c.max, c.def, true);
        break;
    case kParamOnOff:
        p.defineOnOff(c.name, c.def);
        break;
    case kParamText:
        p.defineString(c.name, c.fileNameOnly, c.fileNameOnly, c.list);
        break;
    default:
        break; // undefined: still one value word in every record
    }
}

template <size_t N>
void defineColumns(ParaSet_c& set, const Column (&table)[N], const Limits& limits) {
    Parameter_c* row = set.getRow(0);
    for (size_t c = 0; c < N; ++c)
        defineColumn(row[c], table[c], limits);
    set.replicateFirstRow();
}

uint32_t readWord(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word = 0;
    ByteReader in(bytes.data() + offset, bytes.size() - offset);
    in.readU32(word);
    return word;
}

} // namespace

const char* const SynGloIns_c::kChokeAliases[2] = {kChokeAliasText, nullptr};

// ---- System settings ----

SysGlo_c::SysGlo_c(const char* namePrefix) {
    if (namePrefix)
        std::snprintf(registryName, sizeof registryName, "%sSysGlo", namePrefix);
}

SysGlo_c::~SysGlo_c() = default;

SysGlo_c::AudioScope::AudioScope(SysGlo_c& s) : settings(s) {
    const std::thread::id self = std::this_thread::get_id();
    for (int32_t k = 0; k < kAudioThreadSlots; ++k) {
        if (s.audioThreads[k].id.load() == self) {
            slot = k;
            ++s.audioThreads[k].depth;
            return;
        }
    }
    for (int32_t k = 0; k < kAudioThreadSlots; ++k) {
        std::thread::id none;
        if (s.audioThreads[k].id.compare_exchange_strong(none, self)) {
            slot = k;
            s.audioThreads[k].depth = 1;
            return;
        }
    }
    s.audioThreadsWithoutSlot.fetch_add(1);
}

SysGlo_c::AudioScope::~AudioScope() {
    if (slot < 0) {
        settings.audioThreadsWithoutSlot.fetch_sub(1);
        return;
    }
    AudioThread& t = settings.audioThreads[slot];
    if (--t.depth == 0)
        t.id.store(std::thread::id());
}

bool SysGlo_c::isAudioSide() const {
    if (audioThreadsWithoutSlot.load() > 0)
        return true;
    const std::thread::id self = std::this_thread::get_id();
    for (const AudioThread& t : audioThreads)
        if (t.id.load() == self)
            return true;
    return false;
}

void SysGlo_c::defineGlobalParameters(ParaSetCell& cell) {
    if (!acquireParameterSet(cell, 1, kColumnCount))
        return;
    defineColumns(*parameterSet, kSysGloColumns, Limits{});
    // A set defined afresh (every open) holds defaults, not what the store holds: it must be
    // loaded again before a change may be written over the stored settings.
    loaded.store(false);
    savingEnabled.store(false);
}

void SysGlo_c::parameterChanged(int32_t row, int32_t column) {
    Part_c::parameterChanged(row, column);
    markDirty();
    flushIfDirty();
}

void SysGlo_c::markDirty() {
    if (savingEnabled.load())
        dirty.store(true);
}

// The record is checked before the set sees it: a value written by something else, or cut short,
// must not land in the settings.
bool SysGlo_c::loadFromRegistry() {
    if (!parameterSet)
        return false;
    dirty.store(false);
    savingEnabled.store(true);
    std::vector<uint8_t> block;
    if (!osLib.readRegHex(registryName, block) || block.size() < size_t(kRecordHeaderBytes))
        return loaded.load();
    const uint32_t tag = readWord(block, 0);
    const uint32_t size = readWord(block, 4);
    if (tag != getTypeId() || size < uint32_t(kRecordHeaderBytes) || size > block.size())
        return loaded.load();
    parameterSet->readChunk(block.data(), int32_t(size), 0);
    loaded.store(true);
    return true;
}

bool SysGlo_c::flushIfDirty() {
    if (isAudioSide() || !savingEnabled.load() || !dirty.load())
        return false;
    std::lock_guard<std::mutex> guard(writeMutex);
    // Cleared before the row is read: a change made during the write sets it again.
    if (!dirty.exchange(false))
        return false;
    if (writeRecord())
        return true;
    dirty.store(true);
    return false;
}

bool SysGlo_c::writeRecord() {
    if (!parameterSet || registryName[0] == 0)
        return false;
    const int32_t size = parameterSet->getChunkSize(0);
    if (size <= 0)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size)]);
    if (!buffer)
        return false;
    const int32_t written = parameterSet->writeChunk(buffer.get(), size, 0);
    if (written <= 0)
        return false;
    return osLib.writeRegHex(registryName, buffer.get(), size_t(written));
}

// ---- Synth-wide settings ----

SynGlo_c::SynGlo_c(int32_t maximum) : outputMaximum(maximum) {}

SynGlo_c::~SynGlo_c() = default;

void SynGlo_c::defineParameters(ParaSetCell& cell, int32_t /*rows*/) {
    defineGlobalParameters(cell);
}

void SynGlo_c::defineGlobalParameters(ParaSetCell& cell) {
    if (acquireParameterSet(cell, 1, kColumnCount))
        defineColumns(*parameterSet, kSynGloColumns, Limits{outputMaximum, 0});
}

bool SynGlo_c::keyboardNote(int32_t value, NoteC_c& note) {
    if (value < 0 || value >= kKeyboardNoNote)
        return false;
    note = NoteC_c(value / 1000, value % 1000, 0); // the constructor clamps key and velocity
    return true;
}

// ---- Per-part settings ----

SynGloIns_c::SynGloIns_c(int32_t count, int32_t maximum)
    : programCount(count), outputMaximum(maximum) {}

SynGloIns_c::~SynGloIns_c() = default;

void SynGloIns_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (acquireParameterSet(cell, rows, kColumnCount))
        defineColumns(*parameterSet, kSynGloInsColumns, Limits{outputMaximum, programCount});
}

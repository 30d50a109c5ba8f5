// The product's global set: its column table, the modulation lists' row tables and the definition.
#include "instrument/KovraGlo.h"

#include <iterator>
#include <string_view>

namespace {

using G = KovraGlo_c;

constexpr int32_t kEntryWidth = 16; // every source and destination text

// Row tables of the two coded lists: each entry's text, its alternative texts, a null; a null
// name ends the table. The alternative texts only serve reading stored entries back by text, so
// programs that carry the older names still find their entries. Stored programs hold these texts
// byte for byte: none may change.
// clang-format off
constexpr const char* kSourceRows[] = {
    "      - - -     ", "      - - -     ", "      - - -     ", nullptr,
    "Note played(log)", "Note played (lg)", "Note played (lg)", nullptr,
    "Note played(lin)", "Note played (ln)", "Note played (ln)", nullptr,
    "Velocity        ", "Velocity        ", "Velocity        ", nullptr,
    "Aftertouch      ", "Aftertouch(poly)", "Aftertouch(mono)", nullptr,
    "Pitch Wheel     ", "Pitch Wheel     ", "Pitch Wheel     ", nullptr,
    "Modulation Wheel", "Modulation Wheel", "Modulation Wheel", nullptr,
    "BreathController", "BreathController", "BreathController", nullptr,
    "Foot Controller ", "Foot Controller ", "Foot Controller ", nullptr,
    "ExpressionContr ", "ExpressionContr ", "ExpressionContr ", nullptr,
    "CC16 Controller ", "CC16 Controller ", "CC16 Controller ", nullptr,
    "CC17 Controller ", "CC17 Controller ", "CC17 Controller ", nullptr,
    "CC18 Controller ", "CC18 Controller ", "CC18 Controller ", nullptr,
    "CC19 Controller ", "CC19 Controller ", "CC19 Controller ", nullptr,
    "Amp Envelope    ", "Amp Envelope    ", "Amp Envelope    ", nullptr,
    "Filter Envelope ", "Filter Envelope ", "Filter Envelope ", nullptr,
    "LFO 1           ", "LFO 1           ", "LFO 1           ", nullptr,
    "Constant        ", "Constant        ", "Constant        ", nullptr,
    nullptr,
};

constexpr const char* kDestinationRows[] = {
    "      - - -     ", "      - - -     ", nullptr,
    "Osc 1 Amplitude ", "Amplitude Osc 1 ", nullptr,
    "Osc 1 Pitch     ", "Pitch Osc 1     ", nullptr,
    "Osc 1 Symmetry  ", "Symmetry Osc 1  ", nullptr,
    "Osc 2 Amplitude ", "Amplitude Osc 2 ", nullptr,
    "Osc 2 Pitch     ", "Pitch Osc 2     ", nullptr,
    "Osc 2 Symmetry  ", "Symmetry Osc 2  ", nullptr,
    "Filter Cutoff   ", "Cutoff Filter   ", nullptr,
    "Filter Resonance", "Resonance Filter", nullptr,
    "Main Amplitude  ", "Main Amplitude  ", nullptr,
    "Main Pitch      ", "Main Pitch      ", nullptr,
    "Matrix Depth 1  ", "ModulationDepth1", nullptr,
    "Matrix Depth 2  ", "ModulationDepth2", nullptr,
    "Matrix Depth 3  ", "ModulationDepth3", nullptr,
    "LFO 1 Speed     ", "LFO 1 Speed     ", nullptr,
    nullptr,
};
// clang-format on

// The builder takes the entry width from the first name and cuts or pads the others: a text of
// another length would shift nothing but silently change a stored entry, so none may exist.
template <size_t N> constexpr bool allTextsOfWidth(const char* const (&rows)[N], size_t width) {
    for (const char* text : rows) {
        if (text && std::string_view(text).size() != width)
            return false;
    }
    return true;
}
static_assert(allTextsOfWidth(kSourceRows, kEntryWidth));
static_assert(allTextsOfWidth(kDestinationRows, kEntryWidth));

const char kFilterTypes[] = "LP12LP24BP12HP12";
const char kVoiceCounts[] = "mono  2   3   4   5   6   7   8   9  10  11  12  all";
// The texts of older programs: 1 to 8 voices and all, with a filler where they had no entry.
const char kVoiceCountsOld[] = " 1   2   3   4   5   6   7   8  xxxxxxxxxxxxxxxxall ";
const char* const kVoiceCountAliases[] = {kVoiceCountsOld, nullptr};
const char kLfoNames[] = "LFO 1LFO 2LFO 3";
const char kFmSources[] = "Osc 1Osc 2Noise";

// Where a list column's texts come from.
enum class Texts { Fixed, ModSources, ModDestinations };

// One definition. `format` is the number of decimals, the list width or the note display mode.
struct ColumnDef {
    int32_t kind = kParamUndefined;
    const char* name = "";
    const char* unit = "";
    int32_t min = 0;
    int32_t max = 0;
    int32_t def = 0;
    int32_t format = 0;
    float curve = 0.0f;
    int32_t displayLength = 0; // number: characters kept of the display, 0 = all
    const char* list = nullptr;
    const char* const* aliases = nullptr;
    Texts texts = Texts::Fixed;
    bool infinityAtMax = false;
};

// `count` consecutive columns from `first` share one definition.
struct Row {
    int32_t first;
    ColumnDef column;
    int32_t count = 1;
};

constexpr ColumnDef ranged(int32_t kind, const char* name, int32_t min, int32_t max, int32_t def) {
    ColumnDef c;
    c.kind = kind;
    c.name = name;
    c.min = min;
    c.max = max;
    c.def = def;
    return c;
}

constexpr ColumnDef number(const char* name, int32_t min, int32_t max, int32_t def,
                           int32_t decimals, const char* unit = "", float curve = 0.0f,
                           int32_t displayLength = 0) {
    ColumnDef c = ranged(kParamNumber, name, min, max, def);
    c.format = decimals;
    c.unit = unit;
    c.curve = curve;
    c.displayLength = displayLength;
    return c;
}

constexpr ColumnDef list(const char* name, int32_t width, const char* text, int32_t min,
                         int32_t max, int32_t def) {
    ColumnDef c = ranged(kParamList, name, min, max, def);
    c.format = width;
    c.list = text;
    return c;
}

constexpr ColumnDef voiceCounts() {
    ColumnDef c = list("Voices", 4, kVoiceCounts, 1, 13, 13);
    c.aliases = kVoiceCountAliases;
    c.infinityAtMax = true; // "all" shows "oo"
    return c;
}

// Range, width and texts come from the built list; the first entry is the empty one, value -1.
constexpr ColumnDef codedList(const char* name, Texts texts) {
    ColumnDef c = ranged(kParamList, name, -1, -1, -1);
    c.texts = texts;
    return c;
}

constexpr ColumnDef onOff(const char* name, int32_t def) {
    return ranged(kParamOnOff, name, 0, 1, def);
}

constexpr ColumnDef text(const char* name) {
    return ranged(kParamText, name, 0, 0, 0);
}

// The range in dB; the definer adds one step below it for "-oo". def in 0.2 dB steps.
constexpr ColumnDef decibel(const char* name, int32_t minDb, int32_t maxDb, int32_t def) {
    return ranged(kParamDecibel, name, minDb, maxDb, def);
}

constexpr ColumnDef note(const char* name, int32_t min, int32_t max, int32_t def) {
    return ranged(kParamNote, name, min, max, def); // display mode 0: note names
}

constexpr Row kRows[] = {
    {G::kUnused, ColumnDef{}},
    {G::kPrgName, text("PrgName")},
    {G::kMainVol, decibel("Main Vol.", -18, 9, -30)}, // -6 dB, gain 0.5
    {G::kScaleCentre, note("Scal.Centr", 24, 108, 60)},
    {G::kModSource1, codedList("Mod.Source", Texts::ModSources), G::kModSlots},
    // The display keeps 5 characters after the sign: 5000 shows "0.500".
    {G::kModAmount1, number("Mod.Amount", -10000, 10000, 0, 4, "", 0.0f, 5), G::kModSlots},
    {G::kModDest1, codedList("Mod.Dest.", Texts::ModDestinations), G::kModSlots},
    {G::kDmVol, onOff("DMVol", 1)},
    {G::kDmVel, onOff("DMVel", 1)},
    {G::kDmWheel, onOff("DMWh ", 1)},
    {G::kPresetSavePath, text("Preset Save Path")},
    {G::kPresetLoadPath, text("Preset Load Path")},
    {G::kEnvDepth, number("EnvDepth0", -100, 100, 0, 2)},
    {G::kPeToOsc0, onOff("PE to Osc 0 On", 0)},
    {G::kPeToOsc1, onOff("PE to Osc 1 On", 0)},
    {G::kGlideRetrigAmpEnv, onOff("Glide Retrig AmpEnv", 0)},
    {G::kGlideRetrigFilEnv, onOff("Glide Retrig FilEnv", 0)},
    {G::kDetune, number("Detune", 0, 1000, 0, 1, "cent", 5.0f)},
    {G::kOscBal, number("Osc Bal", 0, 100, 50, 2)},
    {G::kExactness, number("Exactness", 90, 100, 100, 2, "%")},
    {G::kFilType, list("Fil Type", 4, kFilterTypes, 0, 3, 0)},
    {G::kFilInv, onOff("Fil Inv", 0)},
    {G::kSpread, number("Spread", 0, 5000, 0, 2, "cent", 4.0f)},
    {G::kLfo1Mono, onOff("LFO 0 Mono ", 0)},
    {G::kLfo2Mono, onOff("LFO 1 Mono ", 0)},
    {G::kLfo3Mono, onOff("LFO 2 Mono ", 0)},
    {G::kVoices, voiceCounts()},
    {G::kLfoSelect, list("LFO Select", 5, kLfoNames, 0, 2, 0)},
    {G::kRingModMix, number("Ringmod mix", 0, 100, 0, 2, "%")},
    {G::kRingModOn, onOff("RingMod OOL", 0)},
    {G::kNoiseMix, number("Noise mix", 0, 100, 0, 2, "%")},
    {G::kVelToVol, number("Vel->Vol", 0, 100, 90, 2, "%")},
    {G::kFilterFmSource, list("Filter FM Source", 5, kFmSources, 0, 2, 0)},
    {G::kFilterFmDepth, number("Filter FM Depth", 0, 100, 0, 2, "%")},
    {G::kOscPwOffset, onOff("Osc PW Offset", 1)},
};

// Every column is covered once, in order, so a row cannot slip off its named column.
constexpr bool rowsCoverEveryColumn() {
    int32_t next = 0;
    for (const Row& r : kRows) {
        if (r.first != next || r.count < 1)
            return false;
        next += r.count;
    }
    return next == G::kColumnCount;
}
static_assert(rowsCoverEveryColumn());

const CodedEnuData_c* builtList(Texts texts) {
    switch (texts) {
    case Texts::ModSources:
        return &G::getSourceList();
    case Texts::ModDestinations:
        return &G::getDestinationList();
    case Texts::Fixed:
        break;
    }
    return nullptr;
}

void defineColumn(Parameter_c& p, const ColumnDef& c) {
    switch (c.kind) {
    case kParamNumber:
        p.defineNumber(c.name, c.unit, c.curve, c.min, c.max, c.format, c.def, c.displayLength);
        break;
    case kParamList:
        if (const CodedEnuData_c* built = builtList(c.texts)) {
            // A failed build leaves no text, and the column then stays undefined.
            p.defineList(c.name, c.unit, c.min, built->getRowCount() - 2, built->getWidth(), c.def,
                         built->getText(), built->getAliasLists());
        } else {
            p.defineList(c.name, c.unit, c.min, c.max, c.format, c.def, c.list, c.aliases);
        }
        if (c.infinityAtMax)
            p.setShowInfinityAtMax(true);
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
        p.defineString(c.name, false, false, nullptr);
        break;
    default:
        break; // undefined: still one value word in every record
    }
}

} // namespace

KovraGlo_c::KovraGlo_c() = default;

KovraGlo_c::~KovraGlo_c() = default;

const CodedEnuData_c& KovraGlo_c::getSourceList() {
    static const CodedEnuData_c built(kSourceRows);
    return built;
}

const CodedEnuData_c& KovraGlo_c::getDestinationList() {
    static const CodedEnuData_c built(kDestinationRows);
    return built;
}

void KovraGlo_c::defineParameters(ParaSetCell& cell, int32_t rows) {
    if (!acquireParameterSet(cell, rows, kColumnCount))
        return;
    Parameter_c* row = parameterSet->getRow(0);
    for (const Row& r : kRows) {
        for (int32_t i = 0; i < r.count; ++i)
            defineColumn(row[r.first + i], r.column);
    }
    parameterSet->replicateFirstRow();
}

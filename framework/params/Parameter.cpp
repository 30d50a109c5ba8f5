// One parameter: definers, setters, host positions on a curve and display texts.
#include "framework/params/Parameter.h"

#include "framework/core/Clamp.h"
#include "framework/core/Numeric.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Stands in for a missing text, so getNamePtr and emptyText hand out a valid zero-terminated
// string instead of null.
const char kEmpty[1] = {0};
// List texts have no separators: entries of one fixed width follow each other, padded with blanks.
// Here the width is 3, so "On " needs its trailing blank.
const char kOnOffList[] = "OffOn ";
// Eleven entries of 4 characters for the values 0 to 10; entry n reads as 2 to the power n, so
// entry 3 is 8. Dropping one blank would shift every entry after it.
const char kRatioList[] = "  1   2   4   8   16  32  64 128 256 5121024";

constexpr float kSemitone = 1.0594631f;    // nearest float to 2^(1/12)
constexpr float kDecibelStep = 1.0233738f; // nearest float to 2^(1/30): 0.2 dB of gain
// At a curve of exactly 0 both curve formulas would divide 0 by 0, so values near it take the
// linear path.
constexpr float kCurveThreshold = 0.01f;   // curves this small count as linear
constexpr int32_t kMaxDecimals = 8;

int32_t saturate(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The base raised to an integer power by repeated squaring; a negative power gives the reciprocal.
float powerBySquaring(float base, int32_t exponent) {
    // Negating in unsigned arithmetic also works for INT32_MIN, whose positive counterpart does
    // not fit in an int32_t.
    uint32_t n = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : uint32_t(exponent);
    float result = 1.0f;
    while (n != 0) {
        // Each set bit of n contributes the matching square: for exponent 5 (binary 101) the
        // result is base times base^4.
        if (n & 1u)
            result *= base;
        base *= base;
        n >>= 1;
    }
    return exponent < 0 ? 1.0f / result : result;
}

// On this build a path separates at '/' and '\' only (a ':' may be part of a Linux file name).
const char* afterLastSeparator(const char* path) {
    const char* start = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/' || *p == '\\')
            start = p + 1;
    }
    return start;
}

void setText(char* buf, const char* text) {
    copyString(buf, text, kTextSize);
}

} // namespace

// Inverse of curveValue: turns a linear share of the range into the host position. Both keep 0 at
// 0 and 1 at 1. With curve 1, t = 0.5 becomes ln(1 + 1.718 * 0.5), about 0.62, and
// curveValue(0.62, 1) leads back to about 0.5. Change the two together, or setNormalized and the
// position from update no longer match.
float curvePosition(float t, float curve) {
    if (std::fabs(curve) > kCurveThreshold) {
        const float ec = static_cast<float>(std::exp(double(curve)));
        t = static_cast<float>(std::log(double(1.0f + (ec - 1.0f) * t)) / double(curve));
    }
    return t;
}

float curveValue(float x, float curve) {
    if (std::fabs(curve) > kCurveThreshold)
        x = static_cast<float>((std::exp(double(curve * x)) - 1.0) /
                               (std::exp(double(curve)) - 1.0));
    return x;
}

// Characters are copied one at a time with atomic access, so a concurrent reader causes no data
// race but may see a mix of old and new text.
Parameter_c::InlineText& Parameter_c::InlineText::operator=(const InlineText& other) {
    for (int32_t i = 0; i < kTextSize; ++i)
        chars_[i].store(other.chars_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

// A null text is stored as the empty one, and longer text is cut at kParamTextMax characters. What
// lies behind the new terminator keeps its old content.
void Parameter_c::InlineText::store(const char* text) {
    int32_t i = 0;
    if (text) {
        for (; i < kParamTextMax && text[i] != 0; ++i)
            chars_[i].store(text[i], std::memory_order_relaxed);
    }
    chars_[i].store(0, std::memory_order_relaxed);
}

// The loop bound holds even if a store running at the same time moves the terminator; out is
// terminated in every case and needs room for kParamTextMax + 1 characters.
void Parameter_c::InlineText::load(char* out) const {
    int32_t i = 0;
    for (; i < kParamTextMax; ++i) {
        const char c = chars_[i].load(std::memory_order_relaxed);
        if (c == 0)
            break;
        out[i] = c;
    }
    out[i] = 0;
}

Parameter_c::Parameter_c() {
    update();
}

// The assignment begins by freeing this cell's array, so floats must already be null when the body
// runs.
Parameter_c::Parameter_c(const Parameter_c& other) {
    *this = other;
}

Parameter_c& Parameter_c::operator=(const Parameter_c& other) {
    // Without this check a self-assignment would free the float array it is about to copy.
    if (this == &other)
        return *this;
    freeFloats();
    kind = other.kind;
    valueCopy = other.valueCopy;
    real = other.real;
    semitoneRatio = other.semitoneRatio;
    normalized = other.normalized;
    gain = other.gain;
    on = other.on;
    curve = other.curve;
    // Only the pointers of list text, name, unit and aliases are copied; both cells then refer to
    // the same strings, which must outlive them.
    listText = other.listText;
    name = other.name;
    unit = other.unit;
    min = other.min;
    max = other.max;
    defaultValue = other.defaultValue;
    aliasLists = other.aliasLists;
    decimals = other.decimals;
    displayLength = other.displayLength;
    value = other.value;
    textValue = other.textValue;
    // For a moment both cells point at one array. duplicateText must run before anything can free
    // it through this cell.
    floats = other.floats;
    floatCount = other.floatCount;
    divisor = other.divisor;
    flags = other.flags;
    duplicateText();
    return *this;
}

Parameter_c::~Parameter_c() {
    freeFloats();
}

const char* Parameter_c::emptyText() {
    return kEmpty;
}

// A copied cell starts out pointing at its source's float array; it gets its own, so that no two
// cells ever free one array. Texts are inline and were copied with the cell.
void Parameter_c::duplicateText() {
    if (!floats)
        return;
    float* source = floats;
    // Pointer and count are cleared before allocating, so if memory runs out the cell has no
    // array, getFloat returns 0 and the source keeps its own.
    floats = nullptr;
    const int32_t count = floatCount;
    floatCount = 0;
    float* copy = new (std::nothrow) float[size_t(count)];
    if (!copy)
        return;
    for (int32_t i = 0; i < count; ++i)
        copy[i] = std::atomic_ref<float>(source[i]).load(std::memory_order_relaxed);
    floats = copy;
    floatCount = count;
}

// Clearing the pointer makes a second call harmless, as deleting null does nothing.
void Parameter_c::freeFloats() {
    delete[] floats;
    floats = nullptr;
    floatCount = 0;
}

// Recomputes all fields derived from value, range, curve, divisor and flags. Any method that
// changes one of these has to end here, since the display methods read valueCopy and not value.
void Parameter_c::update() {
    // Read once, so that all results below come from the same number.
    const int32_t v = value;
    valueCopy = v;
    const int32_t lo = min;
    const int32_t hi = max;
    float n = 0.0f;
    // An empty range gives position 0 instead of a division by zero. The width is taken in 64 bits
    // because hi - lo can exceed an int32_t.
    if (hi > lo)
        n = (float(v) - float(lo)) / float(int64_t(hi) - lo);
    normalized = curvePosition(n, curve);
    // The value is an integer in units of 1/divisor: 250 with divisor 100 is the real value 2.5.
    const float r = safeDivide(float(v), float(divisor));
    real = r;
    // A real value of 12 gives a ratio of about 2, and -12 about 0.5. The limit stops well before
    // the power would overflow a float.
    semitoneRatio = r < 1024.0f ? std::pow(kSemitone, r) : 0.0f;
    // One step is a fifth of a decibel, so value 30 (6 dB) gives a gain of about 2 and -30 about
    // 0.5. With the minus-infinity flag the lowest value is true silence.
    if (kind == kParamDecibel)
        gain =
            (flags.test(kFlagMinusInfinity) && v == lo) ? 0.0f : powerBySquaring(kDecibelStep, v);
    else
        gain = 0.0f;
    on = v != 0;
}

// First half of every definer; finishDefinition must follow, because until then value and the
// derived fields still belong to the old definition. Curve, flags, divisor and display length are
// left as they were unless the definer sets them.
void Parameter_c::beginDefinition(int32_t newKind, const char* newName, const char* newUnit,
                                  int32_t minimum, int32_t maximum, int32_t def) {
    kind = newKind;
    name = newName;
    unit = newUnit;
    min = minimum;
    max = maximum;
    defaultValue = def;
    listText = nullptr;
    aliasLists = nullptr;
}

// Brings the default into the range and starts the cell on it: a default of 200 in 0 to 127
// becomes 127. Curve, divisor and flags have to be set before this call, as update uses them.
void Parameter_c::finishDefinition() {
    int32_t def = defaultValue;
    clampInPlace(def, min, max);
    defaultValue = def;
    value = def;
    update();
}

void Parameter_c::setFlag(uint32_t bit, bool enabled) {
    if (enabled)
        flags.set(bit);
    else
        flags.clear(bit);
}

void Parameter_c::setDecimals(int32_t d) {
    // Eight places keep the divisor, at most 100000000, inside an int32_t.
    clampInPlace(d, 0, kMaxDecimals);
    decimals = d;
    // Rounding instead of truncating guards against a power that comes out just below the whole
    // number.
    divisor = static_cast<int32_t>(std::lround(std::pow(10.0, d)));
}

// Minimum, maximum and default are given in scaled units: with 2 decimals, 150 stands for 1.50.
void Parameter_c::defineNumber(const char* newName, const char* newUnit, float newCurve,
                               int32_t minimum, int32_t maximum, int32_t newDecimals, int32_t def,
                               int32_t newDisplayLength) {
    beginDefinition(kParamNumber, newName, newUnit, minimum, maximum, def);
    curve = newCurve;
    setDecimals(newDecimals);
    displayLength = newDisplayLength;
    finishDefinition();
}

// A list's width lives in the decimals field but is no count of decimal places: the divisor stays
// 1, so the real value is the entry index.
void Parameter_c::defineList(const char* newName, const char* newUnit, int32_t minimum,
                             int32_t maximum, int32_t width, int32_t def, const char* list,
                             const char* const* aliases) {
    // Checked before anything is written, so a null list leaves the previous definition intact.
    if (!list)
        return;
    beginDefinition(kParamList, newName, newUnit, minimum, maximum, def);
    decimals = width;
    divisor = 1;
    listText = list;
    aliasLists = aliases;
    finishDefinition();
}

// Values count from 0 while the display counts from 1; the value 16 is shown as "all".
void Parameter_c::defineChannel(const char* newName, int32_t minimum, int32_t maximum,
                                int32_t def) {
    beginDefinition(kParamChannel, newName, kEmpty, minimum, maximum, def);
    setDecimals(0);
    finishDefinition();
}

// Display mode 0 holds whole semitones. Mode 2 makes the divisor 100, so the value counts cents:
// 6050 is note 60 plus 50 cents.
void Parameter_c::defineNote(const char* newName, int32_t minimum, int32_t maximum,
                             int32_t displayMode, int32_t def) {
    beginDefinition(kParamNote, newName, kEmpty, minimum, maximum, def);
    setDecimals(displayMode);
    flags.set(kFlagNoteNames);
    finishDefinition();
}

void Parameter_c::defineDecibel(const char* newName, int32_t minDb, int32_t maxDb, int32_t def,
                                bool withMinusInfinity) {
    // The limits come in decibels and are stored in fifths, but def is already in fifths. From -60
    // to 6 dB gives -300 to 30; with minus infinity the minimum becomes -301, an extra step below
    // the lowest real level.
    const int32_t minimum = saturate(int64_t(minDb) * 5 - (withMinusInfinity ? 1 : 0));
    beginDefinition(kParamDecibel, newName, "dB", minimum, saturate(int64_t(maxDb) * 5), def);
    curve = 0.0f;
    setDecimals(0);
    setFlag(kFlagMinusInfinity, withMinusInfinity);
    setFlag(kFlagInfinity, false);
    finishDefinition();
}

void Parameter_c::defineOnOff(const char* newName, int32_t def) {
    beginDefinition(kParamOnOff, newName, kEmpty, 0, 1, def);
    decimals = 3;
    divisor = 1;
    listText = kOnOffList;
    finishDefinition();
}

// The list-text field keeps the initial text, which a reset brings back.
void Parameter_c::defineString(const char* newName, bool showFileName, bool stripExtension,
                               const char* initialText) {
    // The numeric range is just 0, as the content lives in textValue. The initial text is kept by
    // pointer and has to stay valid for later resets.
    beginDefinition(kParamText, newName, kEmpty, 0, 0, 0);
    listText = initialText;
    setFlag(kFlagShowFileName, showFileName);
    setFlag(kFlagStripExtension, stripExtension);
    textValue.store(initialText);
    finishDefinition();
}

void Parameter_c::defineFloatArray(const char* newName, int32_t count) {
    beginDefinition(kParamFloatArray, newName, kEmpty, 0, 0, 0);
    if (count < 0)
        count = 0;
    decimals = count;
    divisor = 1;
    // Releases an array from an earlier definition and sets the count to 0, which is what remains
    // if the allocation below fails.
    freeFloats();
    // The trailing parentheses zero the elements.
    floats = new (std::nothrow) float[size_t(count)]();
    if (floats)
        floatCount = count;
    finishDefinition();
}

void Parameter_c::definePan(const char* newName) {
    // The value counts hundredths, so the real value runs from -1 at the left to 1 at the right.
    beginDefinition(kParamPan, newName, kEmpty, -100, 100, 0);
    setDecimals(2);
    finishDefinition();
}

void Parameter_c::defineRatioList(const char* newName) {
    beginDefinition(kParamList, newName, ":1", 0, 10, 0);
    decimals = 4;
    divisor = 1;
    listText = kRatioList;
    finishDefinition();
}

void Parameter_c::setValue(int32_t v) {
    if (v > max)
        v = max;
    if (v < min)
        v = min;
    value = v;
    update();
}

void Parameter_c::setNormalized(float position) {
    // A NaN position counts as 0, and positions outside 0 to 1 are pulled to the nearer end before
    // the curve is applied.
    float x = clampNaNTo(position, 0.0f, 1.0f, 0.0f);
    x = curveValue(x, curve);
    const int32_t lo = min;
    const int32_t hi = max;
    int32_t v = lo;
    if (hi > lo) {
        // The 0.1 lands a value that lies just short of a whole number on it.
        const float t = float(lo) + float(int64_t(hi) - lo) * x;
        float s = static_cast<float>(t + 0.1);
        // The cast truncates towards zero, so a negative value needs its 0.1 downwards: -5 became
        // -4.9 and now -5.1, which yields -5. This is not rounding to nearest: 2.8 becomes 2.9 and
        // yields 2.
        if (s < 0.0f)
            s = static_cast<float>(s - 0.2);
        // |s| stays below 2^33 for any int32 range, and a NaN from a degenerate curve counts as 0.
        const int64_t whole = std::isnan(s) ? 0 : static_cast<int64_t>(s);
        // Compared in 64 bits before narrowing, because float rounding can pass the limit: a
        // maximum of 2147483647 becomes 2147483648 as a float.
        v = whole < lo ? lo : (whole > hi ? hi : static_cast<int32_t>(whole));
    }
    value = v;
    update();
}

// Lists look the text up and text parameters store it; other kinds ignore the call.
void Parameter_c::setString(const char* newText) {
    if (kind == kParamList) {
        setListText(newText);
        return;
    }
    if (kind == kParamText) {
        textValue.store(newText);
        update();
    }
}

// Returns the entry index, or -1. Only the first occurrence counts, and it must start on an entry
// boundary: "On" in "OffOn " lies at offset 3, which at width 3 is entry 1. In the ratio list "16"
// lies at offset 18, no multiple of 4, so the text has to carry its leading blanks. A mere
// beginning of an entry also matches.
int32_t Parameter_c::matchEntry(const char* list, const char* wanted) const {
    const int32_t width = decimals;
    if (!list || !wanted || width <= 0)
        return -1;
    const char* found = std::strstr(list, wanted);
    if (!found)
        return -1;
    const ptrdiff_t offset = found - list;
    if (offset % width != 0)
        return -1;
    return saturate(offset / width);
}

// The list text is tried first, then each alias list in order until one matches. The alias array
// must end with a null pointer, and its texts use the same entry width as the list.
int32_t Parameter_c::matchEntryOrAlias(const char* wanted) const {
    int32_t entry = matchEntry(listText, wanted);
    if (aliasLists) {
        for (const char* const* alias = aliasLists; *alias && entry < 0; ++alias)
            entry = matchEntry(*alias, wanted);
    }
    return entry;
}

void Parameter_c::setListText(const char* wanted) {
    if (kind == kParamUndefined)
        return;
    const int32_t entry = matchEntryOrAlias(wanted);
    // With aliases an unknown text keeps the current value; without them it selects the default.
    if (entry < 0 && aliasLists) {
        update();
        return;
    }
    // A list text or alias may hold more entries than the range: the value stays inside it.
    int32_t v = entry < 0 ? int32_t(defaultValue) : saturate(int64_t(min) + entry);
    clampInPlace(v, min, max);
    value = v;
    update();
}

// Tells beforehand whether setString would find a place for the text. It is stricter than
// setListText, which clamps an entry beyond the maximum where this answers false.
bool Parameter_c::takesText(const char* text) const {
    if (!text)
        return false;
    if (kind == kParamText)
        return true;
    // The empty text would name the first entry, as it is found at every offset.
    if (kind != kParamList || text[0] == '\0')
        return false;
    const int32_t entry = matchEntryOrAlias(text);
    return entry >= 0 && int64_t(min) + entry <= int64_t(max);
}

// Searches the list text alone, without aliases, and does not change the cell. An unknown text
// gives 0, which can also be a valid value.
int32_t Parameter_c::findListValue(const char* wanted) const {
    if (kind == kParamUndefined)
        return 0;
    const int32_t entry = matchEntry(listText, wanted);
    return entry < 0 ? 0 : saturate(int64_t(min) + entry);
}

int32_t Parameter_c::listEntryCount() const {
    const char* list = listText;
    const int32_t width = decimals;
    if (!list || width <= 0)
        return 0;
    const size_t length = std::strlen(list);
    // Rounds up so that a last entry without its padding still counts: 5 characters at width 3 are
    // 2 entries.
    return saturate(int64_t((length + size_t(width) - 1) / size_t(width)));
}

// A list's maximum stays on its last entry, so no later value points past the list text.
void Parameter_c::setMax(int32_t m) {
    if (m < min)
        return;
    if (kind == kParamList) {
        const int32_t entries = listEntryCount();
        // With 11 entries from minimum 0, a requested maximum of 20 becomes 10.
        if (entries > 0 && int64_t(m) > int64_t(min) + entries - 1)
            m = saturate(int64_t(min) + entries - 1);
    }
    max = m;
    // Value and default follow the new maximum down, so both stay in range.
    if (value > m)
        value = m;
    if (defaultValue > m)
        defaultValue = m;
    update();
}

void Parameter_c::setMin(int32_t m) {
    if (m == min || m > max)
        return;
    if (kind == kParamList) {
        // A list's minimum can only rise, since raising it moves the list text past the dropped
        // entries and their start is not kept.
        if (m < min)
            return;
        const char* list = listText;
        if (list) {
            // Each remaining value keeps its text: raising the ratio list's minimum from 0 to 2
            // skips 8 characters, and value 3, now entry 1, still reads 8. A skip past the end
            // stops at the terminator.
            const size_t skip = size_t(int64_t(m) - min) * size_t(decimals > 0 ? decimals : 0);
            const size_t length = std::strlen(list);
            listText = list + (skip < length ? skip : length);
        }
    }
    min = m;
    if (value < m)
        value = m;
    if (defaultValue < m)
        defaultValue = m;
    update();
}

void Parameter_c::replaceListText(int32_t minimum, const char* list) {
    if (kind != kParamList || !list || decimals <= 0)
        return;
    min = minimum;
    listText = list;
    // Only complete entries count here: 12 characters at width 4 with minimum 1 give a maximum of
    // 3. The current value keeps its number, not its former text.
    max = saturate(int64_t(std::strlen(list) / size_t(decimals)) + minimum - 1);
    int32_t v = value;
    clampInPlace(v, min, max);
    value = v;
    int32_t def = defaultValue;
    clampInPlace(def, min, max);
    defaultValue = def;
    update();
}

void Parameter_c::setDefault(int32_t d) {
    // A default outside the range is ignored, not clamped. No derived field depends on it, so
    // update is not needed.
    if (d >= min && d <= max)
        defaultValue = d;
}

void Parameter_c::increment(int32_t n) {
    // The sum is formed in 64 bits, so a large step ends at the range limit instead of wrapping
    // around.
    setValue(saturate(int64_t(value) + n));
}

void Parameter_c::decrement(int32_t n) {
    setValue(saturate(int64_t(value) - n));
}

void Parameter_c::reset() {
    value = int32_t(defaultValue);
    // For text parameters the list-text field holds the initial text.
    if (kind == kParamText)
        textValue.store(listText);
    if (kind == kParamFloatArray) {
        for (int32_t i = 0; i < floatCount; ++i)
            std::atomic_ref<float>(floats[i]).store(0.0f, std::memory_order_relaxed);
    }
    update();
}

void Parameter_c::setFloat(int32_t index, float x) {
    if (floats && floatCount > 0) {
        // An index outside the array reaches the nearest element, never memory beyond it.
        clampInPlace(index, 0, floatCount - 1);
        std::atomic_ref<float>(floats[index]).store(x, std::memory_order_relaxed);
    }
    update();
}

float Parameter_c::getFloat(int32_t index) const {
    if (!floats || floatCount <= 0)
        return 0.0f;
    clampInPlace(index, 0, floatCount - 1);
    return std::atomic_ref<float>(floats[index]).load(std::memory_order_relaxed);
}

void Parameter_c::setShowInfinityAtMax(bool show) {
    setFlag(kFlagInfinity, show);
    update();
}

void Parameter_c::setShowMinusInfinityAtMin(bool show) {
    setFlag(kFlagMinusInfinity, show);
    update();
}

// Matters for notes in whole semitones; the display with cents uses names either way.
void Parameter_c::setShowNoteNames(bool show) {
    setFlag(kFlagNoteNames, show);
    update();
}

void Parameter_c::getString(char* out) const {
    if (!out)
        return;
    // Parameters of other kinds give the empty text.
    out[0] = 0;
    if (kind == kParamText)
        textValue.load(out);
}

void Parameter_c::getName(char* out, int32_t length) const {
    copyString(out, name, length);
}

const char* Parameter_c::getNamePtr() const {
    return name ? name : kEmpty;
}

void Parameter_c::getLabel(char* out, int32_t length) const {
    // With no unit, out is not written at all.
    if (unit)
        copyString(out, unit, length);
}

void Parameter_c::getDefinition(ParameterDefinition& out) const {
    out.kind = kind;
    out.minimum = min;
    out.maximum = max;
    out.defaultValue = defaultValue;
    out.listText = listText;
    // The meaning depends on the kind: characters per entry for lists, element count for float
    // arrays, decimal places for numbers.
    out.width = decimals;
    out.curve = curve;
}

float Parameter_c::getDefaultNormalized() const {
    const int32_t lo = min;
    const int32_t hi = max;
    // An empty range starts from the middle here, while update reports position 0 for it.
    float t = 0.5f;
    if (lo < hi)
        t = (float(defaultValue) - float(lo)) / float(int64_t(hi) - lo);
    return curvePosition(t, curve);
}

void Parameter_c::getListEntryText(char* out) const {
    if (!out)
        return;
    out[0] = 0;
    if (kind == kParamUndefined)
        return;
    const int32_t entries = listEntryCount();
    if (entries <= 0)
        return;
    const char* list = listText;
    const int32_t width = decimals;
    // The list text starts at the minimum, so the entry is the distance from it. Clamping keeps
    // the read inside the text.
    int32_t entry = saturate(int64_t(valueCopy) - min);
    clampInPlace(entry, 0, entries - 1);
    const char* start = list + size_t(entry) * size_t(width);
    int32_t n = 0;
    // The zero check ends a last entry that is shorter than the width.
    while (n < width && n < kParamTextMax && start[n] != 0) {
        out[n] = start[n];
        ++n;
    }
    out[n] = 0;
}

bool Parameter_c::isAtInfinity() const {
    const int32_t v = valueCopy;
    return (flags.test(kFlagInfinity) && v == max) || (flags.test(kFlagMinusInfinity) && v == min);
}

void Parameter_c::formatNumber(char* buf) const {
    const long v = valueCopy;
    const int32_t places = decimals;
    // A percentage with two decimals is shown as its raw value: 50, which is 0.50 as a real value,
    // appears as "50".
    if (places == 0 || (places == 2 && unit && unit[0] == '%')) {
        std::snprintf(buf, kTextSize, "%ld", v);
        return;
    }
    const long d = divisor > 0 ? divisor : 1;
    const long q = v / d;
    const long r = v % d;
    // Digits past the buffer would be cut anyway; the bound keeps snprintf's work small.
    const int digits = places < kParamTextMax ? places : kParamTextMax;
    int32_t cut = displayLength;
    // The remainder carries the sign. For -5 with divisor 100 the quotient is 0 and would lose the
    // minus, so it is written explicitly: "-0.05".
    if (r < 0) {
        std::snprintf(buf, kTextSize, "-%ld.%0*ld", -q, digits, -r);
        // Makes room for the minus sign: at display length 4, 12.345 shows as "12.3" and -12.345
        // as "-12.3".
        cut += 1;
    } else {
        std::snprintf(buf, kTextSize, "%ld.%0*ld", q, digits, r);
    }
    if (displayLength > 0 && cut < kTextSize)
        buf[cut] = 0;
}

void Parameter_c::formatNote(char* buf) const {
    const int32_t v = valueCopy;
    if (v == 128) {
        setText(buf, "all");
        return;
    }
    static const char* const kNames[12] = {"C%d",  "C#%d", "D%d",  "D#%d", "E%d",  "F%d",
                                           "F#%d", "G%d",  "G#%d", "A%d",  "A#%d", "B%d"};
    const int32_t d = divisor > 0 ? divisor : 1;
    const int32_t note = v / d;
    const int32_t cents = v % d;
    // Below note 0 the pitch class and octave count downwards, never off the name table.
    const int32_t pitchClass = ((note % 12) + 12) % 12;
    // Taking off the pitch class first makes the division exact below 0 too: note 60 is "C3", 0 is
    // "C-2" and -1 is "B-3".
    const int32_t octave = (note - pitchClass) / 12 - 2;
    char noteName[32];
    std::snprintf(noteName, sizeof noteName, kNames[pitchClass], octave);
    if (decimals == 0) {
        if (flags.test(kFlagNoteNames))
            setText(buf, noteName);
        else
            std::snprintf(buf, kTextSize, "%d", note);
    } else if (decimals == 2) {
        std::snprintf(buf, kTextSize, "%s %02dc", noteName, cents);
    }
}

// Each fifth of a decibel adds 2 to the decimal: -7 gives "-1.4" and 13 gives "2.6". The minus is
// written by hand because -3 has a whole part of 0. From -50 down, that is -10 dB, the decimal is
// dropped, so -52 shows "-10".
void Parameter_c::formatDecibel(char* buf) const {
    const int32_t v = valueCopy;
    if (flags.test(kFlagMinusInfinity) && v == min)
        setText(buf, "-oo");
    else if (v < -49)
        std::snprintf(buf, kTextSize, "-%d", v / -5);
    else if (v < 0)
        std::snprintf(buf, kTextSize, "-%d.%d", v / -5, (-v % 5) * 2);
    else
        std::snprintf(buf, kTextSize, "%d.%d", v / 5, (v % 5) * 2);
}

void Parameter_c::formatText(char* buf) const {
    char path[kTextSize];
    // Works on a private copy, as the stored text may change while it is being formatted.
    textValue.load(path);
    const char* shown = flags.test(kFlagShowFileName) ? afterLastSeparator(path) : path;
    setText(buf, shown);
    if (flags.test(kFlagStripExtension)) {
        // Searching after the directory is cut off ignores dots in folder names: with both flags
        // "/kits/drum.v2/kick.wav" becomes "kick".
        char* dot = std::strrchr(buf, '.');
        if (dot)
            *dot = 0;
    }
}

void Parameter_c::getDisplay(char* out, int32_t length) const {
    if (!out || length <= 0)
        return;
    // This text remains for a kind the switch does not know.
    char buf[kTextSize] = "Error!";
    const int32_t v = valueCopy;
    const int32_t k = kind;
    const bool minusInfinity = flags.test(kFlagMinusInfinity) && v == min;
    const bool infinity = flags.test(kFlagInfinity) && v == max;
    switch (k) {
    case kParamUndefined:
    case kParamNumber:
    case kParamFloatArray:
    case kParamList:
        if (minusInfinity)
            setText(buf, "-oo");
        else if (infinity)
            setText(buf, "oo");
        else if (k == kParamList)
            getListEntryText(buf);
        else
            formatNumber(buf);
        break;
    case kParamChannel:
        if (v == 16)
            setText(buf, "all");
        else
            std::snprintf(buf, kTextSize, "%02ld", long(v) + 1);
        break;
    case kParamNote:
        formatNote(buf);
        break;
    case kParamDecibel:
        formatDecibel(buf);
        break;
    case kParamOnOff:
        // Only the two entries exist; any other value shows nothing.
        if (v == 0 || v == 1)
            getListEntryText(buf);
        else
            buf[0] = 0;
        break;
    case kParamText:
        formatText(buf);
        break;
    case kParamPan:
        // The sign becomes a side letter: -50 shows as "L 0.50" and 50 as "  0.50 R".
        if (v < 0)
            std::snprintf(buf, kTextSize, "L %0.2f", -double(v) * 0.01);
        else if (v == 0)
            setText(buf, "  < C >  ");
        else
            std::snprintf(buf, kTextSize, "  %0.2f R", double(v) * 0.01);
        break;
    default:
        break;
    }
    // Formatting uses a full-size buffer, and only this copy is cut to the caller's length.
    copyString(out, buf, length);
}

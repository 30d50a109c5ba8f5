// One parameter of a module or settings set: its value in a range, how it was defined, the values
// derived from it, its host position 0..1 and its display text.
//
// Threads: a cell is read and written from the host's threads and the audio thread at once. Every
// field a setter may change is a relaxed atomic, and a text lives inline in the cell, so changing
// it never allocates or frees and no reader can meet freed memory (a reader racing a writer may see
// a mix of the old and the new text, always terminated). Definers run before a set is shared and
// never on the audio thread (a float array is allocated there).
#pragma once

#include "framework/core/Flags.h"
#include "framework/core/Rates.h"
#include "framework/core/RelaxedAtomic.h"
#include "framework/core/TextCopy.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int32_t kParamTextMax = kTextSize - 1; // characters of the longest text
// The host layer's name for kTextSize.
constexpr int32_t kParamTextSize = kTextSize;

constexpr int32_t kParamUndefined = 0;
constexpr int32_t kParamNumber = 1;
constexpr int32_t kParamList = 2;
constexpr int32_t kParamChannel = 3;
constexpr int32_t kParamNote = 4;
constexpr int32_t kParamDecibel = 5; // steps of 0.2 dB
constexpr int32_t kParamOnOff = 6;
constexpr int32_t kParamText = 7;
constexpr int32_t kParamFloatArray = 8;
constexpr int32_t kParamPan = 9;

constexpr uint32_t kFlagMinusInfinity = 1;
constexpr uint32_t kFlagInfinity = 2;
constexpr uint32_t kFlagNoteNames = 4;
constexpr uint32_t kFlagShowFileName = 8;
constexpr uint32_t kFlagStripExtension = 16;

class NormString_c {
public:
    virtual ~NormString_c() = default;
    char text[kTextSize] = {};
};

// A host position on a parameter's curve k and back: the position of a linear fraction t is
// ln(1 + t (e^k - 1)) / k, the fraction at position x is (e^(k x) - 1) / (e^k - 1); a curve
// within -0.01..0.01 is linear. Every reader of positions (the host, the editor's bindings)
// shapes them with these, so a control lands where the host's value lies.
float curvePosition(float t, float curve);
float curveValue(float x, float curve);

// What a control or menu needs to know of a parameter, copied out as one record.
struct ParameterDefinition {
    int32_t kind = kParamUndefined;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultValue = 0;
    const char* listText = nullptr;
    int32_t width = 0;
    float curve = 0.0f;
};

class Parameter_c {
public:
    Parameter_c();
    Parameter_c(const Parameter_c& other);
    Parameter_c& operator=(const Parameter_c& other);
    virtual ~Parameter_c();

    static const char* emptyText();

    // Definers. Names, units, list texts and alias lists are static texts of the definer, never
    // copied or freed.
    void defineNumber(const char* name, const char* unit, float curve, int32_t minimum,
                      int32_t maximum, int32_t decimals, int32_t def, int32_t displayLength);
    void defineList(const char* name, const char* unit, int32_t minimum, int32_t maximum,
                    int32_t width, int32_t def, const char* list, const char* const* aliases);
    void defineChannel(const char* name, int32_t minimum, int32_t maximum, int32_t def);
    void defineNote(const char* name, int32_t minimum, int32_t maximum, int32_t displayMode,
                    int32_t def);
    void defineDecibel(const char* name, int32_t minDb, int32_t maxDb, int32_t def,
                       bool withMinusInfinity);
    void defineOnOff(const char* name, int32_t def);
    void defineString(const char* name, bool showFileName, bool stripExtension,
                      const char* initialText);
    void defineFloatArray(const char* name, int32_t count);
    void definePan(const char* name);
    void defineRatioList(const char* name);
    void setDecimals(int32_t decimals);

    void setValue(int32_t v);
    void setNormalized(float position);
    void setString(const char* text);
    void setListText(const char* text);
    void setMax(int32_t m);
    void setMin(int32_t m);
    void replaceListText(int32_t minimum, const char* list);
    void setDefault(int32_t d);
    void increment(int32_t n);
    void decrement(int32_t n);
    void reset();
    void setFloat(int32_t index, float x);
    void setShowInfinityAtMax(bool show);
    void setShowMinusInfinityAtMin(bool show);
    void setShowNoteNames(bool show);

    int32_t getKind() const { return kind; }
    int32_t getValue() const { return valueCopy; }
    float getReal() const { return real; }
    float getSemitoneRatio() const { return semitoneRatio; }
    float getNormalized() const { return normalized; }
    float getGain() const { return gain; }
    bool isOn() const { return on; }
    float getFloat(int32_t index) const;
    // For reading in place; a change after the set is shared goes through setFloat.
    float* getFloatArray() const { return floats; }
    int32_t getFloatCount() const { return floatCount; }
    void getString(char* out) const; // out holds kTextSize characters
    void getName(char* out, int32_t length) const;
    const char* getNamePtr() const;
    void getLabel(char* out, int32_t length) const;
    void getDefinition(ParameterDefinition& out) const;
    float getDefaultNormalized() const;
    int32_t findListValue(const char* text) const;
    // Whether setString would make the text the value: a text parameter takes any text, a list
    // one that names an entry (or an alias of one) inside its range. Other kinds take none.
    bool takesText(const char* text) const;
    void getListEntryText(char* out) const; // out holds kTextSize characters
    bool isAtInfinity() const;
    void getDisplay(char* out, int32_t length) const;
    bool testFlags(uint32_t bits) const { return flags.test(bits); }

private:
    class InlineText {
    public:
        InlineText() = default;
        InlineText(const InlineText& other) { *this = other; }
        InlineText& operator=(const InlineText& other);
        void store(const char* text); // cut to kParamTextMax characters
        void load(char* out) const;   // out holds kTextSize characters

    private:
        std::atomic<char> chars_[kTextSize] = {}; // the last one stays 0
    };

    void update();
    void setFlag(uint32_t bit, bool enabled);
    void beginDefinition(int32_t newKind, const char* newName, const char* newUnit, int32_t minimum,
                         int32_t maximum, int32_t def);
    void finishDefinition();
    void duplicateText();
    void freeFloats();
    int32_t listEntryCount() const;
    int32_t matchEntry(const char* list, const char* text) const;
    int32_t matchEntryOrAlias(const char* text) const; // the list text first, then the aliases
    void formatNumber(char* buf) const;
    void formatNote(char* buf) const;
    void formatDecibel(char* buf) const;
    void formatText(char* buf) const;

    RelaxedAtomic<int32_t> kind{kParamUndefined};
    RelaxedAtomic<int32_t> valueCopy{0};
    RelaxedAtomic<float> real{0.0f};
    RelaxedAtomic<float> semitoneRatio{0.0f};
    RelaxedAtomic<float> normalized{0.0f};
    RelaxedAtomic<float> gain{0.0f};
    RelaxedAtomic<bool> on{false};
    RelaxedAtomic<float> curve{0.0f};
    RelaxedAtomic<const char*> listText{nullptr};
    const char* name = nullptr;
    const char* unit = nullptr;
    RelaxedAtomic<int32_t> min{0};
    RelaxedAtomic<int32_t> max{0};
    RelaxedAtomic<int32_t> defaultValue{0};
    const char* const* aliasLists = nullptr;
    int32_t decimals = 0;
    int32_t displayLength = 0;
    RelaxedAtomic<int32_t> value{0};
    InlineText textValue;
    float* floats = nullptr; // owned; element access through relaxed atomic references
    int32_t floatCount = 0;
    int32_t divisor = 1;
    Flags_c flags;
};

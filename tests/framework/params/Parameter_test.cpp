// Parameters: host positions on curves, display texts of every kind, list matching, setters and
// the values derived from them.
#include "framework/params/Parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

// The buffer starts full of 'X' with a zero in its last byte, so the result shows what getDisplay
// really wrote: a missing terminator would appear as trailing X's, and a call that writes nothing
// gives back 399 X's. The length is passed on unchecked, so keep it within the 400 bytes of the
// buffer.
std::string display(const Parameter_c& p, int32_t length = kTextSize) {
    char out[400];
    std::memset(out, 'X', sizeof out);
    out[sizeof out - 1] = 0;
    p.getDisplay(out, length);
    return out;
}

// Builds a plain number with no decimals whose default is its minimum. The value goes through
// setValue and is therefore clamped: with the default argument 0, a range of 4153..4662 starts at
// 4153. Tests that use reset() get the minimum back, not the value given here.
Parameter_c number(int32_t min, int32_t max, float curve, int32_t value = 0) {
    Parameter_c p;
    p.defineNumber("Amount", "", curve, min, max, 0, min, 0);
    p.setValue(value);
    return p;
}

// The second entry begins with the blank at offset 8, so its text is " Linear " with a blank on
// both sides. The tests below rely on that: "Linear" without the blank starts at offset 9 and is
// not an entry.
const char kCircular[] = "Circular Linear "; // two entries of width 8

} // namespace

// ---------------------------------------------------------------------------------------------
// Host positions

struct PositionCase {
    const char* what;
    int32_t min, max;
    float curve;
    // Normally 0..1, but the table also feeds values outside that span, infinities and NaN, which
    // must end up at one of the two ends.
    float position;
    int32_t expected;
};

// A linear position is scaled to the range and truncated, unless it comes within 0.1 of the next
// whole number: 0.295 * 10 = 2.95 gives 3, while 0.285 * 10 = 2.85 gives 2. The curved rows fit
// (e^(c*x) - 1) / (e^c - 1): for c = 4 and x = 0.5 that is 6.389 / 53.598 = 0.1192, so 119 of
// 1000; for c = -4 it is 0.8808, so 880.
TEST(ParameterPosition, SetNormalizedLandsOnTheWorkedValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The full int32 rows guard the arithmetic: INT32_MAX - INT32_MIN is 2^32 - 1, which an int32
    // difference cannot hold, and INT32_MAX turned into a float rounds up to 2^31, which no longer
    // fits when converted back.
    const PositionCase cases[] = {
        {"0.295 lies within 0.1 of 3", 0, 10, 0.0f, 0.295f, 3},
        {"0.285 truncates to 2", 0, 10, 0.0f, 0.285f, 2},
        {"negative range rounds away from zero", -10, 0, 0.0f, 0.705f, -3},
        {"curve 0.01 counts as linear", 0, 10, 0.01f, 0.295f, 3},
        {"curve -0.01 counts as linear", 0, 10, -0.01f, 0.285f, 2},
        {"curve 4 bends towards the minimum", 0, 1000, 4.0f, 0.5f, 119},
        {"curve -4 bends towards the maximum", 0, 1000, -4.0f, 0.5f, 880},
        {"position 0 gives min on a curve", -100, 100, 4.0f, 0.0f, -100},
        {"position 1 gives max on a curve", -100, 100, 4.0f, 1.0f, 100},
        {"position 1 gives max on a negative curve", -100, 100, -4.0f, 1.0f, 100},
        {"position 1 gives max", 4153, 4662, 0.0f, 1.0f, 4662},
        {"below 0 acts as 0", 0, 10, 0.0f, -0.5f, 0},
        {"above 1 acts as 1", 0, 10, 0.0f, 1.5f, 10},
        {"infinity acts as 1", 0, 10, 4.0f, inf, 10},
        {"minus infinity acts as 0", 0, 10, 4.0f, -inf, 0},
        {"NaN acts as 0", 0, 10, 0.0f, nan, 0},
        {"NaN acts as 0 on a negative range", -10, 0, 0.0f, nan, -10},
        {"NaN acts as 0 on a curve", -10, 10, -4.0f, nan, -10},
        {"max equal to min gives min", 5, 5, 0.0f, 0.7f, 5},
        {"max below min gives min", 10, 0, 4.0f, 0.7f, 10},
        {"full int32 range stays in range", INT32_MIN, INT32_MAX, 0.0f, 1.0f, INT32_MAX},
        {"full int32 range at 0", INT32_MIN, INT32_MAX, 0.0f, 0.0f, INT32_MIN},
    };
    for (const PositionCase& c : cases) {
        Parameter_c p = number(c.min, c.max, c.curve);
        p.setNormalized(c.position);
        EXPECT_EQ(p.getValue(), c.expected) << c.what;
        // Reading the position back must work for the empty and inverted ranges too, where a
        // division by max - min would give NaN or a wrong sign. The small excess over 1 allows for
        // float rounding on the curves.
        EXPECT_GE(p.getNormalized(), 0.0f) << c.what;
        EXPECT_LE(p.getNormalized(), 1.0f + 1e-6f) << c.what;
    }
}

// Reading a value's position and setting it back must give the value again, on every curve.
TEST(ParameterPosition, EveryValueSurvivesItsOwnPosition) {
    struct Range {
        int32_t min, max;
    };
    // The ranges cover a negative one, one across zero, and ones far from zero, where the offset
    // has to be added back without losing a step. -121..30 is the range that defineDecibel makes
    // from -24..6 dB with minus infinity.
    const Range ranges[] = {{0, 10},    {-10, 0},     {-100, 100}, {0, 127},
                            {-121, 30}, {4153, 4662}, {200, 9900}};
    // 0.01 and -0.01 are the last curves treated as linear and 0.02 lies just past that limit, so
    // both sides of the switch between the two formulas are walked.
    const float curves[] = {0.0f, 0.01f, -0.01f, 0.02f, 2.5f, 4.0f, -4.0f};
    for (const Range& r : ranges) {
        for (float curve : curves) {
            Parameter_c source = number(r.min, r.max, curve);
            // The target is a second parameter so that the position is the sole thing handed over.
            // It still holds the value of the previous step when setNormalized is called, so a
            // call that did nothing would fail at the second value.
            Parameter_c target = number(r.min, r.max, curve);
            for (int32_t v = r.min; v <= r.max; ++v) {
                source.setValue(v);
                const float position = source.getNormalized();
                // ASSERT rather than EXPECT: the loops visit 10,714 values on 7 curves, and a
                // broken formula would otherwise print a failure for thousands of them.
                ASSERT_GE(position, 0.0f);
                ASSERT_LE(position, 1.0f + 1e-6f);
                target.setNormalized(position);
                // This is what the 0.1 tolerance in setNormalized is for. A position such as 3/10
                // is not exact in a float, and a product that lands just below 3 would be
                // truncated to 2 without it.
                ASSERT_EQ(target.getValue(), v)
                    << "range " << r.min << ".." << r.max << " curve " << curve;
            }
        }
    }
}

// getNormalized is the inverse of the curve, so it bends the other way from setNormalized: value 3
// of 0..10 lies at 0.3 when linear, at about 0.71 on curve 4 and at about 0.09 on curve -4.
TEST(ParameterPosition, NormalizedIsLinearUpToACurveOf001) {
    EXPECT_EQ(number(0, 10, 0.0f, 3).getNormalized(), 0.3f);
    EXPECT_EQ(number(0, 10, 0.01f, 3).getNormalized(), 0.3f);
    EXPECT_EQ(number(0, 10, -0.01f, 3).getNormalized(), 0.3f);
    // The first curve past the linear limit moves the position just a little, to about 0.302, so
    // this needs an exact comparison and not a tolerance.
    EXPECT_NE(number(0, 10, 0.02f, 3).getNormalized(), 0.3f);
    EXPECT_GT(number(0, 10, 4.0f, 3).getNormalized(), 0.3f);
    EXPECT_LT(number(0, 10, -4.0f, 3).getNormalized(), 0.3f);
}

TEST(ParameterPosition, EmptyRangeHasPositionZeroButDefaultHalf) {
    // A maximum of 5 equals the minimum and a maximum of 0 lies below it. Both count as an empty
    // range: the value stays at the minimum and its position is 0, while the position of the
    // default is a fixed 0.5.
    for (int32_t max : {5, 0}) {
        Parameter_c p;
        p.defineNumber("Flat", "", 0.0f, 5, max, 0, 5, 0);
        p.setNormalized(0.7f);
        EXPECT_EQ(p.getValue(), 5);
        EXPECT_EQ(p.getNormalized(), 0.0f);
        EXPECT_EQ(p.getDefaultNormalized(), 0.5f);
    }
    Parameter_c p;
    p.defineNumber("Half", "", 0.0f, 0, 10, 0, 5, 0);
    EXPECT_EQ(p.getDefaultNormalized(), 0.5f);
    // Defining again sets the value to the new default, so both calls must invert the curve for
    // the same 5 and agree, at about 0.83.
    p.defineNumber("Curved", "", 4.0f, 0, 10, 0, 5, 0);
    EXPECT_FLOAT_EQ(p.getDefaultNormalized(), p.getNormalized()); // value = default
    EXPECT_GT(p.getDefaultNormalized(), 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Display texts

struct DisplayCase {
    const char* what;
    // Receives a freshly constructed, still undefined parameter and turns it into the one to show.
    // An empty function leaves it undefined, which is a case of its own.
    std::function<void(Parameter_c&)> make;
    std::string expected;
};

// The shown text comes from the integer value. For numbers the decimals place a point: 4400 with
// one decimal is "440.0", and 5 with two is "0.05", filled with zeros. Unit "%" drops the decimals
// altogether. A display length counts characters of the number without its minus sign, so length 4
// turns 123.45 into "123." and -123.45 into "-123.".
TEST(ParameterDisplay, EveryKindShowsItsText) {
    // In note mode 0 the value is the note, and its octave is note / 12 - 2, rounded down: 60
    // gives C3 and -1 gives B-3. In mode 2 the value is note * 100 + cents, so 6050 is note 60
    // with 50 cents. The value 128 shows "all" in the modes tested here, before any such split.
    // Decibel values are fifths of a dB: -49 is -9.8 dB, and -52, which is -10.4 dB, shows as
    // "-10".
    const DisplayCase cases[] = {
        // Numbers
        {"one decimal",
         [](Parameter_c& p) { p.defineNumber("F", "Hz", 0, 4153, 4662, 1, 4400, 0); }, "440.0"},
        {"percent with two decimals shows the integer",
         [](Parameter_c& p) { p.defineNumber("Mix", "%", 0, 0, 100, 2, 5, 0); }, "5"},
        {"percent 60", [](Parameter_c& p) { p.defineNumber("Mix", "%", 0, 0, 100, 2, 60, 0); },
         "60"},
        {"two decimals zero-filled",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, -1000, 1000, 2, 5, 0); }, "0.05"},
        {"-5 with one decimal",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, -50, 50, 1, -5, 0); }, "-0.5"},
        {"-15 with one decimal",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, -50, 50, 1, -15, 0); }, "-1.5"},
        {"-10 with one decimal",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, -50, 50, 1, -10, 0); }, "-1.0"},
        {"no decimals", [](Parameter_c& p) { p.defineNumber("x", "", 0, -50, 50, 0, -7, 0); },
         "-7"},
        {"decimals are at most 8",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, 0, INT32_MAX, 12, 123456789, 0); },
         "1.23456789"},
        {"minus infinity at min",
         [](Parameter_c& p) {
             // The default is the minimum here, so the value already sits where the flag takes
             // effect. The flag replaces the text but not the value.
             p.defineNumber("x", "", 0, 0, 10, 0, 0, 0);
             p.setShowMinusInfinityAtMin(true);
         },
         "-oo"},
        {"infinity at max",
         [](Parameter_c& p) {
             p.defineNumber("x", "", 0, 0, 10, 0, 10, 0);
             p.setShowInfinityAtMax(true);
         },
         "oo"},
        {"infinity flag away from max",
         [](Parameter_c& p) {
             // The value is one step below the maximum, so the flag must leave the number alone.
             p.defineNumber("x", "", 0, 0, 10, 0, 9, 0);
             p.setShowInfinityAtMax(true);
         },
         "9"},
        {"display length cuts",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, -20000, 20000, 2, 12345, 4); }, "123."},
        {"display length keeps the leading minus",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, -20000, 20000, 2, -12345, 4); }, "-123."},
        {"integer form is never cut",
         [](Parameter_c& p) { p.defineNumber("x", "", 0, 0, 20000, 0, 12345, 2); }, "12345"},
        {"undefined shows its value", [](Parameter_c&) {}, "0"},
        {"float array display stays inside its buffer",
         [](Parameter_c& p) { p.defineFloatArray("Frequencies", 400); },
         "0." + std::string(kParamTextMax - 2, '0')},
        // Lists
        {"first list entry",
         [](Parameter_c& p) { p.defineList("Mode", "", 0, 1, 8, 0, kCircular, nullptr); },
         "Circular"},
        {"second entry keeps its blanks",
         [](Parameter_c& p) { p.defineList("Mode", "", 0, 1, 8, 1, kCircular, nullptr); },
         " Linear "},
        {"list with an offset minimum",
         [](Parameter_c& p) { p.defineList("Mode", "", 3, 4, 8, 4, kCircular, nullptr); },
         " Linear "},
        {"list range beyond its entries shows the last entry",
         [](Parameter_c& p) { p.defineList("Mode", "", 0, 5, 8, 5, kCircular, nullptr); },
         " Linear "},
        {"list minus infinity",
         [](Parameter_c& p) {
             // Entry 0 would show "Circular"; the flag has to win over the list text.
             p.defineList("Mode", "", 0, 1, 8, 0, kCircular, nullptr);
             p.setShowMinusInfinityAtMin(true);
         },
         "-oo"},
        {"list infinity",
         [](Parameter_c& p) {
             p.defineList("Mode", "", 0, 1, 8, 1, kCircular, nullptr);
             p.setShowInfinityAtMax(true);
         },
         "oo"},
        {"list without width shows nothing",
         [](Parameter_c& p) { p.defineList("Mode", "", 0, 1, 0, 1, kCircular, nullptr); }, ""},
        {"list shorter than one entry",
         [](Parameter_c& p) { p.defineList("Mode", "", 0, 1, 8, 1, "Sin", nullptr); }, "Sin"},
        {"ratio list", [](Parameter_c& p) { p.defineRatioList("Ratio"); }, "  1 "},
        {"ratio list last entry",
         [](Parameter_c& p) {
             p.defineRatioList("Ratio");
             // Values count entries from 0, so 10 reaches the eleventh, "1024". Entries are 4
             // characters wide, and padding is kept, as in "  1 " for the first one.
             p.setValue(10);
         },
         "1024"},
        // Channels
        {"channel 0", [](Parameter_c& p) { p.defineChannel("Ch", 0, 16, 0); }, "01"},
        {"channel 15", [](Parameter_c& p) { p.defineChannel("Ch", 0, 16, 15); }, "16"},
        {"channel all", [](Parameter_c& p) { p.defineChannel("Ch", 0, 16, 16); }, "all"},
        // Notes
        {"note 0", [](Parameter_c& p) { p.defineNote("Key", 0, 128, 0, 0); }, "C-2"},
        {"note 60", [](Parameter_c& p) { p.defineNote("Key", 0, 128, 0, 60); }, "C3"},
        {"note 61", [](Parameter_c& p) { p.defineNote("Key", 0, 128, 0, 61); }, "C#3"},
        {"note 127", [](Parameter_c& p) { p.defineNote("Key", 0, 128, 0, 127); }, "G8"},
        {"note all", [](Parameter_c& p) { p.defineNote("Key", 0, 128, 0, 128); }, "all"},
        {"note without names",
         [](Parameter_c& p) {
             // Must come before setShowNoteNames, because defineNote itself switches the note
             // names on.
             p.defineNote("Key", 0, 128, 0, 60);
             p.setShowNoteNames(false);
         },
         "60"},
        {"note with cents", [](Parameter_c& p) { p.defineNote("Key", 0, 12899, 2, 6050); },
         "C3 50c"},
        {"note with cents, one digit",
         [](Parameter_c& p) { p.defineNote("Key", 0, 12899, 2, 6105); }, "C#3 05c"},
        {"note 128 is all in mode 2", [](Parameter_c& p) { p.defineNote("Key", 0, 12899, 2, 128); },
         "all"},
        {"unsupported note mode", [](Parameter_c& p) { p.defineNote("Key", 0, 1289, 1, 605); },
         "Error!"},
        {"note 128 is all in mode 1", [](Parameter_c& p) { p.defineNote("Key", 0, 1289, 1, 128); },
         "all"},
        {"negative note counts down", [](Parameter_c& p) { p.defineNote("Key", -24, 128, 0, -1); },
         "B-3"},
        {"negative note on an octave",
         [](Parameter_c& p) { p.defineNote("Key", -24, 128, 0, -12); }, "C-3"},
        // Decibels, -24..6 dB with minus infinity
        {"decibel minimum", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -121, true); },
         "-oo"},
        {"decibel -24", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -120, true); }, "-24"},
        {"decibel -10.4 shows whole dB",
         [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -52, true); }, "-10"},
        {"decibel -9.8", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -49, true); }, "-9.8"},
        {"decibel -1.4", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -7, true); }, "-1.4"},
        {"decibel -0.2", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -1, true); }, "-0.2"},
        {"decibel 0", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, 0, true); }, "0.0"},
        {"decibel 1.4", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, 7, true); }, "1.4"},
        {"decibel maximum", [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, 30, true); },
         "6.0"},
        {"decibel minimum without minus infinity",
         [](Parameter_c& p) { p.defineDecibel("Vol", -24, 6, -120, false); }, "-24"},
        // On/off
        {"off", [](Parameter_c& p) { p.defineOnOff("Sw", 0); }, "Off"},
        {"on keeps its blank", [](Parameter_c& p) { p.defineOnOff("Sw", 1); }, "On "},
        {"on/off beyond its entries shows nothing",
         [](Parameter_c& p) {
             p.defineOnOff("Sw", 1);
             // The maximum has to be raised first, or setValue(3) would be clamped to 1 and show
             // "On ". Unlike a list, which falls back to its last entry, an on/off parameter past
             // its two entries shows an empty text.
             p.setMax(5);
             p.setValue(3);
         },
         ""},
        // Texts
        {"file name without extension",
         [](Parameter_c& p) { p.defineString("Path", true, true, "C:\\presets\\Bright Lead.fxp"); },
         "Bright Lead"},
        {"file name only",
         [](Parameter_c& p) {
             // The first flag keeps what follows the last slash or backslash, the second cuts from
             // the last dot. They work independently, so with the first alone the extension stays.
             p.defineString("Path", true, false, "C:\\presets\\Bright Lead.fxp");
         },
         "Bright Lead.fxp"},
        {"strip alone cuts the whole path",
         [](Parameter_c& p) {
             // With the second flag alone the folders stay and just ".fxp" goes.
             p.defineString("Path", false, true, "C:\\presets\\Bright Lead.fxp");
         },
         "C:\\presets\\Bright Lead"},
        {"slash separates and the last dot cuts",
         [](Parameter_c& p) { p.defineString("Path", true, true, "/home/u/a.b.fxp"); }, "a.b"},
        {"colon is part of a name",
         [](Parameter_c& p) { p.defineString("Path", true, false, "x:y"); }, "x:y"},
        {"plain text",
         [](Parameter_c& p) { p.defineString("Name", false, false, "12 Tone Equal"); },
         "12 Tone Equal"},
        {"empty text", [](Parameter_c& p) { p.defineString("Name", true, true, nullptr); }, ""},
        // Pan
        {"pan left",
         [](Parameter_c& p) {
             p.definePan("Pan");
             // Has to follow definePan, which puts the value at the centre, 0. The value is in
             // hundredths with the side written as a letter, so -50 shows as "L 0.50" and the
             // minus sign disappears.
             p.setValue(-50);
         },
         "L 0.50"},
        {"pan full left",
         [](Parameter_c& p) {
             p.definePan("Pan");
             p.setValue(-100);
         },
         "L 1.00"},
        {"pan centre", [](Parameter_c& p) { p.definePan("Pan"); }, "  < C >  "},
        {"pan right",
         [](Parameter_c& p) {
             p.definePan("Pan");
             p.setValue(100);
         },
         "  1.00 R"},
    };
    for (const DisplayCase& c : cases) {
        // A new parameter for every row, so flags and ranges set by one row cannot leak into the
        // next.
        Parameter_c p;
        c.make(p);
        EXPECT_EQ(display(p), c.expected) << c.what;
    }
}

// The length counts the terminating zero: 4 leaves room for "440" out of "440.0", and 1 leaves
// room for the terminator alone. A length of 0 or less must not write even that.
TEST(ParameterDisplay, OutputLengthBoundsTheCopy) {
    Parameter_c p;
    p.defineNumber("F", "Hz", 0, 4153, 4662, 1, 4400, 0);
    EXPECT_EQ(display(p, 4), "440");
    EXPECT_EQ(display(p, 1), "");
    // 399 because the helper puts a zero in the last of its 400 bytes.
    const std::string untouched(399, 'X');
    EXPECT_EQ(display(p, 0), untouched);
    EXPECT_EQ(display(p, -3), untouched);
    p.getDisplay(nullptr, 10); // no buffer: nothing happens
}

TEST(ParameterDisplay, LongestTextShowsWhole) {
    Parameter_c p;
    p.defineString("Name", false, false, nullptr);
    // The 400 characters are cut when stored, to kParamTextMax. The default display length must
    // then be large enough not to cut a second time.
    p.setString(std::string(400, 'a').c_str());
    EXPECT_EQ(display(p), std::string(kParamTextMax, 'a'));
}

// ---------------------------------------------------------------------------------------------
// Lists by text

TEST(ParameterList, TextsMatchOnlyAtEntryBoundaries) {
    Parameter_c p;
    // The default is 1 on purpose: it is the value that an unmatched text falls back to.
    p.defineList("Mode", "", 0, 1, 8, 1, kCircular, nullptr);
    p.setListText("Circular");
    EXPECT_EQ(p.getValue(), 0);
    p.setListText(" Linear ");
    EXPECT_EQ(p.getValue(), 1);
    // Moves the value away from the default. Without this step the fallback to 1 could not be told
    // from a call that was ignored.
    p.setValue(0);
    p.setListText("Linear"); // offset 9: inside an entry, and no aliases: the default
    EXPECT_EQ(p.getValue(), 1);
    p.setValue(0);
    p.setListText("Square");
    EXPECT_EQ(p.getValue(), 1);
    p.setValue(0);
    p.setListText(nullptr);
    EXPECT_EQ(p.getValue(), 1);
    // On a list, setString stores no text but sets the value through the entries, just like
    // setListText.
    p.setString("Circular"); // a list's text setter matches entries
    EXPECT_EQ(p.getValue(), 0);
}

// Entries "xAB", "ABy", "AB ": "AB" first occurs inside entry 0, though entry 1 starts with it.
TEST(ParameterList, FirstOccurrenceInsideAnEntryGoesToTheAliases) {
    // The search takes the first occurrence and checks whether its offset is a multiple of the
    // width. "AB" is found at offset 1, inside entry 0, and the search does not go on to offset 3,
    // where entry 1 starts.
    const char list[] = "xABAByAB ";
    // Alias lists have the same entry width as the list itself and end with a null pointer. "AB"
    // sits at offset 1 here too, so this alias does not match either.
    const char* const noMatch[] = {"-AB------", nullptr};
    // The first alias fails at offset 1 and the second matches at offset 6, which is entry 2. A
    // failed alias must not end the search.
    const char* const secondMatches[] = {"-AB------", "------AB ", nullptr};

    Parameter_c plain;
    plain.defineList("M", "", 0, 2, 3, 2, list, nullptr);
    plain.setValue(0);
    plain.setListText("AB");
    EXPECT_EQ(plain.getValue(), 2) << "no aliases: the default";

    Parameter_c kept;
    kept.defineList("M", "", 0, 2, 3, 2, list, noMatch);
    // Neither the default 2 nor the minimum, so that a kept value can be told from both. The mere
    // presence of aliases changes what an unmatched text does: the value stays instead of going to
    // the default.
    kept.setValue(1);
    kept.setListText("AB");
    EXPECT_EQ(kept.getValue(), 1) << "aliases without a match keep the value";

    Parameter_c aliased;
    // A minimum of 10 shows that a match yields minimum + entry: entry 2 becomes 12, not 2.
    aliased.defineList("M", "", 10, 12, 3, 10, list, secondMatches);
    aliased.setListText("AB");
    EXPECT_EQ(aliased.getValue(), 12) << "second alias list, entry 2";
    aliased.setListText("ABy");
    EXPECT_EQ(aliased.getValue(), 11) << "the list itself comes first";
}

TEST(ParameterList, MatchedValueStaysInsideTheRange) {
    Parameter_c p;
    // The text has four entries but the range covers two. "cc" is entry 2 and is clamped to the
    // maximum 1.
    p.defineList("M", "", 0, 1, 2, 0, "aabbccdd", nullptr);
    p.setListText("cc");
    EXPECT_EQ(p.getValue(), 1);
    const char* const aliases[] = {"wwxxyyzz", nullptr};
    // The same through an alias: "zz" is entry 3, so 5 + 3 = 8, lowered to 6.
    p.defineList("M", "", 5, 6, 2, 5, "aabbccdd", aliases);
    p.setListText("zz");
    EXPECT_EQ(p.getValue(), 6);
}

// What setString would make the value: a list's entries and aliases inside its range, any text
// of a text parameter, nothing of any other kind. Asking changes nothing.
TEST(ParameterList, TakesTextOnlyWhatNamesAValue) {
    // In the second alias "zzz" starts at offset 9, which is entry 3 and would be value 13.
    // takesText refuses it because it lies past 12, whereas setListText would clamp such a match
    // to the maximum.
    const char* const aliases[] = {"------AB ", "wwwxxxyyyzzz", nullptr};
    Parameter_c list;
    list.defineList("M", "", 10, 12, 3, 10, "xABAByAB ", aliases);
    Parameter_c shortRange;
    shortRange.defineList("M", "", 0, 1, 2, 0, "aabbccdd", nullptr);
    Parameter_c text;
    text.defineString("Path", false, false, nullptr);
    Parameter_c onOff;
    onOff.defineOnOff("Switch", 0);
    const Parameter_c cutoff = number(0, 20000, 0.0f);
    const struct {
        // A reference to one of the parameters above, so the check that the value is unchanged
        // looks at the very object that was asked.
        const Parameter_c& p;
        const char* text;
        bool taken;
    } cases[] = {
        {list, "ABy", true},          {list, "AB", true},   // the first alias list's entry 2
        {list, "yyy", true},          {list, "zzz", false}, // the second's entry 3 lies past 12
        {list, "none", false},        {list, "", false},         {list, nullptr, false},
        {shortRange, "bb", true},     {shortRange, "cc", false}, // entry 2 of a range 0..1
        {text, "any/path.fxp", true}, {text, "", true},          {onOff, "On ", false},
        {cutoff, "5000 Hz", false},   {cutoff, "5000", false},
    };
    for (const auto& c : cases) {
        // Read before the question is put, since the value must be the same afterwards whether the
        // text is taken or not.
        const int32_t before = c.p.getValue();
        EXPECT_EQ(c.p.takesText(c.text), c.taken) << (c.text ? c.text : "null");
        EXPECT_EQ(c.p.getValue(), before);
    }
}

// A match gives minimum + entry, here 10 + 1 for "ABy". Failure gives 0, which lies outside
// 10..12; for a list whose range includes 0, a caller could not tell the two apart.
TEST(ParameterList, FindListValueIgnoresAliases) {
    const char* const aliases[] = {"------AB ", nullptr};
    Parameter_c p;
    p.defineList("M", "", 10, 12, 3, 10, "xABAByAB ", aliases);
    EXPECT_EQ(p.findListValue("ABy"), 11);
    // The alias would lead setListText to 12 for the same text, but this lookup stops at the list.
    EXPECT_EQ(p.findListValue("AB"), 0);
    EXPECT_EQ(p.findListValue("none"), 0);
    Parameter_c undefined;
    EXPECT_EQ(undefined.findListValue("AB"), 0);
    Parameter_c numberWithoutList = number(0, 10, 0.0f);
    EXPECT_EQ(numberWithoutList.findListValue("AB"), 0);
}

TEST(ParameterList, UndefinedParameterIgnoresListText) {
    Parameter_c p;
    p.setListText("anything");
    EXPECT_EQ(p.getValue(), 0);
    EXPECT_EQ(p.getKind(), kParamUndefined);
}

// The definition has one width field for several meanings: decimals of a number, characters per
// entry of a list, and length of a float array. getReal must divide by a power of ten just for
// numbers: taken as 8 decimals, the list's value 1 would come out as 0.00000001.
TEST(ParameterList, WidthIsNoDecimalCount) {
    Parameter_c p;
    p.defineList("Mode", "", 0, 1, 8, 1, kCircular, nullptr);
    EXPECT_EQ(p.getReal(), 1.0f);
    ParameterDefinition d;
    p.getDefinition(d);
    EXPECT_EQ(d.width, 8);
    Parameter_c onOff;
    onOff.defineOnOff("Sw", 1);
    EXPECT_EQ(onOff.getReal(), 1.0f);
    Parameter_c floats;
    floats.defineFloatArray("F", 129);
    floats.getDefinition(d);
    EXPECT_EQ(d.width, 129);
}

TEST(ParameterList, EntryTextIsBounded) {
    char out[kTextSize];
    Parameter_c p;
    p.defineList("Mode", "", 0, 1, 8, 1, kCircular, nullptr);
    p.getListEntryText(out);
    EXPECT_STREQ(out, " Linear ");
    // The range allows 9 but the text has two entries, so reading at 9 * 8 = 72 would run far past
    // its 16 characters. The last entry is given instead.
    p.defineList("Mode", "", 0, 9, 8, 9, kCircular, nullptr);
    p.getListEntryText(out);
    EXPECT_STREQ(out, " Linear ");
    Parameter_c undefined;
    std::strcpy(out, "old");
    // With no list the buffer is still written: the old content has to give way to an empty text.
    undefined.getListEntryText(out);
    EXPECT_STREQ(out, "");
}

// ---------------------------------------------------------------------------------------------
// Definers and setters

TEST(ParameterDefine, DefaultIsClampedAndBecomesTheValue) {
    // One object is defined several times in a row. Each definer starts over with its own range
    // and default and sets the value to that default after clamping: 20 becomes 10, 5 and -3
    // become 1 and 0 for on/off, and 200 becomes 128 for the note.
    Parameter_c p;
    p.defineNumber("x", "", 0, 0, 10, 0, 20, 0);
    EXPECT_EQ(p.getValue(), 10);
    p.defineOnOff("Sw", 5);
    EXPECT_EQ(p.getValue(), 1);
    p.defineOnOff("Sw", -3);
    EXPECT_EQ(p.getValue(), 0);
    ParameterDefinition d;
    p.defineNote("Key", 0, 128, 0, 200);
    p.getDefinition(d);
    EXPECT_EQ(d.defaultValue, 128);
    EXPECT_TRUE(p.testFlags(kFlagNoteNames));
}

TEST(ParameterDefine, DefinitionBlockFollowsTheDefiner) {
    const char* const aliases[] = {"wwxxyyzz", nullptr};
    Parameter_c p;
    p.defineList("Mode", "", 2, 5, 2, 3, "aabbccdd", aliases);
    ParameterDefinition d;
    p.getDefinition(d);
    EXPECT_EQ(d.kind, kParamList);
    EXPECT_EQ(d.minimum, 2);
    EXPECT_EQ(d.maximum, 5);
    EXPECT_EQ(d.defaultValue, 3);
    EXPECT_STREQ(d.listText, "aabbccdd");
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.curve, 0.0f);

    // Redefining a list as a number must leave nothing of the list behind: its text pointer
    // becomes null, and width now holds the decimals.
    p.defineNumber("Cut", "Hz", 2.5f, -10, 10, 1, 0, 0);
    p.getDefinition(d);
    EXPECT_EQ(d.kind, kParamNumber);
    EXPECT_EQ(d.listText, nullptr);
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.curve, 2.5f);

    // For a text parameter listText carries the initial text, the one that reset() brings back.
    p.defineString("Path", true, false, "12 Tone Equal");
    p.getDefinition(d);
    EXPECT_STREQ(d.listText, "12 Tone Equal");

    Parameter_c undefinedByNullList;
    // Without a list text there are no entries to show or match, so the definition does not take
    // hold and the parameter stays undefined.
    undefinedByNullList.defineList("Mode", "", 0, 3, 2, 0, nullptr, nullptr);
    EXPECT_EQ(undefinedByNullList.getKind(), kParamUndefined);
}

// Decimals are limited to 0..8 and the divisor is 10 to that power. -3 acts as 0, so 5 stays 5; 1
// turns 4400 into 440; 12 acts as 8, so 123456789 becomes 1.23456789.
TEST(ParameterDefine, DecimalsAreClampedAndSetTheDivisor) {
    Parameter_c p;
    p.defineNumber("x", "", 0, 0, 10000, -3, 5, 0);
    EXPECT_EQ(p.getReal(), 5.0f);
    p.defineNumber("x", "", 0, 0, 10000, 1, 4400, 0);
    EXPECT_EQ(p.getReal(), 440.0f);
    p.defineNumber("x", "", 0, 0, INT32_MAX, 12, 123456789, 0);
    EXPECT_FLOAT_EQ(p.getReal(), 1.23456789f);
    ParameterDefinition d;
    p.getDefinition(d);
    EXPECT_EQ(d.width, 8);
}

TEST(ParameterDefine, DecibelRangeAndGain) {
    Parameter_c p;
    // The limits come in whole dB and are stored in fifths: 6 dB is 30 and -24 dB is -120. Minus
    // infinity takes one extra step below that, which makes the minimum -121.
    p.defineDecibel("Vol", -24, 6, 0, true);
    ParameterDefinition d;
    p.getDefinition(d);
    EXPECT_EQ(d.minimum, -121);
    EXPECT_EQ(d.maximum, 30);
    char unit[8];
    p.getLabel(unit, sizeof unit);
    EXPECT_STREQ(unit, "dB");
    EXPECT_EQ(p.getGain(), 1.0f);
    p.setValue(-121);
    // Exactly 0, not merely small: the extra step at the bottom is silence and is not computed
    // from the decibel formula.
    EXPECT_EQ(p.getGain(), 0.0f);
    EXPECT_TRUE(p.isAtInfinity());
    p.setValue(-120);
    // The gain is a constant raised to the stored value. 1.0233738 is the thirtieth root of 2, so
    // 30 steps of 0.2 dB double the gain, and -120 gives 2^-4 = 0.0625.
    EXPECT_NEAR(p.getGain(), std::pow(1.0233738, -120.0), 1e-6);
    p.setValue(30);
    EXPECT_NEAR(p.getGain(), 2.0, 1e-4); // 6 dB doubles

    Parameter_c plain;
    // Without the extra step the lowest value is an ordinary -24 dB, so its gain stays above 0 and
    // it does not count as infinite.
    plain.defineDecibel("Vol", -24, 6, -120, false);
    EXPECT_EQ(plain.getValue(), -120);
    EXPECT_GT(plain.getGain(), 0.0f);
    EXPECT_FALSE(plain.isAtInfinity());
    // A parameter that is no decibel has no gain and answers 0, whatever its value.
    EXPECT_EQ(number(0, 10, 0.0f, 5).getGain(), 0.0f);
}

TEST(ParameterDefine, SemitoneRatioAndOnFollowTheValue) {
    Parameter_c p;
    // The ratio is 2^(semitones / 12) and uses the value after the decimals are applied: 1200 with
    // two decimals is 12.00 semitones, one octave, so the ratio is 2.
    p.defineNumber("Pitch", "", 0, -2400, 2400, 2, 1200, 0); // 12.00 semitones
    EXPECT_NEAR(p.getSemitoneRatio(), 2.0f, 1e-5);
    EXPECT_TRUE(p.isOn());
    p.setValue(0);
    EXPECT_EQ(p.getSemitoneRatio(), 1.0f);
    EXPECT_FALSE(p.isOn());
    // From 1024 semitones on the ratio is 0 instead of a huge number. 1023 is still computed:
    // 2^85.25 is about 4.6e25.
    Parameter_c big = number(0, 2000, 0.0f, 1024);
    EXPECT_EQ(big.getSemitoneRatio(), 0.0f);
    big.setValue(1023);
    EXPECT_GT(big.getSemitoneRatio(), 1e25f);
}

TEST(ParameterSet, SetValueIsLimitedToMaxThenRaisedToMin) {
    Parameter_c p = number(-5, 5, 0.0f);
    p.setValue(100);
    EXPECT_EQ(p.getValue(), 5);
    p.setValue(-100);
    EXPECT_EQ(p.getValue(), -5);
    // The order of the two limits decides what an inverted range does: 5 is first lowered to the
    // maximum 0 and then raised to the minimum 10. Swapping them would give 0.
    Parameter_c inverted = number(10, 0, 0.0f);
    inverted.setValue(5);
    EXPECT_EQ(inverted.getValue(), 10);
    p.increment(3);
    EXPECT_EQ(p.getValue(), -2);
    // From -2 the plain difference would be -2147483649, one below what an int32 holds. Wrapped
    // around, it would become a large positive number and land on the maximum 5 instead of -5.
    p.decrement(INT32_MAX);
    EXPECT_EQ(p.getValue(), -5);
    p.increment(INT32_MAX);
    EXPECT_EQ(p.getValue(), 5);
}

TEST(ParameterSet, SetMaxLowersValueAndDefault) {
    Parameter_c p;
    p.defineNumber("x", "", 0, 0, 10, 0, 8, 0);
    p.setMax(-1); // below min: ignored
    ParameterDefinition d;
    p.getDefinition(d);
    EXPECT_EQ(d.maximum, 10);
    // Value and default are both 8 and must both come down to 5, or a later reset() would leave
    // the range.
    p.setMax(5);
    p.getDefinition(d);
    EXPECT_EQ(d.maximum, 5);
    EXPECT_EQ(d.defaultValue, 5);
    EXPECT_EQ(p.getValue(), 5);
    // A maximum equal to the minimum is accepted, unlike one below it. The range is then empty, so
    // the position is 0.
    p.setMax(0);
    EXPECT_EQ(p.getValue(), 0);
    EXPECT_EQ(p.getNormalized(), 0.0f);
}

TEST(ParameterSet, ListMaxStaysOnTheLastEntry) {
    Parameter_c p;
    p.defineList("Mode", "", 3, 3, 8, 3, kCircular, nullptr);
    // The list has two entries starting at value 3, so the highest useful maximum is 3 + 2 - 1 =
    // 4. Anything beyond would name values without a text.
    p.setMax(50);
    ParameterDefinition d;
    p.getDefinition(d);
    EXPECT_EQ(d.maximum, 4);
    p.setValue(50);
    EXPECT_EQ(p.getValue(), 4);
    EXPECT_EQ(display(p), " Linear ");
}

TEST(ParameterSet, SetMinAndReplaceListText) {
    Parameter_c p;
    p.defineNumber("x", "", 0, 0, 10, 0, 2, 0);
    p.setMin(20); // above max: ignored
    p.setMin(4);
    EXPECT_EQ(p.getValue(), 4);
    // Lowering the minimum widens the range but leaves the value where the earlier setMin(4)
    // pushed it. That the new limit holds is seen when -3 can be set.
    p.setMin(-3);
    EXPECT_EQ(p.getValue(), 4);
    p.setValue(-3);
    EXPECT_EQ(p.getValue(), -3);

    Parameter_c list;
    list.defineList("M", "", 0, 3, 2, 0, "aabbccdd", nullptr);
    list.setMin(-1); // a list only raises its minimum
    ParameterDefinition d;
    list.getDefinition(d);
    EXPECT_EQ(d.minimum, 0);
    // The text is shifted along with the minimum: "aa" and "bb" drop out, so value 2 now shows the
    // entry it had before, "cc". The entry index stays value - minimum.
    list.setMin(2); // the entries below the new minimum are gone
    EXPECT_EQ(list.getValue(), 2);
    EXPECT_EQ(display(list), "cc");
    list.setValue(3);
    EXPECT_EQ(display(list), "dd");

    // The maximum follows from the text, 1 + 5 - 1 = 5. The value 3 is still in range and stays,
    // but it now names entry 2 of the new text, "rr".
    list.replaceListText(1, "ppqqrrsstt"); // five entries from 1
    list.getDefinition(d);
    EXPECT_EQ(d.minimum, 1);
    EXPECT_EQ(d.maximum, 5);
    EXPECT_EQ(list.getValue(), 3);
    EXPECT_EQ(display(list), "rr");
    Parameter_c notAList = number(0, 10, 0.0f);
    // On anything but a list the call does nothing, so the minimum stays 0 rather than becoming 1.
    notAList.replaceListText(1, "ppqq");
    notAList.getDefinition(d);
    EXPECT_EQ(d.minimum, 0);
}

TEST(ParameterSet, SetDefaultOnlyInsideTheRange) {
    Parameter_c p = number(0, 10, 0.0f);
    // A default outside the range is ignored, not clamped: after reset() the value is the old
    // default 0, not 10.
    p.setDefault(11);
    p.setValue(7);
    p.reset();
    EXPECT_EQ(p.getValue(), 0);
    p.setDefault(6);
    p.reset();
    EXPECT_EQ(p.getValue(), 6);
}

TEST(ParameterText, StoredTextsAreCutTo319) {
    Parameter_c p;
    p.defineString("Name", false, false, nullptr);
    const std::string longText(1000, 'q');
    // 1000 characters are cut to kParamTextMax, which still leaves room for the terminating zero
    // in the buffer read below.
    p.setString(longText.c_str());
    char out[kTextSize];
    p.getString(out);
    EXPECT_EQ(std::string(out), std::string(kParamTextMax, 'q'));
    p.setString(nullptr);
    p.getString(out);
    EXPECT_STREQ(out, "");
    Parameter_c unrelated = number(0, 10, 0.0f, 3);
    // A number does not parse text, so "7" leaves the value at 3.
    unrelated.setString("7");
    EXPECT_EQ(unrelated.getValue(), 3);
    std::strcpy(out, "old");
    // Even a parameter that holds no text writes to the buffer, so a caller does not go on with
    // stale content.
    unrelated.getString(out);
    EXPECT_STREQ(out, "");
}

TEST(ParameterText, ResetBringsBackTheInitialText) {
    Parameter_c p;
    p.defineString("Path", true, false, "12 Tone Equal");
    p.setString("/tmp/a.tun");
    p.reset();
    char out[kTextSize];
    p.getString(out);
    EXPECT_STREQ(out, "12 Tone Equal");
    // Defined again without an initial text. reset() must now give an empty text, not the "12 Tone
    // Equal" of the earlier definition.
    p.defineString("Cmd", false, false, nullptr);
    p.setString("/tmp/a.tun");
    p.reset();
    p.getString(out);
    EXPECT_STREQ(out, "");
}

TEST(ParameterText, NamesLabelsAndCopiesRespectTheirLength) {
    Parameter_c p;
    char out[16];
    std::strcpy(out, "old");
    // A length of 0 leaves the buffer alone, while a real length writes an empty name even for an
    // undefined parameter.
    p.getName(out, 0);
    EXPECT_STREQ(out, "old");
    p.getName(out, sizeof out);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(p.getNamePtr(), "");
    std::strcpy(out, "old");
    // Differs from getName: with no unit to copy, the buffer keeps its content, so a caller that
    // needs an empty text has to clear it beforehand.
    p.getLabel(out, sizeof out); // no unit: untouched
    EXPECT_STREQ(out, "old");

    p.defineNumber("Cutoff", "Hz", 0, 0, 10, 0, 0, 0);
    p.getName(out, 5);
    EXPECT_STREQ(out, "Cuto");
    EXPECT_STREQ(p.getNamePtr(), "Cutoff");
    // Writes nothing for a negative length, so the buffer still holds the cut name from above.
    p.getLabel(out, -1);
    EXPECT_STREQ(out, "Cuto");
    p.getLabel(out, sizeof out);
    EXPECT_STREQ(out, "Hz");

    std::strcpy(out, "old");
    copyString(out, "abc", 0);
    EXPECT_STREQ(out, "old");
    copyString(out, "abc", 1);
    EXPECT_STREQ(out, "");
    copyString(out, nullptr, 4);
    EXPECT_STREQ(out, "");
    copyString(out, "abcdef", 4);
    EXPECT_STREQ(out, "abc");

    // A cut never keeps part of a UTF-8 character; bytes that are no UTF-8 are cut as bytes.
    const struct {
        const char* text;
        // Counts the terminating zero, so size - 1 bytes of text fit. The four-byte character
        // after "a" needs 1 + 4 + 1 = 6, and any smaller size drops it whole. Bytes of the form
        // 10xxxxxx continue a character just when a matching lead byte stands before them; in the
        // row with five \x80 bytes there is none, so the cut falls at the plain byte limit.
        int32_t size;
        const char* kept;
    } cuts[] = {
        {"a\xC3\xA4", 3, "a"},          // "ä" needs bytes 1 and 2
        {"a\xC3\xA4", 4, "a\xC3\xA4"},  // fits whole
        {"a\xE2\x82\xAC", 4, "a"},      // a three-byte character, cut after 2 of it
        {"a\xF0\x9F\x8E\xB5!", 3, "a"}, // a four-byte character, cut after 1, 2 or 3 of it
        {"a\xF0\x9F\x8E\xB5!", 4, "a"},
        {"a\xF0\x9F\x8E\xB5!", 5, "a"},
        {"a\xF0\x9F\x8E\xB5!", 6, "a\xF0\x9F\x8E\xB5"},
        {"ab\x80\x80\x80\x80\x80", 6, "ab\x80\x80\x80"}, // no character to keep whole
        {"\xE9t\xE9", 3, "\xE9t"},                       // Latin-1: no byte continues another
        {"ab\xB0", 3, "ab"},               // Latin-1's degree sign after a whole character
        {"a\xC3\xA4\x80", 4, "a\xC3\xA4"}, // a stray byte after a whole character
        {"\xC3\xA4", 2, ""},               // room for one byte of it
    };
    for (const auto& c : cuts) {
        copyString(out, c.text, c.size);
        EXPECT_STREQ(out, c.kept) << c.text << " in " << c.size;
    }
}

TEST(ParameterFloats, IndexIsClampedAndResetZeroes) {
    Parameter_c p;
    p.defineFloatArray("F", 4);
    EXPECT_EQ(p.getFloatCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(p.getFloat(i), 0.0f);
    // Indices are clamped for writing and reading alike: with four floats, -5 writes element 0 and
    // 99 writes element 3.
    p.setFloat(-5, 1.5f);
    p.setFloat(99, 9.5f);
    p.setFloat(2, 2.5f);
    EXPECT_EQ(p.getFloat(0), 1.5f);
    EXPECT_EQ(p.getFloat(3), 9.5f);
    EXPECT_EQ(p.getFloat(-1), 1.5f);
    EXPECT_EQ(p.getFloat(1000), 9.5f);
    EXPECT_EQ(p.getFloatArray()[2], 2.5f);
    p.reset();
    EXPECT_EQ(p.getFloat(3), 0.0f);
    // The count must drop to 2 with the new array, since it is the limit that indices are clamped
    // to.
    p.defineFloatArray("F", 2); // replaces the old array
    EXPECT_EQ(p.getFloatCount(), 2);

    // Without an array there is no element to clamp to, so writing is ignored, reading gives 0 and
    // the pointer is null.
    Parameter_c none = number(0, 1, 0.0f);
    none.setFloat(0, 1.0f);
    EXPECT_EQ(none.getFloat(0), 0.0f);
    EXPECT_EQ(none.getFloatArray(), nullptr);
}

TEST(ParameterFloats, CopiesOwnTheirArrays) {
    Parameter_c a;
    a.defineFloatArray("F", 3);
    a.setFloat(1, 4.0f);
    Parameter_c b(a);
    Parameter_c c;
    // The assignment target already owns a longer array. It must take over the source's count of 3
    // along with its values, not keep its own 8.
    c.defineFloatArray("G", 8);
    c = a;
    EXPECT_NE(b.getFloatArray(), a.getFloatArray());
    EXPECT_NE(c.getFloatArray(), a.getFloatArray());
    EXPECT_EQ(b.getFloat(1), 4.0f);
    EXPECT_EQ(c.getFloatCount(), 3);
    // Writing to one copy must not show in the other. Sharing the pointer would also mean that two
    // destructors release one array.
    b.setFloat(1, 5.0f);
    EXPECT_EQ(a.getFloat(1), 4.0f);
    const Parameter_c& same = c;
    // Assignment to itself, reached through a reference. An operator that released its own array
    // before copying would lose the 4.0 here.
    c = same;
    EXPECT_EQ(c.getFloat(1), 4.0f);
}

TEST(ParameterFlags, ClearKeepsSixteenBits) {
    Flags_c f;
    EXPECT_FALSE(f.test(0xFFFFFFFFu));
    // Sets bits 0, 1 and 16. Clearing bit 0 keeps at most the lower 16 bits, so bit 16 disappears
    // too and 2 is left. Flags above bit 15 therefore do not survive any clear.
    f.set(0x10003u);
    EXPECT_TRUE(f.test(0x10000u));
    f.clear(1);
    EXPECT_FALSE(f.test(0x10000u));
    EXPECT_FALSE(f.test(1));
    // test() asks whether at least one bit of the mask is set: bit 0 is gone, bit 1 is enough.
    EXPECT_TRUE(f.test(2 | 1));

    Flags128_c wide;
    wide.set(0);
    wide.set(127);
    // 128 and -1 lie outside the 128 bits and must be ignored. Wrapped or shifted into the array,
    // they would set some other bit or write past its end.
    wide.set(128);
    wide.set(-1);
    EXPECT_TRUE(wide.test(0));
    EXPECT_TRUE(wide.test(127));
    EXPECT_FALSE(wide.test(64));
    EXPECT_FALSE(wide.test(128));
    wide.clear(127);
    EXPECT_FALSE(wide.test(127));

    // A new text starts out empty, and its last position, kParamTextMax, is zero as well, so a
    // text of full length is still terminated.
    NormString_c name;
    EXPECT_EQ(name.text[0], 0);
    EXPECT_EQ(name.text[kParamTextMax], 0);
}

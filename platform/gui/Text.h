// The toolkit's fonts and the text library behind them.
//
// One family, DejaVu Sans found through fontconfig, in pixel sizes (never points, so the
// screen's DPI setting changes nothing). Font 3 fits a 13-pixel text box and font 4 an 11- and
// a 10-pixel one; the other ids of the toolkit's numbering fall back to the nearer of the two.
#pragma once

#include <string>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace gui {

enum CFontId {
    kSystemFont = 0,
    kNormalFontVeryBig = 1,
    kNormalFontBig = 2,
    kNormalFont = 3,
    kNormalFontSmall = 4,
    kNormalFontSmaller = 5,
    kNormalFontVerySmall = 6,
    kSymbolFont = 7,
};

inline constexpr const char* kFontFamily = "DejaVu Sans";
inline constexpr int kNormalFontPixels = 10;
inline constexpr int kSmallFontPixels = 9;

int fontPixelSize(int fontId);

// The text as valid UTF-8: each invalid byte becomes U+FFFD. A null text is empty.
std::string validUtf8(const char* text);

// A text context on this thread's own font map, with fixed rendering options (grey
// antialiasing, slight hinting, hinted metrics) so that text draws the same whatever the
// desktop's settings. The caller owns the reference (g_object_unref).
PangoContext* createTextContext();

// A new description of the family in the font's pixel size (pango_font_description_free).
PangoFontDescription* createFontDescription(int fontId);

} // namespace gui

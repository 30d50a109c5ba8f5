// Drawing helpers of the artwork generator: colours, rectangles, text through pango and the
// recurring shapes of the panel (display wells, raised buttons, plates, knob scales, screws).
#pragma once

#include <cairo.h>

#include <string>

namespace art {

struct Rgb {
    double r, g, b;
};

constexpr Rgb rgb8(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Left and top inclusive, width and height in pixels, as the editor places its controls.
struct Rect {
    double x, y, w, h;
    double right() const { return x + w; }
    double bottom() const { return y + h; }
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
};

namespace palette {
// The colour in which the editor draws its menu and display texts; the panel's labels use it too.
constexpr Rgb kText = rgb8(204, 219, 237);
constexpr Rgb kTextDim = rgb8(128, 143, 162);
constexpr Rgb kPanelTop = rgb8(54, 63, 76);
constexpr Rgb kPanelBottom = rgb8(40, 47, 58);
constexpr Rgb kSection = rgb8(33, 39, 48);
constexpr Rgb kSectionEdge = rgb8(70, 81, 96);
constexpr Rgb kRule = rgb8(78, 90, 106);
constexpr Rgb kWell = rgb8(14, 18, 24);
constexpr Rgb kWellShadow = rgb8(5, 7, 10);
constexpr Rgb kWellLight = rgb8(84, 96, 112);
constexpr Rgb kButtonTop = rgb8(88, 100, 116);
constexpr Rgb kButtonBottom = rgb8(58, 67, 80);
constexpr Rgb kButtonEdge = rgb8(16, 20, 26);
constexpr Rgb kAccent = rgb8(240, 160, 64);
constexpr Rgb kAccentDark = rgb8(84, 58, 30);
constexpr Rgb kScale = rgb8(118, 132, 150);
constexpr Rgb kLabelBox = rgb8(226, 231, 238);
} // namespace palette

enum class Align { Left, Centre, Right };

struct Font {
    double px;
    bool bold = false;
    double spacing = 0; // extra pixels between letters
};

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0);
void fillRect(cairo_t* cr, Rect r, Rgb c);
void roundedRect(cairo_t* cr, Rect r, double radius);

// Text laid out by pango in DejaVu Sans, capitals centred on the box's vertical middle.
void drawText(cairo_t* cr, const std::string& text, Rect box, Font font, Rgb colour, Align align);
double textWidth(cairo_t* cr, const std::string& text, Font font);
// Fails unless fontconfig gives DejaVu Sans itself for the panel's family (not a substitute).
bool panelFontAvailable(std::string& found);

// A recessed well under a menu or display: dark, shadow at the top left, light at the bottom right.
void drawWell(cairo_t* cr, Rect r);
// A raised key with a face gradient; `lit` brightens the face.
void drawKey(cairo_t* cr, Rect r, bool lit = false);
// A plate that a click flips to the other panel: slightly raised, framed, with corner screws.
void drawPlate(cairo_t* cr, Rect r);
void drawScrew(cairo_t* cr, double cx, double cy, double radius, double slotAngle);
// The scale printed around a knob: dots from -150 to +180 degrees from straight up.
void drawKnobScale(cairo_t* cr, Rect knob);
// A round lamp of the given colour, lit or dark.
void drawLamp(cairo_t* cr, double cx, double cy, double radius, Rgb colour, bool lit);

} // namespace art

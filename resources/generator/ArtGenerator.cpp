// Draws the panel and control artwork of the editor and writes it as PNG files, together with a
// C++ source that embeds the same bytes in the plug-in. Run by the build:
//   kovra_artgen <output folder>
// writes <folder>/NN-name.png for every shipped image, <folder>/KovraImages.cpp, and
// <folder>/preview/ with the panels as a player sees them (controls drawn over the panel).
#include "resources/generator/Layout.h"
#include "resources/generator/Paint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace art {
namespace {

using Bytes = std::vector<unsigned char>;

// Paints each shipped image with cairo, encodes it as PNG in memory, and writes the bytes both as
// a file and as a C++ array that can be looked up by id. run drives this: it checks the font,
// renders the list of Image records, decodes the control images for the previews and writes the
// C++ source last. Controls with several states are drawn as equal cells in one image, and the
// panel leaves some of their places bare. Whoever shows them must cut the cells at the sizes used
// here.
struct Image {
    int id;
    const char* name;
    int width, height;
    std::function<void(cairo_t*)> draw;
};

const Font kLabelFont{8.5};
// The LFO's menus leave only a narrow margin for their labels.
const Font kSmallLabelFont{7.5};
const Font kTitleFont{8, true, 1.2};
const Font kKeyFont{7, true};

// ---------------------------------------------------------------------------------------------
// Panel ground

// Brushed metal: a vertical gradient under faint horizontal strokes of varying strength. The
// strokes come from a fixed-seed generator, so every build draws the same panel.
void drawGround(cairo_t* cr, int width, int height) {
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, height);
    const Rgb top = palette::kPanelTop, bottom = palette::kPanelBottom;
    cairo_pattern_add_color_stop_rgb(ground, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(ground, 1, bottom.r, bottom.g, bottom.b);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_set_source(cr, ground);
    cairo_fill(cr);
    cairo_pattern_destroy(ground);

    uint32_t seed = 0x4b6f7672u;
    auto next = [&seed] {
        // A linear congruential generator, wrapping at 32 bits. Its low bits repeat after short
        // periods, so the lowest 8 are dropped; the remaining 24 divided by 2^24 give a value from
        // 0 up to, but not including, 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int y = 0; y < height; ++y) {
        // Each row takes two values, strength first and shade second. Adding, dropping or swapping
        // a draw changes the pattern of the whole panel. A strength of 0.5 gives an opacity of
        // 0.0175.
        const double strength = next();
        const bool light = next() < 0.5;
        setColour(cr, light ? rgb8(255, 255, 255) : rgb8(0, 0, 0), 0.035 * strength);
        cairo_rectangle(cr, 0, y, width, 1);
        cairo_fill(cr);
    }
    // The panel's edge: a light line at the top, a dark one at the bottom.
    fillRect(cr, {0, 0, double(width), 1}, rgb8(96, 108, 124));
    fillRect(cr, {0, height - 1.0, double(width), 1}, rgb8(14, 17, 22));
}

void drawSection(cairo_t* cr, const Section& s) {
    const Rect r = s.rect;
    // The edge colour fills a shape half a pixel larger than the rectangle and the section colour
    // one half a pixel smaller, which leaves a one-pixel frame. For x = 10 and w = 100 the outer
    // shape spans 9.5 to 110.5 and the inner one 10.5 to 109.5.
    roundedRect(cr, {r.x - 0.5, r.y - 0.5, r.w + 1, r.h + 1}, 4);
    setColour(cr, palette::kSectionEdge);
    cairo_fill(cr);
    roundedRect(cr, {r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1}, 3.5);
    setColour(cr, palette::kSection);
    cairo_fill(cr);
    if (!s.title)
        return;
    const Rect titleBox{r.x + 7, r.y + 2, r.w - 14, 11};
    drawText(cr, s.title, titleBox, kTitleFont, palette::kText, Align::Left);
    // A rule runs on from the title to the frame's right side.
    const double end = titleBox.x + textWidth(cr, s.title, kTitleFont) + 5;
    // A title that reaches almost across gets no rule, which also keeps the width from going
    // negative. With the right side at 200 and end at 120.4, the rule starts at 120 and is 73
    // wide, so it stops at 193. Rounding keeps it on whole pixels, where it stays sharp.
    if (end < r.right() - 8)
        fillRect(cr,
                 {std::round(end), std::round(titleBox.cy()), std::round(r.right() - 7 - end), 1},
                 palette::kRule);
}

// ---------------------------------------------------------------------------------------------
// Keys with symbols

void drawTriangle(cairo_t* cr, Rect key, bool up) {
    const double cx = key.cx(), cy = key.cy();
    const double half = 3.5, rise = 2.5;
    if (up) {
        // The triangle is moved half a pixel towards its tip: the base lies at cy + 2 and the tip
        // at cy - 3. Its centre of area is nearer the base, so without the shift it would sit 0.83
        // pixels off the middle of the key instead of 0.33.
        cairo_move_to(cr, cx - half, cy + rise - 0.5);
        cairo_line_to(cr, cx + half, cy + rise - 0.5);
        cairo_line_to(cr, cx, cy - rise - 0.5);
    } else {
        cairo_move_to(cr, cx - half, cy - rise + 0.5);
        cairo_line_to(cr, cx + half, cy - rise + 0.5);
        cairo_line_to(cr, cx, cy + rise + 0.5);
    }
    cairo_close_path(cr);
    setColour(cr, palette::kText);
    cairo_fill(cr);
}

// An open folder: the import of a program file.
void drawFolder(cairo_t* cr, Rect key) {
    // For a key on whole pixels the 3.5 puts the back's left and top strokes on pixel centres,
    // where a one-pixel line stays crisp instead of spreading over two rows.
    const double x = key.x + 3.5, y = key.y + 3.5;
    cairo_move_to(cr, x, y + 6);
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x + 3, y);
    cairo_line_to(cr, x + 4, y + 1);
    cairo_line_to(cr, x + 7, y + 1);
    cairo_line_to(cr, x + 7, y + 2.5);
    // Starts a second subpath for the front flap. The cairo_close_path below closes only this one,
    // so the back of the folder stays an open line.
    cairo_move_to(cr, x, y + 6);
    cairo_line_to(cr, x + 1.5, y + 2.5);
    cairo_line_to(cr, x + 8.5, y + 2.5);
    cairo_line_to(cr, x + 7, y + 6);
    cairo_close_path(cr);
    setColour(cr, palette::kText);
    cairo_set_line_width(cr, 1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void drawLabelledKey(cairo_t* cr, Rect key, const char* text) {
    drawKey(cr, key);
    drawText(cr, text, key, kKeyFont, palette::kText, Align::Centre);
}

// ---------------------------------------------------------------------------------------------
// Control images

void drawKnobFrame(cairo_t* cr, double ox, double oy, double degrees) {
    // ox and oy are the top left corner of this frame's cell in the strip. The layers are painted
    // from back to front, so their order matters: each smaller disc leaves a ring of the one
    // beneath it showing.
    const double cx = ox + kKnobSize / 2.0, cy = oy + kKnobSize / 2.0;
    // Shadow cast down onto the panel.
    cairo_arc(cr, cx, cy + 1.2, 11.6, 0, 2 * M_PI);
    setColour(cr, rgb8(0, 0, 0), 0.45);
    cairo_fill(cr);
    // A dark skirt, then the body with light from above, then the cap.
    cairo_arc(cr, cx, cy, 11.2, 0, 2 * M_PI);
    setColour(cr, rgb8(18, 21, 26));
    cairo_fill(cr);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, cy - 10, 0, cy + 10);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.40, 0.44, 0.50);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.14, 0.16, 0.19);
    cairo_arc(cr, cx, cy, 10.2, 0, 2 * M_PI);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // The inner circle of the gradient lies up and to the left of the cap's centre, which puts the
    // highlight there and lets the cap darken towards its lower right.
    cairo_pattern_t* cap = cairo_pattern_create_radial(cx - 2.5, cy - 3, 0.5, cx, cy, 8);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.42, 0.46, 0.52);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.20, 0.23, 0.27);
    cairo_arc(cr, cx, cy, 7.6, 0, 2 * M_PI);
    cairo_set_source(cr, cap);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    cairo_arc(cr, cx, cy, 7.6, 0, 2 * M_PI);
    setColour(cr, rgb8(10, 12, 15), 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);

    // The pointer: a white line from near the centre over the skirt.
    const double a = degrees * M_PI / 180.0;
    // Angles count clockwise from straight up, and y grows downwards, hence the minus: 0 degrees
    // gives (0, -1), up, and 90 degrees gives (1, 0), right.
    const double sx = std::sin(a), sy = -std::cos(a);
    cairo_move_to(cr, cx + sx * 2.5, cy + sy * 2.5);
    // The line stops at the body's radius, but its round cap adds half the line width: 10.2 + 1 =
    // 11.2, exactly the edge of the skirt.
    cairo_line_to(cr, cx + sx * 10.2, cy + sy * 10.2);
    setColour(cr, rgb8(246, 248, 250));
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// Dividing by one less than the number of frames makes the last frame land on the end of the
// sweep. With 5 frames and a sweep of 270 degrees from -135, for example, the angles would be
// -135, -67.5, 0, 67.5 and 135.
double knobFrameAngle(int frame) {
    return kKnobStartDeg + kKnobSweepDeg * frame / (kKnobFrames - 1);
}

void drawKnobStrip(cairo_t* cr) {
    // Frames run down a column before the next column begins: with 10 rows, frame 23 would be in
    // column 2, row 3. writePreviews splits the frame number the same way. Columns times rows must
    // be at least kKnobFrames, or the last frames fall outside the image.
    for (int i = 0; i < kKnobFrames; ++i)
        drawKnobFrame(cr, kKnobSize * (i / kKnobRows), kKnobSize * (i % kKnobRows),
                      knobFrameAngle(i));
}

void drawMidiFace(cairo_t* cr, double oy, bool on) {
    // oy picks the cell: 0 for the idle face and kMidiFaceH for the lit one below it. The section
    // colour goes down first, so that whatever the key leaves uncovered matches the panel around
    // it.
    const Rect face{0, oy, kMidiFaceW, kMidiFaceH};
    fillRect(cr, face, palette::kSection);
    drawKey(cr, face, on);
    if (on) {
        // Learning or clearing is armed: the key glows amber.
        roundedRect(cr, {1, oy + 1, kMidiFaceW - 2, kMidiFaceH - 2}, 1.5);
        setColour(cr, palette::kAccent, 0.35);
        cairo_fill(cr);
    }
    drawText(cr, "MIDI", face, kKeyFont, on ? rgb8(255, 226, 180) : palette::kText, Align::Centre);
}

// The position in this list is the column in the image, and the loop below draws exactly four, so
// a new type needs changes in both places and in the image's width.
const char* const kFilterNames[] = {"LP12", "LP24", "BP12", "HP12"};

void drawFilterButtons(cairo_t* cr) {
    // The upper row holds the four released faces and the lower row the same four lit. A display
    // lays down the upper row and then covers one cell with the lit cell of the same column, as
    // writePreviews does.
    for (int row = 0; row < 2; ++row)
        for (int cell = 0; cell < 4; ++cell) {
            const bool on = row == 1;
            const Rect r{double(cell * kFilterCellW), double(row * kFilterCellH), kFilterCellW,
                         kFilterCellH};
            fillRect(cr, r, palette::kSection);
            const Rect key{r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1};
            drawKey(cr, key, on);
            if (on) {
                // A lit bar along the bottom of the chosen type.
                fillRect(cr, {key.x + 3, key.bottom() - 3.5, key.w - 6, 1.5}, palette::kAccent);
            }
            // The lit caption moves up one pixel to make room for the bar, which takes up the
            // space from 3.5 to 2 pixels above the key's lower edge.
            drawText(cr, kFilterNames[cell], {key.x, key.y - (on ? 1 : 0), key.w, key.h},
                     Font{6.5, true}, on ? rgb8(255, 224, 176) : palette::kText, Align::Centre);
        }
}

const char* const kGlideNames[] = {"OFF", "HELD", "ON", "BEND"};

void drawGlideButton(cairo_t* cr) {
    for (int state = 0; state < 4; ++state) {
        const Rect r{0, double(state * kGlideH), kGlideW, kGlideH};
        fillRect(cr, r, palette::kSection);
        // The key stops 1.5 pixels above the bottom of its cell but only 0.5 below the top, which
        // leaves a little more ground beneath it.
        const Rect key{r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 2};
        drawKey(cr, key, false);
        // The lamp only tells OFF from the rest; HELD, ON and BEND all light it and differ in
        // their captions alone.
        drawLamp(cr, key.x + 7, key.cy(), 2.2, palette::kAccent, state != 0);
        // The caption's box starts 12 pixels in, clear of the lamp, which ends at 7 + 2.2 = 9.2,
        // and stops 2 pixels before the right side.
        drawText(cr, kGlideNames[state], {key.x + 12, key.y, key.w - 14, key.h}, kKeyFont,
                 state != 0 ? rgb8(255, 224, 176) : palette::kText, Align::Centre);
    }
}

void drawChorusLamp(cairo_t* cr) {
    for (int state = 0; state < 2; ++state) {
        const double oy = state * kLampSize;
        fillRect(cr, {0, oy, kLampSize, kLampSize}, palette::kSection);
        // A dark disc slightly larger than the lamp leaves a rim of 0.7 pixels around it, in both
        // states.
        cairo_arc(cr, kLampSize / 2.0, oy + kLampSize / 2.0, 2.9, 0, 2 * M_PI);
        setColour(cr, rgb8(8, 10, 13));
        cairo_fill(cr);
        drawLamp(cr, kLampSize / 2.0, oy + kLampSize / 2.0, 2.2, rgb8(96, 200, 255), state == 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Main panel

void drawWordmark(cairo_t* cr, Rect box, double px, double spacing, Rgb colour) {
    drawText(cr, "KOVRA", box, Font{px, true, spacing}, colour, Align::Centre);
}

// Draws the parts of a control that never change, then its caption. Values, knob positions and lit
// faces are not part of the panel image.
void drawControl(cairo_t* cr, const Control& c) {
    const Rect r = c.rect;
    // There is no default case, so a compiler that checks switches over enums can report a new
    // Kind that nobody handled here.
    switch (c.kind) {
    case Kind::Knob:
        drawKnobScale(cr, r);
        break;
    case Kind::Menu:
    case Kind::Display:
        drawWell(cr, r);
        break;
    case Kind::PrevKey:
        drawKey(cr, r);
        drawTriangle(cr, r, true);
        break;
    case Kind::NextKey:
        drawKey(cr, r);
        drawTriangle(cr, r, false);
        break;
    case Kind::LoadKey:
        drawKey(cr, r);
        drawFolder(cr, r);
        break;
    case Kind::SaveKey:
    case Kind::GenKey:
        // Here the label is the text on the key itself. Such an entry needs LabelAt::None, or the
        // code after the switch prints the same words again beside the key.
        drawLabelledKey(cr, r, c.label);
        break;
    case Kind::PanelSwitch:
        drawPlate(cr, r);
        break;
    case Kind::MidiMenu:
    case Kind::FilterButtons:
    case Kind::GlideButton:
    case Kind::ChorusLamp:
        // Drawn by their own images; the panel leaves the section's ground under them.
        break;
    }
    if (!c.label)
        return;
    // A caption below gets a box 12 pixels wider on each side than the control, so longer words
    // stay centred under it. One on the left is right-aligned in a box that ends 3 pixels before
    // the control, as 60 - 57 = 3.
    if (c.at == LabelAt::Below)
        drawText(cr, c.label, {r.x - 12, r.bottom() + 2, r.w + 24, 11}, kLabelFont, palette::kText,
                 Align::Centre);
    else if (c.at != LabelAt::None)
        drawText(cr, c.label, {r.x - 60, r.y, 57, r.h},
                 c.at == LabelAt::LeftNarrow ? kSmallLabelFont : kLabelFont, palette::kText,
                 Align::Right);
}

// Horizontal grooves, 6 pixels apart, each a dark line over a light one.
void drawGrooves(cairo_t* cr, Rect area) {
    // Only the start of a groove is tested against the area. A height of 140 gives 24 grooves, the
    // last at 138 with its light line at 139, just inside; a height one more than a multiple of 6
    // would put the last light line one pixel below the area.
    for (double y = area.y; y < area.bottom(); y += 6) {
        fillRect(cr, {area.x, y, area.w, 1}, rgb8(12, 15, 19));
        fillRect(cr, {area.x, y + 1, area.w, 1}, rgb8(96, 108, 124));
    }
}

// Signal flow printed on the panel: both oscillators into the filter, as on hardware.
void drawSignalFlow(cairo_t* cr) {
    setColour(cr, palette::kRule);
    cairo_set_line_width(cr, 1);
    // From the middle of each oscillator's right side to a junction halfway to the filter, and
    // from there to the filter's left side at the height of the gap between the oscillators.
    const double x0 = kOsc1Box.right() + 0.5, x1 = kFilterBox.x - 1;
    // Rounding and adding a half puts a one-pixel line on pixel centres. With x0 = 200.5 and x1 =
    // 231 the middle is 215.75, which becomes 216.5, so the line covers exactly the column from
    // 216 to 217.
    const double xj = std::round((x0 + x1) / 2) + 0.5;
    const double y1 = std::round(kOsc1Box.cy()) + 0.5, y2 = std::round(kOsc2Box.cy()) + 0.5;
    const double ym = std::round((kOsc1Box.bottom() + kOsc2Box.y) / 2) + 0.5;
    // One bracket-shaped path joins both oscillators, then a separate branch leaves from the
    // junction, and a single stroke draws them together.
    cairo_move_to(cr, x0, y1);
    cairo_line_to(cr, xj, y1);
    cairo_line_to(cr, xj, y2);
    cairo_line_to(cr, x0, y2);
    cairo_move_to(cr, xj, ym);
    // The line ends 4 pixels before the tip, just inside the arrow head, whose base is at 5. Taken
    // to the tip, its square end would blunt the point.
    cairo_line_to(cr, x1 - 4, ym);
    cairo_stroke(cr);
    cairo_move_to(cr, x1, ym);
    cairo_line_to(cr, x1 - 5, ym - 3);
    cairo_line_to(cr, x1 - 5, ym + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Filling the arrow head cleared the path. Had it not, cairo would join this dot to it with a
    // line.
    cairo_arc(cr, xj, ym, 2, 0, 2 * M_PI);
    cairo_fill(cr);
}

// Later steps paint over earlier ones: ground, sections, headings, controls, then the printed
// signal flow and the plates. Moving the ground or the sections further down would hide what is
// drawn before them.
void drawMainPanel(cairo_t* cr) {
    drawGround(cr, kPanelWidth, kPanelHeight);
    for (const Section& s : kMainSections)
        drawSection(cr, s);
    // Headings use the Section record only for its title and place; they get no frame, because
    // drawSection is not called for them.
    for (const Section& h : kMainHeads)
        drawText(cr, h.title, h.rect, kTitleFont, palette::kText, Align::Centre);
    for (const Control& c : kMainControls)
        drawControl(cr, c);
    // The matrix controls are not in kMainControls. They are made here from one list of columns
    // repeated for each row, so a change to a column reaches all rows at once.
    for (int row = 0; row < kMatrixRows; ++row) {
        const double y = kMatrixTop + kMatrixRowH * row;
        for (const MatrixColumn& col : kMatrixColumns)
            drawControl(cr, {col.kind, {col.x, y, col.w, kMatrixRowH}, nullptr, LabelAt::None});
        // Rows count from 0 in the code but from 1 on the panel.
        drawText(cr, std::to_string(row + 1), {kMatrixNumberX, y, kMatrixNumberW, kMatrixRowH},
                 kLabelFont, palette::kTextDim, Align::Right);
    }
    drawSignalFlow(cr);

    // The two plates that flip to the back panel carry the maker's and the instrument's names.
    const Rect name = kNamePlate, maker = kMakerPlate;
    drawWordmark(cr, {name.x, name.y + 4, name.w, 26}, 20, 8, palette::kText);
    drawText(cr, "FREE", {name.x, name.y + 29, name.w, 10}, Font{6.5, true, 4}, palette::kAccent,
             Align::Centre);
    drawText(cr, "TERVANE", maker, Font{11, true, 7}, palette::kText, Align::Centre);
    drawText(cr, "TWO-OSCILLATOR SYNTHESIZER", {maker.x, maker.y - 20, maker.w, 12},
             Font{7.5, true, 2.2}, palette::kTextDim, Align::Centre);

    // A cheek on the right-hand side, grooved like the end of a rack unit.
    const Rect cheek{673, 4, 46, 274};
    drawPlate(cr, cheek);
    // The grooves keep 12 pixels from either side of the cheek, 22 from its top and 20 from its
    // bottom (42 - 22).
    drawGrooves(cr, {cheek.x + 12, cheek.y + 22, cheek.w - 24, cheek.h - 42});
}

// ---------------------------------------------------------------------------------------------
// Back panel

void drawBackPanel(cairo_t* cr) {
    drawGround(cr, kPanelWidth, kPanelHeight);
    drawPlate(cr, kBackSwitches[0]);
    drawWordmark(cr, {70, 20, 300, 36}, 26, 14, palette::kText);
    drawText(cr, "TWO-OSCILLATOR SYNTHESIZER", {70, 52, 300, 12}, Font{7.5, false, 1.5},
             palette::kTextDim, Align::Centre);

    // The words are shifted right within the plate, starting 14 pixels in, to balance the arrow,
    // which takes up the 6 pixels from the same point.
    drawPlate(cr, kBackSwitches[1]);
    const Rect back = kBackSwitches[1];
    drawText(cr, "MAIN PANEL", {back.x + 14, back.y, back.w - 20, back.h}, kTitleFont,
             palette::kText, Align::Centre);
    // An arrow pointing back, left of the words.
    const double ay = back.cy() + 0.5, ax = back.x + 14;
    cairo_move_to(cr, ax, ay);
    cairo_line_to(cr, ax + 6, ay - 4);
    cairo_line_to(cr, ax + 6, ay + 4);
    cairo_close_path(cr);
    setColour(cr, palette::kText);
    cairo_fill(cr);

    // The version text goes on a light label; the editor writes it in black.
    drawText(cr, "VERSION", {kVersionBox.x - 12, kVersionBox.y - 13, kVersionBox.w + 24, 11},
             Font{6.5, true, 0.8}, palette::kTextDim, Align::Centre);
    // Painted before the label and one pixel larger all round, so all that stays visible of it is
    // a thin dark frame.
    fillRect(cr, {kVersionBox.x - 1, kVersionBox.y - 1, kVersionBox.w + 2, kVersionBox.h + 2},
             rgb8(20, 24, 30));
    fillRect(cr, kVersionBox, palette::kLabelBox);

    // The rating plate of the instrument.
    const Rect plate{252, 162, 220, 56};
    drawPlate(cr, plate);
    drawText(cr, "KOVRA FREE", {plate.x, plate.y + 12, plate.w, 14}, Font{11, true, 3},
             palette::kText, Align::Centre);
    drawText(cr, "TERVANE", {plate.x, plate.y + 32, plate.w, 12}, Font{7, true, 3},
             palette::kTextDim, Align::Centre);
    // Vents on either side of the plate.
    drawGrooves(cr, {40, 120, 170, 140});
    drawGrooves(cr, {514, 120, 170, 140});
    // One screw in each corner, 14 pixels in from both edges. The last argument is worked out from
    // the position, 0.7 + 0.14 + 0.28 = 1.12 at the top left, so the screws need not look alike.
    for (double x : {14.0, kPanelWidth - 14.0})
        for (double y : {14.0, kPanelHeight - 14.0})
            drawScrew(cr, x, y, 4, 0.7 + x * 0.01 + y * 0.02);
}

// ---------------------------------------------------------------------------------------------
// Output

Bytes renderPng(int width, int height, const std::function<void(cairo_t*)>& draw) {
    // A new ARGB32 surface is fully transparent, so pixels that draw leaves alone stay transparent
    // in the PNG. If cairo cannot make the surface, the calls on it do nothing and the result is
    // empty, which run treats as a failure.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    Bytes png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            // cairo delivers the file in pieces, so each is appended. The vector arrives through
            // the closure pointer because a lambda passed as a C callback cannot capture anything.
            auto* out = static_cast<Bytes*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

bool writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing before the check matters: buffered bytes may reach the disk only now, so a full disk
    // may not show up until this point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "kovra_artgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Builds the text of a source file with one array per image, a table of them and the lookup
// function declared in Resources.h. The arrays are named after their ids, so two images with the
// same id would produce source that does not compile.
std::string embeddedSource(const std::vector<std::pair<int, Bytes>>& images) {
    std::string s;
    s += "// Generated by kovra_artgen (resources/generator): the artwork's PNG files. Do not "
         "edit.\n";
    s += "#include \"resources/Resources.h\"\n\nnamespace {\n\n";
    // Large enough for one byte's text: a space, 0x, two digits and a comma make 6 characters,
    // plus the terminator.
    char hex[8];
    for (const auto& [id, png] : images) {
        s += "const unsigned char image" + std::to_string(id) + "[] = {";
        for (size_t i = 0; i < png.size(); ++i) {
            // Starts a new line before every twentieth byte, including the first, so the data
            // begins below the brace.
            if (i % 20 == 0)
                s += "\n   ";
            std::snprintf(hex, sizeof hex, " 0x%02x,", png[i]);
            s += hex;
        }
        s += "\n};\n\n";
    }
    s += "const KovraImage images[] = {\n";
    for (const auto& entry : images) {
        const std::string name = "image" + std::to_string(entry.first);
        // For id 5 this writes {5, image5, sizeof image5}. sizeof gives the byte count because
        // image5 is an array in the same source, not a pointer.
        s += "    {" + std::to_string(entry.first) + ", " + name + ", sizeof " + name + "},\n";
    }
    s += "};\n\n} // namespace\n\n";
    s += "const KovraImage* kovraFindImage(int id) {\n"
         "    for (const KovraImage& image : images)\n"
         "        if (image.id == id)\n"
         "            return &image;\n"
         "    return nullptr;\n"
         "}\n";
    return s;
}

// Turns PNG bytes back into a surface that the caller must destroy. On bad data cairo returns a
// surface in an error state rather than null.
cairo_surface_t* decode(const Bytes& png) {
    struct Reader {
        const Bytes* bytes;
        size_t at;
    } reader{&png, 0};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            // A request for more than is left fails as a whole, so at never passes the end of the
            // data.
            if (r->at + length > r->bytes->size())
                return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->bytes->data() + r->at, length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

// The main panel with controls in various states, and the back panel with its version text, as
// the editor will show them; for looking at, not shipped.
void writePreviews(const std::string& folder, cairo_surface_t* const* controls) {
    // controls holds the decoded images in a fixed order: knob strip, MIDI key, filter buttons,
    // glide button, chorus lamp. The indexes below rely on it.
    const auto compose = [&](cairo_t* cr) {
        drawMainPanel(cr);
        int frame = 0;
        const auto blit = [&](cairo_surface_t* image, Rect dst, double sx, double sy) {
            cairo_save(cr);
            cairo_rectangle(cr, dst.x, dst.y, dst.w, dst.h);
            cairo_clip(cr);
            // Places the image so that its point (sx, sy) falls on the corner of dst, and the clip
            // hides the neighbouring cells. To show the cell at sx = 30 at dst.x = 100, the
            // image's left edge goes to 70.
            cairo_set_source_surface(cr, image, dst.x - sx, dst.y - sy);
            cairo_paint(cr);
            cairo_restore(cr);
        };
        const Font entry{8};
        for (const Control& c : kMainControls) {
            const Rect r = c.rect;
            switch (c.kind) {
            case Kind::Knob: {
                // Steps on by 13 frames from knob to knob and wraps around, so that neighbouring
                // knobs show different positions.
                frame = (frame + 13) % kKnobFrames;
                blit(controls[0], r, kKnobSize * (frame / kKnobRows),
                     kKnobSize * (frame % kKnobRows));
                break;
            }
            case Kind::Menu:
                // The width of the menu picks the sample text: under 30 pixels a short footage,
                // over 100 a program name aligned left, and anything between a waveform.
                drawText(cr,
                         r.w < 30    ? "8'"
                         : r.w > 100 ? "Kovra Strings 2"
                                     : "Saw",
                         r, entry, palette::kText, r.w > 100 ? Align::Left : Align::Centre);
                break;
            case Kind::Display:
                drawText(cr, "0.00", r, entry, palette::kText, Align::Centre);
                break;
            case Kind::MidiMenu:
                blit(controls[1], r, 0, 0);
                break;
            case Kind::FilterButtons:
                blit(controls[2], r, 0, 0);
                // The second blit covers the second cell with its lit face from the lower row, so
                // LP24 appears chosen.
                blit(controls[2], {r.x + kFilterCellW, r.y, kFilterCellW, kFilterCellH},
                     kFilterCellW, kFilterCellH);
                break;
            case Kind::GlideButton:
                // One cell down is state 1, HELD.
                blit(controls[3], r, 0, kGlideH);
                break;
            case Kind::ChorusLamp:
                blit(controls[4], r, 0, kLampSize);
                break;
            default:
                break;
            }
        }
        for (int row = 0; row < kMatrixRows; ++row) {
            const double y = kMatrixTop + kMatrixRowH * row;
            // These x positions and widths are written out rather than taken from kMatrixColumns,
            // so a moved column must be followed here by hand. The row formula is the same as in
            // drawMainPanel.
            drawText(cr, "LFO 1", {419, y, 100, kMatrixRowH}, entry, palette::kText, Align::Left);
            drawText(cr, "-24:00", {523, y, 36, kMatrixRowH}, entry, palette::kText, Align::Centre);
            drawText(cr, "Filter Cutoff", {561, y, 100, kMatrixRowH}, entry, palette::kText,
                     Align::Left);
        }
    };
    Bytes main = renderPng(kPanelWidth, kPanelHeight, compose);
    writeFile(folder + "/main.png", main.data(), main.size());
    // Pixel-doubled, to judge the text and the small faces pixel by pixel.
    Bytes doubled = renderPng(2 * kPanelWidth, 2 * kPanelHeight, [&](cairo_t* cr) {
        // Enlarges the finished image instead of drawing again at double scale, which would render
        // finer text and hide how the real pixels look.
        cairo_surface_t* panel = decode(main);
        cairo_scale(cr, 2, 2);
        cairo_set_source_surface(cr, panel, 0, 0);
        // The filter belongs to the source pattern, and setting a source makes a new one, so this
        // must follow cairo_set_source_surface. Nearest keeps each pixel a plain 2 by 2 block.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_surface_destroy(panel);
    });
    writeFile(folder + "/main-2x.png", doubled.data(), doubled.size());
    // The control faces side by side, four times their size, on the section ground.
    Bytes sheet = renderPng(4 * 340, 4 * 70, [&](cairo_t* cr) {
        // Filled before scaling, so this size is in real pixels, while everything after it is in
        // units of 4.
        fillRect(cr, {0, 0, 4 * 340, 4 * 70}, palette::kSection);
        cairo_scale(cr, 4, 4);
        double x = 4;
        for (int i = 0; i < 5; ++i) {
            cairo_surface_t* image = controls[i];
            const int w = cairo_image_surface_get_width(image);
            // The sheet is 70 units high with a margin of 2 above and below, so taller images such
            // as a long strip show only their top 66 rows.
            const int h = std::min(cairo_image_surface_get_height(image), 66);
            cairo_save(cr);
            cairo_rectangle(cr, x, 2, w, h);
            cairo_clip(cr);
            cairo_set_source_surface(cr, image, x, 2);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_restore(cr);
            x += w + 8;
        }
    });
    writeFile(folder + "/controls-4x.png", sheet.data(), sheet.size());
    Bytes back = renderPng(kPanelWidth, kPanelHeight, [](cairo_t* cr) {
        drawBackPanel(cr);
        drawText(cr, "3.0.1", kVersionBox, Font{8}, rgb8(0, 0, 0), Align::Centre);
    });
    writeFile(folder + "/back.png", back.data(), back.size());
}

int run(const std::string& folder) {
    std::string family;
    // Checked before anything is drawn, because fontconfig quietly substitutes another font when
    // this one is missing, and the text would then come out with different shapes and widths.
    // family receives the name that was found, for the message.
    if (!panelFontAvailable(family)) {
        std::fprintf(stderr,
                     "kovra_artgen: fontconfig gives \"%s\" for DejaVu Sans; install "
                     "fonts-dejavu-core\n",
                     family.c_str());
        return 1;
    }
    // The id is the key for kovraFindImage and the name serves only the file on disk. Each size
    // must agree with what its function draws: anything beyond it is cut off, and anything short
    // of it stays transparent.
    const Image shipped[] = {
        {1, "01-main-panel", kPanelWidth, kPanelHeight, drawMainPanel},
        {4, "04-midi-menu", kMidiFaceW, 2 * kMidiFaceH,
         [](cairo_t* cr) {
             drawMidiFace(cr, 0, false);
             drawMidiFace(cr, kMidiFaceH, true);
         }},
        {5, "05-knob-strip", kKnobColumns * kKnobSize, kKnobRows * kKnobSize, drawKnobStrip},
        {8, "08-filter-type", 4 * kFilterCellW, 2 * kFilterCellH, drawFilterButtons},
        {10, "10-glide-mode", kGlideW, 4 * kGlideH, drawGlideButton},
        {12, "12-chorus-light", kLampSize, 2 * kLampSize, drawChorusLamp},
        {25, "25-back-panel", kPanelWidth, kPanelHeight, drawBackPanel},
    };
    std::vector<std::pair<int, Bytes>> images;
    for (const Image& image : shipped) {
        Bytes png = renderPng(image.width, image.height, image.draw);
        // The first image that comes out empty or cannot be written ends the run with 1, before
        // any C++ source is produced.
        if (png.empty() || !writeFile(folder + "/" + image.name + ".png", png.data(), png.size()))
            return 1;
        images.emplace_back(image.id, std::move(png));
    }

    // Returns a reference into images, which no longer grows at this point. Asking for an id that
    // is not in the list is a mistake in this program, so it aborts.
    const auto pngOf = [&](int id) -> const Bytes& {
        for (const auto& entry : images)
            if (entry.first == id)
                return entry.second;
        std::abort();
    };
    // The order is the one writePreviews expects, not the order of the ids.
    cairo_surface_t* controls[] = {decode(pngOf(5)), decode(pngOf(4)), decode(pngOf(8)),
                                   decode(pngOf(10)), decode(pngOf(12))};
    // The result is ignored because the folder usually exists after the first build. Only this
    // last level is created; the output folder itself must already be there. A preview that cannot
    // be written prints a message but does not change the exit code.
    mkdir((folder + "/preview").c_str(), 0777);
    writePreviews(folder + "/preview", controls);
    for (cairo_surface_t* s : controls)
        cairo_surface_destroy(s);

    // Written last, once all the image files are in place. Its success alone decides the exit code
    // from here on.
    const std::string source = embeddedSource(images);
    return writeFile(folder + "/KovraImages.cpp", source.data(), source.size()) ? 0 : 1;
}

} // namespace
} // namespace art

// Exits with 2 for a wrong number of arguments, 1 when the font is missing or an image or the
// source cannot be written, and 0 on success, so the build can tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kovra_artgen <output folder>\n");
        return 2;
    }
    return art::run(argv[1]);
}

// Drawing helpers of the artwork generator.
#include "resources/generator/Paint.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>

namespace art {

namespace {

// Paints text and raised or recessed shapes onto a cairo context the caller passes in, in that
// context's own coordinates. Text goes through one layout builder, so what is measured and what is
// drawn come from the same font, spacing and hinting. The shapes are stacks of fills in which a
// later one covers part of an earlier one, so the order of the fills makes the frames and edges.
// The shape functions leave the colour they last set in the context, while text drawing saves and
// restores it.
constexpr const char* kFamily = "DejaVu Sans";

// The size is absolute, in pixels times PANGO_SCALE, so it does not depend on a screen resolution
// as a size in points would: 10 px is passed as 10240. The caller owns the result and must free
// it.
PangoFontDescription* describe(Font font) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFamily);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, font.px * PANGO_SCALE);
    return desc;
}

// Grey antialiasing with light hinting: crisp stems at 100 % without the colour fringes of
// subpixel rendering, which would be wrong on any screen but the one it was made for.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, Font font) {
    // The caller owns the returned layout and releases it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The options were changed on the layout's context behind its back; pango must be told, or the
    // layout may go on using results from the old options.
    pango_layout_context_changed(layout);

    PangoFontDescription* desc = describe(font);
    pango_layout_set_font_description(layout, desc);
    // The layout took its own copy, so the description can go at once.
    pango_font_description_free(desc);
    if (font.spacing != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        // The list takes over the attribute, which by default spans the whole text. The conversion
        // to pango units cuts off fractions: a spacing of 0.5 px becomes 512.
        pango_attr_list_insert(attrs,
                               pango_attr_letter_spacing_new(int(font.spacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // The length is in bytes, not letters, as pango expects for UTF-8.
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

} // namespace

void setColour(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void fillRect(cairo_t* cr, Rect r, Rgb c) {
    setColour(cr, c);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_fill(cr);
}

// Only builds the path; the caller fills it. The arcs run clockwise from the top right corner, and
// cairo joins each to the end of the one before with a straight line, which gives the sides. The
// radius must not exceed half the shorter side, or the corners overlap.
void roundedRect(cairo_t* cr, Rect r, double radius) {
    const double k = radius;
    // Without a new sub-path, a current point left in the context would be joined to the first arc
    // by a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right() - k, r.y + k, k, -M_PI / 2, 0);
    cairo_arc(cr, r.right() - k, r.bottom() - k, k, 0, M_PI / 2);
    cairo_arc(cr, r.x + k, r.bottom() - k, k, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + k, r.y + k, k, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

double textWidth(cairo_t* cr, const std::string& text, Font font) {
    PangoLayout* layout = makeLayout(cr, text, font);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Letter spacing is added after the last letter too; it is no part of the word.
    return logical.width - font.spacing;
}

// Nothing is clipped or wrapped to the box: a text wider than it overhangs, on both sides alike
// when centred and to the left when right-aligned.
void drawText(cairo_t* cr, const std::string& text, Rect box, Font font, Rgb colour, Align align) {
    PangoLayout* layout = makeLayout(cr, text, font);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    // The same width as textWidth gives, so alignment goes by the letters and not by the trailing
    // space.
    const double width = logical.width - font.spacing;
    double x = box.x;
    if (align == Align::Centre)
        x = box.x + (box.w - width) / 2;
    else if (align == Align::Right)
        x = box.right() - width;
    // DejaVu's capitals stand 0.73 em tall: the baseline goes where they sit centred.
    const double baseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    const double capHeight = 0.73 * font.px;
    // The baseline is rounded to a whole pixel, not the layout's top, so the feet of the letters
    // stay sharp. For a box at y 10, 16 high, with a 10 px font: 10 + (16 + 7.3) / 2 = 21.65, so
    // the baseline lands on 22 and the top is that less the layout's own baseline offset.
    const double top = std::round(box.y + (box.h + capHeight) / 2) - baseline;
    cairo_save(cr);
    setColour(cr, colour);
    cairo_move_to(cr, std::round(x), top);
    pango_cairo_show_layout(cr, layout);
    // Showing the layout leaves a current point; the next arc must not join it with a line.
    cairo_new_path(cr);
    // The path is not part of what cairo saves, so restoring alone would not have dropped the
    // current point.
    cairo_restore(cr);
    g_object_unref(layout);
}

// Loads the font through the same description the drawing uses and compares the family that came
// back. `found` names the substitute when the check fails, and keeps its old content when no font
// could be loaded.
bool panelFontAvailable(std::string& found) {
    // The default map belongs to pango and is not released here, unlike the context made from it.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = describe(Font{10});
    PangoFont* font = pango_font_map_load_font(map, context, desc);
    pango_font_description_free(desc);
    bool ok = false;
    if (font) {
        PangoFontDescription* got = pango_font_describe(font);
        const char* family = pango_font_description_get_family(got);
        // The name belongs to `got`, so it is copied before that is freed.
        found = family ? family : "";
        ok = found == kFamily;
        pango_font_description_free(got);
        g_object_unref(font);
    }
    g_object_unref(context);
    return ok;
}

// Three nested fills, each leaving a strip of the one below. With x 10 and width 100 the light
// spans 9.5 to 111, the shadow 9.5 to 110 and the well 10.5 to 110: the shadow shows one pixel at
// the left, the light one pixel at the right. The same holds vertically.
void drawWell(cairo_t* cr, Rect r) {
    // Light edge one pixel out at the bottom and right, shadow at the top and left.
    setColour(cr, palette::kWellLight, 0.55);
    cairo_rectangle(cr, r.x - 0.5, r.y - 0.5, r.w + 1.5, r.h + 1.5);
    cairo_fill(cr);
    setColour(cr, palette::kWellShadow);
    cairo_rectangle(cr, r.x - 0.5, r.y - 0.5, r.w + 0.5, r.h + 0.5);
    cairo_fill(cr);
    fillRect(cr, {r.x + 0.5, r.y + 0.5, r.w - 0.5, r.h - 0.5}, palette::kWell);
}

void drawKey(cairo_t* cr, Rect r, bool lit) {
    const Rgb top = lit ? rgb8(120, 134, 152) : palette::kButtonTop;
    const Rgb bottom = lit ? rgb8(84, 96, 112) : palette::kButtonBottom;
    // The edge is a full shape that the face, inset by one pixel, then covers, leaving a one-pixel
    // frame.
    roundedRect(cr, r, 2);
    setColour(cr, palette::kButtonEdge);
    cairo_fill(cr);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, r.y + 1, 0, r.bottom() - 1);
    cairo_pattern_add_color_stop_rgb(face, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(face, 1, bottom.r, bottom.g, bottom.b);
    roundedRect(cr, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, 1.5);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so this drops only ours.
    cairo_pattern_destroy(face);
    // A highlight along the top edge.
    setColour(cr, rgb8(255, 255, 255), lit ? 0.30 : 0.18);
    cairo_rectangle(cr, r.x + 2, r.y + 1, r.w - 4, 1);
    cairo_fill(cr);
}

void drawScrew(cairo_t* cr, double cx, double cy, double radius, double slotAngle) {
    cairo_pattern_t* head =
        cairo_pattern_create_radial(cx - radius * 0.4, cy - radius * 0.4, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgb(head, 0, 0.62, 0.66, 0.71);
    cairo_pattern_add_color_stop_rgb(head, 1, 0.27, 0.30, 0.35);
    // The arc starts without a new sub-path, so the context must come without a current point; the
    // fills and strokes here leave none.
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_set_source(cr, head);
    // Keeps the circle as the path for the outline stroked below.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(head);
    setColour(cr, rgb8(12, 14, 18), 0.9);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // The slot reaches three quarters of the radius to either side: 1.65 px each way for a radius
    // of 2.2.
    const double dx = std::cos(slotAngle) * radius * 0.75;
    const double dy = std::sin(slotAngle) * radius * 0.75;
    cairo_move_to(cr, cx - dx, cy - dy);
    cairo_line_to(cr, cx + dx, cy + dy);
    setColour(cr, rgb8(20, 22, 26));
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

void drawPlate(cairo_t* cr, Rect r) {
    roundedRect(cr, r, 3);
    setColour(cr, palette::kButtonEdge);
    cairo_fill(cr);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, r.y, 0, r.bottom());
    cairo_pattern_add_color_stop_rgb(face, 0, 0.235, 0.270, 0.318);
    cairo_pattern_add_color_stop_rgb(face, 1, 0.165, 0.192, 0.231);
    roundedRect(cr, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, 2.5);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    setColour(cr, rgb8(255, 255, 255), 0.10);
    cairo_rectangle(cr, r.x + 3, r.y + 1, r.w - 6, 1);
    cairo_fill(cr);
    // Lower plates get no screws, as the upper and lower ones would crowd each other; at height 20
    // their centres are 10 px apart. The width is not checked.
    if (r.h >= 20) {
        const double inset = 5;
        drawScrew(cr, r.x + inset, r.y + inset, 2.2, 0.6);
        drawScrew(cr, r.right() - inset, r.y + inset, 2.2, 2.1);
        drawScrew(cr, r.x + inset, r.bottom() - inset, 2.2, 1.2);
        drawScrew(cr, r.right() - inset, r.bottom() - inset, 2.2, 0.2);
    }
}

void drawKnobScale(cairo_t* cr, Rect knob) {
    const double cx = knob.cx(), cy = knob.cy();
    const int steps = 10;
    for (int k = 0; k <= steps; ++k) {
        // Eleven dots, 33 degrees apart: k = 0 is at -150, k = 5 at 15 and k = 10 at 180, straight
        // down.
        const double deg = -150.0 + 330.0 * k / steps;
        const double a = deg * M_PI / 180.0;
        const bool end = k == 0 || k == steps;
        // The distance is fixed; the knob's rectangle gives only the centre.
        const double r = 14.5;
        // The angle runs clockwise from straight up with y growing downwards, hence sine for x and
        // minus cosine for y.
        const double x = cx + std::sin(a) * r, y = cy - std::cos(a) * r;
        cairo_arc(cr, x, y, end ? 1.1 : 0.75, 0, 2 * M_PI);
        setColour(cr, end ? palette::kText : palette::kScale, end ? 0.9 : 1.0);
        cairo_fill(cr);
    }
}

void drawLamp(cairo_t* cr, double cx, double cy, double radius, Rgb colour, bool lit) {
    if (lit) {
        cairo_pattern_t* glow =
            cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, 0, cx, cy, radius);
        cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0.96, 0.85);
        cairo_pattern_add_color_stop_rgb(glow, 0.45, colour.r, colour.g, colour.b);
        cairo_pattern_add_color_stop_rgb(glow, 1, colour.r * 0.7, colour.g * 0.7, colour.b * 0.7);
        cairo_set_source(cr, glow);
        cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    } else {
        cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
        setColour(cr, {colour.r * 0.28, colour.g * 0.28, colour.b * 0.28});
        cairo_fill(cr);
        // A faint reflection. Its far edge is about 0.42 + 0.35 = 0.77 of the radius from the
        // centre, so it stays inside the lamp.
        cairo_arc(cr, cx - radius * 0.3, cy - radius * 0.3, radius * 0.35, 0, 2 * M_PI);
        setColour(cr, rgb8(255, 255, 255), 0.12);
        cairo_fill(cr);
    }
}

} // namespace art

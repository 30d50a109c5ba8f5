// Fonts through pango and fontconfig, with one font map per thread: pango's maps are not shared
// across threads, and a plug-in may be drawn on more than one host thread over its life.
// fontconfig is loaded here, once, before the first font map: pango would otherwise load it
// on a thread of its own while this thread already reads it. It is never finalised: other
// users of the process may still hold it.
#include "platform/gui/Text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <mutex>

namespace gui {

namespace {

struct ThreadFontMap {
    PangoFontMap* map = nullptr;
    ~ThreadFontMap() {
        if (map)
            g_object_unref(map);
    }
};

PangoFontMap* threadFontMap() {
    static std::once_flag fontconfigLoaded;
    std::call_once(fontconfigLoaded, [] { FcInit(); });
    thread_local ThreadFontMap fontMap;
    if (!fontMap.map)
        fontMap.map = pango_cairo_font_map_new();
    return fontMap.map;
}

} // namespace

int fontPixelSize(int fontId) {
    return fontId <= kNormalFont ? kNormalFontPixels : kSmallFontPixels;
}

std::string validUtf8(const char* text) {
    if (!text)
        return {};
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string out(valid);
    g_free(valid);
    return out;
}

PangoContext* createTextContext() {
    PangoContext* context = pango_font_map_create_context(threadFontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    return context;
}

PangoFontDescription* createFontDescription(int fontId) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_absolute_size(desc, fontPixelSize(fontId) * PANGO_SCALE);
    return desc;
}

} // namespace gui

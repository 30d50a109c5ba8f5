// Fonts through pango and fontconfig, with one font map per thread: pango's maps are not shared
// across threads, and a plug-in may be drawn on more than one host thread over its life.
//
// The font maps read a fontconfig configuration of the toolkit's own that holds only the files
// of the family, found once through the system's configuration. The user's and the desktop's
// rules (antialiasing, hinting, substitutions) would otherwise change the panel's pixels.
// fontconfig is loaded here, once, before the first font map: pango would otherwise load it on a
// thread of its own while this thread already reads it. It is never finalised: other users of
// the process may still hold it.
#include "platform/gui/Text.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace gui {

namespace {

// Null when the family is not installed: the system's configuration then serves as it can.
FcConfig* loadFamilyConfig() {
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFontFamily));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* files = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfig* config = nullptr;
    for (int i = 0; files && i < files->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(files->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        if (!config)
            config = FcConfigCreate();
        if (config)
            FcConfigAppFontAddFile(config, file);
    }
    if (files)
        FcFontSetDestroy(files);
    return config;
}

// Made once and kept for the life of the process, like fontconfig's own configuration.
FcConfig* familyConfig() {
    static FcConfig* const config = loadFamilyConfig();
    return config;
}

struct ThreadFontMap {
    PangoFontMap* map = nullptr;
    ~ThreadFontMap() {
        if (map)
            g_object_unref(map);
    }
};

PangoFontMap* threadFontMap() {
    FcConfig* config = familyConfig();
    thread_local ThreadFontMap fontMap;
    if (!fontMap.map) {
        fontMap.map = pango_cairo_font_map_new();
        if (config && PANGO_IS_FC_FONT_MAP(fontMap.map))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap.map), config);
    }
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

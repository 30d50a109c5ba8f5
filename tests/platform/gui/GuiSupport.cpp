// The toolkit's test rigs, and the pinned font configuration of the whole test binary.
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace gui_test {

namespace {

std::map<int, std::vector<unsigned char>>& shelf() {
    static std::map<int, std::vector<unsigned char>> images;
    return images;
}

bool shelfSource(int id, const unsigned char** png, unsigned long* size) {
    auto it = shelf().find(id);
    if (it == shelf().end())
        return false;
    *png = it->second.data();
    *size = it->second.size();
    return true;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Fonts come only from the DejaVu folder, with no desktop or user settings (set before the
// first test touches fontconfig).
class PinnedFonts : public ::testing::Environment {
public:
    void SetUp() override { setenv("FONTCONFIG_FILE", KOVRA_GUI_FONTS_CONF, 1); }
};
[[maybe_unused]] ::testing::Environment* const pinnedFonts =
    ::testing::AddGlobalTestEnvironment(new PinnedFonts);

} // namespace
} // namespace gui_test

#if defined(__SANITIZE_THREAD__)
// glib, fontconfig, pango, harfbuzz and cairo are not built for ThreadSanitizer: it cannot see
// the futexes and atomics with which their allocators, pools and pango's font-matching threads
// hand memory to each other. Accesses made inside the first four are left out; cairo's pooled
// blocks are left out by their reports (cairo's own locks must stay visible). The toolkit's own
// accesses are still checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libpangoft2-1.0.so.0\n"
           "called_from_lib:libharfbuzz.so.0\n"
           "race:libcairo.so.2\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's font configuration lives as long as the process. fontconfig links the font
// records it holds by offsets rather than pointers, so the leak checker cannot see that they are
// still held, and would report them at exit; the library has no frame pointers, so its stacks
// end in it and can only be told by the library's name.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\n";
}
#endif

namespace gui_test {

std::vector<unsigned char> makeCellPng(int columns, int rows, int cellW, int cellH,
                                       const std::function<CColor(int, int)>& colour) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns * cellW, rows * cellH);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            const CColor k = colour(c, r);
            cairo_set_source_rgba(cr, k.red / 255.0, k.green / 255.0, k.blue / 255.0,
                                  k.alpha / 255.0);
            cairo_rectangle(cr, c * cellW, r * cellH, cellW, cellH);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(s, appendPng, &png);
    cairo_surface_destroy(s);
    return png;
}

CColor cellColour(int c, int r) {
    return CColor{static_cast<uint8_t>(40 + 50 * c), static_cast<uint8_t>(30 + 40 * r),
                  static_cast<uint8_t>(200 - 20 * c - 10 * r), 255};
}

ImageShelf::ImageShelf() : previous_(gui::CBitmap::getImageSource()) {
    shelf().clear();
    gui::CBitmap::setImageSource(shelfSource);
}

ImageShelf::~ImageShelf() {
    gui::CBitmap::setImageSource(previous_);
    shelf().clear();
}

void ImageShelf::put(int id, std::vector<unsigned char> png) {
    shelf()[id] = std::move(png);
}

void RecordingListener::valueChanged(gui::CDrawContext*, gui::CControl* control) {
    long current = -1;
    if (auto* menu = dynamic_cast<gui::COptionMenu*>(control))
        current = menu->getCurrent();
    calls.push_back({control, control->getValue(), current});
    if (also)
        also(control);
}

bool inkOutside(const gui::CDrawContext& ctx, const CRect& inside, const CColor& background) {
    for (int y = 0; y < ctx.getHeight(); ++y)
        for (int x = 0; x < ctx.getWidth(); ++x)
            if (!inside.pointInside(CPoint(x, y)) && !(ctx.getPixel(x, y) == background))
                return true;
    return false;
}

CRect inkBounds(const gui::CDrawContext& ctx, const CRect& area, const CColor& background) {
    CRect bounds;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (!(ctx.getPixel(x, y) == background))
                bounds = bounds.unionWith(CRect(x, y, x + 1, y + 1));
    return bounds;
}

bool near(const CColor& a, const CColor& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

std::string describe(const CColor& c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
           std::to_string(c.blue) + ", " + std::to_string(c.alpha) + ")";
}

void saveShot(const gui::CDrawContext& ctx, const std::string& name) {
    std::filesystem::create_directories(KOVRA_GUI_SHOTS_DIR);
    const std::string path = std::string(KOVRA_GUI_SHOTS_DIR) + "/" + name + ".png";
    cairo_surface_flush(ctx.getSurface());
    EXPECT_EQ(cairo_surface_write_to_png(ctx.getSurface(), path.c_str()), CAIRO_STATUS_SUCCESS);
}

void savePopupShot(gui::COptionMenuPopup& popup, const std::string& name) {
    CRect all;
    for (int i = 0; i < popup.levelCount(); ++i)
        all = all.unionWith(popup.level(i).rect);
    all.inset(-8, -8);
    gui::CDrawContext ctx(all.width(), all.height());
    ctx.setFillColor(CColor{70, 76, 88, 255});
    ctx.fillRect(CRect(0, 0, all.width(), all.height()));
    for (int i = 0; i < popup.levelCount(); ++i) {
        const CRect r = popup.level(i).rect;
        ctx.saveState();
        ctx.setOffset(CPoint(r.left - all.left, r.top - all.top));
        popup.drawLevel(i, &ctx);
        ctx.restoreState();
    }
    saveShot(ctx, name);
}

} // namespace gui_test

// The embedded artwork: every image the editor places decodes at the size its controls need, the
// ids it loads but never places are absent, and the images show what their controls rely on.
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Surface {
    cairo_surface_t* s = nullptr;
    Surface() = default;
    explicit Surface(cairo_surface_t* surface) : s(surface) {}
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() {
        if (s)
            cairo_surface_destroy(s);
    }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    bool hasAlpha() const { return cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32; }
    uint32_t pixel(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s);
        uint32_t p;
        std::memcpy(&p, row + 4 * size_t(x), 4);
        return hasAlpha() ? p : (p | 0xff000000u);
    }
    int alpha(int x, int y) const { return int(pixel(x, y) >> 24); }
    // Red, green and blue as they show over black (cairo stores them premultiplied).
    double luma(int x, int y) const {
        const uint32_t p = pixel(x, y);
        return 0.2126 * ((p >> 16) & 0xff) + 0.7152 * ((p >> 8) & 0xff) + 0.0722 * (p & 0xff);
    }
};

// Decodes an embedded image with cairo's PNG stream reader; a null surface when it does not.
std::unique_ptr<Surface> decode(int id) {
    const KovraImage* image = kovraFindImage(id);
    if (!image)
        return nullptr;
    struct Reader {
        const KovraImage* image;
        unsigned long at;
    } reader{image, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (length > r->image->size - r->at)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->image->png + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    return std::make_unique<Surface>(s);
}

// Relative luminance of an sRGB colour, for contrast ratios as readability guidelines use them.
double relativeLuminance(double r, double g, double b) {
    auto lin = [](double c) {
        c /= 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
double contrast(double la, double lb) {
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
double pixelLuminance(const Surface& s, int x, int y) {
    const uint32_t p = s.pixel(x, y);
    return relativeLuminance((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}

// The panel's text colour, in which the editor draws the menus' and displays' texts.
const double kTextLuminance = relativeLuminance(204, 219, 237);

TEST(ResourcesTest, EveryShippedImageDecodesAtItsSize) {
    struct Case {
        int id;
        int width, height; // 0: checked by the limits below instead
    };
    const Case cases[] = {
        {1, 724, 282}, {25, 724, 282}, {5, 125, 275}, {4, 30, 26},
        {8, 0, 0},     {10, 0, 0},     {12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto image = decode(c.id);
        ASSERT_TRUE(image) << "missing or not a PNG";
        if (c.width) {
            EXPECT_EQ(image->width(), c.width);
            EXPECT_EQ(image->height(), c.height);
        }
    }
    // Filter types: four cells across, an off row over an on row.
    const auto filter = decode(8);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->width() % 4, 0);
    EXPECT_EQ(filter->height() % 2, 0);
    // Glide mode: four states of at most 50 x 16 between the glide display and the knob.
    const auto glide = decode(10);
    ASSERT_TRUE(glide);
    EXPECT_EQ(glide->height() % 4, 0);
    EXPECT_LE(glide->width(), 50);
    EXPECT_LE(glide->height() / 4, 16);
    // Chorus light: two states in at most 6 x 12, beside the chorus knob.
    const auto light = decode(12);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->height() % 2, 0);
    EXPECT_LE(light->width(), 6);
    EXPECT_LE(light->height(), 12);
}

TEST(ResourcesTest, IdsLoadedButNeverPlacedAreNotShipped) {
    for (int id : {9, 11, 13, 20, 22, 23, 24, 0, -1, 2, 601}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(kovraFindImage(id), nullptr);
    }
}

// Frame i of the strip sits at column i / 11, row i mod 11, its pointer at -150 + 330 i / 54
// degrees from straight up, clockwise. The pointer is what stands out brightly on a ring round
// the knob's centre; its direction is the mean direction of those pixels.
TEST(ResourcesTest, KnobFramesPointAtTheirAngles) {
    const auto strip = decode(5);
    ASSERT_TRUE(strip);
    for (int frame : {0, 1, 11, 20, 27, 33, 44, 53, 54}) {
        SCOPED_TRACE(frame);
        const int ox = 25 * (frame / 11), oy = 25 * (frame % 11);
        double sx = 0, sy = 0;
        int bright = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) {
                const double dx = x + 0.5 - 12.5, dy = y + 0.5 - 12.5;
                const double r = std::hypot(dx, dy);
                if (r < 4.5 || r > 9.5 || strip->luma(ox + x, oy + y) < 170)
                    continue;
                sx += dx / r;
                sy += dy / r;
                ++bright;
            }
        ASSERT_GE(bright, 4) << "no pointer that stands out from the knob";
        const double found = std::atan2(sx, -sy) * 180.0 / M_PI;
        const double expected = -150.0 + 330.0 * frame / 54;
        EXPECT_LE(std::fabs(std::remainder(found - expected, 360.0)), 3.0)
            << "pointer found at " << found;
    }
}

// The menu face, the glide button and the chorus light are drawn without the panel under them.
TEST(ResourcesTest, FacesDrawnWithoutThePanelAreOpaque) {
    for (int id : {4, 10, 12}) {
        SCOPED_TRACE(id);
        const auto image = decode(id);
        ASSERT_TRUE(image);
        int transparent = 0;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                transparent += image->alpha(x, y) != 255;
        EXPECT_EQ(transparent, 0);
    }
}

// The opaque faces stand where the editor places them; their edges carry the panel's ground
// there, so that no seam shows round them.
TEST(ResourcesTest, OpaqueFacesMatchThePanelWhereTheyStand) {
    const auto panel = decode(1);
    ASSERT_TRUE(panel);
    struct Place {
        int id, x, y;
    };
    for (const Place& p : {Place{4, 429, 239}, Place{10, 587, 123}, Place{12, 531, 226}}) {
        SCOPED_TRACE(p.id);
        const auto face = decode(p.id);
        ASSERT_TRUE(face);
        EXPECT_NEAR(face->luma(0, 0), panel->luma(p.x, p.y), 6.0);
        EXPECT_NEAR(face->luma(face->width() - 1, 0), panel->luma(p.x + face->width() - 1, p.y),
                    6.0);
    }
}

// The editor writes the version in black into (387, 35)-(417, 45) of the back panel.
TEST(ResourcesTest, BackPanelVersionBoxIsLightBehindBlackText) {
    const auto back = decode(25);
    ASSERT_TRUE(back);
    const double black = relativeLuminance(0, 0, 0);
    for (int y = 35; y < 45; ++y)
        for (int x = 387; x < 417; ++x)
            ASSERT_GE(contrast(pixelLuminance(*back, x, y), black), 7.0) << x << ", " << y;
    // Outside the box the panel is dark: black text there would not read.
    EXPECT_LT(contrast(pixelLuminance(*back, 380, 60), black), 3.0);
}

// The filter buttons: four cells across, each with its own centred label, the on row unlike the
// off row in every cell.
TEST(ResourcesTest, FilterButtonsHoldFourCellsInTwoRows) {
    const auto image = decode(8);
    ASSERT_TRUE(image);
    const int cw = image->width() / 4, ch = image->height() / 2;
    for (int row = 0; row < 2; ++row)
        for (int cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE(testing::Message() << "row " << row << " cell " << cell);
            double sum = 0;
            int count = 0;
            for (int y = row * ch; y < (row + 1) * ch; ++y)
                for (int x = cell * cw; x < (cell + 1) * cw; ++x)
                    if (image->luma(x, y) > 160) {
                        sum += x;
                        ++count;
                    }
            ASSERT_GT(count, 10) << "no label in the cell";
            EXPECT_NEAR(sum / count, cell * cw + cw / 2.0, 3.0) << "label not centred in its cell";
        }
    for (int cell = 0; cell < 4; ++cell) {
        int differing = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = cell * cw; x < (cell + 1) * cw; ++x)
                differing += image->pixel(x, y) != image->pixel(x, y + ch);
        EXPECT_GT(differing, cw * ch / 10) << "cell " << cell << ": on looks like off";
    }
}

// Under every menu and display of the main panel lies a well, darker than the panel beside it,
// on which the editor's text colour reads.
TEST(ResourcesTest, MainPanelHasDarkWellsUnderMenusAndDisplays) {
    const auto panel = decode(1);
    ASSERT_TRUE(panel);
    struct Box {
        int x, y, w, h;
        int groundY; // a row of panel ground beside the box
    };
    const Box boxes[] = {
        {73, 20, 53, 11, 33},     {127, 36, 21, 11, 49},    {73, 140, 53, 11, 153},
        {431, 124, 45, 11, 137},  {417, 23, 106, 11, 20},   {417, 89, 106, 11, 102},
        {523, 89, 36, 11, 102},   {559, 89, 106, 11, 102},  {585, 139, 33, 11, 152},
        {298, 231, 122, 13, 245}, {298, 246, 122, 13, 261},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.x << ", " << b.y);
        double well = 0, ground = 0;
        for (int y = b.y + 1; y < b.y + b.h - 1; ++y)
            for (int x = b.x + 1; x < b.x + b.w - 1; ++x) {
                ASSERT_GE(contrast(pixelLuminance(*panel, x, y), kTextLuminance), 7.0)
                    << x << ", " << y;
                well += panel->luma(x, y) / ((b.w - 2) * (b.h - 2));
            }
        for (int x = b.x; x < b.x + b.w; ++x)
            ground += panel->luma(x, b.groundY) / b.w;
        EXPECT_LT(well + 8, ground) << "no well under the control";
    }
}

} // namespace

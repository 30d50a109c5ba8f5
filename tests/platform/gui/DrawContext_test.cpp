// The drawing context, text and bitmaps, checked pixel by pixel against what each call means.
#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <cstring>
#include <thread>

namespace {

using namespace gui;
using gui_test::describe;
using gui_test::near;

constexpr CColor kGround{10, 20, 30, 255};
constexpr CColor kInk{250, 240, 60, 255};

struct Canvas {
    CDrawContext ctx;
    Canvas(int w, int h) : ctx(w, h) {
        ctx.setFillColor(kGround);
        ctx.fillRect(CRect(0, 0, w, h));
    }
};

// Every pixel of the canvas: inside `r` it must be `in`, elsewhere the ground.
void expectOnly(const CDrawContext& ctx, const CRect& r, const CColor& in) {
    for (int y = 0; y < ctx.getHeight(); ++y)
        for (int x = 0; x < ctx.getWidth(); ++x) {
            const CColor want = r.pointInside(CPoint(x, y)) ? in : kGround;
            ASSERT_EQ(ctx.getPixel(x, y), want) << "at " << x << ", " << y;
        }
}

TEST(GuiGeometryTest, RightAndBottomEdgesAreExclusive) {
    const CRect panel(0, 0, 724, 282);
    EXPECT_EQ(panel.width(), 724);
    EXPECT_TRUE(panel.pointInside(CPoint(723, 281)));
    EXPECT_FALSE(panel.pointInside(CPoint(724, 0)));
    EXPECT_FALSE(panel.pointInside(CPoint(0, 282)));
    EXPECT_TRUE(CRect(0, 0, 10, 10).intersection(CRect(10, 0, 20, 10)).isEmpty())
        << "rectangles that only touch share no pixel";
    EXPECT_EQ(CRect::fromSize(387, 35, 30, 10), CRect(387, 35, 417, 45));
}

TEST(GuiDrawContextTest, FillFrameLineAndPointCoverExactlyTheirPixels) {
    {
        Canvas c(20, 12);
        c.ctx.setFillColor(kInk);
        c.ctx.fillRect(CRect(3, 2, 9, 7));
        expectOnly(c.ctx, CRect(3, 2, 9, 7), kInk);
    }
    {
        Canvas c(20, 12);
        c.ctx.setFrameColor(kInk);
        c.ctx.frameRect(CRect(3, 2, 9, 7));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool edge =
                    (x == 3 || x == 8 || y == 2 || y == 6) && x >= 3 && x <= 8 && y >= 2 && y <= 6;
                ASSERT_EQ(c.ctx.getPixel(x, y), edge ? kInk : kGround) << x << ", " << y;
            }
    }
    {
        Canvas c(20, 12);
        c.ctx.setFrameColor(kInk);
        c.ctx.drawLine(CPoint(2, 5), CPoint(11, 5)); // both end pixels belong to the line
        expectOnly(c.ctx, CRect(2, 5, 12, 6), kInk);
    }
    {
        Canvas c(20, 12);
        c.ctx.setFrameColor(kInk);
        c.ctx.drawLine(CPoint(7, 9), CPoint(7, 1));
        expectOnly(c.ctx, CRect(7, 1, 8, 10), kInk);
    }
    {
        Canvas c(20, 12);
        c.ctx.drawPoint(CPoint(19, 11), kInk);
        expectOnly(c.ctx, CRect(19, 11, 20, 12), kInk);
    }
}

TEST(GuiDrawContextTest, ClipAndOffsetLimitAndMoveTheDrawing) {
    Canvas c(30, 20);
    c.ctx.saveState();
    c.ctx.setOffset(CPoint(10, 5));
    c.ctx.setClipRect(CRect(0, 0, 6, 4)); // (10, 5)-(16, 9) on the surface
    EXPECT_EQ(c.ctx.getClipRect(), CRect(0, 0, 6, 4));
    c.ctx.saveState();
    c.ctx.setClipRect(CRect(-50, -50, 50, 50)); // a nested clip cannot widen the outer one
    c.ctx.setFillColor(kInk);
    c.ctx.fillRect(CRect(-5, -5, 40, 40));
    c.ctx.restoreState();
    c.ctx.restoreState();
    expectOnly(c.ctx, CRect(10, 5, 16, 9), kInk);
}

// Text: the ink stays inside the rectangle whatever the string; a bad string still draws and
// does not stop the next one.
TEST(GuiTextTest, InkStaysInsideItsRectangle) {
    const char* texts[] = {"Filter Cutoff", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                           "gjpqy|()",      "bad \xff\xfe name \xc3",
                           "\xe2\x82",      ""};
    for (const char* text : texts) {
        for (int align : {kLeftText, kCenterText, kRightText}) {
            for (bool opaque : {false, true}) {
                Canvas c(80, 30);
                const CRect box(12, 9, 60, 20);
                c.ctx.setFont(kNormalFont);
                c.ctx.setFontColor(kInk);
                c.ctx.setFillColor(CColor{90, 0, 0, 255});
                c.ctx.drawString(text, box, opaque, static_cast<CHoriTxtAlign>(align));
                EXPECT_FALSE(gui_test::inkOutside(c.ctx, box, kGround))
                    << "\"" << text << "\" align " << align;
                if (*text && !opaque) {
                    EXPECT_FALSE(gui_test::inkBounds(c.ctx, box, kGround).isEmpty())
                        << "\"" << text << "\" drew nothing";
                }
            }
        }
    }
}

// Counts the warnings of the text library (which logs structured messages); every other
// message goes on to the default writer. The writer can be set once per process.
int pangoComplaints() {
    static int complaints = 0;
    static const bool installed = [] {
        g_log_set_writer_func(
            [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
                for (gsize i = 0; i < n; ++i)
                    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0 &&
                        std::strcmp(static_cast<const char*>(fields[i].value), "Pango") == 0 &&
                        (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)))
                        ++complaints;
                return g_log_writer_default(level, fields, n, nullptr);
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
    return complaints;
}

TEST(GuiTextTest, InvalidUtf8IsReplacedNotDropped) {
    EXPECT_EQ(validUtf8("ok"), "ok");
    EXPECT_EQ(validUtf8(nullptr), "");
    EXPECT_EQ(validUtf8("a\xff"
                        "b"),
              "a\xef\xbf\xbd"
              "b");
    // The text library never sees the bad bytes: it would complain of each such string.
    const int before = pangoComplaints();
    Canvas c(120, 20);
    c.ctx.setFontColor(kInk);
    c.ctx.drawString("\xff\xff", CRect(0, 0, 60, 20), false, kLeftText);
    c.ctx.drawString("after", CRect(60, 0, 120, 20), false, kLeftText);
    EXPECT_GT(c.ctx.getStringWidth("x\xc3"), 0);
    EXPECT_EQ(pangoComplaints(), before);
    EXPECT_FALSE(gui_test::inkBounds(c.ctx, CRect(0, 0, 60, 20), kGround).isEmpty());
    EXPECT_FALSE(gui_test::inkBounds(c.ctx, CRect(60, 0, 120, 20), kGround).isEmpty());
}

// Font 3 fits the 13-pixel text boxes, font 4 the 11- and 10-pixel ones: a line with
// ascenders, descenders and brackets centred in such a box leaves no ink outside it.
TEST(GuiTextTest, FontsFitTheirBoxes) {
    struct Case {
        int font;
        int boxHeight;
    } cases[] = {{kNormalFont, 13}, {kNormalFontSmall, 11}, {kNormalFontSmall, 10}};
    for (const Case& k : cases) {
        Canvas c(100, 40);
        const CRect box(5, 10, 95, 10 + k.boxHeight);
        c.ctx.setFont(k.font);
        c.ctx.setFontColor(kInk);
        c.ctx.drawString("Hgjpqy|(x)", box, false, kLeftText);
        const CRect ink = gui_test::inkBounds(c.ctx, CRect(0, 0, 100, 40), kGround);
        EXPECT_TRUE(box.contains(ink)) << "font " << k.font << " in " << k.boxHeight << " px";
        EXPECT_GE(ink.height(), k.boxHeight - 3) << "the font should use the box";
    }
    EXPECT_NE(fontPixelSize(kNormalFont), fontPixelSize(kNormalFontSmall));
}

// Rendering rules in the user's or the desktop's fontconfig files (here: no antialiasing, full
// hinting, sub-pixel order) leave the toolkit's text as it was. Each thread has a font map of its
// own, so a thread started after the rules changed sees them if anything does.
TEST(GuiTextTest, TheUsersFontRulesChangeNoPixel) {
    auto render = [] {
        std::vector<CColor> pixels;
        std::thread([&] {
            CDrawContext ctx(120, 16);
            ctx.setFontColor(kInk);
            ctx.drawString("Fil-Env Release", CRect(0, 0, 120, 16), false, kLeftText);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 120; ++x)
                    pixels.push_back(ctx.getPixel(x, y));
        }).join();
        return pixels;
    };
    const std::vector<CColor> before = render();

    static const char* hostile = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
    <edit name="rgba" mode="assign"><const>rgb</const></edit>
  </match>
</fontconfig>)";
    FcConfig* original = FcConfigReference(nullptr);
    FcConfig* config = FcConfigCreate();
    ASSERT_TRUE(
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(hostile), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config));
    ASSERT_TRUE(FcConfigSetCurrent(config));
    FcConfigDestroy(config); // the current configuration holds it now
    const std::vector<CColor> after = render();
    FcConfigSetCurrent(original);
    FcConfigDestroy(original);
    EXPECT_TRUE(before == after);
}

TEST(GuiTextTest, AlignmentPlacesTheText) {
    const CRect box(0, 0, 100, 13);
    int lefts[3];
    for (int align : {kLeftText, kCenterText, kRightText}) {
        Canvas c(100, 13);
        c.ctx.setFontColor(kInk);
        c.ctx.drawString("Mix", box, false, static_cast<CHoriTxtAlign>(align));
        const CRect ink = gui_test::inkBounds(c.ctx, box, kGround);
        lefts[align] = ink.left;
        if (align == kCenterText) {
            EXPECT_LE(std::abs((ink.left + ink.right) - 100), 3) << "centred";
        }
        if (align == kRightText) {
            EXPECT_GE(ink.right, 97);
        }
    }
    EXPECT_LE(lefts[kLeftText], 2);
    EXPECT_LT(lefts[kLeftText], lefts[kCenterText]);
    EXPECT_LT(lefts[kCenterText], lefts[kRightText]);
}

class GuiBitmapTest : public ::testing::Test {
protected:
    gui_test::ImageShelf shelf;
    // 4 x 3 cells of 5 x 4 pixels: a 20 x 12 picture.
    void SetUp() override { shelf.put(7, gui_test::makeCellPng(4, 3, 5, 4, gui_test::cellColour)); }
};

TEST_F(GuiBitmapTest, DecodesAtItsSizeAndCountsReferences) {
    auto* b = new CBitmap(7);
    ASSERT_TRUE(b->isLoaded());
    EXPECT_EQ(b->getWidth(), 20);
    EXPECT_EQ(b->getHeight(), 12);
    b->remember();
    EXPECT_EQ(b->getNbReference(), 2);
    b->forget();
    b->forget();
}

TEST_F(GuiBitmapTest, MissingOrBrokenPicturesAreNotLoaded) {
    shelf.put(8, {0x89, 'P', 'N', 'G', 1, 2, 3});
    auto png = gui_test::makeCellPng(1, 1, 4, 4, gui_test::cellColour);
    png.resize(png.size() / 2);
    shelf.put(9, png);
    for (int id : {8, 9, 11}) {
        CBitmap b(id);
        EXPECT_FALSE(b.isLoaded()) << id;
        EXPECT_EQ(b.getWidth(), 0);
        Canvas c(10, 10);
        b.draw(&c.ctx, CRect(0, 0, 10, 10));
        expectOnly(c.ctx, CRect(), kGround);
    }
    CBitmap::setImageSource(nullptr);
    EXPECT_FALSE(CBitmap(7).isLoaded());
}

// Drawing from offset (5, 4) into (30, 10)-(40, 18) shows cells (1, 1), (2, 1), (1, 2), (2, 2)
// there and nothing anywhere else.
TEST_F(GuiBitmapTest, SubRectangleLandsWhereAsked) {
    CBitmap b(7);
    for (bool transparent : {false, true}) {
        Canvas c(60, 30);
        const CRect dest(30, 10, 40, 18);
        if (transparent)
            b.drawTransparent(&c.ctx, dest, CPoint(5, 4));
        else
            b.draw(&c.ctx, dest, CPoint(5, 4));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) {
                CColor want = kGround;
                if (dest.pointInside(CPoint(x, y)))
                    want = gui_test::cellColour((x - 30 + 5) / 5, (y - 10 + 4) / 4);
                ASSERT_EQ(c.ctx.getPixel(x, y), want) << x << ", " << y;
            }
    }
}

// A source rectangle reaching past the picture draws only the part that exists; the rest of
// the destination keeps what was there.
TEST_F(GuiBitmapTest, SourceRectanglesAreClippedToThePicture) {
    CBitmap b(7);
    struct Case {
        CPoint offset;
        CRect dest;
    } cases[] = {
        {{15, 8}, {0, 0, 20, 20}},    // from the last cell on: 5 x 4 pixels drawn
        {{-3, -2}, {10, 10, 20, 20}}, // starting before the picture
        {{25, 0}, {0, 0, 10, 10}},    // wholly beyond: nothing
    };
    for (const Case& k : cases) {
        Canvas c(40, 40);
        b.draw(&c.ctx, k.dest, k.offset);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const int sx = x - k.dest.left + k.offset.x, sy = y - k.dest.top + k.offset.y;
                CColor want = kGround;
                if (k.dest.pointInside(CPoint(x, y)) && sx >= 0 && sx < 20 && sy >= 0 && sy < 12)
                    want = gui_test::cellColour(sx / 5, sy / 4);
                ASSERT_EQ(c.ctx.getPixel(x, y), want)
                    << "offset " << k.offset.x << "," << k.offset.y << " at " << x << "," << y;
            }
    }
}

// A translucent picture composites over what is under it: out = src x a + under x (1 - a).
TEST_F(GuiBitmapTest, TranslucentPicturesCompositeOverTheBackground) {
    constexpr CColor glass{200, 100, 0, 96};
    shelf.put(20, gui_test::makeCellPng(1, 1, 6, 6, [&](int, int) { return glass; }));
    CBitmap b(20);
    Canvas c(6, 6);
    b.drawTransparent(&c.ctx, CRect(0, 0, 6, 6));
    const double a = glass.alpha / 255.0;
    const CColor want{static_cast<uint8_t>(glass.red * a + kGround.red * (1 - a) + 0.5),
                      static_cast<uint8_t>(glass.green * a + kGround.green * (1 - a) + 0.5),
                      static_cast<uint8_t>(glass.blue * a + kGround.blue * (1 - a) + 0.5), 255};
    EXPECT_TRUE(near(c.ctx.getPixel(3, 3), want, 2))
        << describe(c.ctx.getPixel(3, 3)) << " against " << describe(want);
}

TEST(GuiOffscreenTest, DrawnOffscreenCopiedWhereAsked) {
    COffscreenContext off(8, 6);
    off.setFillColor(kInk);
    off.fillRect(CRect(2, 1, 6, 4));
    Canvas c(30, 20);
    off.copyFrom(&c.ctx, CRect(10, 10, 18, 16));
    expectOnly(c.ctx, CRect(12, 11, 16, 14), kInk);
}

} // namespace

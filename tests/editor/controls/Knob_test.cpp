// Knobs: circular and linear dragging through the frame, the handle's place on its arc, the
// strip's frame for a value, and a strip knob drawn on the shipped panel, pixel for pixel.
#include "editor/controls/Knob.h"
#include "tests/editor/ControlRig.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <climits>
#include <cmath>
#include <limits>

namespace {

using namespace editor_test;
using gui::CBitmap;
using gui::CColor;
using gui::kLButton;
using gui::kShift;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The values a knob sent: the listener's "key=value" records, as numbers.
std::vector<float> sentValues(const RecordingListenerTr& l) {
    std::vector<float> out;
    for (const std::string& c : l.values()) {
        const size_t eq = c.find('=');
        if (eq != std::string::npos)
            out.push_back(std::stof(c.substr(eq + 1)));
    }
    return out;
}

// One press at `at`, released where it was: what the knob of (0, 0, 41, 41), centre (20, 20),
// sends from `pending` in circular mode. With an `origin` the knob sits that far from the
// corner of a panel that sits as far from the frame's, and `at` is taken from its own corner.
std::vector<float> clickKnob(float range, float startAngle, float pending, CPoint at,
                             CPoint origin = {}) {
    ControlRig rig;
    auto* panel = new gui::CViewContainer(CRect(origin.x, origin.y, 200, 200), rig.frame);
    rig.frame->addView(panel);
    auto* knob = new CKnobTr(CRect::fromSize(origin.x, origin.y, 41, 41), &rig.listener, 1, nullptr,
                             nullptr, range, startAngle);
    panel->addView(knob);
    knob->setValue(pending);
    rig.click(CPoint(at.x + 2 * origin.x, at.y + 2 * origin.y), kLButton);
    return sentValues(rig.listener);
}

TEST(KnobAngleTest, TheAngleAroundTheCentreGivesTheValue) {
    struct Case {
        float range, start, pending;
        CPoint at;
        std::vector<float> sent;
    } cases[] = {
        {300, 0, 0.2f, {20, 0}, {0.5f}},    // straight up is the middle
        {300, 0, 0.3f, {20, 20}, {}},       // the centre keeps the value
        {300, 0, 0.5f, {0, 20}, {0.2f}},    // 90 degrees anticlockwise
        {300, 0, 0.5f, {40, 20}, {0.8f}},   // 90 degrees clockwise
        {300, 0, 0.5f, {15, 40}, {0.f}},    // in the gap below, left half
        {300, 0, 0.5f, {25, 40}, {1.f}},    // in the gap below, right half
        {300, 90, 0.5f, {20, 0}, {0.8f}},   // the range turned a quarter on
        {300, 450, 0.5f, {20, 0}, {0.8f}},  // the same a turn further
        {300, -270, 0.5f, {20, 0}, {0.8f}}, // and a turn back
        {300, 0, 1.6f, {40, 20}, {0.8f}},   // from a value past the end: from the end
        {300, 0, 0.25f, {25, 40}, {}},      // a jump of 0.75 is refused
        {300, 0, 0.35f, {25, 40}, {1.f}},   // one of 0.65 is not
    };
    for (CPoint origin : {CPoint(0, 0), CPoint(50, 30)}) {
        for (const Case& k : cases) {
            const std::vector<float> sent = clickKnob(k.range, k.start, k.pending, k.at, origin);
            ASSERT_EQ(sent.size(), k.sent.size())
                << k.at.x << "," << k.at.y << " start " << k.start << " knob at " << origin.x;
            for (size_t i = 0; i < sent.size(); ++i)
                EXPECT_NEAR(sent[i], k.sent[i], 1e-4) << k.at.x << "," << k.at.y;
        }
    }
}

TEST(KnobAngleTest, AJumpAcrossTheGapIsRefusedUnlessTheKnobIsEndless) {
    EXPECT_TRUE(clickKnob(300, 0, 0.05f, {35, 38}).empty()) << "from 0.05 to the value-1 side";
    EXPECT_TRUE(clickKnob(300, 0, 0.95f, {5, 38}).empty()) << "from 0.95 to the value-0 side";
    const std::vector<float> endless = clickKnob(360, 0, 0.05f, {35, 38});
    ASSERT_EQ(endless.size(), 1u);
    EXPECT_GT(endless[0], 0.8f);
    EXPECT_TRUE(CKnobTr(CRect(), nullptr, 0, nullptr, nullptr, 360, 0).isEndless());
    EXPECT_TRUE(CKnobTr(CRect(), nullptr, 0, nullptr, nullptr, 359.995f, 0).isEndless());
    EXPECT_FALSE(CKnobTr(CRect(), nullptr, 0, nullptr, nullptr, 359.9f, 0).isEndless());
}

// A start angle that is not finite makes the whole angle NaN: the knob is made (the angle is
// not stepped into place turn by turn) and sends nothing; a range of 0 sends an end.
TEST(KnobAngleTest, ANonFiniteStartAngleSendsNothingAndARangeOf0SendsAnEnd) {
    for (float start : {kInf, -kInf, kNaN})
        EXPECT_TRUE(clickKnob(300, start, 0.5f, {20, 0}).empty()) << start;
    EXPECT_EQ(clickKnob(0, 0, 0.5f, {20, 0}), (std::vector<float>{1.f}));
}

TEST(KnobDragTest, LinearDraggingFollowsTheVerticalDistance) {
    struct Case {
        float range, pending;
        int toY;
        long modifiers;
        float sent;
    } cases[] = {
        {300, 0.5f, 40, 0, 0.75f},       // 60 of 240 pixels up
        {300, 0.5f, 40, kShift, 0.525f}, // ten times finer
        {300, 0.5f, 160, 0, 0.25f},      // down lowers
        {300, 0.5f, 400, 0, 0.f},        // clamped at the bottom
        {300, 0.9f, 52, 0, 1.f},         // clamped at the top
        {360, 0.9f, 52, 0, 0.1f},        // an endless knob wraps over 1
        {360, 0.1f, 148, 0, 0.9f},       // and under 0
        {300, kNaN, 40, 0, 0.25f},       // from a value that is not finite: from 0
        {300, 1.6f, 160, 0, 0.75f},      // from one past the end: from the end
    };
    for (const Case& k : cases) {
        ControlRig rig;
        auto* knob =
            new CKnobTr(CRect(0, 0, 41, 200), &rig.listener, 1, nullptr, nullptr, k.range, 0);
        rig.frame->addView(knob);
        knob->setCircularMode(false);
        knob->setValue(k.pending);
        const uint32_t t = fakeNow();
        rig.events.press(CPoint(20, 100), kLButton, t + 10);
        rig.events.move(CPoint(20, k.toY), kLButton | k.modifiers, t + 30);
        rig.events.release(CPoint(20, k.toY), 0, t + 50);
        rig.run();
        const std::vector<float> sent = sentValues(rig.listener);
        ASSERT_EQ(sent.size(), 1u) << k.pending << " to y " << k.toY;
        EXPECT_NEAR(sent[0], k.sent, 1e-4) << k.pending << " to y " << k.toY;
    }
}

TEST(KnobDragTest, ALockedModeKeepsItsDragging) {
    CKnobTr knob(CRect(), nullptr, 0, nullptr, nullptr, 300, 0);
    EXPECT_TRUE(knob.isCircular());
    knob.setCircularMode(false);
    knob.lockMode(true);
    knob.setCircularMode(true);
    EXPECT_FALSE(knob.isCircular());
}

// Pictures made here: every cell its own colour, so a drawn frame tells which cell it came from.
CColor stripColour(int column, int row) {
    return CColor{static_cast<uint8_t>(10 + 40 * column), static_cast<uint8_t>(row),
                  static_cast<uint8_t>(200 - row), 255};
}

// The handle sweeps 300 degrees clockwise from the lower left (0) over the top (0.5) to the
// lower right (1); a value outside the range, or not finite, draws at the nearer end or at 0,
// whether it came as channel 0's value or by its key.
TEST(KnobDrawTest, TheHandleSitsOnItsArc) {
    gui_test::ImageShelf shelf;
    shelf.put(300, gui_test::makeCellPng(1, 1, 5, 5, [](int, int) { return stripColour(3, 3); }));
    CBitmap* handle = new CBitmap(300);
    ASSERT_TRUE(handle->isLoaded());
    CKnobTr knob(CRect(0, 0, 41, 41), nullptr, 0, nullptr, handle, 300, 0);
    handle->forget(); // the knob holds its own reference
    struct Case {
        float value;
        CRect handleAt;
    } cases[] = {
        {0.5f, {18, 0, 23, 5}},  {0.f, {9, 33, 14, 38}},  {1.f, {26, 33, 31, 38}},
        {0.2f, {0, 18, 5, 23}},  {-1.f, {9, 33, 14, 38}}, {7.f, {26, 33, 31, 38}},
        {kNaN, {9, 33, 14, 38}}, {kInf, {9, 33, 14, 38}}, {-kInf, {9, 33, 14, 38}},
    };
    for (bool byKey : {false, true}) {
        for (const Case& k : cases) {
            gui::CDrawContext ctx(41, 41);
            if (byKey)
                knob.setValueByKey(0, k.value);
            else
                knob.setValue(k.value);
            knob.draw(&ctx);
            EXPECT_FALSE(knob.isDirty());
            EXPECT_EQ(gui_test::inkBounds(ctx, CRect(0, 0, 41, 41), gui::kTransparentCColor),
                      k.handleAt)
                << k.value << (byKey ? " by key" : "");
        }
    }
}

// Which frame of the strip a value shows, and where it lies: columns of ceil(count / 5) frames
// filled top to bottom, or one column. Each knob is drawn from a strip of coloured cells of its
// own size, so the colour it shows names the cell it was drawn from.
TEST(KnobDrawTest, TheStripFrameForAValue) {
    struct Case {
        int frames;
        bool singleColumn;
        float value;
        int frame, column, row;
    } cases[] = {
        {128, false, 1.f, 127, 4, 23}, {128, false, 0.5f, 63, 2, 11}, {128, false, 0.f, 0, 0, 0},
        {2, false, 0.998f, 0, 0, 0},   {2, false, 0.999f, 1, 1, 0},   {55, false, 1.f, 54, 4, 10},
        {55, false, 0.5f, 27, 2, 5},   {55, false, 0.37f, 19, 1, 8},  {55, true, 0.5f, 27, 0, 27},
        {55, false, 1.7f, 54, 4, 10},  {55, false, -0.2f, 0, 0, 0},   {55, false, kNaN, 0, 0, 0},
        {55, false, kInf, 0, 0, 0},    {0, false, 1.f, 0, 0, 0},      {-4, false, 0.5f, 0, 0, 0},
    };
    constexpr int kCell = 4;
    for (const Case& k : cases) {
        const int frames = std::max(k.frames, 1);
        const int columns = k.singleColumn ? 1 : 5;
        const int rows = k.singleColumn ? frames : (frames + 4) / 5;
        gui_test::ImageShelf shelf;
        shelf.put(301, gui_test::makeCellPng(columns, rows, kCell, kCell, stripColour));
        CBitmap* strip = new CBitmap(301);
        CMIKnob knob(0, 0, kCell, kCell, nullptr, 0, nullptr, strip, k.frames, 300, 0,
                     k.singleColumn);
        strip->forget();
        EXPECT_EQ(knob.getFrameCount(), frames);
        const CMIKnob::Cell cell = knob.cellFor(k.value);
        EXPECT_EQ(cell.frame, k.frame) << k.frames << " frames at " << k.value;
        EXPECT_EQ(cell.column, k.column) << k.frames << " frames at " << k.value;
        EXPECT_EQ(cell.row, k.row) << k.frames << " frames at " << k.value;

        knob.setValue(k.value);
        gui::CDrawContext ctx(kCell, kCell);
        knob.draw(&ctx);
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x)
                ASSERT_EQ(ctx.getPixel(x, y), stripColour(k.column, k.row))
                    << k.frames << " frames at " << k.value << ", pixel " << x << "," << y;
    }
}

// Counts that the strip does not hold: the frames beyond it show nothing over the background,
// and a count near the largest integer (whose rows lie past any picture's height) neither
// overflows nor draws.
TEST(KnobDrawTest, AFrameBeyondTheStripDrawsOnlyTheBackground) {
    gui_test::ImageShelf shelf;
    shelf.put(301, gui_test::makeCellPng(5, 2, 4, 8, stripColour));
    shelf.put(302, gui_test::makeCellPng(1, 1, 12, 16, [](int, int) {
                  return CColor{9, 9, 9, 255};
              }));
    CBitmap* strip = new CBitmap(301);
    CBitmap* ground = new CBitmap(302);
    for (int frames : {15, INT_MAX}) {
        CMIKnob knob(4, 4, 8, 12, nullptr, 0, ground, strip, frames, 300, 0, false);
        EXPECT_EQ(knob.cellFor(1.f).frame, frames - 1) << "the float of the count rounds above it";
        for (float v : {1.f, 2.f / 14.f}) { // frames 14 and 2 of 15: the third row
            knob.setValue(v);
            gui::CDrawContext ctx(12, 16);
            knob.draw(&ctx);
            EXPECT_EQ(gui_test::inkBounds(ctx, CRect(0, 0, 12, 16), gui::kTransparentCColor),
                      CRect(4, 4, 8, 12));
            EXPECT_EQ(ctx.getPixel(5, 5), (CColor{9, 9, 9, 255})) << frames << " at " << v;
        }
    }
    CMIKnob inside(0, 0, 4, 8, nullptr, 0, ground, strip, 15, 300, 0, false);
    inside.setValue(0.5f); // frame 7 of 15: column 2, row 1, still in the strip
    gui::CDrawContext ctx(4, 8);
    inside.draw(&ctx);
    EXPECT_EQ(ctx.getPixel(1, 1), stripColour(2, 1));
    strip->forget();
    ground->forget();

    CMIKnob bare(0, 0, 4, 8, nullptr, 0, nullptr, nullptr, 15, 300, 0, false);
    bare.setValue(0.5f);
    bare.draw(&ctx);
    EXPECT_TRUE(bare.isDirty()) << "without a strip the knob draws nothing at all";
}

// A premultiplied ARGB32 pixel of an image surface.
uint32_t rawPixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) +
                               static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// source over destination, premultiplied, rounded as 8-bit compositing rounds: d x (255 - sa)
// divided by 255 to the nearest, then the source added.
uint32_t over(uint32_t src, uint32_t dst) {
    const uint32_t inverse = 255 - (src >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t t = ((dst >> shift) & 0xFF) * inverse + 0x80;
        const uint32_t scaled = ((t >> 8) + t) >> 8;
        out |= std::min<uint32_t>(255, ((src >> shift) & 0xFF) + scaled) << shift;
    }
    return out;
}

// The product's knob: strip image 5 (55 frames of 25 x 25, 11 to a column) on the main panel
// (image 1) where the cutoff knob sits, drawn through the frame as the editor's idle paints it.
// Each pixel under the knob is frame i of the strip composited over the panel beneath it, and
// the panel around it is untouched.
TEST(KnobDrawTest, AStripKnobOnThePanelIsItsFrameOverTheGroundBeneath) {
    ShippedImages images;
    CBitmap* panelImage = new CBitmap(1);
    CBitmap* strip = new CBitmap(5);
    ASSERT_TRUE(panelImage->isLoaded());
    ASSERT_TRUE(strip->isLoaded());
    const CRect at = CRect::fromSize(221, 24, 25, 25);
    struct Case {
        float value;
        int frame;
    } cases[] = {{0.f, 0}, {0.37f, 19}, {0.5f, 27}, {1.f, 54}, {1.4f, 54}, {kNaN, 0}};
    for (const Case& k : cases) {
        gui_test::RecordingHost host;
        auto* frame = new gui::CFrame(CRect(0, 0, 724, 282), nullptr, &host);
        auto* panel = new gui::CViewContainer(CRect(0, 0, 724, 282), frame, panelImage);
        frame->addView(panel);
        auto* knob = new CMIKnob(at.left, at.top, at.right, at.bottom, nullptr, 3, panelImage,
                                 strip, 55, 330, 0, false);
        panel->addView(knob);
        knob->setValue(k.value);
        frame->idle();
        cairo_surface_t* drawn = frame->getBackBuffer()->getSurface();

        const int column = k.frame / 11, row = k.frame % 11;
        int translucent = 0;
        for (int y = 0; y < 282; ++y) {
            for (int x = 0; x < 724; ++x) {
                const uint32_t ground = rawPixel(panelImage->getSurface(), x, y);
                uint32_t want = ground;
                if (at.pointInside(CPoint(x, y))) {
                    ASSERT_EQ(ground >> 24, 255u) << "the panel is opaque under the knob";
                    const uint32_t ink = rawPixel(strip->getSurface(), column * 25 + x - at.left,
                                                  row * 25 + y - at.top);
                    translucent += (ink >> 24) > 0 && (ink >> 24) < 255;
                    want = over(ink, ground);
                }
                ASSERT_EQ(rawPixel(drawn, x, y), want)
                    << "value " << k.value << " pixel " << x << "," << y;
            }
        }
        EXPECT_GT(translucent, 0) << "the frame's shadow blends with the panel";
        if (k.value == 0.37f) {
            gui::COffscreenContext shot(75, 75);
            gui::paintSurface(&shot, drawn, CRect(0, 0, 75, 75), CPoint(at.left - 25, at.top - 20));
            gui_test::saveShot(shot, "strip-knob-cutoff-0.37");
            gui_test::saveShot(*frame->getBackBuffer(), "strip-knob-panel-0.37");
        }
        frame->forget();
    }
    panelImage->forget();
    strip->forget();
}

} // namespace

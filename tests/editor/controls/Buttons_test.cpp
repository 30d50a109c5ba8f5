// Switches, lights and radio grids: the states a click steps to (wrapping both ways), the cell a
// click selects and the cell drawn lit, grids that cannot be divided into cells, and each drawn
// from pictures whose every cell has its own colour, so a drawn pixel names the cell it came from.
#include "editor/controls/OnLight.h"
#include "editor/controls/OnOffButton.h"
#include "editor/controls/RadioButton.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <climits>
#include <limits>
#include <memory>

namespace {

using namespace editor_test;
using gui::CBitmap;
using gui::CColor;
using gui::kLButton;
using gui::kRButton;
using gui::kShift;

using Strings = std::vector<std::string>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The colour every pixel of `r` has, or a note of the first one that differs.
std::string colourOf(const gui::CDrawContext& ctx, const CRect& r, const CColor& want) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (!(ctx.getPixel(x, y) == want))
                return std::to_string(x) + "," + std::to_string(y) + " is " +
                       gui_test::describe(ctx.getPixel(x, y));
    return "";
}

TEST(OnOffButtonTest, AClickStepsAndWrapsBothWays) {
    struct Case {
        int states;
        float pending;
        long button;
        Strings sent;
    } cases[] = {
        {3, 1.f, kLButton, {"9=0"}},   // the last state goes to the first
        {3, 0.f, kRButton, {"9=1"}},   // the first goes to the last
        {3, 0.f, kLButton, {"9=0.5"}}, // and on
        {3, 0.5f, kRButton, {"9=0"}},  // and back
        {4, 2.f / 3.f, kLButton, {"9=1"}},
        {4, 1.f / 3.f, kRButton, {"9=0"}},
        {2, 1.f, kLButton, {"9=0"}},
        {2, 0.f, kLButton, {"9=1"}},
        {2, 0.f, kRButton, {"9=1"}},
        {3, 0.8f, kLButton, {"9=1"}}, // from the state it shows (the middle one)
        {3, 7.f, kLButton, {"9=0"}},  // a pending value past the end shows the last state
        {3, kNaN, kRButton, {"9=1"}}, // one that is not a number shows the first
        // Many states: the one before the last steps to the last, not round to the first.
        {150, 148.f / 149.f, kLButton, {"9=1"}},
        {150, 1.f / 149.f, kRButton, {"9=0"}},
        {1, 0.f, kLButton, {}}, // fewer than two states: nothing
        {0, 0.f, kRButton, {}},
    };
    for (const Case& k : cases) {
        ControlRig rig;
        auto* button =
            new COnOffButtonTr(CRect(10, 10, 58, 26), &rig.listener, 9, nullptr, k.states);
        rig.frame->addView(button);
        button->setValue(k.pending);
        rig.click(CPoint(20, 15), k.button);
        EXPECT_EQ(rig.listener.calls, k.sent)
            << k.states << " states at " << k.pending << " button " << k.button;
        if (!k.sent.empty())
            EXPECT_EQ(rig.edits(), (Strings{"begin 9", "end 9"})) << k.states;
        else
            EXPECT_TRUE(rig.edits().empty());
    }
}

TEST(OnOffButtonTest, TheHiddenSwitchStepsOnlyWithShift) {
    ControlRig rig;
    auto* hidden = new COnOffHidden(CRect(10, 10, 40, 40), &rig.listener, 4, 3);
    rig.frame->addView(hidden);
    hidden->setValue(1.f);
    rig.click(CPoint(20, 20), kLButton);
    rig.click(CPoint(20, 20), kRButton);
    EXPECT_TRUE(rig.listener.calls.empty());
    rig.click(CPoint(20, 20), kLButton | kShift);
    rig.click(CPoint(20, 20), kRButton | kShift);
    EXPECT_EQ(rig.listener.calls, (Strings{"4=0", "4=0.5"}));
    EXPECT_EQ(hidden->getKind(), kControlSwitch);

    gui::CDrawContext ctx(50, 50);
    hidden->draw(&ctx);
    EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(), gui::kTransparentCColor)) << "draws nothing";
}

// A button of the picture's width and 1/n of its height shows state k from the picture's rows
// k x height; a state the picture does not reach shows nothing.
TEST(OnOffButtonTest, EachStateIsItsBandOfThePicture) {
    // The last state of so many lies 2^32 + 16 rows down: far past the picture, not in band 1.
    constexpr int kFar = (1 << 28) + 2;
    gui_test::ImageShelf shelf;
    CBitmap* picture = cellPicture(shelf, 400, 1, 4, 48, 16); // 48 x 64: four states
    const CRect at = CRect::fromSize(5, 7, picture->getWidth(), picture->getHeight() / 4);
    EXPECT_EQ(at, CRect(5, 7, 53, 23));
    struct Case {
        int states;
        float value;
        int band; // -1: nothing
    } cases[] = {{4, 0.f, 0},   {4, 1.f / 3.f, 1},  {4, 2.f / 3.f, 2}, {4, 1.f, 3},
                 {4, 0.66f, 1}, {4, 1.5f, 3},       {4, kNaN, 0},      {5, 1.f, -1},
                 {5, 0.75f, 3}, {INT_MAX, 1.f, -1}, {kFar, 1.f, -1}};
    for (const Case& k : cases) {
        COnOffButtonTr button(at, nullptr, 51, picture, k.states);
        button.setValue(k.value);
        gui::CDrawContext ctx(60, 30);
        button.draw(&ctx);
        if (k.band < 0) {
            EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(), gui::kTransparentCColor))
                << k.states << " at " << k.value;
            continue;
        }
        EXPECT_EQ(colourOf(ctx, at, gui_test::cellColour(0, k.band)), "")
            << k.states << " states at " << k.value;
        EXPECT_FALSE(gui_test::inkOutside(ctx, at, gui::kTransparentCColor));
    }
    picture->forget();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(switchState(kNaN, 4), 0);
    EXPECT_EQ(switchState(kInf, 4), 0) << "not finite: 0, as drawing takes it";
    EXPECT_EQ(switchState(-kInf, 4), 0);
}

TEST(OnLightTest, OffInTheUpperHalfOnInTheLower) {
    gui_test::ImageShelf shelf;
    CBitmap* picture = cellPicture(shelf, 401, 1, 2, 10, 10); // 10 x 20
    const CRect at = CRect::fromSize(3, 4, picture->getWidth(), picture->getHeight() / 2);
    ControlRig rig;
    auto* light = new COnLightTr(at, &rig.listener, 105, picture);
    picture->forget();
    rig.frame->addView(light);
    struct Case {
        float value;
        int half;
    } cases[] = {{0.f, 0}, {0.00001f, 0}, {0.00002f, 1}, {1.f, 1}, {-1.f, 0}, {kNaN, 0}};
    for (const Case& k : cases) {
        light->setValue(k.value);
        gui::CDrawContext ctx(20, 20);
        light->draw(&ctx);
        EXPECT_EQ(colourOf(ctx, at, gui_test::cellColour(0, k.half)), "") << k.value;
        EXPECT_FALSE(gui_test::inkOutside(ctx, at, gui::kTransparentCColor));
    }
    rig.click(CPoint(5, 6), kLButton);
    EXPECT_TRUE(rig.listener.calls.empty()) << "a light takes no clicks";
    EXPECT_TRUE(rig.edits().empty());
}

// A click on a grid, released where it was: what it sent from `pending`.
Strings clickGrid(const CRect& r, int columns, int rows, bool rowMajor, float pending, CPoint at) {
    ControlRig rig;
    auto* grid = new CRadioButtonTr(r, &rig.listener, 10, columns, rows, rowMajor, nullptr, false);
    rig.frame->addView(grid);
    grid->setValue(pending);
    rig.click(at, kLButton);
    return rig.listener.values();
}

TEST(RadioButtonTest, AClickSelectsTheCellUnderTheMouse) {
    struct Case {
        CRect r;
        int columns, rows;
        bool rowMajor;
        float pending;
        CPoint at;
        Strings sent;
    } cases[] = {
        // The product's filter type: 4 x 1 cells of 23 x 16, row-major.
        {CRect::fromSize(10, 20, 92, 16), 4, 1, true, 0.f, {60, 28}, {"10=0.6667"}},
        {CRect::fromSize(10, 20, 92, 16), 4, 1, true, 0.f, {34, 28}, {"10=0.3333"}},
        {CRect::fromSize(10, 20, 92, 16), 4, 1, true, 0.f, {101, 35}, {"10=1"}},
        {CRect::fromSize(10, 20, 92, 16), 4, 1, true, 1.f, {10, 20}, {"10=0"}},
        {CRect::fromSize(10, 20, 92, 16), 4, 1, true, 1.f, {9, 28}, {}}, // outside: kept
        // 2 columns x 3 rows: row-major counts along the rows, column-major down the columns.
        {CRect::fromSize(0, 0, 40, 30), 2, 3, true, 0.f, {30, 5}, {"10=0.2"}},
        {CRect::fromSize(0, 0, 40, 30), 2, 3, false, 0.f, {30, 5}, {"10=0.6"}},
        {CRect::fromSize(0, 0, 40, 30), 2, 3, false, 0.f, {5, 25}, {"10=0.4"}},
        // One-pixel cells: the press on the left edge lies in no column; it is taken as the
        // first, in its own row (cell 2 of 4, not the cell before it).
        {CRect::fromSize(0, 0, 2, 6), 2, 2, true, 0.f, {0, 4}, {"10=0.6667"}},
        // A grid of one cell gives 0.
        {CRect::fromSize(0, 0, 20, 10), 1, 1, true, 0.7f, {5, 5}, {"10=0"}},
        {CRect::fromSize(0, 0, 20, 10), 1, -1, true, 0.7f, {5, 5}, {"10=0"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(clickGrid(k.r, k.columns, k.rows, k.rowMajor, k.pending, k.at), k.sent)
            << k.columns << " x " << k.rows << (k.rowMajor ? " row-major" : " column-major")
            << " at " << k.at.x << "," << k.at.y;
}

// Grids whose cells would be 0 pixels (or that have no cells, or more than can be counted, even
// with room for each) are refused: no value, no picture.
TEST(RadioButtonTest, AGridThatCannotBeDividedIsRefused) {
    struct Case {
        CRect r;
        int columns, rows;
    } cases[] = {
        {CRect(0, 0, 40, 20), 4, 0},         {CRect(0, 0, 40, 20), 0, 1},
        {CRect(0, 0, 40, 20), -2, 1},        {CRect(0, 0, 3, 20), 4, 1},
        {CRect(0, 0, 40, 1), 4, 2},          {CRect(0, 0, 40, 20), 4, -30},
        {CRect(0, 0, 40, 0), 4, 1},          {CRect(0, 0, 40, 20), 4, INT_MIN},
        {CRect(0, 0, 40, 20), 65536, 65536}, {CRect(0, 0, 70000, 70000), 65536, 65536},
    };
    gui_test::ImageShelf shelf;
    CBitmap* picture = cellPicture(shelf, 402, 4, 2, 10, 10);
    for (const Case& k : cases) {
        EXPECT_TRUE(clickGrid(k.r, k.columns, k.rows, true, 0.5f, CPoint(1, 0)).empty())
            << k.columns << " x " << k.rows << " in " << k.r.width() << " x " << k.r.height();
        CRadioButtonTr grid(k.r, nullptr, 10, k.columns, k.rows, true, picture, false);
        EXPECT_FALSE(grid.isUsable());
        gui::CDrawContext ctx(40, 20);
        grid.draw(&ctx);
        EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(), gui::kTransparentCColor));
    }
    CRadioButtonTr usable(CRect(0, 0, 4, 2), nullptr, 10, 4, 2, true, nullptr, false);
    EXPECT_TRUE(usable.isUsable()) << "one-pixel cells are cells";
    picture->forget();
}

// The whole grid drawn off, then the lit cell from the picture's lower half; in single-image
// mode one whole grid per value; with backgroundOnly never a lit cell.
TEST(RadioButtonTest, TheLitCellIsDrawnFromTheLowerHalf) {
    gui_test::ImageShelf shelf;
    CBitmap* grid = cellPicture(shelf, 403, 4, 2, 23, 16);       // 92 x 32: off row, on row
    CBitmap* frames = cellPicture(shelf, 404, 1, 4, 92, 16);     // one whole grid per value
    CBitmap* columnGrid = cellPicture(shelf, 405, 2, 6, 20, 10); // 2 x 3 cells, twice
    const CRect at = CRect::fromSize(4, 3, 92, 16);
    struct Case {
        CBitmap* picture;
        CRect r;
        int columns, rows;
        bool rowMajor, backgroundOnly;
        float value;
        // the expected colour of each cell, (column, row) of the picture it shows
        std::vector<std::pair<CRect, CColor>> cells;
    } cases[] = {
        {grid,
         at,
         4,
         1,
         true,
         false,
         2.f / 3.f,
         {{CRect::fromSize(4, 3, 23, 16), gui_test::cellColour(0, 0)},
          {CRect::fromSize(27, 3, 23, 16), gui_test::cellColour(1, 0)},
          {CRect::fromSize(50, 3, 23, 16), gui_test::cellColour(2, 1)},
          {CRect::fromSize(73, 3, 23, 16), gui_test::cellColour(3, 0)}}},
        {grid,
         at,
         4,
         1,
         true,
         false,
         1.f,
         {{CRect::fromSize(50, 3, 23, 16), gui_test::cellColour(2, 0)},
          {CRect::fromSize(73, 3, 23, 16), gui_test::cellColour(3, 1)}}},
        {grid,
         at,
         4,
         1,
         true,
         false,
         0.f,
         {{CRect::fromSize(4, 3, 23, 16), gui_test::cellColour(0, 1)},
          {CRect::fromSize(27, 3, 23, 16), gui_test::cellColour(1, 0)}}},
        {grid,
         at,
         4,
         1,
         true,
         false,
         5.f, // clamped: the last cell
         {{CRect::fromSize(73, 3, 23, 16), gui_test::cellColour(3, 1)}}},
        {grid,
         at,
         4,
         1,
         true,
         true,
         2.f / 3.f,
         {{CRect::fromSize(50, 3, 23, 16), gui_test::cellColour(2, 0)}}},
        {frames, at, 4, -1, true, false, 2.f / 3.f, {{at, gui_test::cellColour(0, 2)}}},
        {frames, at, 4, -1, true, false, 1.f, {{at, gui_test::cellColour(0, 3)}}},
        // 2 x 3 column-major: value 3/5 is cell 3, column 1 and row 0.
        {columnGrid,
         CRect::fromSize(0, 0, 40, 30),
         2,
         3,
         false,
         false,
         0.6f,
         {{CRect::fromSize(20, 0, 20, 10), gui_test::cellColour(1, 3)},
          {CRect::fromSize(0, 0, 20, 10), gui_test::cellColour(0, 0)},
          {CRect::fromSize(20, 10, 20, 10), gui_test::cellColour(1, 1)}}},
        {columnGrid,
         CRect::fromSize(0, 0, 40, 30),
         2,
         3,
         true,
         false,
         0.6f,
         {{CRect::fromSize(20, 10, 20, 10), gui_test::cellColour(1, 4)},
          {CRect::fromSize(20, 0, 20, 10), gui_test::cellColour(1, 0)}}},
    };
    for (const Case& k : cases) {
        CRadioButtonTr radio(k.r, nullptr, 10, k.columns, k.rows, k.rowMajor, k.picture,
                             k.backgroundOnly);
        radio.setValue(k.value);
        gui::CDrawContext ctx(100, 40);
        radio.draw(&ctx);
        for (const auto& [cell, colour] : k.cells)
            EXPECT_EQ(colourOf(ctx, cell, colour), "")
                << k.columns << " x " << k.rows << " at " << k.value;
        EXPECT_FALSE(gui_test::inkOutside(ctx, k.r, gui::kTransparentCColor));
    }
    grid->forget();
    frames->forget();
    columnGrid->forget();
}

// The product's pieces on the shipped main panel, as the editor's idle paints them through a
// panel container: the glide-mode button (image 10, four states) showing "On", the filter-type
// grid (image 8) with its third cell lit and the chorus light (image 12) on. Each shows the
// part of its picture the value names, and the panel around them is untouched.
TEST(ButtonDrawTest, TheProductsButtonsOnThePanel) {
    ShippedImages images;
    CBitmap* panelImage = new CBitmap(1);
    CBitmap* glide = new CBitmap(10);
    CBitmap* filter = new CBitmap(8);
    CBitmap* lamp = new CBitmap(12);
    ASSERT_TRUE(panelImage->isLoaded() && glide->isLoaded() && filter->isLoaded() &&
                lamp->isLoaded());
    const CRect glideAt = CRect::fromSize(587, 123, glide->getWidth(), glide->getHeight() / 4);
    const CRect filterAt = CRect::fromSize(213, 65, filter->getWidth(), filter->getHeight() / 2);
    const CRect lampAt = CRect::fromSize(531, 226, lamp->getWidth(), lamp->getHeight() / 2);
    EXPECT_EQ(glideAt.height(), 16);
    EXPECT_EQ(filterAt, CRect::fromSize(213, 65, 92, 16));
    EXPECT_EQ(lampAt, CRect::fromSize(531, 226, 6, 6));

    gui_test::RecordingHost host;
    auto* frame = new gui::CFrame(CRect(0, 0, 724, 282), nullptr, &host);
    auto* panel = new gui::CViewContainer(CRect(0, 0, 724, 282), frame, panelImage);
    frame->addView(panel);
    auto* button = new COnOffButtonTr(glideAt, nullptr, 51, glide, 4);
    auto* radio = new CRadioButtonTr(filterAt, nullptr, 10, 4, 1, true, filter, false);
    auto* light = new COnLightTr(lampAt, nullptr, 105, lamp);
    panel->addView(button);
    panel->addView(radio);
    panel->addView(light);
    button->setValue(2.f / 3.f);
    radio->setValue(2.f / 3.f);
    light->setValue(0.5f);
    frame->idle();

    gui::CDrawContext expected(724, 282);
    panelImage->draw(&expected, CRect(0, 0, 724, 282));
    glide->draw(&expected, glideAt, CPoint(0, 2 * 16));
    filter->draw(&expected, filterAt);
    filter->draw(&expected, CRect::fromSize(213 + 2 * 23, 65, 23, 16), CPoint(2 * 23, 16));
    lamp->draw(&expected, lampAt, CPoint(0, 6));
    EXPECT_EQ(firstDifference(*frame->getBackBuffer(), expected), "");
    gui_test::saveShot(*frame->getBackBuffer(), "buttons-on-panel");

    gui::COffscreenContext shot(4 * 140, 4 * 40);
    cairo_t* cr = shot.getCairo();
    cairo_scale(cr, 4, 4);
    cairo_set_source_surface(cr, frame->getBackBuffer()->getSurface(), -560, -115);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    gui_test::saveShot(shot, "buttons-glide-on");
    frame->forget();
    panelImage->forget();
    glide->forget();
    filter->forget();
    lamp->forget();
}

} // namespace

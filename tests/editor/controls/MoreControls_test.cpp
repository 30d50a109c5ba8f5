// The controls the product never places (the editor can make them for other panels): the
// slider, the matrix button, the trigger pad, the waveform display and the sample display. Each
// driven through a frame on the fake clock and drawn from pictures of coloured cells or from
// buffers whose every column is known.
#include "editor/controls/MatrixButton.h"
#include "editor/controls/SampleDisplay.h"
#include "editor/controls/Slider.h"
#include "editor/controls/TouchArea.h"
#include "editor/controls/TriggerPad.h"
#include "editor/controls/WaveDisplay.h"
#include "tests/editor/CommandSynth.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace editor_test;
using gui::CBitmap;
using gui::CColor;
using gui::kLButton;

using Strings = std::vector<std::string>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SliderTest, TheValueFollowsTheMouseAlongTheTrack) {
    gui_test::ImageShelf shelf;
    CBitmap* handle = cellPicture(shelf, 420, 1, 1, 10, 10);
    struct Case {
        CRect r;
        CPoint at;
        Strings sent;
    } cases[] = {
        {CRect(0, 0, 100, 10), {50, 5}, {"4=0.5"}}, // 90 pixels of track, centre at 5
        {CRect(0, 0, 100, 10), {5, 5}, {"4=0"}},    {CRect(0, 0, 100, 10), {99, 5}, {"4=1"}},
        {CRect(0, 0, 40, 10), {25, 5}, {"4=0.25"}}, // a short track counts as 80 pixels
        {CRect(0, 0, 10, 100), {5, 50}, {"4=0.5"}}, // vertical: the top is 1
        {CRect(0, 0, 10, 100), {5, 14}, {"4=0.9"}},
    };
    for (const Case& k : cases) {
        ControlRig rig;
        auto* slider = new CSliderTr(k.r, &rig.listener, 4, nullptr, handle);
        rig.frame->addView(slider);
        slider->setValue(0.1f);
        rig.click(k.at, kLButton);
        EXPECT_EQ(rig.listener.values(), k.sent) << k.r.width() << " x " << k.r.height();
    }
    handle->forget();
}

TEST(SliderTest, TheHandleIsDrawnAtTheValueOverTheBackground) {
    gui_test::ImageShelf shelf;
    CBitmap* handle = cellPicture(shelf, 421, 1, 1, 10, 10);
    CBitmap* ground = cellPicture(shelf, 422, 1, 1, 200, 50);
    CSliderTr slider(CRect(20, 5, 120, 15), nullptr, 4, ground, handle);
    slider.setValue(0.5f);
    gui::CDrawContext ctx(200, 50);
    slider.draw(&ctx);
    EXPECT_EQ(slider.handleRect(0.5f), CRect(65, 5, 75, 15));
    EXPECT_EQ(ctx.getPixel(70, 10), gui_test::cellColour(0, 0));
    EXPECT_FALSE(gui_test::inkOutside(ctx, CRect(20, 5, 120, 15), gui::kTransparentCColor));
    EXPECT_EQ(slider.handleRect(1.f), CRect(110, 5, 120, 15));
    EXPECT_EQ(slider.handleRect(kNaN), CRect(20, 5, 30, 15));
    CSliderTr upright(CRect(0, 0, 10, 100), nullptr, 4, nullptr, handle);
    EXPECT_EQ(upright.handleRect(1.f), CRect(0, 0, 10, 10));
    EXPECT_EQ(upright.handleRect(0.f), CRect(0, 90, 10, 100));

    // The background's rectangle moves with the slider: drawn at its new place, no ink left at
    // the old one.
    slider.setViewSize(CRect(20, 30, 120, 40));
    gui::CDrawContext moved(200, 50);
    slider.draw(&moved);
    EXPECT_FALSE(gui_test::inkOutside(moved, CRect(20, 30, 120, 40), gui::kTransparentCColor));
    handle->forget();
    ground->forget();
}

TEST(MatrixButtonTest, APressSelectsACellAndAPressOnTheSelectedOneClearsIt) {
    struct Case {
        float pending;
        CPoint at;
        Strings sent;
    } cases[] = {
        {0.f, {5, 5}, {"8=0.125"}},  // cell 0 of 8: (0 + 1) / 8
        {0.f, {35, 15}, {"8=1"}},    // the last cell
        {0.f, {15, 15}, {"8=0.75"}}, // along the rows: cell 5
        {0.125f, {5, 5}, {"8=0"}},   // the selected cell: none
        {0.75f, {15, 15}, {"8=0"}},  {0.75f, {5, 5}, {"8=0.125"}},
    };
    for (const Case& k : cases) {
        ControlRig rig;
        auto* matrix = new CMatrixButton(CRect(0, 0, 40, 20), &rig.listener, 8, 4, 2, nullptr);
        rig.frame->addView(matrix);
        matrix->setValue(k.pending);
        rig.click(k.at, kLButton);
        EXPECT_EQ(rig.listener.values(), k.sent) << k.pending << " at " << k.at.x << "," << k.at.y;
    }
    ControlRig rig;
    rig.frame->addView(new CMatrixButton(CRect(0, 0, 3, 20), &rig.listener, 8, 4, 2, nullptr));
    rig.click(CPoint(1, 1), kLButton);
    EXPECT_TRUE(rig.listener.calls.empty()) << "narrower than its columns: refused";

    // 43 x 21 holds 4 x 2 cells of 10 x 10: the pixels past the last column and row belong to
    // the last cell of their row or column, never to the next row or past the grid.
    const struct {
        CPoint at;
        Strings sent;
    } edges[] = {{{41, 5}, {"8=0.5"}}, {{42, 15}, {"8=1"}}, {{5, 20}, {"8=0.625"}}};
    for (const auto& k : edges) {
        ControlRig edgeRig;
        edgeRig.frame->addView(
            new CMatrixButton(CRect(0, 0, 43, 21), &edgeRig.listener, 8, 4, 2, nullptr));
        edgeRig.click(k.at, kLButton);
        EXPECT_EQ(edgeRig.listener.values(), k.sent) << k.at.x << "," << k.at.y;
    }
}

TEST(MatrixButtonTest, TheSelectedCellIsDrawnAndItsIndexStaysInTheGrid) {
    CMatrixButton small(CRect(0, 0, 40, 20), nullptr, 8, 4, 2, nullptr);
    EXPECT_EQ(small.selectedIndex(0.f), -1);
    EXPECT_EQ(small.selectedIndex(0.125f), 0);
    EXPECT_EQ(small.selectedIndex(0.75f), 5);
    EXPECT_EQ(small.selectedIndex(1.f), 7);
    EXPECT_EQ(small.selectedIndex(3.f), 7);
    EXPECT_EQ(small.selectedIndex(kNaN), -1);
    // 200 cells: the value 1 would name cell 201 of 200 (1.01 x 200 - 1).
    CMatrixButton large(CRect(0, 0, 200, 10), nullptr, 8, 200, 1, nullptr);
    EXPECT_EQ(large.selectedIndex(1.f), 199);

    gui_test::ImageShelf shelf;
    CBitmap* picture = cellPicture(shelf, 423, 4, 4, 10, 10); // 40 x 40: off rows, on rows
    CMatrixButton matrix(CRect(0, 0, 40, 20), nullptr, 8, 4, 2, picture);
    picture->forget();
    struct Case {
        float value;
        std::vector<std::pair<CPoint, CColor>> pixels;
    } cases[] = {
        {0.f, {{{5, 5}, gui_test::cellColour(0, 0)}, {{35, 15}, gui_test::cellColour(3, 1)}}},
        {0.75f, {{{15, 15}, gui_test::cellColour(1, 3)}, {{5, 5}, gui_test::cellColour(0, 0)}}},
        {1.f, {{{35, 15}, gui_test::cellColour(3, 3)}, {{25, 15}, gui_test::cellColour(2, 1)}}},
    };
    for (const Case& k : cases) {
        matrix.setValue(k.value);
        gui::CDrawContext ctx(40, 20);
        matrix.draw(&ctx);
        for (const auto& [p, colour] : k.pixels)
            EXPECT_EQ(ctx.getPixel(p.x, p.y), colour) << k.value << " at " << p.x << "," << p.y;
    }
}

TEST(TriggerPadTest, APressPlaysNote60UntilTheRelease) {
    struct Case {
        int x;
        int velocity;
    } cases[] = {{10, 1}, {110, 127}, {60, 64}, {35, 32}};
    for (const Case& k : cases) {
        ControlRig rig;
        CommandSynth synth;
        auto* pad = new CTriggerPad(CRect(10, 10, 111, 40), &rig.listener, 2, &synth, nullptr);
        rig.frame->addView(pad);
        const uint32_t t = fakeNow();
        rig.click(CPoint(k.x, 20), kLButton, 700);
        EXPECT_EQ(synth.commands, (Strings{"61 2 0 key 60 vel " + std::to_string(k.velocity),
                                           "61 2 0 key 60 vel 0"}))
            << k.x;
        EXPECT_EQ(synth.times, (std::vector<uint32_t>{t + 10, t + 710})) << k.x;
        EXPECT_TRUE(rig.listener.calls.empty());
        EXPECT_EQ(pad->getKind(), kControlTrigger);
    }
}

// Taken out of the panel while held (the idle work closed the editor): the pad still
// releases its note, and a repeating touch area stops.
TEST(TriggerPadTest, APadTakenOutWhileHeldStillReleasesItsNote) {
    for (bool pad : {true, false}) {
        ControlRig rig;
        CommandSynth synth;
        if (pad)
            rig.frame->addView(
                new CTriggerPad(CRect(10, 10, 111, 40), &rig.listener, 2, &synth, nullptr));
        else
            rig.frame->addView(new CTouchAreaTr(CRect(10, 10, 111, 40), &rig.listener, 2, &synth,
                                                16, -1, 0, true));
        rig.host.onIdle = [&] { rig.frame->removeAll(); };
        rig.click(CPoint(60, 20), kLButton, 2000);
        const Strings sent =
            pad ? Strings{"61 2 0 key 60 vel 64", "61 2 0 key 60 vel 0"} : Strings{"16 -1 0"};
        EXPECT_EQ(synth.commands, sent) << (pad ? "pad" : "touch area");
    }
}

TEST(TriggerPadTest, LitAboveAThreshold) {
    gui_test::ImageShelf shelf;
    CBitmap* picture = cellPicture(shelf, 424, 1, 2, 20, 10);
    CTriggerPad pad(CRect(0, 0, 20, 10), nullptr, 2, nullptr, picture);
    picture->forget();
    for (float v : {0.f, 0.0001f, 0.0002f, 1.f}) {
        pad.setValue(v);
        gui::CDrawContext ctx(20, 10);
        pad.draw(&ctx);
        EXPECT_EQ(ctx.getPixel(10, 5), gui_test::cellColour(0, v > 0.0001f ? 1 : 0)) << v;
    }
}

// The rows each column of a waveform display inks, top to bottom, as "top-bottom" (or "" for
// none), read back from the drawing.
std::vector<std::string> inkedRows(const gui::CDrawContext& ctx, const CRect& inner) {
    std::vector<std::string> out;
    for (int x = inner.left; x < inner.right; ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < ctx.getHeight(); ++y)
            if (ctx.getPixel(x, y).alpha > 0) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        out.push_back(top < 0 ? "" : std::to_string(top) + "-" + std::to_string(bottom));
    }
    return out;
}

// A 14 x 13 display draws in the 10 x 9 pixels inside its 2-pixel border: +1 on row 2, 0 on
// row 6, -1 on row 10.
TEST(WaveDisplayTest, EachColumnSpansItsSamples) {
    const CRect r(0, 0, 14, 13);
    const CRect inner(2, 2, 12, 11);
    struct Case {
        std::vector<float> samples;
        bool differences;
        std::vector<std::string> rows;
    } cases[] = {
        // One sample a column.
        {{1, -1, 0, 0.5f, -0.5f, 2, -7, kNaN, 0.25f, 1},
         false,
         {"2-2", "10-10", "6-6", "4-4", "8-8", "2-2", "10-10", "6-6", "5-5", "2-2"}},
        // Two a column: from the lower to the higher.
        {{1, -1, 0, 0.5f, 0, 0, -1, -1, 0.5f, 0.5f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         false,
         {"2-10", "4-6", "6-6", "10-10", "4-4", "2-6", "6-6", "6-6", "6-6", "6-6"}},
        // Fewer samples than columns: each column shows the sample it lies on.
        {{1, -1},
         false,
         {"2-2", "2-2", "2-2", "2-2", "2-2", "10-10", "10-10", "10-10", "10-10", "10-10"}},
        // The differences of neighbours: 11 samples give 10.
        {{0, 0.5f, 0.5f, -0.5f, 0, 0, 0, 0, 0, 0, 1},
         true,
         {"4-4", "6-6", "10-10", "4-4", "6-6", "6-6", "6-6", "6-6", "6-6", "2-2"}},
        {{}, false, {"", "", "", "", "", "", "", "", "", ""}},
    };
    for (const Case& k : cases) {
        CWaveDisplay_c display(r, nullptr, 30, k.samples.data(),
                               static_cast<int32_t>(k.samples.size()), k.differences);
        display.setColour(CColor{0, 255, 0, 255});
        gui::CDrawContext ctx(14, 13);
        display.draw(&ctx);
        EXPECT_EQ(inkedRows(ctx, inner), k.rows) << k.samples.size() << " samples";
        EXPECT_FALSE(gui_test::inkOutside(ctx, inner, gui::kTransparentCColor));
    }
}

TEST(WaveDisplayTest, AnyValueMarksItForRedrawingAndClicksDoNothing) {
    ControlRig rig;
    const float samples[] = {0.f, 1.f};
    auto* display = new CWaveDisplay_c(CRect(0, 0, 20, 20), &rig.listener, 30, samples, 2);
    rig.frame->addView(display);
    EXPECT_EQ(display->getKind(), kControlMultiChannel);
    gui::CDrawContext ctx(20, 20);
    display->draw(&ctx);
    display->setValue(0.f);
    EXPECT_TRUE(display->isDirty()) << "the same value: the buffer may still have changed";
    display->draw(&ctx);
    display->setValueByKey(30, 0.f);
    EXPECT_TRUE(display->isDirty());
    rig.click(CPoint(5, 5), kLButton);
    EXPECT_TRUE(rig.listener.calls.empty());
    EXPECT_TRUE(rig.edits().empty());
}

class SampleDisplayTest : public ::testing::Test {
protected:
    ControlRig rig;
    const long slots[5] = {20, 21, 22, 23, -1};
    // 101 pixels wide: a marker at position p sits at x = 10 + 100 p.
    CSampleDisplay_c* display = new CSampleDisplay_c(CRect(10, 10, 111, 60), &rig.listener, slots);
    void SetUp() override {
        rig.frame->addView(display);
        display->setValueByKey(20, 0.1f);
        display->setValueByKey(21, 0.5f);
        display->setValueByKey(22, 0.9f);
        display->setValueByKey(23, 0.2f);
    }
    void drag(CPoint from, int toX) {
        const uint32_t t = fakeNow();
        rig.events.press(from, kLButton, t + 10);
        rig.events.move(CPoint(toX, from.y), kLButton, t + 30);
        rig.events.release(CPoint(toX, from.y), 0, t + 50);
        rig.run();
    }
};

TEST_F(SampleDisplayTest, APressPicksTheNearestMarkerAndTheDragMovesIt) {
    EXPECT_EQ(display->getChannelCount(), 4);
    EXPECT_EQ(display->pickChannel(CPoint(25, 40)), 0);
    EXPECT_EQ(display->pickChannel(CPoint(55, 40)), 1);
    EXPECT_EQ(display->pickChannel(CPoint(110, 22)), 2);
    EXPECT_EQ(display->pickChannel(CPoint(15, 21)), 3) << "the top strip: the offset";
    drag(CPoint(55, 40), 70);
    drag(CPoint(15, 15), 90);
    // The offset is counted from the second marker as the plug-in last set it (0.5), and is
    // never below 0.
    EXPECT_EQ(rig.listener.values(), (Strings{"21=0.45", "21=0.6", "23=0", "23=0.3"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 20", "end 20", "begin 20", "end 20"}));
}

TEST_F(SampleDisplayTest, TheMarkersAreDrawnInItsColour) {
    display->setColour(CColor{255, 255, 0, 255});
    gui::CDrawContext ctx(120, 70);
    display->draw(&ctx);
    for (int x : {20, 60, 100})
        EXPECT_EQ(ctx.getPixel(x, 50), (CColor{255, 255, 0, 255})) << x;
    EXPECT_EQ(ctx.getPixel(80, 15), (CColor{255, 255, 0, 255})) << "the offset, at 0.5 + 0.2";
    EXPECT_EQ(ctx.getPixel(80, 30).alpha, 0) << "only in the top strip";
    EXPECT_EQ(ctx.getPixel(40, 50).alpha, 0);
}

} // namespace

// The displays: the texts the numeric and depth displays make from a definition, drags measured
// from the press (with the depth display's acceleration), the depth display's double click, and
// each display drawn on the shipped panel against the panel piece and text it is defined to show.
#include "editor/controls/ModDepthDisplay.h"
#include "editor/controls/PlusMinusDisplay.h"
#include "editor/controls/VarDisplay.h"
#include "framework/params/Parameter.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using namespace editor_test;
using gui::CBitmap;
using gui::CColor;
using gui::kLButton;
using gui::kShift;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr CColor kTextColour{204, 219, 237, 255};

struct Definition {
    int32_t kind, minimum, maximum, width;
};

CVarDisplay* varDisplay(const CRect& r, CControlListenerTr* l, const Definition& d,
                        CBitmap* background = nullptr) {
    return new CVarDisplay(r, l, 52, background, d.kind, d.minimum, d.maximum, 0, nullptr, d.width,
                           0.f);
}

CModDepthDisp* depthDisplay(const CRect& r, CControlListenerTr* l, CBitmap* background = nullptr) {
    // "Mod.Amount": -10000..10000 with four decimals.
    return new CModDepthDisp(r, l, 41, background, kParamNumber, -10000, 10000, 0, nullptr, 4, 0.f);
}

// The text a numeric display makes when the editor has given it none.
TEST(VarDisplayTextTest, TheTextMadeFromTheDefinition) {
    // The position picks a whole number from the range, and the width then sets the decimal point:
    // 0.25 of -10000..10000 is -5000, shown with four decimals as -0.5000. A decibel value is cut
    // to a whole number and divided by 5, again cut, and shows -oo where it comes out at the
    // minimum, as 0.001 of 0..150 does (0.15, cut to 0).
    struct Case {
        Definition d;
        float p;
        const char* text;
    } cases[] = {
        {{kParamDecibel, 0, 150, 0}, 0.5f, "15"}, // trunc(75) / 5
        {{kParamDecibel, 0, 150, 0}, 0.001f, "-oo"},
        {{kParamDecibel, 0, 150, 0}, 0.f, "-oo"},
        {{kParamDecibel, 0, 150, 0}, 1.f, "30"},
        {{kParamDecibel, -300, 30, 0}, 0.5f, "-27"}, // (-300 + 165) / 5, truncated
        {{kParamDecibel, -300, 30, 0}, 0.f, "-oo"},
        {{kParamNumber, 0, 1000, 2}, 0.5f, "5.00"},
        {{kParamNumber, 0, 1000, 2}, 1.f, "10.00"},
        {{kParamNumber, -48, 48, 0}, 0.5f, "0"},
        {{kParamNumber, -48, 48, 0}, 0.75f, "24"},
        {{kParamNumber, -10000, 10000, 4}, 0.25f, "-0.5000"},
        {{kParamNumber, 0, 100, 0}, 1.7f, "100"}, // drawn clamped
        {{kParamNumber, 0, 100, 0}, -3.f, "0"},
        {{kParamNumber, 0, 100, 0}, kNaN, "0"},
        // A width that is no count of decimals (a list's or a text's, up to 319) is taken into
        // 0..8, and so is a negative one.
        {{kParamList, 0, 3, 319}, 1.f, "0.00000003"},
        {{kParamText, 0, 0, 319}, 0.5f, "0.00000000"},
        {{kParamNumber, 0, 100, -5}, 0.5f, "50"},
        {{kParamNumber, 0, 100, 9}, 1.f, "0.00000100"},
        // The widest range still fits its text.
        {{kParamNumber, INT_MIN, INT_MAX, 0}, 1.f, "2147483647"},
        {{kParamNumber, INT_MIN, INT_MAX, 8}, 0.f, "-21.47483648"},
        {{kParamDecibel, INT_MIN, INT_MAX, 0}, 1.f, "429496729"},
    };
    for (const Case& k : cases) {
        std::unique_ptr<CVarDisplay> display(varDisplay(CRect(0, 0, 30, 11), nullptr, k.d));
        display->setValue(k.p);
        EXPECT_EQ(display->shownText(), k.text)
            << "kind " << k.d.kind << " " << k.d.minimum << ".." << k.d.maximum << " width "
            << k.d.width << " at " << k.p;
    }
}

TEST(VarDisplayTextTest, TheEditorsTextWinsOverTheMadeOne) {
    CVarDisplay display(CRect(0, 0, 30, 11), nullptr, 52, nullptr, kParamNumber, -48, 48, 0,
                        nullptr, 0, 0.f);
    // The definition makes 24 from this position (-48 + 0.75 x 96), so the made text and the one
    // set below can be told apart.
    display.setValue(0.75f);
    display.setText("+24 semi");
    EXPECT_EQ(display.shownText(), "+24 semi");
    display.setText("");
    EXPECT_EQ(display.shownText(), "24");
    EXPECT_EQ(display.getKind(), kControlNumber);
}

TEST(ModDepthTextTest, TheDepthInRangeUnitsAndHundredths) {
    // A range of 48 runs from -48:00 to 48:00, which is 9600 hundredths, so 1 / 9600 of the
    // position is one hundredth, and 150 of them above the middle make 1:50. The sign has to
    // survive when the whole units are 0, as in -0:01. A range of 0 or below counts as none.
    struct Case {
        int range;
        float p;
        const char* text;
    } cases[] = {
        {48, 1.f, "48:00"},
        {48, 0.5f, "0:00"},
        {48, 0.25f, "-24:00"},
        {48, 0.f, "-48:00"},
        {48, 0.5f + 1.f / 9600.f, "0:01"},
        {48, 0.5f - 1.f / 9600.f, "-0:01"},
        {48, 0.5f + 150.f / 9600.f, "1:50"},
        {48, 0.5f - 250.f / 9600.f, "-2:50"},
        {48, 2.f, "48:00"},
        {48, kNaN, "-48:00"},
        {12, 0.75f, "6:00"},
        // Without a range: the definition's number, four decimals for "Mod.Amount".
        {0, 0.75f, "0.5000"},
        {0, 0.5f, "0.0000"},
        {-3, 0.25f, "-0.5000"},
    };
    for (const Case& k : cases) {
        std::unique_ptr<CModDepthDisp> display(depthDisplay(CRect(0, 0, 36, 11), nullptr));
        display->setDepthRange(k.range);
        display->setValue(k.p);
        EXPECT_EQ(display->shownText(), k.text) << "range " << k.range << " at " << k.p;
    }
    // The texts themselves take any position into 0..1.
    EXPECT_EQ(CModDepthDisp::depthText(kNaN, 48), "-48:00");
    EXPECT_EQ(CModDepthDisp::depthText(5.f, 48), "48:00");
    EXPECT_EQ(positionNumberText(kNaN, 0, 100, 0), "0");
    EXPECT_EQ(positionDecibelText(kNaN, 0, 150), "-oo");
    EXPECT_EQ(positionDecibelText(-std::numeric_limits<float>::infinity(), 0, 150), "-oo");
    EXPECT_EQ(positionDecibelText(9.f, 0, 150), "30");

    CModDepthDisp display(CRect(0, 0, 36, 11), nullptr, 41, nullptr, kParamNumber, -10000, 10000, 0,
                          nullptr, 4, 0.f);
    // Unlike the numeric display, this one goes on showing its own number: 0.5 is the middle of
    // -10000..10000, hence 0.0000.
    display.setText("7.1234");
    display.setValue(0.5f);
    EXPECT_EQ(display.shownText(), "0.0000") << "the editor's text is not taken";
}

TEST(ModDepthTextTest, TheRangeChangeMarksTheDisplayDirtyOnlyWhenItChanges) {
    CModDepthDisp display(CRect(0, 0, 36, 11), nullptr, 41, nullptr, kParamNumber, -10000, 10000, 0,
                          nullptr, 4, 0.f);
    gui::CDrawContext ctx(36, 11);
    // Drawing clears the dirty mark, so what isDirty reports from here on comes from setDepthRange
    // alone.
    display.draw(&ctx);
    display.setDepthRange(0);
    EXPECT_FALSE(display.isDirty());
    display.setDepthRange(48);
    EXPECT_TRUE(display.isDirty());
    EXPECT_EQ(display.getDepthRange(), 48);
}

// The speed doubles at 30, 60, 90 and 120 pixels, and the pieces meet.
TEST(ModDepthDragTest, TheAccelerationOfTheDistance) {
    // Up to 30 pixels count once, the next 30 twice, then four, eight and, past 120, sixteen
    // times. 130 pixels thus make 30 + 60 + 120 + 240 + 10 x 16 = 610. The pairs on either side of
    // a limit, such as 60 and 61, catch a jump between the pieces.
    struct Case {
        double m, accelerated;
    } cases[] = {{0, 0},    {30, 30},  {31, 32},   {40, 50},   {60, 90},   {61, 94},
                 {90, 210}, {91, 218}, {120, 450}, {121, 466}, {130, 610}, {200, 1730}};
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(CModDepthDisp::acceleratedDistance(k.m), k.accelerated) << k.m;
}

// A press at (x, fromY), a move to toY with the modifiers, and the release there: what the
// control sent.
std::vector<std::string> dragOn(ControlRig& rig, CControlTr* control, int x, int fromY, int toY,
                                long modifiers = 0) {
    const uint32_t t = fakeNow();
    rig.events.press(CPoint(x, fromY), kLButton, t + 10);
    // Without a distance there is no move at all, only press and release: the plain click of the
    // table below. The press carries no modifier, so Shift counts only from the move.
    if (toY != fromY)
        rig.events.move(CPoint(x, toY), kLButton | modifiers, t + 30);
    rig.events.release(CPoint(x, toY), 0, t + 50);
    rig.run();
    (void)control;
    // The list holds everything the rig's listener has recorded, so a caller that compares it
    // needs a fresh rig for each drag.
    return rig.listener.values();
}

// Every drag is measured from where it began: a press far from the display's middle sends
// nothing until the mouse moves. (Measured from the middle, a plain click at the lower edge of
// the 11-pixel Glide Bend display would send 2 semitones down.)
TEST(DisplayDragTest, DragsAreMeasuredFromThePress) {
    using Maker = std::function<CControlTr*(CControlListenerTr*)>;
    const Maker glideBend = [](CControlListenerTr* l) {
        return varDisplay(CRect(10, 40, 43, 51), l, {kParamNumber, -48, 48, 0});
    };
    const Maker plusMinus = [](CControlListenerTr* l) {
        return new CPlusMinusDisplay(CRect(10, 40, 72, 55), l, 7, CRect(10, 40, 45, 55),
                                     CRect(60, 40, 72, 55), CRect(48, 40, 59, 55), nullptr, 4,
                                     kTextColour);
    };
    const Maker plainDepth = [](CControlListenerTr* l) {
        return depthDisplay(CRect(10, 40, 46, 51), l);
    };
    const Maker pitchDepth = [](CControlListenerTr* l) {
        auto* d = depthDisplay(CRect(10, 40, 46, 51), l);
        d->setDepthRange(48);
        return d;
    };
    // The speeds follow from the expected values: 24 pixels on glide bend make 0.1, so a pixel is
    // 1/240; on the plus/minus text it is 1/160 and on the depth without a range 1/300. Shift cuts
    // the first two to a fifth (0.02 in place of 0.1). On the pitch depth Shift changes nothing:
    // 130 pixels count as the full 610.
    struct Case {
        const char* what;
        Maker make;
        float start;
        int fromY, toY;
        long modifiers;
        std::vector<std::string> sent;
    } cases[] = {
        {"glide bend, plain click at the lower edge", glideBend, 0.5f, 50, 50, 0, {}},
        {"glide bend, plain click at the top edge", glideBend, 0.5f, 40, 40, 0, {}},
        {"glide bend, 24 pixels up", glideBend, 0.5f, 50, 26, 0, {"52=0.6"}},
        {"glide bend, 24 pixels down with Shift", glideBend, 0.5f, 42, 66, kShift, {"52=0.48"}},
        {"plus/minus text, plain click at its lower edge", plusMinus, 0.5f, 54, 54, 0, {}},
        {"plus/minus text, 16 pixels up", plusMinus, 0.5f, 54, 38, 0, {"7=0.6"}},
        {"plus/minus text, 16 pixels down with Shift", plusMinus, 0.5f, 41, 57, kShift, {"7=0.48"}},
        {"depth without a range, plain click at the lower edge", plainDepth, 0.5f, 50, 50, 0, {}},
        {"depth without a range, 30 pixels up", plainDepth, 0.5f, 50, 20, 0, {"41=0.6"}},
        {"pitch depth, plain click at the top edge", pitchDepth, 0.5f, 40, 40, 0, {}},
        // 40 pixels up from the press at 0.5 gives 0.5 + 50 / 9600 (2 x 40 - 30 pixels of a
        // 9600-pixel range).
        {"pitch depth, 40 pixels up",
         pitchDepth,
         0.5f,
         50,
         10,
         0,
         {"41=" + formatValue(0.5f + 50.f / 9600.f)}},
        {"pitch depth, 130 pixels down",
         pitchDepth,
         0.5f,
         45,
         175,
         kShift,
         {"41=" + formatValue(0.5f - 610.f / 9600.f)}},
    };
    for (const Case& k : cases) {
        ControlRig rig;
        CControlTr* control = k.make(&rig.listener);
        rig.frame->addView(control);
        // Setting the value does not reach the listener, or the plain clicks would not come back
        // with an empty list.
        control->setValue(k.start);
        // x = 20 lies inside all the displays, and on the plus/minus one inside the text area,
        // away from the areas that ask for steps.
        EXPECT_EQ(dragOn(rig, control, 20, k.fromY, k.toY, k.modifiers), k.sent) << k.what;
    }
}

// The plus and minus areas (edges included) ask for steps, at once and every 200 ms while held.
TEST(PlusMinusTest, ThePlusAndMinusAreasAskForSteps) {
    // The first two points are opposite corners of the plus area, the last two those of the minus
    // area, so the right and bottom edges have to count as inside.
    struct Case {
        CPoint at;
        const char* step;
    } cases[] = {{{60, 40}, "up"},
                 {{72, 55}, "up"},
                 {{66, 47}, "up"},
                 {{48, 40}, "down"},
                 {{59, 55}, "down"}};
    for (const Case& k : cases) {
        ControlRig rig;
        // The control reaches to 73 and 56, one pixel past the areas, which puts (72, 55) inside
        // the control itself and leaves only the edge of the area in question.
        auto* display = new CPlusMinusDisplay(CRect(10, 40, 73, 56), &rig.listener, 7,
                                              CRect(10, 40, 45, 56), CRect(60, 40, 72, 55),
                                              CRect(48, 40, 59, 55), nullptr, 4, kTextColour);
        rig.frame->addView(display);
        display->setValue(0.5f);
        // 900 ms hold five requests, at 0, 200, 400, 600 and 800 ms; the sixth would be due at
        // 1000.
        rig.click(k.at, kLButton, 900);
        const std::vector<std::string> sent = rig.listener.values();
        ASSERT_EQ(sent.size(), 5u) << k.at.x << "," << k.at.y;
        for (const std::string& s : sent)
            EXPECT_EQ(s, k.step) << k.at.x << "," << k.at.y;
        for (size_t i = 1; i < rig.listener.times.size(); ++i)
            EXPECT_EQ(rig.listener.times[i] - rig.listener.times[i - 1], 200u);
    }
}

TEST(PlusMinusTest, TheAreasMoveWithTheControl) {
    CPlusMinusDisplay display(CRect(10, 40, 72, 55), nullptr, 7, CRect(10, 40, 45, 55),
                              CRect(60, 40, 72, 55), CRect(48, 40, 59, 55), nullptr, 4,
                              kTextColour);
    // The control moves 100 right and 20 up. The areas are given in the same coordinates as the
    // control, not relative to it, so each has to be shifted by the same amount or clicks would
    // miss it.
    display.setViewSize(CRect(110, 20, 172, 35));
    EXPECT_EQ(display.getTextRect(), CRect(110, 20, 145, 35));
    EXPECT_EQ(display.getPlusRect(), CRect(160, 20, 172, 35));
    EXPECT_EQ(display.getMinusRect(), CRect(148, 20, 159, 35));
    EXPECT_EQ(display.getViewSize(), CRect(110, 20, 172, 35));
}

// A listener that sets what it heard back into the control, as the plug-in's refresh does.
struct EchoListener : CControlListenerTr {
    std::vector<float> sent;
    void valueChanged(gui::CDrawContext*, gui::CControl* control) override {
        const float v = control->getValue();
        sent.push_back(v);
        // The display has to tell this echo from a change made elsewhere: if it took it for one,
        // it would forget the saved depth as soon as it had sent the centre. setValue must not
        // notify either, or this would call itself without end.
        control->setValue(v);
    }
};

// The display keeps the depth it left when it centred; getSavedValue shows it, or kNoneSaved when
// there is none to bring back. The tests follow that one value through double clicks, drags and
// outside changes.
class DepthDoubleClickTest : public ::testing::Test {
protected:
    ControlRig rig;
    EchoListener echo;
    CModDepthDisp* display = depthDisplay(CRect(10, 40, 46, 51), &echo);
    void SetUp() override {
        rig.frame->addView(display);
        display->setDepthRange(48);
        display->setValue(0.8f);
    }
    void doubleClick() {
        const uint32_t t = fakeNow();
        rig.events.press(CPoint(20, 45), kLButton, t + 300); // apart from any click before
        rig.events.release(CPoint(20, 45), 0, t + 340);
        // 80 ms after the release and one pixel away, which still counts as the second click of
        // the pair.
        rig.events.press(CPoint(21, 46), kLButton, t + 420);
        rig.events.release(CPoint(21, 46), 0, t + 460);
        rig.run();
    }
};

TEST_F(DepthDoubleClickTest, ADoubleClickCentresAndTheNextOneBringsTheDepthBack) {
    doubleClick();
    EXPECT_EQ(echo.sent, (std::vector<float>{0.5f}));
    EXPECT_FLOAT_EQ(display->getSavedValue(), 0.8f);
    // The display now stands at the centre with 0.8 saved, so this double click sends 0.8 and
    // empties the store; the third finds nothing saved and centres again.
    doubleClick();
    EXPECT_EQ(echo.sent, (std::vector<float>{0.5f, 0.8f}));
    EXPECT_FLOAT_EQ(display->getSavedValue(), CModDepthDisp::kNoneSaved);
    doubleClick();
    EXPECT_EQ(echo.sent, (std::vector<float>{0.5f, 0.8f, 0.5f}));
}

TEST_F(DepthDoubleClickTest, ADragBetweenTheDoubleClicksForgetsTheDepth) {
    doubleClick();
    // 10 pixels up, below the 30 where the speed first doubles, so the depth moves by 10 / 9600.
    // The echo hears it, so the return value, which comes from the rig's own listener, is of no
    // use here.
    dragOn(rig, display, 20, 45, 35);
    ASSERT_EQ(echo.sent.size(), 2u);
    EXPECT_FLOAT_EQ(echo.sent[1], 0.5f + 10.f / 9600.f);
    doubleClick();
    ASSERT_EQ(echo.sent.size(), 3u);
    EXPECT_FLOAT_EQ(echo.sent[2], 0.5f) << "centred again, not 0.8";
    EXPECT_FLOAT_EQ(display->getSavedValue(), 0.5f + 10.f / 9600.f);
}

TEST_F(DepthDoubleClickTest, AChangeFromOutsideForgetsTheDepthAndTheSameValueDoesNot) {
    doubleClick();
    display->setValue(0.5f); // the plug-in's refresh of what was sent
    EXPECT_FLOAT_EQ(display->getSavedValue(), 0.8f);
    display->setValue(0.7f); // automation
    EXPECT_FLOAT_EQ(display->getSavedValue(), CModDepthDisp::kNoneSaved);
    doubleClick();
    // Neither setValue call shows up here, only the two double clicks. The second sends 0.5
    // because the 0.8 had been dropped when 0.7 came in.
    EXPECT_EQ(echo.sent, (std::vector<float>{0.5f, 0.5f}));
}

// Each display on the shipped main panel, where the product places one: the piece of the panel
// under its text rectangle, then its text in its font and colour (centred or left), and nothing
// else anywhere. The expected picture is built from those parts alone.
TEST(DisplayDrawTest, EachDisplayIsItsPanelPieceWithItsText) {
    ShippedImages images;
    CBitmap* panel = new CBitmap(1);
    ASSERT_TRUE(panel->isLoaded());
    // As the editor gives them: font 4, the text colour, centred, the value colour second.
    const auto styled = [](CDefinitionDisplayTr* d) {
        d->setFont(4);
        d->setSecondColour(CColor{172, 255, 177, 255});
        d->setColour(kTextColour);
        d->setAlignment(1);
    };
    struct Case {
        const char* name;
        std::function<CControlTr*()> make;
        CRect textRect;
        std::string text;
        int font;
        CColor colour;
        int alignment;
    } cases[] = {
        {"var-display-glide-bend",
         [&] {
             auto* d = varDisplay(CRect::fromSize(585, 139, 33, 11), nullptr,
                                  {kParamNumber, -48, 48, 0}, panel);
             styled(d);
             d->setValue(0.75f);
             return d;
         },
         CRect::fromSize(585, 139, 33, 11), "24", 4, kTextColour, 1},
        {"var-display-editor-text",
         [&] {
             auto* d = varDisplay(CRect::fromSize(585, 139, 33, 11), nullptr,
                                  {kParamNumber, -48, 48, 0}, panel);
             styled(d);
             d->setText("-12");
             return d;
         },
         CRect::fromSize(585, 139, 33, 11), "-12", 4, kTextColour, 1},
        {"var-display-black-left",
         [&] {
             // Left without styled(), so this case pins down the defaults: normal font, black,
             // aligned left. 0.5 of 0..150 is 75, and 75 / 5 gives 15.
             auto* d = varDisplay(CRect::fromSize(585, 139, 33, 11), nullptr,
                                  {kParamDecibel, 0, 150, 0}, panel);
             d->setValue(0.5f);
             return d;
         },
         CRect::fromSize(585, 139, 33, 11), "15", gui::kNormalFont, gui::kBlackCColor, 0},
        {"depth-display-pitch",
         [&] {
             auto* d = depthDisplay(CRect::fromSize(523, 45, 36, 11), nullptr, panel);
             styled(d);
             d->setDepthRange(48);
             d->setValue(0.25f);
             return d;
         },
         CRect::fromSize(523, 45, 36, 11), "-24:00", 4, kTextColour, 1},
        {"depth-display-plain",
         [&] {
             auto* d = depthDisplay(CRect::fromSize(523, 23, 36, 11), nullptr, panel);
             styled(d);
             d->setValue(0.75f);
             return d;
         },
         CRect::fromSize(523, 23, 36, 11), "0.5000", 4, kTextColour, 1},
        {"plus-minus-display",
         [&] {
             // Font and colour go in through the constructor here. The control is 62 wide but
             // shows only its text area, 35 wide; nothing may be drawn over the plus and minus
             // areas.
             auto* d = new CPlusMinusDisplay(
                 CRect::fromSize(585, 139, 62, 15), nullptr, 7, CRect::fromSize(585, 139, 35, 15),
                 CRect(635, 139, 647, 154), CRect(623, 139, 634, 154), panel, 4, kTextColour);
             d->setText("Bend");
             return d;
         },
         CRect::fromSize(585, 139, 35, 15), "Bend", 4, kTextColour, 1},
    };
    for (const Case& k : cases) {
        std::unique_ptr<CControlTr> display(k.make());
        gui::CDrawContext drawn(724, 282);
        display->draw(&drawn);
        EXPECT_FALSE(display->isDirty()) << k.name;

        gui::CDrawContext expected(724, 282);
        // The offset into the panel is the rectangle's own corner, so the piece is the one that
        // lies at that very place on the panel.
        panel->draw(&expected, k.textRect, CPoint(k.textRect.left, k.textRect.top));
        expected.setFont(k.font);
        expected.setFontColor(k.colour);
        expected.drawString(k.text.c_str(), k.textRect, false,
                            static_cast<gui::CHoriTxtAlign>(k.alignment));
        EXPECT_EQ(firstDifference(drawn, expected), "") << k.name;

        // The text is there, in its colour, and inside its rectangle only.
        gui::CDrawContext ground(724, 282);
        panel->draw(&ground, k.textRect, CPoint(k.textRect.left, k.textRect.top));
        // Both pictures above go through the same text drawing, so they would also agree if it
        // drew nothing. Counting the pixels that differ from the bare panel proves there is text.
        int ink = 0, inColour = 0;
        for (int y = 0; y < 282; ++y)
            for (int x = 0; x < 724; ++x)
                if (!(drawn.getPixel(x, y) == ground.getPixel(x, y))) {
                    ASSERT_TRUE(k.textRect.pointInside(CPoint(x, y))) << k.name << " " << x;
                    ++ink;
                    // Edge pixels of the glyphs may be blended with the panel, so nearness to the
                    // colour is counted, and one such pixel is enough.
                    inColour += gui_test::near(drawn.getPixel(x, y), k.colour, 24);
                }
        EXPECT_GT(ink, 10) << k.name;
        EXPECT_GT(inColour, 0) << k.name << ": text in the text colour itself";
        EXPECT_FALSE(gui_test::inkOutside(drawn, k.textRect, gui::kTransparentCColor)) << k.name;

        gui::COffscreenContext shot(k.textRect.width() * 4, k.textRect.height() * 4);
        cairo_t* cr = shot.getCairo();
        // The scale comes before the source, since cairo fixes a source to the coordinates in
        // force when it is set. The shift by left and top is therefore in unscaled pixels and
        // brings the rectangle to the corner.
        cairo_scale(cr, 4, 4);
        cairo_set_source_surface(cr, drawn.getSurface(), -k.textRect.left, -k.textRect.top);
        // The filter belongs to the source just set, so it can only follow it; nearest keeps each
        // pixel a sharp 4 x 4 block.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        gui_test::saveShot(shot, std::string("display-") + k.name);
    }
    // Gives back the reference from new. It comes after the loop, which draws from the panel
    // itself and whose displays are gone by then.
    panel->forget();
}

} // namespace

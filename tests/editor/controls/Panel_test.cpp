// The panel container, the label and the look of a text entry: a panel draws its picture and
// its controls and takes a control once however often it is added; a label shows its text over
// the panel piece under it and flips its value per click only once its mouse is on; a text entry
// gets a light background behind dark text and a dark one behind light text.
#include "editor/controls/FileDialogControl.h"
#include "editor/controls/Label.h"
#include "editor/controls/ModDepthDisplay.h"
#include "editor/controls/ModulFrame.h"
#include "editor/controls/OnLight.h"
#include "editor/controls/OnOffButton.h"
#include "editor/controls/RadioButton.h"
#include "editor/controls/TextEntry.h"
#include "editor/controls/TouchArea.h"
#include "editor/controls/VarDisplay.h"
#include "framework/params/Parameter.h"
#include "tests/editor/ControlRig.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace editor_test;
using gui::CBitmap;
using gui::CColor;
using gui::kLButton;

using Strings = std::vector<std::string>;

TEST(ModulFrameTest, APanelIsItsPictureWithItsControlsOnIt) {
    gui_test::ImageShelf shelf;
    shelf.put(410, gui_test::makeCellPng(2, 1, 30, 20, gui_test::cellColour)); // 60 x 20
    shelf.put(411, gui_test::makeCellPng(1, 1, 5, 5, [](int, int) {
                  return CColor{9, 8, 7, 255};
              }));
    CBitmap* picture = new CBitmap(410);
    CBitmap* dot = new CBitmap(411);
    gui_test::RecordingHost host;
    auto* frame = new gui::CFrame(CRect(0, 0, 80, 40), nullptr, &host);
    auto* panel = new CModulFrameTr(10, 5, 60, 20, frame, picture);
    EXPECT_EQ(panel->getViewSize(), CRect(10, 5, 70, 25));
    frame->addView(panel);
    // A light showing its picture at (3, 4) in the panel's space: (13, 9) in the frame.
    struct Dot : CControlTr {
        CBitmap* image;
        Dot(CBitmap* image) : CControlTr(CRect::fromSize(3, 4, 5, 5), nullptr, 0), image(image) {}
        void draw(gui::CDrawContext* context) override {
            image->draw(context, size_);
            CControlTr::draw(context);
        }
    };
    auto* child = new Dot(dot);
    EXPECT_TRUE(panel->addView(child));
    EXPECT_TRUE(panel->addView(child)) << "added twice: harmless";
    EXPECT_EQ(panel->getNbViews(), 1);
    frame->idle();
    EXPECT_FALSE(panel->isDirty());

    gui::CDrawContext expected(80, 40);
    expected.setFillColor(gui::kBlackCColor); // the frame's own ground around the panel
    expected.fillRect(CRect(0, 0, 80, 40));
    picture->draw(&expected, CRect(10, 5, 70, 25));
    dot->draw(&expected, CRect::fromSize(13, 9, 5, 5));
    EXPECT_EQ(firstDifference(*frame->getBackBuffer(), expected), "");
    EXPECT_EQ(frame->getBackBuffer()->getPixel(50, 10), gui_test::cellColour(1, 0));

    // A child that left the panel can come back.
    EXPECT_TRUE(panel->removeView(child));
    EXPECT_TRUE(panel->addView(child));
    EXPECT_EQ(panel->getNbViews(), 1);
    frame->forget(); // under AddressSanitizer: every view released once
    picture->forget();
    dot->forget();
}

// The product's own controls of these kinds where its panel places them, drawn through the
// main panel container as the editor's idle paints them: every pixel outside the controls is the
// panel's, and the invisible ones (touch areas, the file controls) leave the panel as it is.
TEST(ModulFrameTest, TheProductsControlsOnTheMainPanel) {
    ShippedImages images;
    CBitmap* panelImage = new CBitmap(1);
    CBitmap* glide = new CBitmap(10);
    CBitmap* filter = new CBitmap(8);
    CBitmap* lamp = new CBitmap(12);
    const CColor text{204, 219, 237, 255};
    gui_test::RecordingHost host;
    auto* frame = new gui::CFrame(CRect(0, 0, 724, 282), nullptr, &host);
    auto* panel = new CModulFrameTr(0, 0, 724, 282, frame, panelImage);
    frame->addView(panel);
    std::vector<CRect> drawnAt;
    const auto place = [&](CControlTr* c, float value) {
        panel->addView(c);
        c->setValue(value);
        drawnAt.push_back(c->getViewSize());
    };
    for (int i = 0; i < 7; ++i) {
        auto* depth =
            new CModDepthDisp(CRect::fromSize(523, 23 + 11 * i, 36, 11), nullptr, 41 + i,
                              panelImage, kParamNumber, -10000, 10000, 0, nullptr, 4, 0.f);
        depth->setFont(4);
        depth->setColour(text);
        depth->setAlignment(1);
        depth->setDepthRange(i % 3 == 2 ? 48 : 0);
        place(depth, 0.2f + 0.1f * i);
    }
    auto* bend = new CVarDisplay(CRect::fromSize(585, 139, 33, 11), nullptr, 52, panelImage,
                                 kParamNumber, -48, 48, 0, nullptr, 0, 0.f);
    bend->setFont(4);
    bend->setColour(text);
    bend->setAlignment(1);
    place(bend, 0.625f);
    place(new COnOffButtonTr(CRect::fromSize(587, 123, 48, 16), nullptr, 51, glide, 4), 1.f);
    place(new CRadioButtonTr(CRect::fromSize(213, 65, 92, 16), nullptr, 10, 4, 1, true, filter,
                             false),
          1.f / 3.f);
    place(new COnLightTr(CRect::fromSize(531, 226, 6, 6), nullptr, 105, lamp), 1.f);
    for (const CRect& r : {CRect::fromSize(270, 225, 15, 13), CRect::fromSize(270, 251, 15, 13)})
        panel->addView(new CTouchAreaTr(r, nullptr, 93, nullptr, 16, -1, 0, true));
    panel->addView(new CFileDialog3Tr(CRect::fromSize(270, 238, 15, 13), nullptr, 91, nullptr));
    frame->idle();
    gui_test::saveShot(*frame->getBackBuffer(), "main-panel-controls");

    gui::CDrawContext ground(724, 282);
    panelImage->draw(&ground, CRect(0, 0, 724, 282));
    const gui::CDrawContext& drawn = *frame->getBackBuffer();
    int inside = 0;
    for (int y = 0; y < 282; ++y)
        for (int x = 0; x < 724; ++x) {
            bool in = false;
            for (const CRect& r : drawnAt)
                in = in || r.pointInside(CPoint(x, y));
            if (in)
                inside += !(drawn.getPixel(x, y) == ground.getPixel(x, y));
            else
                ASSERT_EQ(drawn.getPixel(x, y), ground.getPixel(x, y)) << x << "," << y;
        }
    EXPECT_GT(inside, 200) << "the controls show";
    frame->forget();
    for (CBitmap* b : {panelImage, glide, filter, lamp})
        b->forget();
}

// The label over the shipped main panel: the panel piece under it, then its text, left-aligned.
TEST(LabelTest, ALabelIsItsPanelPieceWithItsText) {
    ShippedImages images;
    CBitmap* panel = new CBitmap(1);
    const CRect at = CRect::fromSize(417, 23, 106, 11);
    const CColor colour{204, 219, 237, 255};
    CLabelTr label(at, nullptr, 77, panel, 4, colour, 0);
    label.setText("LFO 1");
    gui::CDrawContext drawn(724, 282);
    label.draw(&drawn);

    gui::CDrawContext expected(724, 282);
    panel->draw(&expected, at, CPoint(at.left, at.top));
    expected.setFont(4);
    expected.setFontColor(colour);
    expected.drawString("LFO 1", at, false, gui::kLeftText);
    EXPECT_EQ(firstDifference(drawn, expected), "");
    EXPECT_FALSE(gui_test::inkOutside(drawn, at, gui::kTransparentCColor));
    panel->forget();
}

TEST(LabelTest, AClickFlipsTheValueOnlyOnceTheMouseIsOn) {
    ControlRig rig;
    auto* label =
        new CLabelTr(CRect(10, 10, 60, 21), &rig.listener, 3, nullptr, 4, gui::kWhiteCColor, 0);
    rig.frame->addView(label);
    EXPECT_FALSE(label->getMouseEnabled());
    rig.click(CPoint(20, 15), kLButton);
    EXPECT_TRUE(rig.listener.calls.empty());
    label->setMouseEnabled(true);
    rig.click(CPoint(20, 15), kLButton);
    rig.click(CPoint(20, 15), kLButton);
    EXPECT_EQ(rig.listener.calls, (Strings{"3=1", "3=0"}));
    EXPECT_EQ(label->getKind(), kControlPlain);
}

TEST(TextEntryTest, TheBackgroundBehindTheTextColour) {
    struct Case {
        CColor text;
        CColor back;
    } cases[] = {
        {{200, 200, 200, 255}, kTextEntryDarkBack}, // 600 is not below 334
        {{50, 50, 50, 255}, kTextEntryLightBack},
        {{111, 111, 111, 255}, kTextEntryLightBack}, // 333
        {{112, 111, 111, 255}, kTextEntryDarkBack},  // 334
        {{0, 0, 0, 255}, kTextEntryLightBack},
        {{255, 255, 255, 0}, kTextEntryDarkBack},   // the opacity does not count
        {{204, 219, 237, 255}, kTextEntryDarkBack}, // the product's text colour
    };
    for (const Case& k : cases)
        EXPECT_EQ(textEntryBackground(k.text), k.back) << gui_test::describe(k.text);
}

TEST(TextEntryTest, TheFontByHeightAndTheLookAsAWhole) {
    struct Case {
        int height, font;
    } cases[] = {{9, 3}, {10, 4}, {11, 4}, {13, 4}, {14, 3}, {0, 3}};
    for (const Case& k : cases)
        EXPECT_EQ(textEntryFont(k.height), k.font) << k.height;

    gui_test::ImageShelf shelf;
    shelf.put(412, gui_test::makeCellPng(1, 1, 80, 40, gui_test::cellColour));
    CBitmap* panel = new CBitmap(412);
    gui::CTextEdit entry(CRect::fromSize(20, 10, 50, 12), nullptr, 17, "Kovra");
    entry.setHoriAlign(gui::kCenterText);
    styleTextEntry(entry, CColor{50, 50, 50, 255}, panel);
    EXPECT_EQ(entry.getFont(), 4);
    EXPECT_EQ(entry.getFontColor(), (CColor{50, 50, 50, 255}));
    EXPECT_EQ(entry.getBackColor(), kTextEntryLightBack);
    EXPECT_EQ(entry.getHoriAlign(), gui::kLeftText);
    EXPECT_EQ(entry.getBackground(), panel);
    EXPECT_EQ(entry.getBackOffset(), CPoint(20, 10));
    panel->forget();
}

} // namespace

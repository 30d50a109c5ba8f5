// A composed panel drawn through the frame: a picture behind, a draw hook, a menu face, a text
// entry and a strip frame; the panels flipped as the editor flips them; text on two threads.
#include "platform/gui/OptionMenu.h"
#include "platform/gui/TextEdit.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace gui;

CColor panelCell(int c, int r) {
    return CColor{static_cast<uint8_t>(38 + 3 * c), static_cast<uint8_t>(46 + 3 * c + 4 * r),
                  static_cast<uint8_t>(62 + 2 * c + 6 * r), 255};
}

// Shows one frame of a strip picture, as the editor's strip knobs do.
class StripView : public CView {
public:
    StripView(const CRect& r, CBitmap* strip, CPoint frame) : CView(r), frame_(frame) {
        setBackground(strip);
    }
    void draw(CDrawContext* ctx) override {
        background_->drawTransparent(ctx, size_, frame_);
        setDirty(false);
    }

private:
    CPoint frame_;
};

constexpr CColor kPanelText{204, 219, 237, 255};
constexpr CRect kVersionBox{200, 60, 230, 70};

class GuiComposeTest : public ::testing::Test {
protected:
    gui_test::ImageShelf shelf;
    gui_test::RecordingHost host;
    CFrame* frame = new CFrame(CRect(0, 0, 260, 90), nullptr, &host);
    CViewContainer* main = nullptr;
    CViewContainer* back = nullptr;
    COptionMenu* menu = nullptr;

    void SetUp() override {
        shelf.put(1, gui_test::makeCellPng(13, 3, 20, 30, panelCell));
        shelf.put(5, gui_test::makeCellPng(5, 2, 20, 20, gui_test::cellColour));
        auto* panelPicture = new CBitmap(1);
        auto* strip = new CBitmap(5);
        main = new CViewContainer(CRect(0, 0, 260, 90), frame, panelPicture);
        back = new CViewContainer(CRect(0, 0, 260, 90), frame);
        back->setBackgroundColor(CColor{70, 60, 50, 255});
        panelPicture->forget();

        menu = new COptionMenu(CRect(10, 10, 63, 21), nullptr, 0);
        menu->setFont(kNormalFontSmall);
        menu->setFontColor(kPanelText);
        menu->setTransparency(true);
        menu->addEntry("Sawtooth");
        main->addView(menu);

        auto* edit = new CTextEdit(CRect(10, 40, 130, 53), nullptr, 0, "Init Program");
        edit->setFont(kNormalFont);
        edit->setFontColor(CColor{20, 20, 40, 255});
        edit->setBackColor(CColor{240, 240, 255, 255});
        main->addView(edit);

        main->addView(new StripView(CRect(150, 20, 170, 40), strip, CPoint(60, 20)));
        strip->forget();

        back->setDrawHook([](CDrawContext* ctx, const CRect&) {
            ctx->setFillColor(CColor{226, 230, 236, 255});
            ctx->fillRect(kVersionBox);
            ctx->setFont(kNormalFontSmall);
            ctx->setFontColor(kBlackCColor);
            ctx->drawString("3.0.1", kVersionBox, false, kCenterText);
        });
        frame->addView(main);
    }
    void TearDown() override {
        if (frame->isChild(main))
            frame->removeView(main);
        if (frame->isChild(back))
            frame->removeView(back);
        main->forget();
        back->forget();
        frame->forget();
    }
    CColor at(int x, int y) { return frame->getBackBuffer()->getPixel(x, y); }
    // The editor's panel flip: out without release, the other one in, the frame marked dirty.
    void flip(CViewContainer* from, CViewContainer* to) {
        frame->removeView(from);
        frame->addView(to);
        frame->setDirty();
    }
};

TEST_F(GuiComposeTest, APanelDrawsItsPictureItsViewsAndItsHook) {
    frame->idle();
    CDrawContext* ctx = frame->getBackBuffer();
    EXPECT_EQ(at(0, 0), panelCell(0, 0));
    EXPECT_EQ(at(259, 89), panelCell(12, 2));
    EXPECT_EQ(at(110, 75), panelCell(5, 2));
    for (int y = 20; y < 40; ++y)
        for (int x = 150; x < 170; ++x)
            ASSERT_EQ(at(x, y), gui_test::cellColour(3, 1)) << "strip frame at " << x << ", " << y;
    // The menu's text, alone on the panel picture inside its rectangle.
    const CRect face(10, 10, 63, 21);
    const CRect ink = gui_test::inkBounds(*ctx, face, panelCell(0, 0));
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(face.contains(ink));
    EXPECT_EQ(at(9, 15), panelCell(0, 0));
    EXPECT_EQ(at(63, 15), panelCell(3, 0));
    gui_test::saveShot(*ctx, "composed-container");

    flip(main, back);
    frame->idle();
    EXPECT_EQ(at(5, 5), (CColor{70, 60, 50, 255}));
    const CRect version = gui_test::inkBounds(*ctx, kVersionBox, CColor{226, 230, 236, 255});
    EXPECT_FALSE(version.isEmpty()) << "the hook drew the text after the background";
    EXPECT_TRUE(kVersionBox.contains(version));
    EXPECT_EQ(at(kVersionBox.left - 1, 65), (CColor{70, 60, 50, 255}));
    gui_test::saveShot(*ctx, "composed-back-panel");
    EXPECT_EQ(main->getNbReference(), 1) << "the panel that left the frame still lives";

    flip(back, main);
    menu->setCurrent(0);
    frame->idle();
    EXPECT_EQ(at(5, 5), panelCell(0, 0));
}

// A touch area that flips the panels inside its own click, as the editor's panel switch does:
// the panel it sits on leaves the frame while the click runs.
TEST_F(GuiComposeTest, ThePanelsFlipInsideAClickOnOneOfThem) {
    struct FlipArea : CView {
        std::function<void()> flip;
        using CView::CView;
        void mouse(CDrawContext*, CPoint&, long) override { flip(); }
    };
    auto* area = new FlipArea(CRect(200, 0, 260, 30));
    area->flip = [&] { flip(main, back); };
    main->addView(area);
    gui::CScriptedEventStream events;
    frame->setEventStream(&events);
    events.press(CPoint(210, 10), kLButton);
    events.release(CPoint(210, 10), 0);
    frame->dispatchPending();
    EXPECT_TRUE(frame->isChild(back));
    EXPECT_FALSE(frame->isChild(main));
    frame->idle();
    EXPECT_EQ(at(210, 10), (CColor{70, 60, 50, 255}));
}

// Editors open and close many times, and two stand side by side: each frame with its panels,
// menus and entries is built, painted, clicked and released whole.
TEST(GuiFrameLifeTest, FramesComeAndGoWithEverythingTheyHold) {
    gui_test::ImageShelf shelf;
    shelf.put(1, gui_test::makeCellPng(2, 2, 50, 30, gui_test::cellColour));
    for (int round = 0; round < 50; ++round) {
        gui_test::RecordingHost host;
        gui::CScriptedEventStream events;
        CFrame* frames[2];
        for (CFrame*& frame : frames) {
            frame = new CFrame(CRect(0, 0, 100, 60), nullptr, &host);
            frame->setEventStream(&events);
            auto* picture = new CBitmap(1);
            auto* panel = new CViewContainer(CRect(0, 0, 100, 60), frame, picture);
            picture->forget();
            auto* menu = new COptionMenu(CRect(5, 5, 60, 16), nullptr, 1);
            auto* sub = new COptionMenu(CRect(5, 5, 60, 16), nullptr, 1);
            sub->addEntry("inner");
            menu->addEntry(sub, "group");
            sub->forget();
            panel->addView(menu);
            panel->addView(new CTextEdit(CRect(5, 30, 90, 43), nullptr, 2, "name"));
            frame->addView(panel);
            frame->idle();
        }
        events.press(CPoint(10, 35), kLButton); // focuses the entry of the first frame
        events.release(CPoint(10, 35), 0);
        frames[0]->dispatchPending();
        EXPECT_NE(frames[0]->getFocusView(), nullptr);
        frames[round % 2]->forget();
        frames[1 - round % 2]->forget();
    }
}

// Each thread lays out text on a font map of its own: drawing on two threads at once gives
// each the same pixels as one thread alone.
TEST(GuiTextThreadsTest, TwoThreadsDrawTheSameText) {
    auto render = [](std::vector<unsigned char>& out) {
        CDrawContext ctx(120, 16);
        ctx.setFontColor(kBlackCColor);
        ctx.setFont(kNormalFont);
        ctx.drawString("Fil-Env Release", CRect(0, 0, 120, 16), false, kLeftText);
        cairo_surface_flush(ctx.getSurface());
        const unsigned char* d = cairo_image_surface_get_data(ctx.getSurface());
        out.assign(d, d + cairo_image_surface_get_stride(ctx.getSurface()) * 16);
    };
    std::vector<unsigned char> reference;
    render(reference);
    std::vector<unsigned char> a, b;
    bool sameA = true, sameB = true;
    std::thread ta([&] {
        for (int i = 0; i < 20; ++i) {
            render(a);
            sameA = sameA && a == reference;
        }
    });
    std::thread tb([&] {
        for (int i = 0; i < 20; ++i) {
            render(b);
            sameB = sameB && b == reference;
        }
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

} // namespace

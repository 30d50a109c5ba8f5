// Views, containers and the frame: ownership, hit testing, clipping, repainting and the
// gesture reads of the mouse model.
#include "platform/gui/Frame.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace gui;
using gui_test::describe;
using gui_test::near;

// Raised in the constructor and lowered in the destructor, so a test can tell when a view is
// really destroyed. Tests compare it with a value taken at their start instead of with zero.
int liveProbes = 0;

// A view that fills itself with one colour and records what reaches it.
class Probe : public CControl {
public:
    Probe(const CRect& r, CColor c) : CControl(r), colour(c) { ++liveProbes; }
    ~Probe() override { --liveProbes; }
    // The callback runs before the fill, so a test can change the view tree in the middle of a
    // paint pass while this view still has its drawing to do.
    void draw(CDrawContext* ctx) override {
        ++draws;
        if (onDraw)
            onDraw();
        ctx->setFillColor(colour);
        // The fill reaches 20 pixels past the view on each side on purpose: colour found outside
        // the view's rectangle shows that clipping failed.
        ctx->fillRect(CRect(size_.left - 20, size_.top - 20, size_.right + 20, size_.bottom + 20));
        // The view clears its own dirty flag after painting; the idle test relies on a clean view
        // not being painted again.
        setDirty(false);
    }
    // The click is recorded before the callback runs, because the callback may remove this view or
    // release the frame. Nothing after the callback touches a member, but the callback itself is
    // one, so the view must stay alive until it returns.
    void mouse(CDrawContext*, CPoint& where, long buttons) override {
        clicks.push_back(where);
        lastButtons = buttons;
        doubleClicks += isDoubleClick() ? 1 : 0;
        if (onMouse)
            onMouse();
    }
    bool onWheel(CDrawContext*, const CPoint&, float distance) override {
        wheel += distance;
        return true;
    }
    // Returning 1 marks the key as used, which the frame passes on to its caller; with no focus
    // view the frame answers -1.
    long onKeyDown(CKeyCode& key) override {
        keys.push_back(key.character);
        return 1;
    }
    // Left writable so that a callback can store to it after the view was released, which would
    // touch freed memory if the dispatch did not keep the view alive.
    CColor colour;
    int draws = 0;
    std::vector<CPoint> clicks;
    long lastButtons = 0;
    int doubleClicks = 0;
    float wheel = 0.f;
    std::vector<int32_t> keys;
    std::function<void()> onMouse;
    std::function<void()> onDraw;
};

constexpr CColor kRed{220, 30, 30, 255};
constexpr CColor kBlue{30, 40, 220, 255};
constexpr CColor kGrey{90, 90, 90, 255};

// The frame starts with one reference, dropped in the destructor body while the host, platform and
// event stream it points to still exist. Views added to it go with it unless a test holds its own
// reference.
struct Rig {
    gui_test::RecordingHost host;
    gui_test::FakePlatform platform;
    gui::CScriptedEventStream events;
    CFrame* frame;
    Rig(int w = 200, int h = 120) : frame(new CFrame(CRect(0, 0, w, h), nullptr, &host)) {
        frame->setPlatform(&platform);
        frame->setEventStream(&events);
    }
    ~Rig() { frame->forget(); }
    void click(CPoint p, long buttons = kLButton, uint32_t t = 1000) {
        events.press(p, buttons, t);
        // Masking with ~kButtonMask drops the button bits and keeps modifiers, so a shift click is
        // released with shift still down. The release is stamped 5 ms after the press.
        events.release(p, buttons & ~kButtonMask, t + 5);
        frame->dispatchPending();
    }
};

TEST(GuiContainerTest, TheLastAddedIsOnTopAndMouseDisabledViewsAreSkipped) {
    Rig rig;
    auto* below = new Probe(CRect(10, 10, 60, 60), kRed);
    auto* above = new Probe(CRect(40, 40, 90, 90), kBlue);
    rig.frame->addView(below);
    rig.frame->addView(above);
    // The point lies in both rectangles, so the stacking order alone decides who gets the click.
    rig.click(CPoint(50, 50));
    EXPECT_EQ(above->clicks.size(), 1u);
    EXPECT_TRUE(below->clicks.empty());

    above->setMouseEnabled(false);
    rig.click(CPoint(50, 50));
    // The wheel call below takes no position, so this move with no button down states where the
    // pointer is.
    rig.events.move(CPoint(50, 50), 0);
    rig.frame->dispatchPending();
    rig.frame->onWheel(2.f);
    EXPECT_EQ(above->clicks.size(), 1u) << "a view that takes no mouse gets no click";
    EXPECT_EQ(above->wheel, 0.f) << "nor the wheel";
    EXPECT_EQ(below->clicks.size(), 1u) << "the click goes to the view under it";
    EXPECT_EQ(below->wheel, 2.f);

    rig.click(CPoint(150, 100));
    EXPECT_EQ(below->clicks.size() + above->clicks.size(), 2u) << "nothing there";
}

TEST(GuiContainerTest, ChildrenGetPointsInTheirContainersSpace) {
    Rig rig;
    auto* panel = new CViewContainer(CRect(50, 40, 150, 100), rig.frame);
    auto* knob = new Probe(CRect(10, 10, 30, 30), kRed);
    CPoint during;
    knob->onMouse = [&] { knob->getMouseLocation(during); };
    panel->addView(knob);
    rig.frame->addView(panel);
    // The panel starts at (50, 40), so the frame point (65, 55) is (15, 15) for the knob, both in
    // the argument and when read during the click. In the other direction, the knob's rectangle at
    // (10, 10) maps to (60, 50) in the frame.
    rig.click(CPoint(65, 55));
    ASSERT_EQ(knob->clicks.size(), 1u);
    EXPECT_EQ(knob->clicks[0], CPoint(15, 15));
    EXPECT_EQ(during, CPoint(15, 15));
    EXPECT_EQ(knob->rectInFrame(), CRect(60, 50, 80, 70));
}

TEST(GuiContainerTest, OwnershipFollowsAddRemoveAndRemoveAll) {
    const int before = liveProbes;
    auto* box = new CViewContainer(CRect(0, 0, 100, 100));
    auto* a = new Probe(CRect(0, 0, 10, 10), kRed);
    auto* b = new Probe(CRect(0, 0, 10, 10), kRed);
    auto* c = new Probe(CRect(0, 0, 10, 10), kRed);
    EXPECT_TRUE(box->addView(a));
    // The refused second add must leave the count alone, which the check for exactly one reference
    // further down confirms.
    EXPECT_FALSE(box->addView(a)) << "a child is added once";
    box->addView(b);
    box->addView(c);
    EXPECT_EQ(a->getNbReference(), 1) << "the container takes over the creator's reference";

    // Without the release argument the container hands its reference back to the caller, so the
    // view survives until the forget below.
    EXPECT_TRUE(box->removeView(a));
    EXPECT_FALSE(box->isChild(a));
    EXPECT_EQ(liveProbes, before + 3) << "remove does not release";
    a->forget();
    EXPECT_EQ(liveProbes, before + 2);

    b->remember(); // someone else still holds b
    // Each child loses the container's reference: c had no other and is destroyed, while b had two
    // and keeps one.
    box->removeAll(true);
    EXPECT_EQ(liveProbes, before + 1) << "removeAll releases; b lives on its other reference";
    EXPECT_EQ(b->getNbReference(), 1);
    b->forget();

    auto* d = new Probe(CRect(0, 0, 10, 10), kRed);
    box->addView(d);
    box->removeAll(false);
    EXPECT_EQ(liveProbes, before + 1) << "removeAll without release keeps d";
    // After a removal without release the test owns the reference again, so d can be added a
    // second time without a remember; the container's end then destroys it.
    box->addView(d);
    box->forget();
    EXPECT_EQ(liveProbes, before) << "a container releases what it holds when it goes";
}

TEST(GuiContainerTest, RemovingAViewClearsTheFocus) {
    Rig rig;
    auto* panel = new CViewContainer(CRect(0, 0, 100, 100), rig.frame);
    auto* field = new Probe(CRect(0, 0, 10, 10), kRed);
    panel->addView(field);
    rig.frame->addView(panel);

    rig.frame->setFocusView(field);
    // The removed view stays alive here, so the focus has to be cleared by the removal itself and
    // not by the view's destruction. It also lets the same view be added again below.
    panel->removeView(field);
    EXPECT_EQ(rig.frame->getFocusView(), nullptr);
    CKeyCode key{'a', 0, 0};
    EXPECT_EQ(rig.frame->onKeyDown(key), -1);
    EXPECT_TRUE(field->keys.empty());

    panel->addView(field);
    rig.frame->setFocusView(field);
    EXPECT_EQ(rig.frame->onKeyDown(key), 1);
    EXPECT_EQ(field->keys.size(), 1u);
    rig.frame->removeView(panel); // the focus view's container leaves the frame
    EXPECT_EQ(rig.frame->getFocusView(), nullptr);
    EXPECT_EQ(panel->getNbReference(), 1) << "the frame's remove does not release";
    // The panel still holds the field, so this last forget destroys both.
    panel->forget();
}

// A view that takes itself out of its container, releasing itself, inside its own click.
TEST(GuiContainerTest, AViewMayRemoveItselfInsideItsOwnClick) {
    Rig rig;
    const int before = liveProbes;
    auto* panel = new CViewContainer(CRect(0, 0, 100, 100), rig.frame);
    rig.frame->addView(panel);
    auto* button = new Probe(CRect(0, 0, 20, 20), kRed);
    panel->addView(button);
    button->onMouse = [&] {
        // This drops the container's reference, the only counted one the test left on the button.
        // The dispatch has to hold its own for the duration of the click, or the next line would
        // write to freed memory.
        panel->removeView(button, true);
        button->colour = kBlue; // still alive until its click returns
    };
    rig.click(CPoint(5, 5));
    EXPECT_EQ(liveProbes, before) << "released once the click returned";
    EXPECT_EQ(panel->getNbViews(), 0);
}

// A panel flip: the click's view takes its panel out, another one in and resizes the frame,
// which needs a new back buffer while the click still draws into the old one.
TEST(GuiContainerTest, AClickMayResizeTheFrame) {
    Rig rig;
    auto* panel = new CViewContainer(CRect(0, 0, 100, 100), rig.frame);
    rig.frame->addView(panel);
    auto* button = new Probe(CRect(0, 0, 20, 20), kRed);
    panel->addView(button);
    auto* other = new CViewContainer(CRect(0, 0, 150, 120), rig.frame);
    // The panel is removed without release because the click running now belongs to its child. The
    // test owns that reference from then on and drops it at the end, whereas the second panel
    // belongs to the frame.
    button->onMouse = [&] {
        rig.frame->removeView(panel, false);
        rig.frame->setSize(150, 120);
        rig.frame->addView(other);
    };
    rig.click(CPoint(5, 5));
    EXPECT_EQ(rig.frame->getBackBuffer()->getWidth(), 150);
    EXPECT_TRUE(rig.frame->isChild(other));
    // Painting after the flip shows that the new buffer and the new panel work together once the
    // click is over.
    rig.frame->idle();
    panel->forget();
}

// The panel sits at (20, 10), so a child's rectangle is shifted by that much in the frame
// coordinates that the pixel checks use.
class GuiRepaintTest : public ::testing::Test {
protected:
    Rig rig;
    CViewContainer* panel = nullptr;
    void SetUp() override {
        panel = new CViewContainer(CRect(20, 10, 120, 90), rig.frame);
        panel->setBackgroundColor(kGrey);
        rig.frame->addView(panel);
    }
    // Reads what was last painted, so a change to a view shows here only after an idle call.
    CColor at(int x, int y) { return rig.frame->getBackBuffer()->getPixel(x, y); }
};

// In the frame a covers (10, 5)-(50, 40) before clipping to the panel, and b covers (40, 30)-(70,
// 60). The pixels at (55, 25) and (75, 65) lie outside those rectangles but inside the oversized
// fills, so they would be coloured if clipping were missing.
TEST_F(GuiRepaintTest, ChildrenAreClippedToThemselvesAndTheirContainer) {
    auto* a = new Probe(CRect(-10, -5, 30, 30), kRed); // reaches out of the panel
    auto* b = new Probe(CRect(20, 20, 50, 50), kBlue); // overlaps a, added later
    panel->addView(a);
    panel->addView(b);
    rig.frame->idle();
    EXPECT_EQ(at(19, 20), kBlackCColor) << "nothing outside the panel";
    EXPECT_EQ(at(20, 10), kRed) << "a, clipped to the panel";
    EXPECT_EQ(at(45, 35), kBlue) << "b over a where they overlap";
    EXPECT_EQ(at(45, 25), kRed);
    EXPECT_EQ(at(55, 25), kGrey) << "a stops at its own rectangle's edge despite drawing beyond";
    EXPECT_EQ(at(75, 65), kGrey) << "b clipped to its rectangle";
    EXPECT_EQ(at(110, 80), kGrey);
}

// A translucent child over the panel: the panel is repainted under it before each redraw, so
// the composite stays exact however often the child redraws, and the view under it redraws.
TEST_F(GuiRepaintTest, TheBackgroundIsRepaintedUnderADirtyChildFirst) {
    auto* under = new Probe(CRect(0, 0, 40, 40), kRed);
    auto* glass = new Probe(CRect(20, 20, 60, 60), CColor{255, 255, 255, 128});
    panel->addView(under);
    panel->addView(glass);
    rig.frame->idle();
    const double a = 128 / 255.0;
    // Plain source-over blending with rounding, at an alpha of 128/255. White over the grey 90
    // gives 128 + 90 * 127/255, about 172.8, which rounds to 173; the comparison allows a
    // difference of 1.
    auto over = [a](CColor top, CColor base) {
        return CColor{static_cast<uint8_t>(top.red * a + base.red * (1 - a) + 0.5),
                      static_cast<uint8_t>(top.green * a + base.green * (1 - a) + 0.5),
                      static_cast<uint8_t>(top.blue * a + base.blue * (1 - a) + 0.5), 255};
    };
    const CColor onGrey = over(CColor{255, 255, 255, 255}, kGrey);
    const CColor onRed = over(CColor{255, 255, 255, 255}, kRed);
    // If the glass were drawn on its own previous result it would grow lighter each round, from
    // 173 to about 214 over grey, far beyond the tolerance.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(near(at(70, 60), onGrey, 1))
            << "round " << round << " " << describe(at(70, 60));
        EXPECT_TRUE(near(at(45, 35), onRed, 1)) << "round " << round << " " << describe(at(45, 35));
        glass->setDirty();
        rig.frame->idle();
    }
    // One draw comes from the first idle and one from each of the three rounds, though only the
    // glass was marked dirty.
    EXPECT_EQ(under->draws, 4) << "the view under the dirty one redraws with it";
}

// A view whose drawing takes a later sibling out, releasing it: the sibling is neither drawn
// nor touched after it went, and its place is repainted.
TEST_F(GuiRepaintTest, AViewMayTakeASiblingOutWhileItDraws) {
    const int before = liveProbes;
    auto* a = new Probe(CRect(0, 0, 40, 40), kRed);
    auto* b = new Probe(CRect(20, 20, 60, 60), kBlue);
    panel->addView(a);
    panel->addView(b);
    a->onDraw = [&] {
        // The removal happens while the panel is painting its children, and b is destroyed at once
        // unless the paint pass holds it. Clearing the pointer keeps a later draw of a from
        // removing it twice.
        if (b)
            panel->removeView(b, true);
        b = nullptr;
    };
    rig.frame->idle();
    EXPECT_EQ(liveProbes, before + 1);
    // This point lies in both rectangles and must show a, while (65, 55) lies in b alone and must
    // show the panel's grey.
    EXPECT_EQ(at(45, 35), kRed);
    EXPECT_EQ(at(65, 55), kGrey) << "b was drawn after it went";
    rig.frame->idle();
    EXPECT_EQ(at(65, 55), kGrey);
}

TEST_F(GuiRepaintTest, IdlePaintsOnlyWhatIsDirty) {
    auto* a = new Probe(CRect(0, 0, 10, 10), kRed);
    auto* b = new Probe(CRect(60, 50, 70, 60), kBlue);
    panel->addView(a);
    panel->addView(b);
    rig.frame->idle();
    const int painted = rig.frame->getPaintCount();
    // Forgets the rectangles reported by the first paint, so that the checks below see just what
    // the later idle calls report.
    rig.platform.invalid.clear();
    rig.frame->idle();
    EXPECT_EQ(rig.frame->getPaintCount(), painted) << "nothing dirty, nothing painted";

    b->setDirty();
    rig.frame->idle();
    ASSERT_EQ(rig.platform.invalid.size(), 1u);
    EXPECT_EQ(rig.platform.invalid[0], CRect(80, 60, 90, 70)) << "b's place in the frame";
    // The two views do not overlap, so redrawing b must leave a at its single draw.
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);

    rig.platform.invalid.clear();
    // In the frame b moves from (80, 60) to (20, 70). Both places need painting, and since they
    // may be reported as separate rectangles the check takes their union.
    b->setViewSize(CRect(0, 60, 10, 70));
    rig.frame->idle();
    CRect covered;
    for (const CRect& r : rig.platform.invalid)
        covered = covered.unionWith(r);
    EXPECT_TRUE(covered.contains(CRect(80, 60, 90, 70))) << "the place it left is repainted";
    EXPECT_EQ(at(85, 65), kGrey);
    EXPECT_EQ(at(25, 75), kBlue);
}

// The mouse model: a view that acts once per read that finds the button down, and records the
// positions it read.
class Dragger : public CView {
public:
    using CView::CView;
    // Each pass reads the buttons first and the position second, so the position belongs to the
    // state that read found. One entry is stored per read that finds the button down.
    void mouse(CDrawContext*, CPoint&, long) override {
        while (getMouseButtons() & kLButton) {
            CPoint p;
            getMouseLocation(p);
            positions.push_back(p);
            if (duringLoop)
                duringLoop();
        }
        // Counted after the loop, so this is the number of gestures that ended, not of those that
        // began.
        ++gestures;
    }
    std::vector<CPoint> positions;
    int gestures = 0;
    std::function<void()> duringLoop;
};

class GuiGestureTest : public ::testing::Test {
protected:
    Rig rig;
    Dragger* view = new Dragger(CRect(0, 0, 100, 100));
    void SetUp() override {
        rig.frame->addView(view);
        // Each read waits up to 10 ms, and a gesture ends after 100 ms of silence. Setting this in
        // the fixture keeps the silent cases short and their sums exact.
        rig.frame->setGestureTiming(10, 100);
    }
};

TEST_F(GuiGestureTest, AClickWhoseReleaseCameInTheSameBatchActsOnce) {
    rig.events.press(CPoint(5, 5), kLButton);
    rig.events.release(CPoint(5, 5), 0);
    rig.frame->dispatchPending();
    EXPECT_EQ(view->gestures, 1);
    // The first read still has to report the button down although its release is already queued;
    // otherwise a quick click would do nothing. The second read takes the release and ends the
    // loop.
    EXPECT_EQ(view->positions.size(), 1u);
    EXPECT_EQ(rig.events.pending(), 0u);
}

TEST_F(GuiGestureTest, MotionsAreTakenTogetherButNeverAcrossAButtonChange) {
    rig.events.press(CPoint(5, 5), kLButton);
    rig.events.move(CPoint(6, 6), kLButton);
    rig.events.move(CPoint(7, 7), kLButton);
    rig.events.move(CPoint(8, 8), kLButton | kShift);
    rig.events.move(CPoint(9, 9), kShift); // the button went up with this motion
    // This motion has the button down again but no press before it, so it must not start a second
    // gesture.
    rig.events.move(CPoint(10, 10), kLButton | kShift);
    rig.frame->dispatchPending();
    ASSERT_EQ(view->positions.size(), 3u);
    EXPECT_EQ(view->positions[1], CPoint(7, 7)) << "two motions alike are one step";
    EXPECT_EQ(view->positions[2], CPoint(8, 8)) << "a change of the state is its own step";
    EXPECT_EQ(view->gestures, 1) << "the gesture ends where the button went up";
}

// The loop was starved: a thousand motions wait behind the click. They are taken as one step
// that ends on the last of them.
TEST_F(GuiGestureTest, AStarvedLoopCatchesUpInOneStep) {
    rig.events.press(CPoint(5, 5), kLButton);
    for (int i = 0; i < 1000; ++i)
        rig.events.move(CPoint(5 + i % 90, 5 + i / 20), kLButton);
    rig.events.release(CPoint(40, 40), 0);
    rig.frame->dispatchPending();
    ASSERT_EQ(view->positions.size(), 2u);
    // The last step has i = 999, which gives x = 5 + 9 = 14 and y = 5 + 49 = 54.
    EXPECT_EQ(view->positions[1], CPoint(5 + 999 % 90, 5 + 999 / 20));
    EXPECT_EQ(rig.events.pending(), 0u);
}

TEST_F(GuiGestureTest, AGrabLossEndsTheGesture) {
    rig.events.press(CPoint(5, 5), kLButton);
    rig.events.move(CPoint(20, 5), kLButton);
    rig.events.cancel();
    // A motion after the cancel still claims the button is down, yet it must neither continue the
    // old gesture nor begin a new one.
    rig.events.move(CPoint(30, 5), kLButton);
    rig.frame->dispatchPending();
    EXPECT_EQ(view->gestures, 1);
    EXPECT_EQ(view->positions.size(), 2u);
}

TEST_F(GuiGestureTest, AStreamThatEndsOrNeverAnswersEndsTheGesture) {
    rig.events.press(CPoint(5, 5), kLButton);
    rig.frame->dispatchPending(); // no release ever comes: the silence limit ends the loop
    EXPECT_EQ(view->gestures, 1);
    EXPECT_EQ(rig.events.waitedMs(), 100u) << "100 ms of silence in reads of 10 ms";

    // Silent reads that found the button still down may have added positions, so the list is
    // emptied before the second gesture is counted.
    view->positions.clear();
    rig.events.press(CPoint(5, 5), kLButton);
    rig.events.endAfterScript(true); // the window went away
    rig.frame->dispatchPending();
    EXPECT_EQ(view->gestures, 2);
    // A stream that has ended stops the loop at the next read, without waiting for the silence
    // limit.
    EXPECT_EQ(view->positions.size(), 1u);
}

// A backend that wants reads without waiting sets a poll time of 0: silence must still add up.
TEST_F(GuiGestureTest, AZeroPollTimeStillEndsASilentGesture) {
    rig.frame->setGestureTiming(0, 100);
    // This guard keeps a broken limit from hanging the test: after 1000 positions the stream is
    // ended, and the count check below fails instead.
    view->duringLoop = [&] {
        if (view->positions.size() > 1000)
            rig.events.endAfterScript(true); // ends what would otherwise never end
    };
    rig.events.press(CPoint(5, 5), kLButton);
    rig.frame->dispatchPending();
    EXPECT_EQ(view->gestures, 1);
    // A wait of 0 ms would never add up to 100, so a silent read has to count for something. At 1
    // ms each that is 100 silent reads, plus the first read of the press.
    EXPECT_LE(view->positions.size(), 101u) << "the silence limit never came";
}

TEST_F(GuiGestureTest, NothingElseIsDispatchedWhileAGestureRuns) {
    auto* other = new Probe(CRect(100, 0, 150, 50), kRed);
    rig.frame->addView(other);
    // A nested dispatch would take the motion and the release from the queue the running gesture
    // reads, so it has to return without reading. The two positions at the end show that it did.
    rig.host.onIdle = [&] { rig.frame->dispatchPending(); }; // an idle pump inside the loop
    view->duringLoop = [&] {
        CInputEvent e;
        e.kind = CInputEvent::kPress;
        // The point lies inside the second view, so an event that slipped through would show up
        // among its clicks.
        e.where = CPoint(120, 10);
        e.buttons = kLButton;
        EXPECT_FALSE(rig.frame->dispatchEvent(e));
        rig.frame->doIdleStuff();
    };
    rig.events.press(CPoint(5, 5), kLButton);
    rig.events.move(CPoint(6, 6), kLButton);
    rig.events.release(CPoint(6, 6), 0);
    rig.frame->dispatchPending();
    EXPECT_TRUE(other->clicks.empty());
    EXPECT_EQ(view->positions.size(), 2u) << "the gesture itself read its events in order";
}

// The editor closes inside a drag (its idle found the host closing it): the window's stream goes
// away and the frame is released. The loop reads "released", and nothing is touched after.
TEST(GuiGestureCloseTest, ClosingTheEditorInsideAGestureEndsIt) {
    gui_test::RecordingHost host;
    gui::CScriptedEventStream events;
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, &host);
    frame->setEventStream(&events);
    auto* view = new Dragger(CRect(0, 0, 100, 100));
    frame->addView(view);
    bool closed = false;
    view->duringLoop = [&] { frame->doIdleStuff(); };
    host.onIdle = [&] {
        if (closed)
            return;
        // Set before the teardown, so that an idle call arriving during or after it does not
        // release the frame again.
        closed = true;
        // The stream is detached first, so a read made while the views are being taken down finds
        // no source. The views go next and the frame's reference last.
        frame->setEventStream(nullptr);
        frame->removeAll(true);
        frame->forget();
    };
    events.press(CPoint(5, 5), kLButton);
    events.move(CPoint(6, 6), kLButton);
    events.move(CPoint(7, 7), kLButton | kShift);
    frame->dispatchPending();
    EXPECT_TRUE(closed);
    // Of the three events only the press was taken. The test makes no forget of its own, because
    // the idle callback already released the frame.
    EXPECT_EQ(events.pending(), 2u) << "no read after the stream went away";
}

// The window backend hands the frame one event at a time, with nothing of its own around the
// call; the editor closes, releasing the frame, inside the click.
TEST(GuiGestureCloseTest, AFrameReleasedInsideOneDispatchedClickLivesUntilItReturns) {
    const int before = liveProbes;
    auto* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* button = new Probe(CRect(0, 0, 50, 50), kRed);
    frame->addView(button);
    button->onMouse = [&] {
        // This gives up the test's only reference, so the dispatch must keep the frame alive
        // itself, and the frame in turn its button, until the click has returned.
        frame->forget();
        button->colour = kBlue; // still alive until its click returns
    };
    CInputEvent press;
    press.kind = CInputEvent::kPress;
    press.where = CPoint(5, 5);
    press.buttons = kLButton;
    EXPECT_TRUE(frame->dispatchEvent(press));
    EXPECT_EQ(liveProbes, before) << "frame and button released once the click returned";
}

TEST(GuiMouseModelTest, DoubleClicksComeFromTimestamps) {
    // The cases sit on both sides of two inclusive limits: a gap of 250 ms still pairs and 251
    // does not, and a shift of 5 pixels along either axis still pairs while 6 does not.
    struct Case {
        uint32_t gap;
        CPoint second;
        bool doubleClick;
    } cases[] = {
        {200, {12, 11}, true},  {250, {10, 10}, true}, {251, {10, 10}, false},
        {100, {16, 10}, false}, {100, {10, 15}, true}, {100, {10, 16}, false},
    };
    for (const Case& k : cases) {
        // A fresh frame for each case keeps the last click of one case from pairing with the first
        // click of the next.
        Rig rig;
        auto* p = new Probe(CRect(0, 0, 50, 50), kRed);
        rig.frame->addView(p);
        rig.click(CPoint(10, 10), kLButton, 5000);
        rig.click(k.second, kLButton, 5000 + k.gap);
        EXPECT_EQ(p->doubleClicks, k.doubleClick ? 1 : 0) << "gap " << k.gap;
    }
    Rig rig;
    auto* p = new Probe(CRect(0, 0, 50, 50), kRed);
    rig.frame->addView(p);
    rig.click(CPoint(10, 10), kLButton, 100);
    rig.click(CPoint(10, 10), kRButton, 150);
    EXPECT_EQ(p->doubleClicks, 0) << "another button is a new first click";
    // The right click at 200 pairs with the one at 150 and makes the double click. The one at 250
    // is close enough in time but starts over, so the count stays at 1.
    rig.click(CPoint(10, 10), kRButton, 200);
    rig.click(CPoint(10, 10), kRButton, 250);
    EXPECT_EQ(p->doubleClicks, 1) << "a third click starts a new pair";
    EXPECT_EQ(p->lastButtons, kRButton);
}

TEST(GuiMouseModelTest, TheWheelGoesToTheViewUnderTheLastPointer) {
    Rig rig;
    auto* left = new Probe(CRect(0, 0, 50, 50), kRed);
    auto* right = new Probe(CRect(50, 0, 100, 50), kBlue);
    rig.frame->addView(left);
    rig.frame->addView(right);
    // The plain wheel call carries no position and goes by the last pointer event, here over the
    // right view. The scripted wheel event brings its own position, so it reaches the left view
    // and also redirects the plain call after it.
    rig.events.move(CPoint(70, 10), 0);
    rig.frame->dispatchPending();
    EXPECT_TRUE(rig.frame->onWheel(-1.f));
    rig.events.wheel(CPoint(10, 10), 3.f);
    rig.frame->dispatchPending();
    EXPECT_EQ(right->wheel, -1.f);
    EXPECT_EQ(left->wheel, 3.f);
    EXPECT_TRUE(rig.frame->onWheel(1.f)) << "the wheel event moved the pointer too";
    EXPECT_EQ(left->wheel, 4.f);
}

TEST(GuiMouseModelTest, PlainViewsIgnoreBothWheelForms) {
    CView v(CRect(0, 0, 10, 10));
    CDrawContext ctx(10, 10);
    // The two overloads, without and with an axis, are checked apart; false tells the caller that
    // the wheel was not used.
    EXPECT_FALSE(v.onWheel(&ctx, CPoint(1, 1), 1.f));
    EXPECT_FALSE(v.onWheel(&ctx, CPoint(1, 1), CMouseWheelAxis::kHorizontal, 1.f));
}

TEST(GuiFrameTest, EditsAndIdleReachTheHost) {
    Rig rig;
    auto* c = new Probe(CRect(0, 0, 10, 10), kRed);
    c->setTag(42);
    rig.frame->addView(c);
    c->beginEdit();
    c->endEdit();
    // The host's idle calls back into the frame, so without a guard the two would recurse without
    // end. The single "idle" in the list shows that the inner call was dropped.
    rig.host.onIdle = [&] { rig.frame->doIdleStuff(); }; // a nested call is ignored
    rig.frame->doIdleStuff();
    EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"begin 42", "end 42", "idle"}));
    EXPECT_TRUE(rig.frame->setSize(300, 150));
    EXPECT_EQ(rig.frame->getBackBuffer()->getWidth(), 300);
    EXPECT_EQ(rig.frame->getViewSize(), CRect(0, 0, 300, 150));
}

} // namespace

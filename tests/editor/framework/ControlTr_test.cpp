// The control base: value channels, dirtiness, and the common mouse model driven through a frame
// by a scripted stream on a fake clock.
#include "editor/framework/ControlTr.h"
#include "tests/editor/ControlRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace editor_test;
using gui::kAlt;
using gui::kControl;
using gui::kLButton;
using gui::kRButton;
using gui::kShift;

using Strings = std::vector<std::string>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A control that takes its value from the mouse as a function of the position (by default the
// height in a 100-pixel control: 1 at the top, 0 at the bottom).
class Probe : public CControlTr {
public:
    Probe(const CRect& r, CControlListenerTr* l, long tag, int kindCode = kControlSlider)
        : CControlTr(r, l, tag) {
        kind = kindCode;
    }
    float valueFromPosition(const CPoint& p) override {
        return position ? position(p) : 1.f - static_cast<float>(p.y - size_.top) / 100.f;
    }
    void onDoubleClick() override { ++doubleClicks; }
    std::function<float(const CPoint&)> position;
    int doubleClicks = 0;
};

// A control that asks for a step from where the mouse is, as a plus/minus display does: up in
// its upper half, down in the lower.
class StepArea : public Probe {
public:
    using Probe::Probe;
    float valueFromMouse(const CPoint& p, bool) override {
        stepUp = p.y < 50;
        stepDown = !stepUp;
        return channelValue();
    }
};

// A row of four radio cells, 25 pixels each: the cell under the mouse is the value.
class Cells : public CControlTr {
public:
    Cells(const CRect& r, CControlListenerTr* l, long tag) : CControlTr(r, l, tag) {
        kind = kControlRadio;
    }
    float valueFromPosition(const CPoint& p) override {
        if (!size_.pointInside(p))
            return channelValue();
        return static_cast<float>((p.x - size_.left) / 25) / 3.f;
    }
};

// A control whose change is a text, as the file-dialog control's is.
class TextSender : public CControlTr {
public:
    TextSender(const CRect& r, CControlListenerTr* l, long tag) : CControlTr(r, l, tag) {
        sendsText = true;
    }
    bool handlePress(const CPoint&) override {
        ++presses;
        outputText = "/tmp/a.fxp";
        return answer;
    }
    bool answer = true;
    int presses = 0;
};

class ControlMouseTest : public ::testing::Test {
protected:
    ControlRig rig;
    Probe* probe = new Probe(CRect(0, 0, 100, 100), &rig.listener, 5);
    void SetUp() override { rig.frame->addView(probe); }
    uint32_t t(uint32_t ms) const { return fakeNow() + ms; }
};

TEST(ControlChannelTest, SetValueByKeyClampsIntoTheRangeAndFindsOnlyItsChannel) {
    Probe c(CRect(0, 0, 10, 10), nullptr, 3);
    c.draw(nullptr);
    c.setValueByKey(3, 1.7f);
    EXPECT_EQ(c.channelPending(0), 1.f);
    EXPECT_TRUE(c.isDirty());
    c.draw(nullptr);
    c.setValueByKey(4, 0.2f);
    EXPECT_EQ(c.channelPending(0), 1.f) << "no channel keyed 4";
    EXPECT_FALSE(c.isDirty());
    c.setValueByKey(3, -2.f);
    EXPECT_EQ(c.channelPending(0), 0.f);

    CControlTr multi(CRect(0, 0, 10, 10), nullptr, 3, 3);
    EXPECT_EQ(multi.getKind(), kControlMultiChannel);
    multi.setChannelKey(1, 30);
    multi.setChannelKey(2, 30);
    multi.setValueByKey(30, 0.25f);
    EXPECT_EQ(multi.channelPending(1), 0.25f);
    EXPECT_EQ(multi.channelPending(2), 0.f) << "the first channel of that key takes it";
    EXPECT_EQ(multi.channelKey(-4), 3) << "a negative index reads channel 0";
    EXPECT_EQ(multi.channelKey(99), 30) << "an index past the table reads the last channel";
}

// What subclasses reach of the channels: an index below 0 is channel 0, one past the table the
// last channel; a value that is not finite is neither stored nor told.
class Channels : public CControlTr {
public:
    explicit Channels(CControlListenerTr* l) : CControlTr(CRect(0, 0, 10, 10), l, 30, 3) {
        setChannelKey(1, 31);
        setChannelKey(2, 32);
    }
    using CControlTr::setChannelValueAndNotify;
};

TEST(ControlChannelTest, ASubclassReachesOnlyChannelsOfTheTable) {
    struct Case {
        int index;
        float x;
        Strings told;
    } cases[] = {
        {1, 0.3f, {"31=0.3"}}, {-2, 0.4f, {"30=0.4"}}, {9, 0.6f, {"32=0.6"}},
        {1, kNaN, {}},         {2, kInf, {}},          {0, -kInf, {}},
    };
    for (const Case& k : cases) {
        RecordingListenerTr listener;
        Channels c(&listener);
        c.setChannelValueAndNotify(nullptr, k.index, k.x);
        EXPECT_EQ(listener.calls, k.told) << k.index << " " << k.x;
    }
    Channels c(nullptr);
    c.setValueByKey(30, 0.1f);
    c.setValueByKey(32, 0.9f);
    EXPECT_EQ(c.channelPending(-3), 0.1f);
    EXPECT_EQ(c.channelPending(7), 0.9f);
}

TEST(ControlChannelTest, TheSamePendingValueMarksDirtyOnlyUntilItIsDrawn) {
    Probe c(CRect(0, 0, 10, 10), nullptr, 0);
    c.setValue(0.3f);
    c.draw(nullptr);
    EXPECT_FALSE(c.isDirty());
    c.setValue(0.3f);
    EXPECT_FALSE(c.isDirty()) << "already drawn";
    c.setValue(0.4f);
    EXPECT_TRUE(c.isDirty());
    c.setValue(0.3f);
    EXPECT_TRUE(c.isDirty()) << "0.4 was never drawn";
    c.draw(nullptr);
    c.setValue(kNaN);
    c.draw(nullptr);
    c.setValue(kNaN);
    EXPECT_FALSE(c.isDirty()) << "a NaN drawn once does not keep the control dirty";
    c.setColour(gui::CColor{255, 0, 0, 255});
    EXPECT_FALSE(c.isDirty()) << "the start colour again";
    c.setColour(gui::CColor{255, 0, 0, 254});
    EXPECT_TRUE(c.isDirty());
}

TEST(ControlChannelTest, SetValueKeepsTheValueAsGivenAndTheDefaultIsClamped) {
    Probe c(CRect(0, 0, 10, 10), nullptr, 0);
    c.setValue(1.5f);
    EXPECT_EQ(c.channelPending(0), 1.5f);
    c.setDefaultValue(2.f);
    c.setDefaultValue(kNaN);
    c.setDefaultValue(-kInf);
    EXPECT_EQ(c.getDefaultValue(), 0.f) << "the toolkit's reader always answers 0";
    // The default shows in a Control-click: below.
}

TEST(ControlChannelTest, KeysAndTextsFollowTheirRules) {
    CControlTr c(CRect(0, 0, 10, 10), nullptr, 7, 2);
    c.setChannelKey(-1, 50);
    c.setChannelKey(2, 50);
    EXPECT_EQ(c.channelKey(0), 7);
    EXPECT_EQ(c.channelKey(1), -1);
    c.setTag(9);
    EXPECT_EQ(c.getTag(), 9);
    EXPECT_EQ(c.channelKey(0), 9);

    c.draw(nullptr);
    c.setText("ignored");
    EXPECT_EQ(c.getDisplayText(), "") << "a control that neither shows nor sends text";
    EXPECT_FALSE(c.isDirty());
    TextSender t(CRect(0, 0, 10, 10), nullptr, 0);
    t.draw(nullptr);
    t.setText("12 dB");
    EXPECT_EQ(t.getDisplayText(), "12 dB");
    EXPECT_TRUE(t.isDirty());
    t.draw(nullptr);
    t.setText("12 dB");
    EXPECT_FALSE(t.isDirty());
    t.setText(nullptr);
    EXPECT_EQ(t.getDisplayText(), "");
}

// A control made with no channels (a count below 1, as when the table cannot be had) takes every
// channel call and every gesture without touching a channel.
TEST(ControlChannelTest, WithoutChannelsEveryChannelCallDoesNothing) {
    for (int count : {0, -3}) {
        ControlRig rig;
        auto* c = new CControlTr(CRect(0, 0, 50, 50), &rig.listener, 4, count);
        c->setKind(kControlSlider);
        rig.frame->addView(c);
        EXPECT_EQ(c->getChannelCount(), 0);
        c->setValue(0.5f);
        c->setValueByKey(4, 0.5f);
        c->setDefaultValue(0.5f);
        c->setDefaultByKey(4, 0.5f);
        c->setChannelKey(0, 4);
        c->setTag(6);
        EXPECT_EQ(c->getTag(), 6);
        EXPECT_EQ(c->getValue(), 0.f);
        EXPECT_EQ(c->channelPending(0), 0.f);
        EXPECT_EQ(c->channelKey(0), -1);
        long key = 0;
        float value = 0.f;
        EXPECT_FALSE(c->nextChangedChannel(key, value));
        c->draw(nullptr);
        rig.click(CPoint(10, 10), kLButton | kControl);
        rig.click(CPoint(10, 10), kLButton);
        EXPECT_EQ(rig.listener.values(), (Strings{"nothing"})) << "count " << count;
        EXPECT_EQ(rig.edits(), (Strings{"begin 6", "end 6", "begin 6", "end 6"}));
    }
}

TEST_F(ControlMouseTest, ControlClickSendsTheDefaultOnceAndIgnoresTheDrag) {
    probe->setValue(0.2f);
    probe->setDefaultValue(kNaN); // refused: the default stays 0.5
    rig.events.press(CPoint(10, 50), kLButton | kControl, t(10));
    rig.events.move(CPoint(10, 20), kLButton | kControl, t(30));
    rig.events.move(CPoint(10, 5), kLButton, t(50));
    rig.events.release(CPoint(10, 5), 0, t(70));
    rig.run();
    EXPECT_EQ(rig.listener.calls, (Strings{"touch", "5=0.5"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));

    rig.listener.calls.clear();
    probe->setDefaultValue(0.75f);
    rig.click(CPoint(10, 50), kRButton | kControl);
    EXPECT_EQ(rig.listener.values(), (Strings{"5=0.75"})) << "the right button too";
}

// The default, however it is set: clamped into 0..1, refused when it is not finite or keyed to
// no channel. A Control-click shows it.
TEST_F(ControlMouseTest, TheDefaultIsClampedAndANonFiniteOneRefused) {
    struct Case {
        bool byKey;
        long key;
        float x;
        std::string sent;
    } cases[] = {
        {false, 5, 2.f, "5=1"},     {false, 5, -1.f, "5=0"},   {false, 5, kInf, "5=0.5"},
        {true, 5, 0.75f, "5=0.75"}, {true, 5, 3.f, "5=1"},     {true, 5, -kInf, "5=0.5"},
        {true, 5, kNaN, "5=0.5"},   {true, 6, 0.25f, "5=0.5"},
    };
    for (const Case& k : cases) {
        rig.listener.calls.clear();
        probe->setValue(0.2f);
        probe->setDefaultValue(0.5f);
        if (k.byKey)
            probe->setDefaultByKey(k.key, k.x);
        else
            probe->setDefaultValue(k.x);
        rig.click(CPoint(10, 50), kLButton | kControl);
        EXPECT_EQ(rig.listener.values(), (Strings{k.sent})) << k.key << " " << k.x;
    }
}

// One step at once, then one every 200 ms: held for 1.1 s that is 1 + 5 steps, the last at
// 1000 ms; the upper half steps up, the lower half down, by where the press was.
TEST_F(ControlMouseTest, AltHeldStepsOnceAtOnceThenEvery200Ms) {
    struct Case {
        int y;
        uint32_t heldMs;
        std::string step;
        size_t steps;
        int top = 0; // where the control sits
    } cases[] = {
        {10, 1100, "up", 6}, {49, 1100, "up", 6}, {50, 1100, "down", 6},  {90, 1100, "down", 6},
        {10, 950, "up", 5},  {10, 5, "up", 1},    {149, 5, "up", 1, 100}, {150, 5, "down", 1, 100},
    };
    for (const Case& k : cases) {
        probe->setViewSize(CRect(0, k.top, 100, k.top + 100));
        rig.listener.calls.clear();
        rig.listener.times.clear();
        rig.host.calls.clear();
        const uint32_t start = t(10);
        rig.click(CPoint(20, k.y), kLButton | kAlt, k.heldMs);
        const Strings values = rig.listener.values();
        EXPECT_EQ(values.size(), k.steps) << "y " << k.y << " held " << k.heldMs;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i], k.step) << "y " << k.y;
            EXPECT_EQ(rig.listener.times[i] - start, 200 * i) << "step " << i;
        }
        EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"})) << "y " << k.y;
    }
}

// A step that the drag asks for is sent at once and then every 200 ms while the button is held,
// each in the direction of where the mouse is then.
TEST(ControlStepDragTest, AStepAskedByTheDragRepeatsEvery200Ms) {
    struct Case {
        int y, toY;
        uint32_t heldMs;
        Strings sent;
    } cases[] = {
        {10, 10, 450, {"up", "up", "up"}},
        {90, 90, 5, {"down"}},
        {10, 90, 450, {"up", "down", "down"}},
    };
    for (const Case& k : cases) {
        ControlRig rig;
        auto* c = new StepArea(CRect(0, 0, 100, 100), &rig.listener, 5);
        rig.frame->addView(c);
        const uint32_t start = fakeNow() + 10;
        rig.events.press(CPoint(20, k.y), kLButton, start);
        if (k.toY != k.y)
            rig.events.move(CPoint(20, k.toY), kLButton, start + 100);
        rig.events.release(CPoint(20, k.toY), 0, start + k.heldMs);
        rig.run();
        EXPECT_EQ(rig.listener.values(), k.sent) << k.y << " to " << k.toY;
        for (size_t i = 0; i < rig.listener.times.size(); ++i)
            EXPECT_EQ(rig.listener.times[i] - start, 200 * i) << "step " << i;
        EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));
    }
}

// The window's reads wait for events (here 20 ms each), and the 40 ms sleeps are counted from
// the step, so a slow stream does not stretch the period.
TEST_F(ControlMouseTest, TheStepPeriodDoesNotGrowWithTheReadsWait) {
    rig.frame->setGestureTiming(35, 30000);
    const uint32_t start = t(10);
    rig.click(CPoint(20, 10), kLButton | kAlt, 650);
    ASSERT_EQ(rig.listener.times.size(), 4u);
    EXPECT_EQ(rig.listener.times[3] - start, 600u);
}

// A quick click (its release already waiting) acts once, and the click after it in the same
// batch is still a click of its own.
TEST(ControlQuickClickTest, AClickWhoseReleaseIsQueuedActsOnce) {
    ControlRig rig;
    auto* cells = new Cells(CRect(0, 0, 100, 20), &rig.listener, 8);
    rig.frame->addView(cells);
    const uint32_t t0 = fakeNow();
    rig.events.press(CPoint(60, 10), kLButton, t0 + 10);
    rig.events.release(CPoint(60, 10), 0, t0 + 10);
    rig.events.press(CPoint(90, 10), kLButton, t0 + 600);
    rig.events.release(CPoint(90, 10), 0, t0 + 600);
    rig.run();
    EXPECT_EQ(rig.listener.calls, (Strings{"touch", "8=0.6667", "touch", "8=1"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 8", "end 8", "begin 8", "end 8"}));

    rig.listener.calls.clear();
    rig.events.press(CPoint(10, 5), kLButton | kAlt, fakeNow() + 10);
    rig.events.release(CPoint(10, 5), kAlt, fakeNow() + 10);
    rig.events.press(CPoint(10, 5), kLButton | kAlt, fakeNow() + 100); // within one period
    rig.events.release(CPoint(10, 5), kAlt, fakeNow() + 100);
    rig.run();
    EXPECT_EQ(rig.listener.calls, (Strings{"touch", "up", "touch", "up"}));
}

TEST_F(ControlMouseTest, DraggingSendsEachNewValueAndShiftIsLeftToTheControl) {
    probe->setValue(0.5f);
    rig.events.press(CPoint(10, 50), kLButton, t(10));
    rig.events.move(CPoint(10, 40), kLButton, t(30));
    rig.events.move(CPoint(12, 40), kLButton, t(50)); // the same value: nothing sent
    rig.events.move(CPoint(10, -30), kLButton | kShift, t(70));
    rig.events.release(CPoint(10, -30), 0, t(90));
    rig.run();
    EXPECT_EQ(rig.listener.calls, (Strings{"touch", "5=0.6", "5=1"}))
        << "the press sends nothing new; above the top clamps to 1";
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));
    EXPECT_EQ(rig.frame->getFocusView(), probe);
}

// The grab or the focus goes (another window took it) while the button is held: the gesture
// ends there, and the host hears the end of the edit it heard begin.
TEST_F(ControlMouseTest, ALostGrabEndsTheGestureAndItsEdit) {
    probe->setValue(0.5f);
    rig.events.press(CPoint(10, 50), kLButton, t(10));
    rig.events.move(CPoint(10, 40), kLButton, t(30));
    rig.events.cancel(t(40));
    rig.events.move(CPoint(10, 20), kLButton, t(50));
    rig.run();
    EXPECT_EQ(rig.listener.values(), (Strings{"5=0.6"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));

    rig.listener.calls.clear();
    rig.host.calls.clear();
    rig.events.press(CPoint(10, 10), kLButton | kAlt, t(10));
    rig.events.cancel(t(450));
    rig.run();
    EXPECT_EQ(rig.listener.values(), (Strings{"up", "up", "up"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));
}

// The editor closes inside the gesture (its idle found the host closing it): the control leaves
// the frame, and the edit still ends where it began.
TEST_F(ControlMouseTest, TheEditEndsOnItsFrameWhenTheControlLeavesItMidGesture) {
    bool removed = false;
    rig.host.onIdle = [&] {
        if (removed)
            return;
        removed = true;
        rig.frame->removeAll(true);
    };
    rig.events.press(CPoint(10, 50), kLButton, t(10));
    rig.events.move(CPoint(10, 40), kLButton, t(30));
    rig.events.release(CPoint(10, 40), 0, t(50));
    rig.run();
    EXPECT_TRUE(removed);
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));
}

// The editor closes inside the gesture as its close does: the window's stream and the host are
// taken from the frame. The host still hears the end of the edit it heard begin, once.
TEST_F(ControlMouseTest, TheEditEndsWhenTheEditorClosesMidGesture) {
    rig.host.onIdle = [&] {
        rig.frame->setEventStream(nullptr);
        rig.frame->setHost(nullptr);
    };
    rig.events.press(CPoint(10, 50), kLButton, t(10));
    rig.events.move(CPoint(10, 40), kLButton, t(30));
    rig.events.release(CPoint(10, 40), 0, t(50));
    rig.events.waitForNext();
    rig.frame->dispatchPending();
    EXPECT_EQ(rig.listener.values(), (Strings{"5=0.5"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));
}

TEST_F(ControlMouseTest, ANonFiniteValueIsNeverSent) {
    probe->setValue(kNaN);
    for (float bad : {kNaN, kInf, -kInf}) {
        rig.listener.calls.clear();
        probe->position = [bad](const CPoint& p) { return p.y > 30 ? bad : 0.25f; };
        rig.events.press(CPoint(10, 50), kLButton, t(10));
        rig.events.move(CPoint(10, 60), kLButton, t(30));
        rig.events.move(CPoint(10, 20), kLButton, t(50));
        rig.events.release(CPoint(10, 20), 0, t(70));
        rig.run();
        EXPECT_EQ(rig.listener.values(), (Strings{"5=0.25"})) << bad;
    }
}

// The idle work that a gesture runs may deliver another press or a wheel event to the control:
// it is ignored.
TEST_F(ControlMouseTest, APressArrivingInsideTheGestureIsIgnored) {
    probe->setValue(0.5f);
    int inner = 0;
    rig.host.onIdle = [&] {
        if (inner++ > 0)
            return;
        CPoint p(10, 10);
        probe->mouse(rig.frame->getBackBuffer(), p, kLButton);
        EXPECT_TRUE(probe->onWheel(rig.frame->getBackBuffer(), p, 1.f));
    };
    rig.events.press(CPoint(10, 50), kLButton, t(10));
    rig.events.move(CPoint(10, 40), kLButton, t(30));
    rig.events.release(CPoint(10, 40), 0, t(50));
    rig.run();
    EXPECT_EQ(rig.listener.calls, (Strings{"touch", "5=0.6"}));
    EXPECT_EQ(rig.edits(), (Strings{"begin 5", "end 5"}));
}

TEST_F(ControlMouseTest, ADoubleClickRunsItsOwnActionOnlyWhereEnabled) {
    rig.click(CPoint(10, 50), kLButton, 5, 10);
    rig.click(CPoint(10, 50), kLButton, 5, 100);
    EXPECT_EQ(probe->doubleClicks, 0);
    probe->enableDoubleClick(true);
    rig.listener.calls.clear();
    rig.click(CPoint(10, 50), kLButton, 5, 400);
    rig.click(CPoint(10, 50), kLButton, 5, 100);
    EXPECT_EQ(probe->doubleClicks, 1);
    EXPECT_EQ(rig.listener.values(), (Strings{"5=0.5", "nothing"}))
        << "the second click is told as a change, and leaves the drag alone";
}

TEST(ControlTextTest, ATextSendingControlNeverBeginsOrEndsAnEdit) {
    ControlRig rig;
    auto* sender = new TextSender(CRect(0, 0, 50, 50), &rig.listener, 11);
    rig.frame->addView(sender);
    rig.click(CPoint(5, 5), kLButton);
    sender->answer = false;
    rig.click(CPoint(5, 5), kLButton | kControl);
    EXPECT_EQ(sender->presses, 2);
    EXPECT_EQ(rig.listener.calls, (Strings{"touch", "text /tmp/a.fxp", "touch"}));
    EXPECT_TRUE(rig.edits().empty());
}

// One wheel event is one step, whatever its distance, bracketed as an edit; labels, touch areas
// and the file-dialog control (kind 0), trigger pads and the drag source (16) take it and do
// nothing.
TEST(ControlWheelTest, OneStepPerEventExceptOnKinds0And16) {
    struct Case {
        int kind;
        float distance;
        Strings values;
    } cases[] = {
        {kControlPlain, 1.f, {}},           {kControlTrigger, -2.f, {}},
        {kControlKnob, 3.f, {"up"}},        {kControlKnob, -0.5f, {"down"}},
        {kControlNumber, 1.f, {"up"}},      {kControlMultiChannel, -1.f, {"down"}},
        {kControlSwitch, 0.f, {"nothing"}},
    };
    for (const Case& k : cases) {
        ControlRig rig;
        auto* c = new Probe(CRect(0, 0, 50, 50), &rig.listener, 2, k.kind);
        rig.frame->addView(c);
        rig.frame->dispatchPending(); // nothing
        gui::CInputEvent wheel;
        wheel.kind = gui::CInputEvent::kWheel;
        wheel.where = CPoint(10, 10);
        wheel.distance = k.distance;
        EXPECT_TRUE(rig.frame->dispatchEvent(wheel)) << "kind " << k.kind;
        EXPECT_EQ(rig.listener.calls, k.values) << "kind " << k.kind;
        EXPECT_EQ(rig.edits(), k.values.empty() ? Strings{} : (Strings{"begin 2", "end 2"}));
    }
}

} // namespace

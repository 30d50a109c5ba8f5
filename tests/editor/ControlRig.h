// Rigs for the editor's own controls: a fake clock that sleeping moves on, an event stream whose
// events come due at their time stamps on that clock, a frame to click through, and a listener
// that records what the editor would make of each change.
#pragma once

#include "editor/framework/ControlTr.h"
#include "tests/platform/gui/GuiSupport.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace editor_test {

using gui::CPoint;
using gui::CRect;

// The fake time, in milliseconds; os::nowMs reads it and os::sleepMs adds to it while a rig
// lives.
uint32_t fakeNow();

// A window's stream played back on the fake clock: a read waits (moves the clock on) up to its
// timeout for the next event to come due, as a real window would.
class TimedEventStream : public gui::CEventStream {
public:
    void press(CPoint where, long buttons, uint32_t time);
    void release(CPoint where, long buttons, uint32_t time);
    void move(CPoint where, long buttons, uint32_t time);
    void cancel(uint32_t time);
    gui::CReadResult read(gui::CInputEvent& event, uint32_t timeoutMs) override;
    size_t pending() const { return events_.size(); }
    // Moves the clock on to the next event, when it is not due yet.
    void waitForNext();

private:
    void push(gui::CInputEvent::Kind kind, CPoint where, long buttons, uint32_t time);
    std::deque<gui::CInputEvent> events_;
};

// What the framework editor does with a change, written down: a step request, a sent text, or
// every channel that changed since it was last reported ("key=value"), and "nothing" when none
// did. Touches are written as "touch".
struct RecordingListenerTr : CControlListenerTr {
    std::vector<std::string> calls;
    std::vector<uint32_t> times; // the fake clock at each valueChanged
    std::function<void()> onValue;
    void valueChanged(gui::CDrawContext* context, gui::CControl* control) override;
    void controlTouched(gui::CDrawContext* context, gui::CControl* control) override;
    std::vector<std::string> values() const; // the calls without the touches
};

// A frame of 200 x 200 on the fake clock (which starts at 100000 ms) with a recording host.
struct ControlRig {
    gui_test::RecordingHost host;
    TimedEventStream events;
    RecordingListenerTr listener;
    gui::CFrame* frame;
    ControlRig();
    ~ControlRig();
    ControlRig(const ControlRig&) = delete;
    ControlRig& operator=(const ControlRig&) = delete;
    // Dispatches every scripted event, letting the clock run to each.
    void run();
    // A press and its release `heldMs` later, at `at` ms from now, then run.
    void click(CPoint where, long buttons, uint32_t heldMs = 5, uint32_t at = 10);
    // The host's begin and end calls, without its idle calls.
    std::vector<std::string> edits() const;
};

std::string formatValue(float v);

// The shipped artwork (resources/Resources.h) as the picture source while it lives.
class ShippedImages {
public:
    ShippedImages();
    ~ShippedImages();
    ShippedImages(const ShippedImages&) = delete;
    ShippedImages& operator=(const ShippedImages&) = delete;

private:
    gui::CImageSource previous_;
};

// A picture of columns x rows cells of cellW x cellH pixels, cell (c, r) in
// gui_test::cellColour(c, r), served as `id` while `shelf` lives. The caller holds a reference.
gui::CBitmap* cellPicture(gui_test::ImageShelf& shelf, int id, int columns, int rows, int cellW,
                          int cellH);

// Where two drawings of one size first differ ("x,y: a / b", premultiplied ARGB), or "" when
// every pixel is the same.
std::string firstDifference(const gui::CDrawContext& a, const gui::CDrawContext& b);

} // namespace editor_test

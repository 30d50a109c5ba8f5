// The control rigs.
#include "tests/editor/ControlRig.h"

#include "platform/os/Clock.h"
#include "resources/Resources.h"

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace editor_test {

namespace {

// Plays scripted input to a frame on a fake clock and writes down what the controls report. This
// one variable is the clock for the streams, listeners and rigs alike; a rig's constructor resets
// it and hands it to the os layer, and reads and sleeps move it on. A run jumps to the next
// event's time and lets the frame dispatch, until the script is empty. The picture helpers at the
// end stand apart from the clock: they swap the image source, make test pictures and compare
// drawings.
uint32_t now = 0;

uint32_t readFakeClock() {
    return now;
}

void fakeSleep(uint32_t ms) {
    now += ms;
}

} // namespace

uint32_t fakeNow() {
    return now;
}

// Events are kept in the order of the calls and not sorted, and reading looks only at the front
// one, so a script should be written in time order.
void TimedEventStream::push(gui::CInputEvent::Kind kind, CPoint where, long buttons,
                            uint32_t time) {
    gui::CInputEvent e;
    e.kind = kind;
    e.where = where;
    e.buttons = buttons;
    e.time = time;
    events_.push_back(e);
}

void TimedEventStream::press(CPoint where, long buttons, uint32_t time) {
    push(gui::CInputEvent::kPress, where, buttons, time);
}

void TimedEventStream::release(CPoint where, long buttons, uint32_t time) {
    push(gui::CInputEvent::kRelease, where, buttons, time);
}

void TimedEventStream::move(CPoint where, long buttons, uint32_t time) {
    push(gui::CInputEvent::kMotion, where, buttons, time);
}

void TimedEventStream::cancel(uint32_t time) {
    push(gui::CInputEvent::kCancel, CPoint(), 0, time);
}

// With the clock at 100000, an event at 100010 and a timeout of 5, the first read times out and
// leaves the clock at 100005; the second finds 5 ms to wait, moves to 100010 and returns the
// event.
gui::CReadResult TimedEventStream::read(gui::CInputEvent& event, uint32_t timeoutMs) {
    if (!events_.empty()) {
        // The signed difference stays right when the 32-bit clock wraps; a negative one means the
        // event is overdue.
        const int32_t wait = static_cast<int32_t>(events_.front().time - now);
        if (wait <= 0 || static_cast<uint32_t>(wait) <= timeoutMs) {
            // An overdue event is handed out at the present time; the clock is not turned back to
            // its stamp.
            if (wait > 0)
                now = events_.front().time;
            event = events_.front();
            events_.pop_front();
            return gui::CReadResult::kEvent;
        }
    }
    // An empty queue also uses up the whole timeout, so code that polls until a deadline gets
    // there.
    now += timeoutMs;
    return gui::CReadResult::kTimeout;
}

void TimedEventStream::waitForNext() {
    if (!events_.empty() && static_cast<int32_t>(events_.front().time - now) > 0)
        now = events_.front().time;
}

// Four significant digits keep expected strings short: 2/3 gives "0.6667" and 1 gives "1".
std::string formatValue(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(v));
    return text;
}

void RecordingListenerTr::valueChanged(gui::CDrawContext*, gui::CControl* control) {
    // One time for each call of this method, while `calls` may gain several entries or touches, so
    // the two lists do not share indices.
    times.push_back(now);
    auto* c = dynamic_cast<CControlTr*>(control);
    if (!c) {
        calls.push_back("not an own control");
        return;
    }
    if (c->isStepUp())
        calls.push_back("up");
    else if (c->isStepDown())
        calls.push_back("down");
    else if (c->isSendingText())
        calls.push_back(std::string("text ") + c->getText());
    else {
        long key = 0;
        float value = 0.f;
        bool any = false;
        // Asks until no changed channel is left, so one change can add several entries.
        while (c->nextChangedChannel(key, value)) {
            calls.push_back(std::to_string(key) + "=" + formatValue(value));
            any = true;
        }
        if (!any)
            calls.push_back("nothing");
    }
    // Runs after the recording, so the hook already sees this change in `calls`.
    if (onValue)
        onValue();
}

void RecordingListenerTr::controlTouched(gui::CDrawContext*, gui::CControl*) {
    calls.push_back("touch");
}

std::vector<std::string> RecordingListenerTr::values() const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c != "touch")
            out.push_back(c);
    return out;
}

ControlRig::ControlRig() : frame(new gui::CFrame(CRect(0, 0, 200, 200), nullptr, &host)) {
    // Starting afresh gives each test the same times whatever ran before; a second rig made while
    // one lives would reset the clock for both.
    now = 100000;
    os::setClockForTest(readFakeClock);
    os::setSleepForTest(fakeSleep);
    frame->setEventStream(&events);
}

ControlRig::~ControlRig() {
    // The stream is a member and goes with the rig, so the frame must let go of it before its
    // reference is dropped.
    frame->setEventStream(nullptr);
    frame->forget();
    os::setSleepForTest(nullptr);
    os::setClockForTest(nullptr);
}

// Events that a callback adds during the dispatch are played too, as the queue is looked at again
// each round.
void ControlRig::run() {
    while (events.pending() > 0) {
        events.waitForNext();
        frame->dispatchPending();
    }
}

void ControlRig::click(CPoint where, long buttons, uint32_t heldMs, uint32_t at) {
    // Both stamps are taken from the clock before anything runs: at 100000 with the defaults, the
    // press is at 100010 and the release at 100015.
    events.press(where, buttons, now + at);
    // The release drops the bits in kButtonMask and keeps the other flags of the press.
    events.release(where, buttons & ~gui::kButtonMask, now + at + heldMs);
    run();
}

std::vector<std::string> ControlRig::edits() const {
    std::vector<std::string> out;
    for (const std::string& c : host.calls)
        if (c != "idle")
            out.push_back(c);
    return out;
}

namespace {

// For an unknown id the outputs stay untouched. Otherwise they point at the image's own bytes,
// which are not copied.
bool shippedImage(int id, const unsigned char** png, unsigned long* size) {
    const KovraImage* image = kovraFindImage(id);
    if (!image)
        return false;
    *png = image->png;
    *size = image->size;
    return true;
}

} // namespace

// The old source is read before the body replaces it; nested instances must end in reverse order
// to restore it properly.
ShippedImages::ShippedImages() : previous_(gui::CBitmap::getImageSource()) {
    gui::CBitmap::setImageSource(shippedImage);
}

ShippedImages::~ShippedImages() {
    gui::CBitmap::setImageSource(previous_);
}

gui::CBitmap* cellPicture(gui_test::ImageShelf& shelf, int id, int columns, int rows, int cellW,
                          int cellH) {
    // The picture goes on the shelf first, so the id can be resolved once the bitmap is made.
    shelf.put(id, gui_test::makeCellPng(columns, rows, cellW, cellH, gui_test::cellColour));
    return new gui::CBitmap(id);
}

std::string firstDifference(const gui::CDrawContext& a, const gui::CDrawContext& b) {
    // Also keeps the loops below, which go by the size of `a`, within the rows of `b`.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return "the sizes differ";
    cairo_surface_t* sa = a.getSurface();
    cairo_surface_t* sb = b.getSurface();
    // Cairo must finish pending drawing before the pixels are read directly from memory.
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    for (int y = 0; y < a.getHeight(); ++y) {
        // Rows are found by the stride, which may be larger than the width; the comparison covers
        // only the width, so padding does not count.
        const auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sa) +
                                                           y * cairo_image_surface_get_stride(sa));
        const auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sb) +
                                                           y * cairo_image_surface_get_stride(sb));
        if (std::memcmp(ra, rb, sizeof(uint32_t) * static_cast<size_t>(a.getWidth())) == 0)
            continue;
        // Only a row known to differ is searched, from the left, so the topmost and then leftmost
        // pixel is reported.
        for (int x = 0; x < a.getWidth(); ++x) {
            if (ra[x] != rb[x]) {
                char text[64];
                std::snprintf(text, sizeof text, "%d,%d: %08x / %08x", x, y, ra[x], rb[x]);
                return text;
            }
        }
    }
    return "";
}

} // namespace editor_test

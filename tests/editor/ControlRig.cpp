// The control rigs.
#include "tests/editor/ControlRig.h"

#include "platform/os/Clock.h"

#include <cmath>
#include <cstdio>

namespace editor_test {

namespace {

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

gui::CReadResult TimedEventStream::read(gui::CInputEvent& event, uint32_t timeoutMs) {
    if (!events_.empty()) {
        const int32_t wait = static_cast<int32_t>(events_.front().time - now);
        if (wait <= 0 || static_cast<uint32_t>(wait) <= timeoutMs) {
            if (wait > 0)
                now = events_.front().time;
            event = events_.front();
            events_.pop_front();
            return gui::CReadResult::kEvent;
        }
    }
    now += timeoutMs;
    return gui::CReadResult::kTimeout;
}

void TimedEventStream::waitForNext() {
    if (!events_.empty() && static_cast<int32_t>(events_.front().time - now) > 0)
        now = events_.front().time;
}

std::string formatValue(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(v));
    return text;
}

void RecordingListenerTr::valueChanged(gui::CDrawContext*, gui::CControl* control) {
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
        while (c->nextChangedChannel(key, value)) {
            calls.push_back(std::to_string(key) + "=" + formatValue(value));
            any = true;
        }
        if (!any)
            calls.push_back("nothing");
    }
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
    now = 100000;
    os::setClockForTest(readFakeClock);
    os::setSleepForTest(fakeSleep);
    frame->setEventStream(&events);
}

ControlRig::~ControlRig() {
    frame->setEventStream(nullptr);
    frame->forget();
    os::setSleepForTest(nullptr);
    os::setClockForTest(nullptr);
}

void ControlRig::run() {
    while (events.pending() > 0) {
        events.waitForNext();
        frame->dispatchPending();
    }
}

void ControlRig::click(CPoint where, long buttons, uint32_t heldMs, uint32_t at) {
    events.press(where, buttons, now + at);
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

} // namespace editor_test

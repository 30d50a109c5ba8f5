// Playback of scripted input events; a read past the script never waits for real.
#include "platform/gui/ScriptedEvents.h"

namespace gui {

namespace {
// Fields without a parameter here keep the defaults of CInputEvent; wheel() fills in the distance
// afterwards.
CInputEvent mouseEvent(CInputEvent::Kind kind, CPoint where, long buttons, uint32_t time) {
    CInputEvent e;
    e.kind = kind;
    e.where = where;
    e.buttons = buttons;
    e.time = time;
    return e;
}
} // namespace

void CScriptedEventStream::press(CPoint where, long buttons, uint32_t time) {
    push(mouseEvent(CInputEvent::kPress, where, buttons, time));
}

void CScriptedEventStream::release(CPoint where, long buttons, uint32_t time) {
    push(mouseEvent(CInputEvent::kRelease, where, buttons, time));
}

void CScriptedEventStream::move(CPoint where, long buttons, uint32_t time) {
    push(mouseEvent(CInputEvent::kMotion, where, buttons, time));
}

// The modifiers travel in the event's buttons field, and the time is always 0.
void CScriptedEventStream::wheel(CPoint where, float distance, long modifiers) {
    CInputEvent e = mouseEvent(CInputEvent::kWheel, where, modifiers, 0);
    e.distance = distance;
    push(e);
}

void CScriptedEventStream::key(CKeyCode key) {
    CInputEvent e;
    e.kind = CInputEvent::kKeyDown;
    e.key = key;
    push(e);
}

// Sets only the code point and leaves the virtual key at kVKeyNone; virtualKey() does the reverse,
// with code point 0.
void CScriptedEventStream::character(int32_t codePoint, uint8_t modifier) {
    key(CKeyCode{codePoint, kVKeyNone, modifier});
}

void CScriptedEventStream::virtualKey(uint8_t virt, uint8_t modifier) {
    key(CKeyCode{0, virt, modifier});
}

// Queued like other events, so whatever was pushed earlier is read first.
void CScriptedEventStream::cancel() {
    CInputEvent e;
    e.kind = CInputEvent::kCancel;
    push(e);
}

// `event` is written only when kEvent is returned; otherwise it keeps the caller's old contents.
CReadResult CScriptedEventStream::read(CInputEvent& event, uint32_t timeoutMs) {
    if (!events_.empty()) {
        event = events_.front();
        events_.pop_front();
        return CReadResult::kEvent;
    }
    // Tested before the counters, so reads of an ended stream add nothing to them.
    if (endsAfterScript_)
        return CReadResult::kEnded;
    ++timeouts_;
    // The wait is only added up: three empty reads of 20 ms give 3 timeouts and 60 ms.
    waitedMs_ += timeoutMs;
    return CReadResult::kTimeout;
}

} // namespace gui

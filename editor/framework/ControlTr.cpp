// The control base: value channels, texts, and the common mouse model.
#include "editor/framework/ControlTr.h"

#include "framework/core/Clamp.h"
#include "platform/os/Clock.h"

#include <cmath>
#include <new>

namespace {

// Modifier bits share the word with the button bits, so the mask keeps a held Shift or Alt from
// counting as a pressed button and prolonging a gesture.
constexpr long kPressed = gui::kLButton | gui::kRButton;

bool isPressed(long buttons) {
    return (buttons & kPressed) != 0;
}

// A value that is not a number counts as equal to another that is not, so that it does not keep
// the control dirty.
bool sameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

CControlTr::CControlTr(const gui::CRect& size, CControlListenerTr* listener, long tag)
    : CControlTr(size, listener, tag, 1) {
    // The constructor delegated to leaves kind at kControlMultiChannel, so the plain kind has to
    // be written after it has run.
    kind = kControlPlain;
}

CControlTr::CControlTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                       int channelCount)
    : gui::CControl(size, listener, tag), listener(listener) {
    if (channelCount > 0) {
        // Without memory for the table the control has no channels: keyed calls find nothing.
        valueChannels.reset(new (std::nothrow) ValueChannel[static_cast<size_t>(channelCount)]);
        // The count is raised only once the table exists. A count above 0 therefore implies a
        // table, which channel0 and the loops over the channels rely on.
        if (valueChannels)
            this->channelCount = channelCount;
    }
    // The remaining channels keep key -1 until setChannelKey gives them a slot.
    if (ValueChannel* c = channel0())
        c->key = tag;
    kind = kControlMultiChannel;
}

CControlTr::~CControlTr() {
    // A control deleted inside its own gesture still holds the frame reference that beginEditing
    // took, and gives it back here.
    if (editingFrame)
        editingFrame->forget();
}

float CControlTr::shown(float x) {
    return clampNonFiniteToLow(x, 0.f, 1.f);
}

float CControlTr::shownValue() const {
    const ValueChannel* c = channel0();
    return c ? shown(c->pending) : 0.f;
}

float CControlTr::channelValue() const {
    const ValueChannel* c = channel0();
    return c ? c->value : 0.f;
}

// The first match wins: of two channels with the same key, only the lower one is found. Channels
// without a slot share key -1, so asking for -1 finds the first of those.
ValueChannel* CControlTr::channelByKey(long key) const {
    for (int i = 0; i < channelCount; ++i)
        if (valueChannels[i].key == key)
            return &valueChannels[i];
    return nullptr;
}

long CControlTr::channelKey(int index) const {
    // std::clamp needs a low bound no greater than its high bound, and with no channels the high
    // bound would be -1.
    if (channelCount <= 0)
        return -1;
    return valueChannels[std::clamp(index, 0, channelCount - 1)].key;
}

float CControlTr::channelPending(int index) const {
    if (channelCount <= 0)
        return 0.f;
    return valueChannels[std::clamp(index, 0, channelCount - 1)].pending;
}

void CControlTr::draw(gui::CDrawContext* context) {
    (void)context;
    // Remembers what is now on screen. setValue and setValueByKey compare with drawn to decide
    // whether a new value needs a redraw.
    for (int i = 0; i < channelCount; ++i)
        valueChannels[i].drawn = valueChannels[i].pending;
    dirty = false;
}

void CControlTr::update(gui::CDrawContext* context) {
    if (dirty)
        draw(context);
}

void CControlTr::setValue(float x) {
    ValueChannel* c = channel0();
    if (!c)
        return;
    c->pending = x;
    // The flag is raised here but not lowered: with 0.5 drawn, setting 0.7 and then 0.5 again
    // still leaves one draw to come.
    if (!sameValue(x, c->drawn))
        dirty = true;
}

// Reading has a side effect even though the method is const: channel 0 counts as reported
// afterwards, so nextChangedChannel passes it over.
float CControlTr::getValue() const {
    ValueChannel* c = channel0();
    if (!c)
        return 0.f;
    c->reported = c->value;
    return c->value;
}

void CControlTr::setDefaultValue(float x) {
    ValueChannel* c = channel0();
    // std::clamp would let a NaN through, since both of its comparisons are false for one.
    if (c && std::isfinite(x))
        c->defaultValue = std::clamp(x, 0.f, 1.f);
}

void CControlTr::setTag(long tag) {
    gui::CControl::setTag(tag);
    // getTag answers from the channel's key, so both copies of the tag are kept in step.
    if (ValueChannel* c = channel0())
        c->key = tag;
}

long CControlTr::getTag() const {
    const ValueChannel* c = channel0();
    return c ? c->key : tag_;
}

void CControlTr::setValueByKey(long key, float x) {
    ValueChannel* c = channelByKey(key);
    if (!c)
        return;
    // Clamped as drawing clamps: an infinity is no more a value than a NaN is.
    c->pending = shown(x);
    if (!sameValue(c->pending, c->drawn))
        dirty = true;
}

// Hands out one changed channel per call and marks it reported, so a caller can loop until false.
// With value/reported pairs 0.3/0.3 and 0.6/0.4, the first call gives the second channel's key and
// 0.6, the next gives false. sameValue treats two NaNs as equal, so a NaN is handed out once and
// cannot keep such a loop running.
bool CControlTr::nextChangedChannel(long& key, float& value) {
    for (int i = 0; i < channelCount; ++i) {
        ValueChannel& c = valueChannels[i];
        if (!sameValue(c.value, c.reported)) {
            key = c.key;
            value = c.value;
            c.reported = c.value;
            return true;
        }
    }
    return false;
}

void CControlTr::setCircularMode(bool isCircular) {
    if (!modeLocked)
        circular = isCircular;
}

void CControlTr::lockMode(bool locked) {
    modeLocked = locked;
}

void CControlTr::setChannelKey(int index, long key) {
    if (index >= 0 && index < channelCount)
        valueChannels[index].key = key;
}

void CControlTr::setDefaultByKey(long key, float x) {
    ValueChannel* c = channelByKey(key);
    if (c && std::isfinite(x))
        c->defaultValue = std::clamp(x, 0.f, 1.f);
}

void CControlTr::enableDoubleClick(bool enabled) {
    doubleClickEnabled = enabled;
}

float CControlTr::valueFromMouse(const gui::CPoint& point, bool fine) {
    (void)fine;
    return valueFromPosition(point);
}

float CControlTr::valueFromPosition(const gui::CPoint& point) {
    (void)point;
    return 0.f;
}

bool CControlTr::handlePress(const gui::CPoint& point) {
    (void)point;
    return false;
}

void CControlTr::setText(const char* text) {
    if (!sendsText && !showsText)
        return;
    const char* t = text ? text : "";
    if (displayText != t) {
        displayText = t;
        dirty = true;
    }
}

void CControlTr::setColour(const gui::CColor& newColour) {
    if (!(newColour == colour))
        dirty = true;
    colour = newColour;
}

void CControlTr::setChannelValueAndNotify(gui::CDrawContext* context, int index, float x) {
    if (channelCount <= 0 || !std::isfinite(x))
        return;
    // The index is clamped but x is not limited to 0..1 here; the editor clamps when it sends the
    // value on.
    valueChannels[std::clamp(index, 0, channelCount - 1)].value = x;
    notify(context);
}

void CControlTr::markPendingReported() {
    for (int i = 0; i < channelCount; ++i)
        valueChannels[i].reported = valueChannels[i].pending;
}

void CControlTr::beginEditing() {
    gui::CFrame* frame = getAttachedFrame();
    // A second call inside a gesture does nothing, so one frame reference and one beginEdit stay
    // matched by one endEditing.
    if (!frame || editingFrame)
        return;
    frame->setFocusView(this);
    // Held until endEditing: the editor may close and let the frame go inside the gesture.
    frame->remember();
    editingFrame = frame;
    // The tag is kept because the key may change during the gesture, and the end must name the
    // same tag as the beginning.
    editingTag = getTag();
    frame->beginEdit(editingTag);
}

void CControlTr::endEditing() {
    gui::CFrame* frame = editingFrame;
    if (!frame)
        return;
    // Cleared before the calls below, so that a nested endEditing or the destructor cannot give
    // the same reference back twice.
    editingFrame = nullptr;
    frame->endEdit(editingTag);
    frame->forget();
}

void CControlTr::sleep(uint32_t ms) {
    os::sleepMs(ms);
}

void CControlTr::doIdleStuff() {
    if (gui::CFrame* frame = getAttachedFrame())
        frame->doIdleStuff();
}

void CControlTr::notify(gui::CDrawContext* context) {
    if (listener)
        listener->valueChanged(context, this);
}

// The ticks fall due 40, 80, 120, 160 and 200 ms after the step. A tick reached at 55 ms with 80
// ms due sleeps 25 ms; one reached late does not sleep at all, so delays do not add up.
bool CControlTr::holdForRepeat(uint32_t since, long& buttons, bool idle) {
    // The ticks are counted from the step, so the time a read waits for events is part of the
    // period rather than added to it.
    for (int tick = 1; tick <= kStepRepeatTicks; ++tick) {
        buttons = getMouseButtons();
        if (!isPressed(buttons))
            return false;
        const uint32_t due = tick * kStepTickMs;
        const uint32_t gone = os::elapsedMs(os::nowMs(), since);
        if (gone < due)
            sleep(due - gone);
        if (idle)
            doIdleStuff();
    }
    return true;
}

void CControlTr::stepWhileHeld(gui::CDrawContext* context, long buttons) {
    while (isPressed(buttons)) {
        const uint32_t since = os::nowMs();
        // The half is judged from where the press began, so moving the mouse while holding does
        // not turn the direction. With top 10 and bottom 30 the middle is 20: a press at 15 steps
        // up, one at 20 steps down.
        stepUp = mouseDownY < (size_.top + size_.bottom) / 2;
        stepDown = !stepUp;
        notify(context);
        if (!holdForRepeat(since, buttons, true))
            break;
    }
}

void CControlTr::drag(gui::CDrawContext* context, long buttons) {
    gui::CPoint p(mouseDownX, mouseDownY);
    while (isPressed(buttons)) {
        const uint32_t since = os::nowMs();
        getMouseLocation(p);
        const float v = valueFromMouse(p, (buttons & gui::kShift) != 0);
        ValueChannel* c = channel0();
        // A position that gives no finite value leaves the last good value standing.
        if (c && std::isfinite(v))
            c->value = std::clamp(v, 0.f, 1.f);
        // A mouse at rest sends nothing, provided the listener reads the value through getValue or
        // nextChangedChannel, which mark it reported.
        if ((c && !sameValue(c->value, c->reported)) || stepUp || stepDown)
            notify(context);
        doIdleStuff();
        // The flags can be raised by an override of valueFromMouse. Idle work has already run in
        // this round, hence the false for holdForRepeat.
        if (stepUp || stepDown) {
            // A control that asked for a step from the mouse position repeats it while held.
            if (!holdForRepeat(since, buttons, false))
                break;
        } else {
            buttons = getMouseButtons();
        }
    }
}

void CControlTr::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    if (busy)
        return; // a press that the idle work of a running gesture let through
    busy = true;
    if (listener)
        listener->controlTouched(context, this);
    markPendingReported();
    // If the button is already up by now, stepping and dragging end before their first round,
    // while the Control and double-click branches still act because they do not loop.
    if (getAttachedFrame())
        buttons = getMouseButtons(); // the state at the click, as the gesture's first read
    const bool doubleClick = doubleClickEnabled && isDoubleClick();
    mouseDownX = where.x;
    mouseDownY = where.y;
    // Has to follow markPendingReported, which copies pending unclamped. With pending at 1.2,
    // value and reported both become 1 here, so a press without movement is no change.
    if (ValueChannel* c = channel0()) {
        c->value = shown(c->pending);
        c->reported = c->value;
        startValue = c->value;
    }
    // The wheel leaves its flags set. Left over, they would make the editor take this gesture for
    // a step, because it tests the steps before the values.
    stepUp = stepDown = false;
    if (!sendsText)
        beginEditing();

    // Tested first, so Control, Alt and double clicks have no special meaning on a text-sending
    // control. Among the others, Control wins over a double click, and that over Alt.
    if (sendsText) {
        if (handlePress(where))
            notify(context);
    } else if (buttons & gui::kControl) {
        if (ValueChannel* c = channel0())
            c->value = c->defaultValue;
        notify(context);
    } else if (doubleClick) {
        onDoubleClick();
        notify(context);
    } else if (buttons & gui::kAlt) {
        stepWhileHeld(context, buttons);
    } else {
        drag(context, buttons);
    }

    if (!sendsText)
        endEditing();
    busy = false;
}

bool CControlTr::onWheel(gui::CDrawContext* context, const gui::CPoint& where, float distance) {
    (void)where;
    // An ignored wheel event is still answered with true, as one that was handled.
    if (kind == kControlPlain || kind == kControlTrigger || busy)
        return true;
    stepUp = distance > 0.f;
    stepDown = distance < 0.f;
    beginEditing();
    notify(context);
    doIdleStuff();
    endEditing();
    return true;
}

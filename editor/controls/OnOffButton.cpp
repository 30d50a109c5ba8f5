// The switches.
#include "editor/controls/OnOffButton.h"

#include "framework/core/Clamp.h"

#include <algorithm>
#include <cmath>

int switchState(float value, int states) {
    if (states < 2)
        return 0;
    const double v = clampNonFiniteToLow(static_cast<double>(value), 0.0, 1.0);
    const double state = std::trunc(v * (states - 1) + 0.001);
    return static_cast<int>(std::clamp(state, 0.0, static_cast<double>(states - 1)));
}

float switchStep(float value, int states, bool forward) {
    if (states < 2)
        return 0.f;
    // From the state shown rather than by adding a step to the value: near the ends a fixed
    // margin would wrap a switch of many states one state early.
    const int last = states - 1;
    const int state = switchState(value, states);
    int next = forward ? state + 1 : state - 1;
    if (next > last)
        next = 0;
    else if (next < 0)
        next = last;
    return static_cast<float>(next) / static_cast<float>(last);
}

COnOffButtonTr::COnOffButtonTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                               gui::CBitmap* image, int stateCount)
    : CControlTr(size, listener, tag), image(image), stateCount(stateCount) {
    kind = kControlSwitch;
}

void COnOffButtonTr::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    // A state past the end of a picture shorter than its states draws nothing.
    const int64_t y = int64_t{switchState(shownValue(), stateCount)} * size_.height();
    if (y >= image.height())
        return;
    drawImagePart(context, image.get(), size_, gui::CPoint(0, static_cast<int>(y)), transparent);
}

void COnOffButtonTr::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)where;
    if (busy)
        return;
    markPendingReported();
    stepUp = stepDown = false;
    if (stateCount < 2)
        return;
    busy = true;
    beginEditing();
    setChannelValueAndNotify(context, 0,
                             switchStep(shownValue(), stateCount, (buttons & gui::kLButton) != 0));
    endEditing();
    busy = false;
}

COnOffHidden::COnOffHidden(const gui::CRect& size, CControlListenerTr* listener, long tag,
                           int stateCount)
    : COnOffButtonTr(size, listener, tag, nullptr, stateCount) {}

void COnOffHidden::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    if (buttons & gui::kShift)
        COnOffButtonTr::mouse(context, where, buttons);
}

// The sample display.
#include "editor/controls/SampleDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Lets the mouse drag one of several position markers and draws them. A press goes through
// pickChannel() to choose a channel, then positionOf() turns each mouse x into a value that is
// stored and reported; draw() takes the way back through markerX(). Channels after the fourth are
// neither drawn nor picked. The slot count, 0 for a null list, fixes the number of channels at
// construction.
int countSlots(const long* slots) {
    int n = 0;
    while (slots && n < CSampleDisplay_c::kMaxChannels && slots[n] != -1)
        ++n;
    return n;
}

} // namespace

CSampleDisplay_c::CSampleDisplay_c(const gui::CRect& size, CControlListenerTr* listener,
                                   const long* slots)
    : CControlTr(size, listener, countSlots(slots) > 0 ? slots[0] : -1, countSlots(slots)) {
    for (int i = 0; i < channelCount; ++i)
        setChannelKey(i, slots[i]);
}

// The last pixel column counts as 1, hence the width less one: in a display 101 wide, offset 25
// gives 0.25, and markerX() turns 0.25 back into offset 25. The minimum span of 1 avoids dividing
// by zero.
float CSampleDisplay_c::positionOf(int x) const {
    const int span = std::max(1, size_.width() - 1);
    return std::clamp(static_cast<float>(x - size_.left) / static_cast<float>(span), 0.f, 1.f);
}

int CSampleDisplay_c::markerX(float position) const {
    const int span = std::max(0, size_.width() - 1);
    return size_.left + static_cast<int>(std::lround(shown(position) * span));
}

float CSampleDisplay_c::channelValueOf(int index) const {
    return shown(channelPending(index));
}

int CSampleDisplay_c::pickChannel(const gui::CPoint& where) const {
    if (where.y < size_.top + kTopStrip)
        return channelCount >= 4 ? 3 : -1;
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < std::min(channelCount, 3); ++i) {
        const int d = std::abs(where.x - markerX(channelValueOf(i)));
        // The strict comparison lets the lower channel win a tie: with markers at 10, 30 and 30, a
        // press at 28 picks channel 1.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void CSampleDisplay_c::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    // The loop below runs until release, so a call arriving meanwhile is dropped instead of
    // starting a second drag.
    if (busy)
        return;
    const int picked = pickChannel(where);
    if (picked < 0)
        return;
    busy = true;
    if (listener)
        listener->controlTouched(context, this);
    // Every channel starts from what it shows, so only the one dragged is reported as changed.
    for (int i = 0; i < channelCount; ++i)
        valueChannels[i].value = valueChannels[i].reported = shown(valueChannels[i].pending);
    stepUp = stepDown = false;
    beginEditing();
    constexpr long kPressed = gui::kLButton | gui::kRButton;
    gui::CPoint p = where;
    float last = channelValueOf(picked);
    // The first pass uses the press point itself, so the picked marker jumps there before any
    // movement.
    while (buttons & kPressed) {
        float v = positionOf(p.x);
        // The fourth channel holds a distance from the second marker: with that marker at 0.3 and
        // the mouse at 0.5 it becomes 0.2, and left of the marker it stays 0.
        if (picked == 3)
            v = std::clamp(v - channelValueOf(1), 0.f, 1.f);
        if (v != last) {
            last = v;
            setChannelValueAndNotify(context, picked, v);
        }
        buttons = getMouseButtons();
        getMouseLocation(p);
    }
    endEditing();
    busy = false;
}

void CSampleDisplay_c::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    context->saveState();
    context->setFrameColor(colour);
    for (int i = 0; i < std::min(channelCount, 3); ++i) {
        const int x = markerX(channelValueOf(i));
        context->drawLine(gui::CPoint(x, size_.top), gui::CPoint(x, size_.bottom - 1));
    }
    if (channelCount >= 4) {
        const int x = markerX(std::clamp(channelValueOf(1) + channelValueOf(3), 0.f, 1.f));
        // The smaller bottom keeps the line inside a display lower than the strip.
        context->drawLine(gui::CPoint(x, size_.top),
                          gui::CPoint(x, std::min(size_.bottom, size_.top + kTopStrip) - 1));
    }
    context->restoreState();
}

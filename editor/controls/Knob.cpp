// The handle knob and the strip knob.
#include "editor/controls/Knob.h"

#include "framework/core/Numeric.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// 150 degrees: the range starts that far anticlockwise from straight up.
constexpr double kHalfArc = 2.618;
// The handle's arc: 300 degrees in radians.
constexpr double kHandleArc = 5.235987755983;

// The start angle in radians from where the range begins, in 0..2 pi. fmod rather than
// stepping by 2 pi, which never ends for an infinite angle (that one comes out as NaN, and a
// NaN value is never sent). An exact positive multiple of 2 pi stays at 2 pi.
float angleOffsetFor(float startAngle) {
    const double x = startAngle / 360.0 * kTwoPi + kHalfArc;
    double a = std::fmod(x, kTwoPi);
    if (a < 0.0)
        a += kTwoPi;
    else if (a == 0.0 && x > 0.0)
        a = kTwoPi;
    return static_cast<float>(a);
}

void retain(gui::CBitmap* image) {
    if (image)
        image->remember();
}

void release(gui::CBitmap* image) {
    if (image)
        image->forget();
}

} // namespace

CKnobTr::CKnobTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                 gui::CBitmap* backgroundImage, gui::CBitmap* handleImage, float range,
                 float startAngle)
    : CControlTr(size, listener, tag), backgroundImage(backgroundImage), handleImage(handleImage),
      backgroundOffset(size.left, size.top), range(range), endless(range >= 359.99f),
      angleFactor(static_cast<float>(safeDivideDouble(360.0, kTwoPi * range))),
      angleOffset(angleOffsetFor(startAngle)) {
    kind = kControlKnob;
    retain(backgroundImage);
    retain(handleImage);
}

CKnobTr::~CKnobTr() {
    release(handleImage);
    release(backgroundImage);
}

float CKnobTr::valueFromMouse(const gui::CPoint& point, bool fine) {
    return circular ? valueFromAngle(point) : valueFromDrag(point, fine);
}

float CKnobTr::valueFromAngle(const gui::CPoint& point) {
    const int dx = point.x - (size_.right - size_.left) / 2 - size_.left;
    const int dy = point.y - (size_.bottom - size_.top) / 2 - size_.top;
    if (dx == 0 && dy == 0)
        return channelValue();
    // From straight up, clockwise positive.
    const double a = std::atan2(static_cast<double>(dx), static_cast<double>(-dy));
    float v = static_cast<float>((a + angleOffset) * angleFactor);
    v = std::clamp(v, 0.f, 1.f);
    // A jump across the gap between the ends of the arc is refused.
    const float pending = shownValue();
    if (!endless && std::fabs(v - pending) > 0.7f)
        v = pending;
    return v;
}

float CKnobTr::valueFromDrag(const gui::CPoint& point, bool fine) {
    const float f = fine ? 10.f : 1.f;
    float v =
        startValue + static_cast<float>(mouseDownY - point.y) / (2.f * pixelsPerHalfRange * f);
    if (!std::isfinite(v))
        return v;
    if (endless) {
        while (v > 1.f)
            v -= 1.f;
        while (v < 0.f)
            v += 1.f;
        return v;
    }
    return std::clamp(v, 0.f, 1.f);
}

void CKnobTr::drawBackground(gui::CDrawContext* context) {
    if (backgroundImage)
        backgroundImage->draw(context, size_, backgroundOffset);
}

void CKnobTr::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    drawBackground(context);
    if (!handleImage)
        return;
    // Value 0 at -60 degrees (lower left), 0.5 straight up, 1 at 240 degrees (lower right).
    const double phi = (shownValue() - 0.2) * kHandleArc;
    const int w = handleImage->getWidth();
    const int h = handleImage->getHeight();
    const double rx = (size_.width() - w) * 0.5;
    const double ry = (size_.height() - h) * 0.5;
    const int cx = size_.left + size_.width() / 2;
    const int cy = size_.top + size_.height() / 2;
    const int hx = cx - static_cast<int>(std::trunc(std::cos(phi) * rx + 0.5));
    const int hy = cy - static_cast<int>(std::trunc(std::sin(phi) * ry + 0.5));
    handleImage->drawTransparent(context, gui::CRect::fromSize(hx - w / 2, hy - h / 2, w, h));
}

CMIKnob::CMIKnob(int left, int top, int right, int bottom, CControlListenerTr* listener, long tag,
                 gui::CBitmap* backgroundImage, gui::CBitmap* stripImage, int frameCount,
                 float range, float startAngle, bool singleColumn)
    : CKnobTr(gui::CRect(left, top, right, bottom), listener, tag, backgroundImage, stripImage,
              range, startAngle),
      frameCount(frameCount < 1 ? 1 : frameCount), singleColumn(singleColumn) {}

CMIKnob::Cell CMIKnob::cellFor(float value) const {
    const float scaled = static_cast<float>(frameCount - 1) * shown(value);
    // Limited before it becomes an integer: near the largest count the float rounds above it.
    const int frame = static_cast<int>(
        std::clamp(std::trunc(scaled + 0.001), 0.0, static_cast<double>(frameCount - 1)));
    if (singleColumn)
        return {frame, 0, frame};
    const int perColumn = frameCount / 5 + (frameCount % 5 != 0 ? 1 : 0);
    return {frame, frame / perColumn, frame % perColumn};
}

void CMIKnob::draw(gui::CDrawContext* context) {
    gui::CBitmap* strip = handleImage;
    if (!strip)
        return;
    CControlTr::draw(context);
    const Cell cell = cellFor(channelPending(0));
    drawBackground(context);
    // A frame that lies beyond the strip (the strip holds fewer frames than the count says)
    // shows only what the strip has of it: a start past its edges draws nothing.
    const int64_t x = int64_t{cell.column} * size_.width();
    const int64_t y = int64_t{cell.row} * size_.height();
    if (x >= strip->getWidth() || y >= strip->getHeight())
        return;
    const gui::CPoint offset(static_cast<int>(x), static_cast<int>(y));
    if (transparent)
        strip->drawTransparent(context, size_, offset);
    else
        strip->draw(context, size_, offset);
}

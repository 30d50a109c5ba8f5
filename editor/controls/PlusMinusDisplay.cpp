// The plus/minus display.
#include "editor/controls/PlusMinusDisplay.h"

namespace {

// Turns mouse points into either a step request or a dragged value, and draws the number over its
// piece of the background. valueFromMouse() tests the plus area first, then the minus area, and
// takes anything else as a drag; the stepUp and stepDown flags it sets tell the cases apart.
bool insideWithEdges(const gui::CRect& r, const gui::CPoint& p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

} // namespace

CPlusMinusDisplay::CPlusMinusDisplay(const gui::CRect& size, CControlListenerTr* listener, long tag,
                                     const gui::CRect& textRect, const gui::CRect& plusRect,
                                     const gui::CRect& minusRect, gui::CBitmap* backgroundImage,
                                     int font, const gui::CColor& colour)
    : CControlTr(size, listener, tag), textRect(textRect), plusRect(plusRect), minusRect(minusRect),
      backgroundImage(backgroundImage), backgroundOffset(textRect.left, textRect.top), font(font) {
    kind = kControlPlusMinus;
    showsText = true;
    this->colour = colour;
}

void CPlusMinusDisplay::draw(gui::CDrawContext* context) {
    drawImagePart(context, backgroundImage.get(), textRect, backgroundOffset);
    drawDisplayText(context, displayText, textRect, font, colour, gui::kCenterText);
    CControlTr::draw(context);
}

float CPlusMinusDisplay::valueFromMouse(const gui::CPoint& point, bool fine) {
    stepUp = stepDown = false;
    if (insideWithEdges(plusRect, point)) {
        stepUp = true;
        return shownValue();
    }
    if (insideWithEdges(minusRect, point)) {
        stepDown = true;
        return shownValue();
    }
    // Screen y grows downward, so moving up raises the value: from a press at y 100 to y 60, 40 /
    // 160 adds 0.25, or 0.05 when fine. The result is not clamped here.
    const float f = fine ? kFineFactor : 1.f;
    return startValue + static_cast<float>(mouseDownY - point.y) / kPixelsPerRange * f;
}

void CPlusMinusDisplay::setViewSize(const gui::CRect& rect, bool invalidate) {
    // Measured while size_ still holds the old place, hence before the base call. backgroundOffset
    // stays put, so a moved display keeps its piece of the picture.
    const int dx = rect.left - size_.left;
    const int dy = rect.top - size_.top;
    textRect.offset(dx, dy);
    plusRect.offset(dx, dy);
    minusRect.offset(dx, dy);
    CControlTr::setViewSize(rect, invalidate);
}

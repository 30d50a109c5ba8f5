// A number display with a plus and a minus area: a press on either asks the listener for one
// step at once and again every 200 ms while held; a drag in the text moves the value by 1/160 of
// the range per pixel from the press (five times finer with Shift).
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

class CPlusMinusDisplay : public CControlTr {
public:
    static constexpr float kPixelsPerRange = 160.f;
    static constexpr float kFineFactor = 0.2f;

    // Every rectangle is in the same space as the control's; the plus and minus areas include
    // their right and bottom edges. The text is drawn centred in textRect over the part of the
    // background picture that starts at textRect's own place.
    CPlusMinusDisplay(const gui::CRect& size, CControlListenerTr* listener, long tag,
                      const gui::CRect& textRect, const gui::CRect& plusRect,
                      const gui::CRect& minusRect, gui::CBitmap* backgroundImage, int font,
                      const gui::CColor& colour);

    void draw(gui::CDrawContext* context) override;
    float valueFromMouse(const gui::CPoint& point, bool fine) override;
    // The three areas move with the control.
    void setViewSize(const gui::CRect& rect, bool invalidate = true) override;

    const gui::CRect& getTextRect() const { return textRect; }
    const gui::CRect& getPlusRect() const { return plusRect; }
    const gui::CRect& getMinusRect() const { return minusRect; }

protected:
    gui::CRect textRect;
    gui::CRect plusRect;
    gui::CRect minusRect;
    HeldImage backgroundImage;
    gui::CPoint backgroundOffset;
    int font;
};

// An indicator light: the upper half of its picture while the value is 0, the lower half above
// it. It takes no clicks.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

class COnLightTr : public CControlTr {
public:
    static constexpr float kOnAbove = 0.00001f;

    // The picture holds off above on, each of the control's height.
    COnLightTr(const gui::CRect& size, CControlListenerTr* listener, long tag, gui::CBitmap* image);

    void draw(gui::CDrawContext* context) override;
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;

protected:
    HeldImage image;
};

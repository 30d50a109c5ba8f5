// A text label over the piece of its background picture that lies under it. Its mouse is off
// from the start; a label whose mouse is turned on flips its value between 0 and 1 per click.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

class CLabelTr : public CControlTr {
public:
    CLabelTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
             gui::CBitmap* backgroundImage, int font, const gui::CColor& colour, int alignment);

    void draw(gui::CDrawContext* context) override;
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;

protected:
    HeldImage backgroundImage;
    gui::CPoint backgroundOffset;
    int font;
    int alignment;
};

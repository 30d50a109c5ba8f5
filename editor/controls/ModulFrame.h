// The panel container: the editor's main, back and sub-panels, each a picture with controls on
// it. Adding a view that is already a child does nothing.
#pragma once

#include "platform/gui/ViewContainer.h"

class CModulFrameTr : public gui::CViewContainer {
public:
    // The rectangle (x, y, x + width, y + height) in `frame`, with the picture as background;
    // the flag is not used.
    CModulFrameTr(int x, int y, int width, int height, gui::CFrame* frame,
                  gui::CBitmap* backgroundImage, bool flag = false);

    bool addView(gui::CView* view) override;
    void draw(gui::CDrawContext* context) override;
    void drawRect(gui::CDrawContext* context, const gui::CRect& updateRect) override;
};

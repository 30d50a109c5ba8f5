// The panel container.
#include "editor/controls/ModulFrame.h"

// Leaves painting to the view container and clears the panel's dirty mark afterwards, for a full
// and a partial draw alike.
CModulFrameTr::CModulFrameTr(int x, int y, int width, int height, gui::CFrame* frame,
                             gui::CBitmap* backgroundImage, bool flag)
    : gui::CViewContainer(gui::CRect::fromSize(x, y, width, height), frame, backgroundImage) {
    (void)flag;
}

bool CModulFrameTr::addView(gui::CView* view) {
    // A view already held reports success without reaching the base class.
    if (isChild(view))
        return true;
    return gui::CViewContainer::addView(view);
}

void CModulFrameTr::draw(gui::CDrawContext* context) {
    gui::CViewContainer::draw(context);
    setDirty(false);
}

void CModulFrameTr::drawRect(gui::CDrawContext* context, const gui::CRect& updateRect) {
    gui::CViewContainer::drawRect(context, updateRect);
    setDirty(false);
}

// The indicator light.
#include "editor/controls/OnLight.h"

// Shows its value as one of two picture halves and never changes that value itself.
COnLightTr::COnLightTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                       gui::CBitmap* image)
    : CControlTr(size, listener, tag), image(image) {}

void COnLightTr::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    const bool on = shownValue() > kOnAbove;
    drawImagePart(context, image.get(), size_, gui::CPoint(0, on ? size_.height() : 0));
}

// The empty body replaces the inherited handler, so a press neither changes nor reports a value.
void COnLightTr::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)context;
    (void)where;
    (void)buttons;
}

// The text label.
#include "editor/controls/Label.h"

// Draws the background part first and the text over it, and turns a click into a reported value
// change once its mouse is enabled.
CLabelTr::CLabelTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                   gui::CBitmap* backgroundImage, int font, const gui::CColor& colour,
                   int alignment)
    : CControlTr(size, listener, tag), backgroundImage(backgroundImage),
      backgroundOffset(size.left, size.top), font(font), alignment(alignment) {
    showsText = true;
    this->colour = colour;
    setMouseEnabled(false);
}

void CLabelTr::draw(gui::CDrawContext* context) {
    drawImagePart(context, backgroundImage.get(), size_, backgroundOffset);
    drawDisplayText(context, displayText, size_, font, colour, alignment);
    CControlTr::draw(context);
}

void CLabelTr::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    if (!getMouseEnabled() || busy)
        return;
    // The value is mirrored rather than set to an end: 0 and 1 swap, while 0.25 would become 0.75.
    setChannelValueAndNotify(context, 0, 1.f - channelValue());
}

// Pictures and texts of the displays, buttons and lights.
#include "editor/controls/ControlDrawing.h"

#include <algorithm>

HeldImage::HeldImage(gui::CBitmap* image) : image_(image) {
    // Takes a reference of its own, which the destructor gives back; copying is deleted because a
    // copied pointer would be released twice.
    if (image_)
        image_->remember();
}

HeldImage::~HeldImage() {
    if (image_)
        image_->forget();
}

void drawImagePart(gui::CDrawContext* context, gui::CBitmap* image, const gui::CRect& rect,
                   const gui::CPoint& offset, bool transparent) {
    if (!image)
        return;
    if (transparent)
        image->drawTransparent(context, rect, offset);
    else
        image->draw(context, rect, offset);
}

gui::CHoriTxtAlign textAlignment(int alignment) {
    // The clamp comes before the cast so that a stray number still gives a valid alignment: -1
    // becomes 0 and 7 becomes 2.
    return static_cast<gui::CHoriTxtAlign>(std::clamp(alignment, 0, 2));
}

void drawDisplayText(gui::CDrawContext* context, const std::string& text, const gui::CRect& rect,
                     int font, const gui::CColor& colour, int alignment) {
    // Saved and restored around the text so that this font and colour don't carry over to whatever
    // is drawn next.
    context->saveState();
    context->setFont(font);
    context->setFontColor(colour);
    context->drawString(text.c_str(), rect, false, textAlignment(alignment));
    context->restoreState();
}

// What the displays, buttons and lights share: a held reference to a picture, the piece of the
// panel picture that lies under a control, and a display's text.
//
// A display shows the piece of its background picture that starts at its own place on the
// panel, so it redraws on its own over a panel of the same picture; its text is drawn over that
// piece, never opaque.
#pragma once

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"

#include <string>

// One reference to a picture for as long as the holder lives (null holds nothing).
class HeldImage {
public:
    explicit HeldImage(gui::CBitmap* image = nullptr);
    ~HeldImage();
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;

    gui::CBitmap* get() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    int width() const { return image_ ? image_->getWidth() : 0; }
    int height() const { return image_ ? image_->getHeight() : 0; }

private:
    gui::CBitmap* image_;
};

// The part of `image` from `offset` into `rect`; nothing without a picture. `transparent`
// blends the picture's translucent parts with what lies under them.
void drawImagePart(gui::CDrawContext* context, gui::CBitmap* image, const gui::CRect& rect,
                   const gui::CPoint& offset, bool transparent = false);

// Text alignments as the editor numbers them: 0 left, 1 centred (2 right, as the toolkit).
gui::CHoriTxtAlign textAlignment(int alignment);

// `text` in `rect` with the font and colour, not opaque; clipped to `rect`.
void drawDisplayText(gui::CDrawContext* context, const std::string& text, const gui::CRect& rect,
                     int font, const gui::CColor& colour, int alignment);

// Pictures by resource id, decoded from PNG data that an image source hands the toolkit.
//
// The toolkit does not know where the pictures live: whoever owns them installs a source once
// per process (CBitmap::setImageSource), and every later CBitmap(id) asks it. A missing or
// undecodable picture leaves the bitmap "not loaded" (isLoaded() false, size 0 x 0), so that
// whoever asked for it can refuse it.
#pragma once

#include "platform/gui/DrawContext.h"
#include "platform/gui/Reference.h"

namespace gui {

// Finds picture `id`: true with the PNG bytes, or false when the id is not shipped.
using CImageSource = bool (*)(int id, const unsigned char** png, unsigned long* size);

class CBitmap : public CReferenceCounter {
public:
    // Any thread; takes effect for bitmaps made afterwards. nullptr removes the source.
    static void setImageSource(CImageSource source);
    static CImageSource getImageSource();

    explicit CBitmap(int resourceId);
    // A picture of the given size, cleared to transparent (tests and offscreen drawing).
    CBitmap(int width, int height);
    ~CBitmap() override;

    bool isLoaded() const { return surface_ != nullptr; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getResourceId() const { return resourceId_; }
    cairo_surface_t* getSurface() const { return surface_; }

    // Paints the part of the picture that starts at `offset` into `destRect`; the part is
    // limited to the picture, so nothing beyond its edges is painted. Both forms paint
    // source-over: the transparent parts of the picture let what is under it show.
    void draw(CDrawContext* context, const CRect& destRect, const CPoint& offset = {});
    void drawTransparent(CDrawContext* context, const CRect& destRect, const CPoint& offset = {});
    // The same at a constant opacity 0..255 on top of the picture's own.
    void drawAlphaBlend(CDrawContext* context, const CRect& destRect, const CPoint& offset,
                        unsigned char alpha);

private:
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int resourceId_ = -1;
};

} // namespace gui

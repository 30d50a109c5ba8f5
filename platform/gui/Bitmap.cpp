// PNG decoding through cairo's stream reader, straight from the bytes in memory.
#include "platform/gui/Bitmap.h"

#include <atomic>
#include <cstring>

namespace gui {

namespace {

// Atomic, since a source may be installed on one thread while another constructs a bitmap; null
// until one is set.
std::atomic<CImageSource> imageSource{nullptr};

struct PngReader {
    const unsigned char* data;
    unsigned long size;
    unsigned long pos;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // Keeping pos at or below size means this subtraction cannot wrap. With size 100 and pos 96, a
    // request for 8 bytes exceeds the 4 left and fails before anything is copied.
    if (length > r->size - r->pos)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

void CBitmap::setImageSource(CImageSource source) {
    imageSource.store(source);
}

CImageSource CBitmap::getImageSource() {
    return imageSource.load();
}

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    // Loaded once, so the null test and the call use the same pointer even if the source is
    // replaced meanwhile.
    const CImageSource source = imageSource.load();
    const unsigned char* png = nullptr;
    unsigned long size = 0;
    if (!source || !source(resourceId, &png, &size) || !png || size == 0)
        return;
    // May live on the stack because cairo reads the whole stream before the create call returns.
    PngReader reader{png, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // Cairo reports failure through an error surface, not null; leaving surface_ unset keeps
    // isLoaded() false.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    surface_ = s;
    width_ = cairo_image_surface_get_width(s);
    height_ = cairo_image_surface_get_height(s);
}

CBitmap::CBitmap(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    // The bitmap now owns this reference, and the destructor releases it.
    surface_ = s;
    width_ = width;
    height_ = height;
}

CBitmap::~CBitmap() {
    if (surface_)
        cairo_surface_destroy(surface_);
}

void CBitmap::draw(CDrawContext* context, const CRect& destRect, const CPoint& offset) {
    if (surface_)
        paintSurface(context, surface_, destRect, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& destRect, const CPoint& offset) {
    draw(context, destRect, offset);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& destRect, const CPoint& offset,
                             unsigned char alpha) {
    if (surface_)
        paintSurface(context, surface_, destRect, offset, alpha / 255.0);
}

} // namespace gui

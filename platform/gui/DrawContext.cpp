// Drawing through cairo, text through pangocairo layouts.
#include "platform/gui/DrawContext.h"

#include <pango/pangocairo.h>

#include <cstring>

namespace gui {

// Draws lines, rectangles, text and pictures onto a cairo image surface, keeping offset, clip,
// colours and font in its own fields and passing them to cairo as each call needs them. Callers
// work in the current space; drawing adds the offset, while the clip is kept in surface
// coordinates. saveState and restoreState must pair up, and the last saved clip is the outer bound
// for new ones. Text goes through a Pango layout built for each call, so measuring, drawing and
// caret placement share the same metrics. A context whose surface was refused draws nothing.
struct CDrawContext::Layout {
    PangoLayout* layout = nullptr;
    PangoRectangle logical{};
    Layout() = default;
    Layout(const Layout&) = delete;
    // Clearing the source pointer leaves a single owner, so the layout is unreferenced once.
    Layout(Layout&& o) noexcept : layout(o.layout), logical(o.logical) { o.layout = nullptr; }
    ~Layout() {
        if (layout)
            g_object_unref(layout);
    }
};

// Sizes below 1 are raised to 1: a request for 0 by -5 gives a surface of 1 by 1, and getWidth and
// getHeight report that.
CDrawContext::CDrawContext(int width, int height)
    : CDrawContext(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 1,
                                              height > 0 ? height : 1)) {
    // The constructor above took its own reference; drop the creator's.
    cairo_surface_destroy(surface_);
}

CDrawContext::CDrawContext(cairo_surface_t* surface) {
    // A surface that is null, in an error state or not an image leaves all pointers null and the
    // size 0. isValid then returns false, and the null checks in the drawing methods rely on this.
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    surface_ = cairo_surface_reference(surface);
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
    cr_ = cairo_create(surface_);
    cairo_set_line_width(cr_, 1.0);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    clip_ = CRect(0, 0, width_, height_);
    text_ = createTextContext();
    // Gives Pango the cairo context's resolution and font options, so that layouts are measured as
    // they will be drawn.
    pango_cairo_update_context(cr_, text_);
}

CDrawContext::~CDrawContext() {
    if (text_)
        g_object_unref(text_);
    if (cr_)
        cairo_destroy(cr_);
    if (surface_)
        cairo_surface_destroy(surface_);
}

void CDrawContext::setSource(const CColor& c) {
    cairo_set_source_rgba(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CDrawContext::applyClip() {
    // cairo_clip can only shrink the present clip, so it must be reset before a wider one can take
    // effect.
    cairo_reset_clip(cr_);
    cairo_rectangle(cr_, clip_.left, clip_.top, clip_.width(), clip_.height());
    cairo_clip(cr_);
}

void CDrawContext::saveState() {
    // The pen position is not saved; a moveTo or lineTo inside a saved state stays in force after
    // restoreState.
    states_.push_back({offset_, clip_, frameColor_, fillColor_, fontColor_, font_, lineWidth_});
}

void CDrawContext::restoreState() {
    if (states_.empty())
        return;
    const State& s = states_.back();
    offset_ = s.offset;
    clip_ = s.clip;
    frameColor_ = s.frame;
    fillColor_ = s.fill;
    fontColor_ = s.font;
    font_ = s.fontId;
    lineWidth_ = s.lineWidth;
    // `s` refers into the vector, so the entry may go only after its fields have been copied.
    states_.pop_back();
    if (cr_)
        applyClip();
}

void CDrawContext::setClipRect(const CRect& r) {
    // The bound is the clip of the last saveState, not the current one. Two calls at the same
    // level therefore replace each other; to narrow a clip further, save the state in between.
    CRect outer = states_.empty() ? CRect(0, 0, width_, height_) : states_.back().clip;
    CRect device = r;
    device.offset(offset_.x, offset_.y);
    clip_ = device.intersection(outer);
    if (cr_)
        applyClip();
}

CRect CDrawContext::getClipRect() const {
    CRect r = clip_;
    return r.offset(-offset_.x, -offset_.y);
}

void CDrawContext::resetClipRect() {
    clip_ = states_.empty() ? CRect(0, 0, width_, height_) : states_.back().clip;
    if (cr_)
        applyClip();
}

void CDrawContext::lineTo(const CPoint& p) {
    // The pen moves on even when the line itself is clipped away.
    drawLine(pen_, p);
    pen_ = p;
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
    if (!cr_ || clip_.isEmpty())
        return;
    // Half a pixel is added to reach pixel centres; only slanted lines use these values.
    const double x0 = from.x + offset_.x + 0.5, y0 = from.y + offset_.y + 0.5;
    const double x1 = to.x + offset_.x + 0.5, y1 = to.y + offset_.y + 0.5;
    setSource(frameColor_);
    cairo_set_line_width(cr_, lineWidth_);
    if (from.x == to.x || from.y == to.y) {
        // Straight lines as rectangles of whole pixels, both end pixels included.
        const int l = std::min(from.x, to.x) + offset_.x, r = std::max(from.x, to.x) + offset_.x;
        const int t = std::min(from.y, to.y) + offset_.y, b = std::max(from.y, to.y) + offset_.y;
        // Spreads the width around the named pixels; an even width puts the extra pixel below or
        // to the right. Widths 1 and 2 give 0, 3 and 4 give 1. A line from (2,5) to (6,5) of width
        // 1 fills 5 pixels, x 2 to 6.
        const int grow = (lineWidth_ - 1) / 2;
        if (from.y == to.y)
            cairo_rectangle(cr_, l, t - grow, r - l + 1, lineWidth_);
        else
            cairo_rectangle(cr_, l - grow, t, lineWidth_, b - t + 1);
        cairo_fill(cr_);
        return;
    }
    // Square caps reach half a line width past each end, so the end pixels are covered as they are
    // for straight lines.
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
}

void CDrawContext::drawPoint(const CPoint& p, const CColor& color) {
    if (!cr_)
        return;
    setSource(color);
    cairo_rectangle(cr_, p.x + offset_.x, p.y + offset_.y, 1, 1);
    cairo_fill(cr_);
}

void CDrawContext::fillRect(const CRect& r) {
    if (!cr_ || r.isEmpty())
        return;
    setSource(fillColor_);
    cairo_rectangle(cr_, r.left + offset_.x, r.top + offset_.y, r.width(), r.height());
    cairo_fill(cr_);
}

void CDrawContext::frameRect(const CRect& r) {
    if (!cr_ || r.isEmpty())
        return;
    // The frame grows inwards and is no thicker than the rectangle. At 10 by 6 with width 2 the
    // hole is 6 by 2; at 4 by 4 no hole is left and the whole rectangle is filled.
    const int w = std::min(lineWidth_, std::min(r.width(), r.height()));
    setSource(frameColor_);
    const double l = r.left + offset_.x, t = r.top + offset_.y;
    cairo_rectangle(cr_, l, t, r.width(), r.height());
    if (r.width() > 2 * w && r.height() > 2 * w)
        cairo_rectangle(cr_, l + w, t + w, r.width() - 2 * w, r.height() - 2 * w);
    // Under the even-odd rule the inner rectangle becomes a hole; under the winding rule it would
    // be filled too. The rule stays set in the cairo context, so it is put back afterwards.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void CDrawContext::drawRect(const CRect& r, CDrawStyle style) {
    // The fill goes first, as it covers the edge pixels that the frame then paints over.
    if (style != kDrawStroked)
        fillRect(r);
    if (style != kDrawFilled)
        frameRect(r);
}

CDrawContext::Layout CDrawContext::makeLayout(const std::string& text) {
    Layout l;
    if (!text_)
        return l;
    l.layout = pango_layout_new(text_);
    // Line breaks in the text do not start new paragraphs, so they do not add lines.
    pango_layout_set_single_paragraph_mode(l.layout, TRUE);
    PangoFontDescription* desc = createFontDescription(font_);
    pango_layout_set_font_description(l.layout, desc);
    // The layout keeps its own copy of the description, so this one must be freed here.
    pango_font_description_free(desc);
    pango_layout_set_text(l.layout, text.data(), static_cast<int>(text.size()));
    pango_layout_get_pixel_extents(l.layout, nullptr, &l.logical);
    return l;
}

namespace {
int alignedX(const CRect& rect, int textWidth, CHoriTxtAlign align) {
    switch (align) {
    case kLeftText:
        return rect.left;
    case kRightText:
        return rect.right - textWidth;
    case kCenterText:
    default:
        // A rectangle from 10 with width 100 and a text of 40 gives 40. A text wider than the
        // rectangle starts left of it, and drawString's clip cuts both ends.
        return rect.left + (rect.width() - textWidth) / 2;
    }
}
} // namespace

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque,
                              CHoriTxtAlign align) {
    if (!cr_ || rect.isEmpty())
        return;
    // Saving first makes the caller's clip the bound for setClipRect, so the text cannot escape
    // it, and restoreState brings it back.
    saveState();
    setClipRect(rect);
    if (opaque)
        fillRect(rect);
    const std::string valid = validUtf8(text);
    if (!valid.empty() && !clip_.isEmpty()) {
        Layout l = makeLayout(valid);
        if (l.layout) {
            const int x = alignedX(rect, l.logical.width, align);
            const int y = rect.top + (rect.height() - l.logical.height) / 2;
            setSource(fontColor_);
            // The logical rectangle may not begin at the layout's origin, so its own position is
            // taken off to put its corner at (x, y).
            cairo_move_to(cr_, x - l.logical.x + offset_.x, y - l.logical.y + offset_.y);
            pango_cairo_show_layout(cr_, l.layout);
        }
    }
    restoreState();
}

int CDrawContext::getStringWidth(const char* text) {
    Layout l = makeLayout(validUtf8(text));
    return l.layout ? l.logical.width : 0;
}

int CDrawContext::getFontHeight() {
    Layout l = makeLayout("Ag");
    return l.layout ? l.logical.height : 0;
}

int CDrawContext::getCaretX(const char* text, size_t index, const CRect& rect,
                            CHoriTxtAlign align) {
    const std::string valid = validUtf8(text);
    Layout l = makeLayout(valid);
    if (!l.layout)
        return rect.left;
    PangoRectangle pos{};
    // An index past the end is limited to the text's length and gives the gap after the last
    // character.
    pango_layout_index_to_pos(l.layout, static_cast<int>(std::min(index, valid.size())), &pos);
    // Pango positions are in units of 1/1024 pixel. With the text starting at 40 and pos.x at
    // 20480, the caret is at 60.
    return alignedX(rect, l.logical.width, align) + PANGO_PIXELS(pos.x) - l.logical.x;
}

CColor CDrawContext::getPixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return kTransparentCColor;
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    uint32_t px;
    std::memcpy(&px, data + y * stride + x * 4, 4);
    const uint8_t a = px >> 24;
    // Besides giving a fixed answer for clear pixels, this keeps the division below from dividing
    // by 0.
    if (a == 0)
        return kTransparentCColor;
    // Cairo stores colours multiplied by alpha; this divides it out with rounding. With alpha 128
    // a stored 64 gives (64 * 255 + 64) / 128 = 128.
    auto un = [a](uint32_t v) { return static_cast<uint8_t>((v * 255 + a / 2) / a); };
    return CColor{un((px >> 16) & 0xff), un((px >> 8) & 0xff), un(px & 0xff), a};
}

void paintSurface(CDrawContext* context, cairo_surface_t* surface, const CRect& destRect,
                  const CPoint& srcOffset, double opacity) {
    if (!context || !context->isValid() || !surface || destRect.isEmpty())
        return;
    const CRect image(0, 0, cairo_image_surface_get_width(surface),
                      cairo_image_surface_get_height(surface));
    const CRect wanted =
        CRect::fromSize(srcOffset.x, srcOffset.y, destRect.width(), destRect.height());
    const CRect source = wanted.intersection(image);
    if (source.isEmpty())
        return;
    // Moves the part that exists back to its place in the destination. For a picture 20 wide, a
    // source offset of 15 and a destination from 100 to 110, the source is 15 to 20 and the
    // destination 100 to 105.
    CRect dest = source;
    dest.offset(destRect.left - srcOffset.x, destRect.top - srcOffset.y);
    context->saveState();
    context->setClipRect(dest);
    const CPoint o = context->getOffset();
    cairo_t* cr = context->getCairo();
    cairo_save(cr);
    cairo_set_source_surface(cr, surface, dest.left - source.left + o.x,
                             dest.top - source.top + o.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    if (opacity >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, opacity);
    // Cairo's state goes back before the context's own: cairo_restore also brings back the clip of
    // the cairo_save, which in the other order would overwrite the one restoreState applies.
    cairo_restore(cr);
    context->restoreState();
}

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect,
                                 const CPoint& srcOffset) {
    if (getSurface())
        cairo_surface_flush(getSurface());
    paintSurface(dest, getSurface(), destRect, srcOffset);
}

} // namespace gui

// Drawing onto a cairo image surface: colours, fonts, lines, points, rectangles, clipped text.
//
// Coordinates are whole pixels of the current space: the surface's own, moved by the offset that
// containers set for their children. Every drawing call is limited to the current clip. All
// painting is source-over.
#pragma once

#include "platform/gui/Geometry.h"
#include "platform/gui/Text.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace gui {

enum CHoriTxtAlign { kLeftText = 0, kCenterText = 1, kRightText = 2 };
enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

class CDrawContext {
public:
    // A surface of its own, cleared to transparent.
    CDrawContext(int width, int height);
    // Draws into the given image surface, which it keeps a reference to.
    explicit CDrawContext(cairo_surface_t* surface);
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    bool isValid() const { return cr_ != nullptr; }
    cairo_surface_t* getSurface() const { return surface_; }
    cairo_t* getCairo() const { return cr_; }

    void setFrameColor(const CColor& c) { frameColor_ = c; }
    CColor getFrameColor() const { return frameColor_; }
    void setFillColor(const CColor& c) { fillColor_ = c; }
    CColor getFillColor() const { return fillColor_; }
    void setFontColor(const CColor& c) { fontColor_ = c; }
    CColor getFontColor() const { return fontColor_; }
    void setFont(int fontId) { font_ = fontId; }
    int getFont() const { return font_; }
    void setLineWidth(int width) { lineWidth_ = width < 1 ? 1 : width; }
    int getLineWidth() const { return lineWidth_; }

    // Lines in the frame colour through the centres of the pixels named, both ends included.
    void moveTo(const CPoint& p) { pen_ = p; }
    void lineTo(const CPoint& p);
    void drawLine(const CPoint& from, const CPoint& to);
    void drawPoint(const CPoint& p, const CColor& color);
    // Filled in the fill colour; framed in the frame colour on the rectangle's own edge pixels.
    void fillRect(const CRect& r);
    void frameRect(const CRect& r);
    void drawRect(const CRect& r, CDrawStyle style = kDrawStroked);

    // Text in the font colour, centred vertically in `rect` and clipped to it. Opaque text
    // fills the rectangle with the fill colour first. Invalid UTF-8 is replaced, never refused.
    void drawString(const char* text, const CRect& rect, bool opaque = false,
                    CHoriTxtAlign align = kCenterText);
    int getStringWidth(const char* text);
    int getFontHeight(); // the height of a line of the current font, in pixels
    // The x of the gap before byte `index` of `text` drawn as drawString would draw it.
    int getCaretX(const char* text, size_t index, const CRect& rect, CHoriTxtAlign align);

    // The offset moves the current space against the surface; states nest.
    CPoint getOffset() const { return offset_; }
    void setOffset(const CPoint& offset) { offset_ = offset; }
    void saveState();
    void restoreState();
    // The clip becomes `r` (current space) within the clip that the last saveState found.
    void setClipRect(const CRect& r);
    CRect getClipRect() const; // in the current space
    void resetClipRect();      // back to the clip that the last saveState found

    // Tests and copies: the pixel at surface coordinates, opacity undone.
    CColor getPixel(int x, int y) const;

private:
    struct State {
        CPoint offset;
        CRect clip; // surface coordinates
        CColor frame, fill, font;
        int fontId, lineWidth;
    };
    void applyClip();
    void setSource(const CColor& c);
    struct Layout;
    Layout makeLayout(const std::string& text);

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PangoContext* text_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    CPoint offset_;
    CRect clip_;
    CPoint pen_;
    CColor frameColor_ = kBlackCColor;
    CColor fillColor_ = kWhiteCColor;
    CColor fontColor_ = kBlackCColor;
    int font_ = kNormalFont;
    int lineWidth_ = 1;
    std::vector<State> states_;
};

// A context with a surface of its own that a view draws into and copies from.
class COffscreenContext : public CDrawContext {
public:
    COffscreenContext(int width, int height) : CDrawContext(width, height) {}
    // Paints this surface, from `srcOffset`, into `destRect` of `dest`.
    void copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset = {});
};

// Paints `surface` from `srcOffset` into `destRect` of `context` (source-over), the source
// rectangle limited to the surface: nothing outside the picture is painted.
void paintSurface(CDrawContext* context, cairo_surface_t* surface, const CRect& destRect,
                  const CPoint& srcOffset, double opacity = 1.0);

} // namespace gui

// A slider: a handle picture over the piece of the background picture under the slider,
// horizontal when the slider is wider than tall. The value follows the mouse along the track
// (left or bottom 0), whose length is taken as at least 80 pixels, so a short slider still moves
// finely; the handle is drawn where the value lies within the slider.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

class CSliderTr : public CControlTr {
public:
    static constexpr int kShortestTrack = 80;

    // Either picture may be null.
    CSliderTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
              gui::CBitmap* backgroundImage, gui::CBitmap* handleImage);

    float valueFromPosition(const gui::CPoint& point) override;
    void draw(gui::CDrawContext* context) override;
    // The background's rectangle moves with the slider.
    void setViewSize(const gui::CRect& rect, bool invalidate = true) override;

    bool isHorizontal() const { return size_.width() > size_.height(); }
    // Where the handle's rectangle lies for `value`.
    gui::CRect handleRect(float value) const;

protected:
    int handleLength() const;
    int trackLength() const;

    HeldImage backgroundImage;
    HeldImage handleImage;
    gui::CRect backgroundRect;
    gui::CPoint backgroundOffset;
};

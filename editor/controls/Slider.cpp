// The slider.
#include "editor/controls/Slider.h"

#include <algorithm>
#include <cmath>

// Converts between mouse position, value and handle place along the slider's longer side.
// valueFromPosition() divides by trackLength(), which has a lower limit, while handleRect() uses
// the real free room, so on a short slider the two scales differ. Orientation is worked out from
// the current size at each call, and a square slider counts as vertical.
CSliderTr::CSliderTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                     gui::CBitmap* backgroundImage, gui::CBitmap* handleImage)
    : CControlTr(size, listener, tag), backgroundImage(backgroundImage), handleImage(handleImage),
      backgroundRect(size), backgroundOffset(size.left, size.top) {
    kind = kControlSlider;
}

int CSliderTr::handleLength() const {
    return isHorizontal() ? handleImage.width() : handleImage.height();
}

int CSliderTr::trackLength() const {
    const int length = isHorizontal() ? size_.width() : size_.height();
    return std::max(kShortestTrack, length - handleLength());
}

float CSliderTr::valueFromPosition(const gui::CPoint& point) {
    // The handle's centre follows the mouse.
    const int half = handleLength() / 2;
    // With a slider 200 wide and a handle 20 wide the track is 180, so a mouse offset of 100 gives
    // (100 - 10) / 180 = 0.5. The vertical form is subtracted from 1 because y grows downward.
    const float track = static_cast<float>(trackLength());
    const float v = isHorizontal() ? static_cast<float>(point.x - size_.left - half) / track
                                   : 1.f - static_cast<float>(point.y - size_.top - half) / track;
    return std::clamp(v, 0.f, 1.f);
}

gui::CRect CSliderTr::handleRect(float value) const {
    const float v = shown(value);
    if (isHorizontal()) {
        // A handle longer than the slider gets no room and stays at the left or top edge for every
        // value.
        const int room = std::max(0, size_.width() - handleImage.width());
        const int x = size_.left + static_cast<int>(std::lround(v * room));
        return gui::CRect::fromSize(x, size_.top, handleImage.width(), handleImage.height());
    }
    const int room = std::max(0, size_.height() - handleImage.height());
    const int y = size_.top + room - static_cast<int>(std::lround(v * room));
    return gui::CRect::fromSize(size_.left, y, handleImage.width(), handleImage.height());
}

void CSliderTr::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    drawImagePart(context, backgroundImage.get(), backgroundRect, backgroundOffset);
    if (handleImage)
        drawImagePart(context, handleImage.get(), handleRect(channelPending(0)), gui::CPoint(),
                      true);
}

void CSliderTr::setViewSize(const gui::CRect& rect, bool invalidate) {
    // Done before the base call, while size_ is still the old place. Only the position shifts; the
    // background keeps its original size and picture offset.
    backgroundRect.offset(rect.left - size_.left, rect.top - size_.top);
    CControlTr::setViewSize(rect, invalidate);
}

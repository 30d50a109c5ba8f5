// The modulation depth display.
#include "editor/controls/ModDepthDisplay.h"

#include "framework/core/Clamp.h"

#include <cmath>
#include <cstdio>

// Adds a depth reading, an accelerated drag and a double-click toggle to the definition display.
// They work on a position where 0.5 means no modulation, and depthText() turns it into range
// units. savedValue links the paths: a double click fills or empties it, and a drag or a differing
// setValue() empties it.
CModDepthDisp::CModDepthDisp(const gui::CRect& size, CControlListenerTr* listener, long tag,
                             gui::CBitmap* backgroundImage, int32_t kind, int32_t minimum,
                             int32_t maximum, int32_t defaultValue, const char* listText,
                             int32_t width, float curve)
    : CDefinitionDisplayTr(size, listener, tag, backgroundImage, kind, minimum, maximum,
                           defaultValue, listText, width, curve) {
    this->kind = kControlModDepth;
    doubleClickEnabled = true;
}

void CModDepthDisp::setDepthRange(int range) {
    if (range == depthRange)
        return;
    depthRange = range;
    dirty = true;
}

void CModDepthDisp::setValue(float x) {
    if (x != channelValue())
        savedValue = kNoneSaved;
    CControlTr::setValue(x);
}

void CModDepthDisp::onDoubleClick() {
    if (channelCount <= 0)
        return;
    // Written straight to the channel, since setValue() would see a different value and drop
    // savedValue.
    float& value = valueChannels[0].value;
    if (savedValue <= -0.99f) {
        savedValue = value;
        value = 0.5f;
    } else {
        value = savedValue;
        savedValue = kNoneSaved;
    }
}

// The pieces meet where the slope doubles: 60 gives 90 by either formula, 90 gives 210 and 120
// gives 450.
double CModDepthDisp::acceleratedDistance(double m) {
    if (m > 120)
        return 16 * m - 1470;
    if (m > 90)
        return 8 * m - 510;
    if (m > 60)
        return 4 * m - 150;
    if (m > 30)
        return 2 * m - 30;
    return m;
}

float CModDepthDisp::valueFromPosition(const gui::CPoint& point) {
    const int d = point.y - mouseDownY;
    if (d != 0)
        savedValue = kNoneSaved;
    if (depthRange <= 0)
        return startValue - static_cast<float>(d) / kPlainPixelsPerRange;
    const double s = d < 0 ? -1.0 : 1.0;
    const double m = acceleratedDistance(std::fabs(static_cast<double>(d)));
    // A position step of 1 / (200 * range) is one hundredth in depthText(), so the first 30 pixels
    // move one hundredth each. Dragging up makes d negative and raises the depth.
    return static_cast<float>(startValue - s * m / (200.0 * depthRange));
}

std::string CModDepthDisp::depthText(float p, int range) {
    p = clampNonFiniteToLow(p, 0.f, 1.f);
    // Range 48 at position 0.25: 2400 - 4800 = -2400, shown as -24:00.
    const double r = std::round(200.0 * range * p - 100.0 * range);
    const long long hundredths = static_cast<long long>(r);
    char text[48];
    // The sign is printed by itself because -50 / 100 is 0 and would lose it: -50 shows as -0:50.
    if (hundredths < 0)
        std::snprintf(text, sizeof text, "-%1lld:%02lld", -hundredths / 100, -hundredths % 100);
    else
        std::snprintf(text, sizeof text, "%1lld:%02lld", hundredths / 100, hundredths % 100);
    return text;
}

std::string CModDepthDisp::shownText() const {
    const float p = shownValue();
    if (depthRange > 0)
        return depthText(p, depthRange);
    return positionNumberText(p, minimum, maximum, width);
}

void CModDepthDisp::draw(gui::CDrawContext* context) {
    drawDisplay(context);
    CControlTr::draw(context);
}

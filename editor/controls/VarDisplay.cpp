// The numeric display.
#include "editor/controls/VarDisplay.h"

#include "framework/params/Parameter.h"

#include <algorithm>

// Shows a parameter as text and turns vertical drags into values. The definition block goes to the
// base class, and shownText() falls back on it when the editor has supplied no text.
CVarDisplay::CVarDisplay(const gui::CRect& size, CControlListenerTr* listener, long tag,
                         gui::CBitmap* backgroundImage, int32_t kind, int32_t minimum,
                         int32_t maximum, int32_t defaultValue, const char* listText, int32_t width,
                         float curve)
    : CDefinitionDisplayTr(size, listener, tag, backgroundImage, kind, minimum, maximum,
                           defaultValue, listText, width, curve) {
    // The argument kind hides the member of that name, so this-> is needed to set the control's
    // kind rather than the parameter's.
    this->kind = kControlNumber;
    showsText = true;
}

std::string CVarDisplay::shownText() const {
    if (!displayText.empty())
        return displayText;
    const float p = shownValue();
    if (parameterKind == kParamDecibel)
        return positionDecibelText(p, minimum, maximum);
    return positionNumberText(p, minimum, maximum, width);
}

void CVarDisplay::draw(gui::CDrawContext* context) {
    drawDisplay(context);
    CControlTr::draw(context);
}

float CVarDisplay::valueFromMouse(const gui::CPoint& point, bool fine) {
    const float f = fine ? kFineFactor : 1.f;
    // Dragging 60 pixels up adds 60 / 240 = 0.25, or 0.05 when fine; the sum is then held within
    // 0..1.
    const float v = startValue + static_cast<float>(mouseDownY - point.y) * f / kPixelsPerRange;
    return std::clamp(v, 0.f, 1.f);
}

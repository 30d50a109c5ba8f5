// The displays that make their text from a definition.
#include "editor/controls/DefinitionDisplay.h"

#include "framework/core/Clamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string positionNumberText(float p, int32_t minimum, int32_t maximum, int32_t width) {
    p = clampNonFiniteToLow(p, 0.f, 1.f);
    const int decimals = std::clamp<int32_t>(width, 0, CDefinitionDisplayTr::kMaxDecimals);
    const double scale = std::pow(10.0, decimals);
    // Widened before subtracting, since the span of two int32_t limits can exceed int32_t.
    const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
    // The limits are integers in units of the last decimal. With limits -100 and 100, width 1 and
    // p 0.75 this is 150 / 10 - 10 = 5, shown as "5.0".
    const double v = p * range / scale + minimum / scale;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string positionDecibelText(float p, int32_t minimum, int32_t maximum) {
    p = clampNonFiniteToLow(p, 0.f, 1.f);
    const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
    const auto step = static_cast<int64_t>(std::trunc(p * range));
    // Every position short of the first whole step lands here, as does any position when both
    // limits are equal.
    if (step == 0)
        return "-oo";
    char text[32];
    // Five steps make one decibel, and the integer division drops the fraction towards zero. With
    // limits -200 and 30, p 0.5 gives step 115, then -85 / 5 = "-17"; a sum of -3 shows "0".
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>((minimum + step) / 5));
    return text;
}

// listText is stored as a bare pointer, so its string must outlive the display, whereas the
// background picture is kept alive by its HeldImage.
CDefinitionDisplayTr::CDefinitionDisplayTr(const gui::CRect& size, CControlListenerTr* listener,
                                           long tag, gui::CBitmap* backgroundImage, int32_t kind,
                                           int32_t minimum, int32_t maximum, int32_t defaultValue,
                                           const char* listText, int32_t width, float curve)
    : CControlTr(size, listener, tag), backgroundImage(backgroundImage),
      backgroundOffset(size.left, size.top), parameterKind(kind), minimum(minimum),
      maximum(maximum), defaultValue(defaultValue), listText(listText), width(width), curve(curve) {
    colour = gui::kBlackCColor;
}

void CDefinitionDisplayTr::drawDisplay(gui::CDrawContext* context) {
    // The text comes from the subclass through shownText(); the picture piece must be drawn before
    // it or it would cover the text.
    const std::string text = shownText();
    drawImagePart(context, backgroundImage.get(), size_, backgroundOffset);
    context->setFrameColor(secondColour);
    context->setFillColor(secondColour);
    drawDisplayText(context, text, size_, font, colour, alignment);
}

void CDefinitionDisplayTr::setFont(int newFont) {
    // The flag is only ever raised here, so setting the same font again leaves an earlier pending
    // change marked.
    if (newFont != font)
        dirty = true;
    font = newFont;
}

void CDefinitionDisplayTr::setSecondColour(const gui::CColor& newColour) {
    if (!(newColour == secondColour))
        dirty = true;
    secondColour = newColour;
}

void CDefinitionDisplayTr::setAlignment(int newAlignment) {
    if (newAlignment != alignment)
        dirty = true;
    // Stored as given; textAlignment() limits it to 0..2 at drawing time.
    alignment = newAlignment;
}

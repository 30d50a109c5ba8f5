// What the numeric and the modulation-depth displays share: a parameter's definition block, the
// texts made from it, the panel piece under the display, a font, a second colour and an
// alignment.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

#include <cstdint>
#include <string>

// The text a display makes of position p of a parameter's range (taken into 0..1, a position
// that is not finite as 0). The decimals come from
// the definition's width, which for a number parameter is its count of decimals; any other
// width is taken into 0..8, so a list or text width (up to 319) neither overflows the text nor
// asks for hundreds of digits.
std::string positionNumberText(float p, int32_t minimum, int32_t maximum, int32_t width);
// A decibel parameter in steps of 0.2 dB: "-oo" for the bottom step, else whole decibels.
std::string positionDecibelText(float p, int32_t minimum, int32_t maximum);

class CDefinitionDisplayTr : public CControlTr {
public:
    static constexpr int kMaxDecimals = 8;

    // The last seven arguments are the parameter's definition block. Text starts black.
    CDefinitionDisplayTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                         gui::CBitmap* backgroundImage, int32_t kind, int32_t minimum,
                         int32_t maximum, int32_t defaultValue, const char* listText, int32_t width,
                         float curve);

    virtual void setFont(int font);
    virtual void setSecondColour(const gui::CColor& colour);
    virtual void setAlignment(int alignment);

    // What the display shows now.
    virtual std::string shownText() const = 0;

protected:
    // The panel piece, then the text in the display's font, colour and alignment (frame and
    // fill in the second colour).
    void drawDisplay(gui::CDrawContext* context);

    HeldImage backgroundImage;
    gui::CPoint backgroundOffset;
    int32_t parameterKind;
    int32_t minimum;
    int32_t maximum;
    int32_t defaultValue;
    const char* listText;
    int32_t width;
    float curve;
    int font = gui::kNormalFont;
    gui::CColor secondColour = gui::kWhiteCColor;
    int alignment = 0;
};

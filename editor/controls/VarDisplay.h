// The numeric display: the parameter's text, or one made from its definition when the editor has
// given none, dragged vertically to change the value (240 pixels for the whole range, five
// times finer with Shift).
//
// Drags are measured from the press, so a click alone never moves the value.
#pragma once

#include "editor/controls/DefinitionDisplay.h"

class CVarDisplay : public CDefinitionDisplayTr {
public:
    static constexpr float kPixelsPerRange = 240.f;
    static constexpr float kFineFactor = 0.2f;

    // The last seven arguments are the parameter's definition block.
    CVarDisplay(const gui::CRect& size, CControlListenerTr* listener, long tag,
                gui::CBitmap* backgroundImage, int32_t kind, int32_t minimum, int32_t maximum,
                int32_t defaultValue, const char* listText, int32_t width, float curve);

    void draw(gui::CDrawContext* context) override;
    float valueFromMouse(const gui::CPoint& point, bool fine) override;
    // The editor's text; without one, a decibel parameter's decibels or a number with the
    // definition's decimals.
    std::string shownText() const override;
};

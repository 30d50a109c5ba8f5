// The modulation depth display of the matrix: a plain number, or with a depth range (48 for a
// pitch destination) the depth in range units and hundredths ("-24:00" .. "48:00"), dragged
// vertically with an acceleration that doubles the speed every 30 pixels from the press.
//
// A double click centres the depth (no modulation) and keeps the old one; a second double click
// brings it back. The kept depth is forgotten when the value really moves: a drag that moved
// the mouse, or a different value from outside. A click that does not move keeps it, since
// every double click begins with one.
#pragma once

#include "editor/controls/DefinitionDisplay.h"

class CModDepthDisp : public CDefinitionDisplayTr {
public:
    static constexpr float kNoneSaved = -1.f;
    static constexpr float kPlainPixelsPerRange = 300.f;

    // The last seven arguments are the parameter's definition block.
    CModDepthDisp(const gui::CRect& size, CControlListenerTr* listener, long tag,
                  gui::CBitmap* backgroundImage, int32_t kind, int32_t minimum, int32_t maximum,
                  int32_t defaultValue, const char* listText, int32_t width, float curve);

    void setValue(float x) override;
    void onDoubleClick() override;
    // Shift has no effect.
    float valueFromPosition(const gui::CPoint& point) override;
    void draw(gui::CDrawContext* context) override;
    // The range's units and hundredths with a depth range, else the definition's number; the
    // editor's text is never shown.
    std::string shownText() const override;

    // 0 (or below) shows a plain number.
    void setDepthRange(int range);
    int getDepthRange() const { return depthRange; }
    float getSavedValue() const { return savedValue; }

    // Pixels from the press, accelerated: the speed doubles at 30, 60, 90 and 120 pixels.
    static double acceleratedDistance(double pixels);
    // "%1d:%02d" of the depth in hundredths of a range unit at position p (taken into 0..1).
    static std::string depthText(float p, int range);

protected:
    int depthRange = 0;
    float savedValue = kNoneSaved;
};

// Rotary knobs: CKnobTr turns the mouse into a value by its angle around the knob's centre
// (circular mode) or by its vertical distance from the press (linear mode, 240 pixels for the
// whole range, ten times finer with Shift), and draws a handle on a 300-degree arc. CMIKnob
// draws one frame of an image strip instead of the handle.
//
// Both draw the part of their background picture that lies under them first, so a knob redraws
// on its own over a panel of the same picture.
#pragma once

#include "editor/framework/ControlTr.h"

class CKnobTr : public CControlTr {
public:
    // range: the angle (degrees) that the whole value range spans in circular mode; 360 or more
    // makes the knob endless. startAngle (degrees) turns where the range begins. Either picture
    // may be null.
    CKnobTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
            gui::CBitmap* backgroundImage, gui::CBitmap* handleImage, float range,
            float startAngle);
    ~CKnobTr() override;

    void draw(gui::CDrawContext* context) override;
    float valueFromMouse(const gui::CPoint& point, bool fine) override;
    // Circular dragging; Shift has no effect.
    virtual float valueFromAngle(const gui::CPoint& point);
    // Linear dragging from the press.
    virtual float valueFromDrag(const gui::CPoint& point, bool fine);

    bool isEndless() const { return endless; }

protected:
    // The part of the background picture under the knob.
    void drawBackground(gui::CDrawContext* context);

    gui::CBitmap* backgroundImage;
    gui::CBitmap* handleImage;
    gui::CPoint backgroundOffset;
    float pixelsPerHalfRange = 120.f;
    float range;
    bool endless;
    float angleFactor;
    float angleOffset;
};

class CMIKnob : public CKnobTr {
public:
    // The strip holds frameCount frames of the knob's size, in five columns filled top to bottom
    // (or in one column with singleColumn). A count below 1 is taken as 1.
    CMIKnob(int left, int top, int right, int bottom, CControlListenerTr* listener, long tag,
            gui::CBitmap* backgroundImage, gui::CBitmap* stripImage, int frameCount, float range,
            float startAngle, bool singleColumn);

    void draw(gui::CDrawContext* context) override;

    struct Cell {
        int frame;
        int column;
        int row;
    };
    // The frame that shows `value` (clamped into 0..1, a non-finite one as 0), and its place.
    Cell cellFor(float value) const;
    int getFrameCount() const { return frameCount; }

protected:
    int frameCount;
    bool singleColumn;
};

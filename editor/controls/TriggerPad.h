// A pad that plays a note: a press sends the plug-in note 60 (command 61, the pad's tag as part)
// with a velocity from 1 at the pad's left edge to 127 at its right, waits while the button is
// held and then sends the same note with velocity 0. It is drawn lit (its picture's lower half)
// while its value is above 0.0001.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

#include <cstdint>

class Synth;

class CTriggerPad : public CControlTr {
public:
    static constexpr int32_t kNoteKey = 60;
    static constexpr float kLitAbove = 0.0001f;

    // The picture holds off above on, each of the pad's height; it may be null.
    CTriggerPad(const gui::CRect& size, CControlListenerTr* listener, long tag, Synth* synth,
                gui::CBitmap* image);

    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
    void draw(gui::CDrawContext* context) override;

    // The velocity of a press at x.
    int32_t velocityAt(int x) const;

protected:
    Synth* synth;
    HeldImage image;
};

// Multi-state switches: COnOffButtonTr draws one state of its picture per control height;
// COnOffHidden draws nothing and takes only clicks with Shift held. A left click goes to the next
// state, any other to the previous one, both wrapping round.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

// The state a switch of `states` states shows at `value` (taken into 0..1, a value that is not
// finite as 0).
int switchState(float value, int states);
// The value after a step from the state that `value` shows: forward to the next state and from
// the last to the first, backward the other way.
float switchStep(float value, int states, bool forward);

class COnOffButtonTr : public CControlTr {
public:
    // The picture holds the states one below the other, each of the control's height.
    COnOffButtonTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                   gui::CBitmap* image, int stateCount);

    void draw(gui::CDrawContext* context) override;
    // No touch, no Control-click: every press steps.
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;

    int getStateCount() const { return stateCount; }

protected:
    HeldImage image;
    int stateCount;
};

// Without a picture: it draws nothing of its own.
class COnOffHidden : public COnOffButtonTr {
public:
    COnOffHidden(const gui::CRect& size, CControlListenerTr* listener, long tag, int stateCount);

    // Steps only while Shift is held.
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
};

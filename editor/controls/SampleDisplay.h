// A sample display whose channels are position markers across its width (0 at the left edge,
// 1 at the right), one channel per slot of a list that ends with -1. A press below its top 12
// pixels picks the nearest of the first three markers; a press in the top 12 pixels picks the
// fourth channel, an offset from the second marker. Dragging moves the picked channel with the
// mouse and tells the listener. Markers are lines in the control's colour, the fourth one only
// in the top strip.
#pragma once

#include "editor/framework/ControlTr.h"

class CSampleDisplay_c : public CControlTr {
public:
    static constexpr int kTopStrip = 12;
    static constexpr int kMaxChannels = 64;

    // slots: the editor slots of the channels, ended by -1 (at most 64 are taken); the first
    // is the tag.
    CSampleDisplay_c(const gui::CRect& size, CControlListenerTr* listener, const long* slots);

    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
    void draw(gui::CDrawContext* context) override;

    // The channel a press at `where` picks, -1 for none.
    int pickChannel(const gui::CPoint& where) const;
    // The position 0..1 of x across the display.
    float positionOf(int x) const;

protected:
    int markerX(float position) const;
    float channelValueOf(int index) const;
};

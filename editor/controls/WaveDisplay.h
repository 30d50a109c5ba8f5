// A waveform display: a buffer of floats that someone else owns, drawn inside the rectangle
// inset by 2 pixels as one vertical line per pixel column, from the smallest to the largest
// sample falling into that column (clamped into -1..1, +1 at the top), in the control's colour.
// In difference mode it draws the differences between neighbouring samples instead. Every value
// change marks it for redrawing, since the buffer may have changed; it takes no clicks.
#pragma once

#include "editor/framework/ControlTr.h"

#include <cstdint>

class CWaveDisplay_c : public CControlTr {
public:
    static constexpr int kInset = 2;

    // The buffer is read at every draw; it must outlive the display or be replaced first.
    CWaveDisplay_c(const gui::CRect& size, CControlListenerTr* listener, long tag,
                   const float* samples, int32_t count, bool differences = false);

    void setBuffer(const float* samples, int32_t count);
    void setValue(float x) override;
    void setValueByKey(long key, float x) override;
    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
    void draw(gui::CDrawContext* context) override;

    struct Span {
        float low, high; // -1..1
    };
    // What pixel column `column` of `columns` shows; false when no sample falls into it.
    bool spanOf(int column, int columns, Span& span) const;

protected:
    const float* samples;
    int32_t count;
    bool differences;
};

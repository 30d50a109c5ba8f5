// A grid of columns x rows buttons drawn from one picture, selecting one of columns x rows
// values: cell i of n sends i / (n - 1). The picture holds every button off in its upper half
// and on in its lower half; in single-image mode (negative rows) it holds one whole grid per
// value instead, one below the other.
//
// A grid without cells (no columns or rows, or a control narrower than its columns or lower
// than its rows) is refused: it neither sends nor draws (isUsable() tells its maker). A grid of
// one cell sends 0.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

class CRadioButtonTr : public CControlTr {
public:
    // rowMajor numbers the cells along each row first. backgroundOnly draws only the off state.
    CRadioButtonTr(const gui::CRect& size, CControlListenerTr* listener, long tag, int columns,
                   int rows, bool rowMajor, gui::CBitmap* image, bool backgroundOnly);

    float valueFromPosition(const gui::CPoint& point) override;
    void draw(gui::CDrawContext* context) override;

    bool isUsable() const { return cellWidth > 0 && cellHeight > 0; }
    int cellCount() const { return columns * rows; }
    // The cell's index (column and row clamped into the grid) and its value.
    int indexOf(int column, int row) const;
    float valueOfIndex(int index) const;
    // The cell that shows `value` lit (clamped into the grid).
    int litIndex(float value) const;

protected:
    int columns;
    int rows;
    bool singleImage;
    bool rowMajor;
    HeldImage image;
    bool backgroundOnly;
    int cellWidth = 0;
    int cellHeight = 0;
};

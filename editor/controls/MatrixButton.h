// A grid of cells of which at most one is selected: cell i of n is the value (i + 1) / n, and 0
// selects none. The picture holds every cell off in its upper half and on in its lower half. A
// press selects the cell under the mouse; a press on the selected cell clears the selection.
// A grid that cannot be divided into cells is refused, as the radio grid's is.
#pragma once

#include "editor/controls/ControlDrawing.h"
#include "editor/framework/ControlTr.h"

class CMatrixButton : public CControlTr {
public:
    // Cells are numbered along the rows.
    CMatrixButton(const gui::CRect& size, CControlListenerTr* listener, long tag, int columns,
                  int rows, gui::CBitmap* image);

    void mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) override;
    void draw(gui::CDrawContext* context) override;

    bool isUsable() const { return cellWidth > 0 && cellHeight > 0; }
    int cellCount() const { return columns * rows; }
    // The selected cell for `value`, -1 for none, never past the last cell.
    int selectedIndex(float value) const;

protected:
    int columns;
    int rows;
    HeldImage image;
    int cellWidth = 0;
    int cellHeight = 0;
};

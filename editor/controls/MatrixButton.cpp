// The matrix button.
#include "editor/controls/MatrixButton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Turns a press into a cell and the cell into a value, and turns the value back into a cell to
// draw. selectedIndex() is the one way back, shared by mouse() and draw(), so the cell a press is
// compared with is the cell on screen. A refused grid has zero counts and cell sizes, which both
// methods check through isUsable() before they divide.
CMatrixButton::CMatrixButton(const gui::CRect& size, CControlListenerTr* listener, long tag,
                             int columns, int rows, gui::CBitmap* image)
    : CControlTr(size, listener, tag), columns(columns), rows(rows), image(image) {
    kind = kControlMatrix;
    const bool fits = columns > 0 && rows > 0 &&
                      int64_t{columns} * rows <= std::numeric_limits<int>::max() &&
                      size.width() >= columns && size.height() >= rows;
    if (fits) {
        cellWidth = size.width() / columns;
        cellHeight = size.height() / rows;
    } else {
        this->columns = this->rows = 0;
    }
}

int CMatrixButton::selectedIndex(float value) const {
    const int cells = cellCount();
    // 1.01 lifts a value a rounding below its cell's (i + 1) / n; near the top of a large grid
    // it lifts past the last cell, which is where the clamp holds it.
    const double i = std::trunc(static_cast<double>(shown(value)) * cells * 1.01) - 1.0;
    return static_cast<int>(std::clamp(i, -1.0, static_cast<double>(cells - 1)));
}

void CMatrixButton::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)buttons;
    if (busy || !isUsable() || !size_.pointInside(where))
        return;
    busy = true;
    if (listener)
        listener->controlTouched(context, this);
    markPendingReported();
    stepUp = stepDown = false;
    // Division can leave pixels past the last cell: 100 pixels over 3 columns make cells of 33, so
    // an offset of 99 gives column 3 and is held at 2.
    const int column = std::clamp((where.x - size_.left) / cellWidth, 0, columns - 1);
    const int row = std::clamp((where.y - size_.top) / cellHeight, 0, rows - 1);
    float v = static_cast<float>(column + row * columns + 1) / static_cast<float>(cellCount());
    // Compared as cells, not as floats, so a stored value that is slightly off still counts as the
    // same cell.
    if (selectedIndex(v) == selectedIndex(shownValue()))
        v = 0.f; // the selected cell again: none
    beginEditing();
    setChannelValueAndNotify(context, 0, v);
    endEditing();
    busy = false;
}

void CMatrixButton::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    if (!image || !isUsable())
        return;
    drawImagePart(context, image.get(), size_, gui::CPoint(0, 0));
    const int i = selectedIndex(shownValue());
    if (i < 0)
        return;
    const int column = i % columns;
    const int row = i / columns;
    const gui::CRect cell = gui::CRect::fromSize(
        size_.left + column * cellWidth, size_.top + row * cellHeight, cellWidth, cellHeight);
    drawImagePart(context, image.get(), cell,
                  gui::CPoint(column * cellWidth, row * cellHeight + size_.height()));
}

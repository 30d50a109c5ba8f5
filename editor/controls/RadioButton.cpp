// The radio-button grid.
#include "editor/controls/RadioButton.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

// Maps a press to a grid cell and its value, and maps the value back to the cell or frame to draw.
// The constructor settles the cell size once; a refused grid ends with zero columns, rows and cell
// sizes, which the mouse and drawing code check through isUsable(). The sign of rows only selects
// single-image mode, and INT_MIN becomes 0 because its absolute value does not fit an int.
CRadioButtonTr::CRadioButtonTr(const gui::CRect& size, CControlListenerTr* listener, long tag,
                               int columns, int rows, bool rowMajor, gui::CBitmap* image,
                               bool backgroundOnly)
    : CControlTr(size, listener, tag), columns(columns), rows(rows == INT_MIN ? 0 : std::abs(rows)),
      singleImage(rows < 0), rowMajor(rowMajor), image(image), backgroundOnly(backgroundOnly) {
    kind = kControlRadio;
    // A cell count past the largest integer could not be numbered either.
    const bool fits = this->columns > 0 && this->rows > 0 &&
                      int64_t{this->columns} * this->rows <= std::numeric_limits<int>::max();
    if (fits && size.width() >= this->columns && size.height() >= this->rows) {
        cellWidth = size.width() / this->columns;
        cellHeight = size.height() / this->rows;
    } else {
        this->columns = this->rows = 0;
    }
}

// With 4 columns and 2 rows, column 1 of row 1 is cell 1 + 1 * 4 = 5 in row-major order and 1 + 1
// * 2 = 3 otherwise. draw() inverts this numbering, so the two must change together.
int CRadioButtonTr::indexOf(int column, int row) const {
    column = std::clamp(column, 0, std::max(columns - 1, 0));
    row = std::clamp(row, 0, std::max(rows - 1, 0));
    return rowMajor ? column + row * columns : row + column * rows;
}

float CRadioButtonTr::valueOfIndex(int index) const {
    const int cells = cellCount();
    if (cells <= 1)
        return 0.f;
    return std::clamp(static_cast<float>(index) / static_cast<float>(cells - 1), 0.f, 1.f);
}

int CRadioButtonTr::litIndex(float value) const {
    const int cells = cellCount();
    if (cells <= 0)
        return 0;
    // The factor 0.99 keeps value 1 inside the grid: with 5 cells, 1 gives 4.95 and so cell 4, and
    // 0.5 gives 2.475 and so cell 2.
    const double i = std::trunc(static_cast<double>(shown(value)) * cells * 0.99);
    return static_cast<int>(std::clamp(i, 0.0, static_cast<double>(cells - 1)));
}

float CRadioButtonTr::valueFromPosition(const gui::CPoint& point) {
    // Returning the channel's own value leaves it unchanged, and the check also keeps a zero cell
    // size out of the divisions below.
    if (!isUsable() || !size_.pointInside(point))
        return channelValue();
    // Cell sizes are rounded down, so spare pixels can remain at the right: 101 pixels in 3
    // columns give cells of 33, and offset 100 yields column 3, which indexOf() clamps to 2.
    const int column = (point.x - size_.left - 1) / cellWidth;
    const int row = (point.y - size_.top - 1) / cellHeight;
    return valueOfIndex(indexOf(column, row));
}

void CRadioButtonTr::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    if (!image || !isUsable())
        return;
    drawImagePart(context, image.get(), size_, gui::CPoint(0, 0));
    if (backgroundOnly)
        return;
    const int cells = cellCount();
    const int height = size_.height();
    if (singleImage) {
        // The added 0.001 stops a product just below a whole number from being truncated to the
        // frame before.
        const double frame = std::clamp(std::trunc(shownValue() * (cells - 1) + 0.001), 0.0,
                                        static_cast<double>(cells - 1));
        // Computed in 64 bits because frame times height can exceed an int. A frame past the
        // picture's end is skipped, leaving the first one visible.
        const int64_t y = static_cast<int64_t>(frame) * height;
        if (y < image.height())
            drawImagePart(context, image.get(), size_, gui::CPoint(0, static_cast<int>(y)));
        return;
    }
    const int i = litIndex(shownValue());
    const int row = rowMajor ? i / columns : i % rows;
    const int column = rowMajor ? i % columns : i / rows;
    const gui::CRect cell = gui::CRect::fromSize(
        size_.left + column * cellWidth, size_.top + row * cellHeight, cellWidth, cellHeight);
    drawImagePart(context, image.get(), cell,
                  gui::CPoint(column * cellWidth, row * cellHeight + height));
}

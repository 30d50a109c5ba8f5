// The waveform display.
#include "editor/controls/WaveDisplay.h"

#include "framework/core/Clamp.h"

#include <algorithm>
#include <cmath>

// Reduces a borrowed sample buffer to one vertical line per pixel column. draw() asks spanOf() for
// the lowest and highest sample of each column and maps them to y. A null buffer forces the count
// to 0, so spanOf() never reads through it, and changing the buffer or the value sets dirty.
CWaveDisplay_c::CWaveDisplay_c(const gui::CRect& size, CControlListenerTr* listener, long tag,
                               const float* samples, int32_t count, bool differences)
    : CControlTr(size, listener, tag, 1), samples(samples), count(samples ? count : 0),
      differences(differences) {}

void CWaveDisplay_c::setBuffer(const float* newSamples, int32_t newCount) {
    samples = newSamples;
    count = newSamples ? newCount : 0;
    dirty = true;
}

void CWaveDisplay_c::setValue(float x) {
    CControlTr::setValue(x);
    dirty = true;
}

void CWaveDisplay_c::setValueByKey(long key, float x) {
    CControlTr::setValueByKey(key, x);
    dirty = true;
}

// The empty override keeps the base class's mouse handling from running, so a click changes
// nothing.
void CWaveDisplay_c::mouse(gui::CDrawContext* context, gui::CPoint& where, long buttons) {
    (void)context;
    (void)where;
    (void)buttons;
}

bool CWaveDisplay_c::spanOf(int column, int columns, Span& span) const {
    // A difference needs a neighbour before it, so there is one fewer of them.
    const int64_t first = differences ? 1 : 0;
    const int64_t n = count - first;
    if (n <= 0 || columns <= 0 || column < 0 || column >= columns)
        return false;
    // Ten samples over 4 columns give column 1 the range 10 * 1 / 4 = 2 up to 10 * 2 / 4 = 5,
    // samples 2 to 4. Neighbouring columns share the same boundary, so no sample is lost, and the
    // products need 64 bits.
    int64_t from = first + n * column / columns;
    int64_t to = first + n * (column + 1) / columns; // exclusive
    if (to <= from)
        to = from + 1; // more columns than samples: each shows the sample it lies on
    // Starting at the opposite limits works because each sample is clamped into -1..1 and the
    // range holds at least one. A NaN counts as 0.
    float low = 1.f, high = -1.f;
    for (int64_t i = from; i < to; ++i) {
        const float s = differences ? samples[i] - samples[i - 1] : samples[i];
        const float v = clampNaNTo(s, -1.f, 1.f, 0.f);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    span = {low, high};
    return true;
}

void CWaveDisplay_c::draw(gui::CDrawContext* context) {
    CControlTr::draw(context);
    gui::CRect inner = size_;
    inner.inset(kInset, kInset);
    if (inner.isEmpty() || !samples)
        return;
    const int columns = inner.width();
    // The last row is height less one: with an inner height of 101, half is 50, so 1 maps to the
    // top row, 0 to row 50 and -1 to row 100.
    const double half = (inner.height() - 1) / 2.0;
    const auto yOf = [&](float v) {
        return inner.top + static_cast<int>(std::lround((1.0 - v) * half));
    };
    context->saveState();
    context->setFrameColor(colour);
    for (int c = 0; c < columns; ++c) {
        Span span;
        if (!spanOf(c, columns, span))
            continue;
        const int x = inner.left + c;
        context->drawLine(gui::CPoint(x, yOf(span.high)), gui::CPoint(x, yOf(span.low)));
    }
    context->restoreState();
}

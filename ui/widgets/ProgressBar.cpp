/*
 * Holds a value within a range and, at each paint, passes its fraction and the caption to
 * drawProgressBar.
 */
#include "ui/widgets/ProgressBar.h"

#include "ui/ProgressBarDrawing.h"

#include <algorithm>

namespace ui {

ProgressBar::ProgressBar(Control* parent, ImageCache& cache)
    : Control(parent, Align::FillWidth)
    , m_cache(cache)
{
}

bool ProgressBar::setValue(int32_t value)
{
    int32_t limited = std::min(value, m_maximum);
    limited = std::max(limited, m_minimum);
    bool changed = limited != m_value;
    m_value = limited;
    return changed;
}

void ProgressBar::setRange(int32_t minimum, int32_t maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // Fits the old value into the new range: 80 becomes 50 when the maximum drops to 50.
    setValue(m_value);
}

double ProgressBar::fraction() const
{
    // Subtracts as doubles because a very wide range would overflow int32_t. In a range of 20 to
    // 60, a value of 30 gives 10 / 40 = 0.25.
    const double span = double(m_maximum) - double(m_minimum);
    if (span == 0.0)
        return 0.0;
    return (double(m_value) - double(m_minimum)) / span;
}

void ProgressBar::setBounds(gfx::Point origin, ControlSize size)
{
    size.height = std::max(size.height, progressBarHeight(m_cache));
    Control::setBounds(origin, size);
}

void ProgressBar::paint(os::Canvas& canvas)
{
    drawProgressBar(m_cache, canvas, getRect(), m_text, fraction());
}

}  // namespace ui

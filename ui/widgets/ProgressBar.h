#pragma once

#include "os/core/String.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace ui {

// A value of a range shown as the skin's progress line, with the caption at the left and
// the percentage at the right. It is never lower than the line needs.
class ProgressBar : public Control {
public:
    ProgressBar(Control* parent, ImageCache& cache);

    // The value limited to the maximum, then raised to the minimum (a minimum above the
    // maximum wins). Answers whether it changed; the caller asks for the repaint.
    bool setValue(int32_t value);
    void setRange(int32_t minimum, int32_t maximum);
    int32_t value() const { return m_value; }
    int32_t minimum() const { return m_minimum; }
    int32_t maximum() const { return m_maximum; }
    // The fraction drawn: (value - minimum) / (maximum - minimum); 0 for an empty range.
    double fraction() const;

    const os::String& text() const { return m_text; }
    void setText(const os::String& text) { m_text = text; }

    void setBounds(gfx::Point origin, ControlSize size) override;
    void paint(os::Canvas& canvas) override;

private:
    ImageCache& m_cache;
    os::String m_text;
    int32_t m_value = 0;
    int32_t m_minimum = 0;
    int32_t m_maximum = 100;
};

}  // namespace ui

#pragma once

#include "ui/controls/Control.h"

#include <cstdint>

namespace ui {

// A pass-through container that wraps its first child with margins: the horizontal one on
// both sides, a top and a bottom one. Its alignment is its child's while it has one.
// Screens use it as their client area; an empty one is a spacer.
class MarginPanel : public Control {
public:
    MarginPanel(Control* parent, uint32_t alignment, int32_t horizontalMargin, int32_t topMargin,
                int32_t bottomMargin);

    void setBounds(gfx::Point origin, ControlSize size) override;
    void layout() override;
    void setAlignment(uint32_t alignment) override;
    uint32_t getAlignment() const override;
    void onChildAdded(Control* child) override;

    int32_t horizontalMargin() const { return m_horizontalMargin; }
    int32_t topMargin() const { return m_topMargin; }
    int32_t bottomMargin() const { return m_bottomMargin; }
    // New margins; they take effect at the next layout.
    void setMargins(int32_t horizontalMargin, int32_t topMargin, int32_t bottomMargin)
    {
        m_horizontalMargin = horizontalMargin;
        m_topMargin = topMargin;
        m_bottomMargin = bottomMargin;
    }

private:
    int32_t m_horizontalMargin;
    int32_t m_topMargin;
    int32_t m_bottomMargin;
};

}  // namespace ui

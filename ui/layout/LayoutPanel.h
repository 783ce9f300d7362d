#pragma once

#include "os/core/Vector.h"
#include "ui/controls/Control.h"

#include <cstdint>

namespace ui {

class StackArranger;

// A pass-through container that stacks its items one after the other with a gap. A null
// item is a spacer that stretches; an item that does not fill the stacking direction
// keeps its size, the others share the room left. With reverse the items are taken from
// the last to the first, and a stack that has no stretching item hugs the far end.
class LayoutPanel : public Control {
public:
    LayoutPanel(Control* parent, int32_t gap, uint32_t alignment, bool reverse);
    ~LayoutPanel() override;

    // Appends the item; a control becomes a child of the panel.
    static void add(LayoutPanel* panel, Control* control, bool collapseWhenHidden = false);
    static void arrange(LayoutPanel* panel, StackArranger& arranger);

    uint32_t itemCount() const { return m_items.size(); }
    Control* item(uint32_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }
    bool collapses(uint32_t index) const { return index < m_collapse.size() && m_collapse[index]; }
    bool isReversed() const { return m_reverse != 0; }
    int32_t gap() const { return m_gap; }

    // The origin and size written by the arranger without a new layout.
    void setArrangedBounds(gfx::Point origin, ControlSize size) { setOriginAndSize(origin, size); }

protected:
    void onChildRemoved(Control* child) override;

private:
    uint8_t m_reverse;
    int32_t m_gap;
    os::Vector<uint8_t> m_collapse;
    os::Vector<Control*> m_items;
};

// Stacks its items from the top down.
class FlowPanel : public LayoutPanel {
public:
    FlowPanel(Control* parent, int32_t gap, uint32_t alignment, bool reverse = false);
    void layout() override;
};

// Stacks its items from left to right.
class RowPanel : public LayoutPanel {
public:
    RowPanel(Control* parent, int32_t gap, uint32_t alignment, bool reverse = false);
    void layout() override;
};

}  // namespace ui

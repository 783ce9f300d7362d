#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace ui {

class Control;
class LayoutPanel;

// Measures and places the items of one layout of a LayoutPanel, vertically or
// horizontally. "Along" is the stacking direction, "across" the other one. Lives for one
// layout only.
class StackArranger {
public:
    StackArranger(LayoutPanel& panel, bool horizontal);

    void measureAll();
    void run();

private:
    struct Item {
        Control* control = nullptr;
        uint8_t fixedAcross = 0;
        uint8_t fixedAlong = 0;
    };

    int32_t along(int32_t x, int32_t y) const { return m_horizontal ? x : y; }
    int32_t across(int32_t x, int32_t y) const { return m_horizontal ? y : x; }
    int32_t alongSize(const Control* c) const;
    int32_t acrossSize(const Control* c) const;
    uint32_t stretchingCount() const;
    // Places from the item; the index of the item to restart from, or -1 when all are placed.
    int32_t placeFrom(uint32_t first, int64_t start);
    void finish();

    LayoutPanel& m_panel;
    bool m_horizontal;
    os::Vector<Item> m_items;
    uint32_t m_fixedAcrossCount = 0;
    uint32_t m_fixedAlongCount = 0;
    bool m_sizesAlong = false;
    bool m_sizesAcross = false;
    int64_t m_total = 0;
    int32_t m_largestAcross = -1;
    int64_t m_share = 0;
    int64_t m_remainder = 0;
};

}  // namespace ui

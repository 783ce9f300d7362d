#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "ui/controls/Control.h"

#include <cstdint>

namespace ui {

// One child of a grid, stored at its top-left cell.
struct GridCell {
    Control* child = nullptr;
    uint32_t columnSpan = 1;
    uint32_t rowSpan = 1;
    uint8_t collapseWhenHidden = 0;
    uint8_t fillWidth = 0;
    uint8_t fillHeight = 0;
};

// A pass-through container that places its children in the cells of a grid. Columns and
// rows take the size of their widest and tallest cells (a spanning cell widens the columns
// it spans); a grid that fills its width or height gives the spare space to its empty
// columns or rows; a hidden child that collapses takes no room and leaves no gap: the
// columns and rows that only such children hold are zero-wide, and those that a shown
// child also holds are sized by the shown children alone. The grid then takes the size
// of its content.
class GridLayout : public Control {
public:
    // Columns and rows beyond this are refused, so that a bad index cannot allocate the
    // grid without bound.
    static constexpr uint32_t maxExtent = 4096;

    GridLayout(Control* parent, int32_t hgap, int32_t vgap, uint32_t alignment);
    ~GridLayout() override;

    void layout() override;

    // A null child only reserves the columns and rows. Spans below 1 count as 1. False
    // (nothing added) when the cell lies beyond maxExtent.
    static bool addChild(GridLayout* grid, Control* child, uint32_t column, uint32_t row, uint32_t columnSpan = 1,
                         uint32_t rowSpan = 1, bool collapseWhenHidden = false);
    Control* childAt(uint32_t column, uint32_t row) const;
    Control* coveringChild(uint32_t column, uint32_t row) const;
    const GridCell* cellAt(uint32_t column, uint32_t row) const;

    uint32_t columnCount() const { return m_columns; }
    uint32_t rowCount() const { return m_rows; }
    int32_t hgap() const { return m_hgap; }
    int32_t vgap() const { return m_vgap; }
    void setLayoutSuspended(bool suspended) { m_layoutSuspended = suspended; }
    bool isLayoutSuspended() const { return m_layoutSuspended != 0; }

    // The sum of the sizes of at least 1 in [start, start + count), plus one gap for each
    // counted entry after the first; an entry counts when its size is at least 1 or, with
    // withEmpty, exactly -1.
    static int32_t spanSize(uint32_t start, uint32_t count, const os::Vector<int32_t>& sizes, bool withEmpty,
                            int32_t gap);

protected:
    void onChildRemoved(Control* child) override;

private:
    void grow(uint32_t columns, uint32_t rows);
    GridCell* cell(uint32_t column, uint32_t row) const;
    // One pass; true when stable. content receives the size the cells take.
    bool runPass(ControlSize& content);
    void measure(bool columns, os::Vector<int32_t>& sizes);
    void distribute(bool columns, os::Vector<int32_t>& sizes);

    os::Vector<os::OwnedPtr<GridCell>> m_cells;
    os::Vector<Control*> m_covering;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    int32_t m_vgap;
    int32_t m_hgap;
    uint8_t m_layoutSuspended = 0;
};

}  // namespace ui

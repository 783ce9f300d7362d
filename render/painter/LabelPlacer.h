#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

class SkinStyle;

namespace os {
class Bitmap;
}

namespace render {

class MapPainter;

// A label handed to the placer: its text, anchor and rank.
struct LabelRecord {
    os::String text;
    gfx::Point anchor;
    uint32_t kind = 0;
    uint32_t priority = 0xFFFF;
    gfx::Rect rect;
};

// The frame's label placer: an occupancy grid of text cells (half the line height of the
// style's font 1, at least 1 pixel) over the screen and the labels of the frame. Each cell
// is one word whose low three bits are its state.
class LabelPlacer {
public:
    enum CellState : uint32_t {
        freeCell = 0,
        textCell = 1,
        iconCell = 2,
        roadNameCell = 3,
        blockedCell = 4,
        reservedCell = 5,
    };
    // Modes of markCellsFromMask.
    static constexpr int32_t freeMode = -1;
    static constexpr int32_t blockMode = -2;

    // Empties the labels and frees every cell.
    void beginFrame();
    // The screen and the painter of the frame; sizes the grid from the style's font 1.
    void setScreen(const gfx::Rect& screen, MapPainter* painter, const SkinStyle* style);
    // Cells whose sample pixel differs from the key colour become blocked (mode -2) or
    // free (mode -1); the sample is the pixel at each cell's centre.
    // Marks the cells whose centre falls on a mask pixel other than the key colour; the
    // mask holds one pixel per maskCell screen pixels.
    void markCellsFromMask(const os::Bitmap& bitmap, uint32_t keyColour, int32_t mode, int32_t maskCell = 1);
    void addTextLabel(const gfx::Point& anchor, const os::String& text, uint32_t kind, uint32_t priority);
    void reserveSelected(uint32_t flag);
    void drawSelectedOnly();
    void finishFrame();
    void drawTextLabels();
    void clearSelected() { m_selected = -1; }
    bool selectedRect(gfx::Rect& out) const;

    uint32_t labelCount() const { return m_labels.size(); }
    const LabelRecord& labelAt(uint32_t i) const { return m_labels[i]; }
    int32_t cellSize() const { return m_cellSize; }
    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }
    uint32_t cellState(int32_t column, int32_t row) const;
    const gfx::Rect& screen() const { return m_screen; }
    MapPainter* painter() const { return m_painter; }

private:
    gfx::Rect m_screen;
    MapPainter* m_painter = nullptr;
    int32_t m_cellSize = 1;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    os::Vector<uint32_t> m_cells;
    os::Vector<LabelRecord> m_labels;
    int32_t m_selected = -1;
};

}  // namespace render

template <>
struct os::IsRelocatable<render::LabelRecord> : std::true_type {};

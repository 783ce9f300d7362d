/*
 * Keeps a grid of cells over the screen, marks cells from a mask bitmap and collects the frame's
 * labels. setScreen fixes the cell size and the grid's dimensions, so it has to run before
 * markCellsFromMask, whose loops visit nothing while the grid is empty. beginFrame resets the
 * contents but keeps those dimensions.
 */
#include "render/painter/LabelPlacer.h"

#include "gfx/bitmap/Bitmap.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>

namespace render {

namespace {

constexpr int64_t largestGridSide = 2048;

}  // namespace

void LabelPlacer::beginFrame()
{
    m_labels.resize(0);
    std::fill(m_cells.begin(), m_cells.end(), uint32_t(freeCell));
}

void LabelPlacer::setScreen(const gfx::Rect& screen, MapPainter* painter, const SkinStyle* style)
{
    m_screen = screen;
    m_painter = painter;
    // A skin whose fonts measure nothing still gets cells: a line height below 2 counts
    // as 2.
    int32_t lineHeight = style ? style->fontClamped(1)->lineHeight() : 0;
    // Taking the maximum before halving keeps the size at 1 or more, which the divisions below
    // rely on: a line height of 15 gives 7, and 0 gives 1.
    m_cellSize = std::max(2, lineHeight) / 2;
    int64_t width = std::max<int64_t>(0, int64_t(screen.maxX) - screen.minX);
    int64_t height = std::max<int64_t>(0, int64_t(screen.maxY) - screen.minY);
    // A screen record beyond any screen still gets a bounded grid.
    m_columns = int32_t(std::min<int64_t>((width + m_cellSize - 1) / m_cellSize, largestGridSide));
    m_rows = int32_t(std::min<int64_t>((height + m_cellSize - 1) / m_cellSize, largestGridSide));
    m_cells.resize(uint32_t(m_columns) * uint32_t(m_rows));
    std::fill(m_cells.begin(), m_cells.end(), uint32_t(freeCell));
}

uint32_t LabelPlacer::cellState(int32_t column, int32_t row) const
{
    // Positions off the grid read as blocked, so callers may probe past the edges.
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return blockedCell;
    return m_cells[uint32_t(row) * uint32_t(m_columns) + uint32_t(column)] & 7;
}

void LabelPlacer::markCellsFromMask(const os::Bitmap& bitmap, uint32_t keyColour, int32_t mode, int32_t maskCell)
{
    if ((mode != freeMode && mode != blockMode) || maskCell < 1)
        return;
    for (int32_t row = 0; row < m_rows; ++row) {
        // Row 3 with cell size 7, minY 0 and maskCell 4 samples (0 + 21 + 3) / 4 = mask row 6.
        int64_t y = (int64_t(m_screen.minY) + int64_t(row) * m_cellSize + m_cellSize / 2) / maskCell;
        if (y < 0 || y >= bitmap.height())
            continue;
        for (int32_t column = 0; column < m_columns; ++column) {
            int64_t x = (int64_t(m_screen.minX) + int64_t(column) * m_cellSize + m_cellSize / 2) / maskCell;
            if (x < 0 || x >= bitmap.width())
                continue;
            if ((bitmap.pixelRGB(int32_t(x), int32_t(y)) & 0xFFFFFF) == (keyColour & 0xFFFFFF))
                continue;
            // Overwrites the whole word, so the bits above the state are cleared too.
            m_cells[uint32_t(row) * uint32_t(m_columns) + uint32_t(column)] =
                mode == blockMode ? uint32_t(blockedCell) : uint32_t(freeCell);
        }
    }
}

void LabelPlacer::addTextLabel(const gfx::Point& anchor, const os::String& text, uint32_t kind, uint32_t priority)
{
    LabelRecord record;
    record.text = text;
    record.anchor = anchor;
    record.kind = kind;
    record.priority = priority;
    // The rectangle starts with no area, collapsed onto the anchor.
    record.rect = gfx::Rect{anchor.x, anchor.y, anchor.x, anchor.y};
    m_labels.push_back(record);
}

void LabelPlacer::reserveSelected(uint32_t) {}

void LabelPlacer::drawSelectedOnly() {}

void LabelPlacer::finishFrame() {}

void LabelPlacer::drawTextLabels() {}

bool LabelPlacer::selectedRect(gfx::Rect& out) const
{
    if (m_selected < 0 || uint32_t(m_selected) >= m_labels.size())
        return false;
    out = m_labels[uint32_t(m_selected)].rect;
    return true;
}

}  // namespace render

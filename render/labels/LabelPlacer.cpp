/*
 * Keeps labels on a map frame from covering each other by dividing the screen into a grid of text
 * cells and a grid of icon cells twice as wide and high. A cell's word joins a state with the
 * index of the label holding it, and a smaller rank number beats a larger one. beginFrame must
 * size both grids before cells are claimed, and finishFrame then runs the placing and drawing
 * passes in a fixed order. A displaced label is marked in its record, not wiped from its cells, so
 * code that reads a cell checks the record as well as the state.
 */
#include "render/labels/LabelPlacer.h"

#include "gfx/bitmap/Bitmap.h"
#include "map/Map.h"
#include "render/painter/MapPainter.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <utility>
#include <cstdlib>

namespace render {

namespace {

// Blocks every cell of a drawn line; texts under it lose their place.
class BlockCellVisitor final : public CellVisitor {
public:
    explicit BlockCellVisitor(LabelPlacer& placer)
        : m_placer(placer)
    {
    }
    bool visit(int32_t, int32_t, uint32_t& cell) override
    {
        // Only a text cell's index is looked up in labels. A road name's index counts in
        // lineLabels, so using it here would strip an unrelated label.
        if (cellword::stateOf(cell) == cellword::text && cellword::indexOf(cell) < m_placer.labels.size())
            m_placer.labels[cellword::indexOf(cell)].objectId = LabelRecord::noObject;
        cell = cellword::withState(cell, cellword::blocked);
        return true;
    }

private:
    LabelPlacer& m_placer;
};

// Division truncates toward zero, so with a divisor of 8 both -7 and 7 fall in cell 0, and -8 is
// the first value to give -1.
int32_t pixelToCell(int32_t value, int32_t divisor)
{
    return value / divisor;
}

}  // namespace

// Gives the cells of a band to a label or a road name; in the first road-name pass the
// texts and icons under it are pushed out.
class OccupyCellVisitor final : public CellVisitor {
public:
    OccupyCellVisitor(LabelPlacer& placer, uint32_t index, bool isRoadName)
        : m_placer(placer)
        , m_index(index)
        , m_isRoadName(isRoadName)
    {
    }
    // Outside the first pass the cell is simply overwritten and no record changes.
    bool visit(int32_t column, int32_t row, uint32_t& cell) override
    {
        if (m_placer.firstPass) {
            // An icon cell spans two text cells each way, so text cell (5, 3) lies in icon cell
            // (2, 1).
            const uint32_t iconColumn = uint32_t(column) / 2, iconRow = uint32_t(row) / 2;
            if (iconColumn < m_placer.iconGrid.width() && iconRow < m_placer.iconGrid.height()) {
                const uint32_t icon = m_placer.iconGrid.at(iconColumn, iconRow);
                if (cellword::stateOf(icon) == cellword::icon) {
                    // The icon grid keeps its word; clearing the flag in the record is what takes
                    // the icon's place away.
                    if (LabelRecord* record = m_placer.recordAt(icon))
                        record->flags &= uint16_t(~LabelRecord::placedFlag);
                }
            }
            if (cellword::stateOf(cell) == cellword::text)
                m_placer.loseText(cell);
        }
        cell = cellword::make(m_isRoadName ? cellword::roadName : cellword::text, m_index);
        return true;
    }

private:
    LabelPlacer& m_placer;
    // Index into lineLabels for a road name, into labels for a text.
    uint32_t m_index;
    bool m_isRoadName;
};

LabelPlacer::LabelPlacer()
{
    searchRect.setEmpty();
}

LabelPlacer::~LabelPlacer() = default;

// Null when the index lies past the end of labels. Check the state before relying on the result: a
// road-name word carries an index into lineLabels, which may also hit some label here.
LabelRecord* LabelPlacer::recordAt(uint32_t word)
{
    const uint32_t index = cellword::indexOf(word);
    return index < labels.size() ? &labels[index] : nullptr;
}

// Needs a strictly smaller rank: a nameless icon of rank 5 gives way to a text of rank 4 but not
// to one of rank 5.
bool LabelPlacer::iconYieldsToText(const LabelRecord& holder, uint16_t rank)
{
    return holder.kind == pointLabel && !holder.hasObject() && rank < holder.rank;
}

// Clears only the object id. placedFlag stays, so an icon held by the same record is not taken
// away with its text.
void LabelPlacer::loseText(uint32_t word)
{
    if (LabelRecord* record = recordAt(word))
        record->objectId = LabelRecord::noObject;
}

void LabelPlacer::beginFrame(const ScreenSize& size, const SkinStyle* style)
{
    m_style = style;
    // Without a style (a reset between frames) the cells keep their size, so that the
    // grids are not made anew.
    if (!style) {
        beginFrame(size, m_lineHeight);
        return;
    }
    // Cells are sized by the font at index 1. With fewer than two fonts the height passed on is 0,
    // which ends up as cells of one pixel.
    Font* font = style->fontCount() > 1 ? style->fontClamped(1) : nullptr;
    beginFrame(size, font ? font->lineHeight() : 0);
}

void LabelPlacer::beginFrame(const ScreenSize& size, int32_t lineHeight)
{
    // The groups move to the spare list instead of being destroyed; the resize then drops only the
    // emptied pointers.
    for (os::OwnedPtr<RoadNameGroup>& group : roadGroups)
        spareRoadGroups.push_back(std::move(group));
    roadGroups.resize(0);
    roadNames.clear();
    m_roadGroupComparisons = 0;
    areaPieces.clear();
    labels.resize(0);
    labels.reserve(256);
    lineLabels.resize(0);
    lineLabels.reserve(256);
    pendingRoadNames.resize(0);
    lineLabelOrder.resize(0);
    lineLabelCount = 0;
    drawn.resize(0);
    // Kept so that a later call without a style can repeat this cell size.
    m_lineHeight = lineHeight;
    // A line height below 2 would give cells of no size.
    const uint32_t s = uint32_t(std::max(lineHeight, 2) / 2);
    // A line height of 17 gives s = 8: text cells of 8 pixels, icon cells of 16 and margins of 4.
    cellWidth = cellHeight = s;
    const uint32_t width = uint32_t(std::max(size.width, 0)), height = uint32_t(std::max(size.height, 0));
    // The extra column and row cover a partly filled last cell and a coordinate equal to the
    // screen size. At s = 8 a width of 320 gives 41 text columns and 21 icon columns.
    textGrid.reset(width / s + 1, height / s + 1);
    cols = textGrid.width();
    rows = textGrid.height();
    iconCellWidth = iconCellHeight = 2 * s;
    marginX = marginY = s / 2;
    iconGrid.reset(width / (2 * s) + 1, height / (2 * s) + 1);
    iconCols = iconGrid.width();
    iconRows = iconGrid.height();
    // Minimum above maximum means no exclusion area; finishFrame replaces it if the style has a
    // usable one.
    exclusion = gfx::Rect{1, 1, 0, 0};
    screen = gfx::Rect{0, 0, int32_t(width), int32_t(height)};
}

// The painter is borrowed and must outlive its use here, as recordText reads it later. Null only
// detaches it, leaving screen and style as they were. The grids are not resized.
void LabelPlacer::setScreen(MapPainter* framePainter)
{
    painter = framePainter;
    if (!framePainter)
        return;
    screen = gfx::Rect{0, 0, framePainter->screenArea.width, framePainter->screenArea.height};
    m_style = framePainter->style();
}

// Positions outside the grid read as blocked, so a caller probing past the edge needs no bounds
// check of its own.
uint32_t LabelPlacer::cellState(uint32_t column, uint32_t row) const
{
    if (column >= textGrid.width() || row >= textGrid.height())
        return cellword::blocked;
    return cellword::stateOf(textGrid.at(column, row));
}

uint32_t LabelPlacer::iconCellState(uint32_t column, uint32_t row) const
{
    if (column >= iconGrid.width() || row >= iconGrid.height())
        return cellword::blocked;
    return cellword::stateOf(iconGrid.at(column, row));
}

// Turns a pixel box with exclusive maxima into a cell range with exclusive maxima, clipped to the
// grid. With cells of 8, minX 10 and maxX 24 give columns 1 to 3, that is cells 1 and 2. A box
// past the right or bottom edge gives a minimum not below its maximum, so loops over it do
// nothing. The cell size must not be zero.
void LabelPlacer::toCellRange(gfx::Rect& box, int32_t cw, int32_t ch, int32_t gridCols, int32_t gridRows)
{
    const int32_t c0 = std::max(0, box.minX / cw);
    const int32_t r0 = std::max(0, box.minY / ch);
    // Widened to 64 bits so that subtracting 1 from the smallest maxX cannot overflow.
    const int32_t c1 = std::min<int64_t>(gridCols, (int64_t(box.maxX) - 1) / cw + 1);
    const int32_t r1 = std::min<int64_t>(gridRows, (int64_t(box.maxY) - 1) / ch + 1);
    box = gfx::Rect{c0, r0, c1, r1};
}

// Returns false only when the box starts outside the grid; a box that meets a stronger holder
// returns true with free false, so look at both. The first loop tests every cell and the second
// writes, so a refused text leaves the grid untouched. A textValue of 0 counts as placed without
// taking cells.
bool LabelPlacer::tryOccupy(uint32_t textValue, uint32_t index, int32_t w, int32_t h, int32_t x, int32_t y,
                            uint16_t rank, bool occupy, bool& free)
{
    free = true;
    if (textValue == 0)
        return true;
    // Boxes that start left of or above the screen have no place.
    if (x < 0 || y < 0 || cols == 0 || rows == 0)
        return false;
    const uint32_t c0 = uint32_t(x) / cellWidth, r0 = uint32_t(y) / cellHeight;
    if (c0 >= cols || r0 >= rows)
        return false;
    const int64_t right = std::max<int64_t>(int64_t(x) + std::max(w, 0), 0);
    const int64_t bottom = std::max<int64_t>(int64_t(y) + std::max(h, 0), 0);
    // The last cell is inclusive, unlike in toCellRange: with cells of 8, x = 10 and w = 14 end at
    // 24, which takes in column 3 as well.
    const uint32_t c1 = uint32_t(std::min<int64_t>(right / cellWidth, cols - 1));
    const uint32_t r1 = uint32_t(std::min<int64_t>(bottom / cellHeight, rows - 1));
    for (uint32_t c = c0; c <= c1; ++c) {
        for (uint32_t r = r0; r <= r1; ++r) {
            const uint32_t word = textGrid.at(c, r);
            const uint32_t state = cellword::stateOf(word);
            if (state == cellword::free)
                continue;
            // These states win whatever the rank; a reserved cell does so only while there is a
            // selection. Testing them first also keeps a road name's index away from recordAt.
            if (state == cellword::roadName || state == cellword::blocked ||
                (state == cellword::reserved && hasSelection())) {
                free = false;
                return true;
            }
            const LabelRecord* holder = recordAt(word);
            // A cell whose holder has lost its place counts as free, although its word still names
            // that holder.
            if (!holder || !holder->placed())
                continue;
            // A drawn icon is never covered by a text, whatever their ranks; a nameless one
            // is removed instead.
            if (state == cellword::icon ? !iconYieldsToText(*holder, rank) : holder->rank <= rank) {
                free = false;
                return true;
            }
        }
    }
    if (!occupy)
        return true;
    for (uint32_t c = c0; c <= c1; ++c) {
        for (uint32_t r = r0; r <= r1; ++r) {
            uint32_t& word = textGrid.at(c, r);
            const uint32_t state = cellword::stateOf(word);
            // An icon is displaced by its placed flag, a text by its object id. Road names and
            // blocked cells cannot turn up here, as the loop above has returned on them.
            if (state == cellword::icon) {
                if (LabelRecord* holder = recordAt(word))
                    holder->flags &= uint16_t(~LabelRecord::placedFlag);
            } else if (state != cellword::free) {
                loseText(word);
            }
            word = cellword::make(cellword::text, index);
        }
    }
    return true;
}

// A road name always counts. A text counts only while its record is placed and still has its
// object, so cells left behind by a displaced text do not hold the icon back.
bool LabelPlacer::textUnderIcon(const gfx::Rect& iconBox)
{
    gfx::Rect range = iconBox;
    toCellRange(range, int32_t(cellWidth), int32_t(cellHeight), int32_t(textGrid.width()), int32_t(textGrid.height()));
    for (int32_t c = range.minX; c < range.maxX; ++c) {
        for (int32_t r = range.minY; r < range.maxY; ++r) {
            const uint32_t word = textGrid.at(uint32_t(c), uint32_t(r));
            const uint32_t state = cellword::stateOf(word);
            if (state == cellword::roadName)
                return true;
            if (state != cellword::text)
                continue;
            const LabelRecord* holder = recordAt(word);
            if (holder && holder->placed() && holder->hasObject())
                return true;
        }
    }
    return false;
}

void LabelPlacer::markGridUnder(LabelGrid& grid, uint32_t cw, uint32_t ch, const gfx::Rect& box, uint32_t state,
                                uint32_t index)
{
    gfx::Rect range = box;
    toCellRange(range, int32_t(cw), int32_t(ch), int32_t(grid.width()), int32_t(grid.height()));
    for (int32_t c = range.minX; c < range.maxX; ++c) {
        for (int32_t r = range.minY; r < range.maxY; ++r) {
            uint32_t& word = grid.at(uint32_t(c), uint32_t(r));
            const LabelRecord* holder = recordAt(word);
            // Takes free cells and those whose text or icon has lost its place. Live holders, road
            // names, blocked and reserved cells keep their words.
            if (cellword::stateOf(word) == cellword::free ||
                ((cellword::stateOf(word) == cellword::text || cellword::stateOf(word) == cellword::icon) &&
                 (!holder || !holder->placed())))
                word = cellword::make(state, index);
        }
    }
}

// Puts the icon into the text grid, where tryOccupy meets it and lets iconYieldsToText decide. The
// record at index must be placed, or those cells count as free.
void LabelPlacer::blockTextUnderIcon(const gfx::Rect& iconBox, uint32_t index)
{
    markGridUnder(textGrid, cellWidth, cellHeight, iconBox, cellword::icon, index);
}

// Tests the whole range before writing, so a refusal leaves the grid as it was, though it may set
// overlapped or flag the holder. Only the icon grid changes; the text cells under the icon are
// marked by blockTextUnderIcon.
bool LabelPlacer::tryOccupyIcon(const gfx::Rect& box, uint32_t index, uint16_t rank, bool& displaced)
{
    displaced = false;
    gfx::Rect range = box;
    toCellRange(range, int32_t(iconCellWidth), int32_t(iconCellHeight), int32_t(iconCols), int32_t(iconRows));
    // An icon that covers no cell is accepted without claiming anything.
    if (range.minX >= range.maxX || range.minY >= range.maxY)
        return true;
    for (int32_t c = range.minX; c < range.maxX; ++c) {
        for (int32_t r = range.minY; r < range.maxY; ++r) {
            const uint32_t word = iconGrid.at(uint32_t(c), uint32_t(r));
            const uint32_t state = cellword::stateOf(word);
            if (state == cellword::blocked)
                return false;
            if (state == cellword::reserved && hasSelection()) {
                overlapped = 1;
                return false;
            }
            if (state == cellword::icon) {
                LabelRecord* holder = recordAt(word);
                // As with texts, the holder wins a tie. It is flagged so that its record shows
                // that another icon was refused because of it.
                if (holder && holder->placed() && holder->rank <= rank) {
                    holder->flags |= LabelRecord::overlapFlag;
                    return false;
                }
            }
        }
    }
    for (int32_t c = range.minX; c < range.maxX; ++c) {
        for (int32_t r = range.minY; r < range.maxY; ++r) {
            uint32_t& word = iconGrid.at(uint32_t(c), uint32_t(r));
            if (cellword::stateOf(word) == cellword::icon) {
                if (LabelRecord* holder = recordAt(word))
                    holder->flags &= uint16_t(~LabelRecord::placedFlag);
                // Set for any icon cell taken over, even if its holder had already lost its place.
                displaced = true;
            }
            word = cellword::make(cellword::icon, index);
        }
    }
    return true;
}

// Samples one mask pixel per cell, at the cell's top left corner scaled down by divisor. A pixel
// of the key colour leaves the cell alone. A mode other than blockMode and freeMode is itself the
// label index written to the cell.
void LabelPlacer::markCellsFromMask(const os::Bitmap& mask, uint32_t keyColour, int32_t divisor, bool offset,
                                    int32_t mode)
{
    if (divisor < 1)
        return;
    const uint32_t shift = offset ? 1 : 0;
    auto markGrid = [&](LabelGrid& grid, uint32_t cw, uint32_t ch, uint32_t takenState) {
        for (uint32_t r = 0; r < grid.height(); ++r) {
            const uint64_t y = uint64_t(ch) * r / uint32_t(divisor) + shift;
            // A mask smaller than the grid leaves the cells past its edge alone.
            if (y >= uint64_t(std::max(mask.height(), 0)))
                break;
            for (uint32_t c = 0; c < grid.width(); ++c) {
                const uint64_t x = uint64_t(cw) * c / uint32_t(divisor) + shift;
                if (x >= uint64_t(std::max(mask.width(), 0)))
                    break;
                // Only the low 24 bits are compared, so a differing top byte in keyColour has no
                // effect.
                if ((mask.pixelRGB(int32_t(x), int32_t(y)) & 0xFFFFFF) == (keyColour & 0xFFFFFF))
                    continue;
                uint32_t& word = grid.at(c, r);
                if (mode == blockMode)
                    word = cellword::withState(word, cellword::blocked);
                else if (mode == freeMode)
                    word = cellword::withState(word, cellword::free);
                else
                    word = cellword::make(takenState, uint32_t(mode));
            }
        }
    };
    // One mask serves both grids; an index is stored as a text here and as an icon in the coarser
    // grid.
    markGrid(textGrid, cellWidth, cellHeight, cellword::text);
    markGrid(iconGrid, iconCellWidth, iconCellHeight, cellword::icon);
}

// Blocks the text grid only, so icons may still stand on the line; blockBox covers both grids.
void LabelPlacer::blockPolyline(const gfx::Point* linePoints, uint32_t count, int32_t lineWidth)
{
    if (!linePoints || count < 2)
        return;
    const int32_t cw = int32_t(cellWidth), ch = int32_t(cellHeight);
    // Whole cells, rounded down: 20 pixels over cells of 8 give 2, and a line thinner than a cell
    // gives 0.
    const int32_t thickness = lineWidth / cw;
    BlockCellVisitor visitor(*this);
    for (uint32_t i = 0; i + 1 < count; ++i)
        textGrid.walkBand(pixelToCell(linePoints[i + 1].x, cw), pixelToCell(linePoints[i + 1].y, ch),
                          pixelToCell(linePoints[i].x, cw), pixelToCell(linePoints[i].y, ch), thickness, visitor);
}

void LabelPlacer::blockBox(const gfx::Rect& box)
{
    if (box.minX >= box.maxX || box.minY >= box.maxY || cellWidth == 0 || cellHeight == 0)
        return;
    BlockCellVisitor visitor(*this);
    auto blockGrid = [&](LabelGrid& grid, uint32_t cw, uint32_t ch) {
        gfx::Rect range = box;
        toCellRange(range, int32_t(cw), int32_t(ch), int32_t(grid.width()), int32_t(grid.height()));
        for (int32_t c = range.minX; c < range.maxX; ++c)
            for (int32_t r = range.minY; r < range.maxY; ++r)
                visitor.visit(c, r, grid.at(uint32_t(c), uint32_t(r)));
    };
    blockGrid(textGrid, cellWidth, cellHeight);
    blockGrid(iconGrid, iconCellWidth, iconCellHeight);
}

// index counts in lineLabels for a road name and in labels otherwise; an index out of range falls
// back to a band of thickness 1.
bool LabelPlacer::occupySegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t index, bool isRoadName)
{
    int32_t h = 0;
    if (isRoadName) {
        if (index < lineLabels.size())
            h = lineLabels[index].textHeight;
    } else if (index < labels.size() && labels[index].font) {
        h = labels[index].font->lineHeight();
    }
    const int32_t ch = int32_t(cellHeight);
    // Rounds up so that the band covers the full text height: with cells of 8, a height of 16
    // needs 2 cells and 17 needs 3.
    const int32_t thickness = h <= 0 ? 1 : (h - 1) / ch + 1;
    OccupyCellVisitor visitor(*this, index, isRoadName);
    const int32_t cw = int32_t(cellWidth);
    return textGrid.walkBand(pixelToCell(x0, cw), pixelToCell(y0, ch), pixelToCell(x1, cw), pixelToCell(y1, ch), thickness,
                             visitor);
}

bool LabelPlacer::boxFitsCentred(int32_t cx, int32_t cy, int32_t w, int32_t h, const ScreenSize& size)
{
    const int32_t x = cx - w / 2, y = cy - h / 2;
    // The comparisons are strict, so a box touching the screen's edge does not fit.
    if (!(x > 0 && int64_t(x) + w < size.width && y > 0 && int64_t(y) + h < size.height))
        return false;
    bool free = false;
    // A probe only: with occupy false nothing is written and the index 1 is not used. The text
    // value just has to be nonzero to get past the early return.
    tryOccupy(1, 1, w, h, x, y, lowestRank, false, free);
    return free;
}

// Near means less than 50 text cells away on both axes, so under 400 pixels with cells of 8. Area
// labels do not count, and the same id on another map is a different object.
bool LabelPlacer::isDrawnNearby(const Map* map, uint32_t objectId, int32_t x, int32_t y) const
{
    const uint64_t reachX = 50 * uint64_t(cellWidth), reachY = 50 * uint64_t(cellHeight);
    for (const DrawnLabel& entry : drawn) {
        if (entry.objectId != objectId || entry.map != map || entry.kind == areaLabel)
            continue;
        if (uint64_t(std::llabs(int64_t(x) - entry.x)) < reachX && uint64_t(std::llabs(int64_t(y) - entry.y)) < reachY)
            return true;
    }
    return false;
}

void LabelPlacer::addDrawn(const Map* map, uint32_t objectId, int32_t x, int32_t y, uint32_t kind)
{
    drawn.push_back(DrawnLabel{map, objectId, kind, x, y});
}

void LabelPlacer::finishFrame(MapPainter& framePainter)
{
    // isDrawnNearby searches this list, so entries from before this call must not suppress labels
    // now.
    drawn.resize(0);
    if (m_style && !m_style->extentRect.isInverted())
        exclusion = m_style->extentRect;
    sortLineLabels();
    // In this pass the road names push out texts and icons already in the grids, so it has to come
    // before those are drawn. The second placeRoadNames call runs with the flag off and leaves the
    // records of other labels alone.
    firstPass = true;
    placeRoadNames();
    firstPass = false;
    drawPointTexts(framePainter);
    placeRoadNumbers(framePainter);
    placeRoadNames();
    placeAreaLabels(framePainter);
    drawIcons(framePainter);
    drawSelectedIcon(framePainter);
}

void LabelPlacer::drawSelectedOnly(MapPainter& framePainter)
{
    drawSelectedIcon(framePainter);
    drawSelectedName(framePainter);
}

// A record with a map gets its text from there while a painter is set, as the painter supplies the
// level; otherwise the record's own text is used. Returns whether there is any text. room counts
// the terminator and must be at least 1.
bool LabelPlacer::recordText(const LabelRecord& record, uint32_t objectKind, char16_t* out, uint32_t room,
                             LabelTextInfo* info) const
{
    out[0] = 0;
    if (record.map && painter) {
        // Stands in when the caller wants no info, because objectLabel is handed a place to fill
        // either way.
        LabelTextInfo scratch;
        LabelTextInfo& filled = info ? *info : scratch;
        if (record.map->objectLabel(uint32_t(painter->mapView().level), objectKind, record.type, record.objectId, out,
                                    filled, nullptr) == 0)
            return false;
        // Ends the text at the last place of the buffer, whatever its length.
        out[room - 1] = 0;
        return out[0] != 0;
    }
    if (info)
        *info = record.textInfo;
    // Longer texts are cut: with room 32, a text of 40 characters gives 31 and the terminator.
    const uint32_t n = std::min<uint32_t>(record.text.length(), room - 1);
    std::copy(record.text.c_str(), record.text.c_str() + n, out);
    out[n] = 0;
    return n > 0;
}

}  // namespace render

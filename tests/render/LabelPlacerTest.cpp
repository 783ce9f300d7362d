/*
 * Checks who gets the cells of the label placer's two grids, one for texts and a coarser one for
 * icons. A test starts a frame, appends label records, asks for boxes, and then reads back both
 * the cells and the records. A cell word joins a state with the index of the record that holds the
 * cell, so a record has to be in the list before its box is requested, and a label that loses its
 * cells is changed through that index. For texts, the return value and the free flag are separate
 * answers: the first tells whether the box starts on the grid, the second whether the label may
 * have its cells.
 */
#include "gfx/bitmap/Bitmap.h"
#include "render/labels/LabelPlacer.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using render::LabelPlacer;
using render::LabelRecord;
namespace cellword = render::cellword;

constexpr ScreenSize phone{480, 800};

// A placer on the phone screen with cells of 11 pixels (font 1 line height 22).
struct PlacerAt22 {
    // The frame must begin before anything else is asked of the placer, since this call sizes and
    // clears the grids.
    PlacerAt22() { placer.beginFrame(phone, 22); }

    // A placed record of the rank, as the label kinds append them.
    uint32_t addRecord(uint16_t rank, uint32_t objectId = 7)
    {
        // The returned index is what the cells will store, so it stays valid only while records
        // are appended and none is removed.
        LabelRecord record;
        record.rank = rank;
        record.objectId = objectId;
        record.flags = LabelRecord::placedFlag;
        placer.labels.push_back(record);
        return placer.labels.size() - 1;
    }

    LabelPlacer placer;
};

TEST(LabelGridTest, CellSizesFollowFontOneLineHeight)
{
    struct Case {
        int32_t lineHeight;
        uint32_t cell, cols, rows, iconCols, iconRows, margin;
    };
    // For height 22 the cell is 22 / 2 = 11, with 480 / 11 + 1 = 44 columns and 800 / 11 + 1 = 73
    // rows. Icon cells are twice as large, giving 480 / 22 + 1 = 22 and 800 / 22 + 1 = 37, and the
    // margin is 11 / 2 = 5. The extra column and row take the pixels left over by the division.
    const Case cases[] = {
        {22, 11, 44, 73, 22, 37, 5},
        {23, 11, 44, 73, 22, 37, 5},
        // Heights below 2 read as 2: cells of one pixel, never of none.
        {1, 1, 481, 801, 241, 401, 0},
        {0, 1, 481, 801, 241, 401, 0},
        {-5, 1, 481, 801, 241, 401, 0},
    };
    for (const Case& c : cases) {
        LabelPlacer placer;
        placer.beginFrame(phone, c.lineHeight);
        EXPECT_EQ(placer.cellWidth, c.cell) << c.lineHeight;
        EXPECT_EQ(placer.cellHeight, c.cell) << c.lineHeight;
        EXPECT_EQ(placer.cols, c.cols) << c.lineHeight;
        EXPECT_EQ(placer.rows, c.rows) << c.lineHeight;
        EXPECT_EQ(placer.iconCellWidth, 2 * c.cell) << c.lineHeight;
        EXPECT_EQ(placer.iconCols, c.iconCols) << c.lineHeight;
        EXPECT_EQ(placer.iconRows, c.iconRows) << c.lineHeight;
        EXPECT_EQ(placer.marginX, c.margin) << c.lineHeight;
        EXPECT_EQ(placer.marginY, c.margin) << c.lineHeight;
        EXPECT_TRUE(placer.exclusion.isInverted());
    }
}

TEST(LabelGridTest, ResetClearsKeptCells)
{
    PlacerAt22 f;
    bool free = false;
    // The box covers columns 100 / 11 = 9 to 130 / 11 = 11 and rows 9 to 10, so cell (9, 9) is its
    // first.
    ASSERT_TRUE(f.placer.tryOccupy(1, 0, 30, 10, 100, 100, 0, true, free));
    ASSERT_EQ(f.placer.cellState(9, 9), cellword::text);
    // The second frame has the same sizes as the first, so the cells must be cleared even when the
    // grid does not change its dimensions.
    f.placer.beginFrame(phone, 22);
    EXPECT_EQ(f.placer.cellState(9, 9), cellword::free);
    EXPECT_TRUE(f.placer.labels.empty());
}

TEST(LabelPlacerTest, TextBoxesAndTheGridEdges)
{
    struct Case {
        const char* what;
        uint32_t textValue;
        int32_t x, y, w, h;
        bool result, free;
        // A cell the box covers (or -1), and one it leaves alone.
        int32_t coveredColumn, coveredRow, clearColumn, clearRow;
    };
    // Columns end at 44 * 11 = 484 and rows at 73 * 11 = 803, so those are the first positions
    // refused on the right and below. An x of -3 must be refused by its sign, as -3 / 11 would
    // round to column 0. The last covered cell is the one containing x + w: a width of 22 from 0
    // reaches 22 / 11 = column 2.
    const Case cases[] = {
        {"no text takes nothing", 0, 100, 100, 30, 10, true, true, -1, -1, 9, 9},
        {"left of the screen", 1, -3, 100, 30, 10, false, true, -1, -1, 0, 9},
        {"above the screen", 1, 100, -1, 30, 10, false, true, -1, -1, 9, 0},
        {"right of the screen", 1, 484, 100, 30, 10, false, true, -1, -1, 43, 9},
        {"below the screen", 1, 10, 803, 30, 10, false, true, -1, -1, 0, 72},
        {"right edge on a cell border covers the next column", 1, 0, 0, 22, 5, true, true, 2, 0, 3, 0},
        {"box past the far corner is cut at the last cell", 1, 470, 790, 400, 400, true, true, 43, 72, 41, 70},
        {"huge box from inside", 1, 0, 0, INT_MAX, INT_MAX, true, true, 43, 72, -1, -1},
        {"zero size still takes its cell", 1, 55, 55, 0, 0, true, true, 5, 5, 6, 5},
    };
    for (const Case& c : cases) {
        PlacerAt22 f;
        // The flag starts false, so the true expected in each case, even for a refused box, has to
        // be written by the call.
        bool free = false;
        EXPECT_EQ(f.placer.tryOccupy(c.textValue, 0, c.w, c.h, c.x, c.y, 0, true, free), c.result) << c.what;
        EXPECT_EQ(free, c.free) << c.what;
        if (c.coveredColumn >= 0) {
            EXPECT_EQ(f.placer.cellState(uint32_t(c.coveredColumn), uint32_t(c.coveredRow)), cellword::text) << c.what;
        }
        if (c.clearColumn >= 0) {
            EXPECT_EQ(f.placer.cellState(uint32_t(c.clearColumn), uint32_t(c.clearRow)), cellword::free) << c.what;
        }
    }
}

TEST(LabelPlacerTest, RanksDecideWhoKeepsTheCells)
{
    struct Case {
        uint16_t firstRank, secondRank;
        bool secondFree;
    };
    // A smaller number is the better rank, and on a tie the label already there stays: 7 then 5
    // changes hands, 5 then 5 does not.
    const Case cases[] = {{5, 5, false}, {7, 5, true}, {5, 7, false}, {0, 0xFFFF, false}, {0xFFFF, 0, true}};
    for (const Case& c : cases) {
        PlacerAt22 f;
        bool free = false;
        const uint32_t first = f.addRecord(c.firstRank);
        ASSERT_TRUE(f.placer.tryOccupy(1, first, 40, 12, 50, 50, c.firstRank, true, free));
        ASSERT_TRUE(free);
        const uint32_t second = f.addRecord(c.secondRank);
        // The first box covers columns 4 to 8 and rows 4 to 5, the second columns 5 to 9 and rows
        // 5 to 6, so they meet in cell (5, 5). The call still returns true for a loser; the flag
        // tells the outcome.
        ASSERT_TRUE(f.placer.tryOccupy(1, second, 40, 12, 60, 55, c.secondRank, true, free));
        EXPECT_EQ(free, c.secondFree) << c.firstRank << " then " << c.secondRank;
        // The pushed-out label keeps its record but loses its text.
        EXPECT_EQ(f.placer.labels[first].hasObject(), !c.secondFree) << c.firstRank << " then " << c.secondRank;
        EXPECT_EQ(cellword::indexOf(f.placer.cellWord(5, 5)), c.secondFree ? second : first);
    }
}

// An icon takes the text cells under its picture. A named icon keeps them from every text;
// one whose own name found no place gives way to a name of a better rank only, and is then
// not drawn (its record is no longer placed).
TEST(LabelPlacerTest, TextCellsUnderIconsYieldOnlyToBetterNamesOfNamelessIcons)
{
    struct Case {
        bool iconNamed;
        uint16_t iconRank, textRank;
        bool textFree;
    };
    const Case cases[] = {
        {false, 96, 1, true},  {false, 96, 96, false}, {false, 1, 96, false},
        {true, 96, 1, false},  {true, 96, 96, false},  {false, 0xFFFF, 0, true},
    };
    // The icon covers text cells 9 to 11 both ways and the text below covers columns 7 to 12 in
    // rows 9 to 10. Cell (10, 10) is therefore disputed, while (10, 11) is the icon's alone.
    const gfx::Rect iconBox{100, 100, 124, 124};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iconNamed << " " << c.iconRank << " " << c.textRank);
        PlacerAt22 f;
        // A record with noObject stands for an icon whose name found no place.
        const uint32_t icon = f.addRecord(c.iconRank, c.iconNamed ? 7 : LabelRecord::noObject);
        f.placer.labels[icon].kind = render::pointLabel;
        f.placer.blockTextUnderIcon(iconBox, icon);
        const uint32_t text = f.addRecord(c.textRank);
        bool free = false;
        ASSERT_TRUE(f.placer.tryOccupy(1, text, 60, 12, 80, 105, c.textRank, true, free));
        EXPECT_EQ(free, c.textFree);
        EXPECT_EQ(f.placer.labels[icon].placed(), !c.textFree);
        EXPECT_EQ(cellword::indexOf(f.placer.cellWord(10, 10)), c.textFree ? text : icon);
        // Cells of the icon the text does not cover stay the icon's.
        EXPECT_EQ(cellword::indexOf(f.placer.cellWord(10, 11)), icon);
    }
}

TEST(LabelPlacerTest, RoadNamesBlockedAndReservedCellsRefuseEveryText)
{
    struct Case {
        uint32_t state;
        bool selected;
        bool free;
    };
    const Case cases[] = {
        {cellword::roadName, false, false},
        {cellword::blocked, false, false},
        {cellword::reserved, true, false},
        // Without a selection a reserved cell is an ordinary record's cell.
        {cellword::reserved, false, true},
    };
    for (const Case& c : cases) {
        PlacerAt22 f;
        // The selection has to exist before the text is tried, because it decides whether a
        // reserved cell refuses.
        if (c.selected)
            f.placer.select(0x2F01, {0, 0}, 3, gfx::Rect{0, 0, 0, 0}, os::String(u"Inn"));
        // The state is written straight into the grid. A box of 5 by 5 at 111 lies wholly in cell
        // 111 / 11 = 10, so this one cell settles the result.
        f.placer.textGrid.at(10, 10) = cellword::make(c.state, 99);
        // Starting from true shows that a refusal really writes false.
        bool free = true;
        ASSERT_TRUE(f.placer.tryOccupy(1, 0, 5, 5, 111, 111, 0, true, free));
        EXPECT_EQ(free, c.free) << c.state;
    }
}

TEST(LabelPlacerTest, IconsPushOutLowerRanksAndMarkTheirOverlap)
{
    // Icon cells are 22 pixels wide, so the box covers cells 4 and 5 both ways, since 100 / 22 is
    // 4 and 120 / 22 rounds up to an end of 6.
    const gfx::Rect box{100, 100, 120, 120};
    {
        PlacerAt22 f;
        bool displaced = false;
        const uint32_t low = f.addRecord(9);
        ASSERT_TRUE(f.placer.tryOccupyIcon(box, low, 9, displaced));
        EXPECT_FALSE(displaced);
        const uint32_t high = f.addRecord(3);
        ASSERT_TRUE(f.placer.tryOccupyIcon(box, high, 3, displaced));
        EXPECT_TRUE(displaced);
        EXPECT_FALSE(f.placer.labels[low].placed());
        EXPECT_EQ(f.placer.iconCellState(4, 4), cellword::icon);
        EXPECT_EQ(cellword::indexOf(f.placer.iconGrid.at(4, 4)), high);
    }
    {
        PlacerAt22 f;
        bool displaced = false;
        const uint32_t high = f.addRecord(3);
        ASSERT_TRUE(f.placer.tryOccupyIcon(box, high, 3, displaced));
        const uint32_t low = f.addRecord(9);
        // The worse rank is refused and changes no cell, but the icon that stays is marked as
        // overlapped.
        EXPECT_FALSE(f.placer.tryOccupyIcon(box, low, 9, displaced));
        EXPECT_TRUE(f.placer.labels[high].placed());
        EXPECT_TRUE(f.placer.labels[high].overlap());
        EXPECT_EQ(cellword::indexOf(f.placer.iconGrid.at(4, 4)), high);
    }
    {
        PlacerAt22 f;
        // Starting from true shows that the flag is reset even when the box takes no cell.
        bool displaced = true;
        // A box of no size, and one wholly off the grid, take nothing and pass.
        EXPECT_TRUE(f.placer.tryOccupyIcon(gfx::Rect{50, 50, 50, 50}, 0, 0, displaced));
        EXPECT_FALSE(displaced);
        EXPECT_TRUE(f.placer.tryOccupyIcon(gfx::Rect{-500, -500, -400, -400}, 0, 0, displaced));
        // The width of this box does not fit in an int, so it must be cut to the grid without
        // being computed there. Cell (21, 36) is the last of the 22 by 37 icon cells.
        EXPECT_TRUE(f.placer.tryOccupyIcon(gfx::Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, displaced));
        EXPECT_EQ(f.placer.iconCellState(21, 36), cellword::icon);
        // A blocked cell refuses even rank 0, the best there is.
        f.placer.iconGrid.at(0, 0) = cellword::make(cellword::blocked, 0);
        EXPECT_FALSE(f.placer.tryOccupyIcon(gfx::Rect{0, 0, 10, 10}, 0, 0, displaced));
    }
}

TEST(LabelPlacerTest, CellRangesAreHalfOpenAndClamped)
{
    struct Case {
        gfx::Rect box, range;
    };
    // The start rounds down and the end rounds up: 22 / 22 ends at 1, while 23 already needs a
    // second cell. In the last case 400 / 22 starts at 18 and 700 / 22 at 31, and the ends are cut
    // to 22 and 37. Unlike a text box, a box ending on a cell border does not take the next cell.
    const Case cases[] = {
        {{0, 0, 22, 22}, {0, 0, 1, 1}},
        {{0, 0, 23, 22}, {0, 0, 2, 1}},
        {{-50, -50, 10, 10}, {0, 0, 1, 1}},
        {{400, 700, 5000, 5000}, {18, 31, 22, 37}},
    };
    for (const Case& c : cases) {
        gfx::Rect box = c.box;
        LabelPlacer::toCellRange(box, 22, 22, 22, 37);
        EXPECT_EQ(box, c.range) << c.box.minX << "," << c.box.minY;
    }
}

TEST(LabelPlacerTest, DrawnLinesBlockTheCellsUnderThem)
{
    PlacerAt22 f;
    bool free = false;
    const uint32_t text = f.addRecord(0);
    // The text lies in row 9 alone, since 100 / 11 and 105 / 11 are both 9, and the line at y 105
    // runs along that row to column 300 / 11 = 27. Having rank 0 does not save the text from a
    // drawn line.
    ASSERT_TRUE(f.placer.tryOccupy(1, text, 30, 5, 60, 100, 0, true, free));
    const gfx::Point line[] = {{0, 105}, {300, 105}};
    f.placer.blockPolyline(line, 2, 11);
    EXPECT_EQ(f.placer.cellState(6, 9), cellword::blocked);
    EXPECT_EQ(f.placer.cellState(27, 9), cellword::blocked);
    EXPECT_EQ(f.placer.cellState(6, 11), cellword::free);
    EXPECT_FALSE(f.placer.labels[text].hasObject());
    // A later text there finds no room.
    ASSERT_TRUE(f.placer.tryOccupy(1, 1, 10, 5, 150, 100, 0, true, free));
    EXPECT_FALSE(free);

    // A segment inside one cell, and lines of fewer than two points, block nothing.
    PlacerAt22 g;
    // Both ends fall in cell (0, 0), so there is no step to walk and even a width of 40 pixels
    // blocks nothing.
    const gfx::Point shortLine[] = {{1, 1}, {9, 9}};
    g.placer.blockPolyline(shortLine, 2, 40);
    g.placer.blockPolyline(line, 1, 40);
    g.placer.blockPolyline(nullptr, 5, 40);
    for (uint32_t c = 0; c < 30; ++c)
        EXPECT_EQ(g.placer.cellState(c, 0), cellword::free);
    // Lines far outside the screen stay outside the grid.
    const gfx::Point far[] = {{-2000000000, -5}, {2000000000, 2000000000}, {INT_MIN, INT_MAX}};
    g.placer.blockPolyline(far, 3, 1 << 20);
}

// Counts the cells a walk visits and ends it by returning false. The stopping visit is counted
// too: with stopAfter at 4, the fourth call returns false and visits is 4.
class CountingVisitor final : public render::CellVisitor {
public:
    bool visit(int32_t, int32_t, uint32_t&) override { return ++visits < stopAfter; }
    int visits = 0;
    int stopAfter = 1 << 30;
};

TEST(LabelPlacerTest, BandWalksVisitCellsUntilTheVisitorStops)
{
    PlacerAt22 f;
    CountingVisitor same;
    // A walk from a cell to itself visits nothing, whatever its thickness, and still counts as
    // finished.
    EXPECT_TRUE(f.placer.textGrid.walkBand(3, 3, 3, 3, 5, same));
    EXPECT_EQ(same.visits, 0);
    CountingVisitor along;
    // Both ends are visited, so columns 0 to 10 make 11 cells; the band of thickness 3 below makes
    // 11 * 3 = 33.
    EXPECT_TRUE(f.placer.textGrid.walkBand(0, 0, 10, 0, 1, along));
    EXPECT_EQ(along.visits, 11);
    CountingVisitor thick;
    EXPECT_TRUE(f.placer.textGrid.walkBand(2, 5, 12, 5, 3, thick));
    EXPECT_EQ(thick.visits, 33);
    CountingVisitor stopping;
    stopping.stopAfter = 4;
    EXPECT_FALSE(f.placer.textGrid.walkBand(0, 0, 10, 10, 1, stopping));
    EXPECT_EQ(stopping.visits, 4);
}

TEST(LabelPlacerTest, RoadNameSegmentsTakeCellsAndPushOutInTheFirstPass)
{
    PlacerAt22 f;
    bool free = false, displaced = false;
    // The record holds text cells and an icon cell with the best rank, so losing both to the road
    // name shows that rank does not count in the first pass.
    const uint32_t point = f.addRecord(0);
    ASSERT_TRUE(f.placer.tryOccupy(1, point, 30, 5, 60, 100, 0, true, free));
    ASSERT_TRUE(f.placer.tryOccupyIcon(gfx::Rect{60, 95, 70, 105}, point, 0, displaced));
    render::LineLabelRecord road;
    road.textHeight = 12;
    // The road's record goes in before its segment is tried, as it carries the text height.
    f.placer.lineLabels.push_back(road);
    f.placer.firstPass = true;
    EXPECT_TRUE(f.placer.occupySegment(0, 104, 200, 104, 0, true));
    EXPECT_EQ(f.placer.cellState(6, 9), cellword::roadName);
    EXPECT_FALSE(f.placer.labels[point].hasObject());
    EXPECT_FALSE(f.placer.labels[point].placed());

    PlacerAt22 g;
    const uint32_t kept = g.addRecord(0);
    ASSERT_TRUE(g.placer.tryOccupy(1, kept, 30, 5, 60, 100, 0, true, free));
    // Here firstPass is left alone after beginFrame, and the same segment does not take the
    // point's text away.
    g.placer.lineLabels.push_back(road);
    g.placer.occupySegment(0, 104, 200, 104, 0, true);
    EXPECT_TRUE(g.placer.labels[kept].hasObject());
}

TEST(LabelPlacerTest, CentredBoxesKeepAPixelOfScreenEdge)
{
    struct Case {
        int32_t cx, cy, w, h;
        bool fits;
    };
    // The box reaches half its size to each side: at cx 20 the left edge is 0 and refused, at 21
    // it is 1 and fits. On the right, 459 + 20 = 479 fits and 460 + 20 = 480 does not.
    const Case cases[] = {
        {240, 400, 40, 20, true}, {20, 400, 40, 20, false}, {21, 400, 40, 20, true},
        {459, 400, 40, 20, true}, {460, 400, 40, 20, false}, {240, 10, 40, 20, false},
    };
    for (const Case& c : cases) {
        PlacerAt22 f;
        EXPECT_EQ(f.placer.boxFitsCentred(c.cx, c.cy, c.w, c.h, phone), c.fits) << c.cx << "," << c.cy;
    }
    PlacerAt22 f;
    bool free = false;
    ASSERT_TRUE(f.placer.tryOccupy(1, f.addRecord(0xFFFF), 10, 10, 240, 400, 0xFFFF, true, free));
    // Any placed label blocks, whatever its rank.
    EXPECT_FALSE(f.placer.boxFitsCentred(240, 400, 40, 20, phone));
}

TEST(LabelPlacerTest, NamesDrawnNearbyAreRecognisedWithinFiftyCells)
{
    PlacerAt22 f;
    f.placer.addDrawn(nullptr, 5, 100, 100, render::roadNumberLabel);
    // An area label is added as well, but its id is not reported as nearby below.
    f.placer.addDrawn(nullptr, 6, 100, 100, render::areaLabel);
    struct Case {
        uint32_t objectId;
        int32_t x, y;
        bool nearby;
    };
    // Fifty cells of 11 pixels are 550, and the distance must stay below that: 549 matches, 550
    // does not. Each axis is tested by itself, so (-449, 649), which is 549 away on both, still
    // matches.
    const Case cases[] = {
        {5, 100, 100, true}, {5, 100 + 549, 100, true}, {5, 100 + 550, 100, false}, {5, 100, 100 - 550, false},
        {5, -449, 649, true}, {6, 100, 100, false}, {7, 100, 100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.placer.isDrawnNearby(nullptr, c.objectId, c.x, c.y), c.nearby)
            << c.objectId << " " << c.x << "," << c.y;
}

TEST(LabelPlacerTest, SameObjectIdsOfTwoMapsAreTwoObjects)
{
    // Two component maps of an atlas both number their objects from the same ids.
    const Map* const west = reinterpret_cast<const Map*>(uintptr_t(0x1000));
    // No map lies behind these made-up addresses; they serve as identities to compare and must not
    // be read through.
    const Map* const east = reinterpret_cast<const Map*>(uintptr_t(0x2000));
    PlacerAt22 f;
    f.placer.addDrawn(west, 5, 100, 100, render::roadNumberLabel);
    EXPECT_TRUE(f.placer.isDrawnNearby(west, 5, 120, 100));
    EXPECT_FALSE(f.placer.isDrawnNearby(east, 5, 120, 100));
    const gfx::Point piece[2] = {{10, 10}, {200, 10}};
    const gfx::Point other[2] = {{10, 300}, {200, 300}};
    // The id and the name are equal on purpose, leaving the map as the one thing that keeps the
    // two pieces in separate groups.
    EXPECT_TRUE(f.placer.addRoadPiece(piece, 2, west, 5, u"Lindenallee"));
    EXPECT_TRUE(f.placer.addRoadPiece(other, 2, east, 5, u"Lindenallee"));
    const render::RoadNameGroup* westGroup = f.placer.findRoadGroup(west, 5);
    const render::RoadNameGroup* eastGroup = f.placer.findRoadGroup(east, 5);
    ASSERT_TRUE(westGroup && eastGroup);
    EXPECT_NE(westGroup, eastGroup);
    EXPECT_EQ(westGroup->pieceCount(), 1u);
    EXPECT_EQ(eastGroup->pieceCount(), 1u);
    // A null map is a key like the others and does not match the groups of any map.
    EXPECT_EQ(f.placer.findRoadGroup(nullptr, 5), nullptr);
}

TEST(LabelPlacerTest, MaskCellsBlockFreeAndGiveToRecords)
{
    PlacerAt22 f;
    // A mask smaller than the grid: only the cells it covers change.
    os::Bitmap mask(os::format32, os::BitmapSize{30, 30});
    // The colour passed to the calls marks the part to leave alone, here the corner of 12 pixels.
    // Cell (0, 0) lies in it and stays free, cell (2, 2) starts at pixel 22 and is blocked, and
    // cell (3, 3) starts at 33, past the mask's end.
    mask.fillRect(gfx::Rect{0, 0, 30, 30}, 0xFF00FF00);
    mask.fillRect(gfx::Rect{0, 0, 12, 12}, 0xFF000000);
    f.placer.textGrid.at(1, 1) = cellword::make(cellword::text, 3);
    // With false, cells already taken are kept, so the text in (1, 1) survives.
    f.placer.markCellsFromMask(mask, 0xFF000000, 1, false, LabelPlacer::blockMode);
    EXPECT_EQ(f.placer.cellState(0, 0), cellword::free);
    EXPECT_EQ(f.placer.cellState(1, 1), cellword::text);
    EXPECT_EQ(f.placer.cellState(2, 2), cellword::blocked);
    EXPECT_EQ(f.placer.cellState(3, 3), cellword::free);
    EXPECT_EQ(f.placer.iconCellState(1, 1), cellword::blocked);
    // With true, taken cells change as well, but just their state is replaced: index 3 stays in
    // the word through both blocking and freeing.
    f.placer.markCellsFromMask(mask, 0xFF000000, 1, true, LabelPlacer::blockMode);
    EXPECT_EQ(f.placer.cellState(1, 1), cellword::blocked);
    EXPECT_EQ(cellword::indexOf(f.placer.cellWord(1, 1)), 3u);
    f.placer.markCellsFromMask(mask, 0xFF000000, 1, true, LabelPlacer::freeMode);
    EXPECT_EQ(f.placer.cellState(1, 1), cellword::free);
    EXPECT_EQ(cellword::indexOf(f.placer.cellWord(1, 1)), 3u);
    // A mode that is neither blocking nor freeing is used as a record index, and the cells of both
    // grids are given to record 42.
    f.placer.markCellsFromMask(mask, 0xFF000000, 1, false, 42);
    EXPECT_EQ(f.placer.cellWord(2, 2), cellword::make(cellword::text, 42));
    EXPECT_EQ(f.placer.iconGrid.at(1, 1), cellword::make(cellword::icon, 42));
    // A divisor of 0 changes nothing.
    f.placer.markCellsFromMask(mask, 0xFF000000, 0, false, LabelPlacer::blockMode);
    EXPECT_EQ(f.placer.cellState(2, 2), cellword::text);
}

}  // namespace

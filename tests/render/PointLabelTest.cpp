/*
 * Checks how points, road numbers, area names and free texts are placed on a 480 x 800 canvas, and
 * how icons are found by taps and by a selection. Tests give positions in pixels, turn them into
 * map points through the view, hand them to the painter or straight to its label placer, and then
 * read the placer's records, grid cells or the canvas pixels. A frame has to be started before
 * labels are added, and drawn labels and icon hits are read after placeLabels has run. Starting a
 * new frame drops the labels and the taken cells, while a selection and its overlap mark carry
 * over. One test compares merged area outlines with a Python process that runs shapely.
 */
#include "gfx/Canvas.h"
#include "render/labels/LabelPlacer.h"
#include "render/labels/PointIcons.h"
#include "render/labels/PointPictures.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/text/Font.h"
#include "tests/render/DejaVuSkin.h"
#include "tests/render/PeerProcess.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gfx::Point;
using render::LabelPlacer;
using render::LabelRecord;
using render::ScreenRecord;

const ScreenRecord phoneScreen{480, 800, 0};
constexpr uint16_t labelInnType = 0x2F01;
constexpr uint16_t fuelType = 0x2F02;
constexpr int32_t iconSide = 20;
constexpr int32_t alternateWidth = 28;

// Image 0 is a 20 x 20 icon, image 1 its 28 x 20 alternate; both opaque.
class SquarePictures final : public render::PointPictureSource {
public:
    // Pictures exist for a second index of 0; other values give an empty reference. A new image is
    // made on each call and adopt hands it to the returned reference, so nothing is kept here.
    ImageRef picture(int32_t first, int32_t second) const override
    {
        if (second != 0)
            return ImageRef();
        // Index 1 gives the 28 pixel width and other indices give 20. The difference lets a test
        // see from a rectangle's width which of the two images was used.
        const int32_t width = first == 1 ? alternateWidth : iconSide;
        CachedImage* image = new CachedImage(width, iconSide);
        image->canvas.bitmap().fillRect(gfx::Rect{0, 0, width, iconSide}, 0xFF3060C0);
        return ImageRef::adopt(image);
    }
};

// The two point rows are equal apart from the type, so a difference between inn and fuel labels
// comes from position and order, not from style. The literals join into one string, and each row
// needs its own line end.
const std::string pointLabelSections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                       "polylines\n2 2 0 0 solid 4 FF0000 1 00FF00 none\n"
                                       "points\n"
                                       "2F01 2F01 0 0 -1 -1 1 1 true true point 202020 FFFFFF\n"
                                       "2F02 2F02 0 0 -1 -1 1 1 true true point 202020 FFFFFF\n";

// Fixture with one style, view, canvas and painter for a test. Member order matters: the style is
// built from source, and the painter, declared last, is destroyed first, while the pictures, view,
// canvas and frame it was given still exist.
class PointLabelTest : public ::testing::Test {
protected:
    // The view gets its screen size and zoom before the first frame begins with it. A missing
    // style ends the set-up here, and the test body is then skipped.
    void SetUp() override
    {
        ASSERT_TRUE(style);
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
        painter.pointPictures = &pictures;
        startFrame();
    }
    // Replaces the frame context on the same pools and attaches the label placer again. Tests with
    // several cases call it at the top of each, since cells taken by one case would otherwise
    // decide the next. The selected object stays selected, which the callout tests rely on.
    void startFrame()
    {
        frame.reset();
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, style, phoneScreen);
        painter.prepare();
        painter.attachLabelPlacer();
    }
    // Inverse of mapToScreen up to rounding. Where a test needs the exact pixel, it sends the
    // result back through mapToScreen instead of trusting x and y.
    Point mapAt(int32_t x, int32_t y) const
    {
        gfx::Point out;
        view.screenToMap(x, y, out);
        return out;
    }
    LabelPlacer& placer() { return *painter.labelPlacer; }
    // Null when no label was recorded. The pointer leads into the labels list, so use it before
    // adding another label or starting a new frame.
    const LabelRecord* lastRecord() { return placer().labels.empty() ? nullptr : &placer().labels.back(); }
    // Takes the position in pixels and passes it on in map units, so a position outside the
    // screen, such as x = -40, can be given as well.
    void addPoi(uint16_t type, int32_t x, int32_t y, const char16_t* name, uint32_t id)
    {
        painter.addPoint(type, mapAt(x, y), name, nullptr, id, nullptr, 0);
    }

    StyleSource source;
    os::RefPtr<SkinStyle> style = dejaVuSkin(source, pointLabelSections);
    SquarePictures pictures;
    MapView view;
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{phoneScreen, nullptr, nullptr};
};

TEST(PointTypePriorityTest, RanksByPlaceInTheList)
{
    // Ranks are positions in a list and do not follow the type's numeric value: 0x0005 comes after
    // 0xF005, 26 against 17. A type that is not listed, such as 0x1234 or 0, gets 0xFFFF.
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x0100, 0}, {0x4100, 206}, {0x1234, 0xFFFF}, {0x2F01, 18}, {0x0005, 26}, {0xF005, 17}, {0, 0xFFFF}};
    for (const auto& [type, rank] : cases)
        EXPECT_EQ(render::pointTypePriority(type), rank) << std::hex << type;
}

TEST_F(PointLabelTest, StyleGivesIconsAndLabelFonts)
{
    const LabelStyle inn = pointLabelStyle(*style, labelInnType, view);
    EXPECT_EQ(inn.font, 14u);
    // The style row writes its colours as six hex digits, without alpha. The top byte must still
    // be non-zero here, or the text would be fully transparent.
    EXPECT_NE(inn.colour >> 24, 0u);
    PointImages images;
    pointImagesAt(*style, labelInnType, view, images);
    EXPECT_EQ(images.b, 0);
    EXPECT_EQ(images.c, 1);
}

// The icon is 20 wide and centred on the point, so x = 100 covers 90 to 110 and leaves room for
// text on the right. At x = 475 it reaches 485, past the width of 480, and gets no text; at y = 3
// its top is at -7 and the text goes below.
TEST_F(PointLabelTest, TextSidesFollowTheIconsPlaceOnScreen)
{
    struct Case {
        const char* what;
        int32_t x, y;
        bool hasText;
        bool right;
        bool below;
    };
    const Case cases[] = {
        {"inside with room right", 100, 300, true, true, false},
        {"inside near the right edge goes left", 440, 300, true, false, false},
        // Cut by the left edge: right only, even when the text would not fit.
        {"cut by the left edge", 5, 300, true, true, false},
        {"touching the right edge", 475, 300, false, false, false},
        {"top above the screen", 200, 3, true, false, true},
    };
    for (const Case& c : cases) {
        startFrame();
        addPoi(labelInnType, c.x, c.y, u"Harbour Inn of the Bay", 41);
        const LabelRecord* record = lastRecord();
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_TRUE(record->placed()) << c.what;
        // A negative textY marks a label whose text was not placed. The icon can still be placed,
        // so placed() is checked apart from the text.
        EXPECT_EQ(record->textY >= 0, c.hasText) << c.what;
        EXPECT_EQ(record->hasObject(), c.hasText) << c.what;
        if (!c.hasText)
            continue;
        const int32_t sx = record->screenX;
        if (c.below) {
            // With the gap 0 the text starts at the icon's vertical centre line.
            EXPECT_EQ(record->textX, sx) << c.what;
            EXPECT_GT(record->textY - record->textHeight(), record->screenY) << c.what;
        } else if (c.right) {
            // One pixel stays free between icon and text: with screenX 100 the icon ends at 110
            // and the text starts at 111.
            EXPECT_EQ(record->textX, sx + iconSide / 2 + 1) << c.what;
        } else {
            // The mirror case fixes the right end of the text: with screenX 440 it ends at 429,
            // whatever the width of the name.
            EXPECT_EQ(record->textX + record->textWidth, sx - iconSide / 2 - 1) << c.what;
        }
    }
}

TEST_F(PointLabelTest, OffScreenIconsAndMissingPicturesMakeNoRecord)
{
    // Both icons lie wholly outside: x = -40 covers -50 to -30, and y = 900 covers 890 to 910 on a
    // screen 800 high. A name does not save such a point; no record is made for it.
    addPoi(labelInnType, -40, 300, u"Far Inn", 1);
    addPoi(labelInnType, 200, 900, u"Low Inn", 2);
    EXPECT_TRUE(placer().labels.empty());
    // A type without a style falls back to the default image: none here, but its text
    // still makes a label.
    addPoi(0x1234, 200, 300, u"Something", 3);
    ASSERT_EQ(placer().labels.size(), 1u);
    EXPECT_EQ(placer().labels[0].rank, 0xFFFF);
    // Empty names and hidden texts keep only the icon.
    addPoi(labelInnType, 300, 500, u"", 4);
    EXPECT_FALSE(lastRecord()->hasObject());
}

TEST_F(PointLabelTest, AHeldRightSideLeavesTheLabelWithoutText)
{
    // A label of rank 0 holds the cells right of where the inn's text would go.
    bool free = false;
    LabelRecord holder;
    // Rank 0 stands before the inn's rank 18 in the priority list, so the inn has no claim to
    // these cells.
    holder.rank = 0;
    holder.objectId = 9;
    holder.flags = LabelRecord::placedFlag;
    placer().labels.push_back(holder);
    ASSERT_TRUE(placer().tryOccupy(1, 0, 60, 30, 150, 285, 0, true, free));
    // The icon covers 120 to 140 and its text would start at 141, so only the text meets the held
    // cells. There is room on the left, but a point this far from the right edge does not fall
    // back to that side.
    addPoi(labelInnType, 130, 300, u"Inn", 5);
    const LabelRecord* inn = lastRecord();
    ASSERT_NE(inn, nullptr);
    EXPECT_TRUE(inn->placed());
    EXPECT_FALSE(inn->hasObject());
    EXPECT_LT(inn->textY, 0);
}

// The first point sits at x = 100, with its icon from 90 to 110 and its text from 111. An icon at
// 170 covers 160 to 180, inside that text; one at 40 covers 30 to 50, so text to its right starts
// at 51 and runs on towards 90.
TEST_F(PointLabelTest, IconsAndTextsNeverCoverEachOther)
{
    // A first point with its text to the right, then a second point placed where its icon
    // or its text would fall on the first one's.
    struct Case {
        const char* what;
        int32_t x, y;
        bool secondIcon;
    };
    const Case cases[] = {
        // The icon would stand on the first text: the second point is left out whole.
        {"icon on the placed text", 170, 300, false},
        // The second text, left or right, would cover the first icon: it is left out, its
        // icon stays.
        {"text over the placed icon", 40, 300, true},
        {"clear of both", 300, 420, true},
    };
    for (const Case& c : cases) {
        startFrame();
        addPoi(labelInnType, 100, 300, u"Harbour Inn", 1);
        // Copied, not referenced: adding the second point can move the records in memory, and the
        // rectangles below need the first label as it was.
        const LabelRecord first = placer().labels.back();
        ASSERT_TRUE(first.placed() && first.hasObject()) << c.what;
        const size_t before = placer().labels.size();
        addPoi(fuelType, c.x, c.y, u"Fuel Station North", 2);
        const bool added = placer().labels.size() > before;
        EXPECT_EQ(added, c.secondIcon) << c.what;
        // The first label keeps its icon and its text.
        EXPECT_TRUE(placer().labels[0].placed()) << c.what;
        EXPECT_TRUE(placer().labels[0].hasObject()) << c.what;
        if (!added)
            continue;
        const LabelRecord& second = placer().labels.back();
        // For a point label textY is the bottom of the text, so the top is textY minus the height.
        const gfx::Rect firstText{first.textX, first.textY - first.textHeight(), first.textX + first.textWidth,
                                  first.textY};
        const gfx::Rect firstIcon{first.screenX - iconSide / 2, first.screenY - iconSide / 2,
                                  first.screenX + iconSide / 2, first.screenY + iconSide / 2};
        const gfx::Rect secondIcon{second.screenX - iconSide / 2, second.screenY - iconSide / 2,
                                   second.screenX + iconSide / 2, second.screenY + iconSide / 2};
        // Maximum edges are exclusive. An icon that ends at 110 and a text that starts at 110
        // touch without overlapping, and the strict comparisons let that pass.
        auto overlap = [](const gfx::Rect& a, const gfx::Rect& b) {
            return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
        };
        EXPECT_FALSE(overlap(secondIcon, firstText)) << c.what;
        // A second label may lose its text and still pass. The cases fix only whether a record is
        // made; the text is compared when there is one.
        if (second.hasObject()) {
            const gfx::Rect secondText{second.textX, second.textY - second.textHeight(),
                                       second.textX + second.textWidth, second.textY};
            EXPECT_FALSE(overlap(secondText, firstIcon)) << c.what;
            EXPECT_FALSE(overlap(secondText, firstText)) << c.what;
        }
    }
}

// The icon hits are filled by placeLabels, so it has to run before findIconAt. The expected
// rectangle is 20 pixels wide, the size of image 0 and not of the wider alternate.
TEST_F(PointLabelTest, TapsFindTheIconUnderTheFinger)
{
    addPoi(labelInnType, 200, 300, u"Inn", 1);
    addPoi(fuelType, 320, 500, u"Fuel", 2);
    painter.placeLabels();
    ASSERT_EQ(painter.iconHits.size(), 2u);
    const gfx::Rect inn = painter.iconHits[0].rect;
    const Point innAt = view.mapToScreen(mapAt(200, 300));
    EXPECT_EQ(inn, (gfx::Rect{innAt.x - 10, innAt.y - 10, innAt.x + 10, innAt.y + 10}));
    // A tap counts as a square reaching h pixels to each side. If the inn's icon ends at 210, a
    // tap at 210 + h has its left edge at 210 and misses, while one at 210 + h - 1 reaches 209 and
    // hits.
    const int32_t h = render::MapPainter::tapHalfSize();
    struct Case {
        Point tap;
        bool hit;
        uint16_t type;
    };
    const Case cases[] = {
        {innAt, true, labelInnType},
        {view.mapToScreen(mapAt(320, 500)), true, fuelType},
        // The tap square only touches the icon's edge: no hit; one pixel nearer hits.
        {{inn.maxX + h, innAt.y}, false, 0},
        {{inn.maxX + h - 1, innAt.y}, true, labelInnType},
        {{inn.minX - h, inn.minY - h}, false, 0},
        {{inn.minX - h + 1, inn.minY - h + 1}, true, labelInnType},
        {{50, 50}, false, 0},
    };
    for (const Case& c : cases) {
        uint16_t type = 0;
        Point at;
        uint8_t level = 0;
        EXPECT_EQ(painter.findIconAt(c.tap, type, at, level), c.hit) << c.tap.x << "," << c.tap.y;
        if (c.hit) {
            EXPECT_EQ(type, c.type);
            // The position handed back is the map point given to addPoint, not the tapped pixel or
            // a position worked out from the icon's rectangle.
            EXPECT_EQ(at, c.type == labelInnType ? mapAt(200, 300) : mapAt(320, 500));
        }
    }
}

TEST_F(PointLabelTest, TheSelectedObjectIsDrawnByItsCalloutOnly)
{
    const Point inn = mapAt(240, 400);
    addPoi(labelInnType, 240, 400, u"Inn", 1);
    painter.placeLabels();
    ASSERT_EQ(painter.iconHits.size(), 1u);
    // Selected after placeLabels, when the inn's icon is already among the hits; the callout takes
    // its rectangle from there.
    painter.selectObject(labelInnType, inn, 7, os::String(u"Inn"));
    gfx::Rect rect;
    ASSERT_TRUE(painter.selectedLabelRect(rect));
    EXPECT_EQ(rect, painter.iconHits[0].rect);

    // Adding 0.5 before the cast rounds to the nearest whole unit. With 0.4 metres to a unit, for
    // example, 2.5 becomes 3.
    const int32_t unitsPerMetre = int32_t(1.0 / metresPerMapUnit + 0.5);
    // A reported point is taken for the selected object when its name is equal and it lies near
    // enough: 15 metres away still matches, 30 metres does not. A match makes no label of its own,
    // as the callout already shows the object. Another name at the very same place does get a
    // label.
    struct Case {
        int32_t metresNorth;
        const char16_t* name;
        bool ownLabel;
    };
    const Case cases[] = {{15, u"Inn", false}, {30, u"Inn", true}, {0, u"Other Inn", true}, {0, u"Inn", false}};
    for (const Case& c : cases) {
        startFrame();
        const Point reported{inn.x, inn.y + c.metresNorth * unitsPerMetre};
        painter.addPoint(labelInnType, reported, c.name, nullptr, 1, nullptr, 0);
        EXPECT_EQ(placer().labels.size(), c.ownLabel ? 1u : 0u) << c.metresNorth;
        if (!c.ownLabel) {
            // On a match the selection moves to the newly reported position, so the callout
            // follows an object whose coordinates differ a little between reports.
            EXPECT_EQ((Point{placer().selectedX, placer().selectedY}), reported);
        }
        painter.placeLabels();
        // The callout's icon is drawn and tappable in every frame.
        uint16_t type = 0;
        Point at;
        uint8_t level = 0;
        // Read from the placer and not from inn, because a match may have just moved the
        // selection.
        const Point screenAt = view.mapToScreen(Point{placer().selectedX, placer().selectedY});
        ASSERT_TRUE(painter.findIconAt(screenAt, type, at, level)) << c.metresNorth;
        EXPECT_EQ(type, labelInnType);
        // Move the selection back for the next case.
        placer().selectedX = inn.x;
        placer().selectedY = inn.y;
    }

    // An object without a drawn icon is selected with an empty rectangle: no icon shown.
    painter.selectObject(fuelType, mapAt(10, 10), 0, os::String(u"Fuel"));
    EXPECT_FALSE(painter.selectedLabelRect(rect));
    painter.clearSelectedLabel();
    EXPECT_FALSE(placer().hasSelection());
}

// Calls reserveSelected directly, so the cells can be read before other labels are placed. The
// selection is made once and serves both frames.
TEST_F(PointLabelTest, TheCalloutNameStopsAtARoadName)
{
    const Point inn = mapAt(200, 400);
    painter.selectObject(labelInnType, inn, 0, os::String(u"Harbour Inn"));
    placer().reserveSelected(painter, false);
    ASSERT_GE(placer().nameY, 0);
    const uint32_t cell = placer().cellWidth;
    const uint32_t c0 = uint32_t(placer().nameX) / cell;
    // nameY is the lower edge of the name and lies just outside it. With cells of 10 and nameY
    // 420, pixel 419 gives row 41, the name's last row, while 420 would give the row below.
    const uint32_t r0 = uint32_t(placer().nameY - 1) / cell;
    EXPECT_EQ(placer().cellState(c0, r0), render::cellword::reserved);
    const uint32_t last = c0 + 3;

    startFrame();
    // Written straight into the grid of the new frame, before the callout reserves its cells. The
    // name takes cells from left to right, so this one, three to the right of its first, stops it
    // midway.
    placer().textGrid.at(last, r0) = render::cellword::make(render::cellword::roadName, 0);
    placer().reserveSelected(painter, false);
    // The name is not placed, but the cells reserved before the road name stay reserved.
    EXPECT_EQ(placer().nameY, -1);
    EXPECT_EQ(placer().cellState(c0, r0), render::cellword::reserved);
    EXPECT_EQ(placer().cellState(last, r0), render::cellword::roadName);
    // An icon of another point that runs into the callout is refused and marks the overlap.
    addPoi(fuelType, 205, 405, u"Fuel", 3);
    EXPECT_TRUE(placer().labels.empty());
    EXPECT_TRUE(placer().overlapped);
}

// The fuel point is added before the callout has reserved anything, so it gets a record at first
// and loses its place in placeLabels. Drawing the selection alone does no full placement, so the
// overlap mark must survive it. The next full placement has no fuel point and clears the mark.
TEST_F(PointLabelTest, TheSelectedOnlyDrawingKeepsTheLastOverlap)
{
    const Point inn = mapAt(240, 400);
    painter.selectObject(labelInnType, inn, 0, os::String(u"Inn"));
    // Another icon on the callout's cells: the full placement pushes it out and marks the
    // callout's overlap.
    addPoi(fuelType, 242, 402, u"Fuel", 2);
    ASSERT_EQ(placer().labels.size(), 1u);
    painter.placeLabels();
    EXPECT_TRUE(placer().overlapped);
    EXPECT_FALSE(placer().labels[0].placed());

    startFrame();
    painter.drawSelectedLabel();
    EXPECT_TRUE(placer().overlapped);
    startFrame();
    painter.placeLabels();
    EXPECT_FALSE(placer().overlapped);
}

// Works on a copy of the view, since the last check needs the fixture's flat one. The perspective
// is updated after the tilt is set, and the depression rows are read after that. Rows below the
// 18-degree row come back unchanged, and in a flat view -40 becomes 0 and 900 becomes 799, the
// last row of 800.
TEST_F(PointLabelTest, TiltedViewsPullFarIconsTowardsTheDepressionRow)
{
    MapView tilted = view;
    tilted.setTilt(portrait, 40);
    tilted.updatePerspective(portrait);
    ASSERT_TRUE(tilted.isTilted());
    const int32_t h = tilted.depressionRowY[3];
    ASSERT_GT(h, 3);
    // Starts below any expected row, so the first one passes the order check. For h = 90 the rows
    // must land from 59 to 90; the lower bound is one less than two thirds to allow for integer
    // rounding.
    int32_t previous = -1;
    for (int32_t y = 0; y < h; ++y) {
        const Point pulled = render::pointicons::iconTestPoint(tilted, 300, y, portrait);
        // Rows above the 18-degree row land between two thirds of it and the row itself,
        // in their order, and x comes towards the left edge by the same factor.
        EXPECT_GE(pulled.y, 2 * h / 3 - 1) << y;
        EXPECT_LE(pulled.y, h) << y;
        EXPECT_GE(pulled.y, previous) << y;
        EXPECT_LE(pulled.x, 300) << y;
        previous = pulled.y;
    }
    EXPECT_EQ(render::pointicons::iconTestPoint(tilted, 300, h + 5, portrait), (Point{300, h + 5}));
    // A flat view only clamps to the screen.
    EXPECT_EQ(render::pointicons::iconTestPoint(view, -40, 900, portrait), (Point{0, 799}));
}

// The line crosses the whole screen at y = 300 with a width of 12, so it covers about 294 to 306.
// Two columns far apart show that the cells between the ends are blocked too, and three rows
// further down the grid is still free.
TEST_F(PointLabelTest, DrawnLinesKeepTextsOff)
{
    const Point a = mapAt(0, 300), b = mapAt(479, 300);
    const gfx::MapPoint line[] = {{a.x, a.y, 0}, {b.x, b.y, 0}};
    painter.blockLabelsUnderLine(line, 2, 12);
    const uint32_t row = 300 / placer().cellHeight;
    EXPECT_EQ(placer().cellState(5, row), render::cellword::blocked);
    EXPECT_EQ(placer().cellState(30, row), render::cellword::blocked);
    EXPECT_EQ(placer().cellState(30, row + 3), render::cellword::free);
    // A line of one point blocks nothing.
    painter.blockLabelsUnderLine(line, 1, 12);
    // A null array must be turned away whatever the count says, before a point is read from it;
    // getting past this call is the check.
    painter.blockLabelsUnderLine(nullptr, 4, 12);
}

TEST_F(PointLabelTest, AnOffScreenSelectionReservesNothing)
{
    painter.selectObject(labelInnType, mapAt(-300, 400), 0, os::String(u"Inn"));
    painter.placeLabels();
    gfx::Rect rect;
    EXPECT_FALSE(painter.selectedLabelRect(rect));
    // Looks at the whole icon grid, because a selection left of the screen could wrongly be
    // clamped into an edge column. The assertion stops at the first reserved cell.
    for (uint32_t c = 0; c < placer().iconCols; ++c)
        for (uint32_t r = 0; r < placer().iconRows; ++r)
            ASSERT_NE(placer().iconCellState(c, r), render::cellword::reserved);
}

// The split index 1 cuts "A7" after its first character: "A" goes into the box and "7" is drawn to
// the right of it. The test finds both by their pixels.
TEST_F(PointLabelTest, RoadNumberSplitsDrawThePartAfterTheBox)
{
    render::LabelTextInfo info;
    info.numberKind = 2;
    info.splitIndex = 1;
    // Road points are given to addLineLabel in screen pixels, while area outlines are in map
    // units.
    const Point road[] = {{20, 400}, {460, 400}};
    const gfx::Rect wide{-100000000, -100000000, 100000000, 100000000};
    // Painted white before the labels are drawn, so a pixel of another colour must come from the
    // label.
    canvas.fill(0xFFFFFFFF);
    const LabelStyle numberStyle = pointLabelStyle(*style, labelInnType, view);
    placer().addLineLabel(view, nullptr, 1, 1, info, 77, 1, road, 2, wide, &numberStyle, u"A7");
    ASSERT_EQ(placer().labels.size(), 1u);
    EXPECT_EQ(placer().labels[0].kind, render::roadNumberLabel);
    painter.placeLabels();
    ASSERT_EQ(placer().drawnLabels().size(), 1u);
    const render::DrawnLabel drawn = placer().drawnLabels()[0];
    Font* font = style->fontClamped(14);
    const int32_t w1 = font->measureGlyphs(u"A", 1).width;
    const int32_t w2 = font->measureGlyphs(u"7", 1).width;
    const int32_t mx = int32_t(placer().marginX);
    // The box's background (colour 30 for kind 2) up to the box's right margin, the "7"
    // 2 margins right of the "A".
    const uint32_t background = uint32_t(style->colour(30)) | 0xFF000000u;
    bool boxSeen = false, afterSeen = false;
    // Glyph shapes are not known here, so each row of the line height is searched. One column
    // through the middle of "A" is enough for the box, since its background is filled; the "7"
    // needs its full width. With a width of 9 and a margin of 2, it starts at drawn.x + 13.
    for (int32_t y = drawn.y; y < drawn.y + font->lineHeight(); ++y) {
        boxSeen = boxSeen || canvas.bitmap().pixelRGB(drawn.x + w1 / 2, y) != 0xFFFFFFFFu;
        for (int32_t x = drawn.x + w1 + 2 * mx; x < drawn.x + w1 + 2 * mx + w2; ++x)
            afterSeen = afterSeen || canvas.bitmap().pixelRGB(x, y) != 0xFFFFFFFFu;
    }
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(afterSeen);
    // The box is bordered in black and filled with the kind's background.
    EXPECT_EQ(canvas.bitmap().pixelRGB(drawn.x - mx, drawn.y) | 0xFF000000u, 0xFF000000u);
    // The box begins one margin left of the text. Its first pixel column is the border and the
    // second already shows the fill. Alpha is forced to full on both sides, so only the colour
    // counts.
    EXPECT_EQ(canvas.bitmap().pixelRGB(drawn.x - mx + 1, drawn.y) | 0xFF000000u, background);
}

TEST_F(PointLabelTest, RoadNumbersSearchFromThePathsMiddle)
{
    const LabelStyle numberStyle = pointLabelStyle(*style, labelInnType, view);
    render::LabelTextInfo info;
    info.numberKind = 3;
    const gfx::Rect wide{-100000000, -100000000, 100000000, 100000000};
    // The middle of the path falls on its vertex (200, 400): no point is inserted and the
    // forward search starts with the segment that begins there.
    const Point road[] = {{100, 400}, {200, 400}, {300, 400}};
    Font* font = style->fontClamped(14);
    const int32_t tw = font->measureGlyphs(u"B 12", 4).width, th = font->measureGlyphs(u"B 12", 4).height;
    struct Case {
        bool blockForward;
        int32_t centreX;
    };
    // With nothing in the way the number is centred on the vertex at 200, where the second segment
    // begins. With that segment blocked, the search goes back to the first segment and settles on
    // its start, at 100.
    for (const Case c : {Case{false, 200}, Case{true, 100}}) {
        startFrame();
        if (c.blockForward) {
            // A drawn line over the second segment: the backward search walks the first
            // segment from its start.
            const Point line[] = {{200, 400}, {300, 400}};
            placer().blockPolyline(line, 2, 44);
        }
        placer().addLineLabel(view, nullptr, 1, 1, info, 5, 1, road, 3, wide, &numberStyle, u"B 12");
        painter.placeLabels();
        ASSERT_EQ(placer().drawnLabels().size(), 1u) << c.blockForward;
        // The drawn position is the top left corner of the text, so half the measured width is
        // taken off the centre: a width of 30 around 200 starts at 185.
        EXPECT_EQ(placer().drawnLabels()[0].x, c.centreX - tw / 2) << c.blockForward;
        EXPECT_EQ(placer().drawnLabels()[0].y, 400 - th / 2) << c.blockForward;
    }
}

// Pixel boxes of the placed texts and icons, as the placer took their cells.
struct PlacedBoxes {
    std::vector<gfx::Rect> texts;
    std::vector<gfx::Rect> icons;
};

// Rebuilds the boxes from the records, as the anchor depends on the kind of label: point texts
// keep their bottom edge in textY, area and free texts their top edge. Labels that were not placed
// are left out, and road numbers are not collected.
PlacedBoxes placedBoxes(const LabelPlacer& placer)
{
    PlacedBoxes out;
    for (const LabelRecord& r : placer.records()) {
        if (!r.placed())
            continue;
        if (r.kind == render::pointLabel) {
            const bool hasIcon = r.type == labelInnType || r.type == fuelType;
            // An icon whose centre lies just outside takes its cells as if it stood on the nearest
            // screen pixel: screenX -8 becomes 0, and the box runs from -10 to 10.
            const int32_t x = std::clamp<int32_t>(r.screenX, 0, 479), y = std::clamp<int32_t>(r.screenY, 0, 799);
            if (hasIcon)
                out.icons.push_back(gfx::Rect{x - iconSide / 2, y - iconSide / 2, x + iconSide / 2, y + iconSide / 2});
            if (r.hasObject() && r.textY >= 0)
                out.texts.push_back(gfx::Rect{r.textX, r.textY - r.textHeight(), r.textX + r.textWidth, r.textY});
        } else if ((r.kind == render::areaLabel && r.textY >= 0) || r.kind == render::textLabel) {
            // Free texts keep their position in screenX and screenY, area names in textX and
            // textY.
            const int32_t x = r.kind == render::textLabel ? r.screenX : r.textX;
            const int32_t y = r.kind == render::textLabel ? r.screenY : r.textY;
            out.texts.push_back(gfx::Rect{x, y, x + r.textWidth, y + r.textHeight()});
        }
    }
    return out;
}

// Boxes that only touch share no pixel: 0 to 20 and 20 to 40 are apart, as the maximum edge is
// exclusive.
bool shareAPixel(const gfx::Rect& a, const gfx::Rect& b)
{
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// Offers far more labels than the screen can hold, of four kinds, and checks that those placed
// stay clear of each other. The seed is printed on failure so that the scene can be run again.
TEST_F(PointLabelTest, ASeededSceneNeverOverlapsItsLabels)
{
    const uint16_t types[] = {labelInnType, fuelType, 0x0100, 0x4100, 0x1234};
    const std::u16string names[] = {u"Inn", u"Fuel", u"Harbour Master", u"W", u"Old Mill Museum"};
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        startFrame();
        // The ranges reach 30 pixels past the screen on each side, so the scene also has icons cut
        // by an edge and icons wholly outside. The standard does not fix how a distribution uses
        // the generator, so another library can produce another scene from the same seed.
        std::uniform_int_distribution<int32_t> xs(-30, 510), ys(-30, 830);
        for (uint32_t i = 0; i < 2000; ++i) {
            const uint32_t k = random() % 5;
            addPoi(types[k], xs(random), ys(random), names[random() % 5].c_str(), i);
        }
        render::LabelTextInfo info;
        info.numberKind = 1 + random() % 6;
        const gfx::Rect wide{-100000000, -100000000, 100000000, 100000000};
        const LabelStyle areaStyle = pointLabelStyle(*style, labelInnType, view);
        for (uint32_t i = 0; i < 500; ++i) {
            const Point road[] = {{xs(random), ys(random)}, {xs(random), ys(random)}, {xs(random), ys(random)}};
            // Line ids start at 10000 and area ids at 20000, clear of the point ids 0 to 1999.
            // Each area has its own id, which keeps the squares from being joined as pieces of one
            // lake.
            placer().addLineLabel(view, nullptr, 2, 2, info, 10000 + i, 1, road, 3, wide, &areaStyle, u"E45");
        }
        for (uint32_t i = 0; i < 40; ++i) {
            const Point c = mapAt(xs(random), ys(random));
            const int32_t r = 2000 + int32_t(random() % 20000);
            const Point square[] = {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}};
            placer().addAreaLabel(view, nullptr, 1, 1, 20000 + i, square, 4, false, areaStyle, portrait, u"Lake");
        }
        for (uint32_t i = 0; i < 50; ++i)
            placer().addTextLabel(xs(random), ys(random), u"Waypoint", 1);
        painter.placeLabels();
        const PlacedBoxes boxes = placedBoxes(placer());
        // Without these lower bounds a placer that places nothing would pass the overlap check.
        ASSERT_GT(boxes.texts.size(), 20u);
        ASSERT_GT(boxes.icons.size(), 50u);
        // Road numbers were placed and areas recorded (their names rarely find room in a
        // screen this full: they come after the point texts).
        bool roadNumber = false, areaRecord = false;
        for (const render::DrawnLabel& drawn : placer().drawnLabels())
            roadNumber = roadNumber || drawn.kind == render::roadNumberLabel;
        for (const LabelRecord& record : placer().records())
            areaRecord = areaRecord || record.kind == render::areaLabel;
        EXPECT_TRUE(roadNumber) << seed;
        EXPECT_TRUE(areaRecord) << seed;
        // Texts are compared with texts and icons with icons. Starting j after i visits each pair
        // once and keeps a box from being compared with itself.
        for (const std::vector<gfx::Rect>* list : {&boxes.texts, &boxes.icons})
            for (size_t i = 0; i < list->size(); ++i)
                for (size_t j = i + 1; j < list->size(); ++j)
                    ASSERT_FALSE(shareAPixel((*list)[i], (*list)[j]))
                        << "seed " << seed << ": " << (*list)[i].minX << "," << (*list)[i].minY << " and "
                        << (*list)[j].minX << "," << (*list)[j].minY;
    }
}

TEST_F(PointLabelTest, AnAreaNameStandsOnceAtTheCentreOfItsPieces)
{
    const LabelStyle areaStyle = pointLabelStyle(*style, labelInnType, view);
    const Point a = mapAt(100, 300), b = mapAt(380, 500);
    // Two pieces of one lake, cut at a vertical line, and a second copy of its name far off.
    const int32_t cut = (a.x + b.x) / 2;
    // The pieces meet along the cut. The whole rectangle is centred at 240, 400 on the screen,
    // while the pieces alone are centred at x = 170 and 310, so a name at 240 shows that they were
    // treated as one.
    const Point left[] = {{a.x, b.y}, {cut, b.y}, {cut, a.y}, {a.x, a.y}};
    const Point right[] = {{cut, a.y}, {cut, b.y}, {b.x, b.y}, {b.x, a.y}};
    placer().addAreaLabel(view, nullptr, 1, 1, 900, left, 4, false, areaStyle, portrait, u"Lake");
    placer().addAreaLabel(view, nullptr, 1, 1, 900, right, 4, false, areaStyle, portrait, u"Lake");
    // Both calls use the id 900, so the second adds its outline to the existing record and does
    // not make a new one.
    ASSERT_EQ(placer().records().size(), 1u);
    painter.placeLabels();
    ASSERT_EQ(placer().drawnLabels().size(), 1u);
    const LabelRecord& lake = placer().records()[0];
    const Point centre = view.mapToScreen(Point{(a.x + b.x) / 2, (a.y + b.y) / 2});
    // Half the width and the conversion to pixels are both rounded, so one pixel of difference is
    // allowed.
    EXPECT_LE(std::abs(lake.textX + lake.textWidth / 2 - centre.x), 1);
    EXPECT_LE(std::abs(lake.textY + lake.textHeight() / 2 - centre.y), 1);
    EXPECT_EQ(placer().cellState(uint32_t(centre.x) / placer().cellWidth, uint32_t(centre.y) / placer().cellHeight),
              render::cellword::text);

    // Outlines of two points, or of no text, make nothing.
    startFrame();
    placer().addAreaLabel(view, nullptr, 1, 1, 901, left, 2, false, areaStyle, portrait, u"Lake");
    placer().addAreaLabel(view, nullptr, 1, 0, 902, left, 4, false, areaStyle, portrait, u"Lake");
    placer().addAreaLabel(view, nullptr, 1, 1, 903, left, 4, false, areaStyle, portrait, u"");
    EXPECT_TRUE(placer().records().empty());
}

// Touching pieces of one lake, cut on a grid, against GEOS: the merged pieces cover the
// union of the pieces given, and the name stands once at the union's centroid.
TEST_F(PointLabelTest, MergedAreaPiecesMatchTheUnionOfThePieces)
{
    // Each input line is "in" or "out" followed by x y pairs of one ring. The answer is a single
    // line: the area covered by just one of the two unions, the centroid of the given pieces, and
    // 1 if the merged rings are all valid. An area of 0 means that both cover the same ground.
    const std::string script = R"(
import sys
from shapely.geometry import Polygon
from shapely.ops import unary_union
given, merged = [], []
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    xs = [int(w) for w in words[1:]]
    ring = list(zip(xs[0::2], xs[1::2]))
    (given if words[0] == "in" else merged).append(Polygon(ring))
a, b = unary_union(given), unary_union(merged)
valid = all(p.is_valid for p in merged)
print("%.3f %.3f %.3f %d" % (a.symmetric_difference(b).area, a.centroid.x, a.centroid.y, 1 if valid else 0))
)";
    const LabelStyle areaStyle = pointLabelStyle(*style, labelInnType, view);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        startFrame();
        std::mt19937 random(seed);
        // Steps are 30 to 89 pixels across and 30 to 109 down, so the last edges are at most 448
        // and 668 and the whole grid stays on the 480 x 800 screen.
        std::vector<int32_t> xs{60}, ys{150};
        while (xs.back() < 360)
            xs.push_back(xs.back() + 30 + int32_t(random() % 60));
        while (ys.back() < 560)
            ys.push_back(ys.back() + 30 + int32_t(random() % 80));
        std::ostringstream input;
        // The run of rows in the previous column, with high exclusive. It starts as the full
        // height, so the first column is not limited.
        int32_t low = 0, high = int32_t(ys.size()) - 1;
        for (size_t c = 0; c + 1 < xs.size(); ++c) {
            // Each column a run of rows that overlaps the previous column's run: no holes.
            const int32_t newLow = std::min<int32_t>(high - 1, int32_t(random() % uint32_t(high)));
            // The new run starts below the old high and ends above the old low, so the two share
            // at least one row. With an old run of 1 to 4, a new low of 3 forces a new high of at
            // least 4, and row 3 is common.
            const int32_t newHigh = std::max<int32_t>(newLow + 1, low + 1 + int32_t(random() % uint32_t(ys.size() - 1 - low)));
            low = newLow;
            high = std::min<int32_t>(newHigh, int32_t(ys.size()) - 1);
            for (int32_t r = low; r < high; ++r) {
                const Point a = mapAt(xs[c], ys[size_t(r)]), b = mapAt(xs[c + 1], ys[size_t(r) + 1]);
                std::vector<Point> cell = {{a.x, b.y}, {b.x, b.y}, {b.x, a.y}, {a.x, a.y}};
                // Half of the cells are turned round, and each starts at a random corner, so
                // merging must not depend on the direction or the first point of an outline.
                if (random() % 2)
                    std::reverse(cell.begin(), cell.end());
                std::rotate(cell.begin(), cell.begin() + random() % 4, cell.end());
                placer().addAreaLabel(view, nullptr, 1, 1, 500, cell.data(), 4, false, areaStyle, portrait, u"Lake");
                input << "in";
                for (const Point& p : cell)
                    input << " " << p.x << " " << p.y;
                input << "\n";
            }
        }
        // All cells carry the id 500, so there is one record however many pieces were added.
        ASSERT_EQ(placer().records().size(), 1u) << seed;
        painter.placeLabels();
        const render::AreaLabelStore& store = placer().areaStore();
        for (uint32_t i = 0; i < store.pieceCount(); ++i) {
            input << "out";
            for (const Point& p : store.piece(i).points)
                input << " " << p.x << " " << p.y;
            input << "\n";
        }
        std::istringstream answer(runPythonPeer(script, input.str()));
        // Values that can't come from a real answer, such as a difference of -1, stand here until
        // the read succeeds; an empty reply fails the assertion below.
        double difference = -1, cx = 0, cy = 0;
        int valid = 0;
        ASSERT_TRUE(answer >> difference >> cx >> cy >> valid) << "the GEOS peer did not answer";
        // In square map units: up to one unit of area may differ.
        EXPECT_LE(difference, 1.0) << seed;
        EXPECT_EQ(valid, 1) << seed;
        ASSERT_EQ(placer().drawnLabels().size(), 1u) << seed;
        // The name is compared with the union's centroid when the cells were joined into a single
        // piece. If several remain, only the area, the validity and the single drawn name are
        // checked.
        if (store.pieceCount() == 1) {
            const LabelRecord& lake = placer().records()[0];
            const Point centre = view.mapToScreen(Point{int32_t(std::lround(cx)), int32_t(std::lround(cy))});
            EXPECT_LE(std::abs(lake.textX + lake.textWidth / 2 - centre.x), 1) << seed;
            EXPECT_LE(std::abs(lake.textY + lake.textHeight() / 2 - centre.y), 1) << seed;
        }
    }
}

}  // namespace

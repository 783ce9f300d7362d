/*
 * Checks how the text of a skin style becomes lookup tables and what those tables answer for a
 * type, a kind and a view. StyleFromText puts the sections together, parses them and owns the
 * resulting style. The tests then look up records by key, let the view's zoom pick a level and
 * compare the evaluated colours, widths, images and fonts. Lookups store state in the style, such
 * as the current level, evaluated widths and line profiles, so the order of calls within a test
 * matters. The last test uses overlapping ranges and out-of-range numbers.
 */
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Starts every style text built here. Keyword lines follow directly after it and come before the
// polygons section.
const std::string styleHeader = "Kestrun Skin Version 1.8\n";

// A style from the three sections' lines; the last section's lines follow "points".
class StyleFromText {
public:
    // The defaults supply one plain line for polylines and points, so a test spells out just the
    // section it examines. The tail is appended after the points lines.
    explicit StyleFromText(const std::string& polygons, const std::string& polylines = "1 1 0 0 solid 1 000000 0 none none\n",
                           const std::string& points = "1 1 -1 -1 -1 -1 -1 -1 true true none\n",
                           const std::string& keywords = "", const std::string& tail = "")
    {
        // The source is filled before the parse, since SkinStyle::parse receives it together with
        // the reader.
        for (int32_t n : {0, 1, 2, 3})
            source.numbers.push_back(n);
        m_text = styleHeader + keywords + "polygons\n" + polygons + "polylines\n" + polylines + "points\n" + points + tail;
        // The reader gets raw pointers into m_text, so the text must be complete by now and must
        // not change while parse runs.
        SkinStyleReader reader(m_text.data(), m_text.data() + m_text.size());
        // Gives null when the text is refused, which is why the tests assert on style before they
        // use it.
        style = SkinStyle::parse(reader, source);
    }
    // Releases the style in the destructor's body, which runs before the members are destroyed, so
    // source and m_text still exist at that moment.
    ~StyleFromText()
    {
        if (style)
            style->release();
    }
    // A copy would hold the same style pointer, and both destructors would release it.
    StyleFromText(const StyleFromText&) = delete;
    StyleFromText& operator=(const StyleFromText&) = delete;

    StyleSource source;
    SkinStyle* style = nullptr;

private:
    std::string m_text;
};

const std::string onePolygon = "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n";

// A portrait view at the given zoom, with the centre and rotation left as a new MapView has them.
// As the style lookups depend on zoom and tilt, those are the parameters; 90 means untilted.
MapView styleViewAt(float zoom, int32_t tilt = 90)
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), zoom, 0);
    if (tilt != 90)
        view.setTilt(portrait, tilt);
    return view;
}

// The key is the type combined with the kind shifted up by 12 bits, cut to 16 bits. Kind 2 with
// type 0x0A05 gives 0x2000 | 0x0A05 = 0x2A05, the same key as type 0x2A05 with kind 0. The bits
// are merged and not added: 0xFFFF with kind 0xFFFF stays 0xFFFF. Kind 0x10 shifts to 0x10000 and
// drops out altogether.
TEST(StyleKeyTest, KindsShareKeysWithHigherTypes)
{
    EXPECT_EQ(styleKey(0x2A05, 0), 0x2A05);
    EXPECT_EQ(styleKey(0x0A05, 2), 0x2A05);
    EXPECT_EQ(styleKey(0xFFFF, 0xFFFF), 0xFFFF);
    EXPECT_EQ(styleKey(0x10005, 0x10), 0x0005);
    // The four leading numbers are the first and last type and the first and last kind, in
    // hexadecimal without a prefix.
    StyleFromText text(onePolygon, "A05 A05 2 2 solid 1 FF0000 0 none none\n");
    ASSERT_NE(text.style, nullptr);
    EXPECT_EQ(text.style->polylineStyles.find(0x2A05), &text.style->data().polylines[0]);
    EXPECT_TRUE(text.style->hasLineStyle(styleKey(0x0A05, 2)));
    // Without its kind the type is a different key, 0x0A05, which no line names.
    EXPECT_FALSE(text.style->hasLineStyle(0x0A05));
}

TEST(ObjectStyleTableTest, RepeatedRangesBecomeZoomLevels)
{
    // Two variants of type 1: the first up to level 10, the second beyond. A line that
    // starts inside the range of type 2-3 and goes on to 5 keeps 4 and 5 and adds its
    // style to the record of 2-3.
    StyleFromText text(onePolygon,
                       "1 1 0 0 solid 1 FF0000 0 none none 000000 10\n"
                       "1 1 0 0 solid 3 00FF00 0 none none\n"
                       "2 3 0 0 solid 1 0000FF 0 none none\n"
                       "3 5 0 0 solid 1 FFFF00 0 none none\n"
                       "1 1 0 0 solid 5 FF00FF 0 none none\n");
    ASSERT_NE(text.style, nullptr);
    SkinStyle& style = *text.style;
    const os::Vector<PolylineStyle>& records = style.data().polylines;
    // Each line keeps a record of its own, even if its keys belong to an earlier one; such a line
    // adds its style there as a level.
    ASSERT_EQ(records.size(), 5u);
    ASSERT_EQ(records[0].levels.size(), 3u);
    // The limit comes from the last number on the first line. The other lines give none.
    EXPECT_EQ(records[0].levels[0].maxLevel, 10);
    EXPECT_EQ(records[0].levels[1].colourA, 0xFF00FF00u);
    EXPECT_TRUE(records[1].levels.empty());
    ASSERT_EQ(records[2].levels.size(), 2u);
    EXPECT_EQ(records[2].levels[1].colourA, 0xFFFFFF00u);
    ASSERT_EQ(records[3].levels.size(), 1u);
    EXPECT_TRUE(records[4].levels.empty());
    EXPECT_EQ(style.polylineStyles.find(2), &records[2]);
    EXPECT_EQ(style.polylineStyles.find(3), &records[2]);
    EXPECT_EQ(style.polylineStyles.find(4), &records[3]);
    EXPECT_EQ(style.polylineStyles.find(5), &records[3]);
    EXPECT_EQ(style.polylineStyles.find(6), nullptr);
    // Only the block of keys 0-255 is made.
    EXPECT_EQ(style.polylineStyles.blockCount(), 1u);

    struct Case {
        float zoom;
        Colour colour;
    };
    // Levels without a maximum never end a range: from 10 on the last level applies.
    const Case cases[] = {{0.0f, 0xFFFF0000}, {9.0f, 0xFFFF0000}, {8.5f, 0xFFFF0000},
                          {10.0f, 0xFFFF00FF}, {28.0f, 0xFFFF00FF}, {3.0f, 0xFFFF0000}};
    // The limit of 10 is exclusive: zoom 9.0 still takes the first level, 10.0 does not. Beyond it
    // the last level, magenta, applies, and the green one between them is passed over.
    for (const Case& c : cases) {
        MapView view = styleViewAt(c.zoom);
        PolylineStyleLevel* level = lineStyle(style.polylineStyles, 1, view);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->colourA, c.colour) << c.zoom;
        // lineStyle does more than find the level: it also fills the evaluated values for the
        // view, which are what drawing would use.
        EXPECT_EQ(level->evaluated.colourA, c.colour);
    }
}

TEST(ObjectStyleTableTest, WholeKeySpaceAndReversedRanges)
{
    // Every kind over every type: the walk stops once all 65,536 keys are named; a later
    // line over the same keys becomes a level. A last value below the first is the first.
    StyleFromText text(onePolygon,
                       "0 FFFF 0 FFFF solid 1 FF0000 0 none none\n"
                       "0 FFFF 0 FFFF solid 2 00FF00 0 none none\n",
                       "1 1 -1 -1 -1 -1 -1 -1 true true none\n");
    ASSERT_NE(text.style, nullptr);
    const os::Vector<PolylineStyle>& records = text.style->data().polylines;
    // 65,536 keys in blocks of 256 make 256 blocks, so the whole table is allocated.
    EXPECT_EQ(text.style->polylineStyles.blockCount(), 256u);
    EXPECT_EQ(records[0].levels.size(), 2u);
    for (uint32_t key : {0u, 0x1234u, 0xFFFFu})
        EXPECT_EQ(text.style->polylineStyles.find(uint16_t(key)), &records[0]);

    StyleFromText reversed(onePolygon, "9 3 4 1 solid 1 FF0000 0 none none\n");
    ASSERT_NE(reversed.style, nullptr);
    // Types 9 to 3 shrink to 9 and kinds 4 to 1 shrink to 4, which leaves the single key 0x4009.
    // Neither the type below it nor the kind below it may be found.
    EXPECT_NE(reversed.style->polylineStyles.find(styleKey(9, 4)), nullptr);
    EXPECT_EQ(reversed.style->polylineStyles.find(styleKey(8, 4)), nullptr);
    EXPECT_EQ(reversed.style->polylineStyles.find(styleKey(9, 3)), nullptr);
}

TEST(ObjectStyleTableTest, CommaListsGiveOneRecordPerType)
{
    StyleFromText text(onePolygon, "1 1 0 0 solid 1 000000 0 none none\n",
                       "2a00,2a01,2a05 -1 -1 -1 -1 -1 -1 true true none\n");
    ASSERT_NE(text.style, nullptr);
    const os::Vector<PointStyle>& points = text.style->data().points;
    // Three listed types on one line make three records, so a position in points does not match a
    // line of the text.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2].typeFirst, 0x2A05);
    for (uint16_t type : {0x2A00, 0x2A01, 0x2A05})
        EXPECT_NE(text.style->pointStyles.find(type), nullptr) << type;
    EXPECT_EQ(text.style->pointStyles.find(0x2A02), nullptr);
    // The point table uses the same keys as the line table, so kind 2 with 0x0A05 finds the record
    // of 0x2A05.
    EXPECT_EQ(text.style->pointStyles.find(styleKey(0x0A05, 2)), text.style->pointStyles.find(0x2A05));
}

TEST(ObjectStyleTableTest, WidthModes)
{
    MapView view = styleViewAt(3.0f);
    int32_t tenMetres = view.metresToPixels(10.0f);
    // The cases below need this: with both modes the larger width wins, so the 2 pixels have to
    // lose against ten metres while 200 pixels win.
    ASSERT_GT(tenMetres, 3);
    struct Case {
        WidthSpec width;
        int32_t pixels;
    };
    // A width of 0 pixels stays 0, while 0 metres still gives 1. An unknown mode, here 0 or 9,
    // ignores both numbers and gives 1.
    const Case cases[] = {
        {{3, 0, WidthSpec::pixelMode}, 3},       {{0, 0, WidthSpec::pixelMode}, 0},
        {{0, 10, WidthSpec::metreMode}, tenMetres}, {{0, 0, WidthSpec::metreMode}, 1},
        {{2, 10, WidthSpec::bothModes}, tenMetres}, {{200, 10, WidthSpec::bothModes}, 200},
        {{7, 7, 0}, 1},                          {{7, 7, 9}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluateWidth(view, c.width), c.pixels) << int(c.width.mode) << " " << int(c.width.pixels);

    // The same zoom twice is served from the cache; another zoom evaluates again.
    StyleFromText text(onePolygon, "1 1 0 0 solid 10m FF0000 0 none none\n");
    ASSERT_NE(text.style, nullptr);
    PolylineStyleLevel* level = lineStyle(text.style->polylineStyles, 1, view);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->evaluated.pixelWidthA, tenMetres);
    // Plants a value that no evaluation would produce. If the second lookup at the same zoom still
    // returns -7, it did not compute the width again.
    level->evaluated.pixelWidthA = -7;
    EXPECT_EQ(lineStyle(text.style->polylineStyles, 1, view)->evaluated.pixelWidthA, -7);
    MapView finer = styleViewAt(1.0f);
    // At another zoom the planted value must be gone, replaced by the width for the finer view.
    // The check after it makes sure that the two widths really differ.
    EXPECT_EQ(lineStyle(text.style->polylineStyles, 1, finer)->evaluated.pixelWidthA, finer.metresToPixels(10.0f));
    EXPECT_GT(finer.metresToPixels(10.0f), tenMetres);
}

TEST(ObjectStyleTableTest, FillPatterns)
{
    // The third number is the fill pattern: 254 draws nothing, 255 fills with the first colour,
    // and 7 asks for a brush that this style does not have.
    StyleFromText text("1 1 254 C0C0C0 000000 000000 000000 FFFFFF\n2 2 255 C0C0C0 000000 000000 000000 FFFFFF\n"
                       "3 3 7 C0C0C0 000000 000000 000000 FFFFFF\n");
    ASSERT_NE(text.style, nullptr);
    SkinStyle& style = *text.style;
    PolygonStyleLevel* none = polygonStyle(style.polygonStyles, 1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->fill.kind, FillSpec::none);
    PolygonStyleLevel* solid = polygonStyle(style.polygonStyles, 2);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->fill.kind, FillSpec::solid);
    EXPECT_EQ(solid->fill.colour, 0xFFC0C0C0u);
    // A brush without brushes: no level, and no fill is kept; the next lookup tries again.
    EXPECT_EQ(polygonStyle(style.polygonStyles, 3), nullptr);
    // A failed preparation leaves no mark in the record. The two calls after it show that asking
    // again keeps giving null, and not a half-made fill.
    EXPECT_EQ(style.data().polygons[2].prepared, 0u);
    EXPECT_EQ(polygonLevelFor(style.polygonStyles, 3, styleViewAt(5.0f)), nullptr);
    EXPECT_EQ(polygonLevelFor(style.polygonStyles, 3, styleViewAt(5.0f)), nullptr);
    // The two colour lookups differ in their fall-back. areaColour gives the default area colour
    // for a missing brush and for the empty pattern, while areaFillColour gives 0 for a type
    // without a style.
    EXPECT_EQ(areaColour(style, 3), style.defaultAreaFill.colour);
    EXPECT_EQ(areaColour(style, 2), 0xFFC0C0C0u);
    EXPECT_EQ(areaColour(style, 1), style.defaultAreaFill.colour);
    EXPECT_EQ(areaFillColour(style, 2, styleViewAt(5.0f)), 0xFFC0C0C0u);
    EXPECT_EQ(areaFillColour(style, 99, styleViewAt(5.0f)), 0u);
}

TEST(ObjectStyleTableTest, ManoeuvreLineAndRouteWidths)
{
    StyleFromText text(onePolygon,
                       "111 111 0 0 solid 4 FF0000 1 00FF00 none\n"
                       "111 111 1 1 solid 2 FF0000 0 none none\n",
                       "1 1 -1 -1 -1 -1 -1 -1 true true none\n",
                       "RouteManeuverColor1 112233 3\nRouteManeuverColor2 445566 5\n");
    ASSERT_NE(text.style, nullptr);
    SkinStyle& style = *text.style;
    MapView view = styleViewAt(4.0f);
    PolylineStyleLevel* line = objectStyle(style, view, 304, 0);
    ASSERT_EQ(line, &style.routeManeuverLineStyle);
    EXPECT_EQ(line->evaluated.pixelWidthB, 3);
    // The core is 5 pixels wide and the outline adds 3 on both sides, so the total is 5 + 2 * 3 =
    // 11. Colour and width of the outline come from the first keyword line and those of the core
    // from the second.
    EXPECT_EQ(line->evaluated.pixelWidthA, 5 + 2 * 3);
    EXPECT_EQ(line->evaluated.colourA, 0xFF445566u);
    EXPECT_EQ(line->evaluated.colourB, 0xFF112233u);
    EXPECT_EQ(lineWidthFor(style, view, 304, 0), 11);
    // 0x111 = 273: types 277-287 without a style of their own take it, kind by kind.
    EXPECT_EQ(lineWidthFor(style, view, 273, 0), 6);
    // Type 280 has no line in the text and borrows the one of 273: 4 pixels plus an outline of 1
    // on both sides is 6. For kind 1 the borrowed line has no outline, so its width is 2.
    EXPECT_EQ(lineWidthFor(style, view, 280, 0), 6);
    EXPECT_EQ(lineWidthFor(style, view, 280, 1), 2);
    EXPECT_EQ(lineWidthFor(style, view, 287, 1), 2);
    // 288 is just past the borrowing range and has no style, so its width is 0.
    EXPECT_EQ(lineWidthFor(style, view, 288, 0), 0);
    EXPECT_EQ(lineWidthFor(style, view, 65535, 0), 0);
    // The route's colours are those of the 0x111 line, the red core and the green casing.
    EXPECT_EQ(routeLineColour(style), 0xFFFF0000u);
    EXPECT_EQ(routeLineCasingColour(style), 0xFF00FF00u);
    EXPECT_EQ(colourWidth(style, view, 14), 3u);
    EXPECT_EQ(colourWidth(style, view, 500), 0u);
}

// b is the full extent, a the position in it. With b = 100 the shares put the borders at 10 and 10
// + 20 = 30: level 6 becomes 12 at position 9, 11 from 10 to 29, and stays 6 from 30 on. In the
// last part the result is held between 0 and 9, so level 10 gives 9 and level -3 gives 0. An
// extent of zero or less has no parts and the level comes back as it was.
TEST(ObjectStyleTableTest, DepthLevelRule)
{
    StyleFromText text(onePolygon);
    ASSERT_NE(text.style, nullptr);
    struct Case {
        int32_t b, a, level, result;
    };
    // Portrait screen (no layout: not wider than high): shares 10, 20, 70.
    const Case cases[] = {{100, 5, 5, 11},  {100, 25, 5, 11}, {100, 50, 5, 5},  {100, 9, 6, 12},
                          {100, 10, 6, 11}, {100, 29, 6, 11}, {100, 30, 6, 6},  {100, 99, 10, 9},
                          {0, 50, 5, 5},    {-10, 5, 5, 5},   {100, -5, 3, 11}, {100, 50, -3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(depthLevel(*text.style, c.b, c.a, c.level), c.result) << c.b << " " << c.a << " " << c.level;
}

TEST(StyleLookupTest, RoadClasses)
{
    // Starts below zero and runs well past the highest road type, so negative and large numbers
    // must be refused as well. Types 7, 22, 26, 27 and 72 are road-like without being roads.
    for (int32_t t = -5; t < 400; ++t) {
        bool road = (t >= 0 && t <= 6) || (t >= 8 && t <= 12) || t == 66 || t == 67 || t == 73;
        EXPECT_EQ(isRoadType(t), road) << t;
        EXPECT_EQ(isRoadLikeType(t), road || t == 7 || t == 22 || t == 26 || t == 27 || t == 72) << t;
    }
    // The ranks 1 to 19 are all different, and 0 is the answer for types without one, such as 13
    // and -1. Type 0 is a road with rank 16, so a type of 0 must not be confused with a rank of 0.
    const std::pair<int32_t, int32_t> ranks[] = {{72, 1}, {10, 2}, {66, 3}, {7, 4},  {6, 5},   {5, 6},  {2, 7},
                                                 {3, 8},  {11, 9}, {4, 10}, {1, 11}, {8, 12},  {9, 13}, {12, 14},
                                                 {67, 15}, {0, 16}, {73, 17}, {26, 18}, {27, 19}, {13, 0}, {-1, 0}};
    for (const auto& [type, rank] : ranks)
        EXPECT_EQ(roadTypeRank(type), rank) << type;
    EXPECT_TRUE(isSpecialPointType(19));
    EXPECT_FALSE(isSpecialPointType(112));
}

TEST(StyleLookupTest, LineProfilesAreCachedPerLevel)
{
    StyleFromText text(onePolygon,
                       "1 1 0 0 solid 3 FF0000/00FF00/0000FF 1 111111 none 000000 10\n"
                       "1 1 0 0 solid 3 FFFF00/00FF00/0000FF 1 111111 none\n"
                       "2 2 0 0 solid 3 880000/008800/000088 0 none none\n"
                       "3 3 0 0 solid 3 FF0000 0 none none\n");
    ASSERT_NE(text.style, nullptr);
    SkinStyle& style = *text.style;
    // A profile needs several colours separated by slashes. Type 3 has a single colour and type 9
    // has no style, so both give null.
    EXPECT_EQ(lineProfile(style, 3), nullptr);
    EXPECT_EQ(lineProfile(style, 9), nullptr);
    MapView near = styleViewAt(2.0f);
    // This call has to come first: lineProfile takes no view and works on the level that the last
    // lineStyle call selected for the type.
    ASSERT_NE(lineStyle(style.polylineStyles, 1, near), nullptr);
    const LineProfile* first = lineProfile(style, 1);
    ASSERT_NE(first, nullptr);
    // The same pointer means that the profile came from the cache; lineProfiles holds a single
    // entry after both calls.
    EXPECT_EQ(lineProfile(style, 1), first);
    // The ramp begins with the third colour of the line, 0000FF. The split 0x5555 is 21845, a
    // third of 65535, which fits an outline of 1 on a width of 3.
    EXPECT_EQ(first->ramp.firstColor, 0xFF0000FFu);
    EXPECT_EQ(first->ramp.split, 0x5555u);
    EXPECT_EQ(style.lineProfiles.size(), 1u);
    MapView far = styleViewAt(12.0f);
    // Zoom 12 is past the first level's limit of 10, so this moves type 1 to its second level. The
    // next lineProfile call then builds a second entry and keeps the first.
    lineStyle(style.polylineStyles, 1, far);
    const LineProfile* second = lineProfile(style, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->levelIndex, 1u);
    EXPECT_EQ(style.lineProfiles.size(), 2u);

    // Pairs: type 2 has no outline, so it cannot lead a pair; flip reverses both ramps.
    EXPECT_EQ(lineProfilePair(style, 2, 1, false), nullptr);
    const LineProfilePair* pair = lineProfilePair(style, 1, 2, false);
    const LineProfilePair* flipped = lineProfilePair(style, 1, 2, true);
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(flipped, nullptr);
    // The direction is part of what identifies a pair: both versions are kept side by side, and
    // asking for the flipped one again returns the same object.
    EXPECT_NE(pair, flipped);
    EXPECT_EQ(lineProfilePair(style, 1, 2, true), flipped);
    EXPECT_EQ(pair->ramp.firstColor, 0xFF0000FFu);
    // Unflipped, the ramp starts with the third colour; flipped, it starts with the second,
    // 00FF00. The ramp of type 2 turns round in the same way, from 000088 to 008800.
    EXPECT_EQ(flipped->ramp.firstColor, 0xFF00FF00u);
    EXPECT_EQ(pair->ramp.secondFirstColor, 0xFF000088u);
    EXPECT_EQ(flipped->ramp.secondFirstColor, 0xFF008800u);
    // Reversing a ramp mirrors its split: 65535 - 21845 = 43690.
    EXPECT_EQ(flipped->ramp.split, 65535u - 0x5555u);
}

TEST(StyleLookupTest, PointImagesAndLabels)
{
    StyleFromText text(onePolygon, "1 1 0 0 solid 1 000000 0 none none\n",
                       "5 5 0 1 -1 -1 2 3 true false small 112233 445566 true 10\n"
                       "5 5 1 1 -1 -1 -1 -1 true true none\n",
                       "");
    ASSERT_NE(text.style, nullptr);
    SkinStyle& style = *text.style;
    PointImages images;
    // The image numbers on the line come in pairs, first for the untilted and then for the tilted
    // view: 0 and 1, -1 and -1, 2 and 3, then true and false for the flag. The view at 90 takes
    // the first of each.
    pointImagesAt(style, 5, styleViewAt(5.0f), images);
    EXPECT_EQ(images.b, 0);
    EXPECT_EQ(images.a, -1);
    EXPECT_EQ(images.c, 2);
    EXPECT_EQ(images.flag, 1u);
    // The same type, zoom and output object with tilt 40 gives the second of each pair, so all the
    // checked fields must be written anew.
    pointImagesAt(style, 5, styleViewAt(5.0f, 40), images);
    EXPECT_EQ(images.b, 1);
    EXPECT_EQ(images.c, 3);
    EXPECT_EQ(images.flag, 0u);
    LabelStyle label = pointLabelStyle(style, 5, styleViewAt(5.0f));
    EXPECT_EQ(label.font, 15u);
    EXPECT_EQ(label.colour, 0xFF112233u);
    // Zoom 15 is past the limit of 10 on the first line, so the second line applies, and its label
    // setting of none gives font 0.
    EXPECT_EQ(pointLabelStyle(style, 5, styleViewAt(15.0f)).font, 0u);
    // A type without a record does not fail: it gets font 14 and a grey label, and the default
    // point image below.
    LabelStyle missing = pointLabelStyle(style, 77, styleViewAt(5.0f));
    EXPECT_EQ(missing.font, 14u);
    EXPECT_EQ(missing.colour, 0xFFC0C0C0u);
    pointImagesAt(style, 77, styleViewAt(5.0f), images);
    EXPECT_EQ(images.b, style.defaultPointImage);
    int32_t first = 0, second = 0;
    pointTypeImages(style, 0x15, first, second);
    EXPECT_EQ(first, -1);
    // Type 0x15 has no line in this text. Its second image comes from the interface images and the
    // first stays at -1.
    EXPECT_EQ(second, style.interfaceImages[0]);
}

}  // namespace

namespace {

// Large and hostile tables: every lookup stays inside them and answers its fall-back.
TEST(ObjectStyleBadInputTest, CraftedTablesAndOutOfRangeLookups)
{
    std::string polylines;
    // Reverse ranges, whole ranges with every kind, and many repeats of one range.
    polylines += "FFFF 0 F 0 solid 1 FF0000 0 none none\n";
    polylines += "0 FFFF 0 FFFF solid 2 00FF00 0 none none\n";
    // These ranges lie wholly inside the one before, whose record owns their keys. So all 500
    // lines become further levels there, 501 with its own.
    for (int i = 0; i < 500; ++i)
        polylines += "1000 1FFF 0 FFFF solid 3 0000FF 0 none none\n";
    std::string points;
    // Ranges nested in one another, from 0-FFFF down to BAD-F452. The longest line takes 42
    // characters and the terminator, which fits the buffer of 64.
    for (int i = 0; i < 2990; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%x %x -1 -1 -1 -1 -1 -1 true true none\n", i, 0xFFFF - i);
        points += line;
    }
    StyleFromText text("0 FFFF 5 C0C0C0 000000 000000 000000 FFFFFF\nFFFF 0 -2 C0C0C0 000000 000000 000000 FFFFFF\n",
                       polylines, points);
    ASSERT_NE(text.style, nullptr);
    SkinStyle& style = *text.style;
    // Records are kept for all the lines, although the first range already covers every key.
    EXPECT_EQ(style.data().points.size(), 2990u);
    // The reversed first line names only FFFF with kind F, which is key FFFF.
    EXPECT_EQ(style.polylineStyles.find(0xFFFF), &style.data().polylines[0]);
    ASSERT_EQ(style.data().polylines[1].levels.size(), 501u);
    for (float zoom : {0.0f, 14.0f, 28.0f}) {
        MapView view = styleViewAt(zoom);
        // The numbers include values outside 16 bits. Cut to a key, -65536, 0x10000 and INT32_MIN
        // become 0, -1 becomes 0xFFFF and 70000 becomes 4464.
        for (int64_t type : {int64_t(-1), int64_t(-65536), int64_t(0), int64_t(273), int64_t(304), int64_t(0xFFFF),
                             int64_t(0x10000), int64_t(70000), int64_t(INT32_MIN)}) {
            for (int64_t kind : {int64_t(0), int64_t(-1), int64_t(15), int64_t(65535)}) {
                // Converting a negative number to uint32_t is well defined and wraps modulo 2^32,
                // so -1 arrives as 0xFFFFFFFF.
                uint32_t t = uint32_t(type);
                uint32_t k = uint32_t(kind);
                // The results of the calls without an expectation are ignored: with these numbers
                // they just have to return.
                lineWidthFor(style, view, t, k);
                objectStyle(style, view, t, k);
                LabelStyle label;
                lineLabelStyle(style, view, t, k, label);
                // A font number below fontCount can be used as an index, whatever type and kind
                // were asked for.
                EXPECT_LT(label.font, style.fontCount());
                polylineLevelFor(style, t, k, nullptr);
            }
            uint32_t t = uint32_t(type);
            // Pattern 5 without brushes: no level, the default area colour.
            if ((t & 0xFFFF) != 0xFFFF) {
                EXPECT_EQ(areaFillColour(style, t, view), 0u) << type;
                EXPECT_EQ(areaColour(style, t), style.defaultAreaFill.colour);
            }
            PointImages images;
            pointImagesFor(style, t, view, 800, 900, images);
            pointImagesAt(style, t, view, images);
            EXPECT_LT(pointLabelStyle(style, t, view).font, style.fontCount());
            int32_t first = 0, second = 0;
            pointTypeImages(style, t, first, second);
            lineProfile(style, t);
            // For type -1 the second type, t + 1, wraps round to 0, which is defined for unsigned
            // numbers.
            lineProfilePair(style, t, t + 1, true);
            EXPECT_FALSE(isRoadType(int32_t(type)) && type < 0);
        }
    }
    // A style text's own font numbers beyond its fonts are refused with the text.
    StyleFromText bigFont("1 1 -1 FFFFFF 000000 000000 000000 FFFFFF Font4294967376\n");
    // 4294967376 is 2^32 + 80, so a parser that kept just 32 bits would read it as font 80. The
    // whole text has to be refused, which leaves style null.
    EXPECT_EQ(bigFont.style, nullptr);
}

}  // namespace

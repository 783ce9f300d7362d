/*
 * Exercises the path a road name takes towards its label: classing and sorting line records,
 * cutting the text to the record's field, joining road pieces into longer lines, picking the
 * longest path, editing point lists, and filing names by map and object. The tests share no state;
 * those that reuse an object do so to show that earlier contents don't leak into later results. A
 * group takes its pieces first and is then joined or asked for its path. A collection hands back
 * an index from add, and that index is the handle for reading the name, its text and its pieces.
 */
#include "render/labels/LabelPlacer.h"
#include "render/labels/RoadNameCollection.h"
#include "render/labels/RoadNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gfx::Point;
using render::RoadNameGroup;

// Copies into a standard vector so that expectations can compare against braced lists and print
// the points on failure.
std::vector<Point> roadPointsOf(const os::Vector<Point>& v)
{
    return std::vector<Point>(v.begin(), v.end());
}

TEST(RoadNameRecordTest, ClassesByRoadType)
{
    // Each pair is a road type and its expected class. The last three types, 71, 500 and 13, share
    // class 19, so a type with no class of its own lands in the last one.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1},   {2, 2},   {3, 3},   {12, 4},  {4, 5},  {67, 6},
                                                   {5, 7},   {9, 8},   {8, 9},   {11, 10}, {6, 11}, {0, 12},
                                                   {73, 13}, {7, 14},  {66, 15}, {10, 16}, {22, 17}, {72, 18},
                                                   {71, 19}, {500, 19}, {13, 19}};
    for (const auto& [type, lineClass] : cases)
        EXPECT_EQ(render::lineLabelClass(type), lineClass) << type;
}

TEST(RoadNameRecordTest, RecordsSortByClassKeepingTheirOrder)
{
    render::LabelPlacer placer;
    placer.beginFrame(ScreenSize{480, 800}, 22);
    // The push order gives the records indices 0 to 4. Class 5 appears twice to show that ties
    // keep their order, and 25 lies beyond the last class, 19.
    for (uint16_t lineClass : {5, 1, 5, 0, 25}) {
        render::LineLabelRecord record;
        record.lineClass = lineClass;
        placer.lineLabels.push_back(record);
    }
    placer.sortLineLabels();
    // The order holds indices into lineLabels, not records: index 3 has class 0, index 1 has class
    // 1, indices 0 and 2 share class 5, and index 4 comes last. A bucket is a start and a count
    // within this order, so class 5 starts at 2, after the two lower classes.
    EXPECT_EQ(std::vector<uint32_t>(placer.lineOrder().begin(), placer.lineOrder().end()),
              (std::vector<uint32_t>{3, 1, 0, 2, 4}));
    EXPECT_EQ(placer.bucket(0).count, 1u);
    EXPECT_EQ(placer.bucket(5).start, 2u);
    EXPECT_EQ(placer.bucket(5).count, 2u);
    // A class past the table counts as the last one.
    EXPECT_EQ(placer.bucket(19).start, 4u);
    EXPECT_EQ(placer.bucket(19).count, 1u);
}

TEST(RoadNameRecordTest, NamesAreCutToTheFieldBeforeALoneHighSurrogate)
{
    struct Case {
        std::u16string text;
        uint32_t copied;
    };
    const std::u16string sixtyFour(64, u'a');
    // Units 0 to 61 are plain letters, the pair takes units 62 and 63, and the x is unit 64. A
    // plain cut at 63 units would keep unit 62, half a character.
    std::u16string pairAtCut(62, u'b');
    pairAtCut += u"\U0001F600x";
    // Each case gives a text and the number of units copied, with the terminator not counted; 64
    // letters give 63, which leaves room for it. The last literal is split in two because the b
    // would otherwise be read as another digit of the hex escape.
    const Case cases[] = {
        {u"", 0},
        {u"Main Street", 11},
        {sixtyFour, 63},
        {std::u16string(63, u'c'), 63},
        // The pair would straddle the 63rd unit: its first half goes too.
        {pairAtCut, 62},
        // A lone surrogate inside the field is copied as it stands.
        {u"a\xD800" u"b", 3},
    };
    for (const Case& c : cases) {
        render::LineLabelRecord record;
        // Filling the field with a marker proves that the copy writes the terminator itself; a
        // field already zeroed would hide a missing one.
        std::fill(std::begin(record.text), std::end(record.text), u'#');
        EXPECT_EQ(render::copyRoadName(record.text, c.text.c_str()), c.copied) << c.copied;
        EXPECT_EQ(record.text[c.copied], 0);
        EXPECT_EQ(std::u16string(record.text), c.text.substr(0, c.copied));
    }
}

TEST(RoadNameRecordTest, PiecesJoinEndToEndAndRingsVanish)
{
    struct Case {
        const char* what;
        std::vector<std::vector<Point>> pieces;
        std::vector<std::vector<Point>> joined;
        uint32_t nodes;
    };
    // The node count is what remains after joining. Two pieces that meet have three end nodes, and
    // the shared one goes, leaving 2; the junction keeps its centre and three far ends, 4 in all.
    // When equal ends meet, one piece has to be turned round: for first ends it is the first
    // piece, for last ends the second, so the joined line still runs from (0, 0) to (10, 10).
    const Case cases[] = {
        {"two pieces meet", {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}}, {{{0, 0}, {10, 0}, {10, 10}}}, 2},
        // The ring's far node stays, emptied.
        {"a ring by another way", {{{0, 0}, {10, 0}}, {{10, 0}, {5, 5}, {0, 0}}}, {}, 1},
        {"a closed piece is ignored", {{{0, 0}, {10, 0}, {0, 0}}}, {}, 0},
        {"a single point is ignored", {{{3, 3}}}, {}, 0},
        {"first ends meet", {{{10, 0}, {0, 0}}, {{10, 0}, {10, 10}}}, {{{0, 0}, {10, 0}, {10, 10}}}, 2},
        {"last ends meet", {{{0, 0}, {10, 0}}, {{10, 10}, {10, 0}}}, {{{0, 0}, {10, 0}, {10, 10}}}, 2},
        {"a junction of three stays",
         {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}, {{10, 0}, {10, 10}}},
         {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}, {{10, 0}, {10, 10}}},
         4},
    };
    // Each case in a group of its own, then all in one group reset between them, which
    // reuses the pieces and nodes of the cases before: the same results.
    RoadNameGroup reused(0, u"");
    for (bool reuse : {false, true}) {
        for (const Case& c : cases) {
            RoadNameGroup fresh(1, u"Road");
            RoadNameGroup& group = reuse ? reused : fresh;
            if (reuse)
                group.reset(1, os::String(u"Road"));
            for (const std::vector<Point>& piece : c.pieces)
                group.addPiece(piece.data(), uint32_t(piece.size()));
            group.joinAtSimpleNodes();
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // group's piece count.
            ASSERT_EQ(group.pieceCount(), c.joined.size()) << c.what << (reuse ? " (reused)" : "");
            for (uint32_t i = 0; i < group.pieceCount(); ++i)
                EXPECT_EQ(roadPointsOf(group.piece(i).points), c.joined[i]) << c.what << (reuse ? " (reused)" : "");
            EXPECT_EQ(group.nodeCount(), c.nodes) << c.what << (reuse ? " (reused)" : "");
            EXPECT_EQ(group.objectId(), 1u);
        }
    }
    RoadNameGroup group(1, u"Road");
    const Point a[] = {{0, 0}, {10, 0}}, b[] = {{10, 0}, {10, 10}};
    group.addPiece(a, 2);
    group.addPiece(b, 2);
    group.joinAtSimpleNodes();
    // The joined length is the sum of its parts, 10 along x and 10 along y.
    EXPECT_EQ(group.piece(0).length, 20u);
}

TEST(RoadNameRecordTest, LongestPathTakesTheFirstOfTheLongestBranches)
{
    RoadNameGroup group(1, u"Road");
    // The start piece, 100 long, from S (0, 0) to E (100, 0); at S three branches of 30,
    // 50 and 50 that do not reach E.
    const std::vector<std::vector<Point>> pieces = {
        {{0, 0}, {100, 0}}, {{0, 0}, {0, 30}}, {{0, 0}, {-50, 0}}, {{0, 0}, {0, -50}}};
    for (const std::vector<Point>& piece : pieces)
        group.addPiece(piece.data(), uint32_t(piece.size()));
    // The same vector serves all three groups, so each call has to replace what the one before
    // left in it.
    os::Vector<Point> path;
    group.longestPath(path);
    // The path is 50 + 100 = 150 long. The branch to (-50, 0) was added before the equally long
    // one to (0, -50) and wins the tie. It is stored outward from S, so it is reversed to lead
    // into S, and S appears once.
    EXPECT_EQ(roadPointsOf(path), (std::vector<Point>{{-50, 0}, {0, 0}, {100, 0}}));

    RoadNameGroup lone(2, u"Lone");
    const Point one[] = {{5, 5}, {6, 9}, {20, 20}};
    // With nothing to attach, the path is the piece itself, inner points included.
    lone.addPiece(one, 3);
    lone.longestPath(path);
    EXPECT_EQ(roadPointsOf(path), (std::vector<Point>{{5, 5}, {6, 9}, {20, 20}}));

    RoadNameGroup empty(3, u"Empty");
    empty.longestPath(path);
    EXPECT_TRUE(path.empty());
}

TEST(RoadNameRecordTest, PointVectorsInsertClampedAndPathPointsKeepTheirOrigin)
{
    os::Vector<Point> v;
    const Point source[] = {{1, 1}, {2, 2}, {3, 3}};
    // The arguments after the position are the source, the first index to take and how many.
    // Position 5 in an empty vector is clamped to 0, and two points from index 1 on are taken.
    ASSERT_TRUE(render::insertPoints(v, 5, source, 1, 2));
    EXPECT_EQ(roadPointsOf(v), (std::vector<Point>{{2, 2}, {3, 3}}));
    ASSERT_TRUE(render::insertPoints(v, 1, source, 0, 1));
    EXPECT_EQ(roadPointsOf(v), (std::vector<Point>{{2, 2}, {1, 1}, {3, 3}}));
    ASSERT_TRUE(render::insertPoint(v, 99, Point{9, 9}));
    EXPECT_EQ(v.back(), (Point{9, 9}));
    // Erasing does not clamp as inserting does: an index past the end returns false and leaves the
    // points as they were.
    EXPECT_TRUE(render::erasePoint(v, 0));
    EXPECT_FALSE(render::erasePoint(v, 10));
    EXPECT_EQ(roadPointsOf(v), (std::vector<Point>{{1, 1}, {3, 3}, {9, 9}}));

    os::Vector<render::PathPoint> path;
    // One element exists before the conversion so that the test can tell a kept element from those
    // added for the remaining points.
    ASSERT_TRUE(render::PathPoint::resize(path, 1));
    path[0].centreX = 77;
    // Sets the points and their origins but leaves other fields of existing elements alone:
    // centreX stays 77 in element 0 and is 0 in the new element 2. The origin is the index in the
    // source vector, here 2.
    ASSERT_TRUE(render::PathPoint::fromPoints(path, v));
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].centreX, 77);
    EXPECT_EQ(path[2].centreX, 0);
    EXPECT_EQ(path[2].origin, 2);
    EXPECT_EQ(render::PathPoint::at(path, 1), (Point{3, 3}));
}

TEST(RoadNameRecordTest, PrefetchesOfAnyObjectLeaveTheCollectionAsWithout)
{
    // A prefetch keeps its object's hash for the add that follows; a prefetch of another
    // object (the same id on another map, another id, none at all) must change nothing.
    // Enough objects on two maps to make the table grow several times.
    // Stand-ins for two maps, far enough apart to hash differently.
    alignas(64) const char maps[2][64] = {};
    const Map* mapOf[2] = {reinterpret_cast<const Map*>(maps[0]), reinterpret_cast<const Map*>(maps[1])};
    render::RoadNameCollection hinted, plain;
    const Point piece[2] = {{0, 0}, {5, 3}};
    std::vector<std::pair<uint32_t, uint32_t>> objects;
    for (uint32_t step = 0; step < 9000; ++step) {
        // The map changes every 7 steps, while the id steps by 37 modulo 3001 and so passes
        // through every id before repeating. Step 7, for example, is object 259 on the second map.
        // In 9000 steps ids come round again, which mixes new objects, new names for known objects
        // and repeated names.
        const uint32_t m = (step / 7) & 1, objectId = (step * 37) % 3001;
        const std::u16string text =
            step % 5 == 0 ? u"Second name" : u"Name " + std::u16string(1, char16_t('A' + objectId % 26));
        // Cycles through a prefetch of the right object, of the same id on the other map, of the
        // next id, and none. Only the first matches the add that follows, so a kept hash used
        // without checking its object would misfile the others.
        switch (step % 4) {
        case 0: hinted.prefetchObject(mapOf[m], objectId); break;
        case 1: hinted.prefetchObject(mapOf[1 - m], objectId); break;
        case 2: hinted.prefetchObject(mapOf[m], objectId + 1); break;
        default: break;
        }
        bool hintedNew = false, plainNew = false;
        const uint32_t a = hinted.add(mapOf[m], objectId, text.c_str(), piece, 2, hintedNew, nullptr);
        const uint32_t b = plain.add(mapOf[m], objectId, text.c_str(), piece, 2, plainNew, nullptr);
        ASSERT_EQ(a, b) << step;
        ASSERT_EQ(hintedNew, plainNew) << step;
        objects.emplace_back(m, objectId);
    }
    ASSERT_EQ(hinted.size(), plain.size());
    for (uint32_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(hinted.name(i).firstOfObject, plain.name(i).firstOfObject) << i;
        EXPECT_EQ(hinted.name(i).nextOfObject, plain.name(i).nextOfObject) << i;
        EXPECT_EQ(std::u16string(hinted.text(hinted.name(i))), std::u16string(plain.text(plain.name(i)))) << i;
    }
    // Lookups get the same treatment: a prefetch for the other map comes just before each firstOf,
    // which must still find the object on its own map.
    for (const auto& [m, objectId] : objects) {
        hinted.prefetchObject(mapOf[1 - m], objectId);
        EXPECT_EQ(hinted.firstOf(mapOf[m], objectId), plain.firstOf(mapOf[m], objectId));
        EXPECT_NE(plain.firstOf(mapOf[m], objectId), render::RoadNameCollection::none);
    }
    // An object never added is found in neither, whatever was prefetched.
    hinted.prefetchObject(mapOf[0], 5000);
    EXPECT_EQ(hinted.firstOf(mapOf[0], 5000), render::RoadNameCollection::none);
}

TEST(RoadNameRecordTest, CollectedNamesKeepTheirOwnTerminatedTexts)
{
    // Names stored one after another: each text reads back whole and ends where it ends,
    // not in the next name's; a text met again for its object finds its name.
    alignas(64) const char mapData[64] = {};
    const Map* map = reinterpret_cast<const Map*>(mapData);
    render::RoadNameCollection names;
    const Point piece[2] = {{0, 0}, {7, 2}};
    struct Case {
        uint32_t objectId;
        const char16_t* text;
        const char16_t* stored;
        bool isNew;
    };
    // Mill is a prefix of Mill Lane, and Mill Lane of Mill Lane Bridge, so matching by prefix
    // alone would merge names that must stay apart. The null text finds the name that object 2 got
    // in the case before.
    const Case cases[] = {
        {1, u"Mill Lane", u"Mill Lane", true},   {1, u"Mill", u"Mill", true},
        {1, u"Mill Lane", u"Mill Lane", false},  {2, u"", u"", true},
        {2, nullptr, u"", false},                {3, u"A", u"A", true},
        {1, u"Mill Lane Bridge", u"Mill Lane Bridge", true},
    };
    std::vector<uint32_t> indices;
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so an add that leaves the flag untouched
        // fails.
        bool isNew = !c.isNew;
        const uint32_t index = names.add(map, c.objectId, c.text, piece, 2, isNew, nullptr);
        ASSERT_NE(index, render::RoadNameCollection::none) << indices.size();
        EXPECT_EQ(isNew, c.isNew) << indices.size();
        indices.push_back(index);
    }
    // Seven adds, two of which found an existing name.
    ASSERT_EQ(names.size(), 5u);
    for (uint32_t k = 0; k < std::size(cases); ++k) {
        const render::RoadNameCollection::Name& name = names.name(indices[k]);
        EXPECT_EQ(std::u16string(names.text(name)), std::u16string(cases[k].stored)) << k;
        EXPECT_EQ(name.textLength, std::char_traits<char16_t>::length(cases[k].stored)) << k;
        EXPECT_EQ(name.objectId, cases[k].objectId) << k;
        EXPECT_EQ(name.map, map) << k;
    }
    EXPECT_EQ(indices[2], indices[0]);
    EXPECT_EQ(indices[4], indices[3]);
    // Later names of an object point back to its first one, whether or not other objects were
    // filed in between.
    EXPECT_EQ(names.name(indices[1]).firstOfObject, indices[0]);
    EXPECT_EQ(names.name(indices[6]).firstOfObject, indices[0]);
}

TEST(RoadNameRecordTest, TextsAndPiecesFiledFromTheCollectionItselfSurviveItsGrowth)
{
    // Most names and pieces are copied into room the stores have; a text or a piece that is
    // the collection's own must still read the same when the store grows under it.
    alignas(64) const char mapData[64] = {};
    const Map* map = reinterpret_cast<const Map*>(mapData);
    render::RoadNameCollection names;
    constexpr uint32_t originals = 600;
    for (uint32_t i = 0; i < originals; ++i) {
        // Lengths and piece sizes vary so that a wrong offset shows. For i = 41 the text is
        // "Street pp" and the piece has three points: (41, 0), (44, 1) and (47, 4).
        const std::u16string text = u"Street " + std::u16string(i % 40 + 1, char16_t(u'a' + i % 26));
        std::vector<Point> piece;
        for (uint32_t k = 0; k < 2 + i % 5; ++k)
            piece.push_back(Point{int32_t(i + 3 * k), int32_t(k * k)});
        bool isNew = false;
        ASSERT_EQ(names.add(map, i, text.c_str(), piece.data(), uint32_t(piece.size()), isNew, nullptr), i);
    }
    for (uint32_t i = 0; i < originals; ++i) {
        const render::RoadNameCollection::Name& source = names.name(i);
        // Text and points are copied out before the add, because growth may move the stores and
        // leave pointers into them dangling. The copies are what the new name is compared with.
        const std::u16string text(names.text(source));
        const uint32_t piece = source.firstPiece;
        const std::vector<Point> points(names.piecePoints(piece), names.piecePoints(piece) + names.pieceSize(piece));
        bool isNew = false;
        // A new object named with an earlier name's text, along that name's piece.
        const uint32_t index =
            names.add(map, originals + i, names.text(names.name(i)), names.piecePoints(piece), uint32_t(points.size()),
                      isNew, nullptr);
        ASSERT_TRUE(isNew) << i;
        const render::RoadNameCollection::Name& copy = names.name(index);
        EXPECT_EQ(std::u16string(names.text(copy)), text) << i;
        ASSERT_EQ(names.pieceSize(copy.firstPiece), points.size()) << i;
        EXPECT_EQ(std::vector<Point>(names.piecePoints(copy.firstPiece),
                                     names.piecePoints(copy.firstPiece) + names.pieceSize(copy.firstPiece)),
                  points)
            << i;
        // Looks the source name up again rather than using the reference taken before the add,
        // which may no longer be valid. Equal points must give an equal bound.
        EXPECT_EQ(copy.spanBound, names.name(i).spanBound) << i;
    }
}

}  // namespace

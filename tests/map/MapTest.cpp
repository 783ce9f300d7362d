/*
 * Checks what the Map base class does for itself, using a StubMap that adds little of its own: the
 * order of drawing, name and bounds, the visibility test, the default answers and the deletion of
 * stream and source. Drawing is observed through PassPainter, which writes pass changes and draw
 * calls into one list. The last test covers how RoadElementRef loads parts of a record through its
 * map.
 */
#include "MapFixtures.h"
#include "RecordingPainter.h"

#include "map/Map.h"

#include <gtest/gtest.h>

using maptest::Log;
using maptest::MemorySource;
using maptest::StubMap;

namespace {

// A reference for arguments that the default bodies never look at.
template <typename T>
T& placeholder()
{
    // No T is ever constructed here, so the reference serves only for calls that ignore the
    // argument. A default body that began to read it would see raw storage instead of an object.
    alignas(16) static unsigned char storage[256];
    return *reinterpret_cast<T*>(storage);
}

// Records the pass settings and the drawing calls in one sequence.
class PassPainter : public maptest::RecordingPainter {
public:
    // Remembers the pass so that StubMap::drawPass can note which one was in force when it was
    // called.
    void setPass(uint32_t pass, uint32_t counter) override
    {
        current = pass;
        steps.push_back("pass " + std::to_string(pass) + " counter " + std::to_string(counter));
    }
    void flushDeferredAreas() override { steps.push_back("finish areas"); }

    // Not a pass that draw uses, so a draw call made before the first setPass would stand out in
    // the list.
    uint32_t current = 99;
    std::vector<std::string> steps;
};

}

// The fixture class declares this method and the body is here, where PassPainter is known. The
// casts are unchecked, so a StubMap may be drawn only with a PassPainter.
void maptest::StubMap::drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t extra)
{
    static_cast<PassPainter&>(painter).steps.push_back(
        "draw " + std::to_string(static_cast<PassPainter&>(painter).current) + " extra " + std::to_string(extra));
}

TEST(MapTest, DrawRunsAreasLinesPointsAndFinishesAreasRightAfterThem)
{
    StubMap map(MapLocation(u"\\Maps\\a.qm2", 0, nullptr));
    PassPainter painter;
    map.draw(painter, nullptr);
    // Pass 2 draws areas, 1 lines and 0 points. Later drawing covers earlier drawing, so the
    // deferred areas must be finished before pass 1; flushed later they would paint over the
    // lines.
    const std::vector<std::string> expected = {"pass 2 counter 0", "draw 2 extra 0", "finish areas",
        "pass 1 counter 0", "draw 1 extra 0", "pass 0 counter 0", "draw 0 extra 0"};
    EXPECT_EQ(painter.steps, expected);
}

TEST(MapTest, NameIsTheFileNameOfThePathAlsoInsideAContainer)
{
    // An offset other than 0 means a map inside a larger file; the name still comes from the path
    // alone.
    for (uint32_t offset : {0u, 4096u}) {
        StubMap map(MapLocation(u"\\Storage Card\\Maps\\Europe.qm3", offset, nullptr));
        os::String name;
        EXPECT_EQ(map.name(name), os::String(u"Europe.qm3")) << offset;
        EXPECT_EQ(map.offset(), offset);
    }
}

TEST(MapTest, NewMapHasEmptyRectAndOwnLanguage)
{
    StubMap map(MapLocation(u"a.qm2", 0, nullptr));
    // The minima hold the largest int and the maxima the smallest, so the rectangle contains no
    // point, and extending it by a first rectangle would give exactly that one.
    EXPECT_EQ(map.rect(), (gfx::Rect{0x7FFFFFFF, 0x7FFFFFFF, int32_t(0x80000000), int32_t(0x80000000)}));
    EXPECT_EQ(map.language(), Map::ownLanguage);
    EXPECT_EQ(map.stream(), nullptr);
}

TEST(MapTest, IsVisibleInAnswersFalseInsideAndOnTheEdge)
{
    StubMap map(MapLocation(u"a.qm2", 0, nullptr));
    map.setMapRect(gfx::Rect{-100, -50, 300, 151});
    PassPainter painter;
    struct Case {
        gfx::Point view;
        bool outside;
    };
    // Both edges belong to the map: 300 is still inside and 301 is the first value outside. The
    // answer is true for outside, contrary to what the method name suggests.
    const Case cases[] = {
        {{0, 0}, false},
        {{-100, -50}, false},
        {{300, 151}, false},
        {{301, 0}, true},
        {{0, -51}, true},
    };
    for (const Case& c : cases) {
        painter.centre = c.view;
        gfx::Point centre{7, 7};
        uint32_t level = 9;
        EXPECT_EQ(map.isVisibleIn(painter, centre, level), c.outside) << c.view.x << "," << c.view.y;
        if (c.outside) {
            // The centre of the map rectangle: (-100 + 300) / 2 is 100, and (-50 + 151) / 2 is
            // 50.5, cut to 50.
            EXPECT_EQ(centre, (gfx::Point{100, 50}));
            EXPECT_EQ(level, 0u);
        } else {
            // The outputs stay as they were.
            EXPECT_EQ(centre, (gfx::Point{7, 7}));
            EXPECT_EQ(level, 9u);
        }
    }
}

TEST(MapTest, CentreOfAHugeRectDoesNotOverflow)
{
    StubMap map(MapLocation(u"a.qm2", 0, nullptr));
    // The two edges add up to 0xFFFFFEFE, which does not fit a signed 32-bit int; half of it is
    // the expected 0x7FFFFF7F.
    map.setMapRect(gfx::Rect{0x7FFFFF00, 0x7FFFFF00, 0x7FFFFFFE, 0x7FFFFFFE});
    PassPainter painter;
    gfx::Point centre;
    uint32_t level = 0;
    ASSERT_TRUE(map.isVisibleIn(painter, centre, level));
    EXPECT_EQ(centre, (gfx::Point{0x7FFFFF7F, 0x7FFFFF7F}));
}

TEST(MapTest, DefaultsGiveNeutralAnswers)
{
    StubMap map(MapLocation(u"a.qm2", 0, nullptr));
    EXPECT_EQ(map.extraSection(3), nullptr);
    EXPECT_EQ(map.dataStamp(), 0u);
    uint32_t scheme = 0;
    EXPECT_EQ(*map.recordTypeScheme(scheme, placeholder<AddressItem>()), 0x444u);
    EXPECT_EQ(map.routeCostToNode(-2, placeholder<LocatedElements>(), -1,
                  placeholder<LocatedElements>(), placeholder<TrafficOptions>(), nullptr),
        -1);
    LanguageTextList titles;
    // Filled beforehand to show that describe empties the list instead of leaving old titles in
    // it.
    titles.push_back(LanguageText{1033, u"Old"});
    LanguageTextList seconds;
    LanguageTextList thirds;
    map.describe(titles, seconds, thirds);
    EXPECT_TRUE(titles.empty());
    // The default is an empty cursor, not null, so a caller can loop over it without a check. The
    // caller owns it.
    std::unique_ptr<IndexCursor> cursor(map.createIndexCursor(placeholder<QueryRecord>(), 0, false));
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(cursor->hasCurrent());
    EXPECT_FALSE(cursor->next());
}

TEST(MapTest, DeletingAMapDeletesItsStreamBeforeItsSourceAndCountsOnce)
{
    Log log;
    const int32_t before = Map::liveCount();
    auto* map = new StubMap(MapLocation(u"a.qm2", 0, new MemorySource({1, 2, 3}, &log)));
    EXPECT_EQ(Map::liveCount(), before + 1);
    ASSERT_NE(map->stream(), nullptr);
    EXPECT_EQ(map->stream()->size(), 3u);
    delete map;
    EXPECT_EQ(Map::liveCount(), before);
    // The stream has to go first because it belongs to the source it was opened from.
    EXPECT_EQ(log.events, (std::vector<std::string>{"stream deleted", "source deleted"}));
}

TEST(MapTest, RoadElementRefLoadsOnlyMissingPartsOfTheOpenMap)
{
    StubMap map(MapLocation(u"a.qm2", 0, nullptr));
    RoadElementRef ref;
    ref.elementId = 12;
    ref.map = &map;
    EXPECT_EQ(ref.parts(1, nullptr), nullptr) << "only elements of the open map load";
    // The mask asks for parts 1 and 8, and both are missing, so the map is called with 9. The next
    // call finds 8 present and loads nothing; the one for 2 and 8 asks the map only for 2. That
    // leaves 9 | 2 = 11 as the loaded parts.
    EXPECT_EQ(ref.parts(1 | 8, &map), &ref.record);
    EXPECT_EQ(ref.parts(8, &map), &ref.record);
    EXPECT_EQ(ref.parts(2 | 8, &map), &ref.record);
    EXPECT_EQ(map.loadCalls, (std::vector<uint32_t>{9, 2}));
    EXPECT_EQ(ref.loadedParts, 11u);
    os::String name;
    ref.name(name, &map);
    EXPECT_EQ(name, os::String(u"Main Street"));

    RoadElementRef failing;
    // The stub refuses to load this id. A failed load must not mark any part as loaded, otherwise
    // later calls would hand out an unfilled record.
    failing.elementId = 0xDEAD;
    failing.map = &map;
    EXPECT_EQ(failing.parts(8, &map), nullptr);
    EXPECT_EQ(failing.loadedParts, 0u);
    // The string still holds "Main Street" from above, so this also shows that a failure clears
    // it.
    failing.name(name, &map);
    EXPECT_TRUE(name.isEmpty());
}

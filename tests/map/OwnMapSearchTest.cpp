/*
 * Checks the radius search and reference resolution of a map against scenes the test writes
 * itself. A scene is turned into map bytes by the writer, which also reports where each record
 * landed, and the opened map is then queried around a centre. Random scenes are compared with a
 * slow search over the source objects, so expected and actual results share only the input and the
 * basic metric helpers. Hand-placed scenes pin down the exact radius, name filtering, level choice
 * and the corner a parallelogram does not store. Hits are compared as sorted position and kind
 * pairs, so the order in which the map returns them does not matter.
 */
#include "ObjectMapFixture.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/ObjectHitList.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/ObjectRecords.h"
#include "map/own/ObjectTextList.h"
#include "map/own/Qm2ObjectHitList.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

namespace maptest {
namespace {

// Identifies a result by record position and kind. The ordering lets both sides be sorted, and the
// equality lets whole vectors be compared in one expectation.
struct Hit {
    uint32_t position;
    uint32_t kind;
    bool operator<(const Hit& o) const { return std::tie(position, kind) < std::tie(o.position, o.kind); }
    bool operator==(const Hit& o) const { return position == o.position && kind == o.kind; }
};

// Converts to map units first and then, for family 3, appends the corner opposite the second point
// as p0 + p2 - p1. Level points (-300, -300), (300, -300), (300, -200) give (-300, -200). Family 3
// therefore needs at least three points.
std::vector<gfx::Point> mapPoints(const mapwriter::SceneObject& o, uint32_t precision)
{
    std::vector<gfx::Point> points;
    for (const auto& [x, y] : o.points)
        points.push_back({levelToMapUnits(x, precision), levelToMapUnits(y, precision)});
    if (o.family == 3)
        points.push_back({points[0].x + points[2].x - points[1].x, points[0].y + points[2].y - points[1].y});
    return points;
}

bool segmentsNear(const std::vector<gfx::Point>& p, const gfx::Point& c, int32_t cosine, float r2, bool closed)
{
    // A closed shape also tests the edge from the last point back to the first. An open one stops
    // a segment earlier, so the modulo below never wraps for it. The caller passes at least two
    // points, which keeps size() - 1 from wrapping around.
    const size_t n = closed ? p.size() : p.size() - 1;
    for (size_t i = 0; i < n; ++i) {
        gfx::Point nearest;
        if (MapMetrics::nearestPointOnSegment(p[i], p[(i + 1) % p.size()], c, cosine, nearest) <= r2)
            return true;
    }
    return false;
}

std::u16string lower(std::u16string s)
{
    // Folds ASCII letters only; other characters pass through unchanged and must match exactly.
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return s;
}

// Every object of the level tested on its own.
std::vector<Hit> bruteForce(const std::vector<mapwriter::SceneObject>& objects, const std::vector<uint32_t>& positions,
    const std::vector<std::u16string>& names, gfx::Point centre, float metres, const ObjectTypeSet& types,
    const std::u16string& filter, std::set<char16_t>* next = nullptr)
{
    const gfx::Rect area = MapMetrics::rectAroundPoint(centre, metres);
    // Takes the radius as half the height of the search rectangle, halved as an integer, so it
    // carries the same rounding as the rectangle. The subtraction is widened to 64 bits so a tall
    // rectangle cannot overflow.
    const float r = float((int64_t(area.maxY) - area.minY) / 2);
    const float r2 = r * r;
    const int32_t c = MapMetrics::cosLatitude(centre.y);
    std::vector<Hit> hits;
    for (size_t i = 0; i < objects.size(); ++i) {
        const mapwriter::SceneObject& o = objects[i];
        // Family 4 never counts as a hit, but it stays in the vector so that index i still lines
        // up with positions[i].
        if (o.family == 4)
            continue;
        const uint32_t kind = o.family;
        // Family 3 has no type entries of its own: its types are looked up under family 2, while
        // the hit still reports kind 3.
        if (!types.contains(kind == 3 ? 2 : kind, o.type))
            continue;
        const std::u16string name = o.nameRef >= 0 ? names[size_t(o.nameRef)] : u"";
        // An empty filter is found at 0, so the npos test matters only for a real filter. An
        // unnamed object then fails, as nothing is found in an empty name.
        const size_t found = lower(name).find(lower(filter));
        if (!filter.empty() && found == std::u16string::npos)
            continue;
        const std::vector<gfx::Point> p = mapPoints(o, 28);
        bool near = false;
        if (kind == 0) {
            // The cosine is fixed point with 32768 as one. It shrinks the x difference so that it
            // can be compared with a radius measured along y.
            const double dx = double(p[0].x - centre.x) * c / 32768.0;
            const double dy = double(p[0].y - centre.y);
            // A point has to lie in the rectangle as well as in the circle, and a distance equal
            // to the radius still counts.
            near = gfx::Rect::contains(area, p[0]) && dx * dx + dy * dy <= double(r2);
        } else if (p.size() >= 2) {
            // A line is near only through its segments. Other shapes are also near when the centre
            // is inside them, however far away their edges are.
            near = kind == 1 ? segmentsNear(p, centre, c, r2, false)
                             : MapMetrics::pointInPolygon(p.data(), uint32_t(p.size()), centre) ||
                    segmentsNear(p, centre, c, r2, true);
        }
        if (!near)
            continue;
        hits.push_back({positions[i], kind});
        if (next) {
            // Collects the character that could be typed next: the first one of the name without a
            // filter, otherwise the one after the first match. It is taken from the unfolded name,
            // so case is kept, and a match at the very end adds nothing.
            if (filter.empty() && !name.empty())
                next->insert(name[0]);
            else if (!filter.empty() && found + filter.size() < name.size())
                next->insert(name[found + filter.size()]);
        }
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

std::vector<Hit> sortedHits(std::vector<Hit> hits)
{
    std::sort(hits.begin(), hits.end());
    return hits;
}

std::vector<Hit> hitsOf(ObjectHitList* list)
{
    std::vector<Hit> hits;
    // No list counts as no hits, so a null result compares equal to an empty expectation.
    if (!list)
        return hits;
    for (const ObjectHit& h : static_cast<Qm2ObjectHitList*>(list)->hits())
        hits.push_back({h.position, h.kind});
    std::sort(hits.begin(), hits.end());
    return hits;
}

const ObjectTypeSet& everything()
{
    // Built on first use and never freed, so the returned reference stays valid for every test.
    static ObjectTypeSet* set = [] {
        auto* all = new ObjectTypeSet;
        all->addAll();
        return all;
    }();
    return *set;
}

}

TEST(OwnMapSearchTest, FindObjectsNearEqualsABruteForceTest)
{
    // The fixed seed makes the engine produce the same sequence on each run, so a failing round
    // can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(-4000, 4000);
    std::uniform_int_distribution<int32_t> step(-300, 300);
    std::vector<mapwriter::SceneObject> objects;
    for (int i = 0; i < 300; ++i) {
        const uint32_t family = uint32_t(i % 5);
        const int32_t x = coordinate(random);
        const int32_t y = coordinate(random);
        std::vector<std::pair<int32_t, int32_t>> points{{x, y}};
        const int n = family == 0 ? 1 : family == 3 ? 3 : 2 + int(random() % 5);
        for (int k = 1; k < n; ++k)
            points.emplace_back(points.back().first + step(random), points.back().second + step(random));
        // Families cycle by 5 and types by 7, which share no factor, so 35 consecutive objects
        // cover every pairing of the two.
        mapwriter::SceneObject o = sceneObject(family, uint16_t(0x40 + i % 7), points, int32_t(i % 4));
        o.filler = i % 9 == 0;
        o.anchor = {x + 1, y + 1};
        objects.push_back(o);
    }
    const ObjectTypeSet& all = everything();
    ObjectTypeSet some;
    some.add(0, 0x40);
    some.add(1, 0x41);
    some.add(1, 0x46);
    // These family 2 entries also admit family 3 objects of the same types.
    some.add(2, 0x42);
    some.add(2, 0x43);
    for (uint32_t version : {16u, 19u}) {
        mapwriter::ObjectLayout layout;
        auto map = openBytes(mapwriter::buildOwnMap(objectScene(version, objects), &layout), drawingSections);
        ASSERT_TRUE(map);
        for (int round = 0; round < 60; ++round) {
            // One level unit is 8 map units at precision 28, so the factor spreads the centres
            // over the same area as the objects.
            const gfx::Point centre{coordinate(random) * 8, coordinate(random) * 8};
            const float metres = float(50 + random() % 2000);
            // Type sets alternate by 2 and filters by 3, so six rounds run through every
            // combination. The upper-case filter checks that matching ignores case.
            const ObjectTypeSet& types = round % 2 ? some : all;
            const std::u16string filter = round % 3 == 0 ? u"" : round % 3 == 1 ? u"a" : u"RO";
            std::set<char16_t> expectedNext;
            const auto expected = bruteForce(objects, layout.positions[1], twoLanguageTexts(), centre, metres,
                types, filter, &expectedNext);
            std::unique_ptr<ObjectHitList> list(
                map->findObjectsNear(25, false, centre.x, centre.y, metres, types, filter.c_str(), nullptr));
            EXPECT_EQ(hitsOf(list.get()), expected) << version << " round " << round;
            if (!list)
                continue;
            const os::Vector<char16_t>* next = list->nextCharacters();
            ASSERT_TRUE(next);
            EXPECT_EQ(std::set<char16_t>(next->data(), next->data() + next->size()), expectedNext);
            // The set comparison above would hide repeats and order; this requires the characters
            // to be strictly ascending.
            for (uint32_t i = 1; i < next->size(); ++i)
                EXPECT_LT((*next)[i - 1], (*next)[i]);
        }
    }
}

TEST(OwnMapSearchTest, EdgesOfTheRadiusAndNames)
{
    // A radius of 800 map units around (0, 0): exactly 100 level units at precision 28.
    const float metres = 800 * MapMetrics::metresPerMapUnit;
    // The cases below sit exactly on the radius, so a conversion that rounded to 799 or 801 would
    // undermine them. Stop here if it does.
    ASSERT_EQ(MapMetrics::metresToMapUnits(metres), 800);
    mapwriter::OwnMapScene base = objectScene(16, {});
    mapwriter::NameLanguageScene en;
    en.language = english;
    en.groups = {{{{0, {u"Abbey", u"Cab", u"Lab", u"Bridge"}}}}, {{{0, {u"Lake"}}}}};
    // Measured from the centre in level units, the first point is at exactly 100 and is in, the
    // second at 101 is out, and (-50, -50) is at about 71. The parallelogram comes no closer than
    // 200.
    std::vector<mapwriter::SceneObject> objects = {
        sceneObject(0, 0x40, {{0, 100}}, 0),
        sceneObject(0, 0x40, {{0, 101}}, 1),
        sceneObject(0, 0x40, {{100, 0}}, 1),
        sceneObject(0, 0x40, {{-50, -50}}, 2),
        sceneObject(0, 0x40, {{10, 10}}, 3),
        sceneObject(3, 0x60, {{-300, -300}, {300, -300}, {300, -200}}, -1),
    };
    // The filler after this one sits at the centre and is never a hit.
    objects[3].filler = true;
    objects[3].anchor = {0, 0};
    const ObjectTypeSet& all = everything();
    for (uint32_t version : {16u, 19u}) {
        mapwriter::OwnMapScene scene = objectScene(version, objects);
        scene.names.languages = {en};
        // Lists the same texts in the same order as the language groups, so a name reference of 2
        // means Lab here.
        scene.nameTexts = {u"Abbey", u"Cab", u"Lab", u"Bridge", u"Lake"};
        mapwriter::ObjectLayout layout;
        auto map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
        const auto& p = layout.positions[1];
        std::unique_ptr<ObjectHitList> list(map->findObjectsNear(25, false, 0, 0, metres, all, nullptr, nullptr));
        ASSERT_TRUE(list);
        EXPECT_EQ(hitsOf(list.get()), sortedHits({{p[0], 0}, {p[2], 0}, {p[3], 0}, {p[4], 0}}));
        const os::Vector<char16_t>* next = list->nextCharacters();
        // The four hits are named Abbey, Cab, Lab and Bridge, and their initials come back sorted.
        EXPECT_EQ(std::u16string(next->data(), next->size()), u"ABCL");

        list.reset(map->findObjectsNear(25, false, 0, 0, metres, all, u"ab", nullptr));
        ASSERT_TRUE(list);
        EXPECT_EQ(hitsOf(list.get()), sortedHits({{p[0], 0}, {p[2], 0}, {p[3], 0}}));
        next = list->nextCharacters();
        // Abbey continues with b after the match, while Cab and Lab end there and add nothing.
        // Bridge does not contain the filter and drops out of the hits.
        EXPECT_EQ(std::u16string(next->data(), next->size()), u"b");

        // The parallelogram is tested with its fourth corner (-300, -200).
        list.reset(map->findObjectsNear(25, false, levelToMapUnits(-300, 28), levelToMapUnits(-150, 28), metres,
            all, nullptr, nullptr));
        // The centre (-300, -150) is 50 from the derived corner. The three stored points alone
        // would leave the nearest edge about 148 away, outside the radius of 100.
        ASSERT_TRUE(list);
        EXPECT_EQ(hitsOf(list.get()), (std::vector<Hit>{{p[5], 3}}));
        FoundObject found;
        ASSERT_TRUE(list->item(0, found, 0xFFFF));
        EXPECT_EQ(found.kind, 3u);
        gfx::Point corners[8];
        ASSERT_EQ(list->itemPoints(found, corners, 8), 4u);
        EXPECT_EQ(corners[3], (gfx::Point{levelToMapUnits(-300, 28), levelToMapUnits(-200, 28)}));
        EXPECT_FALSE(list->item(1, found, 0xFFFF));

        // Far away, or of no type in the set: nothing.
        EXPECT_EQ(map->findObjectsNear(25, false, 100000000, 0, metres, all, nullptr, nullptr), nullptr);
        ObjectTypeSet lines;
        // The finest level here holds only points and a parallelogram, so a set with just a line
        // type matches nothing and the result is null, not an empty list.
        lines.add(1, 0x40);
        EXPECT_EQ(map->findObjectsNear(25, false, 0, 0, metres, lines, nullptr, nullptr), nullptr);
        // Below every threshold the coarse level is searched (its one point at 128, 128);
        // with finest set the last level whatever the scale.
        list.reset(map->findObjectsNear(3, false, 0, 0, metres, all, nullptr, nullptr));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), 1u);
        ASSERT_TRUE(list->item(0, found, 0xFFFF));
        EXPECT_EQ(found.type, 0x300u);
        list.reset(map->findObjectsNear(3, true, 0, 0, metres, all, nullptr, nullptr));
        ASSERT_TRUE(list);
        // The same four points as in the first query at scale 25.
        EXPECT_EQ(list->count(), 4u);
    }
}

TEST(OwnMapSearchTest, ResolveObjectFillsTheReference)
{
    const auto objects = townObjects();
    for (uint32_t version : {16u, 19u}) {
        mapwriter::ObjectLayout layout;
        auto map = openBytes(mapwriter::buildOwnMap(objectScene(version, objects), &layout), drawingSections);
        MapObjectRefPool::User user;
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        ASSERT_TRUE(ref);
        // A reference is looked up by record position in locator and kind in locatorB. The two
        // must agree: this same position with kind 2 stays unresolved further down.
        ref->locator = layout.positions[1][4];
        ref->locatorB = 1;
        ref->detailMask = MapObjectRef::itemDetailMask;
        map->resolveObject(*ref);
        ASSERT_TRUE(ref->hasInfo()) << version;
        ASSERT_TRUE(ref->hasItem());
        const MapObjectPointList* points = ref->item(nullptr).points();
        ASSERT_TRUE(points);
        EXPECT_EQ(points->count(), 4u);
        EXPECT_EQ(points->point(3), (gfx::Point{levelToMapUnits(2050, 28), levelToMapUnits(2400, 28)}));
        // The labelled list is present even when it has no entries, so presence and count are
        // checked separately.
        ASSERT_TRUE(ref->item(nullptr).labelledPoints());
        EXPECT_EQ(ref->item(nullptr).labelledPoints()->count(), 0u);

        // The point with a filler after it: one labelled point at the anchor.
        MapObjectRef* point = MapObjectRefPool::instance().acquire();
        point->locator = layout.positions[1][1];
        point->locatorB = 0;
        point->detailMask = MapObjectRef::itemDetailMask;
        map->resolveObject(*point);
        ASSERT_TRUE(point->hasItem());
        ASSERT_EQ(point->item(nullptr).labelledPoints()->count(), 1u);
        EXPECT_EQ(point->item(nullptr).labelledPoints()->point(0),
            (gfx::Point{levelToMapUnits(5010, 28), levelToMapUnits(4990, 28)}));
        // The anchor appears only among the labelled points and does not add to the object's own
        // geometry.
        EXPECT_EQ(point->item(nullptr).points()->count(), 1u);

        // A reference made from a found record resolves to the same object.
        FoundObject found;
        ASSERT_TRUE(own(map)->readObject(layout.positions[1][6], 4, found, {}, 32768, 0xFFFF, 0xFFFF));
        MapObjectRef* made = own(map)->makeObjectRef(found, 7);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->locator, layout.positions[1][6]);
        EXPECT_EQ(made->locatorB, 2u);
        EXPECT_EQ(made->locatorC, 0x50u);
        EXPECT_EQ(made->objectId, 7u);
        EXPECT_EQ(made->position, found.labelPoint);
        EXPECT_EQ(made->info(nullptr).name, u"Lake");
        made->release();

        // A wrong kind resolves nothing.
        MapObjectRef* wrong = MapObjectRefPool::instance().acquire();
        wrong->locator = layout.positions[1][4];
        wrong->locatorB = 2;
        map->resolveObject(*wrong);
        EXPECT_FALSE(wrong->hasInfo());
        // The references go back before the pool user declared at the top of the loop body is
        // destroyed.
        ref->release();
        point->release();
        wrong->release();
    }
}

}

// The map marker over a map whose object queries the test scripts, the balloon placement
// table, the road-event ages from a catalogue with plural forms, and the balloon manager's
// ownership of the one balloon.

#include "TestApplication.h"

#include "map/FoundObject.h"
#include "map/MapPainter.h"
#include "map/ObjectHitList.h"
#include "map/RoadGraphTypes.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Exception.h"
#include "os/formats/MOFile.h"
#include "os/io/IOExceptions.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "render/MapScale.h"
#include "render/view/MapView.h"
#include "screens/map/BalloonManager.h"
#include "screens/map/MapBalloon.h"
#include "screens/map/MapMarker.h"
#include "support/NeutralMap.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "ui/SkinFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace mapmarkertest {

// One object the scripted map can find. An empty name makes it nameless, and the default type
// 0x2A00 is also the code the tapped-object test uses to match one of these.
struct ScriptedObject {
    // The trailing defaults allow short entries of a name and a point. The id is not a parameter;
    // a test sets it afterwards when identity matters.
    ScriptedObject(std::u16string name_, gfx::Point at_, uint8_t kind_ = 0, uint16_t type_ = 0x2A00,
                   std::u16string street_ = {}, std::u16string house_ = {})
        : name(std::move(name_)), at(at_), kind(kind_), type(type_), street(std::move(street_)), house(std::move(house_))
    {
    }
    std::u16string name;
    gfx::Point at;
    uint8_t kind = 0;
    uint16_t type = 0x2A00;
    std::u16string street;
    std::u16string house;
    // The object's identity in its map; 0 gives it its place in the list.
    uint32_t id = 0;
};

// Holds its own copy of the script, so a test may change the map's lists while a hit list is still
// alive.
class ScriptedHits : public ObjectHitList {
public:
    explicit ScriptedHits(std::vector<ScriptedObject> objects)
        : m_objects(std::move(objects))
    {
    }
    uint32_t count() const override { return uint32_t(m_objects.size()); }
    // An index past the end returns false and leaves out untouched. Otherwise out is reset first,
    // so nothing from an earlier item remains in the fields that are not scripted.
    bool item(uint32_t index, FoundObject& out, uint32_t) override
    {
        if (index >= m_objects.size())
            return false;
        const ScriptedObject& o = m_objects[index];
        out = FoundObject();
        out.name = os::String(o.name.c_str());
        out.street = os::String(o.street.c_str());
        out.house = os::String(o.house.c_str());
        // Without an explicit id the first object gets 1, the second 2 and so on, so the third
        // place of a list has id 3. Lists built alike therefore give the same object the same id
        // in the near and the far answer.
        out.objectId = o.id ? o.id : index + 1;
        out.kind = o.kind;
        out.type = o.type;
        // Label and nearest point coincide, so the distance used for ordering does not depend on
        // which of them is measured.
        out.labelPoint = o.at;
        out.nearestPoint = o.at;
        return true;
    }
    void setReferencePoint(const gfx::Point&) override {}
    // Scripted objects have names only.
    ObjectTextList* itemTexts(const FoundObject&) override { return nullptr; }
    uint32_t itemPoints(const FoundObject&, gfx::Point*, uint32_t) override { return 0; }
    const os::Vector<char16_t>* nextCharacters() const override { return nullptr; }

private:
    std::vector<ScriptedObject> m_objects;
};

// A map whose queries answer the objects within the radius of the script, by radius.
class ScriptedMap : public NeutralMap {
public:
    ScriptedMap()
        : NeutralMap(MapLocation(u"scripted.qm2", 0, nullptr))
    {
    }
    // Radii up to MapMarker::nearRadius are answered from near, larger ones from far. The distance
    // of the objects is not checked, so a test decides freely what each query finds.
    ObjectHitList* findObjectsNear(uint8_t, bool, int32_t, int32_t, float radius, const ObjectTypeSet&,
                                   const char16_t*, Progress*) override
    {
        // Recorded before the throw, so failed queries count too.
        radii.push_back(radius);
        if (throws)
            throw os::FormatException();
        const std::vector<ScriptedObject>& objects = radius <= MapMarker::nearRadius ? near : far;
        // Finding nothing is answered with null, not with an empty list, so the marker has to cope
        // with a null result.
        if (objects.empty())
            return nullptr;
        // The map keeps no pointer to the new list; it belongs to the caller.
        return new ScriptedHits(objects);
    }
    // Answers the scripted road however far away it is. Whether a road is close enough to name the
    // point is thus left to the marker, which the far road row checks.
    bool findNearestNamedRoad(uint32_t& height, const gfx::Point&, const MapPainterView&, uint32_t, RoadMatch& match,
                              os::String* name) override
    {
        ++roadQueries;
        // The height is cleared before either failing exit, so a caller never reads a stale value
        // from it.
        height = 0;
        if (roadThrows)
            throw os::FormatException();
        if (!road)
            return false;
        match.nearest = *road;
        height = roadHeight;
        // The name is optional; a null pointer asks for the position and height only.
        if (name)
            *name = os::String(roadName.c_str());
        return true;
    }
    std::vector<ScriptedObject> near;
    std::vector<ScriptedObject> far;
    std::vector<float> radii;
    bool throws = false;
    // Null means that the map has no road at all, which is the starting state of each test.
    std::unique_ptr<gfx::Point> road;
    uint32_t roadHeight = 0;
    std::u16string roadName;
    bool roadThrows = false;
    int roadQueries = 0;
};

// The view as maps read it; the scripted map asks nothing of it.
class StillPainterView : public MapPainterView {
public:
    int32_t tilt() const override { return topDownTilt; }
    // A fixed level, independent of view.level, which is the one the road test changes.
    uint32_t levelIndex() const override { return 5; }
    uint32_t scaleValue() const override { return 5; }
    uint32_t levelForScale(uint32_t scale) const override { return scale; }
    bool isCoarseLevel(uint32_t) const override { return false; }
    gfx::Rect visibleMapRect(uint32_t) const override { return {-100000, -100000, 100000, 100000}; }
    // One pixel is one map unit, and never less than one: 0 or a negative size gives 1.
    int32_t pixelsToMapUnits(int32_t pixels) const override { return std::max(pixels, 1); }
    bool shiftEdge(const gfx::Point&, const gfx::Point&, int32_t, gfx::Point[2]) const override { return false; }
    bool shiftEdge3D(const Point3D&, const Point3D&, int32_t, Point3D[2]) const override { return false; }
    void mitreVertex(const gfx::Point[3], int32_t, gfx::Point&) const override {}
    void mitreVertex3D(const Point3D[3], int32_t, Point3D&) const override {}
    // Projects nothing: what is drawn here never asks for screen points.
    uint32_t projectPoints(const gfx::Point*, uint32_t, gfx::Point*, uint32_t) const override { return 0; }
};

// The skin fixture brings the settings the marker reads, as the map screen has them.
class MapMarkerTest : public BuiltInSkinFixture {
protected:
    // Built afresh for each call, so a change to generation reaches the marker with the next
    // context. It points into the fixture and its callback captures this, so it must not outlive
    // the test.
    MapMarker::Context context()
    {
        MapMarker::Context c{Settings::instance()};
        c.map = &map;
        c.view = &view;
        c.mapGeneration = generation;
        // Counts the reports, which lets a test tell one message per map set from one per tap.
        c.reportMapFailure = [this] { ++failures; };
        c.painterView = &painterView;
        return c;
    }
    // Goes through the steps of a tap on bare map. The marker is shown before it picks, because
    // hiding forgets the picked objects; the null second argument says that no known object was
    // hit.
    void tap(const gfx::Point& at)
    {
        marker.setPoint(at, nullptr);
        marker.setTolerance(10.0f, context());
        marker.setHidden(false);
        marker.pickObjects(context());
    }
    // Makes n objects called "Place A", "Place B" and so on, each 10 units further along x:
    // named(3, {0, 0}) puts them at 0, 10 and 20. Distance from at, list order and name order all
    // agree. Up to 26 names stay within the letters.
    static std::vector<ScriptedObject> named(int n, const gfx::Point& at)
    {
        std::vector<ScriptedObject> out;
        for (int i = 0; i < n; ++i)
            out.push_back({u"Place " + std::u16string(1, char16_t(u'A' + i)), {at.x + i * 10, at.y}});
        return out;
    }

    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    ScriptedMap map;
    MapView view;
    StillPainterView painterView;
    MapMarker marker;
    uint32_t generation = 0;
    int failures = 0;
};

TEST_F(MapMarkerTest, EmptyGroundGivesOneEntryOfThePointItselfNamedByItsCoordinates)
{
    tap({1000, 2000});
    ASSERT_EQ(marker.itemCount(), 1u);
    EXPECT_EQ(marker.item(0).kind, MapMarker::pointKind);
    EXPECT_EQ(marker.item(0).typeCode, 0xFFFF);
    EXPECT_EQ(marker.item(0).position, (gfx::Point{1000, 2000}));
    EXPECT_FALSE(marker.pointName(context()).isEmpty());
    // Only a digit is required, which leaves the format of the coordinates open.
    EXPECT_NE(utf8(marker.pointName(context())).find_first_of("0123456789"), std::string::npos);
    // Nothing within 100 m: no wider query.
    EXPECT_EQ(map.radii, (std::vector<float>{100.0f}));
    // The route point is named the same way and stays on the ground.
    const route::RoadPosition& point = marker.routePoint(context());
    EXPECT_EQ(utf8(point.name), utf8(marker.pointName(context())));
    EXPECT_EQ(point.point.z, 0);
    // The marker counts as snapped although this map has no road to offer.
    EXPECT_TRUE(marker.isSnapped());
}

TEST_F(MapMarkerTest, ThePointAloneIsNamedBySnappingToTheNearestRoadAtFineLevelsOnly)
{
    // One metre is about 53.6 map units: the road 20 m away names the point, 200 m does not.
    // Roads are asked for up to level 9, with the ladder of projection mode 2 up to level 7.
    struct Case {
        const char* name;
        int32_t level;
        int32_t projection;
        // The road lies this far along x at the same y, so the offset is the whole distance: 1072
        // units / 53.6 is 20 m and 10717 / 53.6 is about 200 m.
        int32_t roadOffset;
        bool throws;
        const char* wantName;  // null: the coordinates
        // Whether the route point takes over the road's position and height. The far road row
        // expects this although the road is too distant to give its name, so the two results have
        // separate columns.
        bool snapped;
        bool asksForRoad;
    };
    // The pairs on either side of the limit are 9 and 12 for projection mode 4, and 7 and 8 for
    // mode 2. Too coarse a level asks for no road; a throwing map is asked once and the point then
    // stays where it was tapped.
    const Case cases[] = {
        {"near road", 8, 4, 1072, false, "Mill Lane", true, true},
        {"far road", 8, 4, 10717, false, nullptr, true, true},
        {"finest level of the snap", 9, 4, 1072, false, "Mill Lane", true, true},
        {"coarse level", 12, 4, 1072, false, nullptr, false, false},
        {"map throws", 8, 4, 1072, true, nullptr, false, true},
        {"mode 2, finest level of its snap", 7, 2, 1072, false, "Mill Lane", true, true},
        {"mode 2, level 8 is too coarse", 8, 2, 1072, false, nullptr, false, false},
    };
    // The process's projection mode is restored on every way out.
    struct ProjectionRestore {
        int32_t mode = projectionMode;
        // ASSERT_EQ leaves the test in the middle of the loop, so the global mode is put back by a
        // destructor and not only by the statement after the loop.
        ~ProjectionRestore() { projectionMode = mode; }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        projectionMode = c.projection;
        view.level = c.level;
        map.road.reset(new gfx::Point{1000 + c.roadOffset, 2000});
        map.roadHeight = 3;
        map.roadName = u"Mill Lane";
        map.roadThrows = c.throws;
        // The map is shared by all rows, so the counter starts again for each of them.
        map.roadQueries = 0;
        tap({1000, 2000});
        ASSERT_EQ(marker.itemCount(), 1u);
        EXPECT_EQ(marker.item(0).kind, MapMarker::pointKind);
        const std::string name = utf8(marker.item(0).name);
        // Without an expected name the marker must fall back on coordinates, recognised by a
        // digit; "Mill Lane" contains none.
        if (c.wantName)
            EXPECT_EQ(name, c.wantName);
        else
            EXPECT_NE(name.find_first_of("0123456789"), std::string::npos) << name;
        EXPECT_EQ(map.roadQueries, c.asksForRoad ? 1 : 0);
        // The route point asks no second time and carries the road's point and height.
        const route::RoadPosition& point = marker.routePoint(context());
        // Still the count from the tap: the route point has to reuse what picking found.
        EXPECT_EQ(map.roadQueries, c.asksForRoad ? 1 : 0);
        EXPECT_EQ(utf8(point.name), name);
        if (c.snapped) {
            EXPECT_EQ(point.point.x, 1000 + c.roadOffset);
            EXPECT_EQ(point.point.z, 3);
        } else {
            EXPECT_EQ(point.point.x, 1000);
            EXPECT_EQ(point.point.z, 0);
        }
    }
    // Restored here already, so the rest of the test runs in the mode it started with; the
    // destructor later assigns the same value again.
    projectionMode = restore.mode;
    // A tapped object's own name wins over the road's.
    view.level = 8;
    // The last row's road, 20 m away, is still in place and can now be found, so only the tapped
    // object's priority keeps the name from being "Mill Lane".
    map.roadThrows = false;
    PlaceRecord mill;
    mill.kind = PlaceRecord::mapObjectKind;
    mill.name = u"Old Mill";
    mill.position = {1000, 2000};
    marker.setPoint({1000, 2000}, &mill);
    EXPECT_EQ(utf8(marker.routePoint(context()).name), "Old Mill");
}

TEST_F(MapMarkerTest, TenNamedObjectsNearMakeNoSecondQueryAndNinePlusDuplicatesDo)
{
    // Ten distinct named objects are just enough to make the wider query unnecessary.
    map.near = named(10, {0, 0});
    tap({0, 0});
    EXPECT_EQ(map.radii, (std::vector<float>{100.0f}));
    EXPECT_EQ(marker.itemCount(), 10u);
    // Nearest first.
    EXPECT_EQ(utf8(marker.item(0).name), "Place A");
    EXPECT_EQ(utf8(marker.item(9).name), "Place J");

    // Nine named, one twice and two without names: fewer than ten distinct, so 500 m too.
    map.radii.clear();
    map.near = named(9, {0, 0});
    // The explicit id is what makes the copy below a duplicate. With 0 the copy would take 10 from
    // its place in the list and count as a tenth object.
    map.near[0].id = 100;
    map.near.push_back(map.near[0]);
    map.near.push_back({u"", {5, 0}});
    map.near.push_back({u"", {6, 0}});
    // Far from empty on purpose: with nine objects counted out of twelve near hits, the marker
    // must turn to this list.
    map.far = named(12, {0, 0});
    tap({0, 0});
    EXPECT_EQ(map.radii, (std::vector<float>{100.0f, 500.0f}));
    // Twelve, the size of the wider answer: the near hits add no further entries of their own.
    EXPECT_EQ(marker.itemCount(), 12u);
}

TEST_F(MapMarkerTest, NamelessObjectsGoAndAddressPointsAreNamedByTheirHouse)
{
    // One object is needed near, even a nameless one, because an empty first answer ends the
    // search before the far list is asked.
    map.near = {{u"", {10, 0}}};
    // Of these four only the first is dropped. The second has no name either, but its type 0x2800
    // makes it an address point that takes its house number "7" as its name.
    map.far = {{u"", {10, 0}},
               {u"", {20, 0}, 0, 0x2800, u"Mill Lane", u"7"},
               {u"Kest Fuel", {30, 0}},
               {std::u16string(10000, u'x'), {40, 0}}};
    tap({0, 0});
    ASSERT_EQ(marker.itemCount(), 3u);
    EXPECT_EQ(marker.item(0).kind, MapMarker::addressPointKind);
    EXPECT_EQ(utf8(marker.item(0).name), "7");
    EXPECT_EQ(utf8(marker.item(1).name), "Kest Fuel");
    // The 10000 characters are kept whole; the marker does not shorten names.
    EXPECT_EQ(marker.item(2).name.length(), 10000u);
    os::String title, subtitle;
    marker.itemTexts(1, title, subtitle);
    EXPECT_EQ(utf8(title), "Kest Fuel");
    // Out of range: empty texts.
    marker.itemTexts(99, title, subtitle);
    // title held "Kest Fuel" from the call before, so being empty now shows that an index out of
    // range clears it.
    EXPECT_TRUE(title.isEmpty());
}

TEST_F(MapMarkerTest, TheTappedObjectStaysFirstAndIsNotAddedTwice)
{
    map.near = named(1, {0, 0});
    map.far = named(3, {0, 0});
    PlaceRecord tapped;
    tapped.name = u"Place C";
    // Id, type and position match the third object of the far list: its place gives it id 3, the
    // default type is 0x2A00 and named() puts it at x = 20. The marker has to recognise it as the
    // same object.
    tapped.objectId = 3;
    tapped.typeCode = 0x2A00;
    tapped.position = {20, 0};
    marker.setPoint({0, 0}, &tapped);
    marker.pickObjects(context());
    ASSERT_EQ(marker.itemCount(), 3u);
    // Place C is the farthest of the three and would come last by distance; being tapped puts it
    // first.
    EXPECT_EQ(utf8(marker.item(0).name), "Place C");
    EXPECT_TRUE(marker.item(0).tapped);
    EXPECT_EQ(utf8(marker.pointName(context())), "Place C");
    // Hiding forgets the picked objects.
    marker.setHidden(true);
    EXPECT_EQ(marker.itemCount(), 0u);
    EXPECT_FALSE(marker.isPicked());
}

TEST_F(MapMarkerTest, HundredObjectsAtOnePointAreAllKeptInTheOrderOfTheHits)
{
    std::vector<ScriptedObject> objects;
    // The digits are swapped, so object 12 is "Stall 21". The hundred names are distinct but not
    // in alphabetical order, so sorting by name would not pass for keeping the map's order.
    for (int i = 0; i < 100; ++i)
        objects.push_back({u"Stall " + std::u16string(1, char16_t(u'0' + i % 10)) + std::u16string(1, char16_t(u'0' + i / 10)),
                           {50, 50}});
    map.near = objects;
    tap({50, 50});
    // A hundred named hits are well over ten, so the wider query is not made.
    EXPECT_EQ(map.radii.size(), 1u);
    ASSERT_EQ(marker.itemCount(), 100u);
    // Equal distances keep the map's order.
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(std::u16string(marker.item(i).name.c_str(), marker.item(i).name.length()), objects[i].name) << i;
}

TEST_F(MapMarkerTest, NearerFirstAndNamelessOnesDroppedBetweenThem)
{
    // Named and nameless objects interleaved, farther ones first in the map's answer.
    std::vector<ScriptedObject> objects;
    // Object i lies at x = 300 - 10 * i, so the last one, at 10, is the nearest. Every index
    // divisible by 3 is nameless, which leaves 20 of the 30.
    for (int i = 0; i < 30; ++i)
        objects.push_back({i % 3 == 0 ? std::u16string() : u"Shop " + std::u16string(1, char16_t(u'A' + i)),
                           {int32_t(300 - 10 * i), 0}});
    map.near = objects;
    map.far = objects;
    tap({0, 0});
    ASSERT_EQ(marker.itemCount(), 20u);
    // The source index skips the multiples of 3: places 0, 1, 2 and 3 come from objects 29, 28, 26
    // and 25, and place 19 from object 1.
    for (uint32_t i = 0; i < 20; ++i) {
        // From the nearest (i = 29) outwards, every third one (no name) left out.
        const int source = 29 - int(i) - int(i) / 2;
        EXPECT_EQ(std::u16string(marker.item(i).name.c_str(), marker.item(i).name.length()), objects[source].name)
            << i;
    }
}

TEST_F(MapMarkerTest, AFailingMapIsToldOncePerMapSetAndEveryTapStillAnswers)
{
    map.throws = true;
    for (int i = 0; i < 3; ++i) {
        tap({i, i});
        ASSERT_EQ(marker.itemCount(), 1u);
        EXPECT_EQ(marker.item(0).kind, MapMarker::pointKind);
    }
    // The three taps share one generation, so the failure is reported for the first of them only.
    EXPECT_EQ(failures, 1);
    // Another map set: told again, once.
    ++generation;
    tap({5, 5});
    tap({6, 6});
    EXPECT_EQ(failures, 2);
    // No map: nothing asked, the point itself.
    MapMarker::Context none = context();
    // Only this copy of the context loses its map; the fixture's own map stays as it is.
    none.map = nullptr;
    marker.setPoint({1, 1}, nullptr);
    marker.pickObjects(none);
    EXPECT_EQ(marker.itemCount(), 1u);
}

TEST(BalloonPlacement, TheTableOfAnchorsAgainstTheEdges)
{
    // A balloon 100 x 50 with a tail 20 wide in a view 480 wide.
    struct Case {
        gfx::Point anchor;
        // For the rows that fit, tail is anchor.x - x - 10, half the tail's width: 470 - 380 - 10
        // = 80. That is also the largest offset possible for a tail 20 wide in a body 100 wide.
        int32_t x, y, tail;
        // y is the anchor's y less the height of 50, so an anchor at 50 just fits with y = 0,
        // while one at 30 gives -20 and does not.
        bool fits;
    } cases[] = {
        {{5, 100}, -5, 50, 0, false},   // too near the left edge for the tail
        {{30, 100}, 0, 50, 20, true},   // at the left edge, the tail 20 px in
        {{240, 100}, 190, 50, 40, true}, // in the middle
        {{470, 100}, 380, 50, 80, true}, // at the right edge
        {{475, 100}, 385, 50, 85, false}, // past the tail's reach at the right
        {{240, 30}, 190, -20, 40, false}, // no room above the anchor
        {{240, 50}, 190, 0, 40, true},
    };
    for (const Case& c : cases) {
        const BalloonPlacement p = placeBalloon(c.anchor, 100, 50, 480, 20);
        EXPECT_EQ(p.x, c.x) << c.anchor.x << "," << c.anchor.y;
        EXPECT_EQ(p.y, c.y) << c.anchor.x << "," << c.anchor.y;
        EXPECT_EQ(p.tailOffset, c.tail) << c.anchor.x << "," << c.anchor.y;
        EXPECT_EQ(p.fits, c.fits) << c.anchor.x << "," << c.anchor.y;
    }
}

TEST(RoadEventAge, AgesInEnglishAndFromACatalogueWithPluralForms)
{
    // A fixed time keeps the ages exact. The oldest event lies 3153600000 seconds back, more than
    // 32 bits with a sign can hold, so the times are 64 bits wide. Its 36500 days are 5214 full
    // weeks.
    const int64_t now = 2000000000;
    // Less than a full minute still shows as one minute.
    EXPECT_EQ(utf8(roadEventAge(now, now - 59)), "1 min.");
    EXPECT_EQ(utf8(roadEventAge(now, now - 600)), "10 min.");
    EXPECT_EQ(utf8(roadEventAge(now, now - 25 * 3600)), "one day");
    EXPECT_EQ(utf8(roadEventAge(now, now - 3 * 3600)), "3 hours");
    EXPECT_EQ(utf8(roadEventAge(now, now - 15 * 86400)), "2 weeks");
    // Dated in the future: no age, the least minute.
    EXPECT_EQ(utf8(roadEventAge(now, now + 86400)), "1 min.");
    // A hundred years back.
    EXPECT_EQ(utf8(roadEventAge(now, now - int64_t(100) * 365 * 86400)), "5214 weeks");

    // The English ages above are checked in any case; without the tool only the part that needs a
    // compiled catalogue is left out.
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    TempDeviceRoot root;
    // The same folder has two names: the host's path, used for writing the files here, and
    // "\\lang" on the device, from which the translator loads.
    const std::string folder = root.native("lang");
    root.makeFolder(folder);
    // Three plural forms, as Polish has; the catalogue's "%d" is formatted with the count.
    std::ofstream(folder + "/pl_PL.po")
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n"
           "Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
           "msgid \"one day\"\nmsgid_plural \"%d days\"\nmsgstr[0] \"jeden dzien\"\nmsgstr[1] \"%d dni\"\n"
           "msgstr[2] \"%d dniach\"\n\n"
           "msgid \"%d min.\"\nmsgstr \"%d min\"\n";
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/pl_PL.mo") + " " + quote(folder + "/pl_PL.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    const uint16_t saved = locale.languageId();
    // 1045 is 0x0415, the Windows language id for Polish, which goes with the file name pl_PL.
    locale.setLanguage(1045);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    // One day selects form 0, whose text contains no "%d", so the count does not appear.
    EXPECT_EQ(utf8(roadEventAge(now, now - 25 * 3600)), "jeden dzien");
    // 3 ends in a digit from 2 to 4 and is below 10, which selects form 1; the 5 of the next check
    // falls through to form 2.
    EXPECT_EQ(utf8(roadEventAge(now, now - 3 * 86400)), "3 dni");
    EXPECT_EQ(utf8(roadEventAge(now, now - 5 * 86400)), "5 dniach");
    EXPECT_EQ(utf8(roadEventAge(now, now - 59)), "1 min");
    locale.setLanguage(saved);
    // The texts come from the loaded catalogue, so resetting the language id is not enough and
    // load is called again for the saved language.
    os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
}

// Gives the balloons a 480 x 800 view at a fixed zoom and a parentless layer of the same size to
// hang in, so that the expected positions can be written in pixels.
class BalloonTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        view.setScreenSize(ScreenSize{480, 800}, true);
        view.setZoom(ScreenSize{480, 800}, 0, MapViewListener::none(), 8.0f, 0);
        layer.setBounds({0, 0}, ui::ControlSize{480, 800});
    }
    // Makes a place that lies under the given screen pixel. It uses the view's zoom and centre at
    // the time of the call, so the view must be set up first.
    PlaceRecord placeAt(const gfx::Point& pixel, const char16_t* name)
    {
        PlaceRecord place;
        place.kind = PlaceRecord::mapObjectKind;
        place.objectKind = 1;
        place.name = name;
        place.position = view.screenToMap(pixel);
        return place;
    }
    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
    MapView view;
    ui::Control layer{nullptr, 0};
};

TEST_F(BalloonTest, FiveLineBodiesShowThreeAndTheTailPointsAtTheAnchor)
{
    PlaceRecord place = placeAt({240, 400}, u"One");
    // With the name as the first line this makes five lines, of which "One", "two" and "three" are
    // kept.
    place.description = u"two\nthree\nfour\nfive";
    PlaceBalloon balloon(cache, Settings::instance(), place, true, nullptr, view, 480);
    EXPECT_EQ(balloon.lines().size(), MapBalloon::maxLines);
    EXPECT_EQ(utf8(balloon.lines()[0]), "One");
    EXPECT_EQ(utf8(balloon.lines()[2]), "three");
    EXPECT_TRUE(balloon.fits());
    // One pixel of tolerance allows for rounding on the way from pixel to map position and back.
    EXPECT_NEAR(balloon.tailTip().x, 240, 1);
    EXPECT_EQ(balloon.tailTip().y, 400);
    // The body never takes more than two thirds of the view, whatever the name.
    PlaceBalloon wide(cache, Settings::instance(), placeAt({240, 400}, std::u16string(10000, u'w').c_str()), true,
                      nullptr, view, 480);
    // Two thirds of the view's 480 pixels.
    EXPECT_LE(wide.getRect().maxX - wide.getRect().minX, 320);
    EXPECT_LE(wide.lines().size(), MapBalloon::maxLines);
}

TEST_F(BalloonTest, ScrollingTheAnchorAwayHidesTheBalloonAndBackShowsItAtTheNewPlace)
{
    BalloonManager manager(cache, true);
    // The manager takes ownership and returns a plain pointer, which is good only as long as it
    // keeps this balloon. Below, shown is not touched again once the second setBalloon has been
    // called.
    MapBalloon* shown =
        manager.setBalloon(os::OwnedPtr<MapBalloon>(new PlaceBalloon(cache, Settings::instance(),
                                                                     placeAt({240, 400}, u"Mill"), true, nullptr, view,
                                                                     480)),
                           &layer);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->parent(), &layer);
    const gfx::Point anchor = shown->anchor();
    MapView away = view;
    // Moves the centre far along x while keeping the anchor's y, so the balloon leaves the view
    // sideways only.
    away.setCenter(MapViewListener::none(), {anchor.x + 100000000, anchor.y});
    manager.updatePosition(away, 480, 800);
    EXPECT_TRUE(shown->isHidden());
    MapView back = view;
    back.setCenter(MapViewListener::none(), view.screenToMap(gfx::Point{200, 400}));
    manager.updatePosition(back, 480, 800);
    EXPECT_FALSE(shown->isHidden());
    // The new centre is what used to be at pixel 200, so the map has moved 40 pixels to the right
    // and the anchor from 240 to 280.
    EXPECT_NEAR(shown->tailTip().x, 280, 1);
    // A balloon that cannot hang in the view is dropped at once; the old one is closed.
    EXPECT_EQ(manager.setBalloon(os::OwnedPtr<MapBalloon>(
                                     new PlaceBalloon(cache, Settings::instance(), placeAt({240, 5}, u"Top"), true,
                                                      nullptr, view, 480)),
                                 &layer),
              nullptr);
    // An anchor 5 pixels from the top leaves no room for a body above it. The refusal does not
    // bring the old balloon back: the manager and the layer both end up empty.
    EXPECT_EQ(manager.balloon(), nullptr);
    EXPECT_EQ(layer.childCount(), 0u);
    // The manager's end takes its balloon out of the layer first.
    {
        BalloonManager shortLived(cache, false);
        shortLived.setBalloon(os::OwnedPtr<MapBalloon>(new PlaceBalloon(cache, Settings::instance(),
                                                                         placeAt({240, 400}, u"Mill"), true, nullptr,
                                                                         view, 480)),
                              &layer);
        EXPECT_EQ(layer.childCount(), 1u);
    }
    // The layer outlives the manager, so a balloon left among its children would be a pointer to a
    // destroyed control.
    EXPECT_EQ(layer.childCount(), 0u);
}

}  // namespace mapmarkertest

// The place lists on the sample town's atlas: the places around a place against a
// brute-force scan of every object of the map, with the distances measured by GeodSolve
// (geographiclib-tools); finding a stored place again; no map.

#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/ObjectHitList.h"
#include "map/atlas/AtlasFormats.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/TempDeviceRoot.h"
#include "os/io/CachedFile.h"
#include "os/core/OwnedPtr.h"
#include "render/view/MapUnits.h"
#include "screens/search/PlaceLists.h"
#include "screens/search/ResultTexts.h"
#include "ui/settings/Settings.h"
#include "support/CommandOutput.h"
#include "support/SampleTownAtlas.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace placeliststest {

// Name, kind and type together identify a place. The nearest point depends on the reference the
// scan was given, so entries from scans around different references can't be mixed. The metres
// stay 0 until GeodSolve's answers are filled in.
struct Scanned {
    std::string name;
    uint32_t kind;
    uint16_t type;
    gfx::Point nearest;
    double metres = 0;
};

// GeodSolve's geodesic distances from the point to each of the others.
std::vector<double> geodesicMetres(const gfx::Point& from, const std::vector<gfx::Point>& to)
{
    // The process id keeps test processes running in parallel from overwriting each other's input.
    // Calls within one process run in turn, and each removes its file.
    const std::string input = "/tmp/kestrun-geod-" + std::to_string(::getpid()) + ".txt";
    {
        // The inner block closes the stream, so everything is flushed to disk before the command
        // reads the file.
        std::ofstream out(input);
        // The default of six significant digits would write 12.345678 degrees as 12.3457, an error
        // of metres on the ground.
        out.precision(12);
        for (const gfx::Point& p : to)
            out << mapUnitsToDegrees(from.y) << ' ' << mapUnitsToDegrees(from.x) << ' ' << mapUnitsToDegrees(p.y)
                << ' ' << mapUnitsToDegrees(p.x) << '\n';
    }
    // With -i each line of two latitude and longitude pairs yields two azimuths and the distance;
    // -p 3 prints it to the millimetre.
    std::istringstream answer(commandOutput("GeodSolve -i -p 3 < " + quote(input)));
    std::filesystem::remove(input);
    std::vector<double> metres;
    double azimuth1, azimuth2, distance;
    // Reading stops at the first thing that isn't a number, so a failed run gives a short or empty
    // result instead of an error. Callers have to check the size.
    while (answer >> azimuth1 >> azimuth2 >> distance)
        metres.push_back(distance);
    return metres;
}

class PlaceListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onPath("GeodSolve"))
            GTEST_SKIP() << "GeodSolve (geographiclib-tools) is not installed";
        town = openSampleTown(root);
        // A fatal failure or a skip in SetUp keeps the test body from running, which is why the
        // tests use the town without checking it again.
        ASSERT_TRUE(town);
    }
    // Every named object of the map, with its nearest point to the reference.
    std::vector<Scanned> scan(const gfx::Point& reference)
    {
        ObjectTypeSet types;
        types.addAll();
        os::OwnedPtr<ObjectHitList> hits(
            town->findObjectsNear(0, true, reference.x, reference.y, 50000.0f, types, nullptr, nullptr));
        std::vector<Scanned> all;
        if (!hits)
            return all;
        // Set before the items are read, because the nearest point of each item is wanted relative
        // to this reference.
        hits->setReferencePoint(reference);
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (!hits->item(i, object, 0xFFFF) || object.name.isEmpty())
                continue;
            const Scanned hit{utf8(object.name), object.kind, object.type, object.nearestPoint};
            all.push_back(hit);
        }
        // All points go through one GeodSolve run instead of one process per object. The order is
        // kept, so metres[i] belongs to all[i].
        std::vector<gfx::Point> points;
        for (const Scanned& s : all)
            points.push_back(s.nearest);
        const std::vector<double> metres = geodesicMetres(reference, points);
        EXPECT_EQ(metres.size(), all.size());
        for (size_t i = 0; i < all.size() && i < metres.size(); ++i)
            all[i].metres = metres[i];
        // One place per name, kind and type: the nearest of its objects.
        std::vector<Scanned> places;
        // Two objects alike in name, kind and type at 120 m and 80 m become one place at 80 m; one
        // of another kind stays separate. The result keeps the order of first sighting and isn't
        // sorted by distance.
        for (const Scanned& s : all) {
            auto same = std::find_if(places.begin(), places.end(), [&](const Scanned& p) {
                return p.name == s.name && p.kind == s.kind && p.type == s.type;
            });
            if (same == places.end())
                places.push_back(s);
            else if (s.metres < same->metres)
                *same = s;
        }
        return places;
    }
    gfx::Point townCentre() const
    {
        const gfx::Rect box = town->rect();
        // The sum is taken in 64 bits: two coordinates of 1.5 billion add up to 3 billion, beyond
        // int32_t, while half of that fits again.
        return gfx::Point{int32_t((int64_t(box.minX) + box.maxX) / 2), int32_t((int64_t(box.minY) + box.maxY) / 2)};
    }
    // When several places share the name, the last one wins. Without a match the record comes back
    // with its name unset, so a caller that depends on the place should check for that.
    PlaceRecord placeNamed(const std::vector<Scanned>& all, const std::string& name)
    {
        PlaceRecord place;
        for (const Scanned& s : all) {
            if (s.name != name)
                continue;
            place.name = wide(name.c_str());
            place.objectKind = s.kind;
            place.typeCode = s.type;
            place.position = s.nearest;
        }
        return place;
    }

    // Declared before the town opened from it, so that the town is destroyed first.
    TempDeviceRoot root;
    std::unique_ptr<Map> town;
};

TEST_F(PlaceListsTest, PlacesAroundEqualABruteForceScanNearestFirst)
{
    const std::vector<Scanned> everything = scan(townCentre());
    for (const char* name : {"The Mill", "Kest Fuel", "Lake School"}) {
        SCOPED_TRACE(name);
        const PlaceRecord reference = placeNamed(everything, name);
        ASSERT_FALSE(reference.name.isEmpty());
        // Scanned again from the reference itself, since the first scan's distances and nearest
        // points were relative to the town's centre.
        const std::vector<Scanned> all = scan(reference.position);
        for (uint32_t count : {1u, 3u, 40u}) {
            SCOPED_TRACE(count);
            std::vector<PlaceRecord> list;
            search::findPlacesAround(Settings::instance(), town.get(), reference, count, list);
            ASSERT_FALSE(list.empty());
            EXPECT_EQ(utf8(list[0].name), name);
            EXPECT_TRUE(list[0].tapped);
            EXPECT_EQ(list[0].distanceSquared, 0);
            // The brute force: within 100 m, or within 500 m when fewer than count lie there.
            auto within = [&](double metres) {
                std::vector<std::string> names;
                for (const Scanned& s : all)
                    if (s.metres <= metres && s.name != name)
                        names.push_back(s.name);
                return names;
            };
            std::vector<std::string> expected = within(100.0);
            // The 1 stands for the reference, which counts as a place. For a count of 3, one
            // neighbour within 100 m gives 2 and widens the search to 500 m, while two give 3 and
            // keep it at 100 m. The count only picks the radius; the expected list isn't cut to
            // it.
            if (expected.size() + 1 < count)
                expected = within(500.0);
            std::vector<std::string> got;
            std::vector<gfx::Point> points;
            for (size_t i = 1; i < list.size(); ++i) {
                got.push_back(utf8(list[i].name));
                for (const Scanned& s : all) {
                    if (s.name == got.back() && s.kind == list[i].objectKind && s.type == list[i].typeCode) {
                        points.push_back(s.nearest);
                        break;
                    }
                }
            }
            // Sorted copies compare the contents alone, as the scan has no distance order. The
            // original stays in list order for the check below.
            std::vector<std::string> sortedGot = got, sortedExpected = expected;
            std::sort(sortedGot.begin(), sortedGot.end());
            std::sort(sortedExpected.begin(), sortedExpected.end());
            EXPECT_EQ(sortedGot, sortedExpected);
            // Nearest first, by GeodSolve's measure (within a metre for the plane's error).
            const std::vector<double> metres = geodesicMetres(reference.position, points);
            // A place at 80.6 m may precede one at 80.0 m, but one at 81.5 m may not.
            for (size_t i = 1; i < metres.size(); ++i)
                EXPECT_LE(metres[i - 1], metres[i] + 1.0) << got[i - 1] << " before " << got[i];
        }
    }
}

TEST_F(PlaceListsTest, TheReferenceLeadsEvenWhenTheMapDoesNotHaveIt)
{
    PlaceRecord invented;
    invented.name = wide("Nowhere");
    invented.typeCode = 0x2A00;
    const std::vector<Scanned> all = scan(townCentre());
    // Sharing the mill's position guarantees a real neighbour, so the list must hold at least two
    // entries.
    invented.position = placeNamed(all, "The Mill").position;
    std::vector<PlaceRecord> list;
    search::findPlacesAround(Settings::instance(), town.get(), invented, 5, list);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(utf8(list[0].name), "Nowhere");
    EXPECT_TRUE(list[0].tapped);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const PlaceRecord& p) { return p.tapped != 0; }), 1);
    // No map: empty lists, nothing found again, only the reference around a place.
    search::findObjectsAround(Settings::instance(), nullptr, invented.position, 500.0f, list);
    // The list still held the results of the call above, so this also shows that old entries are
    // cleared.
    EXPECT_TRUE(list.empty());
    search::findPlacesAround(Settings::instance(), nullptr, invented, 5, list);
    ASSERT_EQ(list.size(), 1u);
    PlaceRecord found;
    EXPECT_FALSE(search::refindPlace(Settings::instance(), nullptr, invented.position, 1, 0x2A00, wide("Nowhere"), found));
    std::vector<gfx::Point> points;
    EXPECT_EQ(search::placeGeometry(nullptr, invented, points), 0u);
}

TEST_F(PlaceListsTest, RefindPlaceWithinFiveMetres)
{
    ObjectTypeSet types;
    types.addAll();
    const PlaceRecord mill = placeNamed(scan(townCentre()), "The Mill");
    os::OwnedPtr<ObjectHitList> hits(
        town->findObjectsNear(0, true, mill.position.x, mill.position.y, 1.0f, types, nullptr, nullptr));
    ASSERT_TRUE(hits);
    FoundObject object;
    bool have = false;
    // The loop condition tests the flag before reading another item, so the object still holds the
    // match afterwards.
    for (uint32_t i = 0; i < hits->count() && !have; ++i)
        have = hits->item(i, object, 0xFFFF) && utf8(object.name) == "The Mill";
    ASSERT_TRUE(have);
    os::String title, details;
    search::placeTitleAndDetails(Settings::instance(), object, title, details);
    // Moved east on the ground by the metres, as GeodSolve measures.
    auto movedEast = [&](double metres) {
        // A degree of longitude is about 111320 m at the equator and shrinks with the cosine of
        // the latitude. At 60 degrees it is 55660 m, so 4.5 m is about 0.00008 degrees.
        const double degrees = metres / (111320.0 * std::cos(mapUnitsToDegrees(object.labelPoint.y) * M_PI / 180.0));
        const gfx::Point moved{object.labelPoint.x + degreesToMapUnits(degrees), object.labelPoint.y};
        const std::vector<double> measured = geodesicMetres(object.labelPoint, {moved});
        // The 0.2 m tolerance keeps both distances used below clearly on their own side of the
        // five metre limit.
        EXPECT_NEAR(measured.at(0), metres, 0.2);
        return moved;
    };
    PlaceRecord found;
    EXPECT_TRUE(search::refindPlace(Settings::instance(), town.get(), movedEast(4.5), 1, object.type, title, found));
    EXPECT_EQ(utf8(found.name), "The Mill");
    EXPECT_FALSE(search::refindPlace(Settings::instance(), town.get(), movedEast(6.0), 1, object.type, title, found));
    // The wrong kind, type or title finds nothing.
    EXPECT_FALSE(search::refindPlace(Settings::instance(), town.get(), object.labelPoint, 3, object.type, title, found));
    // Each of these calls changes one argument and stays exactly on the label point, so distance
    // can't be the reason for the miss.
    EXPECT_FALSE(search::refindPlace(Settings::instance(), town.get(), object.labelPoint, 1, uint16_t(object.type + 1), title, found));
    EXPECT_FALSE(search::refindPlace(Settings::instance(), town.get(), object.labelPoint, 1, object.type, wide("Other"), found));
}

}  // namespace placeliststest

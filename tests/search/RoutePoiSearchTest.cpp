#include "search/RoutePoiSearch.h"

#include "map/common/CharPattern.h"
#include "map/layered/NearestObjectCursor.h"
#include "support/CommandOutput.h"
#include "support/RouteTown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace routepoisearchtest {

using routetown::Town;
using routetown::TownObject;

// Name and distance are copied out while the reference is the current one, so the checks don't
// depend on it after the search has moved on.
struct Handed {
    std::string name;
    double distance = 0;
};

std::string nameOf(MapObjectRef& ref)
{
    const os::String& n = ref.info(nullptr).name;
    std::string out;
    // Narrows each UTF-16 unit to a char, which is enough for the plain ASCII names used here.
    for (uint32_t i = 0; i < n.length(); ++i)
        out += char(*n.charAt(i));
    return out;
}

// Every object the search hands out, in order.
std::vector<Handed> handOutAll(RoutePoiSearch& search)
{
    std::vector<Handed> out;
    for (MapObjectRef* ref = search.current(); ref; ref = search.next()) {
        out.push_back({nameOf(*ref), double(tagDistance(*ref))});
        // Ends the loop if the search keeps handing out objects, so that a test fails instead of
        // hanging.
        if (out.size() > 100000)
            break;
    }
    return out;
}

gfx::Rect routeRect(const Town& town)
{
    // Starts inside out, so the first point sets all four sides. A route without elements would
    // leave it that way.
    gfx::Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (uint32_t id : town.route)
        for (const gfx::Point& p : town.streets[id].shape) {
            r.minX = std::min(r.minX, p.x);
            r.minY = std::min(r.minY, p.y);
            r.maxX = std::max(r.maxX, p.x);
            r.maxY = std::max(r.maxY, p.y);
        }
    return r;
}

gfx::Point middleOf(const Town& town, uint32_t street)
{
    const auto& shape = town.streets[street].shape;
    // Halved before adding, since the sum of two coordinates could overflow 32 bits. This is the
    // middle between the two end points; points between them don't count.
    return {shape.front().x / 2 + shape.back().x / 2, shape.front().y / 2 + shape.back().y / 2};
}

// Writes the town as lines of text that start with a keyword. Nodes, roads and objects carry their
// index, and the object's index comes back as the key of its answer.
std::string oracleInput(const Town& town, const gfx::Point& a, const gfx::Point& b)
{
    std::ostringstream in;
    in << "cos " << town.cos << "\na " << a.x << " " << a.y << "\nb " << b.x << " " << b.y << "\n";
    for (uint32_t n = 0; n < town.nodes.size(); ++n)
        in << "node " << n << " " << town.nodes[n].x << " " << town.nodes[n].y << "\n";
    for (uint32_t id = 0; id < town.streets.size(); ++id) {
        const Town::Street& s = town.streets[id];
        in << "road " << id << " " << s.from << " " << s.to << " " << s.length;
        for (const gfx::Point& q : s.shape)
            in << " " << q.x << " " << q.y;
        in << "\n";
    }
    in << "route";
    for (uint32_t id : town.route)
        in << " " << id;
    in << "\n";
    for (uint32_t k = 0; k < town.objects.size(); ++k)
        in << "poi " << k << " " << town.objects[k].position.x << " " << town.objects[k].position.y << "\n";
    return in.str();
}

// Passes the text to the script through a temporary file and reads back pairs of object index and
// metres, where a negative value means out of reach. If the file can't be made or the script
// prints nothing, the map is empty, and the caller's size check fails.
std::map<uint32_t, double> routeOracle(const std::string& input)
{
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char path[] = "/tmp/route_poi_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    fputs(input.c_str(), file);
    // Closing flushes the buffered text, so it must come before the script reads the file.
    fclose(file);
    const std::string out = commandOutput(std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR
        + "/tests/search/route_poi_oracle.py < " + path);
    std::remove(path);
    std::map<uint32_t, double> values;
    std::istringstream lines(out);
    uint32_t k = 0;
    for (double v; lines >> k >> v;)
        values[k] = v;
    return values;
}

TEST(RoutePoiSearchTest, HandOutOrderAndDistancesMatchShapelyAndNetworkxOnAGeneratedTown)
{
    // The import is tried in a separate process; any exit status but 0 skips the test.
    if (std::system((std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import networkx, shapely' 2>/dev/null").c_str())
        != 0)
        GTEST_SKIP() << "python3-networkx or python3-shapely is missing";
    for (uint32_t seed : {3u, 11u}) {
        Town town;
        routetown::makeGridTown(town, seed, 18, 7, 3, 120.0);
        // Fixed seeds, 22 and 78 for the two towns, give the same objects on every run with the
        // same library. They are spread from 100 m west of the first node line to 18 * 120 + 100 =
        // 2,260 m east, and 420 m to both sides.
        std::mt19937 random(seed * 7 + 1);
        std::uniform_real_distribution<double> x(-100, 18 * 120 + 100);
        std::uniform_real_distribution<double> y(-420, 420);
        for (uint32_t k = 0; k < 400; ++k)
            town.objects.push_back({town.at(x(random), y(random)), "Fuel " + std::to_string(k)});
        town.buildIndex(500);
        const gfx::Point a = middleOf(town, town.route[0]);
        const gfx::Point b = middleOf(town, town.route.back());
        const std::map<uint32_t, double> oracle = routeOracle(oracleInput(town, a, b));
        // The script must answer for unreachable objects too, or they would go unchecked below.
        ASSERT_EQ(oracle.size(), town.objects.size());

        QueryRecord record;
        RoutePoiSearch search(town, a, b, town.route, record, nullptr, routeRect(town));
        const std::vector<Handed> handed = handOutAll(search);
        std::map<std::string, double> got;
        for (uint32_t i = 0; i < handed.size(); ++i) {
            // The index in the name makes it unique, so a failed insertion means that the object
            // was handed out twice.
            EXPECT_TRUE(got.emplace(handed[i].name, handed[i].distance).second) << handed[i].name << " twice";
            if (i > 0) {
                EXPECT_LE(handed[i - 1].distance, handed[i].distance) << "seed " << seed << " at " << i;
            }
        }
        uint32_t reached = 0;
        uint32_t overSideRoads = 0;
        for (const auto& [k, expected] : oracle) {
            const std::string name = "Fuel " + std::to_string(k);
            const auto it = got.find(name);
            if (expected < 0) {
                // The message is built only when the check fails, and then the iterator points at
                // an entry, so reading its distance is valid.
                EXPECT_EQ(it, got.end()) << name << " is out of reach but handed out at " << it->second;
                continue;
            }
            ++reached;
            ASSERT_NE(it, got.end()) << name << " at " << expected << " m was not handed out (seed " << seed << ")";
            EXPECT_NEAR(it->second, expected, 1.0) << name << " seed " << seed;
            const gfx::Point& p = town.objects[k].position;
            // Counts reached objects more than 101 m north or south of y0, too far for the direct
            // measure of up to 100 m if the route runs along y0.
            if (std::abs(p.y - town.y0) * town.north > 101)
                ++overSideRoads;
        }
        // The town gives both kinds of measure and objects out of reach.
        EXPECT_GT(overSideRoads, 20u);
        EXPECT_GT(reached, 100u);
        EXPECT_LT(reached, town.objects.size());
    }
}

// A straight route east of elements `step` metres long; objects listed by their metres east
// and north of the route's first node.
struct StraightCase {
    Town town;
    gfx::Point a;
    gfx::Point b;
};

// Needs a town without nodes, because the loop counter doubles as the node number. Ten elements
// take eleven nodes, and these must exist before the streets that link them.
void straightRoute(Town& town, uint32_t elements, double step)
{
    for (uint32_t i = 0; i <= elements; ++i)
        town.addNode(town.at(i * step, 0));
    for (uint32_t i = 0; i < elements; ++i)
        town.route.push_back(town.link(i, i + 1));
}

TEST(RoutePoiSearchTest, EachObjectOnceLinesByTheirNearestPointAndCandidatesFirst)
{
    Town town;
    straightRoute(town, 10, 500);
    // The object at 2,000 m lies on the edge of two leaves; the line's point lies at 3,000 m
    // but its nearest point along the route at 2,600 m; one object lies 1,000 m off the
    // route.
    town.objects.push_back({town.at(1000, 20), "Corner"});
    town.objects.push_back({town.at(2000, 30), "Beside"});
    town.objects.push_back({town.at(3000, 40), "Line", 0x2001, {town.at(2600, 40), town.at(3000, 40), town.at(3300, 40)}});
    town.objects.push_back({town.at(4000, 1000), "Far"});
    town.objects.push_back({town.at(4500, 10), "Fourth"});
    // A first build, needed just to learn where the leaf edges run.
    town.buildIndex(2000);
    // Moved onto the nearer west or east edge of its leaf, it is in the next leaf too.
    for (const routetown::TownCell& cell : town.cells)
        if (cell.children.empty() && cell.objects.size() == 1 && cell.objects[0]->name == "Beside") {
            // Index 1 is the object named Beside, the second one added above.
            int32_t& x = town.objects[1].position.x;
            x = x - cell.rect.minX < cell.rect.maxX - x ? cell.rect.minX : cell.rect.maxX;
        }
    // Built again, because the cells still reflect the old position. The count below then makes
    // sure that the object really is in two leaves; otherwise the check for duplicates would prove
    // nothing.
    town.buildIndex(2000);
    uint32_t leavesWithBeside = 0;
    for (const routetown::TownCell& cell : town.cells)
        for (const TownObject* o : cell.objects)
            leavesWithBeside += o->name == "Beside" ? 1 : 0;
    ASSERT_EQ(leavesWithBeside, 2u);
    const gfx::Point a = town.at(0, 0);
    const gfx::Point b = town.at(5000, 0);
    QueryRecord record;
    RoutePoiSearch search(town, a, b, town.route, record, nullptr, routeRect(town));
    const std::vector<Handed> handed = handOutAll(search);
    ASSERT_EQ(handed.size(), 4u);
    // Metres along the route plus metres beside it: the line counts from its point at 2,600 m, so
    // 2,600 + 40 = 2,640. The object 1,000 m off the route is missing.
    const std::vector<std::pair<std::string, double>> expected{
        {"Corner", 1020}, {"Beside", 2030}, {"Line", 2640}, {"Fourth", 4510}};
    for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(handed[i].name, expected[i].first);
        EXPECT_NEAR(handed[i].distance, expected[i].second, 2.0) << expected[i].first;
    }
    // Every cell was read through the cursor once.
    for (const auto& [cell, count] : town.counts.descends)
        EXPECT_LE(count, 1u) << "cell " << cell;
    for (const auto& [cell, count] : town.counts.queries)
        EXPECT_EQ(count, 1u) << "cell " << cell;
}

TEST(RoutePoiSearchTest, TheWalkStaysCloseToTheObjectHandedOut)
{
    // Small cells are handed out whole once the walk is 400 m past them; one cell over the
    // whole route is handed out again and again, 3,000 m of route after its last stretch,
    // with the stretches that reached it since.
    struct Case {
        double cellMetres;
        // How far the walk may run past the first object's distance. A step covers 5,000 m and can
        // overshoot by less than one 500 m element, so with small cells the limit is 1,050 + 5,500
        // = 6,550 m.
        double firstAhead;
    };
    for (const Case& c : {Case{1500, 5000 + 500}, Case{80000, RoutePoiSearch::lookAhead + 2 * 5000 + 500}}) {
        Town town;
        straightRoute(town, 120, 500);
        // The 3 m put each stop just past an element's end. From that end it is the root of 50 *
        // 50 + 3 * 3, about 50.1 m away, which is why 1,050 m is expected and not 1,053 m.
        for (uint32_t km = 1; km < 60; ++km)
            town.objects.push_back({town.at(km * 1000.0 + 3, 50), "Stop " + std::to_string(km)});
        town.buildIndex(c.cellMetres);
        QueryRecord record;
        RoutePoiSearch search(town, town.at(0, 0), town.at(60000, 0), town.route, record, nullptr, routeRect(town));
        // A new search already stands on its first object; next() is for the ones after it.
        MapObjectRef* first = search.current();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(nameOf(*first), "Stop 1");
        // Measured from the end of the element before it, 50 m away: the first element that
        // measures an object gives its distance.
        EXPECT_NEAR(double(tagDistance(*first)), 1050, 2);
        // Not a walk of the whole 60 km.
        EXPECT_LT(double(search.walkedMetres()), double(tagDistance(*first)) + c.firstAhead) << c.cellMetres;
        uint32_t count = 1;
        double last = tagDistance(*first);
        for (MapObjectRef* ref = search.next(); ref; ref = search.next()) {
            ++count;
            EXPECT_EQ(nameOf(*ref), "Stop " + std::to_string(count)) << c.cellMetres;
            EXPECT_NEAR(double(tagDistance(*ref)), count * 1000.0 + 50, 4) << c.cellMetres;
            EXPECT_LE(last, double(tagDistance(*ref)));
            last = tagDistance(*ref);
            // The limit has to hold at each object, so the walk can't run ahead later on either.
            EXPECT_LT(double(search.walkedMetres()), last + RoutePoiSearch::lookAhead + 2 * 5000 + 500);
        }
        EXPECT_EQ(count, 59u) << c.cellMetres;
    }
}

TEST(RoutePoiSearchTest, NamesHintsAndAnUnreadableElement)
{
    Town town;
    straightRoute(town, 6, 500);
    town.objects.push_back({town.at(600, 20), "Fuel Stop"});
    town.objects.push_back({town.at(1400, 20), "Big St"});
    town.objects.push_back({town.at(1800, 20), "Bakery"});
    // Beyond an element that never loads.
    town.objects.push_back({town.at(2700, 20), "Stadium"});
    // Element 4 covers 2,000 to 2,500 m. Stadium stands by element 5 and must still be found after
    // the gap.
    town.broken.insert(town.route[4]);
    town.buildIndex(1000);
    const CharPattern pattern(os::String(u"st"));
    QueryRecord record;
    // The record holds a plain pointer, so the pattern has to outlive the searches that use it.
    record.namePattern = &pattern;
    NextCharacters hints;
    // Set beforehand, so that the 0 expected below must come from the search.
    hints.searching = 1;
    RoutePoiSearch search(town, town.at(0, 0), town.at(3000, 0), town.route, record, &hints, routeRect(town));
    const std::vector<Handed> handed = handOutAll(search);
    std::vector<std::string> names;
    for (const Handed& h : handed)
        names.push_back(h.name);
    // The pattern is in lower case and still matches St. Bakery lies within reach but doesn't
    // contain it.
    EXPECT_EQ(names, (std::vector<std::string>{"Fuel Stop", "Big St", "Stadium"}));
    // The matched part of every accepted name; the character after it when the name goes on.
    std::vector<std::string> texts;
    for (const os::String& t : hints.texts) {
        std::string s;
        for (uint32_t i = 0; i < t.length(); ++i)
            s += char(*t.charAt(i));
        texts.push_back(s);
    }
    // Sorted because the order in which the texts were collected doesn't matter here.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"St", "St", "St"}));
    // The o follows St in Fuel Stop and the a follows it in Stadium; Big St ends with the match
    // and adds no character.
    EXPECT_EQ(hints.characters, (std::vector<char16_t>{u'a', u'o'}));
    EXPECT_EQ(hints.searching, 0);

    // Objects whose names do not hold the pattern are not looked for on the roads.
    const CharPattern none(os::String(u"zz"));
    record.namePattern = &none;
    // Clears the count left by the first search, so that it covers the second one alone.
    town.accessAsks = 0;
    RoutePoiSearch nothing(town, town.at(0, 0), town.at(3000, 0), town.route, record, nullptr, routeRect(town));
    EXPECT_EQ(nothing.current(), nullptr);
    EXPECT_EQ(town.accessAsks, 0u);
}

TEST(RoutePoiSearchTest, NoRouteOrNoObjectsGiveNothing)
{
    struct Case {
        const char* what;
        bool route;
        bool objects;
    };
    for (const Case& c : {Case{"empty route", false, true}, Case{"no objects", true, false}}) {
        Town town;
        if (c.route)
            straightRoute(town, 3, 500);
        else
            town.addNode(town.at(0, 0));
        if (c.objects)
            town.objects.push_back({town.at(100, 10), "Any"});
        town.buildIndex(1000);
        QueryRecord record;
        RoutePoiSearch search(town, town.at(0, 0), town.at(1500, 0), town.route, record, nullptr, gfx::Rect{});
        EXPECT_EQ(search.current(), nullptr) << c.what;
        // Calling on after the end must keep giving null, from next() as well as from current().
        EXPECT_EQ(search.next(), nullptr) << c.what;
        EXPECT_EQ(search.current(), nullptr) << c.what;
        // An empty route has to be noticed before a road is loaded or a cursor made.
        if (!c.route) {
            EXPECT_EQ(town.loads, 0u) << c.what;
            EXPECT_EQ(town.cursorsMade, 0u) << c.what;
        }
    }
}

// A damaged index whose cells nest without end and whose every cell covers the route.
class EndlessCursor : public IndexCursor {
public:
    // Succeeds at every depth, so the limit has to come from the search itself.
    bool descend() override
    {
        ++operations;
        ++m_depth;
        return true;
    }
    // True while there is a level to leave, false at the root. The decrement yields the old depth,
    // which is above zero at that point.
    bool ascend() override { return m_depth > 0 && m_depth--; }
    // No cell has a sibling, which makes the index a single chain of nested cells.
    bool next() override
    {
        ++operations;
        return false;
    }
    MapQuery* createQuery() override { return new routetown::TownQuery(cellRect(), {}); }
    // Half the integer range to each side: the width is 1,073,741,823 + 1,073,741,824 =
    // 2,147,483,647, which just fits in 32 signed bits.
    gfx::Rect cellRect() const override { return {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2}; }
    bool first() override { return true; }
    void reset() override { m_depth = 0; }
    // The path is ignored because the cells at a given depth are alike.
    bool seek(const uint32_t*, uint32_t depth) override
    {
        ++operations;
        m_depth = depth;
        return true;
    }
    bool hasCurrent() const override { return true; }

    // Counts descend, next and seek; the other calls are not included.
    uint32_t operations = 0;

private:
    uint32_t m_depth = 0;
};

// Hands out the endless cursor in place of the town's own index and keeps a pointer to it, through
// which the test reads the count while the search is still in scope.
class EndlessTown : public Town {
public:
    IndexCursor* createObjectCursor(const QueryRecord&, const gfx::Rect&, bool) override
    {
        cursor = new EndlessCursor;
        return cursor;
    }
    EndlessCursor* cursor = nullptr;
};

TEST(RoutePoiSearchTest, CellsNestedWithoutEndAreWalkedToABoundedDepth)
{
    EndlessTown town;
    straightRoute(town, 30, 500);
    QueryRecord record;
    RoutePoiSearch search(town, town.at(0, 0), town.at(15000, 0), town.route, record, nullptr, routeRect(town));
    EXPECT_EQ(search.current(), nullptr);
    EXPECT_EQ(search.next(), nullptr);
    ASSERT_NE(town.cursor, nullptr);
    // Each walk of the route's stretches goes down the one chain from its cache.
    EXPECT_LT(town.cursor->operations, 1000u);
}

}

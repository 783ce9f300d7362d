/*
 * Checks how a route is cut into segments, circles with a box around them, and how distances along
 * it add up. Towns are staircases of streets made from a seed, with the element id equal to its
 * place in the route. The walker loads elements and node positions from them and adds segments
 * step by step until extend() returns false. Its distances and the segments' hit tests are
 * compared with shapely through a Python script, or with sums worked out from the street lengths.
 */
#include "search/RouteSegment.h"

#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace routesegmenttest {

// A road network of numbered nodes; element i runs from node from[i] to node to[i].
class TownRoads : public RouteRoads {
public:
    struct Road {
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t length = 0;
    };

    // The request is counted before it can fail, so repeated tries at a broken element show up.
    // The mask is ignored and no points are filled in: end nodes and length are what this network
    // offers.
    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t) override
    {
        ++loads[id];
        if (broken.count(id) || id >= roads.size())
            return false;
        element.sourceNode = roads[id].from;
        element.targetNode = roads[id].to;
        element.length = roads[id].length;
        return true;
    }
    bool roadNodePosition(uint32_t node, gfx::Point& point) override
    {
        // A missing node makes the element that ends there unusable, although the element itself
        // loads.
        if (node >= nodes.size())
            return false;
        point = nodes[node];
        return true;
    }

    std::vector<gfx::Point> nodes;
    std::vector<Road> roads;
    // Ids that refuse to load although they exist.
    std::set<uint32_t> broken;
    std::map<uint32_t, uint32_t> loads;
};

// A route through a grid town near the equator: streets alternately east and north, of
// whole metres each, the reference point 40 % along the first one.
struct Town {
    TownRoads roads;
    os::Vector<uint32_t> route;
    gfx::Point start;
    int32_t cos = 32768;
};

// Street i joins nodes i and i + 1, so n streets give n + 1 nodes. The same seed gives the same
// town.
Town makeTown(uint32_t seed, uint32_t streets)
{
    Town town;
    std::mt19937 random(seed);
    std::uniform_int_distribution<uint32_t> length(80, 1400);
    gfx::Point at{degreesToMapUnits(30.1), degreesToMapUnits(1.0)};
    // Taken once at the first node and used for the whole town, so that the walker and the script
    // work with the same scale.
    town.cos = cosMapLatitude(at.y);
    const double eastUnit = double(metresPerMapUnit) * town.cos / 32768.0;
    town.roads.nodes.push_back(at);
    for (uint32_t i = 0; i < streets; ++i) {
        // Whole metres are stored as the length, while the node positions are rounded to map
        // units, so the two can differ by a fraction of a metre.
        const uint32_t metres = length(random);
        if (i % 2 == 0)
            at.x += int32_t(std::lround(metres / eastUnit));
        else
            at.y += int32_t(std::lround(metres / double(metresPerMapUnit)));
        town.roads.nodes.push_back(at);
        town.roads.roads.push_back({i, i + 1, metres});
        town.route.push_back(i);
    }
    const gfx::Point a = town.roads.nodes[0];
    const gfx::Point b = town.roads.nodes[1];
    // The first street runs due east, so moving x alone keeps the point on it. For a street of
    // 1,000 units this gives 1,000 * 2 / 5 = 400.
    town.start = {a.x + (b.x - a.x) * 2 / 5, a.y};
    return town;
}

// Returns one number per question line, in the order in which they were asked. A failure gives an
// empty list, which the caller notices by its size.
std::vector<double> shapelyAnswers(const std::string& input)
{
    char path[] = "/tmp/route_line_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    fputs(input.c_str(), file);
    // The text has to be on disk before the script starts to read it.
    fclose(file);
    const std::string out = commandOutput(std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR
        + "/tests/search/route_line_oracle.py < " + path);
    std::remove(path);
    std::vector<double> values;
    std::istringstream lines(out);
    for (double v; lines >> v;)
        values.push_back(v);
    return values;
}

bool haveShapely()
{
    // Zero means that the interpreter ran and the import worked.
    return std::system((std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import shapely' 2>/dev/null").c_str()) == 0;
}

TEST(RouteSegmentTest, RouteDistancesAndStepsMatchShapelyAlongTheRouteLine)
{
    if (!haveShapely())
        GTEST_SKIP() << "python3-shapely is missing";
    Town town = makeTown(7, 60);
    RouteSegmentWalker walker(town.roads, town.route, town.start, town.cos);
    std::vector<std::vector<RouteSegment>> batches;
    // The guard ends the loop if the walker doesn't finish; walkedAll() then fails below.
    for (uint32_t guard = 0; guard < 100; ++guard) {
        // A fresh list for each call, so that a batch holds just what one step added.
        os::Vector<RouteSegment> segments;
        if (!walker.extend(segments))
            break;
        batches.emplace_back(segments.begin(), segments.end());
    }
    EXPECT_TRUE(walker.walkedAll());
    ASSERT_GT(batches.size(), 3u);

    // Each step walks at least 5,000 m of road, and stops at the element that gets there.
    uint32_t segmentCount = 0;
    for (size_t b = 0; b < batches.size(); ++b) {
        float walked = 0;
        for (size_t i = 0; i < batches[b].size(); ++i) {
            // Checked before the element is added: a step at 4,900 m may still take a 700 m street
            // and end at 5,600 m, but must not take another one after that.
            EXPECT_LT(walked, RouteSegmentWalker::stepMetres) << b << " " << i;
            walked += float(town.roads.roads[batches[b][i].element].length);
            EXPECT_EQ(batches[b][i].element, segmentCount++);
        }
        // The last step is left out, since the route may end before it reaches 5,000 m.
        if (b + 1 < batches.size()) {
            EXPECT_GE(walked, RouteSegmentWalker::stepMetres) << b;
        }
    }
    EXPECT_EQ(segmentCount, town.route.size());

    std::ostringstream input;
    // The line starts at the reference point instead of node 0, as the walker's distances do.
    input << "cos " << town.cos << "\nroute " << town.start.x << " " << town.start.y;
    for (size_t n = 1; n < town.roads.nodes.size(); ++n)
        input << " " << town.roads.nodes[n].x << " " << town.roads.nodes[n].y;
    input << "\n";
    // Node i is where element i starts, so its answer is found at index i - 1. Element 0 is not
    // asked about.
    for (size_t i = 1; i < town.route.size(); ++i)
        input << "along " << town.roads.nodes[i].x << " " << town.roads.nodes[i].y << "\n";
    // The distances from each segment's centre to rectangles around it.
    std::mt19937 random(11);
    struct Probe {
        RouteSegment segment;
        gfx::Rect rect;
    };
    std::vector<Probe> probes;
    for (const auto& batch : batches) {
        for (const RouteSegment& s : batch) {
            // Offsets of up to three half widths put rectangles both inside and well outside the
            // segment.
            std::uniform_int_distribution<int32_t> offset(-3 * s.halfWidth, 3 * s.halfWidth);
            for (int k = 0; k < 6; ++k) {
                const int32_t x = s.centre.x + offset(random);
                const int32_t y = s.centre.y + offset(random);
                const gfx::Rect rect{x, y, x + s.halfWidth / 4, y + s.halfHeight / 3};
                probes.push_back({s, rect});
                input << "rect " << s.centre.x << " " << s.centre.y << " " << rect.minX << " " << rect.minY << " "
                      << rect.maxX << " " << rect.maxY << "\n";
            }
        }
    }
    const std::vector<double> expected = shapelyAnswers(input.str());
    // The answers for the 59 nodes come first, then six for each of the 60 segments: 59 + 360 =
    // 419.
    ASSERT_EQ(expected.size(), town.route.size() - 1 + probes.size());

    // Whole metres are added element by element from whole-metre lengths; only the first
    // stretch, from the reference point, is measured, and the ground distance's integer
    // hypotenuse is within 1 % of it.
    EXPECT_EQ(walker.routeDistanceAt(0), 0u);
    // The first answer is the length of the first stretch, whose error is carried into all later
    // distances. A stretch of 600 m allows 1 + 6 = 7 m.
    const double tolerance = 1.0 + 0.01 * expected[0];
    for (size_t i = 1; i < town.route.size(); ++i)
        EXPECT_NEAR(double(walker.routeDistanceAt(uint32_t(i))), expected[i - 1], tolerance) << "element " << i;

    uint32_t hits = 0;
    uint32_t misses = 0;
    for (size_t k = 0; k < probes.size(); ++k) {
        // A copy that can be changed, because hitTest() stores its result in the segment.
        RouteSegment segment = probes[k].segment;
        const double oracle = expected[town.route.size() - 1 + k];
        EXPECT_NEAR(distanceToRectMetres(segment.centre, probes[k].rect, town.cos), oracle, 0.5 + oracle * 1e-3) << k;
        // Within a metre of the radius, rounding could turn the answer either way, so these probes
        // are passed over.
        if (std::fabs(oracle - segment.radius) < 1.0)
            continue;
        const gfx::Rect& r = probes[k].rect;
        const bool inBox = r.minX <= segment.centre.x + segment.halfWidth && segment.centre.x - segment.halfWidth <= r.maxX
            && r.minY <= segment.centre.y + segment.halfHeight && segment.centre.y - segment.halfHeight <= r.maxY;
        // Overlapping the box is not enough: a rectangle near its corner can be up to about 1.4
        // times the radius away from the centre.
        const bool wanted = inBox && oracle < segment.radius;
        EXPECT_EQ(segment.hitTest(r, town.cos), wanted) << k;
        EXPECT_EQ(segment.hit, wanted ? 1 : 0) << k;
        (wanted ? hits : misses) += 1;
    }
    // The probes reach both answers often.
    EXPECT_GT(hits, probes.size() / 10);
    EXPECT_GT(misses, probes.size() / 10);
}

TEST(RouteSegmentTest, SegmentBoxesSurroundTheirStretch)
{
    Town town = makeTown(3, 3);
    RouteSegmentWalker walker(town.roads, town.route, town.start, town.cos);
    os::Vector<RouteSegment> segments;
    // Three streets of at most 1,400 m make 4,200 m, less than a step, so a single call returns
    // them all.
    ASSERT_TRUE(walker.extend(segments));
    ASSERT_EQ(segments.size(), 3u);
    const std::vector<gfx::Point>& n = town.roads.nodes;
    // The first stretch starts at the reference point, the others at their first node.
    const std::vector<gfx::Point> starts{town.start, n[1], n[2]};
    for (uint32_t i = 0; i < 3; ++i) {
        const RouteSegment& s = segments[i];
        const float length = float(town.roads.roads[i].length);
        EXPECT_EQ(s.centre, (gfx::Point{starts[i].x / 2 + n[i + 1].x / 2, starts[i].y / 2 + n[i + 1].y / 2})) << i;
        // Half the length plus 400 m, so a 700 m street gets 750 m. The first segment uses the
        // full street length too, although its stretch begins at the reference point.
        EXPECT_FLOAT_EQ(s.radius, length * 0.5f + 400.0f) << i;
        EXPECT_EQ(s.halfHeight, metresToMapUnits(s.radius)) << i;
        // East-west units are shorter by the latitude's cosine.
        EXPECT_NEAR(double(s.halfWidth), double(s.halfHeight) * 32768.0 / town.cos, 1.0) << i;
    }
    // The start of the last segment's stretch, which is its first node and not the route's end.
    EXPECT_EQ(walker.lastStart(), n[2]);
    EXPECT_FALSE(walker.extend(segments));
    EXPECT_EQ(segments.size(), 3u);
}

TEST(RouteSegmentTest, ElementsThatDoNotLoadArePassedOverOnce)
{
    struct Case {
        const char* what;
        std::set<uint32_t> broken;
        bool dropLastNode;
        std::vector<uint32_t> withSegments;
    };
    const std::vector<Case> cases = {
        {"all load", {}, false, {0, 1, 2, 3, 4}},
        {"a middle element", {2}, false, {0, 1, 3, 4}},
        {"the first element", {0}, false, {1, 2, 3, 4}},
        {"every element", {0, 1, 2, 3, 4}, false, {}},
        {"an end node without a position", {}, true, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Town town = makeTown(5, 5);
        town.roads.broken = c.broken;
        // Element 4 still loads but has no position for its end, and so gets no segment.
        if (c.dropLastNode)
            town.roads.nodes.pop_back();
        RouteSegmentWalker walker(town.roads, town.route, town.start, town.cos);
        os::Vector<RouteSegment> segments;
        // The same list goes into each call, so it collects the segments of the whole route.
        while (walker.extend(segments)) {
        }
        EXPECT_TRUE(walker.walkedAll()) << c.what;
        std::vector<uint32_t> built;
        for (const RouteSegment& s : segments)
            built.push_back(s.element);
        EXPECT_EQ(built, c.withSegments) << c.what;
        // Once also holds for broken elements: a failed load is not tried again.
        for (uint32_t id = 0; id < 5; ++id)
            EXPECT_EQ(town.roads.loads[id], 1u) << c.what << " element " << id;
        // Distances stay indexed by route element; an element without a segment has none,
        // and the ones after it go on from the distance before it.
        uint32_t distance = 0;
        // Marks the first element that has a segment. It is measured in a straight line from the
        // reference point to its end node, even when elements before it failed; later ones add
        // their stored length.
        bool first = true;
        for (uint32_t i = 0; i < 5; ++i) {
            const bool hasSegment = std::count(c.withSegments.begin(), c.withSegments.end(), i) != 0;
            if (!hasSegment) {
                EXPECT_EQ(walker.routeDistanceAt(i), RouteSegmentWalker::noDistance) << c.what << " " << i;
                continue;
            }
            EXPECT_EQ(walker.routeDistanceAt(i), distance) << c.what << " " << i;
            const gfx::Point end = town.roads.nodes[i + 1];
            distance += first ? uint32_t(mapDistanceMetres(town.start, end)) : town.roads.roads[i].length;
            first = false;
        }
        // The total also covers the last segment's stretch, and is 0 when no element loads.
        EXPECT_EQ(walker.routeDistance(), distance) << c.what;
    }
}

TEST(RouteSegmentTest, AnEmptyRouteBuildsNothing)
{
    TownRoads roads;
    RouteSegmentWalker walker(roads, os::Vector<uint32_t>(), gfx::Point{1, 2}, 30000);
    os::Vector<RouteSegment> segments;
    // True before the first call of extend(), as there is nothing to walk.
    EXPECT_TRUE(walker.walkedAll());
    EXPECT_FALSE(walker.extend(segments));
    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(roads.loads.empty());
    // An index past the end of the route gives the same value as an element without a segment.
    EXPECT_EQ(walker.routeDistanceAt(0), RouteSegmentWalker::noDistance);
}

}

/*
 * Checks how far along a route an object lies when it stands beside the road, up a side street or
 * past the destination. An in-memory network plays the road data: the walker runs over it first
 * and stores the distance at which route elements start, then the meter, built on the same walker
 * and network, is asked about a position and a list of nearby elements. Expected values are the
 * walker's start distance plus metres read off the layout. The network also counts its loads and
 * explorations, which shows what the meter reads again.
 */
#include "search/RouteSegment.h"

#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace routedistancetest {

// A route due east near the equator, positions in metres east and north of its first node:
// elements 0 (0 to 400 m), 1 (to 700 m), 2 (to 1,200 m) and 3 (to 1,700 m, a point every
// 100 m); A lies at 100 m and B at 1,400 m. Side streets can run 250 m north from the ends of
// elements 2 and 3.
class EastRoute : public RouteNetwork {
public:
    // Directed: a street driven both ways needs two elements. The shape includes the points of
    // both end nodes, and the length is in metres.
    struct Element {
        uint32_t from = 0;
        uint32_t to = 0;
        std::vector<gfx::Point> shape;
        uint32_t length = 0;
    };

    explicit EastRoute(bool sideStreet)
    {
        // Both values must be set before the first call of at(), which scales east offsets by cos
        // and adds north offsets to y0.
        y0 = degreesToMapUnits(1.0);
        cos = cosMapLatitude(y0);
        const std::vector<double> xs{0, 400, 700, 1200, 1700};
        for (double x : xs)
            nodes.push_back(at(x, 0));
        for (uint32_t i = 0; i < 4; ++i) {
            // The length is the difference of the two ends, so element 2 gets 1,200 - 700 = 500 m.
            // Element 3 also gets points at 1,300 to 1,600 m between its ends.
            Element e{i, i + 1, {at(xs[i], 0)}, uint32_t(xs[i + 1] - xs[i])};
            if (i == 3)
                for (double x = 1300; x < 1700; x += 100)
                    e.shape.push_back(at(x, 0));
            e.shape.push_back(at(xs[i + 1], 0));
            elements.push_back(e);
        }
        // The side streets take the ids 4 to 7 after the route's elements and lead to the new
        // nodes 5 and 6. Without them those nodes don't exist.
        if (sideStreet) {
            nodes.push_back(at(1200, 250));
            elements.push_back({3, 5, {at(1200, 0), at(1200, 250)}, 250});
            elements.push_back({5, 3, {at(1200, 250), at(1200, 0)}, 250});
            nodes.push_back(at(1700, 250));
            elements.push_back({4, 6, {at(1700, 0), at(1700, 250)}, 250});
            elements.push_back({6, 4, {at(1700, 250), at(1700, 0)}, 250});
        }
        // Side streets stay out of the route, so they can be reached only through exploreFromNode.
        for (uint32_t i = 0; i < 4; ++i)
            route.push_back(i);
    }

    // North offsets are rounded up to whole map units: a point said to lie 101 m away lies
    // no nearer.
    gfx::Point at(double eastMetres, double northMetres) const
    {
        // Metres in one east-west unit: cos is a fraction of 32768, so units shrink eastward with
        // the cosine of the latitude.
        const double east = double(metresPerMapUnit) * cos / 32768.0;
        return {degreesToMapUnits(30.0) + int32_t(std::lround(eastMetres / east)),
            y0 + int32_t(std::ceil(northMetres / double(metresPerMapUnit)))};
    }

    bool loadRoadElement(uint32_t id, RoadElement& element, uint32_t mask) override
    {
        // Counted before the range check, so a failed load counts too.
        ++loads;
        if (id >= elements.size())
            return false;
        element.sourceNode = elements[id].from;
        element.targetNode = elements[id].to;
        element.length = elements[id].length;
        // Emptied first, as the caller may pass an element that still holds another road's points;
        // the shape is filled in only when the mask asks for it.
        element.points.resize(0);
        if (mask & RoadElement::partGeometry)
            for (const gfx::Point& p : elements[id].shape)
                element.points.push_back(p);
        return true;
    }
    bool roadNodePosition(uint32_t node, gfx::Point& point) override
    {
        if (node >= nodes.size())
            return false;
        point = nodes[node];
        return true;
    }
    // Dijkstra's search over the directed elements. Nodes are settled by rising distance, so once
    // the visitor refuses a distance, what is left in the queue is no nearer and the whole search
    // can end. Elements leading back to settled nodes are visited as well.
    void exploreFromNode(uint32_t start, SideRoadVisitor& visitor) override
    {
        ++explorations;
        std::vector<float> best(nodes.size(), 1e30f);
        std::vector<bool> settled(nodes.size(), false);
        using Item = std::pair<float, uint32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        best[start] = 0;
        open.push({0.0f, start});
        while (!open.empty()) {
            const auto [d, m] = open.top();
            open.pop();
            // A node is queued again whenever a shorter way to it turns up; the older, longer
            // entries are dropped here.
            if (settled[m])
                continue;
            settled[m] = true;
            for (uint32_t id = 0; id < elements.size(); ++id) {
                if (elements[id].from != m)
                    continue;
                if (!visitor.canContinue(d))
                    return;
                visitor.visit(m, id, float(elements[id].length), d);
                const uint32_t to = elements[id].to;
                if (d + float(elements[id].length) < best[to]) {
                    best[to] = d + float(elements[id].length);
                    open.push({best[to], to});
                }
            }
        }
    }
    bool isAccessRoad(const gfx::Point&, uint32_t id, const RoadElement&, bool& nameMismatch) override
    {
        nameMismatch = false;
        return noAccess.count(id) == 0;
    }

    int32_t y0 = 0;
    int32_t cos = 32768;
    std::vector<gfx::Point> nodes;
    std::vector<Element> elements;
    os::Vector<uint32_t> route;
    std::set<uint32_t> noAccess;
    uint32_t loads = 0;
    uint32_t explorations = 0;
};

TEST(RouteDistanceMeterTest, DistancesAlongTheRouteBesideItOverSideRoadsAndPastTheEnd)
{
    struct Case {
        const char* what;
        bool sideStreet;
        std::set<uint32_t> noAccess;
        double east;
        double north;
        std::vector<uint32_t> elements;
        RouteDistanceMeter::Answer answer;
        // Route element whose start distance the expected distance adds to, and the metres
        // beyond it.
        uint32_t from;
        double beyond;
    };
    using A = RouteDistanceMeter;
    // Element 2 starts at 700 m, so an object at 950 m east and 50 m north is 250 + 50 = 300 m
    // beyond its start. On the first element the count starts at A: 250 - 100 + 20 = 170 m. Where
    // no distance is found, the last two numbers are zero and not looked at.
    const std::vector<Case> cases = {
        {"beside the route", false, {}, 950, 50, {2}, A::found, 2, 300},
        {"100.9 m away counts as 100 m", false, {}, 950, 100.9, {2}, A::found, 2, 350},
        {"101 m away without a side road", false, {}, 950, 101, {2}, A::nearSome, 0, 0},
        {"101 m away over the side street", true, {}, 1200, 101, {2, 3}, A::found, 2, 500 + 101},
        {"on the first element, from A", false, {}, 250, 20, {0}, A::found, 0, 170},
        {"past the destination", false, {}, 1500, 30, {3}, A::found, 3, 300 + 30},
        // The line past B ends 200 m beyond it; the side street from the element's end is
        // driven with those 200 m behind, so only its first 100 m count, and they are taken
        // off again: the whole element and 150 m north.
        {"past the destination over a side street", true, {}, 1700, 150, {3}, A::found, 3, 500 + 150},
        {"past the destination beyond the side streets' reach", true, {}, 1700, 210, {3}, A::nearSome, 0, 0},
        {"beside a road it is not reached from", false, {2}, 950, 50, {2}, A::nearSome, 0, 0},
        {"far from the route", false, {}, 950, 450, {2}, A::nearNone, 0, 0},
        {"no elements listed", false, {}, 950, 50, {}, A::nearNone, 0, 0},
        {"the first listed element that measures it wins", false, {}, 650, 10, {1, 2}, A::found, 1, 260},
    };
    for (const Case& c : cases) {
        EastRoute network(c.sideStreet);
        network.noAccess = c.noAccess;
        const gfx::Point a = network.at(100, 0);
        const gfx::Point b = network.at(1400, 0);
        RouteSegmentWalker walker(network, network.route, a, network.cos);
        os::Vector<RouteSegment> segments;
        // Walked to the end, because the expected value below needs the start distance of the
        // case's element.
        while (walker.extend(segments)) {
        }
        RouteDistanceMeter meter(network, walker, network.route, a, b, network.cos);
        os::Vector<uint32_t> listed;
        for (uint32_t e : c.elements)
            listed.push_back(e);
        uint32_t distance = 0;
        EXPECT_EQ(meter.routeDistance(network.at(c.east, c.north), listed, distance), c.answer) << c.what;
        if (c.answer == A::found) {
            // From A at 100 m, element 2 starts at 300 + 300 = 600 m, so the first case expects
            // about 900 m. One metre is left for rounding to map units and whole metres.
            const double expected = double(walker.routeDistanceAt(c.from)) + c.beyond;
            EXPECT_NEAR(double(distance), expected, 1.0) << c.what;
        }
    }
}

TEST(RouteDistanceMeterTest, ElementsAndSideRoadExpansionsAreReadOnce)
{
    EastRoute network(true);
    const gfx::Point a = network.at(100, 0);
    RouteSegmentWalker walker(network, network.route, a, network.cos);
    os::Vector<RouteSegment> segments;
    while (walker.extend(segments)) {
    }
    RouteDistanceMeter meter(network, walker, network.route, a, network.at(1400, 0), network.cos);
    os::Vector<uint32_t> listed;
    listed.push_back(2);
    // Drops the loads made by the walk, so that the count covers the two questions below.
    network.loads = 0;
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(meter.routeDistance(network.at(1200, 101), listed, first), RouteDistanceMeter::found);
    const uint32_t loads = network.loads;
    EXPECT_EQ(network.explorations, 1u);
    // A second object near the same node replays the expansion.
    ASSERT_EQ(meter.routeDistance(network.at(1200, 150), listed, second), RouteDistanceMeter::found);
    EXPECT_EQ(network.explorations, 1u);
    // Both objects stand by the same side street, at 101 m and 150 m, so the answers differ by 49
    // m.
    EXPECT_NEAR(double(second) - double(first), 49.0, 1.0);
    // Route elements and side streets come from the cache.
    EXPECT_GT(loads, 0u);
    EXPECT_EQ(network.loads, loads);
}

}

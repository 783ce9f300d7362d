/*
 * Builds small synthetic road maps from known junctions and roads, then checks walks, nearest-road
 * searches, route attachment, road names, outlines and traffic lines against results worked out
 * separately from the same roads. A GridNetwork fills a scene and notes the link numbers of each
 * road; the scene becomes bytes, the bytes an opened map, and a visitor collects what a walk of
 * that map reports. The nearest-road tests take such a walk as their reference and scan its
 * segments one by one, so walk order decides ties there as well. Roads are laid out in level units
 * and compared in map units, 128 to the level unit.
 */
#include "OwnMapFixture.h"
#include "RecordingPainter.h"

#include "map/MapMetrics.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadExtraReader.h"
#include "map/OnlineDataLayer.h"
#include "map/StyledPolyline.h"
#include "map/own/RoadGeometry.h"
#include "map/own/TrafficOverlay.h"
#include "map/route/RoadPosition.h"
#include "os/TempDeviceRoot.h"
#include "os/io/CachedFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>

using namespace maptest;

namespace {

// The scene's corner in level units. Graph nodes are stored as unsigned offsets from it, so no
// junction may lie left of or below it. The two values differ in size and sign, so a swapped or
// forgotten base shows up in the comparisons.
constexpr int32_t baseX = 100;
constexpr int32_t baseY = -50;

// One road between two junction indices. The points are in level units and include both junctions.
// addRoads fills in the link numbers; a one-way road keeps none as its backward link, so a test
// must look at oneWay before using it.
struct GridRoad {
    uint32_t from;
    uint32_t to;
    bool oneWay;
    std::vector<std::pair<int64_t, int64_t>> points;
    uint32_t forward = none;
    uint32_t backward = none;
};

// A grid of n x n junctions joined to their right and upper neighbours by roads of two to
// four points, every fourth road one-way.
struct GridNetwork {
    // The same seed gives the same grid on every run, since std::mt19937 has a fixed sequence and
    // braced initialisers are evaluated left to right. Adding, dropping or reordering a draw
    // changes every road after it.
    explicit GridNetwork(uint32_t n, uint32_t seed = 3)
    {
        std::mt19937 random(seed);
        scene = graphSceneBase();
        auto nodeAt = [n](uint32_t i, uint32_t j) { return i * n + j; };
        std::vector<std::pair<int64_t, int64_t>> node(n * n);
        // Junctions are 200 level units apart with a margin of 30 by 60 from the corner. Row 1,
        // column 2 lies at x = 2 * 200 + 100 + 30 = 530 and y = 200 - 50 + 60 = 210.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
                node[nodeAt(i, j)] = {int64_t(j) * 200 + baseX + 30, int64_t(i) * 200 + baseY + 60};
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < n; ++j)
                for (int d = 0; d < 2; ++d) {
                    // Direction 0 goes to the right neighbour and direction 1 to the upper one, so
                    // each pair of neighbours is joined once. The last column and row have no such
                    // neighbour, which leaves 2 * n * (n - 1) roads, 60 for n = 6.
                    const uint32_t ni = i + (d == 1);
                    const uint32_t nj = j + (d == 0);
                    if (ni >= n || nj >= n)
                        continue;
                    // One-way is drawn with a chance of one in four for each road, so the one-way
                    // roads are scattered instead of falling on a regular pattern.
                    GridRoad road{nodeAt(i, j), nodeAt(ni, nj), random() % 4 == 0, {}};
                    road.points.push_back(node[road.from]);
                    // Zero, one or two inner points, which with the two junctions gives two to
                    // four.
                    const uint32_t middle = random() % 3;
                    for (uint32_t k = 1; k <= middle; ++k) {
                        const auto& a = node[road.from];
                        const auto& b = node[road.to];
                        // Inner points divide the straight way evenly and are then moved by -20 to
                        // 20 on each axis. With two of them on a road of 200 units the first sits
                        // at 200 * 1 / 3 = 66, give or take 20, so the points keep their order
                        // along the road.
                        road.points.push_back({a.first + (b.first - a.first) * k / (middle + 1) + int64_t(random() % 41) - 20,
                            a.second + (b.second - a.second) * k / (middle + 1) + int64_t(random() % 41) - 20});
                    }
                    road.points.push_back(node[road.to]);
                    roads.push_back(road);
                }
        addRoads(node);
    }

    // Hand-made roads between the junctions at the given points (level units).
    GridNetwork(const std::vector<std::pair<int64_t, int64_t>>& node, std::vector<GridRoad> handMade)
    {
        // The given roads are moved in and get their link numbers in this object's copy. Callers
        // read them from roads, not from the GridRoad they passed.
        scene = graphSceneBase();
        roads = std::move(handMade);
        addRoads(node);
    }

    // Writes the junctions, links and geometry records of the roads into the scene and the link
    // numbers back into the roads. Records come out in the order of the roads, so tests may use
    // one index for both.
    void addRoads(const std::vector<std::pair<int64_t, int64_t>>& node)
    {
        const uint32_t nodes = uint32_t(node.size());
        // Outgoing links: each road's forward link at its start, the backward one at its end.
        std::vector<std::vector<std::pair<uint32_t, bool>>> outgoing(nodes);
        // The position of an entry in a junction's list is also the position of its link at that
        // node. The passes below rely on it, so they must go through these lists in the same
        // order.
        for (uint32_t r = 0; r < roads.size(); ++r) {
            outgoing[roads[r].from].push_back({r, true});
            if (!roads[r].oneWay)
                outgoing[roads[r].to].push_back({r, false});
        }
        mapwriter::GraphScene& g = scene.primary;
        g.nodes.assign(nodes, {});
        for (uint32_t v = 0; v < nodes; ++v) {
            // The subtraction is made in signed 64 bits and then narrowed to unsigned. A junction
            // left of the base would wrap to a huge offset.
            g.nodes[v].x = uint32_t(node[v].first - baseX);
            g.nodes[v].y = uint32_t(node[v].second - baseY);
            for (const auto& [r, forward] : outgoing[v]) {
                mapwriter::GraphLinkScene link;
                // A link leads to the road's other end: to its end junction when forward, back to
                // its start when backward.
                link.target = forward ? roads[r].to : roads[r].from;
                // The same word as the single entry of the attribute table set in graphSceneBase;
                // the two have to be changed together.
                link.attributes = 0x1B;
                // Lengths differ from road to road, while both directions of one road share
                // theirs.
                link.length = 100 + r;
                g.nodes[v].links.push_back(link);
            }
        }
        // Link numbers are taken in a separate pass, once each node has its links, so they belong
        // to the finished graph.
        for (uint32_t v = 0; v < nodes; ++v)
            for (uint32_t j = 0; j < outgoing[v].size(); ++j) {
                const auto& [r, forward] = outgoing[v][j];
                (forward ? roads[r].forward : roads[r].backward) = mapwriter::linkIndexOf(g, v, j);
            }
        for (uint32_t r = 0; r < roads.size(); ++r) {
            mapwriter::GeometryRecordScene record;
            // Types run from 1 to 5 and classes from 0 to 2, giving neighbouring records different
            // pairs: record 0 is type 1 class 0, record 7 is type 3 class 1. The overlay test with
            // the wider road style counts on record 0 having exactly that pair.
            record.type = 1 + r % 5;
            record.roadClass = r % 3;
            record.oneWay = roads[r].oneWay;
            record.forwardLink = roads[r].forward;
            // A one-way record stores 0 here, not none. Zero can also be a real link number, so
            // the one-way mark decides whether the field means anything.
            record.backwardLink = roads[r].oneWay ? 0 : roads[r].backward;
            record.points = roads[r].points;
            record.extra = 24;
            scene.records.push_back(record);
        }
    }

    // Starts from the full scene and strips what would disturb road comparisons: names, turn sets,
    // extra tables and varied attributes. A test that needs one of these, such as the one for road
    // names, switches it on again afterwards.
    static mapwriter::OwnMapScene graphSceneBase()
    {
        mapwriter::OwnMapScene s = fullScene();
        s.withNames = false;
        s.baseX = baseX;
        s.baseY = baseY;
        // Tied to the shift in mapPoint and to the literal shifts by 7 in the tests, as 31 - 24 =
        // 7. Another precision would need all of them changed.
        s.precision = 24;
        s.primary.graphFlags = 0;
        s.primary.attributes = {0x1B};
        s.primary.turnSets.clear();
        s.tables = {};
        return s;
    }

    // Turns level units into map units by multiplying by 128, so (130, 10) becomes (16640, 1280).
    // The shift is done in 64 bits, but the result has to fit in 32, which limits level
    // coordinates to less than 2^24 either way.
    static gfx::Point mapPoint(const std::pair<int64_t, int64_t>& p)
    {
        return gfx::Point{int32_t(p.first << 7), int32_t(p.second << 7)};
    }

    // Left open so that tests can patch flags, names, outlines or tree nodes. Such changes have to
    // be made before the scene is turned into bytes.
    mapwriter::OwnMapScene scene;
    std::vector<GridRoad> roads;
};

// Collects every visit.
class CollectingVisitor : public RoadElementVisitor {
public:
    // The default 14 includes bit 4, which asks for a second, reversed visit of two-way roads.
    // With 10 that bit is clear and each road comes once, in its stored direction.
    explicit CollectingVisitor(uint32_t options = 14) : m_options(options) {}
    bool acceptRect(const gfx::Rect&) override { return true; }
    uint32_t visitOptions() override { return m_options; }
    // Copies the points, so a visit can be compared after the walk has ended. In a reversed visit
    // forwardLink is the link of the direction being walked, which is the road's backward link.
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        visits.push_back({g.forwardLink, g.backwardLink, std::vector<gfx::Point>(points, points + g.pointCount),
            g.oneWayCopy != 0});
    }
    // Drops the heights, so that a 3D walk can be compared with a plane one point by point.
    void visit3D(const RoadGeometry& g, const Point3D* points) override
    {
        std::vector<gfx::Point> plane;
        for (uint32_t i = 0; i < g.pointCount; ++i)
            plane.push_back({points[i].x, points[i].y});
        visits.push_back({g.forwardLink, g.backwardLink, plane, g.oneWayCopy != 0});
    }

    struct Visit {
        uint32_t forward;
        uint32_t backward;
        std::vector<gfx::Point> points;
        bool oneWay;
    };
    // In the order of the walk. The nearest-road scan returns pointers into this vector, so it
    // must not grow while such a result is in use.
    std::vector<Visit> visits;

private:
    uint32_t m_options;
};

TEST(OwnMapRoadGeometryTest, TheWalkVisitsEveryRecordWithItsPointsAndTwoWayOnesReversed)
{
    GridNetwork grid(6);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2 | 4);
    ASSERT_TRUE(map);
    for (bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        // The value 14 asks for reversed visits and 10 does not. Both are run through both kinds
        // of walk, so the four combinations must report the same roads.
        for (uint32_t options : {14u, 10u}) {
            CollectingVisitor visitor(options);
            if (threeD)
                own(map)->walkRoadElements3D(&visitor, 0);
            else
                own(map)->walkRoadElements(&visitor, 0);
            // A multiset, because a set would hide a record that is visited twice.
            std::multiset<uint32_t> seen;
            for (const auto& v : visitor.visits)
                seen.insert(v.forward);
            for (const GridRoad& road : grid.roads) {
                ASSERT_EQ(seen.count(road.forward), 1u);
                if (!road.oneWay) {
                    EXPECT_EQ(seen.count(road.backward), options & 4 ? 1u : 0u);
                }
            }
            for (const auto& v : visitor.visits) {
                // Each visit is traced back to its road by its link number: a match with the
                // forward link means stored order, a match with the backward link means the points
                // must come reversed. A visit that matches no road fails.
                const GridRoad* road = nullptr;
                bool reversed = false;
                for (const GridRoad& r : grid.roads) {
                    if (r.forward == v.forward)
                        road = &r;
                    else if (!r.oneWay && r.backward == v.forward)
                        road = &r, reversed = true;
                }
                ASSERT_NE(road, nullptr);
                std::vector<gfx::Point> want;
                for (const auto& p : road->points)
                    want.push_back(GridNetwork::mapPoint(p));
                if (reversed)
                    std::reverse(want.begin(), want.end());
                EXPECT_EQ(v.points, want);
            }
        }
    }
}

// The nearest segment by a scan of every segment in the order the walk visits them (the
// first of equal distances wins): the squared distance, the visit and the nearest point.
struct Nearest {
    // A negative value means that nothing has been measured yet, so the first segment is taken at
    // any distance. An empty walk leaves it negative and the visit null.
    float d2 = -1;
    const CollectingVisitor::Visit* visit = nullptr;
    gfx::Point point;
};

// Slow but simple reference for the searches. The strict comparison keeps the earlier of equal
// segments, which also settles the tie between the two directions of a two-way road. The result
// points into the given walk, which therefore has to outlive it.
Nearest scanNearest(const CollectingVisitor& walk, const gfx::Point& p, int32_t cosine)
{
    Nearest best;
    for (const CollectingVisitor::Visit& v : walk.visits)
        for (size_t i = 0; i + 1 < v.points.size(); ++i) {
            gfx::Point q;
            const float d2 = MapMetrics::nearestPointOnSegment(v.points[i], v.points[i + 1], p, cosine, q);
            if (best.d2 < 0 || d2 < best.d2)
                best = {d2, &v, q};
        }
    return best;
}

TEST(OwnMapRoadGeometryTest, NearestSearchesAgreeWithAScanOfTheSegments)
{
    // A grid of 8 has 64 junctions and 112 roads, reaching from (130, 10) to (1530, 1410) in level
    // units.
    GridNetwork grid(8);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    const int32_t cosine = own(map)->cosLatitude();
    ASSERT_TRUE(map->loadSections(4));
    // After the shift, 0x2F asks for bits 19 to 22 and bit 24 to be set and bit 23 to be clear, so
    // a table loaded needlessly fails as much as one left out.
    ASSERT_EQ(own(map)->loadedTables() >> 19 & 0x3F, 0x2Fu);
    CollectingVisitor walk;
    own(map)->walkRoadElements(&walk, 0);
    std::mt19937 random(11);
    for (int probe = 0; probe < 60; ++probe) {
        // The range is wider than the grid, so some probes fall beyond its outer roads, where the
        // nearest point is often the end of a segment or a border road.
        const gfx::Point p{int32_t((random() % 1800) << 7), int32_t((random() % 1700) << 7)};
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const Nearest want = scanNearest(walk, p, cosine);
        ASSERT_NE(want.visit, nullptr);

        RoadMatch match;
        ASSERT_TRUE(map->findNearestRoadElement(p, nullptr, match, nullptr));
        EXPECT_FLOAT_EQ(match.distance2, want.d2);
        EXPECT_EQ(match.nearest, want.point);
        // Ties keep the first visit, which is the stored order of the record.
        EXPECT_EQ(match.link, want.visit->forward);
        // On a one-way road the visit's backward field holds no usable link, so the expected
        // opposite is none instead of that field.
        EXPECT_EQ(match.opposite, want.visit->oneWay ? none : want.visit->backward);

        const float radius = 300.0f;
        RoadCandidateList candidates;
        std::set<std::pair<uint32_t, uint32_t>> got;
        const bool any = map->findNearestRoad2D(p, radius, candidates);
        for (const RoadCandidate& c : candidates)
            got.insert({c.link, c.segment});
        // The expected set is built from the roads themselves, not from the walk, and holds pairs
        // of link and segment. Using sets leaves the order of the candidates open.
        std::set<std::pair<uint32_t, uint32_t>> expected;
        for (const GridRoad& road : grid.roads)
            for (uint32_t i = 0; i + 1 < road.points.size(); ++i) {
                gfx::Point q;
                MapMetrics::nearestPointOnSegment(GridNetwork::mapPoint(road.points[i]),
                    GridNetwork::mapPoint(road.points[i + 1]), p, cosine, q);
                // A segment exactly at the radius still counts as found.
                if (MapMetrics::distanceMetres(p, q) > radius)
                    continue;
                expected.insert({road.forward, i});
                // Segments are counted along the direction of the link, so segment i of a road
                // with n points is segment n - 2 - i the other way. With four points, segment 0
                // forward is segment 2 backward and segment 1 is the same number in both.
                if (!road.oneWay)
                    expected.insert({road.backward, uint32_t(road.points.size()) - i - 2});
            }
        EXPECT_EQ(got, expected);
        // The return value has to agree with the list: true when there is at least one candidate,
        // false when there is none.
        EXPECT_EQ(any, !expected.empty());

        route::RoadPosition plan = route::RoadPosition::at(p);
        LocatedPoint located;
        TrafficOptions options;
        ASSERT_TRUE(map->locateOnRoad(plan, 1, 0, options, located, 1 << 24));
        EXPECT_EQ(located.point, want.point);
        ASSERT_FALSE(located.links.empty());
        EXPECT_EQ(located.links[0].link.index, want.visit->forward);
        // A two-way road can be left in both directions and gives two partial links; a one-way
        // road gives one. The direction that the walk met first comes first.
        EXPECT_EQ(located.links.size(), want.visit->oneWay ? 1u : 2u);
        for (const PartialLink& partial : located.links) {
            EXPECT_EQ(partial.link.source, none) << "a start link leaves the located point";
            // The top bit is masked off before the cost is judged, here and wherever these tests
            // compare costs.
            EXPECT_NE(partial.link.cost & 0x7FFFFFFF, 0u);
        }
        EXPECT_FALSE(map->usesSecondaryGraph());
    }
}

// Probes on the road points themselves and a unit or two beside them, where several segments
// lie at the same distance: the search keeps the segment the scan meets first.
TEST(OwnMapRoadGeometryTest, NearestSearchesAtJunctionsKeepTheFirstOfEqualSegments)
{
    // An inner junction joins four roads, so up to eight directed visits lie at distance 0 from
    // it. A search that kept the last of them, or looked at nodes in another order, would return
    // another link here.
    GridNetwork grid(8);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    const int32_t cosine = own(map)->cosLatitude();
    ASSERT_TRUE(map->loadSections(4));
    CollectingVisitor walk;
    own(map)->walkRoadElements(&walk, 0);
    for (const GridRoad& road : grid.roads) {
        for (const auto& point : road.points) {
            const gfx::Point at = GridNetwork::mapPoint(point);
            // Offsets are in map units, 1/128 of a level unit, small enough for several roads to
            // stay at equal or almost equal distances.
            for (const gfx::Point offset : {gfx::Point{0, 0}, gfx::Point{1, 1}, gfx::Point{-2, 1}, gfx::Point{0, -1}}) {
                const gfx::Point p{at.x + offset.x, at.y + offset.y};
                SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
                const Nearest want = scanNearest(walk, p, cosine);
                ASSERT_NE(want.visit, nullptr);
                RoadMatch match;
                ASSERT_TRUE(map->findNearestRoadElement(p, nullptr, match, nullptr));
                // Compared exactly, unlike in the test with random probes: among near ties even
                // the last bit of a distance could pick another segment.
                EXPECT_EQ(match.distance2, want.d2);
                EXPECT_EQ(match.nearest, want.point);
                EXPECT_EQ(match.link, want.visit->forward);
                EXPECT_EQ(match.opposite, want.visit->oneWay ? none : want.visit->backward);
            }
        }
    }
}

// Records every rectangle asked about and every visit, accepting what meets a window.
class WindowRecorder : public RoadElementVisitor {
public:
    explicit WindowRecorder(const gfx::Rect& window) : m_window(window) {}
    bool acceptRect(const gfx::Rect& rect) override
    {
        const bool meets = MapMetrics::intersectsInclusive(rect, m_window);
        // The answer is stored with the rectangle, because it steers how the walk goes on. Equal
        // logs therefore mean equal decisions at each step.
        asked.push_back({rect.minX, rect.minY, rect.maxX, rect.maxY, meets});
        return meets;
    }
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        visits.push_back({g.forwardLink, g.backwardLink, std::vector<gfx::Point>(points, points + g.pointCount),
            g.oneWayCopy != 0});
        // Runs at most once, on the first plane visit, because the pointer is cleared afterwards.
        // The inner walk has its own visitor, so it can't start further walks.
        if (nested) {
            // A walk started from inside a walk sees the whole map as well.
            CollectingVisitor inner;
            nested->walkRoadElements(&inner, 0);
            nestedVisits.push_back(inner.visits.size());
            nested = nullptr;
        }
    }
    void visit3D(const RoadGeometry& g, const Point3D* points) override
    {
        std::vector<gfx::Point> plane;
        for (uint32_t i = 0; i < g.pointCount; ++i)
            plane.push_back({points[i].x, points[i].y});
        visits.push_back({g.forwardLink, g.backwardLink, plane, g.oneWayCopy != 0});
    }

    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, bool>> asked;
    std::vector<CollectingVisitor::Visit> visits;
    // Set by a test that wants a walk inside the walk; the map must stay open until the outer walk
    // ends. The 3D visit leaves it alone.
    Qm2Map* nested = nullptr;
    std::vector<size_t> nestedVisits;

private:
    gfx::Rect m_window;
};

// Order matters: the same visits in another sequence count as different. The sizes are compared
// first, since std::equal with three iterators would otherwise read past the end of a shorter
// second list.
bool sameVisits(const std::vector<CollectingVisitor::Visit>& a, const std::vector<CollectingVisitor::Visit>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
        return x.forward == y.forward && x.backward == y.backward && x.points == y.points && x.oneWay == y.oneWay;
    });
}

// Two parallel roads about 200 metres either side of a line of points: the nearest road
// lies just inside or just outside the first look around the point, and midway both roads
// are equally near (the first in the walk's order wins); farther points take the whole walk.
// At q, a short road in a corner of the first look is farther than a road just beyond its
// edge.
TEST(OwnMapRoadGeometryTest, NearestSearchesAroundTheFirstLookAgreeWithAScan)
{
    // The upper road lies at y = 100 + 2 * 83 = 266, so the midline is y = 183, with 83 level
    // units or 10624 map units to either road.
    const int64_t halfGap = 83;
    const std::vector<std::pair<int64_t, int64_t>> nodes = {{200, 100}, {1200, 100}, {200, 100 + 2 * halfGap},
        {1200, 100 + 2 * halfGap}, {780, 980}, {782, 982}, {600, 805}, {800, 805}};
    // The upper road is stored first and is two-way, the lower one is one-way. The two directions
    // and the lower road thus give three visits that compete at the midpoint.
    GridNetwork net(nodes, {GridRoad{2, 3, false, {nodes[2], nodes[3]}}, GridRoad{0, 1, true, {nodes[0], nodes[1]}},
                               GridRoad{4, 5, true, {nodes[4], nodes[5]}}, GridRoad{6, 7, true, {nodes[6], nodes[7]}}});
    auto map = openBytes(mapwriter::buildOwnMap(net.scene), 2);
    ASSERT_TRUE(map);
    const int32_t cosine = own(map)->cosLatitude();
    ASSERT_TRUE(map->loadSections(4));
    CollectingVisitor walk;
    own(map)->walkRoadElements(&walk, 0);
    const int32_t middle = int32_t((100 + halfGap) << 7);
    std::vector<gfx::Point> points;
    // Steps of 9 from -400 go from -4 to 5 and miss 0, which is why the exact midpoint is added
    // separately below.
    for (int32_t dy = -400; dy <= 400; dy += 9)
        points.push_back({int32_t(700 << 7) + dy, middle + dy});
    // The offset -60000 puts the probe at y = 23424 - 60000 = -36576, below the lower edge of the
    // scene, while 250000 puts it far above all four roads.
    for (int32_t far : {-20000, -60000, 90000, 250000})
        points.push_back({int32_t(700 << 7), middle + far});
    points.push_back({int32_t(700 << 7), middle});
    // In level units, before any scaling by latitude, the road at y = 805 passes 95 below this
    // point, while the short road begins 80 to the right and 80 up, about 113 away. A search that
    // stopped at the first road it found would return the short one.
    const gfx::Point q{int32_t(700 << 7), int32_t(900 << 7)};
    points.push_back(q);
    for (const gfx::Point& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const Nearest want = scanNearest(walk, p, cosine);
        ASSERT_NE(want.visit, nullptr);
        RoadMatch match;
        ASSERT_TRUE(map->findNearestRoadElement(p, nullptr, match, nullptr));
        EXPECT_EQ(match.distance2, want.d2);
        EXPECT_EQ(match.nearest, want.point);
        EXPECT_EQ(match.link, want.visit->forward);
        EXPECT_EQ(match.opposite, want.visit->oneWay ? none : want.visit->backward);
    }
    // Beyond the five kilometres the search looks within, no road.
    RoadMatch match;
    // The probe is at y = 423424 and the highest road ends at 982 * 128 = 125696. The gap of
    // 297728 map units is roughly 5.6 km, taking 10624 units as about 200 metres.
    EXPECT_FALSE(map->findNearestRoadElement({int32_t(700 << 7), middle + 400000}, nullptr, match, nullptr));
}

TEST(OwnMapRoadGeometryTest, LaterWalksAskAndVisitExactlyAsAFirstWalk)
{
    // Another seed than the default, hence another mix of one-way roads and bends than in the
    // search tests.
    GridNetwork grid(8, 5);
    const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(grid.scene);
    // Kept records within the usual budget, within a budget that ends the listing part way
    // through the map, and within none.
    for (uint64_t budget : {uint64_t(16) << 20, uint64_t(3000), uint64_t(0)}) {
        SCOPED_TRACE(budget);
        auto kept = openBytes(bytes, 2);
        ASSERT_TRUE(kept);
        // Set before the first walk, so that nothing has been kept under another budget.
        own(kept)->setRoadWalkBudget(budget);
        CollectingVisitor all;
        own(kept)->walkRoadElements(&all, 0);
        std::mt19937 random(17);
        for (int probe = 0; probe < 40; ++probe) {
            // Windows from a point to the whole map, so that later walks meet nodes listed
            // by earlier ones next to nodes read for the first time.
            const int32_t x = int32_t((random() % 1800) << 7);
            const int32_t y = int32_t((random() % 1700) << 7);
            // Every tenth window reaches 2^30 to each side and takes in the whole map. Probes go
            // up to 1800 * 128 = 230400, so the sums still fit in 32 bits. A half width of 0
            // leaves a single point.
            const int32_t w = probe % 10 == 0 ? 1 << 30 : int32_t((random() % 400) << 7);
            const gfx::Rect window{x - w, y - w, x + w, y + w};
            SCOPED_TRACE(testing::Message() << x << "," << y << " +-" << w);
            // Opened anew for each probe, so that the reference walk has no earlier walk behind
            // it, while the kept map goes through all forty.
            auto fresh = openBytes(bytes, 2);
            ASSERT_TRUE(fresh);
            WindowRecorder first(window);
            own(fresh)->walkRoadElements(&first, 0);
            // Twice, because the first repetition may itself add to what the map keeps, and the
            // second must still give the same answers.
            for (int again = 0; again < 2; ++again) {
                WindowRecorder later(window);
                own(kept)->walkRoadElements(&later, 0);
                EXPECT_EQ(later.asked, first.asked);
                EXPECT_TRUE(sameVisits(later.visits, first.visits));
            }
            // The 3D walk reads every record on each walk: the same questions and plane points.
            WindowRecorder walk3D(window);
            own(kept)->walkRoadElements3D(&walk3D, 0);
            EXPECT_EQ(walk3D.asked, first.asked);
            EXPECT_TRUE(sameVisits(walk3D.visits, first.visits));
            // The inner walk starts from a visit, so a window that meets no road could never
            // trigger it and the expected count would not appear.
            if (!first.visits.empty()) {
                WindowRecorder outer(window);
                outer.nested = own(kept);
                own(kept)->walkRoadElements(&outer, 0);
                EXPECT_EQ(outer.asked, first.asked);
                EXPECT_TRUE(sameVisits(outer.visits, first.visits));
                // Exactly one inner walk, with as many visits as the unrestricted walk made at the
                // start. The outer results above show that it did not disturb the walk around it.
                EXPECT_EQ(outer.nestedVisits, std::vector<size_t>{all.visits.size()});
            }
        }
    }
}

// The nearest road of every probe equals a scan of the map's own walk.
void expectNearestOfItsOwnRoads(Map& map, const CollectingVisitor& walk, const std::vector<gfx::Point>& probes)
{
    const int32_t cosine = dynamic_cast<Qm2Map&>(map).cosLatitude();
    for (const gfx::Point& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const Nearest expected = scanNearest(walk, p, cosine);
        ASSERT_NE(expected.visit, nullptr);
        RoadMatch match;
        ASSERT_TRUE(map.findNearestRoadElement(p, nullptr, match, nullptr));
        EXPECT_FLOAT_EQ(match.distance2, expected.d2);
        EXPECT_EQ(match.nearest, expected.point);
        EXPECT_EQ(match.link, expected.visit->forward);
    }
}

TEST(OwnMapRoadGeometryTest, MapsOfOneNameKeepTheirOwnRoadsAndAClosedMapLeavesNothingBehind)
{
    // Three files of one name with different roads; each map is walked and queried
    // while the others hold what they read.
    const std::vector<uint8_t> files[] = {mapwriter::buildOwnMap(GridNetwork(7, 3).scene),
        mapwriter::buildOwnMap(GridNetwork(7, 9).scene), mapwriter::buildOwnMap(GridNetwork(6, 4).scene)};
    // Reference walks, each from a map that is closed again before the maps under test are opened.
    std::vector<CollectingVisitor> walks(3);
    for (uint32_t i = 0; i < 3; ++i) {
        auto reference = openBytes(files[i], 2);
        ASSERT_TRUE(reference);
        own(reference)->walkRoadElements(&walks[i], 0);
    }
    // Without this check two equal networks would let the test pass even if one map answered with
    // the roads of the other.
    ASSERT_FALSE(sameVisits(walks[0].visits, walks[1].visits));
    std::mt19937 random(23);
    std::vector<gfx::Point> probes;
    for (int i = 0; i < 30; ++i)
        probes.push_back({int32_t((random() % 1600) << 7), int32_t((random() % 1500) << 7)});

    auto first = openBytes(files[0], 2);
    auto second = openBytes(files[1], 2);
    ASSERT_TRUE(first && second);
    // The second round asks each map again after the other has answered, when both have had the
    // chance to keep records.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        expectNearestOfItsOwnRoads(*first, walks[0], probes);
        expectNearestOfItsOwnRoads(*second, walks[1], probes);
        CollectingVisitor again;
        own(first)->walkRoadElements(&again, 0);
        EXPECT_TRUE(sameVisits(again.visits, walks[0].visits));
    }
    // The first map is closed before the third is opened, so the third may get whatever the first
    // released, such as its memory. It must still show its own roads, and the second map, open all
    // the while, must be unaffected.
    first.reset();
    auto third = openBytes(files[2], 2);
    ASSERT_TRUE(third);
    expectNearestOfItsOwnRoads(*third, walks[2], probes);
    CollectingVisitor now;
    own(third)->walkRoadElements(&now, 0);
    EXPECT_TRUE(sameVisits(now.visits, walks[2].visits));
    expectNearestOfItsOwnRoads(*second, walks[1], probes);
}

// A map file that a driver replaces between two openings (a newer download over the old
// one, or a file copied over it in place): the map opened afterwards walks and finds the
// roads of the new file, never blocks or records of the one it replaced.
TEST(OwnMapRoadGeometryTest, AMapOpenedAfterItsFileWasReplacedHasTheNewRoads)
{
    const std::vector<uint8_t> files[] = {mapwriter::buildOwnMap(GridNetwork(7, 3).scene),
        mapwriter::buildOwnMap(GridNetwork(7, 9).scene)};
    // What each version of the file contains, taken from maps that have nothing to do with the
    // path used below.
    std::vector<CollectingVisitor> walks(2);
    for (uint32_t i = 0; i < 2; ++i) {
        auto reference = openBytes(files[i], 2);
        ASSERT_TRUE(reference);
        own(reference)->walkRoadElements(&walks[i], 0);
    }
    ASSERT_FALSE(sameVisits(walks[0].visits, walks[1].visits));
    std::mt19937 random(29);
    std::vector<gfx::Point> probes;
    for (int i = 0; i < 30; ++i)
        probes.push_back({int32_t((random() % 1600) << 7), int32_t((random() % 1500) << 7)});

    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced by a rename");
        TempDeviceRoot root;
        const os::String path(u"\\Maps\\roads.qm2");
        std::filesystem::create_directories(root.native("Maps"));
        // Writes either straight over the file or to a neighbour that is then renamed onto it. The
        // first way keeps the file and changes its contents, the second puts another file under
        // the same name.
        auto write = [&root, inPlace](const std::vector<uint8_t>& bytes) {
            const std::string target = root.native("Maps/roads.qm2");
            const std::string written = inPlace ? target : target + ".new";
            // The stream is a temporary and is closed at the end of this statement. The date has
            // to be set after that, as a later flush would overwrite it.
            std::ofstream(written, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Dated as a copy made later would be, whatever the file system's clock granularity.
            static int64_t second = 0;
            // The counter is static and goes on through both rounds, so each write is dated one
            // second later than the one before. The rename keeps the date, so it can be set
            // beforehand.
            std::filesystem::last_write_time(written,
                std::filesystem::file_time_type(std::chrono::seconds(1600000000 + ++second)));
            if (!inPlace)
                std::filesystem::rename(written, target);
        };
        // Nothing here deletes the CachedFile, so the lambda counts on the opened map to take it
        // over. Each call makes a new one for the same path.
        auto open = [&path]() {
            return std::unique_ptr<Map>(
                MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 2, 0xFFFF));
        };
        // Another map of the folder stays open meanwhile, as the atlas keeps its maps.
        std::ofstream(root.native("Maps/other.qm2"), std::ios::binary).write("other", 5);
        os::CachedFile other(os::String(u"\\Maps\\other.qm2"));
        ASSERT_EQ(other.size(), 5u);
        write(files[0]);
        {
            auto first = open();
            ASSERT_TRUE(first);
            expectNearestOfItsOwnRoads(*first, walks[0], probes);
        }
        write(files[1]);
        auto second = open();
        ASSERT_TRUE(second);
        CollectingVisitor walk;
        own(second)->walkRoadElements(&walk, 0);
        EXPECT_TRUE(sameVisits(walk.visits, walks[1].visits));
        expectNearestOfItsOwnRoads(*second, walks[1], probes);
    }
}

// Level units of the hand-made networks, kept clear of the map's edge.
std::pair<int64_t, int64_t> handPoint(int64_t x, int64_t y)
{
    return {x + baseX + 30, y + baseY + 60};
}

TEST(OwnMapRoadGeometryTest, ACourseAndAHintSteerTheNearestRoad)
{
    // Two roads east along y = 0 (one-way) and y = 60 (two-way); a hinted road C, a road D
    // going on from C's end, a road E nearer the probe that C does not reach and a one-way
    // road F, nearer still, that leads into C's end (one-way roads join only by their
    // start).
    const std::vector<std::pair<int64_t, int64_t>> nodes = {handPoint(0, 0), handPoint(1000, 0), handPoint(0, 60),
        handPoint(1000, 60), handPoint(1200, 800), handPoint(1700, 800), handPoint(1700, 1300),
        handPoint(1760, 900), handPoint(1760, 1200), handPoint(1725, 1000)};
    auto road = [&nodes](uint32_t from, uint32_t to, bool oneWay) {
        return GridRoad{from, to, oneWay, {nodes[from], nodes[to]}};
    };
    GridNetwork net(nodes, {road(0, 1, true), road(2, 3, false), road(4, 5, false), road(5, 6, false),
                               road(7, 8, false), road(9, 5, true)});
    const GridRoad& a = net.roads[0];
    const GridRoad& b = net.roads[1];
    const GridRoad& c = net.roads[2];
    const GridRoad& d = net.roads[3];
    const GridRoad& e = net.roads[4];
    const GridRoad& f = net.roads[5];
    auto map = openBytes(mapwriter::buildOwnMap(net.scene), 2);
    ASSERT_TRUE(map);
    // The 200 m penalty outweighs the 20 units that the nearer roads win by.
    ASSERT_GT(MapMetrics::metresToMapUnits(200.0f), 60 << 7);

    struct CourseCase {
        const char* what;
        uint8_t known;
        float course;
        uint32_t link;
        uint32_t opposite;
    };
    // Both parallel roads run at a heading of 90. A course of 115 is 25 degrees off, 180 is square
    // to it and 270 is opposite. In the last case the two-way road wins with its backward link,
    // since that is the direction that fits.
    const CourseCase courses[] = {
        {"no course", 0, 270, a.forward, none},
        {"along the one-way road", 1, 90, a.forward, none},
        {"within 30 degrees of it", 1, 115, a.forward, none},
        {"across it: no penalty", 1, 180, a.forward, none},
        {"against it: the two-way road, driven backwards", 1, 270, b.backward, none},
    };
    // The probe is 20 level units from the one-way road and 40 from the two-way one, so without a
    // penalty the one-way road always wins.
    const gfx::Point probe = GridNetwork::mapPoint(handPoint(500, 20));
    for (const CourseCase& k : courses) {
        SCOPED_TRACE(k.what);
        TrafficOptions options;
        options.headingKnown = k.known;
        options.heading = k.course;
        RoadMatch match;
        ASSERT_TRUE(map->findNearestRoadElement(probe, &options, match, nullptr));
        EXPECT_EQ(match.link, k.link);
        EXPECT_EQ(match.opposite, k.opposite);
    }

    struct HintCase {
        const char* what;
        uint32_t link;
        uint32_t want;
    };
    // The last column gives the road that must win even where another is nearer; a hint that is no
    // link number must act like none.
    const HintCase hints[] = {
        {"no hint", none, f.forward},
        {"the last link number is no hint", 0xFFFFFFFE, f.forward},
        {"a hint keeps the road going on from it", c.forward, d.forward},
        {"so does its other direction", c.backward, d.forward},
        {"a hint on E keeps E", e.forward, e.forward},
    };
    // In level units the probe is 15 from the start of F, 20 from E and 40 from D. D can therefore
    // win just through the hint, and both nearer roads have to be turned down for it.
    const gfx::Point near = GridNetwork::mapPoint(handPoint(1740, 1000));
    for (const HintCase& k : hints) {
        SCOPED_TRACE(k.what);
        RoadMatch::Hint hint;
        hint.link = k.link;
        hint.radiusMetres = 2000;
        RoadMatch match;
        // The match holds a pointer to the hint, so the hint has to live until the search returns.
        match.hint = &hint;
        ASSERT_TRUE(map->findNearestRoadElement(near, nullptr, match, nullptr));
        // F is one-way and has no opposite; E and D give the link of their other direction.
        EXPECT_EQ(match.link, k.want);
        // Two-way roads without a course keep both directions.
        EXPECT_EQ(match.opposite, k.want == f.forward ? none : k.want == e.forward ? e.backward : d.backward);
        if (k.want == d.forward) {
            // The nearest point must lie on D, straight across from the probe, and not at the
            // junction with C.
            EXPECT_EQ(match.nearest, GridNetwork::mapPoint(handPoint(1700, 1000)));
        }
    }
}

TEST(OwnMapRoadGeometryTest, RoadNamesAreDrawnAlongNamedRoadsInTheLinePass)
{
    const std::vector<std::pair<int64_t, int64_t>> nodes = {handPoint(0, 0), handPoint(600, 0), handPoint(600, 500),
        handPoint(900, 500), handPoint(0, 500)};
    // The first road has a bend and the rest are straight. Roads 0 and 3 start at the same
    // junction but differ in type and point count, which the lookup below needs.
    std::vector<GridRoad> roads = {{0, 1, false, {nodes[0], handPoint(300, 40), nodes[1]}},
        {1, 2, true, {nodes[1], nodes[2]}}, {2, 3, false, {nodes[2], nodes[3]}}, {0, 4, false, {nodes[0], nodes[4]}}};
    GridNetwork net(nodes, roads);
    // The base scene leaves names out, so they are switched on again before the records refer to
    // them.
    net.scene.withNames = true;
    net.scene.header.scaleLimit = 30;
    // Main Street, High Road, no name, Bridge.
    const int32_t names[] = {0, 1, -1, 2};
    for (size_t r = 0; r < net.scene.records.size(); ++r)
        net.scene.records[r].nameRef = names[r];
    auto map = openBytes(mapwriter::buildOwnMap(net.scene), 2);
    ASSERT_TRUE(map);
    // The names are a section of their own and have to be loaded besides the roads.
    ASSERT_TRUE(map->loadSections(4 | Qm2Map::sectionNames));

    struct NameCase {
        const char* what;
        uint32_t pass;
        uint32_t extra;
        uint32_t level;
        uint32_t scale;
        uint8_t roadNames;
        uint8_t noLabels;
        bool drawn;
    };
    // The line pass draws names at level 3 in any case, and at level 8 if the flag is set or the
    // scale has reached the limit of 30. Each case that draws nothing changes one condition: the
    // flag, the background value or the pass.
    const NameCase cases[] = {
        {"detailed view, 3D walk", 1, 0, 3, 20, 0, 0, true},
        {"coarse view, 2D walk", 1, 0, 8, 20, 1, 0, true},
        {"coarse view at the scale limit", 1, 0, 8, 30, 0, 0, true},
        {"no labels: the lines stay, without text", 1, 0, 3, 20, 0, 1, true},
        {"coarse view below the scale limit without the flag", 1, 0, 8, 20, 0, 0, false},
        {"background drawing", 1, 1, 3, 20, 1, 0, false},
        {"point pass", 0, 0, 3, 20, 1, 0, false},
        {"area pass", 2, 0, 3, 20, 1, 0, false},
    };
    // Indexed by road and not by name reference: road 3 is Bridge although its reference is 2.
    const std::u16string labels[] = {u"Main Street", u"High Road", u"", u"Bridge"};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPainter painter;
        painter.flat.level = c.level;
        painter.flat.scale = c.scale;
        painter.options.drawRoadNames = c.roadNames;
        painter.options.noLabels = c.noLabels;
        painter.visible = {-1000000, -1000000, 1000000, 1000000};
        painter.setPass(c.pass, 0);
        // Cleared after the pass is set, so that just the calls made by drawPass are counted.
        painter.calls.clear();
        map->drawPass(painter, nullptr, c.extra);
        std::map<std::u16string, const RecordingPainter::Call*> byLabel;
        std::vector<const RecordingPainter::Call*> lines;
        for (const RecordingPainter::Call& call : painter.calls) {
            EXPECT_EQ(call.entry, "addLineObject");
            lines.push_back(&call);
        }
        if (!c.drawn) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Each named road once, as stored; the unnamed one not at all.
        EXPECT_EQ(lines.size(), 3u);
        if (lines.size() != 3u)
            continue;
        for (size_t r : {size_t(0), size_t(1), size_t(3)}) {
            const RecordingPainter::Call* line = nullptr;
            // Lines are found by type, point count and first point, so the test does not depend on
            // the order in which they are drawn.
            for (const RecordingPainter::Call* l : lines)
                if (l->type == net.scene.records[r].type && l->points.size() == roads[r].points.size() &&
                    l->points[0].x == GridNetwork::mapPoint(roads[r].points[0]).x &&
                    l->points[0].y == GridNetwork::mapPoint(roads[r].points[0]).y)
                    line = l;
            ASSERT_NE(line, nullptr) << r;
            EXPECT_EQ(line->label, c.noLabels ? u"" : labels[r]) << r;
            EXPECT_EQ(line->roadClass, net.scene.records[r].roadClass) << r;
            // The one-way bit and 31 less the graph's precision of 24.
            EXPECT_EQ(line->flags, (roads[r].oneWay ? StyledPolyline::oneDirection : 0u) | 7u) << r;
            for (size_t k = 0; k < roads[r].points.size(); ++k) {
                EXPECT_EQ(line->points[k].x, GridNetwork::mapPoint(roads[r].points[k]).x) << r;
                EXPECT_EQ(line->points[k].y, GridNetwork::mapPoint(roads[r].points[k]).y) << r;
            }
        }
    }

    // Roads under a covering area get no name: a polygon over the whole first road leaves
    // the other two.
    PointBufferList covering;
    // The rectangle ends at y = 100 and at x = 650, so it holds the first road with its bend at y
    // = 40 but just the first 100 of the 500 units of High Road and Bridge. A partly covered road
    // keeps its name.
    PointBuffer polygon;
    for (const auto& corner : {handPoint(-50, -100), handPoint(650, -100), handPoint(650, 100), handPoint(-50, 100)})
        polygon.push_back(GridNetwork::mapPoint(corner));
    covering.push_back(polygon);
    RecordingPainter painter;
    painter.flat.level = 8;
    painter.options.drawRoadNames = 1;
    // The painter holds a pointer to the local list, which must outlive the drawing.
    painter.options.coveringPolygons = &covering;
    painter.visible = {-1000000, -1000000, 1000000, 1000000};
    painter.setPass(1, 0);
    painter.calls.clear();
    map->drawPass(painter, nullptr, 0);
    std::set<std::u16string> shown;
    for (const RecordingPainter::Call& call : painter.calls)
        shown.insert(call.label);
    EXPECT_EQ(shown, (std::set<std::u16string>{u"High Road", u"Bridge"}));
}

// A route point beside the middle of a three-piece road: each partial link costs the way
// from the located point along the road to the node it keeps, its last piece included.
TEST(OwnMapRoadGeometryTest, PartialLinksCostTheWholeWayToTheirNode)
{
    const std::vector<std::pair<int64_t, int64_t>> nodes = {{baseX + 30, baseY + 60}, {baseX + 630, baseY + 60}};
    // The middle piece falls from (230, 100) to (430, 20) relative to the base and passes x = 330
    // at height 60. The probe at (330, 75) is just above it, well away from the outer pieces.
    GridRoad road{0, 1, false, {nodes[0], {baseX + 230, baseY + 100}, {baseX + 430, baseY + 20}, nodes[1]}};
    GridNetwork grid(nodes, {road});
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    std::vector<gfx::Point> forward;
    // Read from the network's copy of the road, which is also the one that holds the link numbers.
    for (const auto& p : grid.roads[0].points)
        forward.push_back(GridNetwork::mapPoint(p));
    const std::vector<gfx::Point> backward(forward.rbegin(), forward.rend());
    // Adds up in double and is cut to whole metres by the caller, once for the whole way. Rounding
    // each piece could give another cost.
    auto metresAlong = [](const std::vector<gfx::Point>& points) {
        double metres = 0;
        for (size_t i = 0; i + 1 < points.size(); ++i)
            metres += MapMetrics::distanceMetres(points[i], points[i + 1]);
        return metres;
    };
    const gfx::Point probe = GridNetwork::mapPoint({baseX + 330, baseY + 75});
    for (uint32_t optimization : {0u, 1u})
        for (uint32_t startFlag : {1u, 0u}) {
            SCOPED_TRACE(testing::Message() << "optimization " << optimization << ", start flag " << startFlag);
            TrafficOptions options;
            options.optimization = optimization;
            LocatedPoint located;
            ASSERT_TRUE(map->locateOnRoad(route::RoadPosition::at(probe), startFlag, 0, options, located, 1 << 24));
            ASSERT_EQ(located.links.size(), 2u);
            const gfx::Point at = located.point;
            // With the start flag the way runs from the located point to the link's end, without
            // it from the link's start to the located point. For the backward link the points are
            // already reversed, so the same indices serve both directions.
            for (const PartialLink& partial : located.links) {
                const bool isForward = partial.link.index == grid.roads[0].forward;
                const std::vector<gfx::Point>& way = isForward ? forward : backward;
                // The located point lies on the middle piece in both directions.
                const std::vector<gfx::Point> expected =
                    startFlag ? std::vector<gfx::Point>{at, way[2], way[3]} : std::vector<gfx::Point>{way[0], way[1], at};
                const uint32_t metres = uint32_t(metresAlong(expected));
                // Makes sure that the expected way has a real length, so that equal costs near
                // zero can't hide a lost piece.
                EXPECT_GT(metres, 200u);
                RoadLink whole;
                ASSERT_TRUE(own(map)->readLinkByIndex(partial.link.index, &whole, nullptr));
                // The partial cost follows from the length of the kept part and the attributes of
                // the whole link, once for each optimization setting.
                EXPECT_EQ(partial.link.cost & 0x7FFFFFFF,
                    Qm2Map::linkCost(metres, whole.attributes, optimization != 0))
                    << (isForward ? "forward" : "backward");
            }
        }
}

TEST(OwnMapRoadGeometryTest, OutlinesBoundWhereRoutePointsAttach)
{
    GridNetwork grid(4);
    // The left half of the map only.
    grid.scene.outlines = {{{{0, 0}, {400, 0}, {400, 1000}, {0, 1000}}}};
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->hasRoadExtraBlock());
    route::RoadPosition plan;
    LocatedPoint located;
    TrafficOptions options;
    plan.point = route::RoadPosition::at({(200 + baseX) << 7, (300 + baseY) << 7}).point;
    EXPECT_TRUE(map->locateOnRoad(plan, 0, 0, options, located, 1 << 24));
    plan.point = route::RoadPosition::at({(600 + baseX) << 7, (300 + baseY) << 7}).point;
    EXPECT_FALSE(map->locateOnRoad(plan, 0, 0, options, located, 1 << 24)) << "a road is near, but outside";

    std::unique_ptr<RoadExtraReader> reader(map->createRoadExtraReader());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->polygonCount(), 1u);
    EXPECT_EQ(reader->pointCount(), 4u);
    gfx::Point p;
    int points = 0;
    // The reader stands on the first polygon from the start, and nextPoint stops at the end of the
    // current one. With a single outline there is no next polygon.
    while (reader->nextPoint(p))
        ++points;
    EXPECT_EQ(points, 4);
    EXPECT_FALSE(reader->nextPolygon());

    // The bounds go in as a limit and come back cut to the outline. The right edge of 300 * 128 =
    // 38400 is inside the outline and stays, while the left edge moves from 0 to its border at
    // 12800.
    gfx::Rect bounds{0, 0, (200 + baseX) << 7, 1 << 30};
    PointBufferList polygons;
    map->roadGraphBounds(bounds, polygons);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(bounds.maxX, (200 + baseX) << 7);
    EXPECT_EQ(bounds.minX, baseX << 7);

    RecordingPainter painter;
    painter.visible = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    map->walkRoadExtraBlock(painter, CoverageRaster{}, 0x123);
    ASSERT_EQ(painter.calls.size(), 1u);
    EXPECT_EQ(painter.calls[0].entry, "fillAreaPolygon");
    EXPECT_EQ(painter.calls[0].points.size(), 4u);
}

TEST(OwnMapRoadGeometryTest, LoadRoadElementGivesThePartsOfTheMask)
{
    GridNetwork grid(4);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    for (const GridRoad& road : grid.roads) {
        for (bool backward : {false, true}) {
            if (backward && road.oneWay)
                continue;
            RoadElement element;
            // The link number decides the direction of the result: asking for the backward link
            // reverses the points and swaps the source and target nodes.
            ASSERT_TRUE(map->loadRoadElement(backward ? road.backward : road.forward, element, 1 | 2 | 4 | 32 | 64));
            std::vector<gfx::Point> want;
            for (const auto& p : road.points)
                want.push_back(GridNetwork::mapPoint(p));
            if (backward)
                std::reverse(want.begin(), want.end());
            EXPECT_EQ(std::vector<gfx::Point>(element.points.begin(), element.points.end()), want);
            ASSERT_EQ(element.points3D.size(), want.size());
            EXPECT_EQ(element.points3D[0].x, want[0].x);
            // One-way roads give 0, otherwise 1 stands for the stored direction and 2 for the
            // reverse.
            EXPECT_EQ(element.direction, road.oneWay ? 0u : backward ? 2u : 1u);
            EXPECT_EQ(element.sourceNode, backward ? road.to : road.from);
            EXPECT_EQ(element.targetNode, backward ? road.from : road.to);
            EXPECT_EQ(element.speed, 60);
        }
    }
    RoadElement element;
    // A grid of 4 has 24 roads and so at most 48 links, which puts this number far out of range.
    EXPECT_FALSE(map->loadRoadElement(100000, element, 1));
}

TEST(OwnMapRoadGeometryTest, DamagedTreesAndRecordsEndTheWalkWithoutLooping)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> patches;
        // With 0 the bound checked below is 4, the longest road that the grid makes. With 2, roads
        // of three or four points exceed the stated largest count and must not reach the visitor
        // at that length.
        uint32_t largest;
    };
    const Case cases[] = {
        {"a child pointing at the root", {{2, 0, 1}}, 0},
        {"a child pointing at itself", {{1, 3, 1}}, 0},
        {"a child beyond the tree", {{1, 0, 4000}}, 0},
        {"records longer than the buffer", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridNetwork grid(5);
        grid.scene.treePatches = c.patches;
        grid.scene.largestPoints = c.largest;
        auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
        ASSERT_TRUE(map);
        CollectingVisitor visitor;
        own(map)->walkRoadElements(&visitor, 0);
        // The grid has 40 roads and an intact walk visits each at most twice, so 80 visits or more
        // would mean that some part was walked again.
        EXPECT_LT(visitor.visits.size(), 2 * grid.roads.size());
        for (const auto& v : visitor.visits)
            EXPECT_LE(v.points.size(), c.largest ? c.largest : 4u);
        RoadMatch match;
        // The result is left open, as damage may hide any road. What counts is that the search
        // returns.
        map->findNearestRoadElement({1000, 1000}, nullptr, match, nullptr);
    }
}

}

namespace {

// Jams on the listed directed keys at a level; nothing elsewhere.
class JamLayer : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t key, uint32_t& level, uint32_t&, uint32_t&) override
    {
        // The level is input and output at once: callers come in with 3, and it is replaced when
        // the key is jammed.
        EXPECT_EQ(level, 3u);
        auto it = jams.find(key);
        if (it == jams.end())
            return stateNone;
        level = it->second;
        return stateScaled;
    }
    std::map<uint32_t, uint32_t> jams;
};

// Which side of the segment a-b the point lies on: 1 left, -1 right.
int sideOf(const gfx::Point& a, const gfx::Point& b, const RoadElement::Point3D& p)
{
    const int64_t cross = (int64_t(b.x) - a.x) * (int64_t(p.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(p.x) - a.x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

TEST(TrafficOverlayTest, OneLinePerJammedDirectionBesideTheRoad)
{
    for (bool sideFlag : {false, true}) {
        SCOPED_TRACE(sideFlag);
        GridNetwork grid(3);
        // Bit 25 of the header flags moves the lines to the other side of the road, so the
        // expected sign below turns with it.
        if (sideFlag)
            grid.scene.header.flags |= 1u << 25;
        auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
        ASSERT_TRUE(map);
        JamLayer layer;
        for (const GridRoad& road : grid.roads) {
            // Different levels for the two directions make the calls of a road distinguishable by
            // type.
            layer.jams[road.forward] = 1;
            if (!road.oneWay)
                layer.jams[road.backward] = 2;
        }
        RecordingPainter painter;
        painter.visible = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        // Styles are keyed by the line type shifted left by 8, with the class in the low bits. The
        // two widths differ, so the offsets of the two directions can be told apart.
        painter.styles[257 << 8] = 4;
        painter.styles[258 << 8] = 6;
        map->drawDetails(painter, &layer);
        uint32_t expected = 0;
        for (const GridRoad& road : grid.roads)
            expected += road.oneWay ? 1 : 2;
        ASSERT_EQ(painter.calls.size(), expected);
        for (const GridRoad& road : grid.roads) {
            const gfx::Point a = GridNetwork::mapPoint(road.points[0]);
            const gfx::Point b = GridNetwork::mapPoint(road.points[1]);
            // Zero means that no call was matched, which the assertion after the loop reports.
            int sides[2] = {0, 0};
            for (const RecordingPainter::Call& call : painter.calls) {
                EXPECT_EQ(call.entry, "drawLineObject");
                EXPECT_EQ(call.flags & StyledPolyline::oneDirection, StyledPolyline::oneDirection);
                const bool forward = call.type == 257;
                // The call of this road's direction starts (or, reversed, ends) beside a.
                const RoadElement::Point3D& near = forward ? call.points.front() : call.points.back();
                // Junctions are 200 * 128 = 25600 map units apart while lines are shifted by 40 or
                // 50, so a margin of 200 picks out one junction.
                if (std::abs(near.x - a.x) > 200 || std::abs(near.y - a.y) > 200)
                    continue;
                // Several roads may share junction a. The second point tells them apart, as their
                // next points lie far from each other.
                const RoadElement::Point3D& next = forward ? call.points[1] : call.points[call.points.size() - 2];
                if (std::abs(next.x - b.x) > 200 || std::abs(next.y - b.y) > 200)
                    continue;
                sides[forward ? 0 : 1] = sideOf(a, b, near);
                // Overlay width 4 gives 4 / 2 + 2 = 4 pixels, width 6 gives 5; 10 map units each.
                const double dx = near.x - a.x;
                const double dy = near.y - a.y;
                EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), forward ? 40.0 : 50.0, 1.5);
            }
            ASSERT_NE(sides[0], 0);
            EXPECT_EQ(sides[0], sideFlag ? -1 : 1);
            if (!road.oneWay) {
                EXPECT_EQ(sides[1], -sides[0]) << "opposite directions lie on opposite sides";
            }
        }
    }
}

TEST(TrafficOverlayTest, NothingWithoutStateOrStyleAndEachGeometryOnce)
{
    GridNetwork grid(3);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    RecordingPainter painter;
    painter.visible = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // A width of 0 counts as no style, so the jam on this road is not drawn.
    painter.styles[257 << 8] = 0;
    painter.styles[259 << 8] = 4;
    JamLayer layer;
    layer.jams[grid.roads[0].forward] = 1;  // a zero-width style
    map->drawDetails(painter, &layer);
    EXPECT_TRUE(painter.calls.empty());
    // Level 3 maps to line type 259, which has a width of 4, so this road now has a style to be
    // drawn with.
    layer.jams[grid.roads[0].forward] = 3;
    // The road's own style is wider: (12 + 1) / 2 = 6 pixels beats 4 / 2 + 2.
    painter.styles[uint32_t(1) << 8 | 0] = 12;
    TrafficOverlayVisitor visitor(painter, layer, false);
    RoadGeometry geometry;
    geometry.forwardLink = grid.roads[0].forward;
    geometry.type = 1;
    geometry.pointCount = 3;
    // The path goes right and then up. Six pixels to the left are 60 map units, which raises the
    // first part to y = 60 and moves the end of the second from x = 1000 to 940.
    const gfx::Point points[3] = {{0, 0}, {1000, 0}, {1000, 1000}};
    visitor.visit(geometry, points);
    visitor.visit(geometry, points);
    ASSERT_EQ(painter.calls.size(), 1u) << "the same geometry twice in one walk is drawn once";
    const auto& line = painter.calls[0].points;
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0].x, 0);
    EXPECT_EQ(line[0].y, 60);
    // Three points: the middle one is the end of the first shifted segment.
    EXPECT_EQ(line[1].x, 1000);
    EXPECT_EQ(line[1].y, 60);
    EXPECT_EQ(line[2].x, 940);
    EXPECT_EQ(line[2].y, 1000);
    geometry.pointCount = 1;
    visitor.visit(geometry, points);
    EXPECT_EQ(painter.calls.size(), 1u);
}

TEST(TrafficOverlayTest, TiltedDetailedViewsUseThe3DWalk)
{
    GridNetwork grid(3);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    JamLayer layer;
    for (const GridRoad& road : grid.roads)
        layer.jams[road.forward] = 1;
    struct Case {
        int32_t tilt;
        uint32_t level;
        bool threeD;
    };
    // The 3D walk needs both a tilt other than 90 and a detailed level; changing either one falls
    // back to the plane walk.
    for (const Case c : {Case{60, 3, true}, Case{60, 7, false}, Case{90, 3, false}}) {
        RecordingPainter painter;
        painter.visible = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        painter.styles[257 << 8] = 4;
        painter.flat.tiltValue = c.tilt;
        painter.flat.level = c.level;
        map->drawDetails(painter, &layer);
        // Just the forward links are jammed, so one line per road is due whichever walk is used.
        EXPECT_EQ(painter.calls.size(), grid.roads.size());
        // Points in the 3D pool are the trace that the 3D walk leaves, since the number of lines
        // is the same for both.
        EXPECT_EQ(painter.pools.map.size() > 0, c.threeD) << c.tilt << " " << c.level;
    }
}

TEST(TrafficOverlayTest, AlongAPolylineBothDirectionsAreQueued)
{
    GridNetwork grid(2);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    RecordingPainter painter;
    JamLayer layer;
    // The two directions of element 7 have the keys 14 and 15: twice the number, plus one for the
    // reverse.
    layer.jams[7 * 2] = 1;
    layer.jams[7 * 2 + 1] = 2;
    painter.styles[257 << 8] = 4;
    painter.styles[258 << 8] = 4;
    os::RefPtr<StyledPolyline> line(new StyledPolyline);
    gfx::Point* p = line->appendPlanePoints(painter.pools, 2);
    p[0] = {0, 0};
    p[1] = {1000, 0};
    line->objectType = 1;
    drawTrafficAlongPolyline(*map, painter, layer, *line, 7);
    ASSERT_EQ(painter.calls.size(), 2u);
    EXPECT_EQ(painter.calls[0].entry, "appendPendingLine");
    EXPECT_EQ(painter.calls[0].type, 257u);
    EXPECT_EQ(painter.calls[1].type, 258u);
    // Direction 0 on one side in order, direction 1 on the other reversed.
    EXPECT_EQ(painter.calls[0].points[0].x, 0);
    EXPECT_EQ(painter.calls[1].points[0].x, 1000);
    // Both styles have the same width, so the two lines lie at equal distances on opposite sides
    // of the road.
    EXPECT_EQ(painter.calls[0].points[0].y, -painter.calls[1].points[0].y);
    EXPECT_NE(painter.calls[0].points[0].y, 0);
    // A one-way line has one direction.
    painter.calls.clear();
    // Replacing the line releases the old one, so the point buffer has to be requested again. Both
    // keys are still jammed, and it is the one-direction flag that holds back the second line.
    line = new StyledPolyline;
    p = line->appendPlanePoints(painter.pools, 2);
    p[0] = {0, 0};
    p[1] = {1000, 0};
    line->flags = StyledPolyline::oneDirection;
    drawTrafficAlongPolyline(*map, painter, layer, *line, 7);
    EXPECT_EQ(painter.calls.size(), 1u);
}

TEST(TrafficOverlayTest, OffsetPolylinesShiftTheEndsAndMitreOnlyTheInnerVertices)
{
    // The flat view: 10 map units a pixel, a positive distance to the left of the direction.
    FlatView view;
    using Points = std::vector<gfx::Point>;
    struct OffsetCase {
        const char* what;
        Points in;
        int32_t distance;
        Points want;
    };
    // In the last case the third segment runs back to the left, so its left side is below and its
    // end moves from y = 100 to 90. The inner vertex is where the lines x = 90 and y = 90 meet.
    const OffsetCase cases[] = {
        {"a distance of 0 copies", {{0, 0}, {100, 0}, {100, 100}}, 0, {{0, 0}, {100, 0}, {100, 100}}},
        {"one segment to the left", {{0, 0}, {100, 0}}, 1, {{0, 10}, {100, 10}}},
        {"one segment to the right", {{0, 0}, {100, 0}}, -2, {{0, -20}, {100, -20}}},
        // The middle vertex stays the end of the first shifted segment, not the mitre (90, 10).
        {"three points", {{0, 0}, {100, 0}, {100, 100}}, 1, {{0, 10}, {100, 10}, {90, 100}}},
        // Inner vertices after the first are mitred; the first keeps the shifted end.
        {"four points", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 1, {{0, 10}, {100, 10}, {90, 90}, {0, 90}}},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with a value that no case expects, so a point that is never written fails the
        // comparison.
        Points out(c.in.size(), gfx::Point{-7, -7});
        offsetPolyline(out.data(), c.in.data(), uint32_t(c.in.size()), view, c.distance);
        EXPECT_EQ(out, c.want);

        // The 3D form shifts alike and keeps every height.
        std::vector<RoadElement::Point3D> in3(c.in.size());
        // Heights differ from point to point, so a height copied from the wrong point would be
        // noticed.
        for (size_t i = 0; i < c.in.size(); ++i)
            in3[i] = {c.in[i].x, c.in[i].y, int32_t(5 + i)};
        std::vector<RoadElement::Point3D> out3(c.in.size());
        offsetPolyline3D(out3.data(), in3.data(), uint32_t(in3.size()), view, c.distance);
        for (size_t i = 0; i < c.in.size(); ++i) {
            EXPECT_EQ((gfx::Point{out3[i].x, out3[i].y}), c.want[i]) << i;
            EXPECT_EQ(out3[i].z, int32_t(5 + i)) << i;
        }
    }
    // No points: nothing is written.
    gfx::Point untouched{-7, -7};
    const gfx::Point none2D{1, 1};
    offsetPolyline(&untouched, &none2D, 0, view, 1);
    EXPECT_EQ(untouched, (gfx::Point{-7, -7}));
}

}

// The view-based search finds the road a point lies next to on the screen: probes beside
// the middle of each segment, through a flat view centred on the probe (the view the map
// painter offers), against a scan of the walk; none outside the view or on an unroutable map.
TEST(OwnMapRoadGeometryTest, NearestNamedRoadThroughTheViewFindsTheSegmentBesideThePoint)
{
    GridNetwork grid(8);
    auto map = openBytes(mapwriter::buildOwnMap(grid.scene), 2);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->loadSections(4));
    const int32_t cosine = own(map)->cosLatitude();
    CollectingVisitor walk;
    own(map)->walkRoadElements(&walk, 0);
    ASSERT_FALSE(walk.visits.empty());
    FlatView view;
    view.followViewport = true;
    view.unitsPerPixel = 8;
    view.viewportWidth = 480;
    view.viewportHeight = 800;
    int probes = 0;
    for (const CollectingVisitor::Visit& v : walk.visits) {
        // At most 80 segments are probed over all visits, which keeps the number of full scans
        // down.
        for (size_t i = 0; i + 1 < v.points.size() && probes < 80; ++i, ++probes) {
            const gfx::Point a = v.points[i];
            const gfx::Point b = v.points[i + 1];
            // The ends are added in 64 bits before halving. The shift of 3 map units puts the
            // probe slightly beside the road, though still far closer to it than to others.
            const gfx::Point p{int32_t((int64_t(a.x) + b.x) / 2) + 3, int32_t((int64_t(a.y) + b.y) / 2) + 3};
            view.centre = p;
            // Taken after the centre is set, because the visible rectangle has to belong to the
            // current probe.
            view.visible = view.viewportMapRect(480, 800);
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const Nearest want = scanNearest(walk, p, cosine);
            // Starts at 99 so that the expected 0 shows that the search wrote to it, both here and
            // in the failing search at the end.
            uint32_t height = 99;
            RoadMatch match;
            os::String name;
            ASSERT_TRUE(map->findNearestNamedRoad(height, p, view, 0, match, &name));
            // The link itself is not compared, just the distance and the point, which are the same
            // for both directions of a road.
            EXPECT_FLOAT_EQ(match.distance2, want.d2);
            EXPECT_EQ(match.nearest, want.point);
            EXPECT_EQ(height, 0u);
        }
    }
    // A point the view does not show finds nothing, and the height output is 0.
    view.centre = {-5000000, -5000000};
    view.visible = view.viewportMapRect(480, 800);
    uint32_t height = 99;
    RoadMatch match;
    EXPECT_FALSE(map->findNearestNamedRoad(height, walk.visits[0].points[0], view, 0, match, nullptr));
    EXPECT_EQ(height, 0u);
}

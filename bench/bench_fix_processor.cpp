// Road matching of one fix a second along a path over a dense grid of 9,800 road elements
// (50 x 50 junctions, 40 m apart north-south, about 26 m east-west, near 50 degrees north):
// GpsFixProcessor::positionChanged against a brute-force matcher on the same graph, which
// scans every segment of every element for the ones within the search radius and links
// them by a plain breadth-first search from the previous fix's candidates.
#include "gps/GpsFix.h"
#include "gps/GpsFixProcessor.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "render/geometry/GroundGeometry.h"
#include "support/FixMapFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <unordered_set>
#include <vector>

namespace {

struct Network {
    fixmap::Grid grid = fixmap::makeGrid(50, 17);
    std::unique_ptr<Map> map = grid.open();
    std::vector<GpsFix> path;

    Network()
    {
        // East along row 10, north along the last column, west along row 30, and so on:
        // a fix every 10 m at 36 km/h, off the street by 4 m.
        const double metresEast = (grid.node(0, 1).x - grid.node(0, 0).x) * metresPerMapUnit *
            std::cos(mapUnitsToDegrees(grid.node(0, 0).y) * 3.14159265358979 / 180);
        int32_t second = 0;
        auto add = [&](const gfx::Point& p, float course) { path.push_back(fixmap::fixAt(p, second++, 36, course, 8)); };
        for (uint32_t row : {10u, 30u}) {
            const bool east = row == 10;
            const gfx::Point start = grid.node(row, east ? 0 : 49);
            const int32_t steps = int32_t(49 * metresEast / 10);
            for (int32_t i = 0; i < steps; ++i) {
                const double dx = (east ? 10.0 : -10.0) * i / metresEast * (grid.node(0, 1).x - grid.node(0, 0).x);
                add({start.x + int32_t(dx), start.y + int32_t(4 / metresPerMapUnit)}, east ? 90 : 270);
            }
            const gfx::Point turn = grid.node(row, 49);
            for (int32_t i = 0; east && i < 80; ++i)
                add({turn.x + int32_t(4 / metresPerMapUnit), turn.y + int32_t(10.0 * i / metresPerMapUnit)}, 0);
        }
    }
};

Network& network()
{
    static Network n;
    return n;
}

void FixPerSecond_ours(benchmark::State& state)
{
    Network& n = network();
    GpsFixProcessor processor([&] { return n.map.get(); }, [] { return GpsFixProcessor::Options(); });
    size_t at = 0;
    uint64_t matches = 0;
    for (auto _ : state) {
        if (at == n.path.size()) {
            at = 0;
            processor.reset();
        }
        processor.positionChanged(n.path[at++]);
        matches += processor.matches() ? processor.matches()->size() : 0;
    }
    state.counters["matches"] = benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}

// The brute-force matcher: every segment in memory, the links of every node in memory.
struct BruteForce {
    struct Segment {
        uint32_t element;
        gfx::Point a, b;
    };
    std::vector<Segment> segments;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> out;  // node -> (element, far node)
    std::vector<uint32_t> sourceOf, targetOf;

    explicit BruteForce(Map& map)
    {
        const uint32_t nodes = map.roadNodeCount();
        out.resize(nodes);
        std::vector<RoadLink> links(map.maxNodeLinks());
        uint32_t elements = 0;
        for (uint32_t v = 0; v < nodes; ++v) {
            const uint32_t k = map.roadElementLinks(0, v, nullptr, links.data(), nullptr);
            for (uint32_t j = 0; j < k; ++j) {
                out[v].push_back({links[j].index, links[j].target});
                elements = std::max(elements, links[j].index + 1);
            }
        }
        sourceOf.assign(elements, 0);
        targetOf.assign(elements, 0);
        for (uint32_t e = 0; e < elements; ++e) {
            RoadElement element;
            if (!map.loadRoadElement(e, element, RoadElement::partLinks | RoadElement::partGeometry))
                continue;
            sourceOf[e] = element.sourceNode;
            targetOf[e] = element.targetNode;
            for (uint32_t i = 0; i + 1 < element.points.size(); ++i)
                segments.push_back({e, element.points[i], element.points[i + 1]});
        }
    }

    static float distance(const gfx::Point& p, const Segment& s, double cos)
    {
        const double ax = s.a.x * cos, ay = s.a.y, bx = s.b.x * cos, by = s.b.y, px = p.x * cos, py = p.y;
        const double dx = bx - ax, dy = by - ay, length = dx * dx + dy * dy;
        double t = length > 0 ? ((px - ax) * dx + (py - ay) * dy) / length : 0;
        t = std::clamp(t, 0.0, 1.0);
        return float(std::hypot(px - (ax + t * dx), py - (ay + t * dy)) * metresPerMapUnit);
    }

    // Candidates within the radius, then those reachable within the reach from the
    // previous candidates.
    size_t match(const gfx::Point& p, float radius, float reach, std::vector<uint32_t>& previous)
    {
        const double cos = std::cos(mapUnitsToDegrees(p.y) * 3.14159265358979 / 180);
        std::vector<uint32_t> found;
        for (const Segment& s : segments)
            if (distance(p, s, cos) <= radius)
                found.push_back(s.element);
        std::unordered_set<uint32_t> reached;
        std::deque<std::pair<uint32_t, float>> queue;
        for (uint32_t e : previous)
            queue.push_back({e, 0});
        while (!queue.empty()) {
            auto [e, d] = queue.front();
            queue.pop_front();
            if (!reached.insert(e).second || d > reach)
                continue;
            for (const auto& link : out[targetOf[e]])
                queue.push_back({link.first, d + 40});
        }
        size_t linked = 0;
        for (uint32_t e : found)
            linked += reached.count(e);
        previous.swap(found);
        return linked;
    }
};

void FixPerSecond_bruteforce(benchmark::State& state)
{
    Network& n = network();
    static BruteForce brute(*n.map);
    std::vector<uint32_t> previous;
    size_t at = 0;
    uint64_t linked = 0;
    for (auto _ : state) {
        if (at == n.path.size())
            at = 0;
        const GpsFix& fix = n.path[at++];
        const gfx::Point p{degreesToMapUnits(fix.longitude), degreesToMapUnits(fix.latitude)};
        linked += brute.match(p, 100, 1.5f * 10 + 2 * 8 + 20, previous);
    }
    state.counters["linked"] = benchmark::Counter(double(linked), benchmark::Counter::kAvgIterations);
}

BENCHMARK(FixPerSecond_ours)->Name("FixPerSecond/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(FixPerSecond_bruteforce)->Name("FixPerSecond/bruteforce")->Unit(benchmark::kMicrosecond);

}

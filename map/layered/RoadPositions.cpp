/*
 * Snaps map points to the nearest road elements and finds the cheapest way between two such
 * points. A point becomes a list of equally near candidates by walking the spatial index outwards
 * and projecting the point on the elements it reports. Routing then adds one virtual node for the
 * start candidates and one for the destination candidates to the store that graph and core share,
 * and searches from both ends until they meet. Virtual edges are numbered from firstEdge()
 * upwards, and that alone tells them from real elements. The path is read from the labels the last
 * search left in the core, so buildPath must follow route.
 */
#include "map/layered/RoadPositions.h"

#include "map/MapMetrics.h"
#include "map/layered/LayerFileHeader.h"
#include "os/core/FastMath.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace roadpositions {

// The two sides index the core's heaps and labels as well as m_finished, so their values must stay
// 0 and 1.
constexpr uint32_t startSide = 0;
constexpr uint32_t destinationSide = 1;

// Needs at least one point, because the first one seeds the box before the loop.
gfx::Rect boundsOf(const os::Vector<gfx::MapPoint>& points)
{
    gfx::Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const gfx::MapPoint& p : points) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    }
    return box;
}

gfx::Rect segmentBox(const gfx::MapPoint& a, const gfx::MapPoint& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Rounds down and lifts negative results to 0, so the unsigned cast cannot wrap. Sums of several
// segments may therefore fall short of the true length.
uint32_t floorMetres(const gfx::Point& a, const gfx::Point& b)
{
    return uint32_t(std::max(os::floorToInt(MapMetrics::distanceMetres(a, b)), 0));
}

// The third coordinate at p on segment a-b (points i - 1 and i of n): linear in the point
// index from the first to the last point, then along the segment.
int32_t interpolatedHeight(const os::Vector<gfx::MapPoint>& points, uint32_t i, const gfx::Point& p, int32_t cosine)
{
    // Only the z of the first and last point count; those between are ignored. With four points, z
    // from 0 to 30 and i = 2, t0 is 10 and t1 is 20, so a point halfway along the segment gets 15.
    const uint32_t n = points.size();
    const int32_t z0 = points[0].z;
    const int32_t z1 = points[n - 1].z;
    if (z0 == z1)
        return z0;
    const int32_t t0 = z0 + os::mulDiv(z1 - z0, int32_t(i - 1), int32_t(n - 1));
    const int32_t t1 = z0 + os::mulDiv(z1 - z0, int32_t(i), int32_t(n - 1));
    const gfx::MapPoint& a = points[i - 1];
    const gfx::MapPoint& b = points[i];
    // The cosine is scaled so that 32768 is 1, and its square is brought down to a weight where
    // 256 is 1. A cosine of 16384 gives 64, a quarter, as the square of one half should.
    const int32_t weight = int32_t((int64_t(cosine) * cosine) >> 22);
    // A damaged element's points may lie so far apart that their differences leave 32
    // bits: both vectors are halved together until they fit, which keeps their ratio.
    int64_t d[4] = {int64_t(b.x) - a.x, int64_t(b.y) - a.y, int64_t(p.x) - a.x, int64_t(p.y) - a.y};
    while (std::any_of(d, d + 4, [](int64_t v) { return v > INT32_MAX || v < -int64_t(INT32_MAX); }))
        for (int64_t& v : d)
            v /= 2;
    const uint32_t whole = os::weightedHypot(int32_t(d[0]), int32_t(d[1]), weight);
    // Both ends of the segment coincide, and the division below would be by zero.
    if (whole == 0)
        return t0;
    const uint32_t part = os::weightedHypot(int32_t(d[2]), int32_t(d[3]), weight);
    return int32_t(t0 + int64_t(t1 - t0) * part / whole);
}

// Kept in 64 bits: a 32-bit square saturates at 65,535 map units (about 1.2 km), which
// would make every farther segment tie.
uint64_t squaredDistance(float value)
{
    // Written as a negated test so that NaN, which fails every comparison, gives 0 along with the
    // negative values.
    if (!(value >= 0))
        return 0;
    // Converting a float of 2^64 or more to 64 bits is undefined, so values from just below that
    // limit saturate.
    return value >= 1.8e19f ? UINT64_MAX : uint64_t(value);
}

}

using namespace roadpositions;

// Null when the header names no index (position 0), has no stream factory, or gives a position at
// or past the end of the stream. The caller owns the returned stream.
os::InputStream* openRoadIndex(const LayerFileHeader& file)
{
    if (file.sparePos == 0 || !file.namesFactory || file.sparePos >= file.namesFactory->size())
        return nullptr;
    return file.namesFactory->openStream(file.sparePos, 0);
}

RoadCostHook::~RoadCostHook() = default;

VirtualRoadGraph::VirtualRoadGraph(RouteNodeStore& store)
    : m_store(&store)
{
}

void VirtualRoadGraph::clear()
{
    m_store->reset();
}

uint32_t VirtualRoadGraph::addNode(const os::Vector<RouteEdgeRecord>& edges)
{
    // Both numbers are taken before the appends below change the counts. With firstEdge() 1000,
    // four edges present and two new ones, the node covers 1004 up to but not including 1006.
    const uint32_t id = firstNode() + nodeCount();
    const uint32_t first = firstEdge() + edgeCount();
    RouteNodeInfo record;
    record.node.index = id;
    record.node.firstElement = first;
    record.node.endElement = first + edges.size();
    record.node.elementCountOfNode = edges.size();
    m_store->denseRange().push_back(record);
    m_store->extraEdges().append(edges.data(), edges.size());
    // The record after the last node closes the list.
    RouteNodeInfo& closing = m_store->inlineRecord();
    closing = RouteNodeInfo();
    closing.node.index = id + 1;
    closing.node.firstElement = first + edges.size();
    closing.node.endElement = closing.node.firstElement;
    return id;
}

LayerRouteContext::LayerRouteContext(LayerFileHeader& file, MapLayer& layer)
    : m_file(&file)
    , m_layer(&layer)
    , m_store(layer)
    , m_graph(m_store)
    , m_core(m_store)
{
    // Plain elements in both directions: the destination side walks elements backwards.
    m_core.compound = 0;
    m_core.meetWhileExpanding = true;
}

// Finds the nearest point of one element. False means that the element is closed in both
// directions, has no points or lies outside the search box. The box is input and output: a
// projection on a segment replaces it with one fitted to the distance found.
bool LayerRouteContext::projectOnElement(uint32_t element, const gfx::Point& point, uint32_t side,
    gfx::Rect* searchBox, layered::RoadCandidate& out, gfx::Rect& elementBox)
{
    LayerElement record;
    m_layer->readElement(element, record);
    if (!record.forwardOk && !record.backwardOk)
        return false;
    os::Vector<gfx::MapPoint> points;
    m_layer->elementPoints3D(record, points);
    const uint32_t n = points.size();
    if (n == 0)
        return false;
    elementBox = boundsOf(points);

    // Writes every field of the candidate it fills here, so a nearer segment leaves nothing behind
    // from the one taken before it.
    const auto take = [&](const gfx::MapPoint& at, uint32_t segment, uint32_t along, uint32_t offRoad) {
        out.element = record;
        out.query = point;
        out.projected = at;
        out.segment = segment;
        out.factors[0] = out.factors[1] = 1;
        out.along = along;
        out.offRoad = offRoad;
        out.spare = 0;
    };
    // A point exactly on either end of the element is accepted at distance 0 before the box and
    // the cost hook are consulted, and the search box stays as it was.
    if (points[0].point() == point) {
        take(points[0], 0, 0, 0);
        return true;
    }
    if (points[n - 1].point() == point) {
        take(points[n - 1], n - 1, record.length, 0);
        return true;
    }
    // A null or empty box sets no limit.
    const bool boxed = searchBox && !searchBox->isEmpty();
    if (boxed && !MapMetrics::intersectsInclusive(*searchBox, elementBox))
        return false;

    const int32_t cosine = MapMetrics::cosLatitude(point.y);
    uint32_t running = 0;
    uint64_t best = 0;
    bool taken = false;
    for (uint32_t i = 1; i < n; ++i) {
        const gfx::Point a = points[i - 1].point();
        const gfx::Point b = points[i].point();
        const uint32_t segmentLength = floorMetres(a, b);
        // Must come before the box test: a skipped segment still counts towards the distance along
        // the element of those after it.
        running += segmentLength;
        if (boxed && !MapMetrics::intersectsInclusive(*searchBox, segmentBox(points[i - 1], points[i])))
            continue;
        gfx::Point nearest;
        uint64_t d = squaredDistance(MapMetrics::nearestPointOnSegment(a, b, point, cosine, nearest));
        // The hook's answer takes the place of the squared distance from here on, in the
        // comparison, in offRoad and in the new search box.
        if (costHook)
            d = costHook->projectionDistance(record.index, d, side);
        // An equal distance passes, so where two segments share the nearest corner the later one
        // is kept.
        if (taken && d > best)
            continue;
        taken = true;
        best = d;
        // With segments of 100 and 80 metres and the nearest point 30 metres into the second, this
        // is 180 - 80 + 30 = 130. The cap keeps it within the stored length, on which partialCost
        // relies for the remaining part.
        const uint32_t along = std::min(running - segmentLength + floorMetres(a, nearest), record.length);
        const gfx::MapPoint at{nearest.x, nearest.y, interpolatedHeight(points, i, nearest, cosine)};
        // The root of a saturated distance is 2^32, one more than 32 bits hold, hence the limit
        // before the cast.
        take(at, i, along, uint32_t(std::min(std::sqrt(double(d)), 4294967295.0)));
    }
    if (taken && searchBox) {
        // Leaves a margin of about 2.5 percent: a squared distance of 10000 gives 102 rather than
        // 100.
        const int32_t r = os::floorToIntDouble(std::sqrt(1.05 * double(best)) + 0.5);
        // Longitude units shrink with latitude, so the box widens in x: a cosine of 16384 turns
        // 102 into 204. The sums stay in 64 bits and are clamped, as a box near the map's edge
        // could leave 32 bits.
        const int64_t rx = int64_t(r) * 32768 / cosine;
        const auto clamped = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        *searchBox = {clamped(point.x - rx), clamped(int64_t(point.y) - r), clamped(point.x + rx),
            clamped(int64_t(point.y) + r)};
    }
    return taken;
}

// Replaces out with all candidates that tie for the smallest distance and returns their number, 0
// when there is no index.
uint32_t LayerRouteContext::locate(int32_t x, int32_t y, uint32_t side, os::Vector<layered::RoadCandidate>& out)
{
    out.resize(0);
    const LayerFileHeader& h = *m_file;
    os::OwnedPtr<os::InputStream> window(openRoadIndex(h));
    if (!window || h.coordinateBits > 31)
        return 0;
    SpatialIndexReader reader(*window);

    // The index holds coordinates with fewer bits. With 24 bits the shift is 7, so x = 1000
    // becomes 7 in index units and 896 when snapped back to map units. The index is asked with the
    // first, the elements are projected with the second.
    const uint32_t shift = 31 - h.coordinateBits;
    const gfx::Point snapped{int32_t(uint32_t(x >> shift) << shift), int32_t(uint32_t(y >> shift) << shift)};
    const gfx::Point quantised{x >> shift, y >> shift};
    const int32_t cosine = MapMetrics::cosLatitude(snapped.y);
    os::Vector<SpatialIndexReader::Hit> batch;
    reader.startNearest(*window, quantised, cosine, batch);

    gfx::Rect searchBox{0, 0, 0, 0};
    uint32_t smallest = none;
    for (;;) {
        for (const SpatialIndexReader::Hit& hit : batch) {
            // An id from a damaged index may name no element of the layer.
            if (hit.id >= m_layer->elementCount())
                continue;
            layered::RoadCandidate candidate;
            gfx::Rect elementBox;
            if (!projectOnElement(hit.id, snapped, side, &searchBox, candidate, elementBox))
                continue;
            if (candidate.offRoad > smallest)
                continue;
            // A strictly nearer candidate discards the list and an equal one joins it: distances
            // 40, 25, 25, 30 leave the two at 25.
            if (candidate.offRoad < smallest)
                out.resize(0);
            smallest = candidate.offRoad;
            out.push_back(candidate);
        }
        batch.resize(0);
        // The radius stays negative until a candidate is found; after that the best distance is
        // passed in index units times metresPerMapUnit, and the walk ends when no further hits
        // come.
        const float radius = smallest == none ? -1.0f : float(smallest >> shift) * MapMetrics::metresPerMapUnit;
        if (reader.nextNearest(*window, radius, batch) == 0)
            break;
    }
    return out.size();
}

// Without an index, out is left alone and its present size returned.
uint32_t LayerRouteContext::listIndex(gfx::Rect* bounds, os::Vector<SpatialIndexReader::Hit>& out)
{
    os::OwnedPtr<os::InputStream> window(openRoadIndex(*m_file));
    if (!window)
        return out.size();
    SpatialIndexReader reader(*window);
    return reader.queryWorld(*window, SpatialIndexQuery(SpatialIndexReader::world), out, bounds);
}

// Side 0 is the part from the element's first node to the candidate, side 1 the rest up to its end
// node. With length 200, time 50 and along 60 these cost 15 and 35 at factor 1. The product is
// formed in 64 bits before dividing.
uint32_t LayerRouteContext::partialCost(const layered::RoadCandidate& candidate, uint32_t side) const
{
    const LayerElement& e = candidate.element;
    if (e.length == 0)
        return 0;
    const int64_t part = side == 0 ? int64_t(candidate.along) : int64_t(e.length) - candidate.along;
    const int64_t factor = side == 0 ? candidate.factors[1] : candidate.factors[0];
    return uint32_t(factor * int64_t(e.time) * part / int64_t(e.length));
}

// Each candidate gives exactly two edges, first node then end node, even where a direction is
// closed; such an edge merely lacks the usable bit. route depends on this pairing to get from an
// edge number back to its candidate.
void LayerRouteContext::addCandidateNode(const os::Vector<layered::RoadCandidate>& candidates, bool isStart)
{
    m_edges.resize(0);
    // Must equal the number addNode will give the first of these edges, so no edge may be added in
    // between.
    uint32_t id = m_graph.firstEdge() + m_graph.edgeCount();
    const uint32_t usable = isStart ? RouteEdgeRecord::side0Bit : RouteEdgeRecord::side1Bit;
    for (const layered::RoadCandidate& c : candidates) {
        const LayerElement& e = c.element;
        uint32_t toFirst = partialCost(c, 0);
        uint32_t toEnd = partialCost(c, 1);
        if (isStart && costHook) {
            toFirst = costHook->startEdgeCost(e.index, 1, toFirst);
            toEnd = costHook->startEdgeCost(e.index, 0, toEnd);
        }
        // From a start the way to the first node runs against the element; to a
        // destination the way from the first node runs with it.
        const bool firstUsable = isStart ? e.backwardOk : e.forwardOk;
        const bool endUsable = isStart ? e.forwardOk : e.backwardOk;
        const uint32_t firstNode = m_layer->startNode(e) & RouteEdgeRecord::nodeBits;
        const uint32_t endNode = e.endNode & RouteEdgeRecord::nodeBits;
        m_edges.push_back({id, toFirst, c.along,
            RouteEdgeRecord::setBit | (firstUsable ? usable : 0) | firstNode});
        m_edges.push_back({id + 1, toEnd, e.length - std::min(c.along, e.length),
            RouteEdgeRecord::setBit | (endUsable ? usable : 0) | endNode});
        id += 2;
    }
    m_graph.addNode(m_edges);
}

// Searches from both ends and returns the cost of the best meeting, or none without one. An end
// given as none is not seeded.
uint32_t LayerRouteContext::search(uint32_t startNode, uint32_t destinationNode)
{
    m_finished[0] = m_finished[1] = 0;
    if (startNode != none)
        m_core.seed(startSide, startNode);
    if (destinationNode != none)
        m_core.seed(destinationSide, destinationNode);
    uint32_t previous = 0;
    while (!m_core.heap(0).empty() || !m_core.heap(1).empty()) {
        uint32_t side;
        if (m_finished[1])
            side = 0;
        else if (m_finished[0])
            side = 1;
        else
            side = m_core.heap(1 - previous).empty() ? previous : 1 - previous;
        const uint32_t index = m_core.settleNext(side);
        if (index == 0)
            break;
        previous = side;
        const SearchLabel label = m_core.label(side, index);
        if (progress && !progress->settled(side, label.node, m_store.info(label.node), label.cost))
            break;
        m_core.expandLabel(side, index);
        const uint32_t best = m_core.best();
        if (best == none)
            continue;
        // Everything still open on this side already costs more than the best meeting, so only the
        // other side goes on.
        if (m_core.cheapestCost(side) > best)
            m_finished[side] = 1;
        if (m_finished[0] && m_finished[1])
            break;
        // No path through a node still in either heap can beat the best meeting.
        if (uint64_t(m_core.cheapestCost(0)) + m_core.cheapestCost(1) >= best)
            break;
    }
    // Reached on every way out of the loop, also when progress stops it early.
    m_core.finishSide(0);
    m_core.finishSide(1);
    return m_core.best();
}

uint32_t LayerRouteContext::route(const os::Vector<layered::RoadCandidate>& starts,
    const os::Vector<layered::RoadCandidate>& destinations, RoadRouteEnds& out)
{
    m_core.reset();
    // Each base is noted just before its candidates are added, so an edge number minus the base
    // gives the position in that list.
    m_startEdgeBase = m_graph.firstEdge() + m_graph.edgeCount();
    addCandidateNode(starts, true);
    const uint32_t startVirtual = m_graph.firstNode() + m_graph.nodeCount() - 1;
    m_destinationEdgeBase = m_graph.firstEdge() + m_graph.edgeCount();
    addCandidateNode(destinations, false);
    // The two nodes are added one directly after the other, so their numbers are consecutive.
    const uint32_t destinationVirtual = startVirtual + 1;

    out.startNode = LayerNode();
    out.destinationNode = LayerNode();
    out.startNode.index = startVirtual;
    out.destinationNode.index = destinationVirtual;
    out.cost = search(startVirtual, destinationVirtual);

    // When both points lie on one element, the graph would lead out through one of its nodes, so
    // the direct way along the element is compared too. With time 50 and length 200, going from 60
    // to 120 costs 15. It wins only when strictly cheaper than the search result.
    bool sameElement = false;
    for (const layered::RoadCandidate& s : starts) {
        for (const layered::RoadCandidate& d : destinations) {
            const LayerElement& e = s.element;
            if (e.index != d.element.index)
                continue;
            const bool ahead = d.along >= s.along;
            if (!(ahead ? e.forwardOk : e.backwardOk))
                continue;
            const uint32_t distance = ahead ? d.along - s.along : s.along - d.along;
            const uint32_t cost = uint32_t(os::mulDiv(int32_t(e.time), int32_t(distance), int32_t(e.length)));
            if (cost >= out.cost)
                continue;
            out.start = s;
            out.destination = d;
            out.cost = cost;
            sameElement = true;
        }
    }
    if (sameElement) {
        // Nodes of none mark a route that stays on one element; buildPath returns false for it.
        out.startNode.index = none;
        out.destinationNode.index = none;
        return out.cost;
    }
    if (out.cost == none)
        return out.cost;

    const uint32_t edges[2] = {originEdge(startSide), originEdge(destinationSide)};
    const uint32_t bases[2] = {m_startEdgeBase, m_destinationEdgeBase};
    const os::Vector<layered::RoadCandidate>* lists[2] = {&starts, &destinations};
    for (uint32_t side = 0; side < 2; ++side) {
        if (edges[side] == none || edges[side] < bases[side])
            continue;
        // Offset 5 belongs to candidate 2 and, being odd, to its end node; offset 4 would be the
        // same candidate's first node.
        const uint32_t offset = edges[side] - bases[side];
        if (offset / 2 >= lists[side]->size())
            continue;
        const layered::RoadCandidate& chosen = (*lists[side])[offset / 2];
        const uint32_t node = (offset & 1) ? chosen.element.endNode : m_layer->startNode(chosen.element);
        LayerNode& record = side == startSide ? out.startNode : out.destinationNode;
        (side == startSide ? out.start : out.destination) = chosen;
        m_layer->readNode(node, record);
        record.index = node;
    }
    return out.cost;
}

// Follows the labels of one side back from the meeting node to the first virtual edge, which tells
// the candidate used at that end. Gives none when the labels run out or stop without such an edge.
uint32_t LayerRouteContext::originEdge(uint32_t side)
{
    uint32_t node = m_core.meetingNode();
    uint32_t index = m_core.labelOf(side, m_store.info(node));
    // Each step follows a label back; no path is longer than the labels.
    for (uint32_t guard = m_core.labelCount(side); index && guard > 0; --guard) {
        // A label that points to itself or came by no edge is where the side began.
        const SearchLabel& label = m_core.label(side, index);
        if (label.from == node || label.via == SearchLabel::none)
            return none;
        if (label.via >= m_graph.firstEdge())
            return label.via;
        node = label.from;
        index = m_core.labelOf(side, m_store.info(node));
    }
    return none;
}

// Reads the labels of the latest search, so ends must come from the route call just before. False,
// with out empty, when there is no route or it stays on one element.
bool LayerRouteContext::buildPath(const RoadRouteEnds& ends, os::Vector<LayerElementRef>& out)
{
    out.resize(0);
    if (ends.cost == none || ends.startNode.index == none || ends.destinationNode.index == none)
        return false;
    os::Vector<LayerElementRef> steps;
    m_core.collectPath(steps, 0, RouteSearchCore::allSides, true);
    // Drops the virtual edges at both ends, leaving only elements of the layer.
    for (const LayerElementRef& step : steps)
        if (step.element < m_graph.firstEdge())
            out.push_back(step);
    return true;
}

// A point with no road found gives an empty list; its virtual node then has no edges and nothing
// links it to the road graph.
uint32_t LayerRouteContext::routeBetweenPoints(const gfx::Point& start, const gfx::Point& destination,
    RoadRouteEnds& out)
{
    os::Vector<layered::RoadCandidate> starts;
    os::Vector<layered::RoadCandidate> destinations;
    locate(start.x, start.y, 1, starts);
    locate(destination.x, destination.y, 0, destinations);
    return route(starts, destinations, out);
}

/*
 * Finds roads near a point, turns a route point into shortened graph links, loads one road element
 * by id, and reads the outline polygons stored with the road graph. The searches hand a visitor to
 * walkRoadElements: acceptRect turns records away by their box, and visit measures the segments of
 * the rest. The nearest-road visitors adjust that box as better segments turn up. readOutlines
 * decodes the outlines for the containment test, the painting and the clipped bounds, while a
 * separate reader streams the same bits undecoded. The searches need sectionGeometry loaded before
 * they walk.
 */
#include "map/own/Qm2Map.h"

#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadExtraReader.h"
#include "map/own/RoadGeometry.h"
#include "map/route/RoadPosition.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <cmath>

namespace {

// Marks an absent link and, in locateOnRoad, the node at the cut end of a partial link.
constexpr uint32_t searchNone = 0xFFFFFFFF;
// The first look for the nearest road.
constexpr float nearProbeMetres = 200.0f;

// Rounds to whole map units, so 10 gives 3 rather than 3.16. Penalties are lengths and are added
// to this root, because they cannot be added to a squared distance directly.
float roundedRoot(float d2)
{
    return std::round(std::sqrt(std::max(d2, 0.0f)));
}

// The base of the nearest-road searches: a shrinking search box around the point.
class NearestRoadVisitor : public RoadElementVisitor {
public:
    using Scorer = float (*)(void* context, const RoadGeometry& geometry);

    // The cosine is fixed point with 32768 as 1.0 and scales distances along x. It is kept at 1 or
    // more because narrowTo and setRadius divide by it. Without options the direction test is off,
    // whatever the caller asks for.
    NearestRoadVisitor(const gfx::Point& point, int32_t cosine, float radius, const TrafficOptions* options,
        bool directionTest)
        : m_point(point)
        , m_cosine(std::max(cosine, 1))
        , m_options(options)
        , m_directionTest(directionTest && options)
    {
        setRadius(radius);
    }

    bool acceptRect(const gfx::Rect& rect) override { return MapMetrics::intersectsInclusive(rect, m_box); }

    // Adds the penalties to each segment's distance and keeps the lowest result. The radius only
    // selects records: the first segment measured is taken at whatever distance it lies, so
    // narrowTo can widen the box before later segments tighten it.
    void visit(const RoadGeometry& geometry, const gfx::Point* points) override
    {
        const uint32_t n = geometry.pointCount;
        if (n < 2)
            return;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            if (found && !mayBeat(points[i], points[i + 1]))
                continue;
            gfx::Point nearest;
            float d2 = MapMetrics::nearestPointOnSegment(points[i], points[i + 1], m_point, m_cosine, nearest);
            // 3 stands when no direction test is made, and leads record to report both directions
            // of a two-way road.
            uint32_t side = 3;
            // Both penalty steps run only for a segment that would still win without them, since
            // the penalties used here raise d2.
            if (m_directionTest && (!found || d2 < best)) {
                side = directionClass(points[i], points[i + 1]);
                // A one-way copy that runs against the course stays a candidate, but counts as 200
                // metres farther away, so a suitable road within that margin wins.
                if (geometry.oneWayCopy && side == 2)
                    d2 = square(roundedRoot(d2) + float(MapMetrics::metresToMapUnits(200.0f)));
            }
            if (m_scorer && (!found || d2 < best)) {
                const float s = m_scorer(m_scorerContext, geometry);
                // A zero score must leave d2 as it is: passing it through the rounded root would
                // turn 10 into 9 and distort the comparison with other roads.
                if (s > 0)
                    d2 = square(roundedRoot(d2) + s);
            }
            // An equal distance loses, so on a tie the first segment in walk order is kept.
            if (found && best <= d2)
                continue;
            found = true;
            best = d2;
            record(geometry, points, i, nearest, d2, side);
            // d2 holds the penalties at this point, so the box still covers a farther-reaching
            // area in which an unpenalised road could win.
            narrowTo(d2);
        }
    }

    // True when the walk's answer cannot depend on anything outside the box it started
    // with: something was found and every record that may hold a road as near lies in it.
    bool settledWithin(const gfx::Rect& start) const
    {
        return found && m_box.minX >= start.minX && m_box.minY >= start.minY && m_box.maxX <= start.maxX
            && m_box.maxY <= start.maxY;
    }
    const gfx::Rect& box() const { return m_box; }

    void setScorer(Scorer scorer, void* context)
    {
        m_scorer = scorer;
        m_scorerContext = context;
    }

    bool found = false;
    // Squared map units with the penalties included; it means something only once found is set.
    float best = 0;

protected:
    // Called again for each better segment, so an implementation has to overwrite everything it
    // kept from the call before.
    virtual void record(const RoadGeometry& geometry, const gfx::Point* points, uint32_t segment,
        const gfx::Point& nearest, float d2, uint32_t side) = 0;

private:
    static float square(float v) { return v * v; }

    // False when the segment's squared distance cannot come below the best: the nearest
    // point is rounded to whole units between the ends, so it lies in their box, and the
    // distance to the box, computed in the same steps, is a lower bound of the same rounding.
    bool mayBeat(const gfx::Point& a, const gfx::Point& b) const
    {
        // The distance from v to the range: 3 against 10..20 gives 7, and 15 gives 0. The
        // differences are taken in 64 bits because two coordinates can lie farther apart than an
        // int32_t can hold.
        auto gap = [](int32_t v, int32_t lo, int32_t hi) {
            if (lo > hi)
                std::swap(lo, hi);
            return v < lo ? double(int64_t(lo) - v) : v > hi ? double(int64_t(v) - hi) : 0.0;
        };
        const double ex = gap(m_point.x, a.x, b.x) * (m_cosine / 32768.0);
        const double ey = gap(m_point.y, a.y, b.y);
        return float(ex * ex + ey * ey) < best;
    }

    // The box around every point whose distance could come to d2 or below, with a unit to
    // spare on each axis: a record outside it holds only roads farther than d2 (the lower
    // bound of mayBeat exceeds it), so the walk skips nothing that could win or tie.
    void narrowTo(float d2)
    {
        // With d2 = 100 and a cosine of 16384, which is one half, dy is 11 and dx is 22. The
        // division for dx rounds up so that the box is not too narrow on x.
        const int64_t dy = int64_t(std::ceil(std::sqrt(double(std::max(d2, 0.0f))))) + 1;
        const int64_t dx = (dy * 32768 + m_cosine - 1) / m_cosine;
        auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        m_box = gfx::Rect{clamp(m_point.x - dx), clamp(m_point.y - dy), clamp(m_point.x + dx), clamp(m_point.y + dy)};
    }

    void setRadius(float radius)
    {
        // The starting box has no spare unit and rounds down: a radius of 100 at a cosine of 16384
        // reaches 100 units on y and 200 on x.
        const int64_t dy = int64_t(radius);
        const int64_t dx = dy * 32768 / m_cosine;
        // Near the ends of the coordinate range the box is cut off instead of wrapping round to
        // the other side.
        auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        m_box = gfx::Rect{clamp(m_point.x - dx), clamp(m_point.y - dy), clamp(m_point.x + dx), clamp(m_point.y + dy)};
    }

    // 0 without a course; 1 along it (within 30 degrees), 2 against it, 3 otherwise.
    uint32_t directionClass(const gfx::Point& a, const gfx::Point& b) const
    {
        if (!m_options || !m_options->headingKnown)
            return 0;
        const double dx = (double(b.x) - a.x) * m_cosine / 32768.0;
        const double dy = double(b.y) - a.y;
        // With dx as the first argument, 0 degrees points along +y and 90 along +x. dx was scaled
        // by the cosine above, since the raw map difference would skew the angle.
        double bearing = std::atan2(dx, dy) * 180.0 / 3.14159265358979323846;
        if (bearing < 0)
            bearing += 360;
        // The difference is not folded into 0..180, hence the two-sided tests: a heading of 350
        // and a bearing of 10 give 340, which counts as along. Exactly 30 degrees falls into class
        // 3. The heading has to be within 0..360 for this to work.
        const double d = std::fabs(bearing - m_options->heading);
        if (d < 30 || d > 330)
            return 1;
        if (d > 150 && d < 210)
            return 2;
        return 3;
    }

    gfx::Point m_point;
    int32_t m_cosine;
    const TrafficOptions* m_options;
    bool m_directionTest;
    gfx::Rect m_box;
    Scorer m_scorer = nullptr;
    // Not owned; it has to outlive the walk in which the scorer is called.
    void* m_scorerContext = nullptr;
};

// Writes the best candidate into a RoadMatch.
class NearestRoadMatchVisitor : public NearestRoadVisitor {
public:
    NearestRoadMatchVisitor(const gfx::Point& point, int32_t cosine, float radius, const TrafficOptions* options,
        RoadMatch& match)
        : NearestRoadVisitor(point, cosine, radius, options, true)
        , m_match(match)
    {
    }

protected:
    void record(const RoadGeometry& g, const gfx::Point* points, uint32_t i, const gfx::Point& nearest, float d2,
        uint32_t side) override
    {
        m_match.start = {points[i].x, points[i].y, 0};
        m_match.end = {points[i + 1].x, points[i + 1].y, 0};
        m_match.nearest = nearest;
        m_match.distance2 = d2;
        // When the course decides the direction, only that link is reported. With no course, or
        // with a road that crosses it, both links are, and the choice is left to the caller. A
        // one-way copy gives its forward link even against the course.
        if (g.oneWayCopy || side == 1) {
            m_match.link = g.forwardLink;
            m_match.opposite = searchNone;
        } else if (side == 2) {
            m_match.link = g.backwardLink;
            m_match.opposite = searchNone;
        } else {
            m_match.link = g.forwardLink;
            m_match.opposite = g.backwardLink;
        }
    }

private:
    RoadMatch& m_match;
};

// Keeps both link ids and the segment, for locateOnRoad.
class NearestRoadPairVisitor : public NearestRoadVisitor {
public:
    using NearestRoadVisitor::NearestRoadVisitor;

    uint32_t link = searchNone;
    uint32_t opposite = searchNone;
    uint32_t segment = 0;
    gfx::Point start;
    gfx::Point end;
    gfx::Point nearest;

protected:
    void record(const RoadGeometry& g, const gfx::Point* points, uint32_t i, const gfx::Point& p, float,
        uint32_t side) override
    {
        // Here the course only decides which link comes first; the other link of a two-way road is
        // kept as the opposite. A one-way copy gives its forward link alone.
        link = side == 2 && !g.oneWayCopy ? g.backwardLink : g.forwardLink;
        opposite = g.oneWayCopy ? searchNone : (side == 2 ? g.forwardLink : g.backwardLink);
        segment = i;
        start = points[i];
        end = points[i + 1];
        nearest = p;
    }
};

// Every segment within a radius in metres.
class RoadCandidateVisitor : public RoadElementVisitor {
public:
    RoadCandidateVisitor(const gfx::Point& point, float radius, int32_t cosine, RoadCandidateList& out)
        : m_point(point)
        , m_radius(radius)
        , m_cosine(cosine)
        , m_box(MapMetrics::rectAroundPoint(point, radius))
        , m_out(out)
    {
    }

    bool acceptRect(const gfx::Rect& rect) override { return MapMetrics::intersectsInclusive(rect, m_box); }

    // Works segment by segment, so a road with several segments in reach appears several times, in
    // walk order and not by distance.
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        const uint32_t n = g.pointCount;
        if (n < 2)
            return;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            gfx::Point p;
            MapMetrics::nearestPointOnSegment(points[i], points[i + 1], m_point, m_cosine, p);
            // The segment is searched in map units, but the limit is checked in metres, the unit
            // of m_radius.
            const float d = MapMetrics::distanceMetres(m_point, p);
            if (d > m_radius)
                continue;
            m_out.push_back(RoadCandidate{g.forwardLink, i, points[i], points[i + 1], p, d, g.oneWayCopy,
                g.oneWayCopy ? searchNone : g.backwardLink});
            // The same segment as the backward link sees it: among 5 points, segment 0 becomes
            // segment 5 - 0 - 2 = 3, with its ends swapped to match.
            if (!g.oneWayCopy)
                m_out.push_back(RoadCandidate{g.backwardLink, n - i - 2, points[i + 1], points[i], p, d, 0,
                    g.forwardLink});
            found = true;
        }
    }

    bool found = false;

private:
    gfx::Point m_point;
    float m_radius;
    int32_t m_cosine;
    gfx::Rect m_box;
    RoadCandidateList& m_out;
};

// Collects the records whose box meets a rectangle.
class RoadTouchVisitor : public RoadElementVisitor {
public:
    struct Touch {
        uint32_t offset;
        // The ends in stored point order. The joining rule for one-way roads in
        // findNearestRoadElement depends on that order.
        gfx::Point first;
        gfx::Point last;
        bool oneWay;
    };

    explicit RoadTouchVisitor(const gfx::Rect& box) : m_box(box) {}
    bool acceptRect(const gfx::Rect& rect) override { return MapMetrics::intersectsInclusive(rect, m_box); }
    uint32_t visitOptions() override { return 10; }
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        if (g.pointCount >= 1)
            touches.push_back(Touch{g.offset, points[0], points[g.pointCount - 1], g.oneWay != 0});
    }

    os::Vector<Touch> touches;

private:
    gfx::Rect m_box;
};

// 200 metres for records outside the connected set.
struct RoadContinuation {
    // Has to be sorted before score is used, because it is looked up by binary search.
    os::Vector<uint32_t> offsets;
    static float score(void* self, const RoadGeometry& g)
    {
        const auto* c = static_cast<RoadContinuation*>(self);
        return std::binary_search(c->offsets.begin(), c->offsets.end(), g.offset)
            ? 0.0f
            : float(MapMetrics::metresToMapUnits(200.0f));
    }
};

struct VehicleScore {
    uint32_t vehicle;
    static float score(void* self, const RoadGeometry& g)
    {
        const auto* v = static_cast<VehicleScore*>(self);
        // The 1048575 units put a road of type 22 behind nearly everything else without excluding
        // it: it can still be the answer when the walk meets no other road.
        return g.type == 22 && v->vehicle > 1 ? float(0xFFFFF) : 0.0f;
    }
};

bool samePoint(const gfx::Point& a, const gfx::Point& b)
{
    return a.x == b.x && a.y == b.y;
}

}

// Adds to the list without clearing it, so the result says whether this call found something, not
// whether the list holds anything.
bool Qm2Map::findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates)
{
    if (!isRoutable() || !loadSections(sectionGeometry))
        return false;
    RoadCandidateVisitor visitor(point, radiusMetres, m_cosLatitude, candidates);
    walkRoadElements(&visitor, 0);
    return visitor.found;
}

// Decodes into a buffer sized for the largest geometry and then trims it to the real count. The
// points come in stored order whichever of the road's links was asked for; a caller that needs the
// link's direction has to reverse them itself.
bool Qm2Map::pointsOf(uint32_t linkIndex, os::Vector<gfx::Point>& points, RoadGeometry& geometry)
{
    RoadLink link;
    if (!readLinkByIndex(linkIndex, &link, nullptr))
        return false;
    const uint32_t capacity = std::max(largestGeometryPoints(), 1u);
    if (!points.resize(capacity))
        return false;
    const int32_t n = readRoadGeometry(link.geometry, geometry, points.data(), capacity, false);
    if (n < 0)
        return false;
    points.resize(uint32_t(n));
    return true;
}

// The hint in match is read, and the link ids and distance are overwritten. With a usable hint,
// roads that are not connected to the hinted one count as 200 metres farther away, so the answer
// tends to stay on connected roads. A small probe walk is tried first, then the full one.
bool Qm2Map::findNearestRoadElement(const gfx::Point& point, const TrafficOptions* options, RoadMatch& match,
    FoundObject*)
{
    if (!isRoutable() || !loadSections(sectionGeometry))
        return false;
    match.link = searchNone;
    match.opposite = searchNone;
    match.distance2 = 0;
    NearestRoadMatchVisitor visitor(point, m_cosLatitude, float(MapMetrics::metresToMapUnits(5000.0f)), options,
        match);
    // Declared outside the hint block because both visitors keep a pointer to it during the walks
    // below.
    RoadContinuation continuation;
    bool scored = false;
    const RoadMatch::Hint* hint = match.hint;
    // The two highest values, searchNone among them, are not treated as link ids.
    if (hint && hint->link <= 0xFFFFFFFDu) {
        os::Vector<gfx::Point> points;
        RoadGeometry hinted;
        if (pointsOf(hint->link, points, hinted) && !points.empty()) {
            const gfx::Rect box = MapMetrics::rectAroundPoint(point, hint->radiusMetres);
            RoadTouchVisitor touch(box);
            walkRoadElements(&touch, 0);
            // The points reached so far, starting with both ends of the hinted road.
            os::Vector<gfx::Point> set;
            set.push_back(points[0]);
            set.push_back(points.back());
            auto inSet = [&set](const gfx::Point& p) {
                for (const gfx::Point& q : set)
                    if (samePoint(p, q))
                        return true;
                return false;
            };
            os::Vector<uint8_t> joined;
            joined.resize(touch.touches.size());
            std::fill(joined.begin(), joined.end(), uint8_t(0));
            // Passes repeat until one adds nothing, because the records come in no useful order.
            // If B is reached and C-D is listed before B-C, the first pass joins only B-C, and C-D
            // follows in the second, once C is in the set.
            for (bool added = true; added;) {
                added = false;
                for (uint32_t i = 0; i < touch.touches.size(); ++i) {
                    const RoadTouchVisitor::Touch& t = touch.touches[i];
                    if (joined[i])
                        continue;
                    // A one-way road joins only if its first point is reached, a two-way road at
                    // either end. The points have to be exactly equal; near ones do not connect.
                    const bool joins = t.oneWay ? inSet(t.first) : (inSet(t.first) || inSet(t.last));
                    if (!joins)
                        continue;
                    joined[i] = 1;
                    added = true;
                    if (!inSet(t.first))
                        set.push_back(t.first);
                    if (!inSet(t.last))
                        set.push_back(t.last);
                    continuation.offsets.push_back(t.offset);
                }
            }
            // RoadContinuation::score searches these by halves, so they have to be in order before
            // either walk starts.
            continuation.offsets.sort();
            visitor.setScorer(&RoadContinuation::score, &continuation);
            scored = true;
        }
    }
    // The walk keeps the first of the nearest roads in its order and skips only records that
    // cannot hold one as near as the best so far, so a walk that starts with a small box around
    // the point and ends with every possible winner inside that box has the whole walk's
    // answer. Most points lie near a road; the others take the whole walk.
    NearestRoadMatchVisitor probe(point, m_cosLatitude, float(MapMetrics::metresToMapUnits(nearProbeMetres)), options,
        match);
    if (scored)
        probe.setScorer(&RoadContinuation::score, &continuation);
    // A copy, because box() refers to the very box that the walk changes.
    const gfx::Rect probeBox = probe.box();
    walkRoadElements(&probe, 0);
    // A winner that carries the 200 metre penalty needs a box larger than the probe's, so the
    // probe does not settle on it and the full walk decides.
    if (probe.settledWithin(probeBox))
        return true;
    // This visitor has its own box and found flag, so its first hit replaces whatever the probe
    // wrote into match.
    walkRoadElements(&visitor, 0);
    return visitor.found;
}

// Makes one partial link for each usable direction of the road at the route point. With startFlag
// set, the link runs from the located point to its end; otherwise it runs from its beginning to
// the located point.
bool Qm2Map::locateOnRoad(const route::RoadPosition& routePoint, uint32_t startFlag, uint32_t, const TrafficOptions& options,
    LocatedPoint& located, uint32_t radius)
{
    if (!isRoutable() || !loadSections(sectionGeometry) || !pointInOutline(routePoint.point.point()))
        return false;
    os::Vector<uint32_t> candidates;
    gfx::Point segmentStart;
    gfx::Point segmentEnd;
    gfx::Point nearest = routePoint.point.point();
    uint32_t segment = 0;
    // Object ids in the route point replace the search; the segment ends reported at the bottom
    // are filled in by the search alone.
    if (routePoint.objectIds.empty()) {
        NearestRoadPairVisitor visitor(routePoint.point.point(), m_cosLatitude, float(radius), &options, startFlag != 0);
        VehicleScore vehicle{options.vehicle};
        visitor.setScorer(&VehicleScore::score, &vehicle);
        walkRoadElements(&visitor, 0);
        if (!visitor.found)
            return false;
        // The link that fits the course comes first, the other direction after it.
        candidates.push_back(visitor.link);
        if (visitor.opposite != searchNone)
            candidates.push_back(visitor.opposite);
        nearest = visitor.nearest;
        segmentStart = visitor.start;
        segmentEnd = visitor.end;
        located.point = nearest;
        located.distance = std::sqrt(std::max(visitor.best, 0.0f));
    } else {
        for (uint32_t id : routePoint.objectIds)
            candidates.push_back(id);
        located.point = routePoint.point.point();
    }
    located.links.resize(0);
    for (uint32_t c = 0; c < candidates.size(); ++c) {
        RoadLink link;
        os::Vector<gfx::Point> points;
        RoadGeometry geometry;
        if (!readLinkByIndex(candidates[c], &link, nullptr) || !pointsOf(candidates[c], points, geometry) ||
            points.size() < 2)
            continue;
        // The geometry in the link's direction.
        if (link.direction() == 0)
            std::reverse(points.begin(), points.end());
        // The nearest segment of this direction.
        uint32_t best = 0;
        float bestD2 = 0;
        gfx::Point bestPoint;
        // The search is done for each link after the reversal above, because segment numbers count
        // from the link's own beginning.
        for (uint32_t i = 0; i + 1 < points.size(); ++i) {
            gfx::Point p;
            const float d2 = MapMetrics::nearestPointOnSegment(points[i], points[i + 1], routePoint.point.point(),
                m_cosLatitude, p);
            if (i == 0 || d2 < bestD2) {
                best = i;
                bestD2 = d2;
                bestPoint = p;
            }
        }
        // With given ids, the first one supplies the distance, in map units.
        if (c == 0 && !routePoint.objectIds.empty())
            located.distance = std::sqrt(bestD2);
        segment = best;
        // Both directions of a searched road share the point already found; a given id uses the
        // nearest point on its own geometry.
        const gfx::Point at = routePoint.objectIds.empty() ? nearest : bestPoint;
        PartialLink partial;
        partial.link = link;
        auto add = [&](const gfx::Point& p) {
            partial.points.push_back(PartialLinkPoint{p.x, p.y, 0, link.geometry, link.index});
        };
        // The way between the located point and the kept node, measured before the node's own
        // point leaves the list: the piece to the node is part of what the link costs.
        auto lengthMetres = [&partial]() {
            double metres = 0;
            for (uint32_t i = 0; i + 1 < partial.points.size(); ++i)
                metres += MapMetrics::distanceMetres({partial.points[i].x, partial.points[i].y},
                    {partial.points[i + 1].x, partial.points[i + 1].y});
            return metres;
        };
        double metres = 0;
        // With points p0 to p3 and the located point on segment 1, the list is first located, p2,
        // p3. p3 becomes the kept node and is then dropped, which leaves located, p2.
        if (startFlag) {
            partial.replacedNode = link.source;
            partial.link.source = searchNone;
            add(at);
            for (uint32_t i = segment + 1; i < points.size(); ++i)
                add(points[i]);
            partial.keptNode = {points.back().x, points.back().y, 0};
            metres = lengthMetres();
            if (partial.points.size() > 1)
                partial.points.popBack();
        } else {
            // The mirror case: p0, p1, located is measured, p0 becomes the kept node, and p1,
            // located remain.
            partial.replacedNode = link.target;
            partial.link.target = searchNone;
            for (uint32_t i = 0; i <= segment; ++i)
                add(points[i]);
            add(at);
            partial.keptNode = {points[0].x, points[0].y, 0};
            metres = lengthMetres();
            if (partial.points.size() > 1)
                partial.points.erase(0);
        }
        // The forbidden bit is carried over from the whole link, while the rest is worked out
        // again for the shortened way. The length is cut to whole metres, so 57.9 counts as 57.
        partial.link.cost = (link.cost & RoadLink::forbidden) | linkCost(uint32_t(metres), link.attributes, distanceCosts(&options));
        located.links.push_back(partial);
    }
    located.segmentStart = segmentStart;
    located.segmentEnd = segmentEnd;
    useSecondaryGraph(false);
    return !located.links.empty();
}

// The mask picks the parts to fill: 1 the link data, 2 the points, 4 the 3D points, 8 the name, 16
// the extra text, 32 the speed, 64 the road class. Any of the lowest three bits also sets the
// direction. The point count is set whatever the mask.
bool Qm2Map::loadRoadElement(uint32_t elementId, RoadElement& element, uint32_t mask)
{
    // The geometry is decoded with the road tables, which are loaded here when missing.
    RoadLink link;
    if (!isRoutable() || !loadSections(sectionGeometry) || !readLinkByIndex(elementId, &link, nullptr))
        return false;
    RoadGeometry geometry;
    const uint32_t capacity = std::max(largestGeometryPoints(), 1u);
    os::Vector<gfx::Point> points;
    if (!points.resize(capacity))
        return false;
    const int32_t n = readRoadGeometry(link.geometry, geometry, points.data(), capacity, false);
    if (n < 2)
        return false;
    points.resize(uint32_t(n));
    if (mask & 1) {
        element.attributes = link.attributes;
        element.sourceNode = link.source;
        element.targetNode = link.target;
        element.cost = link.cost & 0x7FFFFFFF;
        element.length = link.length();
        element.type = geometry.type;
    }
    // 0 for a one-way road, 2 when the id is the backward link, 1 otherwise. Only 2 turns the
    // stored points round, and the 3D points have to be turned by the same rule to stay in step.
    const uint32_t direction = geometry.oneWay ? 0 : (geometry.backwardLink == elementId ? 2 : 1);
    if (mask & 7)
        element.direction = direction;
    if (direction == 2)
        std::reverse(points.begin(), points.end());
    element.pointCount = uint32_t(n);
    if (mask & 2)
        element.points = points;
    if (mask & 4) {
        os::Vector<RoadElement::Point3D> p3;
        p3.resize(capacity);
        RoadGeometry g3;
        const int32_t m = readRoadGeometry3D(link.geometry, g3, p3.data(), capacity);
        // Without usable 3D points the element keeps its old ones, and the call still succeeds.
        if (m >= 2) {
            p3.resize(uint32_t(m));
            if (direction == 2)
                std::reverse(p3.begin(), p3.end());
            element.points3D = p3;
        }
    }
    if (mask & 8)
        nameText(geometry.nameRef, element.name, language());
    if (mask & 16)
        addressText(geometry.extra, element.extraText, false);
    if (mask & 32) {
        static const uint8_t speeds[8] = {5, 20, 40, 60, 80, 90, 110, 140};
        // The low three attribute bits are the index, so it cannot leave the table: a value of 3
        // gives 60.
        element.speed = speeds[link.attributes & 7];
    }
    if (mask & 64)
        element.roadClass = geometry.roadClass;
    return true;
}

bool Qm2Map::hasRoadExtraBlock()
{
    // Positions count from the header's start, and roadGraph begins at 320. Byte 489 is the bit
    // width of the point counts and word 400 the offset of the outline data; a zero in either
    // means there are no outlines.
    return m_header.roadGraph[489 - 320] != 0 && m_header.roadGraphWord(400) != 0;
}

// Each polygon is a point count followed by that many x and y values, packed without gaps in the
// bit widths from the header. On false, the polygons decoded so far stay in the list.
bool Qm2Map::readOutlines(os::Vector<PointBuffer>& polygons)
{
    polygons.resize(0);
    if (!hasRoadExtraBlock())
        return false;
    os::InputStream* in = extraStream(1);
    const uint32_t count = m_header.roadGraphWord(396);
    const uint32_t offset = m_header.roadGraphWord(400);
    if (!in || offset >= in->size())
        return false;
    const uint8_t* rg = m_header.roadGraph;
    const uint32_t cw = rg[489 - 320];
    const uint32_t xw = rg[484 - 320];
    const uint32_t yw = rg[485 - 320];
    // Scales the stored grid up to map units: a header value of 25 gives a shift of 6, so a raw 5
    // with a base of 100 becomes 105 << 6 = 6720. Values of 31 and above mean no shift.
    const uint32_t shift = 31 - std::min<uint32_t>(rg[480 - 320], 31);
    const int32_t baseX = int32_t(m_header.roadGraphWord(372));
    const int32_t baseY = int32_t(m_header.roadGraphWord(376));
    os::BitReader reader(*in, offset, 0);
    uint64_t bitsLeft = (in->size() - offset) * 8;
    for (uint32_t p = 0; p < count; ++p) {
        // The count is checked against the remaining bits before the buffer is made, so a damaged
        // count cannot ask for a huge one.
        const uint32_t n = reader.read(cw);
        // No more points than the file holds.
        if (uint64_t(n) * (xw + yw) + cw > bitsLeft)
            return false;
        bitsLeft -= uint64_t(n) * (xw + yw) + cw;
        PointBuffer polygon;
        if (!polygon.resize(n))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            // The base may be negative, so the sum is made in 64 bits and shifted as an unsigned
            // value.
            polygon[i].x = int32_t(uint32_t(uint64_t(int64_t(reader.read(xw)) + baseX) << shift));
            polygon[i].y = int32_t(uint32_t(uint64_t(int64_t(reader.read(yw)) + baseY) << shift));
        }
        polygons.push_back(std::move(polygon));
    }
    return true;
}

// The map rectangle is tested first, as it is cheap, while the outlines are decoded anew on each
// call. Without outlines the rectangle alone decides; if they exist but no polygon could be read,
// the point counts as outside.
bool Qm2Map::pointInOutline(const gfx::Point& point)
{
    if (!MapMetrics::containsInclusive(rect(), point))
        return false;
    if (!hasRoadExtraBlock())
        return true;
    os::Vector<PointBuffer> polygons;
    readOutlines(polygons);
    for (const PointBuffer& polygon : polygons)
        if (MapMetrics::pointInPolygon(polygon.data(), polygon.size(), point))
            return true;
    return false;
}

void Qm2Map::walkRoadExtraBlock(MapPainter& painter, const CoverageRaster& raster, uint32_t value)
{
    os::Vector<PointBuffer> polygons;
    readOutlines(polygons);
    for (const PointBuffer& polygon : polygons) {
        if (polygon.size() < 3)
            continue;
        // Starts from the empty rectangle and grows with each point, so that polygons out of view
        // are dropped before the costlier fill.
        gfx::Rect box = emptyMapRect();
        for (const gfx::Point& p : polygon) {
            box.minX = std::min(box.minX, p.x);
            box.minY = std::min(box.minY, p.y);
            box.maxX = std::max(box.maxX, p.x);
            box.maxY = std::max(box.maxY, p.y);
        }
        if (painter.isRectVisible(box))
            painter.fillAreaPolygon(raster, polygon.data(), polygon.size(), value, 0);
    }
}

namespace {

// Hands out the outlines one point at a time. The coordinates are the raw stored values, so the
// caller has to apply the base and scale that readOutlines applies. The order of use is nextPoint
// until it returns false, then nextPolygon.
class OwnRoadExtraReader : public RoadExtraReader {
public:
    OwnRoadExtraReader(os::InputStream* stream, uint32_t offset, uint32_t count, int32_t baseX, int32_t baseY,
        uint32_t cw, uint32_t xw, uint32_t yw)
        : m_stream(stream)
        , m_reader(*stream, offset, 0)
        , m_count(count)
        , m_baseX(baseX)
        , m_baseY(baseY)
        , m_cw(cw)
        , m_xw(xw)
        , m_yw(yw)
    {
        // The first count is read at once, so pointCount and nextPoint work before any call to
        // nextPolygon.
        if (m_count > 0)
            m_points = m_reader.read(m_cw);
    }
    // The reader owns the stream it was given.
    ~OwnRoadExtraReader() override { delete m_stream; }

    uint32_t polygonCount() const override { return m_count; }
    int32_t baseX() const override { return m_baseX; }
    int32_t baseY() const override { return m_baseY; }
    uint32_t countWidth() const override { return m_cw; }
    uint32_t xWidth() const override { return m_xw; }
    uint32_t yWidth() const override { return m_yw; }
    uint32_t pointCount() const override { return m_points; }
    bool nextPoint(gfx::Point& point) override
    {
        if (m_polygon >= m_count || m_read >= m_points)
            return false;
        point.x = int32_t(m_reader.read(m_xw));
        point.y = int32_t(m_reader.read(m_yw));
        ++m_read;
        return true;
    }
    // May be called before all points are read: with 4 of 10 points taken at 12 bits per axis, it
    // skips 6 * 24 = 144 bits to reach the next count.
    bool nextPolygon() override
    {
        if (m_polygon >= m_count)
            return false;
        const uint64_t rest = uint64_t(m_points - m_read) * (m_xw + m_yw);
        // The rest can exceed 32 bits, while each skip is given a 32-bit step, so it goes in
        // pieces.
        for (uint64_t left = rest; left > 0;) {
            const uint32_t step = uint32_t(std::min<uint64_t>(left, 0x40000000));
            m_reader.skip(step);
            left -= step;
        }
        ++m_polygon;
        m_read = 0;
        if (m_polygon >= m_count)
            return false;
        m_points = m_reader.read(m_cw);
        return true;
    }

private:
    os::InputStream* m_stream;
    os::BitReader m_reader;
    uint32_t m_count;
    int32_t m_baseX;
    int32_t m_baseY;
    uint32_t m_cw;
    uint32_t m_xw;
    uint32_t m_yw;
    uint32_t m_points = 0;
    uint32_t m_read = 0;
    uint32_t m_polygon = 0;
};

}

// Opens a stream of its own, which passes to the returned reader; the caller in turn owns the
// reader. Returns null when there are no outlines, no stream, or an offset beyond its end.
RoadExtraReader* Qm2Map::createRoadExtraReader()
{
    if (!hasRoadExtraBlock() || !source())
        return nullptr;
    os::InputStream* in = source()->openStream(0, 0);
    if (!in)
        return nullptr;
    const uint32_t offset = m_header.roadGraphWord(400);
    if (offset >= in->size()) {
        delete in;
        return nullptr;
    }
    const uint8_t* rg = m_header.roadGraph;
    return new OwnRoadExtraReader(in, offset, m_header.roadGraphWord(396), int32_t(m_header.roadGraphWord(372)),
        int32_t(m_header.roadGraphWord(376)), rg[489 - 320], rg[484 - 320], rg[485 - 320]);
}

// bounds is the clipping rectangle on entry and the box around the clipped outlines on return. If
// nothing is left inside, it comes back as the empty rectangle. The clipped polygons are added to
// the list.
void Qm2Map::roadGraphBounds(gfx::Rect& bounds, PointBufferList& polygons)
{
    const gfx::Rect input = bounds;
    bounds = emptyMapRect();
    os::Vector<PointBuffer> outlines;
    readOutlines(outlines);
    for (const PointBuffer& polygon : outlines) {
        // Clipped to the rectangle, Sutherland-Hodgman.
        PointBuffer clipped = polygon;
        // Each pass cuts the polygon left by the pass before against one side: minX, maxX, minY,
        // maxY. Once nothing remains, the other sides are skipped.
        for (int edge = 0; edge < 4 && !clipped.empty(); ++edge) {
            PointBuffer next;
            auto inside = [&](const gfx::Point& p) {
                switch (edge) {
                case 0: return p.x >= input.minX;
                case 1: return p.x <= input.maxX;
                case 2: return p.y >= input.minY;
                default: return p.y <= input.maxY;
                }
            };
            // Called only when a and b lie on different sides of the limit, so the divisor is not
            // zero. With a minX of 10, a = (4, 0) and b = (16, 8), t is 0.5 and the cut is (10,
            // 4).
            auto cut = [&](const gfx::Point& a, const gfx::Point& b) {
                const double limit = edge == 0 ? input.minX : edge == 1 ? input.maxX : edge == 2 ? input.minY : input.maxY;
                if (edge < 2) {
                    const double t = (limit - a.x) / (double(b.x) - a.x);
                    return gfx::Point{int32_t(limit), int32_t(std::lround(a.y + t * (double(b.y) - a.y)))};
                }
                const double t = (limit - a.y) / (double(b.y) - a.y);
                return gfx::Point{int32_t(std::lround(a.x + t * (double(b.x) - a.x))), int32_t(limit)};
            };
            for (uint32_t i = 0; i < clipped.size(); ++i) {
                const gfx::Point& a = clipped[i];
                // The remainder joins the last point to the first, which closes the polygon.
                const gfx::Point& b = clipped[(i + 1) % clipped.size()];
                if (inside(a)) {
                    next.push_back(a);
                    if (!inside(b))
                        next.push_back(cut(a, b));
                } else if (inside(b)) {
                    // Only the crossing is added here; b itself follows when its own turn comes as
                    // a.
                    next.push_back(cut(a, b));
                }
            }
            clipped = std::move(next);
        }
        if (clipped.empty())
            continue;
        for (const gfx::Point& p : clipped) {
            bounds.minX = std::min(bounds.minX, p.x);
            bounds.minY = std::min(bounds.minY, p.y);
            bounds.maxX = std::max(bounds.maxX, p.x);
            bounds.maxY = std::max(bounds.maxY, p.y);
        }
        polygons.push_back(std::move(clipped));
    }
}

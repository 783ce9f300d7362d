// Nearest-road queries of the atlas: the coverage of the index decides which routing maps
// may answer, the most detailed answering map wins and distance breaks ties.
#include "map/MapMetrics.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasDrawing.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "map/atlas/MapObjectId.h"

#include <cmath>

namespace {

constexpr uint32_t queryNoId = MapObjectId::none;
// Maps less detailed than this carry no element-level answers.
constexpr uint32_t detailCoverageBits = 24;

// Sets a map's road-graph mode to 0 for one query and gives the old one back.
class PrimaryGraphScope {
public:
    // The old mode is saved in the initializer list, before the body switches it. The map must
    // stay open for as long as the scope lives.
    explicit PrimaryGraphScope(Map& map)
        : m_map(map)
        , m_saved(map.usesSecondaryGraph())
    {
        map.useSecondaryGraph(false);
    }
    // Runs on every way out, including a continue in the map loop or an exception from the query.
    ~PrimaryGraphScope() { m_map.useSecondaryGraph(m_saved); }
    PrimaryGraphScope(const PrimaryGraphScope&) = delete;
    PrimaryGraphScope& operator=(const PrimaryGraphScope&) = delete;

private:
    Map& m_map;
    bool m_saved;
};

// Copies a map's answer over the caller's record, keeping the caller's hint.
void takeMatch(RoadMatch& to, const RoadMatch& from)
{
    // The map's record may carry a pointer to a hint that lives in the query's own frame. Copying
    // it to the caller would leave it dangling after the return.
    const RoadMatch::Hint* hint = to.hint;
    to = from;
    to.hint = hint;
}

}  // namespace

// Compares squared distances and takes the root once at the end. Three points give the edges 0-1,
// 1-2 and 2-0; a single point is measured as an edge from itself to itself. The first edge is
// taken without comparing, as the starting 0 is no real distance.
float polygonBoundaryDistance(const gfx::Point& point, const gfx::Point* polygon, uint32_t count)
{
    if (count == 0)
        return 1e15f;
    const int32_t cosine = MapMetrics::cosLatitude(point.y);
    float best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const gfx::Point& a = polygon[i];
        const gfx::Point& b = polygon[i + 1 < count ? i + 1 : 0];
        gfx::Point nearest;
        const float d2 = MapMetrics::nearestPointOnSegment(a, b, point, cosine, nearest);
        if (i == 0 || d2 < best)
            best = d2;
    }
    return std::sqrt(best) * MapMetrics::metresPerMapUnit;
}

int32_t segmentDistanceUnits(const gfx::Point& a, const gfx::Point& b, const gfx::Point& p, int32_t add)
{
    gfx::Point nearest;
    const float d2 = MapMetrics::nearestPointOnSegment(a, b, p, MapMetrics::cosLatitude(p.y), nearest);
    // The root is taken in double to limit rounding before the floor. A squared distance of 30
    // gives 5.47, so 5, and with add = 2 the result is 7.
    return int32_t(std::floor(std::sqrt(double(d2)))) + add;
}

// The rectangle is tested first, which spares most points the polygons. The index is written only
// when a polygon holds the point; coverage by rectangle alone leaves it unchanged.
bool Atlas::coveragePolygonAt(const ComponentMapState& state, const gfx::Point& point, uint32_t* index)
{
    if (!state.routingMap() || !gfx::Rect::contains(state.rect, point))
        return false;
    const CoverageDescriptor coverage(state);
    // Without polygons the rectangle is the coverage.
    if (coverage.position == 0 || coverage.polygonCount == 0)
        return true;
    const std::vector<uint32_t>* numbers = nullptr;
    const std::vector<std::vector<gfx::Point>>& polygons = coveragePolygonsOf(state, &numbers);
    for (size_t i = 0; i < polygons.size(); ++i) {
        if (!MapMetrics::pointInPolygon(polygons[i].data(), uint32_t(polygons[i].size()), point))
            continue;
        // The position in the decoded list need not be the polygon's number, so the number comes
        // from the parallel list.
        if (index)
            *index = (*numbers)[i];
        return true;
    }
    return false;
}

// Gives 0 inside the coverage, metres to its edge outside, and -1 for a map that is out of the
// question. The radius only serves as a coarse test, so the result can exceed it and callers must
// compare again.
float Atlas::coverageDistance(const ComponentMapState& state, const gfx::Point& point, float radiusMetres)
{
    if (!state.routingMap())
        return -1.0f;
    const gfx::Rect& rect = state.rect;
    // A box of the radius around the centre, widened by half the rectangle's size, is the
    // rectangle with the radius added on each side. A half width of 2000 units and a radius of 500
    // units reach 2500 from the centre.
    gfx::Rect grown = MapMetrics::rectAroundPoint(gfx::Point{rect.centerX(), rect.centerY()}, radiusMetres);
    grown.inflate(rect.width() / 2, rect.height() / 2);
    if (!gfx::Rect::contains(grown, point))
        return -1.0f;
    if (coveragePolygonAt(state, point, nullptr))
        return 0.0f;
    const CoverageDescriptor coverage(state);
    if (coverage.position == 0)
        return MapMetrics::distanceMetres(point, gfx::Rect::clampPoint(rect, point));
    // The point is outside the rectangle here, since inside it coveragePolygonAt would have
    // answered true.
    if (coverage.polygonCount == 0)
        return -1.0f;
    const std::vector<std::vector<gfx::Point>>& polygons = coveragePolygonsOf(state);
    if (polygons.empty())
        return -1.0f;
    float best = 1e15f;
    for (const std::vector<gfx::Point>& polygon : polygons)
        best = std::min(best, polygonBoundaryDistance(point, polygon.data(), uint32_t(polygon.size())));
    return best;
}

// One loop over the covering routing maps of at least minBits: ask (map, k, local record)
// answers a map's match, take (k) keeps what ask found besides the record. The most
// detailed map wins, the nearer at one level, the first on a tie.
template <typename Ask, typename Take>
static bool nearestRoadOfAtlas(Atlas& atlas, const gfx::Point& point, uint32_t minBits, RoadMatch& match, Ask ask,
    Take take)
{
    bool found = false;
    uint32_t level = 0;
    uint32_t winner = 0;
    for (uint32_t k = 0; k < atlas.maps().count(); ++k) {
        const ComponentMapState& s = *atlas.maps().state(k);
        // Tested before the map is opened, so a map that could not win on level costs nothing.
        if (s.coverageBits < minBits || (found && s.coverageBits < level))
            continue;
        if (!atlas.coveragePolygonAt(s, point, nullptr))
            continue;
        Map* map = atlas.routingMapAt(k, true, false);
        if (!map)
            continue;
        PrimaryGraphScope primary(*map);
        RoadMatch local;
        if (!ask(*map, k, local))
            continue;
        // Lower levels are gone by now, so this decides between equals. At 24 bits a squared
        // distance of 400 replaces 900, while a second 400 leaves the first in place. A 26-bit map
        // then wins even at 5000.
        if (found && s.coverageBits <= level && !(s.coverageBits == level && match.distance2 > local.distance2))
            continue;
        takeMatch(match, local);
        take();
        level = s.coverageBits;
        winner = k;
        found = true;
    }
    // The record still holds local ids of the winning map; they are keyed once, when no other map
    // can replace it.
    if (found) {
        match.link = MapObjectId::make(winner, match.link);
        match.opposite = MapObjectId::make(winner, match.opposite);
    }
    return found;
}

bool Atlas::findNearestNamedRoad(uint32_t& height, const gfx::Point& point, const MapPainterView& view, uint32_t viewOption,
    RoadMatch& match, os::String* name)
{
    // Each map writes to these locals, and take copies them out only for a map that takes the
    // lead. A losing map thus leaves the caller's height and name alone.
    uint32_t localHeight = 0;
    os::String localName;
    const auto ask = [&](Map& map, uint32_t, RoadMatch& local) {
        return map.findNearestNamedRoad(localHeight, point, view, viewOption, local, name ? &localName : nullptr);
    };
    const auto take = [&] {
        height = localHeight;
        if (name)
            *name = localName;
    };
    return nearestRoadOfAtlas(*this, point, 0, match, ask, take);
}

bool Atlas::findNearestRoadElement(const gfx::Point& point, const TrafficOptions* options, RoadMatch& match,
    FoundObject* info)
{
    RoadMatch::Hint hint;
    const auto ask = [&](Map& map, uint32_t k, RoadMatch& local) {
        // The caller's hint, made local, goes only to the map it names.
        if (match.hint && match.hint->link != queryNoId && MapObjectId::mapIndexOf(match.hint->link) == k) {
            // A copy is changed, not the caller's hint, which must keep its atlas id.
            hint = *match.hint;
            hint.link &= MapObjectId::localMask;
            local.hint = &hint;
        }
        return map.findNearestRoadElement(point, options, local, info);
    };
    return nearestRoadOfAtlas(*this, point, detailCoverageBits, match, ask, [] {});
}

bool Atlas::findNearestRoad2D(const gfx::Point& point, float radiusMetres, RoadCandidateList& candidates)
{
    // Candidates below this position were in the list before the call and are never removed.
    const uint32_t start = candidates.size();
    uint32_t best = 0;
    for (uint32_t k = 0; k < m_maps.count(); ++k) {
        ComponentMapState& s = *m_maps.state(k);
        if (s.coverageBits < detailCoverageBits)
            continue;
        const float distance = coverageDistance(s, point, radiusMetres);
        if (distance < 0 || distance > radiusMetres)
            continue;
        Map* map = routingMapAt(k, true, false);
        if (!map)
            continue;
        const uint32_t level = map->roadCoordinateBits();
        // Levels are compared by the open map's own coordinate bits. Maps of equal level all keep
        // their candidates, unlike the single winner of nearestRoadOfAtlas.
        if (level < best)
            continue;
        const uint32_t before = candidates.size();
        {
            PrimaryGraphScope primary(*map);
            map->findNearestRoad2D(point, radiusMetres, candidates);
        }
        for (uint32_t i = before; i < candidates.size(); ++i) {
            RoadCandidate& c = candidates[i];
            c.link = MapObjectId::make(k, c.link);
            // A one-way candidate has no opposite link, so whatever the map put there is replaced
            // by none.
            c.other = c.other == queryNoId || c.oneWay != 0 ? queryNoId : MapObjectId::make(k, c.other);
        }
        // A map that found nothing must not raise the level, or it would shut out less detailed
        // maps that have roads. With start 2, before 5 and a higher level, entries 2 to 4 are
        // erased below and the new ones move up to 2.
        if (candidates.size() == before)
            continue;
        // A more detailed map replaces what less detailed ones appended in this call.
        if (best != 0 && level > best && before > start)
            candidates.eraseRange(start, before - 1);
        best = level;
    }
    return candidates.size() > start;
}

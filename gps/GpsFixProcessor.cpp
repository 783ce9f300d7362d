/*
 * Matches each fix to the roads near it and carries the evidence from fix to fix. The candidates
 * of a record are collected, linked to those of the previous record, kept from sliding backwards,
 * scored over their chains and published; each step reads what the one before stored in the
 * record, so the order is fixed. Candidates point into the previous record's vector, which must
 * not be resized or reordered once a newer record is linked to it. Scores are costs in metres,
 * lower being better. A map change, a fix without a position or a damaged map clears history and
 * matches together.
 */
#include "gps/GpsFixProcessor.h"

#include "gps/GpsFix.h"
#include "map/MapFormatException.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "os/sys/TickCount.h"
#include "render/geometry/GroundGeometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Metres added to a candidate's cost as its heading factor falls from 1 to 0.
constexpr float headingWeight = 200.0f;
constexpr float headingSlope = 0.0005f;
constexpr float searchMargin = 20.0f;
constexpr float largestSearchRadius = 500.0f;
constexpr float longHistory = 200.0f;
constexpr uint32_t headingWindow = 4;
constexpr uint16_t excludedRoadKind = 22;

struct ReachEntry {
    uint32_t element;
    uint32_t node;
    int64_t metres;
};

int64_t roundedMetres(float metres)
{
    // Halves go up: 12.5 gives 13, 12.4 gives 12.
    return int64_t(std::floor(double(metres) + 0.5));
}

}

bool isRoadExcluded(const RoadElement& element, int32_t routingVehicle)
{
    return element.type == excludedRoadKind && routingVehicle >= 2;
}

GpsFixProcessor::GpsFixProcessor(MapSource currentMap, OptionsSource options)
    : m_currentMap(std::move(currentMap))
    , m_options(std::move(options))
{
}

void GpsFixProcessor::reset()
{
    m_history.reset();
    m_matches.clear();
    m_duration = 0;
}

void GpsFixProcessor::positionChanged(const GpsFix& fix)
{
    const uint32_t started = os::tickCount();
    if (fix.flags & GpsFix::NoPosition)
        reset();
    Map* map = m_currentMap ? m_currentMap() : nullptr;
    // Candidates hold element numbers of the map they were found in, which mean nothing in another
    // one.
    if (map != m_map) {
        m_map = map;
        reset();
    }
    FixRecord* record = m_history.add(fix);
    if (record && map) {
        const Options options = m_options ? m_options() : Options();
        // The options may have changed since the last fix, so the cached answers serve one fix
        // only.
        m_excluded.clear();
        try {
            collectCandidates(*map, *record, options);
            if (!record->candidates.empty()) {
                link(*map, *record, options);
                clamp(*record);
                score(*record);
            }
            // Called without candidates too: it then just clears the matches of the fix before.
            publish(*map, *record);
        } catch (const MapFormatException&) {
            // A damaged map matches nothing: the fix stays unmatched and the history forgets
            // candidates that may point into the bad records.
            reset();
        }
    }
    m_duration = os::tickCount() - started;
}

float GpsFixProcessor::headingFactor(const FixRecord& record, const gfx::Point& start, const gfx::Point& end) const
{
    if (!record.hasCourse())
        return 1.0f;
    // The largest uncertainty among the newest fixes with a course counts, up to four of them, so
    // one confident reading after vaguer ones does not rule roads out at once.
    float u = -1;
    uint32_t counted = 0;
    for (const FixRecord* r = &record; r && counted < headingWindow; r = r->older)
        if (r->hasCourse()) {
            u = std::max(u, r->courseUncertainty);
            ++counted;
        }
    if (u < 0)
        u = 180;
    const float d = FixHistory::angleBetween(record.course, mapBearingDegrees(start, end));
    // Keeps a zero u out of the divisions below; only exact agreement passes.
    if (u <= 0)
        return d <= 0 ? 1.0f : 0.0f;
    if (d >= 2 * u)
        return 0.0f;
    // Nearly flat up to u, then falling to 0 at 2u; both pieces give 0.9995 at u itself. With u =
    // 10, a road 5 degrees off gets 0.99975 (0.05 m of cost) and one 15 degrees off 0.49975 (about
    // 100 m).
    if (d <= u)
        return 1.0f - (d / u) * headingSlope;
    return 2 * (1 - headingSlope) - (d / u) * (1 - headingSlope);
}

void GpsFixProcessor::measure(FixRoadCandidate& c, const FixRecord& record, float widening) const
{
    c.headingFactor = headingFactor(record, c.start, c.end);
    const float cost = c.distance + headingWeight * (1 - c.headingFactor);
    // publish takes its tolerance from the widened figure; the ranking uses the plain one.
    const float widened = cost + 2 * widening;
    c.cost2 = cost * cost;
    c.widenedCost2 = widened * widened;
}

void GpsFixProcessor::collectCandidates(Map& map, FixRecord& record, const Options& options)
{
    const float largest = FixHistory::largestAccuracy(record);
    float radius = largest + searchMargin;
    // With the default sensitivity of 100, a largest accuracy of 15 m gives 35 and is raised to
    // 100; one of 600 m gives 620 and is cut to 500.
    radius = std::max(radius, float(options.offRouteSensitivity));
    radius = std::min(radius, largestSearchRadius);
    RoadCandidateList near;
    map.findNearestRoad2D(record.point, radius, near);
    for (const RoadCandidate& position : near) {
        if (excluded(map, position.link, options))
            continue;
        // An element found at several places stays one candidate, at its nearest place; at equal
        // distances the first one found stays.
        auto found = std::find_if(record.candidates.begin(), record.candidates.end(),
            [&](const FixRoadCandidate& c) { return c.elementId == position.link; });
        FixRoadCandidate* c = nullptr;
        if (found == record.candidates.end()) {
            record.candidates.emplace_back();
            c = &record.candidates.back();
        } else if (found->distance > position.metres) {
            c = &*found;
        } else {
            continue;
        }
        c->elementId = position.link;
        c->segment = position.segment;
        c->start = position.start;
        c->end = position.end;
        c->nearest = position.nearest;
        c->distance = position.metres;
        c->oneWay = position.oneWay != 0;
        c->opposite = position.other;
        measure(*c, record, largest);
    }
}

bool GpsFixProcessor::reachable(Map& map, const FixRoadCandidate& p, float reach, uint32_t budget,
    const Options& options, std::vector<uint32_t>& visited)
{
    RoadElement element;
    if (!map.loadRoadElement(p.elementId, element, RoadElement::partLinks | RoadElement::partGeometry) ||
        element.points.size() < 2)
        return false;
    const os::Vector<gfx::Point>& points = element.points;
    uint32_t at = 0;
    // Finds p's segment by its start point, which must match exactly; failing that, the stored
    // number is used, cut to the last segment.
    while (at + 1 < points.size() && (points[at].x != p.start.x || points[at].y != p.start.y))
        ++at;
    if (at + 1 >= points.size())
        at = std::min<uint32_t>(p.segment, points.size() - 2);
    // From p the vehicle may drive on to the element's end or, on a two-way road, back to its
    // start; forward and backward are the metres left to each.
    float forward = mapDistanceMetres(p.nearest, points[at + 1]);
    for (uint32_t i = at + 1; i + 1 < points.size(); ++i)
        forward += mapDistanceMetres(points[i], points[i + 1]);
    float backward = mapDistanceMetres(points[at], p.nearest);
    for (uint32_t i = 0; i < at; ++i)
        backward += mapDistanceMetres(points[i], points[i + 1]);

    std::vector<ReachEntry> queue;
    // An entry holds an element, the node it is left by and the metres driven on reaching that
    // node.
    queue.push_back({p.elementId, element.targetNode, roundedMetres(forward)});
    if (!p.oneWay && p.opposite != 0xFFFFFFFFu)
        queue.push_back({p.opposite, element.sourceNode, roundedMetres(backward)});
    const int64_t limit = int64_t(std::floor(double(reach) + 1.0));
    const uint32_t linkRoom = map.maxNodeLinks();
    std::vector<RoadLink> links(linkRoom);
    std::unordered_map<uint32_t, int64_t> seen;
    for (size_t head = 0; head < queue.size(); ++head) {
        const ReachEntry entry = queue[head];
        if (seen.count(entry.element))
            continue;
        if (seen.size() >= budget)
            return false;
        seen.emplace(entry.element, entry.metres);
        visited.push_back(entry.element);
        // An element entered within the limit counts as reached even if its end lies beyond; only
        // the walk stops there. With a limit of 200, one entered at 150 and 100 long is visited
        // with 250 and not followed further.
        if (entry.metres > limit || linkRoom == 0)
            continue;
        for (RoadLink& link : links)
            link = RoadLink();
        // The buffer has room for linkRoom links, so a larger count must not be used to read it.
        const uint32_t count = std::min(map.roadElementLinks(0, entry.node, nullptr, links.data(), nullptr), linkRoom);
        for (uint32_t j = 0; j < count; ++j) {
            if (excluded(map, links[j].index, options))
                continue;
            queue.push_back({links[j].index, links[j].target, entry.metres + int64_t(links[j].length())});
        }
    }
    return true;
}

bool GpsFixProcessor::excluded(Map& map, uint32_t element, const Options& options)
{
    auto known = m_excluded.find(element);
    if (known != m_excluded.end())
        return known->second;
    RoadElement loaded;
    const bool answer =
        map.loadRoadElement(element, loaded, RoadElement::partLinks) && isRoadExcluded(loaded, options.routingVehicle);
    // The answer for an element that cannot be loaded is kept too, which spares another attempt
    // during this fix.
    m_excluded.emplace(element, answer);
    return answer;
}

void GpsFixProcessor::link(Map& map, FixRecord& record, const Options& options)
{
    if (record.flags & FixRecord::linked)
        return;
    FixRecord* older = record.older;
    if (record.candidates.empty() || !older || older->candidates.empty()) {
        record.flags |= FixRecord::linked;
        return;
    }
    float step = mapDistanceMetres(older->point, record.point);
    uint32_t milliseconds = 0;
    if (os::DateTime::millisecondsBetween(record.time, older->time, milliseconds))
        step = std::max(step, std::max(record.speed, older->speed) * (float(milliseconds) / 1000.0f) / 3.6f);
    // The step is the longer of the straight line and what the higher of the two speeds (km/h)
    // covers in the time between. If 90 km/h over 2 s decides, it is 50 m; with an accuracy of 10
    // m the reach becomes 75 + 20 + 20 = 115 m.
    const float reach = 1.5f * step + 2 * FixHistory::largestAccuracy(record) + searchMargin;
    map.useSecondaryGraph(false);
    uint32_t used = 0;
    std::vector<uint32_t> visited;
    for (FixRoadCandidate& p : older->candidates) {
        if (p.score < 0)
            continue;
        visited.clear();
        // The budget is shared by the older record's candidates. If it runs out or a road cannot
        // be loaded, every link is dropped, since a partial set would favour the candidates tried
        // first; all chains then start anew at this record.
        if (used >= nodeBudget || !reachable(map, p, reach, nodeBudget - used, options, visited)) {
            for (FixRoadCandidate& c : record.candidates)
                c.predecessor = nullptr;
            record.flags |= FixRecord::linked;
            return;
        }
        used += uint32_t(visited.size());
        for (FixRoadCandidate& c : record.candidates) {
            if (std::find(visited.begin(), visited.end(), c.elementId) == visited.end())
                continue;
            // Of several possible predecessors the one with the lowest score is kept.
            if (!c.predecessor || c.predecessor->score < 0 || c.predecessor->score > p.score)
                c.predecessor = &p;
        }
    }
    record.flags |= FixRecord::linked;
}

void GpsFixProcessor::clamp(FixRecord& record)
{
    const float widening = FixHistory::largestAccuracy(record);
    for (FixRoadCandidate& c : record.candidates) {
        const FixRoadCandidate* p = c.predecessor;
        if (!p || p->score < 0 || p->elementId != c.elementId || p->segment < c.segment)
            continue;
        // On the same segment the distance from its start decides: with p at 40 m and c at 35 m, c
        // is held at 40.
        if (c.segment == p->segment && mapDistanceMetres(c.start, c.nearest) >= mapDistanceMetres(p->start, p->nearest))
            continue;
        // c would lie behind p on the same road: held at p's position.
        c.segment = p->segment;
        c.start = p->start;
        c.end = p->end;
        c.nearest = p->nearest;
        c.distance = mapDistanceMetres(record.point, c.nearest);
        // The distance and the road's direction may both have changed, so the costs are renewed
        // before score adds them up.
        measure(c, record, widening);
    }
}

void GpsFixProcessor::score(FixRecord& record)
{
    uint32_t longest = 0;
    uint32_t longestAt = 0;
    for (uint32_t i = 0; i < record.candidates.size(); ++i) {
        FixRoadCandidate& c = record.candidates[i];
        uint32_t length = 0;
        double costs = 0, widened = 0;
        for (const FixRoadCandidate* q = &c; q;) {
            ++length;
            costs += q->cost2;
            widened += q->widenedCost2;
            q = q->predecessor && q->predecessor->score >= 0 ? q->predecessor : nullptr;
        }
        if (length < longest) {
            c.score = c.widenedScore = -1;
            continue;
        }
        // The root mean square of the chain: costs of 10 and 20 give the root of (100 + 400) / 2,
        // about 15.8.
        c.score = float(std::sqrt(costs / length));
        c.widenedScore = float(std::sqrt(widened / length));
        if (length > longest) {
            longest = length;
            longestAt = i;
        }
    }
    // Candidates before the first longest chain were compared with a shorter maximum. For lengths
    // 2, 3, 1, 3 the loop above drops the third and this one the first; the second and fourth
    // remain.
    for (uint32_t i = 0; i < longestAt; ++i)
        record.candidates[i].score = record.candidates[i].widenedScore = -1;
}

void GpsFixProcessor::publish(Map& map, FixRecord& record)
{
    m_matches.clear();
    std::vector<FixRoadCandidate>& candidates = record.candidates;
    // Sorting moves the candidates, so it has to happen before the next record takes pointers to
    // them in link. The element number settles ties and keeps the order repeatable.
    std::sort(candidates.begin(), candidates.end(), [](const FixRoadCandidate& a, const FixRoadCandidate& b) {
        const bool aPlausible = a.score >= 0, bPlausible = b.score >= 0;
        if (aPlausible != bPlausible)
            return aPlausible;
        if (aPlausible && a.score != b.score)
            return a.score < b.score;
        return a.elementId < b.elementId;
    });
    if (candidates.empty())
        return;
    const bool isLong = mapDistanceMetres(m_history.oldest()->point, m_history.newest()->point) >= longHistory;
    // For a chain of one with cost 5 and accuracy 10 the tolerance is 5 + 2 * 10 = 25. A candidate
    // scoring 30 is not published, but can still be a predecessor for the next fix unless the
    // history's ends lie 200 m or more apart.
    const float tolerance = candidates.front().widenedScore;
    for (FixRoadCandidate& c : candidates) {
        if (c.score >= 0 && c.score <= tolerance) {
            FixRoadMatch& match = m_matches.emplace_back();
            match.element.elementId = c.elementId;
            match.element.map = &map;
            match.start = c.start;
            match.end = c.end;
            match.nearest = c.nearest;
            match.distance = c.distance;
        } else if (isLong) {
            c.score = c.widenedScore = -1;
        }
    }
}

bool GpsFixProcessor::estimateCourse(float& course) const
{
    const FixRecord* newest = m_history.newest();
    if (!newest) {
        course = 0;
        return false;
    }
    if (newest->hasCourse() && (newest->courseUncertainty < 30 || newest->speed >= 20)) {
        course = newest->course;
        return true;
    }
    // Goes back to the latest fix that is at least both accuracies away, so that the bearing shows
    // movement rather than scatter: accuracies of 10 and 15 need 25 m.
    for (const FixRecord* r = newest->older; r; r = r->older)
        if (mapDistanceMetres(r->point, newest->point) >= r->accuracy + newest->accuracy) {
            course = mapBearingDegrees(r->point, newest->point);
            return true;
        }
    course = newest->course;
    return false;
}

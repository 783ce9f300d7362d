/*
 * Describes the junction at the end of a road element by its lanes, the roads leading on and the
 * turn onto each. The entry's lane count and last segment come first, then one record per usable
 * link at its end node, and lane masks left at zero are filled in last. Because valid is set just
 * before the final return, a caller must check it: the earlier returns can leave some fields
 * filled.
 */
#include "nav/MapJunctionSource.h"

#include "map/Map.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "map/route/CourseTracker.h"

#include <algorithm>
#include <vector>

namespace {

// The turn onto a road is measured over this much of it (metres).
constexpr float turnMeasure = 50.0f;
constexpr uint32_t junctionLaneLimit = 8;

// Sets the low count bits: 3 gives 7, and 8 or more gives 255, so the result fits a byte.
uint8_t allLanes(uint32_t count) { return uint8_t((1u << std::min(count, junctionLaneLimit)) - 1); }

}  // namespace

JunctionLanes MapJunctionSource::junctionAt(uint32_t entryElement)
{
    JunctionLanes j;
    j.entry = entryElement;
    const uint32_t lanes = m_map.roadRecordValue(entryElement);
    if (lanes == 0)
        return j;
    j.laneCount = uint8_t(std::min(lanes, junctionLaneLimit));
    j.leftHandTraffic = m_map.trafficSide();

    RoadElement entry;
    if (!m_map.loadRoadElement(entryElement, entry, RoadElement::partLinks | RoadElement::partGeometry)
        || entry.points.size() < 2)
        return j;
    j.kind = entry.type;
    // The last segment of the entry gives the heading that the turns are measured from, hence the
    // need for two points.
    const gfx::Point from = entry.points[entry.points.size() - 2];
    const gfx::Point end = entry.points[entry.points.size() - 1];

    // At least one slot, so that data() points to real storage when the map reports zero links.
    std::vector<RoadLink> links(std::max<uint32_t>(m_map.maxNodeLinks(), 1));
    const uint32_t count = std::min<uint32_t>(
        m_map.roadElementLinks(0, entry.targetNode, nullptr, links.data(), m_options), uint32_t(links.size()));
    bool laneConnections = false;
    std::vector<uint32_t> targetCounts;
    for (uint32_t i = 0; i < count; ++i) {
        const RoadLink& link = links[i];
        // The way back onto the entry road is no lane's target.
        if (!(link.flags & 1) || link.index == entryElement)
            continue;
        LaneConnectionRecord c;
        c.target = link.index;
        c.length = link.length();
        RoadElement target;
        // One target that cannot be loaded voids the whole junction, as a partial list would hide
        // a way on.
        if (!m_map.loadRoadElement(c.target, target, RoadElement::partLinks | RoadElement::partGeometry)
            || target.points.size() < 2) {
            j.connections.clear();
            return j;
        }
        c.targetKind = target.type;
        uint8_t entryLanes = 0;
        uint8_t targetLanes = 0;
        m_map.linkPairInfo(entryElement, c.target, entryLanes, targetLanes);
        c.entryLanes = uint8_t(entryLanes & allLanes(j.laneCount));
        c.targetLanes = 0;
        laneConnections = laneConnections || c.entryLanes != 0;

        route::CourseTracker tracker(j.leftHandTraffic, turnMeasure);
        tracker.startSegment(from, end);
        for (const gfx::Point& p : target.points)
            if (!tracker.addPoint(p))
                break;
        c.angle = tracker.turnAngle();
        // Pushed together with the connection, so index i means the same road in both vectors.
        targetCounts.push_back(m_map.roadRecordValue(c.target));
        j.connections.push_back(c);
    }
    // Without lane data from the map, a single way on is still clear: the entry's lanes lead to
    // it.
    const bool oneWithLanes = j.connections.size() == 1 && targetCounts[0] != 0;
    if (!laneConnections && !oneWithLanes) {
        j.connections.clear();
        return j;
    }
    for (size_t i = 0; i < j.connections.size(); ++i) {
        LaneConnectionRecord& c = j.connections[i];
        // An empty mask next to known ones means no restriction here: with 3 lanes it becomes 7.
        if (c.entryLanes == 0)
            c.entryLanes = allLanes(j.laneCount);
        if (c.targetLanes == 0)
            c.targetLanes = allLanes(targetCounts[i]);
    }
    j.valid = true;
    return j;
}

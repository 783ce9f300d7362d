/*
 * Answers questions about the current road from the fix processor: its best match, copied with the
 * road element's geometry, and its course estimate. The open map is fetched through the callback
 * for each match, so no map pointer is kept between calls.
 */
#include "gps/FixProcessorRoadAhead.h"

#include "gps/GpsFixProcessor.h"
#include "map/RoadElement.h"

FixProcessorRoadAhead::FixProcessorRoadAhead(GpsFixProcessor& processor, MapSource openMap)
    : m_processor(processor)
    , m_openMap(std::move(openMap))
{
}

bool copyRoadMatch(FixRoadMatch& from, const Map* openMap, RoadLockMatch& match)
{
    if (!openMap)
        return false;
    RoadElement* element =
        from.element.parts(RoadElement::partLinks | RoadElement::partGeometry | RoadElement::partGeometry3D, openMap);
    // A segment needs two points. match is still unchanged when this or the test above returns
    // false.
    if (!element || element->points.size() < 2)
        return false;
    match.elementId = from.element.elementId;
    match.kind = element->type;
    match.segmentStart = from.start;
    match.segmentEnd = from.end;
    match.projected = from.nearest;
    match.distance = from.distance;
    match.points.resize(0);
    // Heights are used only if there is one for each point, as both lists share an index;
    // otherwise every height is 0.
    const bool withHeights = element->points3D.size() == element->points.size();
    for (uint32_t i = 0; i < element->points.size(); ++i) {
        const gfx::Point& p = element->points[i];
        match.points.push_back({p.x, p.y, withHeights ? element->points3D[i].z : 0});
    }
    return true;
}

bool FixProcessorRoadAhead::currentRoadMatch(RoadLockMatch& match)
{
    FixRoadMatch* best = m_processor.current();
    // Without a match the map callback is not called.
    return best && copyRoadMatch(*best, m_openMap(), match);
}

bool FixProcessorRoadAhead::directionOfTravel(float& degrees)
{
    return m_processor.estimateCourse(degrees);
}

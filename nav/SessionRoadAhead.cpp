#include "nav/SessionRoadAhead.h"

#include "gps/FixProcessorRoadAhead.h"
#include "gps/FixRoadMatch.h"
#include "gps/GpsFixProcessor.h"
#include "nav/NavigationSession.h"

SessionRoadAhead::SessionRoadAhead(NavigationSession& session, GpsFixProcessor& processor, MapSource openMap)
    : m_session(session)
    , m_processor(processor)
    , m_openMap(std::move(openMap))
{
}

bool SessionRoadAhead::currentRoadMatch(RoadLockMatch& match)
{
    Map* open = m_openMap();
    if (m_session.hasActiveRoute()) {
        if (std::deque<FixRoadMatch>* matches = m_processor.matches()) {
            for (FixRoadMatch& candidate : *matches)
                if (m_session.route()->containsObject(candidate.element.elementId))
                    return copyRoadMatch(candidate, open, match);
        }
    }
    FixRoadMatch* best = m_processor.current();
    return best && copyRoadMatch(*best, open, match);
}

bool SessionRoadAhead::directionOfTravel(float& degrees)
{
    return m_processor.estimateCourse(degrees);
}

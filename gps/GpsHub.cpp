#include "gps/GpsHub.h"

GpsHub& GpsHub::instance()
{
    static GpsHub hub;
    return hub;
}

GpsPositionProcessor& GpsPositionProcessor::instance()
{
    static GpsPositionProcessor processor;
    return processor;
}

void GpsPositionProcessor::recordFix(bool hasPosition)
{
    if (hasPosition == m_hadPosition)
        fixTransition = positionFollowed;
    else
        fixTransition = hasPosition ? positionAcquired : positionLost;
    m_hadPosition = hasPosition;
}

PositionFilter& PositionFilter::instance()
{
    static PositionFilter filter;
    return filter;
}

const FilteredPosition& PositionFilter::currentPosition(uint32_t wanted)
{
    m_answer = FilteredPosition{};
    m_answer.x = m_latest.x;
    m_answer.y = m_latest.y;
    m_answer.direction = m_latest.direction;
    m_answer.flags = m_latest.flags;
    if (wanted & FilteredPosition::wantRouteHeight)
        m_answer.height = m_latest.height;
    return m_answer;
}

#include "gps/PositionFilter.h"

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

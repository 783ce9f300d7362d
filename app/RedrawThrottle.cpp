#include "app/RedrawThrottle.h"

#include "app/Application.h"
#include "os/sys/TickCount.h"

uint32_t redrawInterval()
{
    return 40;
}

RedrawThrottle::RedrawThrottle(Application& application)
    : m_application(application)
    , m_interval(redrawInterval())
{
}

RedrawThrottle::~RedrawThrottle()
{
    m_application.removeTimer(m_timerId);
}

void RedrawThrottle::schedule()
{
    m_application.removeTimer(m_timerId);
    uint32_t now = os::tickCount();
    // Tick differences stay right across the wrap of the 32-bit count.
    uint32_t sinceLastPaint = now - m_lastPaintTick;
    uint32_t delay = sinceLastPaint < m_interval ? m_interval - sinceLastPaint : 0;
    m_timerId = m_application.addTimer(delay, this);
}

void RedrawThrottle::onTimer(int32_t)
{
    // One shot: the next request schedules a new timer.
    m_application.removeTimer(m_timerId);
    m_lastPaintTick = os::tickCount();
    m_application.paint();
}

#include "os/sys/QueuedEvent.h"

#include "ui/Dispatcher.h"
#include "os/sys/TimerListener.h"
#include "os/sys/TimerThread.h"

namespace os {

int32_t QueuedEvent::priority() const
{
    return 0;
}

bool QueuedEvent::replacedBy(const QueuedEvent&) const
{
    return false;
}

void MessageEvent::run(Dispatcher& dispatcher)
{
    dispatcher.dispatch(m_id, m_payload);
}

void TouchDownEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onTouchDown(m_x, m_y);
}

void TouchUpEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onTouchUp(m_x, m_y);
}

void TouchMoveEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onTouchMove(m_x, m_y);
}

bool TouchMoveEvent::replacedBy(const QueuedEvent& newer) const
{
    return newer.kind() == touchMove;
}

void OrientationChangedEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onOrientationChanged();
}

void ForegroundEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onForeground();
}

void BackgroundEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onBackground();
}

void MultiTouchBeginEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onMultiTouchBegin(m_x1, m_y1, m_x2, m_y2);
}

void MultiTouchProcessEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onMultiTouchProcess(m_x1, m_y1, m_x2, m_y2);
}

void MultiTouchEndEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onMultiTouchEnd(m_x, m_y);
}

void BackKeyEvent::run(Dispatcher& dispatcher)
{
    dispatcher.onBackKey();
}

void TimerEvent::run(Dispatcher&)
{
    fire();
}

void TimerEvent::fire()
{
    // The timer may have been removed while its tick waited.
    if (m_thread && m_listener && m_thread->contains(m_timerId))
        m_listener->onTimer(m_timerId);
}

int32_t TimerEvent::priority() const
{
    return -1;
}

bool TimerEvent::replacedBy(const QueuedEvent& newer) const
{
    return newer.kind() == timer && static_cast<const TimerEvent&>(newer).m_timerId == m_timerId;
}

}

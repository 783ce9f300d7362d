/*
 * Carries session notices and failure texts from the thread that queues them to the application
 * thread. Each item goes into a deque under the notice lock, and then a message is posted whose
 * payload tells which deque to read: 0 for a notice, 1 for a failure. Delivery takes the oldest
 * item out under that lock and hands it on after releasing it.
 */
#include "services/session/SessionListenerHub.h"

#include "os/core/ScopedLock.h"
#include "services/session/NoticePort.h"
#include "services/session/SessionNotice.h"

#include <algorithm>

namespace session {

SessionListenerHub::SessionListenerHub(NoticePort& port)
    : m_port(port)
    , m_messageId(port.registerHandler(this))
{
}

SessionListenerHub::~SessionListenerHub()
{
    m_port.unregisterHandler(m_messageId);
}

bool SessionListenerHub::addListener(ServicesSessionListener* listener)
{
    os::ScopedLock lock(m_listenersLock);
    // Read before the insertion: the first add returns false, a second one true.
    bool had = m_hasListeners;
    m_listeners.push_back(listener);
    m_hasListeners = true;
    return had;
}

bool SessionListenerHub::removeListener(ServicesSessionListener* listener)
{
    os::ScopedLock lock(m_listenersLock);
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end())
        m_listeners.erase(found);
    // With the same listener registered twice, one removal still leaves true; an unknown pointer
    // changes nothing.
    m_hasListeners = !m_listeners.empty();
    return m_hasListeners;
}

bool SessionListenerHub::hasListeners() const
{
    os::ScopedLock lock(m_listenersLock);
    return m_hasListeners;
}

void SessionListenerHub::queueNotice(os::OwnedPtr<SessionNotice> notice)
{
    if (!hasListeners())
        return;
    {
        os::ScopedLock lock(m_noticeLock);
        m_notices.push_back(std::move(notice));
    }
    // Posted after the push, so the message cannot arrive ahead of its notice.
    m_port.postMessage(m_messageId, 0);
}

namespace {

// The payload of the message that carries a failure rather than a notice.
constexpr uintptr_t failurePayload = 1;

}  // namespace

void SessionListenerHub::reportFailure(const os::String& text)
{
    if (!m_failureReporter)
        return;
    {
        os::ScopedLock lock(m_noticeLock);
        m_failures.push_back(os::String::detachCopy(text));
    }
    m_port.postMessage(m_messageId, failurePayload);
}

void SessionListenerHub::deliver(int32_t id, uintptr_t payload)
{
    if (id != m_messageId)
        return;
    if (payload == failurePayload) {
        os::String text;
        {
            os::ScopedLock lock(m_noticeLock);
            if (m_failures.empty())
                return;
            text = m_failures.front();
            m_failures.pop_front();
        }
        // Runs outside the notice lock, so the reporter may itself cause new notices or failures
        // to be queued.
        if (m_failureReporter)
            m_failureReporter(text);
        return;
    }
    if (payload != 0)
        return;
    os::OwnedPtr<SessionNotice> notice;
    {
        os::ScopedLock lock(m_noticeLock);
        if (m_notices.empty())
            return;
        notice = std::move(m_notices.front());
        m_notices.pop_front();
    }
    // Held during the callbacks, so a removal on another thread waits until this notice has
    // reached the listeners.
    os::ScopedLock lock(m_listenersLock);
    // A listener that adds or removes listeners takes effect from the next notice on.
    const std::vector<ServicesSessionListener*> listeners = m_listeners;
    for (ServicesSessionListener* listener : listeners)
        notice->deliverTo(*listener);
}

int32_t SessionListenerHub::onMessage(int32_t id, uintptr_t payload)
{
    deliver(id, payload);
    return 0;
}

uint32_t SessionListenerHub::queuedNotices() const
{
    os::ScopedLock lock(m_noticeLock);
    return uint32_t(m_notices.size());
}

}

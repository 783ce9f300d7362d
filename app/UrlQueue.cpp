/*
 * Queues URL texts under a lock and delivers them by way of an application message. post stores a
 * text and, once start has registered a message id, wakes onMessage, which empties the queue,
 * parses each text and picks a handler by scheme. Texts posted before start wait for it. After
 * stop the queue can be started again, but its handlers have to be added anew.
 */
#include "app/UrlQueue.h"

#include "ui/Application.h"
#include "os/core/ScopedLock.h"

UrlQueue& UrlQueue::instance()
{
    static UrlQueue queue;
    return queue;
}

UrlQueue::~UrlQueue()
{
    // The process-wide queue is a static object and can outlive the application, hence the check.
    if (m_messageId != 0)
        if (os::Application* application = os::Application::instance())
            application->unregisterHandler(m_messageId);
    for (UrlHandler* handler : m_handlers)
        delete handler;
}

void UrlQueue::post(const os::String& text)
{
    os::ScopedLock lock(m_lock);
    m_pending.push_back(text);
    if (m_messageId != 0)
        if (os::Application* application = os::Application::instance())
            application->postMessage(m_messageId, 0);
}

void UrlQueue::start()
{
    os::ScopedLock lock(m_lock);
    os::Application* application = os::Application::instance();
    // A second start changes nothing, so the queue never holds two message ids.
    if (!application || m_messageId != 0)
        return;
    m_messageId = application->registerHandler(this);
    // One message is enough for several waiting texts, since onMessage takes them all.
    if (!m_pending.empty())
        application->postMessage(m_messageId, 0);
}

void UrlQueue::stop()
{
    os::ScopedLock lock(m_lock);
    for (UrlHandler* handler : m_handlers)
        delete handler;
    // Cleared so that neither another stop nor the destructor deletes the handlers again.
    m_handlers.clear();
    m_pending.clear();
    if (m_messageId != 0) {
        if (os::Application* application = os::Application::instance())
            application->unregisterHandler(m_messageId);
        m_messageId = 0;
    }
}

void UrlQueue::addHandler(UrlHandler* handler)
{
    if (!handler)
        return;
    os::ScopedLock lock(m_lock);
    m_handlers.push_back(handler);
}

uint32_t UrlQueue::pendingCount()
{
    os::ScopedLock lock(m_lock);
    return m_pending.count();
}

bool UrlQueue::takeOldest(os::String& text)
{
    os::ScopedLock lock(m_lock);
    if (m_pending.empty())
        return false;
    text = m_pending.front();
    m_pending.popFront();
    return true;
}

UrlHandler* UrlQueue::findHandler(int32_t scheme)
{
    os::ScopedLock lock(m_lock);
    UrlHandler* fallBack = nullptr;
    // An exact match wins wherever it stands in the list; otherwise the first schemeNone handler
    // is used. With handlers for schemeNone and schemeHttp, in that order, an http URL gets the
    // second and an https URL the first.
    for (UrlHandler* handler : m_handlers) {
        if (handler->scheme() == scheme)
            return handler;
        if (!fallBack && handler->scheme() == os::Url::schemeNone)
            fallBack = handler;
    }
    return fallBack;
}

int32_t UrlQueue::onMessage(int32_t id, uintptr_t)
{
    // Id 0 is refused by itself because m_messageId is also 0 while the queue is not started.
    if (id != m_messageId || id == 0)
        return 0;
    os::String text;
    // The lock is held only while a text is taken or a handler looked up, not while the handler
    // runs. A handler may therefore post another URL, and this loop delivers that one too.
    while (takeOldest(text)) {
        try {
            os::Url url(text);
            if (UrlHandler* handler = findHandler(url.scheme()))
                handler->handle(url);
        } catch (const os::InvalidURLException&) {
            // A text that does not parse reaches the fallback handler as an empty URL, and the
            // loop goes on with the next text.
            if (UrlHandler* handler = findHandler(os::Url::schemeNone))
                if (handler->scheme() == os::Url::schemeNone)
                    handler->handle(os::Url());
        }
    }
    return 0;
}

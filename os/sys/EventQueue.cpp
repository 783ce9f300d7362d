#include "os/sys/EventQueue.h"

#include "os/sys/QueuedEvent.h"
#include "os/sys/ScopedLock.h"
#include "os/sys/TickCount.h"
#include "os/core/Types.h"

namespace os {

EventQueue::EventQueue() = default;

EventQueue::~EventQueue()
{
    ScopedLock lock(m_lock);
    for (Node* node = m_live.next; node != &m_live;) {
        Node* next = node->next;
        delete node->entry.event;
        delete node;
        node = next;
    }
    while (Node* node = m_spare) {
        m_spare = node->next;
        delete node;
    }
}

void EventQueue::push(QueuedEvent* event)
{
    if (!event)
        return;
    // The event is still this thread's alone: ask it before taking the lock.
    const Entry entry{event, event->priority(), event->kind() != QueuedEvent::ordinary};
    // A node is allocated outside the lock when none looks spare; an unneeded one is kept.
    Node* fresh = m_noSpare.load(std::memory_order_relaxed) ? new Node : nullptr;
    QueuedEvent* replaced = nullptr;
    bool wakeConsumer = false;
    {
        ScopedLock lock(m_lock);
        Position at = nullptr;
        uint32_t index = 0;
        const bool found = m_disordered ? findInOrder(entry, at, index) : findSorted(entry, at, index);
        if (found) {
            // The consumer already knows that the queue is not empty.
            replaced = replace(index, entry);
            if (fresh != nullptr)
                keepSpare(fresh);
        } else {
            Node* node = fresh;
            if (node == nullptr && (node = m_spare) != nullptr) {
                m_spare = node->next;
                if (m_spare == nullptr)
                    m_noSpare.store(true, std::memory_order_relaxed);
            } else if (node == nullptr) {
                node = new Node;
            }
            node->entry = entry;
            node->next = at;
            node->prev = at->prev;
            at->prev->next = node;
            at->prev = node;
            ++m_count;
            if (entry.replaceable)
                m_replaceable.insertAt(index, Replaceable{node, entry.priority});
            m_size.store(m_count, std::memory_order_release);
            wakeConsumer = m_consumerWaiting;
            m_consumerWaiting = false;
        }
        // A replaced event is deleted under the lock, as its owner, the queue, decides.
        delete replaced;
    }
    if (wakeConsumer)
        m_signal.set();
}

void EventQueue::keepSpare(Node* node)
{
    node->next = m_spare;
    m_spare = node;
    m_noSpare.store(false, std::memory_order_relaxed);
}

bool EventQueue::findInOrder(const Entry& entry, Position& at, uint32_t& index)
{
    index = 0;
    for (at = m_live.next; at != &m_live; at = at->next) {
        const Entry& queued = at->entry;
        if (queued.replaceable && queued.event->replacedBy(*entry.event))
            return true;
        if (queued.priority < entry.priority)
            return false;
        if (queued.replaceable)
            ++index;
    }
    return false;
}

bool EventQueue::findSorted(const Entry& entry, Position& at, uint32_t& index)
{
    // The new event goes after the last one of at least its priority.
    at = &m_live;
    while (at->prev != &m_live && at->prev->entry.priority < entry.priority)
        at = at->prev;
    // Ask the replaceable events ahead of that place, then the one at it.
    for (index = 0; index < m_replaceable.size() && m_replaceable[index].priority >= entry.priority; ++index) {
        if (m_replaceable[index].position->entry.event->replacedBy(*entry.event))
            return true;
    }
    return index < m_replaceable.size() && m_replaceable[index].position == at
        && at->entry.event->replacedBy(*entry.event);
}

QueuedEvent* EventQueue::replace(uint32_t index, const Entry& entry)
{
    Replaceable& indexed = m_replaceable[index];
    QueuedEvent* old = indexed.position->entry.event;
    indexed.position->entry = entry;
    if (indexed.priority != entry.priority)
        m_disordered = true;
    if (entry.replaceable)
        indexed.priority = entry.priority;
    else
        m_replaceable.erase(index);
    return old;
}

QueuedEvent* EventQueue::takeFirst()
{
    if (m_size.load(std::memory_order_acquire) == 0)
        return nullptr;
    ScopedLock lock(m_lock);
    if (m_count == 0)
        return nullptr;
    Node* first = m_live.next;
    QueuedEvent* event = first->entry.event;
    if (!m_replaceable.empty() && m_replaceable[0].position == first)
        m_replaceable.erase(0);
    first->next->prev = &m_live;
    m_live.next = first->next;
    keepSpare(first);
    if (--m_count == 0)
        m_disordered = false;
    m_size.store(m_count, std::memory_order_relaxed);
    return event;
}

bool EventQueue::waitForPush(uint32_t milliseconds)
{
    {
        // Under the lock: a push either came first or sees the flag and signals.
        ScopedLock lock(m_lock);
        if (m_count != 0)
            return true;
        m_consumerWaiting = true;
    }
    const bool signalled = m_signal.wait(milliseconds);
    ScopedLock lock(m_lock);
    m_consumerWaiting = false;
    return signalled;
}

QueuedEvent* EventQueue::pop()
{
    for (;;) {
        if (QueuedEvent* event = takeFirst())
            return event;
        waitForPush(infinite);
    }
}

QueuedEvent* EventQueue::pop(uint32_t milliseconds)
{
    if (QueuedEvent* event = takeFirst())
        return event;
    // A stale signal may end the wait with nothing queued; keep waiting for the rest.
    const uint32_t start = tickCount();
    for (;;) {
        const uint32_t elapsed = tickCount() - start;
        if (elapsed >= milliseconds || !waitForPush(milliseconds - elapsed))
            return takeFirst();
        if (QueuedEvent* event = takeFirst())
            return event;
    }
}

uint32_t EventQueue::count() const
{
    ScopedLock lock(m_lock);
    return m_count;
}

}

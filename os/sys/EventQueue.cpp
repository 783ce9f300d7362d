#include "os/sys/EventQueue.h"

#include "os/sys/QueuedEvent.h"
#include "os/core/Types.h"

#include <chrono>
#include <cstdlib>

namespace os {

namespace {

constexpr uint32_t firstCapacity = 64;

}

EventQueue::EventQueue() = default;

EventQueue::~EventQueue()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (uint32_t place = 0; place < m_count; ++place)
        delete slot(place).event;
    delete[] m_ring;
}

void EventQueue::push(QueuedEvent* event)
{
    if (!event)
        return;
    // The event is still this thread's alone: ask it before taking the lock.
    const Entry entry{event, event->priority(), event->kind() != QueuedEvent::ordinary};
    QueuedEvent* replaced = nullptr;
    bool wakeConsumer = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        uint32_t place = m_count;
        uint32_t index = 0;
        // Most pushes find nothing that the event may replace and go last, behind events of
        // at least their priority: then neither search is needed.
        const bool last = !m_disordered && m_replaceable.empty() &&
                          (m_count == 0 || slot(m_count - 1).priority >= entry.priority);
        const bool found = !last && (m_disordered ? findInOrder(entry, place, index) : findSorted(entry, place, index));
        if (found) {
            // The consumer already knows that the queue is not empty.
            replaced = replace(index, entry);
        } else {
            insert(place, index, entry);
            m_size.store(m_count, std::memory_order_release);
            wakeConsumer = m_consumerWaiting;
            m_consumerWaiting = false;
        }
        // A replaced event is deleted under the lock, as its owner, the queue, decides.
        delete replaced;
    }
    if (wakeConsumer)
        m_pushed.notify_one();
}

void EventQueue::grow()
{
    if (m_capacity > (uint32_t(1) << 30))
        std::abort();
    const uint32_t capacity = m_capacity == 0 ? firstCapacity : 2 * m_capacity;
    Entry* ring = new Entry[capacity];
    for (uint32_t place = 0; place < m_count; ++place)
        ring[place] = slot(place);
    delete[] m_ring;
    m_ring = ring;
    m_capacity = capacity;
    m_head = 0;
}

void EventQueue::insert(uint32_t place, uint32_t index, const Entry& entry)
{
    if (m_count == m_capacity)
        grow();
    // Usually nothing moves: only events of lower priority lie behind the place.
    for (uint32_t at = m_count; at > place; --at)
        slot(at) = slot(at - 1);
    slot(place) = entry;
    ++m_count;
    for (uint32_t later = index; later < m_replaceable.size(); ++later)
        ++m_replaceable[later].sequence;
    if (entry.replaceable)
        m_replaceable.insertAt(index, Replaceable{m_taken + place, entry.priority});
}

bool EventQueue::findInOrder(const Entry& entry, uint32_t& place, uint32_t& index)
{
    index = 0;
    for (place = 0; place < m_count; ++place) {
        const Entry& queued = slot(place);
        if (queued.replaceable && queued.event->replacedBy(*entry.event))
            return true;
        if (queued.priority < entry.priority)
            return false;
        if (queued.replaceable)
            ++index;
    }
    return false;
}

bool EventQueue::findSorted(const Entry& entry, uint32_t& place, uint32_t& index)
{
    // The new event goes after the last one of at least its priority.
    place = m_count;
    while (place > 0 && slot(place - 1).priority < entry.priority)
        --place;
    // Ask the replaceable events ahead of that place, then the one at it.
    for (index = 0; index < m_replaceable.size() && m_replaceable[index].priority >= entry.priority; ++index) {
        if (slotOf(m_replaceable[index].sequence).event->replacedBy(*entry.event))
            return true;
    }
    return index < m_replaceable.size() && m_replaceable[index].sequence == m_taken + place
        && slot(place).event->replacedBy(*entry.event);
}

QueuedEvent* EventQueue::replace(uint32_t index, const Entry& entry)
{
    Replaceable& indexed = m_replaceable[index];
    Entry& queued = slotOf(indexed.sequence);
    QueuedEvent* old = queued.event;
    queued = entry;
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
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_count == 0)
        return nullptr;
    return takeLocked();
}

QueuedEvent* EventQueue::takeLocked()
{
    QueuedEvent* event = slot(0).event;
    if (!m_replaceable.empty() && m_replaceable[0].sequence == m_taken)
        m_replaceable.erase(0);
    m_head = (m_head + 1) & (m_capacity - 1);
    ++m_taken;
    if (--m_count == 0)
        m_disordered = false;
    m_size.store(m_count, std::memory_order_relaxed);
    return event;
}

QueuedEvent* EventQueue::pop()
{
    if (QueuedEvent* event = takeFirst())
        return event;
    // Under the lock a push either came first or sees the flag and notifies; the woken
    // consumer takes its event without letting go of the lock.
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_count == 0) {
        m_consumerWaiting = true;
        m_pushed.wait(lock);
    }
    m_consumerWaiting = false;
    return takeLocked();
}

QueuedEvent* EventQueue::pop(uint32_t milliseconds)
{
    if (milliseconds == infinite)
        return pop();
    if (QueuedEvent* event = takeFirst())
        return event;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(m_lock);
    // A spurious wake-up keeps waiting for the rest of the time.
    while (m_count == 0) {
        m_consumerWaiting = true;
        if (m_pushed.wait_until(lock, deadline) == std::cv_status::timeout && m_count == 0) {
            m_consumerWaiting = false;
            return nullptr;
        }
    }
    m_consumerWaiting = false;
    return takeLocked();
}

uint32_t EventQueue::count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_count;
}

}

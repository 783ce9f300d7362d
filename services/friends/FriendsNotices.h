#pragma once

#include "services/session/NoticePort.h"

#include "os/core/OwnedPtr.h"
#include "os/sys/MessageHandler.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace friends {

// Work moved from the session thread to the application thread: each queued task posts one
// message, and each message runs the oldest task. Tasks left at destruction never run.
class FriendsTaskQueue : public os::MessageHandler {
public:
    using Task = std::function<void()>;

    explicit FriendsTaskQueue(session::NoticePort& port)
        : m_port(port)
        , m_id(port.registerHandler(this))
    {
    }
    ~FriendsTaskQueue() override { m_port.unregisterHandler(m_id); }
    FriendsTaskQueue(const FriendsTaskQueue&) = delete;
    FriendsTaskQueue& operator=(const FriendsTaskQueue&) = delete;

    void queue(Task task)
    {
        if (!task)
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_port.postMessage(m_id, 0);
    }
    int32_t onMessage(int32_t id, uintptr_t payload) override
    {
        if (id != m_id || payload != 0)
            return 0;
        Task task;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_tasks.empty())
                return 1;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        return 1;
    }

private:
    session::NoticePort& m_port;
    int32_t m_id;
    std::mutex m_lock;
    std::deque<Task> m_tasks;
};

// The listeners of one component and the notices for them: a notice queued while nobody
// listens is dropped; the others reach every listener present at delivery, in the order
// queued, one notice per posted message, on the application thread.
template <typename Listener>
class FriendsListenerList : public os::MessageHandler {
public:
    using Notice = std::function<void(Listener&)>;

    explicit FriendsListenerList(session::NoticePort& port)
        : m_port(port)
        , m_id(port.registerHandler(this))
    {
    }
    ~FriendsListenerList() override { m_port.unregisterHandler(m_id); }
    FriendsListenerList(const FriendsListenerList&) = delete;
    FriendsListenerList& operator=(const FriendsListenerList&) = delete;

    void addListener(Listener* listener)
    {
        if (!listener)
            return;
        std::lock_guard<std::recursive_mutex> guard(m_listenersLock);
        m_listeners.push_back(listener);
        m_hasListeners = true;
    }
    void removeListener(Listener* listener)
    {
        std::lock_guard<std::recursive_mutex> guard(m_listenersLock);
        auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (found != m_listeners.end())
            m_listeners.erase(found);
        m_hasListeners = !m_listeners.empty();
    }
    void notify(Notice notice)
    {
        if (!notice || !m_hasListeners)
            return;
        {
            std::lock_guard<std::mutex> guard(m_noticesLock);
            m_notices.push_back(std::move(notice));
        }
        m_port.postMessage(m_id, 0);
    }
    int32_t onMessage(int32_t id, uintptr_t payload) override
    {
        if (id != m_id || payload != 0)
            return 0;
        Notice notice;
        {
            std::lock_guard<std::mutex> guard(m_noticesLock);
            if (m_notices.empty())
                return 1;
            notice = std::move(m_notices.front());
            m_notices.pop_front();
        }
        std::lock_guard<std::recursive_mutex> guard(m_listenersLock);
        // A listener may leave (or take another out) while it hears the notice, as a
        // history request does when its dialog closes: walk a copy, skip who left.
        const std::vector<Listener*> listeners = m_listeners;
        for (Listener* listener : listeners) {
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
                notice(*listener);
        }
        return 1;
    }

private:
    session::NoticePort& m_port;
    int32_t m_id;
    std::recursive_mutex m_listenersLock;
    std::vector<Listener*> m_listeners;
    std::atomic<bool> m_hasListeners {false};
    std::mutex m_noticesLock;
    std::deque<Notice> m_notices;
};

}

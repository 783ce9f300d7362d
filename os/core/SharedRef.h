#pragma once

#include "os/core/RefPtr.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace os {

// A base for objects that several threads hold at once: the use count is atomic, so taking
// and dropping references needs no lock of the holders, and the thread that drops the last
// one deletes the object. Same shape as RefCounted, so RefPtr counts it.
class SharedCounted {
public:
    void ref() { m_useCount.fetch_add(1, std::memory_order_relaxed); }
    // True when the last reference went; the release pairs with the acquire so that the
    // deleting thread sees every write made through other references.
    bool unref() { return m_useCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    uint32_t useCount() const { return m_useCount.load(std::memory_order_relaxed); }

protected:
    SharedCounted() = default;
    SharedCounted(const SharedCounted&) {}
    SharedCounted& operator=(const SharedCounted&) { return *this; }
    ~SharedCounted() = default;

private:
    std::atomic<uint32_t> m_useCount {0};
};

// A counted reference to a SharedCounted object, safe to copy and drop on any thread.
template <typename T>
using SharedRef = RefPtr<T>;

// The holder of a shared object that other threads take references from: take reads the
// pointer under the holder's lock and counts the reference before the lock is let go, so a
// concurrent replace cannot delete the object between the read and the count.
template <typename T>
class SharedSlot {
public:
    SharedRef<T> take() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_object;
    }
    // Puts another object in place; the previous one goes with its last reference.
    void replace(SharedRef<T> object)
    {
        SharedRef<T> previous;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            previous = m_object;
            m_object = object;
        }
    }

private:
    mutable std::mutex m_lock;
    SharedRef<T> m_object;
};

}

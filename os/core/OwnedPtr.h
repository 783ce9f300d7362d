#pragma once

#include "os/core/Relocatable.h"

#include <cstddef>
#include <type_traits>

namespace os {

// The holder of one polymorphic object, deleted through its virtual destructor when the
// holder goes or is given another object.
template <typename T>
class OwnedPtr {
public:
    OwnedPtr() = default;
    explicit OwnedPtr(T* object)
        : m_object(object)
    {
    }
    OwnedPtr(const OwnedPtr&) = delete;
    OwnedPtr& operator=(const OwnedPtr&) = delete;
    OwnedPtr(OwnedPtr&& other) noexcept
        : m_object(other.release())
    {
    }
    OwnedPtr& operator=(OwnedPtr&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~OwnedPtr() { destroy(m_object); }

    // Deletes the object held so far and holds the new one.
    void reset(T* object = nullptr)
    {
        T* old = m_object;
        m_object = object;
        if (old != object)
            destroy(old);
    }
    // Gives up the object without deleting it.
    T* release()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    static void destroy(T* object)
    {
        static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
                      "owned objects are deleted through T: its destructor must be virtual");
        delete object;
    }

    T* m_object = nullptr;
};

template <typename T>
struct IsRelocatable<OwnedPtr<T>> : std::true_type {};

}  // namespace os

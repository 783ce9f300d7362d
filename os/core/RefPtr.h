#pragma once

#include "os/core/Relocatable.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace os {

// A base for objects that carry their own use count. The count is a plain integer: a
// counted object belongs to one thread at a time. Copying an object does not copy its
// count. Any type can be counted instead by giving it ref() and unref() of the same shape.
class RefCounted {
public:
    void ref() { ++m_useCount; }
    // True when the last reference went: the holder then deletes the object.
    bool unref() { return --m_useCount == 0; }
    uint32_t useCount() const { return m_useCount; }

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    ~RefCounted() = default;

private:
    uint32_t m_useCount = 0;
};

// A counted reference to an object that carries its own use count (ref, unref). Taking a
// raw pointer takes one reference; the object is deleted, through its virtual destructor
// when it has one, when its count reaches 0.
template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* object)
        : m_object(object)
    {
        if (m_object)
            m_object->ref();
    }
    RefPtr(const RefPtr& other)
        : RefPtr(other.m_object)
    {
    }
    // The object changes holder; its count ends unchanged.
    RefPtr(RefPtr&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    RefPtr(const RefPtr<U>& other)
        : RefPtr(other.get())
    {
    }
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& other)
    {
        assign(other.m_object);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other) {
            T* object = other.m_object;
            other.m_object = nullptr;
            T* old = m_object;
            m_object = object;
            release(old);
        }
        return *this;
    }
    RefPtr& operator=(T* object)
    {
        assign(object);
        return *this;
    }

    // Drops this reference: the object goes when it was the last one. Null does nothing.
    void reset()
    {
        T* old = m_object;
        m_object = nullptr;
        release(old);
    }
    // Takes source's object and leaves source null; the object's count ends unchanged.
    void takeFrom(RefPtr& source)
    {
        if (&source != this)
            *this = static_cast<RefPtr&&>(source);
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const RefPtr& other) const { return m_object == other.m_object; }
    bool operator==(const T* object) const { return m_object == object; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

private:
    // The new object is taken before the old one is let go, so assigning a reference
    // that the old object itself holds stays safe.
    void assign(T* object)
    {
        if (object == m_object)
            return;
        if (object)
            object->ref();
        T* old = m_object;
        m_object = object;
        release(old);
    }
    static void release(T* object)
    {
        static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
                      "counted objects are deleted through T: its destructor must be virtual");
        if (object && object->unref())
            delete object;
    }

    T* m_object = nullptr;
};

template <typename T>
struct IsRelocatable<RefPtr<T>> : std::true_type {};

}

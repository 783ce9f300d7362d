#pragma once

#include "os/core/Heap.h"
#include "os/core/Relocatable.h"
#include "os/core/Types.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace os {

// The capacity a pointer array grows to when it needs room for `needed` pointers: twice
// the capacity, or needed + 1 when that is more (PtrArray.cpp).
uint32_t ptrArrayCapacity(uint32_t capacity, uint32_t needed);

// A growable array of pointers that may own the objects it points to. An owning array
// deletes an item (through its virtual destructor) when it is removed or cleared. Null
// pointers may be stored; every deleting operation skips them.
template <typename T>
class PtrArray {
public:
    // The capacity is at least 10.
    explicit PtrArray(uint32_t initialCapacity = 10, bool ownsItems = false);
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;
    ~PtrArray();

    bool ownsItems() const { return m_ownsItems; }
    void setOwnsItems(bool owns) { m_ownsItems = owns; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    bool empty() const { return m_count == 0; }

    T* const* items() const { return m_items; }
    T* const* begin() const { return m_items; }
    T* const* end() const { return m_items + m_count; }
    // The item at index, or null beyond the count.
    T* at(uint32_t index) const { return index < m_count ? m_items[index] : nullptr; }
    T* operator[](uint32_t index) const { return at(index); }

    // Room for at least n pointers.
    bool reserve(uint32_t n);
    // Appends one pointer: reserve (count + 1), then the slot at count.
    bool append(T* item);
    // Replaces the item at index; an owning array deletes the item it replaces. False
    // beyond the count.
    bool set(uint32_t index, T* item);
    // Deletes the item when owned and closes the gap; an index at or beyond the count does
    // nothing.
    void removeAt(uint32_t index);
    // Removes the first slot holding item; its index, or os::npos when absent.
    uint32_t remove(const T* item);
    bool contains(const T* item) const;
    // The count becomes n: owned items beyond n are deleted, new slots are null. False, with
    // nothing changed, when the room for n pointers could not be had.
    bool resize(uint32_t n);
    // Deletes every item when owned; count 0, capacity and block kept.
    void clear();
    // clear for items that are plain blocks: an owning array releases each one with
    // operator delete alone, without a destructor.
    void clearPlainBlocks()
        requires std::is_trivially_destructible_v<T>;

private:
    template <typename>
    friend class PtrTable2D;

    static void deleteItem(T* item)
    {
        static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
                      "owned items are deleted through their destructor: it must be virtual");
        delete item;
    }

    bool m_ownsItems = false;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    T** m_items = nullptr;
};

template <typename T>
struct IsRelocatable<PtrArray<T>> : std::true_type {};

template <typename T>
PtrArray<T>::PtrArray(uint32_t initialCapacity, bool ownsItems)
    : m_ownsItems(ownsItems)
{
    // A block that cannot be had leaves capacity 0; reserve tries again later.
    reserve(initialCapacity < 10 ? 10 : initialCapacity);
}

template <typename T>
PtrArray<T>::~PtrArray()
{
    clear();
    os::free(m_items);
}

template <typename T>
bool PtrArray<T>::reserve(uint32_t n)
{
    if (m_capacity >= n)
        return true;
    uint32_t capacity = m_capacity == 0 ? n : os::ptrArrayCapacity(m_capacity, n);
    void* block = os::reallocate(m_items, size_t(capacity) * sizeof(T*), true);
    if (!block)
        return false;
    m_items = static_cast<T**>(block);
    m_capacity = capacity;
    return true;
}

template <typename T>
bool PtrArray<T>::append(T* item)
{
    if (m_count == UINT32_MAX || !reserve(m_count + 1))
        return false;
    m_items[m_count++] = item;
    return true;
}

template <typename T>
bool PtrArray<T>::set(uint32_t index, T* item)
{
    if (index >= m_count)
        return false;
    T* old = m_items[index];
    m_items[index] = item;
    if (m_ownsItems && old && old != item)
        deleteItem(old);
    return true;
}

template <typename T>
void PtrArray<T>::removeAt(uint32_t index)
{
    if (index >= m_count)
        return;
    T* item = m_items[index];
    if (index + 1 < m_count)
        std::memmove(m_items + index, m_items + index + 1, size_t(m_count - index - 1) * sizeof(T*));
    --m_count;
    // The item goes only after the array no longer holds it, so its destructor may use it.
    if (m_ownsItems && item)
        deleteItem(item);
}

template <typename T>
uint32_t PtrArray<T>::remove(const T* item)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_items[i] == item) {
            removeAt(i);
            return i;
        }
    }
    return os::npos;
}

template <typename T>
bool PtrArray<T>::contains(const T* item) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_items[i] == item)
            return true;
    }
    return false;
}

template <typename T>
bool PtrArray<T>::resize(uint32_t n)
{
    if (!reserve(n))
        return false;
    if (n < m_count) {
        if (m_ownsItems) {
            for (uint32_t i = n; i < m_count; ++i) {
                T* item = m_items[i];
                m_items[i] = nullptr;
                if (item)
                    deleteItem(item);
            }
        }
    } else {
        for (uint32_t i = m_count; i < n; ++i)
            m_items[i] = nullptr;
    }
    m_count = n;
    return true;
}

template <typename T>
void PtrArray<T>::clear()
{
    if (m_ownsItems) {
        for (uint32_t i = 0; i < m_count; ++i) {
            T* item = m_items[i];
            m_items[i] = nullptr;
            if (item)
                deleteItem(item);
        }
    }
    m_count = 0;
}

template <typename T>
void PtrArray<T>::clearPlainBlocks()
    requires std::is_trivially_destructible_v<T>
{
    if (m_ownsItems) {
        for (uint32_t i = 0; i < m_count; ++i) {
            T* item = m_items[i];
            m_items[i] = nullptr;
            if (item)
                ::operator delete(static_cast<void*>(item));
        }
    }
    m_count = 0;
}

}  // namespace os

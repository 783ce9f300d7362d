#pragma once

#include "os/core/RefPtr.h"

#include <cstdint>
#include <vector>

namespace route {

// A counted cursor over route items. current is null once the cursor has run off its
// items; clone gives an independent cursor at the same place.
template <typename T>
class Iterator : public os::RefCounted {
public:
    virtual ~Iterator() = default;
    virtual const T* current() const = 0;
    virtual void next() = 0;
    virtual Iterator* clone() const = 0;
    bool isValid() const { return current() != nullptr; }
};

template <typename T>
using IteratorPtr = os::RefPtr<Iterator<T>>;

template <typename T>
bool isValid(const IteratorPtr<T>& iterator)
{
    return iterator && iterator->isValid();
}

// A cursor that never holds an item.
template <typename T>
class EmptyIterator final : public Iterator<T> {
public:
    const T* current() const override { return nullptr; }
    void next() override {}
    Iterator<T>* clone() const override { return new EmptyIterator; }
};

// A cursor over a copy of its items.
template <typename T>
class ListIterator final : public Iterator<T> {
public:
    explicit ListIterator(std::vector<T> items, uint32_t at = 0)
        : m_items(std::move(items))
        , m_at(at)
    {
    }
    const T* current() const override { return m_at < m_items.size() ? &m_items[m_at] : nullptr; }
    void next() override { ++m_at; }
    Iterator<T>* clone() const override { return new ListIterator(m_items, m_at); }

private:
    std::vector<T> m_items;
    uint32_t m_at;
};

}  // namespace route

#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// A binary min-heap of pointers to the caller's records, 0-based, ordered by the record's
// unsigned key field; each record's position field mirrors where it stands. Keys only move
// down: after lowering a record's key, raise moves it up.
template <typename Record, uint32_t Record::*Key, uint32_t Record::*Position>
class PointerHeap {
public:
    PointerHeap() { m_items.reserve(2); }
    PointerHeap(const PointerHeap&) = delete;
    PointerHeap& operator=(const PointerHeap&) = delete;

    uint32_t count() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    Record* at(uint32_t position) const { return m_items[position]; }

    // False when memory runs out.
    bool push(Record* record)
    {
        if (m_items.size() == m_items.capacity() && !m_items.reserve(m_items.capacity() * 2))
            return false;
        if (!m_items.push_back(record))
            return false;
        moveUp(m_items.size() - 1, record);
        return true;
    }

    // After the record's key was lowered.
    void raise(Record* record) { moveUp(record->*Position, record); }

    // The record of the smallest key, or null when the heap is empty.
    Record* popMinimum()
    {
        if (m_items.empty())
            return nullptr;
        Record* top = m_items[0];
        Record* last = m_items.back();
        m_items.popBack();
        if (m_items.empty())
            return top;
        m_items[0] = last;
        last->*Position = 0;
        sink(0);
        return top;
    }

private:
    void moveUp(uint32_t position, Record* record)
    {
        while (position > 0) {
            const uint32_t parent = (position - 1) / 2;
            Record* above = m_items[parent];
            if (!(record->*Key < above->*Key))
                break;
            m_items[position] = above;
            above->*Position = position;
            position = parent;
        }
        m_items[position] = record;
        record->*Position = position;
    }

    // Swaps with the smaller child (the left one on a tie) while that child's key is below.
    void sink(uint32_t position)
    {
        const uint32_t count = m_items.size();
        for (;;) {
            uint32_t child = 2 * position + 1;
            if (child >= count)
                return;
            if (child + 1 < count && m_items[child + 1]->*Key < m_items[child]->*Key)
                ++child;
            Record* here = m_items[position];
            Record* below = m_items[child];
            if (!(below->*Key < here->*Key))
                return;
            m_items[position] = below;
            m_items[child] = here;
            below->*Position = position;
            here->*Position = child;
            position = child;
        }
    }

    os::Vector<Record*> m_items;
};

#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// The label heap of the route search cores: a binary min-heap of {label, cost} entries with
// its root at position 1 (position 0 is a placeholder), each label's heapPos mirroring the
// position of its entry (0 = not in the heap). Label needs the fields cost and heapPos.
struct LabelHeapEntry {
    uint32_t label = 0;
    uint32_t cost = 0;
};

template <typename Label>
class LabelHeap {
public:
    explicit LabelHeap(os::Vector<Label>& labels)
        : m_labels(&labels)
    {
        reset();
    }

    // Only the placeholder.
    void reset()
    {
        m_entries.resize(0);
        m_entries.push_back({0, 0});
    }
    bool empty() const { return m_entries.size() <= 1; }
    uint32_t size() const { return m_entries.size() - 1; }
    const LabelHeapEntry& entry(uint32_t position) const { return m_entries[position]; }
    LabelHeapEntry& entry(uint32_t position) { return m_entries[position]; }

    // A new entry for an existing label with the cost, sifted up.
    void push(uint32_t label, uint32_t cost)
    {
        (*m_labels)[label].cost = cost;
        m_entries.push_back({label, cost});
        const uint32_t position = m_entries.size() - 1;
        (*m_labels)[label].heapPos = position;
        siftUp(position);
    }

    // The smallest entry's label, which leaves the heap.
    uint32_t pop()
    {
        const LabelHeapEntry top = m_entries[1];
        const LabelHeapEntry last = m_entries.back();
        m_entries.popBack();
        (*m_labels)[top.label].heapPos = 0;
        if (m_entries.size() > 1) {
            m_entries[1] = last;
            (*m_labels)[last.label].heapPos = 1;
            siftDown(1);
        }
        return top.label;
    }

    // Drops the last entry without reordering.
    uint32_t removeLast()
    {
        const LabelHeapEntry last = m_entries.back();
        m_entries.popBack();
        (*m_labels)[last.label].heapPos = 0;
        return last.label;
    }

    // After the label's cost was lowered: its entry moves up.
    void decreased(uint32_t label)
    {
        const uint32_t position = (*m_labels)[label].heapPos;
        if (position == 0)
            return;
        m_entries[position].cost = (*m_labels)[label].cost;
        siftUp(position);
    }

private:
    void place(uint32_t position, const LabelHeapEntry& e)
    {
        m_entries[position] = e;
        (*m_labels)[e.label].heapPos = position;
    }

    void siftUp(uint32_t position)
    {
        const LabelHeapEntry moving = m_entries[position];
        while (position > 1) {
            const uint32_t parent = position / 2;
            if (m_entries[parent].cost <= moving.cost)
                break;
            place(position, m_entries[parent]);
            position = parent;
        }
        place(position, moving);
    }

    // Of two children of equal cost the left one moves up.
    void siftDown(uint32_t position)
    {
        const uint32_t count = m_entries.size();
        const LabelHeapEntry moving = m_entries[position];
        for (;;) {
            uint32_t child = position * 2;
            if (child >= count)
                break;
            if (child + 1 < count && m_entries[child + 1].cost < m_entries[child].cost)
                ++child;
            if (m_entries[child].cost >= moving.cost)
                break;
            place(position, m_entries[child]);
            position = child;
        }
        place(position, moving);
    }

    os::Vector<Label>* m_labels;
    os::Vector<LabelHeapEntry> m_entries;
};

#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// One heap entry: a record's index and its key.
struct RecordHeapEntry {
    uint32_t record = 0;
    uint32_t key = 0;
};

// A search record of seven words: the key, five of the caller's (the node id first) and the
// record's heap position.
struct SearchRecord {
    static constexpr uint32_t none = 0xFFFFFFFF;

    uint32_t cost = none;
    uint32_t node = 0;
    uint32_t fields[4] = {};
    uint32_t heapPos = 0;
};

// The priority queue of the route searches: a binary min-heap of {record, key} entries over
// a vector of records, its root at position 1 (position 0 holds a placeholder), each record's
// heapPos mirroring the position of its entry (0 = not in the heap). Keys only move down:
// after lowering a record's key, raise moves its entry up. Record needs the u32 fields cost
// (none = 0xFFFFFFFF) and heapPos. The records are the heap's own or the caller's.
template <typename Record>
class IndexedRecordHeap {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    IndexedRecordHeap()
        : m_records(&m_ownRecords)
    {
        reset();
    }
    explicit IndexedRecordHeap(os::Vector<Record>& records)
        : m_records(&records)
    {
        reset();
    }
    IndexedRecordHeap(const IndexedRecordHeap&) = delete;
    IndexedRecordHeap& operator=(const IndexedRecordHeap&) = delete;

    // Only the placeholder; the records stay.
    void reset()
    {
        m_entries.resize(0);
        m_entries.push_back({0, 0});
    }
    bool empty() const { return m_entries.size() <= 1; }
    uint32_t size() const { return m_entries.size() - 1; }
    const RecordHeapEntry& entry(uint32_t position) const { return m_entries[position]; }
    os::Vector<Record>& records() { return *m_records; }
    const os::Vector<Record>& records() const { return *m_records; }
    Record& record(uint32_t index) { return (*m_records)[index]; }

    // Appends a record with no key outside the heap; false when memory runs out.
    bool addRecord()
    {
        Record fresh{};
        fresh.cost = none;
        fresh.heapPos = 0;
        return m_records->push_back(fresh);
    }

    // Appends a record with the key and puts it into the heap; its index, or none when memory
    // runs out.
    uint32_t push(uint32_t key)
    {
        if (!addRecord())
            return none;
        const uint32_t index = m_records->size() - 1;
        pushRecord(key, index);
        return index;
    }

    // Gives an existing record the key and a new entry at the end, which moves up.
    void pushRecord(uint32_t key, uint32_t index)
    {
        (*m_records)[index].cost = key;
        m_entries.push_back({index, key});
        const uint32_t position = m_entries.size() - 1;
        (*m_records)[index].heapPos = position;
        moveUp(position);
    }

    // While the parent's key is greater, the parent moves down a level.
    void moveUp(uint32_t position)
    {
        const RecordHeapEntry moving = m_entries[position];
        while (position > 1) {
            const uint32_t parent = position / 2;
            if (m_entries[parent].key <= moving.key)
                break;
            place(position, m_entries[parent]);
            position = parent;
        }
        place(position, moving);
    }

    // After the record's key was lowered: its entry takes the key and moves up.
    void raise(uint32_t index)
    {
        const uint32_t position = (*m_records)[index].heapPos;
        if (position == 0)
            return;
        m_entries[position].key = (*m_records)[index].cost;
        moveUp(position);
    }

    // The record of the smallest key, which leaves the heap; 0 when the heap is empty.
    uint32_t popMinimum()
    {
        if (empty())
            return 0;
        const RecordHeapEntry top = m_entries[1];
        const RecordHeapEntry last = m_entries.back();
        m_entries.popBack();
        (*m_records)[top.record].heapPos = 0;
        if (m_entries.size() > 1) {
            m_entries[1] = last;
            (*m_records)[last.record].heapPos = 1;
            sink(1);
        }
        return top.record;
    }

    // Drops the last entry without reordering; its record, or 0 when the heap is empty.
    uint32_t popLast()
    {
        if (empty())
            return 0;
        const RecordHeapEntry last = m_entries.back();
        m_entries.popBack();
        (*m_records)[last.record].heapPos = 0;
        return last.record;
    }

private:
    void place(uint32_t position, const RecordHeapEntry& e)
    {
        m_entries[position] = e;
        (*m_records)[e.record].heapPos = position;
    }

    // Of two children of equal key the left one moves up. The choice between the children
    // is an add of the comparison, not a branch: it goes either way at random.
    void sink(uint32_t position)
    {
        const uint32_t count = m_entries.size();
        const RecordHeapEntry moving = m_entries[position];
        RecordHeapEntry* entries = m_entries.data();
        for (;;) {
            uint32_t child = position * 2;
            if (child >= count)
                break;
            if (child + 1 < count)
                child += entries[child + 1].key < entries[child].key ? 1 : 0;
            const RecordHeapEntry next = entries[child];
            if (next.key >= moving.key)
                break;
            place(position, next);
            position = child;
        }
        place(position, moving);
    }

    os::Vector<Record> m_ownRecords;
    os::Vector<Record>* m_records;
    os::Vector<RecordHeapEntry> m_entries;
};

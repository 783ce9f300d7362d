#pragma once

#include <cstdint>
#include <vector>

class AddressItem;
class MultilingualName;

// The items that the records of one level index gave under one search parent, so that the
// next keystroke takes each result's item by its record number instead of looking it up in
// the item cache (one scattered read per result, the larger part of a short prefix's work
// over a big index). What is kept holds while the cache's key epoch, the search parent's
// group and the level stay as they were when it was remembered; any change forgets it all.
class LevelItemMemo {
public:
    // A record's item with what a search hands the item again: the record's data position
    // and language. The item's details are kept too (an item keeps its details object
    // once made), so that a batch of results can read their names without the items.
    struct Entry {
        AddressItem* item = nullptr;
        const MultilingualName* details = nullptr;
        uint32_t position = 0;
        uint16_t language = 0xFFFF;
    };

    explicit LevelItemMemo(uint32_t recordCount);

    // Starts a search (or goes on after the cache changed): keeps what is remembered only
    // when the key is the one it was remembered under.
    void begin(uint64_t keyEpoch, const AddressItem* parentGroup, uint8_t level);
    uint64_t keyEpoch() const { return m_epoch; }
    // What record k gave under the current key; an entry without an item when nothing is
    // remembered.
    const Entry& entryOf(uint32_t record) const { return record < m_entries.size() ? m_entries[record] : m_none; }
    // Remembers the item (with its details, when it has them).
    void remember(uint32_t record, AddressItem& item, uint32_t position, uint16_t language);

private:
    void forget();

    std::vector<Entry> m_entries;
    // The records remembered, so that forgetting costs what was remembered.
    std::vector<uint32_t> m_remembered;
    uint64_t m_epoch = 0;
    const AddressItem* m_parentGroup = nullptr;
    uint8_t m_level = 0;
    Entry m_none;
};

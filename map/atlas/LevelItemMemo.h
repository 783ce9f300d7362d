#pragma once

#include <cstdint>
#include <vector>

class AddressItem;

// The items that the records of one level index gave under one search parent, so that the
// next keystroke takes each result's item by its record number instead of looking it up in
// the item cache (one scattered read per result, the larger part of a short prefix's work
// over a big index). What is kept holds while the cache's key epoch, the search parent's
// group and the level stay as they were when it was remembered; any change forgets it all.
class LevelItemMemo {
public:
    explicit LevelItemMemo(uint32_t recordCount);

    // Starts a search (or goes on after the cache changed): keeps what is remembered only
    // when the key is the one it was remembered under.
    void begin(uint64_t keyEpoch, const AddressItem* parentGroup, uint8_t level);
    uint64_t keyEpoch() const { return m_epoch; }
    // The item record k gave under the current key, null when none is remembered.
    AddressItem* itemOf(uint32_t record) const { return record < m_items.size() ? m_items[record] : nullptr; }
    void remember(uint32_t record, AddressItem* item);

private:
    void forget();

    std::vector<AddressItem*> m_items;
    // The records remembered, so that forgetting costs what was remembered.
    std::vector<uint32_t> m_remembered;
    uint64_t m_epoch = 0;
    const AddressItem* m_parentGroup = nullptr;
    uint8_t m_level = 0;
};

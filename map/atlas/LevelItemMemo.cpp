/*
 * Remembers one item per record for a single combination of key epoch, parent group and level,
 * dropping everything when any of them changes.
 */
#include "map/atlas/LevelItemMemo.h"

#include "map/search/AddressItem.h"

LevelItemMemo::LevelItemMemo(uint32_t recordCount)
    : m_entries(recordCount)
{
}

void LevelItemMemo::begin(uint64_t keyEpoch, const AddressItem* parentGroup, uint8_t level)
{
    if (keyEpoch == m_epoch && parentGroup == m_parentGroup && level == m_level)
        return;
    forget();
    m_epoch = keyEpoch;
    m_parentGroup = parentGroup;
    m_level = level;
}

void LevelItemMemo::remember(uint32_t record, AddressItem& item, uint32_t position, uint16_t language)
{
    if (record >= m_entries.size())
        return;
    Entry& entry = m_entries[record];
    // Listed only on first use, so overwriting an entry adds no duplicate.
    if (!entry.item)
        m_remembered.push_back(record);
    entry = {&item, item.detailsIfAny(), position, language};
}

void LevelItemMemo::forget()
{
    // Clears just the entries used, not the whole table.
    for (uint32_t record : m_remembered)
        m_entries[record] = Entry();
    m_remembered.clear();
}

#include "map/atlas/LevelItemMemo.h"

LevelItemMemo::LevelItemMemo(uint32_t recordCount)
    : m_items(recordCount, nullptr)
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

void LevelItemMemo::remember(uint32_t record, AddressItem* item)
{
    if (record >= m_items.size() || m_items[record] == item)
        return;
    if (!m_items[record])
        m_remembered.push_back(record);
    m_items[record] = item;
}

void LevelItemMemo::forget()
{
    for (uint32_t record : m_remembered)
        m_items[record] = nullptr;
    m_remembered.clear();
}

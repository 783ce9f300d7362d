/*
 * Keeps texts in a chained hash table: m_buckets holds the index of the newest entry of each
 * chain, and next leads on through m_entries. The guard is taken before the table is touched, and
 * clearLocked expects its caller to hold it.
 */
#include "map/own/NameCache.h"

#include "map/own/OwnMapMemoryHandler.h"

namespace {

constexpr uint32_t nameCacheNone = 0xFFFFFFFF;

}

void NameCache::create()
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    if (!m_buckets.empty() || !m_buckets.resize(limit))
        return;
    for (uint32_t& head : m_buckets)
        head = nameCacheNone;
}

bool NameCache::find(uint32_t nameId, os::String& text) const
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    if (m_buckets.empty())
        return false;
    // The limit is a power of two, so the mask keeps the low ten bits: ids 904 and 5000 share
    // bucket 904.
    for (uint32_t i = m_buckets[nameId & (limit - 1)]; i != nameCacheNone; i = m_entries[i].next) {
        if (m_entries[i].nameId == nameId) {
            text = m_entries[i].text;
            return true;
        }
    }
    return false;
}

void NameCache::insert(uint32_t nameId, const os::String& text)
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    if (m_buckets.empty())
        return;
    // A text decoded again replaces its entry instead of taking a second one.
    for (uint32_t i = m_buckets[nameId & (limit - 1)]; i != nameCacheNone; i = m_entries[i].next) {
        if (m_entries[i].nameId == nameId) {
            m_entries[i].text = text;
            return;
        }
    }
    // Emptied before the head is read below, or next would point at a removed entry.
    if (m_entries.size() >= limit)
        clearLocked();
    uint32_t& head = m_buckets[nameId & (limit - 1)];
    Entry entry;
    entry.nameId = nameId;
    entry.text = text;
    entry.next = head;
    // The head moves only when the entry was stored, so a failed push leaves the chain whole.
    if (m_entries.push_back(std::move(entry)))
        head = m_entries.size() - 1;
}

void NameCache::clear()
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    clearLocked();
}

void NameCache::clearIfUsed()
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    if (!m_buckets.empty())
        clearLocked();
}

void NameCache::clearLocked()
{
    m_entries.resize(0);
    for (uint32_t& head : m_buckets)
        head = nameCacheNone;
}

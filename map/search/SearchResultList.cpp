#include "map/search/SearchResultList.h"

#include "map/FoundObject.h"
#include "map/layered/MapObjectRef.h"

#include <algorithm>
#include <vector>

SearchResultList::SearchResultList(bool flag)
    : m_flag(flag)
{
}

SearchResultList::~SearchResultList()
{
    for (MapObjectRef* ref : m_objects)
        ref->release();
}

bool SearchResultList::add(const FoundObject& record, uint32_t mapIndex)
{
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    if (!ref)
        return false;
    ref->position = record.labelPoint;
    ref->objectId = mapIndex;
    ref->locator = record.objectId;
    ref->setInfo(record);
    ref->locatorB = record.kind;
    ref->locatorC = record.type;
    m_objects.push_back(ref);
    return true;
}

void SearchResultList::addItem(AddressItem* item)
{
    if (item)
        m_items.push_back(item);
}

AddressItem* SearchResultList::current() { return m_cursor < m_items.size() ? m_items[m_cursor] : nullptr; }

AddressItem* SearchResultList::next()
{
    if (m_cursor >= m_items.size())
        return nullptr;
    ++m_cursor;
    return current();
}

void SearchResultList::sortByName(const NameComparator& comparator)
{
    std::vector<MapObjectRef*> sorted(m_objects.begin(), m_objects.end());
    // By the names the search stored: sorting resolves nothing.
    const os::String none;
    const auto nameOf = [&none](const MapObjectRef* ref) -> const os::String& {
        const FoundObject* info = ref->storedInfo();
        return info ? info->name : none;
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](MapObjectRef* a, MapObjectRef* b) {
        return comparator.compare(nameOf(a), nameOf(b)) < 0;
    });
    std::copy(sorted.begin(), sorted.end(), m_objects.begin());
}

SearchResultPair::SearchResultPair(SearchResultList* first, SearchResultList* second)
    : m_first(first)
    , m_second(second)
{
}

AddressItem* SearchResultPair::current()
{
    if (!m_onSecond) {
        if (AddressItem* item = m_first ? m_first->current() : nullptr)
            return item;
        m_onSecond = true;
    }
    return m_second ? m_second->current() : nullptr;
}

AddressItem* SearchResultPair::next()
{
    if (!m_onSecond) {
        m_onSecond = true;
        if (m_first && m_first->current()) {
            if (AddressItem* item = m_first->next()) {
                m_onSecond = false;
                return item;
            }
            // The first list ran out: its successor is the second list's first item.
            return m_second ? m_second->current() : nullptr;
        }
    }
    return m_second ? m_second->next() : nullptr;
}

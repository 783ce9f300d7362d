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
